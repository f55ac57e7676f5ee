"""Chart properties in JupyterLab: a scatter split into facet columns gets a
custom colour list, a rectangle drawn in every facet, an x axis title and a
dashed line; the figure shows them and the code holds them. Screenshots at
two widths and in both themes with the line's style dropdown open."""

from conftest import (CHART_RENDERER, add_property, choose, fill_until_held, open_chart,
                      open_dropdown, shoot_themes, wait_for, widgets_of)

SETUP = r'''
import pandas as pd
from frondwise.wrangler import create_dataframe_ui
df = pd.DataFrame({"bill": [10.0, 20.0, 15.0, 30.0, 25.0, 12.0, 18.0, 22.0, 28.0],
                   "tip": [1.0, 3.0, 2.0, 4.5, 3.5, 1.5, 2.5, 3.0, 4.0],
                   "day": ["Fri", "Sat", "Sun"] * 3,
                   "smoker": ["yes", "no", "no", "yes", "no", "yes", "no", "yes", "no"]})
'''

DISPLAY = 'create_dataframe_ui(df, df_name="df")'


def held(block_class, field):
    """The kernel's text of `field` in the newest block of `block_class`."""
    return widgets_of(block_class) + f"[-1].{field}.value"


def enter(lab, field, text, block_class, name):
    """Types `text` until the kernel holds it (a field typed into while its
    block is still being shown may lose the text), then presses Enter."""
    fill_until_held(lab, field, text, held(block_class, name))
    field.press("Enter")


def code_holds(lab, *parts):
    return lab.wait_for_kernel(f"{CHART_RENDERER}.final_code",
                               lambda code: all(part in code for part in parts), timeout=30,
                               what=f"(the chart code holds {parts})")


def test_colours_shapes_and_axis_title_on_a_faceted_scatter(lab):
    chart = open_chart(lab, "chart_properties", [SETUP, DISPLAY])
    dropdowns = chart.locator(".frondwise-dropdown-select")
    choose(dropdowns.nth(1), "bill")
    choose(dropdowns.nth(2), "tip")
    choose(add_property(chart, "Facet column").locator(".frondwise-dropdown-select"), "day")
    choose(add_property(chart, "Color").locator(".frondwise-dropdown-select"), "smoker")
    code_holds(lab, "facet_col='day'", "color='smoker'")

    theme = add_property(chart, "Color: *discrete* theme")
    choose(theme.locator(".frondwise-dropdown-select").first, "Custom hex or css color sequence")
    colours = theme.get_by_placeholder("Color e.g. #228b22 or green")
    enter(lab, colours.first, "crimson", "ColorDiscreteTheme", "color_list.get_selectors()[0].item_input")
    theme.get_by_role("button", name="add").click()
    enter(lab, colours.nth(1), "teal", "ColorDiscreteTheme", "color_list.get_selectors()[1].item_input")
    code_holds(lab, "color_discrete_sequence=['crimson', 'teal']")

    rectangle = add_property(chart, "Shape: draw rectangle")
    fields = rectangle.get_by_placeholder("from")
    enter(lab, fields.nth(0), "14", "ShapeDrawRectangle", "x_from")
    enter(lab, rectangle.get_by_placeholder("to").nth(0), "24", "ShapeDrawRectangle", "x_to")
    enter(lab, fields.nth(1), "2", "ShapeDrawRectangle", "y_from")
    enter(lab, rectangle.get_by_placeholder("opacity"), "0.3", "ShapeDrawRectangle", "opacity")
    code_holds(lab, "._grid_ref):", "x0=14, x1=24, y0=2, y1=1", "opacity=0.3")

    title = add_property(chart, "xAxis: title")
    enter(lab, title.locator("input"), "Bill in dollars", "XAxisTitle", "input")
    code_holds(lab, ".update_xaxes(title_text='Bill in dollars')")

    line = add_property(chart, "Shape: draw line")
    choose(line.locator(".frondwise-dropdown-select"), "longdashdot")
    enter(lab, line.get_by_placeholder("line width"), "3", "ShapeDrawLine", "linewidth")
    code_holds(lab, "dash='longdashdot'", "width=3")

    # The figure: one rectangle and one line in each of the three facets,
    # the custom colours on the traces, the title on the x axes.
    wait_for(lambda: chart.locator(".js-plotly-plot .shapelayer path").count(),
             lambda n: n == 6, "a rectangle and a line in every facet")
    figure = lab.kernel_value(
        f"(lambda f: [[s.type for s in f.layout.shapes], sorted({{t.marker.color for t in f.data}}),"
        f" f.layout.xaxis.title.text])({CHART_RENDERER}.result_outlet.children[0])")
    assert figure == [["rect"] * 3 + ["line"] * 3, ["crimson", "teal"], "Bill in dollars"]
    assert chart.locator(".js-plotly-plot .xtitle").first.text_content() == "Bill in dollars"
    assert not lab.widget_errors()

    style = line.locator(".frondwise-dropdown-select")

    shoot_themes(lab, "chart-properties", prepare=lambda: open_dropdown(style, show=line),
                 after=lambda: lab.page.keyboard.press("Escape"))
    assert not lab.widget_errors()
