"""The chart builder's property catalog: themes, per-value styles, labels,
category orders, axes, shapes, hints and typed values; their start state, their code for
typed inputs, the quoting of typed text, and every property in every figure
type that offers it, drawn from the assembled code."""
import ast
import inspect

import pandas as pd
import plotly.express as px
import plotly.graph_objs as go
import pytest

from frondwise.views import plot_creator_settings as s
from conftest import manager_of
from test_plot_creator import Recorder, chart, choose, frame  # noqa: F401 (frame is a fixture)

QUOTING = ["it's", 'say "hi"', "back\\slash", "two\nlines", "grüße ✓", "'\"\\"]
QUOTING_IDS = ["single-quote", "double-quote", "backslash", "newline", "non-ascii", "all-quotes"]


class Updates(Recorder):
    """A stand-in chart builder that counts the update requests."""

    @property
    def requests(self):
        return self.calls.count(("request_figure_update",))


def press_enter(text):
    text._input._submission_callbacks(text._input)


def rows(mapping, count):
    while len(mapping.get_selectors()) < count:
        mapping.add_selector()
    return mapping.get_selectors()


def fill_labels(block, pairs):
    for row, (key, value) in zip(rows(block.labels, len(pairs)), pairs):
        row.key_item.value, row.value_item.value = key, value


def fill_orders(block, pairs):
    for row, (key, items) in zip(rows(block.category_orders, len(pairs)), pairs):
        row.key_item.value = key
        for item, text in zip(rows(row.value_item, len(items)), items):
            item.item_input.value = text


def kwarg_value(code, keyword):
    """The keyword's value as Python reads it back."""
    (text,) = code.kwargs
    assert text.startswith(keyword + "=")
    return ast.literal_eval(text[len(keyword) + 1:])


DATE_RANGE_BUTTONS = "\n".join([
    s.FIGURE + ".update_layout(xaxis_rangeselector_buttons=list([",
    ' ' * 16 + 'dict(label="1m", count=1, step="month", stepmode="backward"),',
    ' ' * 16 + 'dict(label="6m", count=6, step="month", stepmode="backward"),',
    ' ' * 16 + 'dict(label="YTD", count=1, step="year", stepmode="todate"),',
    ' ' * 16 + 'dict(label="1y", count=1, step="year", stepmode="backward"),',
    ' ' * 16 + 'dict(step="all")',
    ' ' * 12 + ']))'])


@pytest.mark.parametrize("cls, name, description", [
    (s.ColorDiscreteTheme, "Color: *discrete* theme", "Choose or create theme (palette, sequence)"),
    (s.LineTypeTheme, "Line type: theme", "Set theme of styles (line dash sequence)"),
    (s.MarkTheme, "Mark: theme", "Set theme of styles (symbol sequence)"),
    (s.FigureColumnLabels, "Figure: column labels", "Rename column labels"),
    (s.FigureCategoryOrders, "Figure: category orders",
     "Set *exact* order for column values e.g. in axis or legend"),
    (s.FigureAutoSize, "Figure: auto-size",
     "Toggle plotly autoscaling of figure size when resizing the browser window (autosize)"),
    (s.LegendTitle, "Legend: title", "Set title text for legend"),
    (s.XAxisCategoryOrder, "xAxis: category order",
     "Sort values on xAxis alphabetically or by bar height - ascending or descending"),
    (s.XAxisType, "xAxis: type", "Set type to linear, logarithmic, categorical, or date"),
    (s.XAxisRangeSlider, "xAxis: range slider", "Show a range slider"),
    (s.XAxisDefaultDateRangeSelectors, "xAxis: date range selectors",
     "Show range selectors e.g. 1 month, 6 months, 1 year, YTD, all"),
    (s.TreemapHint, "Treemap: hint", ""),
    (s.TreemapAggregationFunctionHint, "Treemap: aggregation function",
     "Use min, mean, max, median as groupby function"),
    (s.Animation_DemandTest, "Figure: add animation", "Add one or more animations"),
    (s.FigureHeight, "Figure: height", "Set plot height in pixel (size)"),
    (s.FacetColumnWrap, "Facet: column wrap", "Limit maximum number of columns in a row"),
    (s.MarkMaxSize, "Mark: max size", "Set the maximum size of a marker"),
    (s.TreemapMaxDepth, "Treemap: max depth", "Set the number of hierarchies to display at once"),
    (s.FacetRowSpacing, "Facet: row spacing", "During faceting: set space between rows"),
    (s.FacetColumnSpacing, "Facet: column spacing", "During faceting: set space between columns"),
], ids=["colour-theme", "line-theme", "mark-theme", "treemap-hint", "treemap-aggregation-hint",
        "animation-door", "height", "column-wrap", "max-size", "max-depth", "row-spacing",
        "column-spacing", "labels", "orders", "autosize", "legend-title", "x-category-order", "x-type",
        "x-range-slider", "x-date-range-selectors"])
def test_names_and_start_state(cls, name, description):
    assert (cls.name, cls.description) == (name, description)
    assert cls.show_in_config_selector and not cls.can_be_added_multiple_times
    updates = Updates()
    block = cls(plot_creator=updates)
    assert block.is_valid() and updates.requests == 0
    start = {
        s.ColorDiscreteTheme: s.Code(kwargs="color_discrete_sequence=px.colors.qualitative.Alphabet"),
        s.TreemapHint: s.Code(), s.TreemapAggregationFunctionHint: s.Code(), s.Animation_DemandTest: s.Code(),
        s.FigureHeight: s.Code(kwargs="height=600"), s.FacetColumnWrap: s.Code(kwargs="facet_col_wrap=3"),
        s.MarkMaxSize: s.Code(kwargs="size_max=20"), s.TreemapMaxDepth: s.Code(kwargs="maxdepth=3"),
        s.FacetRowSpacing: s.Code(kwargs="facet_row_spacing=0.02"),
        s.FacetColumnSpacing: s.Code(kwargs="facet_col_spacing=0.03"),
        s.LineTypeTheme: s.Code(kwargs="line_dash_sequence=['solid']"),
        s.MarkTheme: s.Code(kwargs="symbol_sequence=['circle']"),
        s.FigureColumnLabels: s.Code(kwargs="labels={}"),
        s.FigureCategoryOrders: s.Code(kwargs="category_orders={}"),
        s.FigureAutoSize: s.Code(figure_adjustments=s.FIGURE + ".update_layout(autosize=False)"),
        s.LegendTitle: s.Code(figure_adjustments=s.FIGURE + ".update_layout(legend_title_text='Legend title')"),
        s.XAxisCategoryOrder: s.Code(figure_adjustments=s.FIGURE + ".update_xaxes(categoryorder='category ascending')"),
        s.XAxisType: s.Code(figure_adjustments=s.FIGURE + ".update_xaxes(type='linear')"),
        s.XAxisRangeSlider: s.Code(figure_adjustments=s.FIGURE + ".update_layout(xaxis_rangeslider_visible=True)"),
        s.XAxisDefaultDateRangeSelectors: s.Code(figure_adjustments=DATE_RANGE_BUTTONS),
    }[cls]
    assert block.get_code() == start


class TestThemes:
    def custom(self, colours, reverse=False):
        updates = Updates()
        block = s.ColorDiscreteTheme(plot_creator=updates)
        block.render()
        block.mode.value = s.COLOR_SEQUENCE_CUSTOM_LIST
        assert updates.requests == 1 and block.mode_outlet.children == (block.color_list,)
        for row, text in zip(rows(block.color_list, len(colours)), colours):
            row.item_input.value = text
        block.reverse_scale.value = reverse
        return block

    @pytest.mark.parametrize("colours, reverse, code", [
        (["#228b22", "", "green"], False, "color_discrete_sequence=['#228b22', 'green']"),
        (["red"], True, "color_discrete_sequence=['red'][::-1]"),
        ([" "], False, "color_discrete_sequence=[' ']"),
        (["it's"], False, "color_discrete_sequence=[\"it's\"]"),
    ], ids=["empty-row-skipped", "reversed", "blank-counts", "single-quote"])
    def test_custom_colours(self, colours, reverse, code):
        block = self.custom(colours, reverse)
        assert block.is_valid() and block.get_code() == s.Code(kwargs=code)

    def test_custom_mode_without_colours_is_invalid_and_an_emptied_mode_is_custom(self):
        assert not self.custom([""]).is_valid()
        block = s.ColorDiscreteTheme(plot_creator=Updates())
        block.render()
        block.theme.value = "px.colors.qualitative.Vivid"
        block.reverse_scale.value = True
        assert block.get_code() == s.Code(kwargs="color_discrete_sequence=px.colors.qualitative.Vivid[::-1]")
        block.mode.value = None
        assert block.mode_outlet.children == (block.color_list,) and not block.is_valid()

    @pytest.mark.parametrize("text", QUOTING, ids=QUOTING_IDS)
    def test_typed_colours_stay_data(self, text):
        code = self.custom([text]).get_code()
        assert kwarg_value(code, "color_discrete_sequence") == [text]

    def test_style_sequences(self):
        updates = Updates()
        lines = s.LineTypeTheme(plot_creator=updates)
        lines.line_dash_sequence.add_selector()
        lines.line_dash_sequence.get_selectors()[1].item_input.value = "dash"
        marks = s.MarkTheme(plot_creator=updates)
        marks.symbol_sequence.get_selectors()[0].item_input.value = "square-open"
        assert updates.requests == 2
        assert lines.get_code() == s.Code(kwargs="line_dash_sequence=['solid', 'dash']")
        assert marks.get_code() == s.Code(kwargs="symbol_sequence=['square-open']")


class TestColourScales:
    def test_scale_type_follows_the_colour_column(self, inline):
        frame = pd.DataFrame({"a": [1.0, 2.0], "b": [3.0, 4.0], "it's": [1, 2]})
        pc = chart(frame)
        x, y = pc.configs
        x.singleselect.value, y.singleselect.value = "a", "b"
        scale = pc.config_got_selected(s.ColorScaleType) or pc.configs[-1]
        scale.singleselect.value = s.DISCRETE_COLOR_SCALE
        assert scale.get_color_scale_type() == "discrete"
        assert not scale.is_valid()
        color = pc.config_got_selected(s.Color) or pc.configs[-1]
        assert not scale.is_valid()
        color.singleselect.value = "it's"
        assert scale.is_valid()
        assert scale.get_code() == s.Code(df_adjustments=""".astype({"it's": 'string'})""")
        assert pc.result.final_code.count(""".astype({"it's": 'string'})""") == 1
        figure = pc.result.result_outlet.children[0]
        assert isinstance(figure, go.FigureWidget), getattr(figure, "value", figure)
        assert len(figure.data) == 2  # one trace per text value
        scale.singleselect.value = s.CONTINUOUS_COLOR_SCALE
        color.singleselect.value = "a"
        assert scale.get_code() == s.Code(df_adjustments=".astype({'a': 'float'})")
        pc.remove_config(color)
        assert not scale.is_valid() and ".astype" not in pc.result.final_code

    def test_continuous_theme(self):
        updates = Updates()
        theme = s.ColorContinuousTheme(plot_creator=updates)
        assert not theme.is_valid() and theme.singleselect.value is None
        assert "viridis" in theme.get_options()
        theme.singleselect.value = "viridis"
        assert theme.get_code() == s.Code(kwargs="color_continuous_scale='viridis'")
        theme.reverse_scale.value = True
        assert updates.requests == 2
        assert theme.get_code() == s.Code(kwargs="color_continuous_scale='viridis_r'")


AXIS_MEMBERS = {
    "rotate axis labels": [s.XAxisRotateAxisLabels, s.YAxisRotateAxisLabels, s.ZAxisRotateAxisLabels],
    "linear scale": [s.XAxisLinearScale, s.YAxisLinearScale, s.ZAxisLinearScale],
    "log scale": [s.XAxisLogScale, s.YAxisLogScale, s.ZAxisLogScale],
    "distance between ticks": [s.XAxisDistanceBetweenTicks, s.YAxisDistanceBetweenTicks, s.ZAxisDistanceBetweenTicks],
    "title": [s.XAxisTitle, s.YAxisAxisTitle, s.ZAxisAxisTitle],
}
ALL_AXIS_MEMBERS = [cls for members in AXIS_MEMBERS.values() for cls in members]


class TestAxisFamilies:
    def test_names_from_the_class_hook(self):
        for suffix, members in AXIS_MEMBERS.items():
            assert [cls.name for cls in members] == [f"{a}Axis: {suffix}" for a in "xyz"]
            assert members[0].description == members[0].__mro__[1].description != ""
        assert [cls.default_value for cls in AXIS_MEMBERS["title"]] == ["xAxis title", "yAxis title", "zAxis title"]
        assert s.AnyAxisTitle.name == "AnyAxisTitle"

    def test_a_member_without_axis_name_fails_when_defined(self):
        with pytest.raises(AttributeError):
            type("Nameless", (s.AnyAxisLogScale,), {"axis_code": "xaxes"})
        later = type("Later", (s.AnyAxisTitle,), {"axis_name": "xAxis", "axis_code": "xaxes"})
        assert later.name == "xAxis: title" and later.description == "Set title of axis (title_text)"

    @pytest.mark.parametrize("text, valid", [
        ("-360", True), ("360", True), ("+45", True), (" 45 ", True),
        ("-361", False), ("361", False), ("90.5", False), ("abc", False), ("", False),
        ("nan", False), ("007", False), ("٤٥", False), ("True", False),
    ], ids=lambda v: repr(v))
    def test_rotation_validity(self, text, valid):
        block = s.XAxisRotateAxisLabels(plot_creator=Updates())
        block.input.value = text
        assert block.is_valid() is valid
        if valid:
            assert block.get_code() == s.Code(figure_adjustments=s.FIGURE + f".update_xaxes(tickangle={text})")

    @pytest.mark.parametrize("text, valid", [
        ("100", True), ("0.1", True), ("1e3", True), ("0", True), ("-5", True),
        ("", False), ("abc", False), ("nan", False), ("inf", False), ("1e999", False), ("007", False),
    ], ids=lambda v: repr(v))
    def test_tick_distance_validity(self, text, valid):
        block = s.YAxisDistanceBetweenTicks(plot_creator=Updates())
        block.input.value = text
        assert block.is_valid() is valid

    @pytest.mark.parametrize("cls, set_text, statement", [
        (s.XAxisRotateAxisLabels, "45", ".update_xaxes(tickangle=45)"),
        (s.ZAxisRotateAxisLabels, "-30", ".update_scenes(zaxis_tickangle=-30)"),
        (s.YAxisLinearScale, None, ".update_yaxes(type='linear')"),
        (s.ZAxisLinearScale, None, ".update_scenes(zaxis_type='linear')"),
        (s.YAxisLogScale, None, ".update_yaxes(type='log', tickformat='.1e')"),
        (s.ZAxisLogScale, None, ".update_scenes(zaxis_type='log', zaxis_tickformat='.1e')"),
        (s.ZAxisDistanceBetweenTicks, "0.5", ".update_scenes(zaxis_dtick=0.5)"),
        (s.XAxisTitle, None, ".update_xaxes(title_text='xAxis title')"),
        (s.ZAxisAxisTitle, "", ".update_scenes(zaxis_title_text='')"),
    ], ids=["x-rotate", "z-rotate", "y-linear", "z-linear", "y-log", "z-log", "z-distance",
            "x-title-default", "z-title-empty"])
    def test_statements(self, cls, set_text, statement):
        updates = Updates()
        block = cls(plot_creator=updates)
        assert updates.requests == 0
        if set_text is not None:
            block.input.value = set_text
        assert block.is_valid()
        assert block.get_code() == s.Code(figure_adjustments=s.FIGURE + statement)

    def test_scale_checkbox_toggles_validity(self):
        updates = Updates()
        block = s.XAxisLogScale(plot_creator=updates)
        block.input.value = False
        assert not block.is_valid() and updates.requests == 1
        block.input.value = True
        assert block.is_valid() and updates.requests == 2

    @pytest.mark.parametrize("text", QUOTING, ids=QUOTING_IDS)
    def test_titles_are_literals(self, text):
        block = s.YAxisAxisTitle(plot_creator=Updates())
        block.input.value = text
        (statement,) = block.get_code().figure_adjustments
        call = ast.parse(statement.replace(s.FIGURE, "fig")).body[0].value
        assert ast.literal_eval(call.keywords[0].value) == text


class TestHints:
    def test_texts(self):
        door = s.Animation_DemandTest(plot_creator=Updates())
        assert door.html.count("Figure: add animation") == 3
        assert "mailto:feedback@frondwise.example?subject=Feature request 'Figure: add animation'" in door.html
        assert "<b>Figure: add animation</b>" in door.html
        assert "<p>Per default the sector size is the row count" in s.TreemapHint.html
        assert s.HTMLHint(plot_creator=Updates()).html == "TO BE OVERRIDEN"
        door.render()


STARTS_EMPTY = [s.FigureWidth, s.FigureNumberOfBins, s.XAxisNumberOfBins, s.YAxisNumberOfBins,
                s.ColorContinuousThemeMidpoint, s.ColorOpacity, s.FigureTitle, s.TrendlineColor,
                s.XAxisMinMaxRange, s.YAxisMinMaxRange, s.ZAxisMinMaxRange, s.ColorContinuousThemeRange]


class TestTypedValues:
    @pytest.mark.parametrize("cls", STARTS_EMPTY, ids=lambda c: c.__name__)
    def test_starts_empty_and_invalid(self, cls):
        block = cls(plot_creator=Updates())
        assert not block.is_valid()
        assert cls.name and cls.description and cls.kwarg != "TO BE OVERRIDEN"

    # A typed number enters the code as typed: only a finite number literal
    # is valid (007, nan, inf and "5#" would break the chart's code).
    @pytest.mark.parametrize("cls, text, valid", [
        *[(s.FigureWidth, text, True) for text in ["400", " 400", "400 ", "+7", "1_000"]],
        *[(s.FigureWidth, text, False)
          for text in ["0", "-5", "1.0", "1e3", "", "abc", "  ", "007", "5#", "٤"]],
        *[(s.FigureHeight, text, False) for text in ["007", "0600"]],
        *[(s.ColorOpacity, text, True) for text in ["0", "1", "0.5", ".5", "5e-1"]],
        *[(s.ColorOpacity, text, False) for text in ["1.01", "-0.1", "nan", "", "abc", "0.5 #"]],
        *[(s.ColorContinuousThemeMidpoint, text, True) for text in ["3.5", "-2", "0", "1e3"]],
        *[(s.ColorContinuousThemeMidpoint, text, False)
          for text in ["", "abc", "nan", "inf", "-inf", "1e999", "0x"]],
        *[(s.FigureTitle, text, True) for text in ["Sales", "  "]],
        (s.FigureTitle, "", False),
    ], ids=lambda v: repr(v) if isinstance(v, str) else getattr(v, "__name__", str(v)))
    def test_validity(self, cls, text, valid):
        block = cls(plot_creator=Updates())
        block.textfield.value = text
        assert block.is_valid() is valid

    def test_code_as_typed_or_as_literal_and_enter_updates(self):
        updates = Updates()
        opacity = s.ColorOpacity(plot_creator=updates)
        opacity.textfield.value = " 0.5"
        assert updates.requests == 0
        press_enter(opacity.textfield)
        assert updates.requests == 1
        assert opacity.get_code() == s.Code(kwargs="opacity= 0.5")
        midpoint = s.ColorContinuousThemeMidpoint(plot_creator=updates)
        midpoint.textfield.value = "0"
        assert midpoint.is_valid() and midpoint.get_code() == s.Code(kwargs="color_continuous_midpoint=0")

    @pytest.mark.parametrize("text", QUOTING, ids=QUOTING_IDS)
    def test_titles_are_literals(self, text):
        for cls, keyword in [(s.FigureTitle, "title"), (s.TrendlineColor, "trendline_color_override")]:
            block = cls(plot_creator=Updates())
            block.textfield.value = text
            assert block.is_valid() and kwarg_value(block.get_code(), keyword) == text

    @pytest.mark.parametrize("low, high, valid, code", [
        ("0", "5", True, "range_x=(0, 5)"),
        ("5", "0", True, "range_x=(5, 0)"),
        ("", "5", False, None),
        ("0", "abc", False, None),
        ("nan", "5", False, None),
        ("0", "inf", False, None),
        ("-1.5", "2e1", True, "range_x=(-1.5, 2e1)"),
    ], ids=["ordered", "reversed-kept", "empty-side", "not-a-number", "nan", "inf", "float"])
    def test_ranges(self, low, high, valid, code):
        updates = Updates()
        block = s.XAxisMinMaxRange(plot_creator=updates)
        block.render()
        block.min_number.value, block.max_number.value = low, high
        assert block.is_valid() is valid
        if code:
            assert block.get_code() == s.Code(kwargs=code)
        press_enter(block.max_number)
        assert updates.requests == 1


class TestPerValueStyles:
    @pytest.mark.parametrize("pairs, expected", [
        ([], "color_discrete_map={}"),
        ([("male", "red"), ("female", "#0000ff")], "color_discrete_map={'male': 'red', 'female': '#0000ff'}"),
        ([("a", ""), ("", "red"), ("1", "x"), ("2", "y")], "color_discrete_map={'1': 'x', '2': 'y'}"),
        ([("male", "red"), ("f", "g"), ("male", "blue")], "color_discrete_map={'male': 'blue', 'f': 'g'}"),
    ], ids=["start", "example", "half-rows-left-out-numbers-as-text", "lower-row-wins"])
    def test_custom_colours(self, pairs, expected):
        block = s.ColorStyleForDiscreteValue(plot_creator=Updates())
        block.render()
        assert block.mode_outlet.children == (block.color_map,)
        for row, (key, value) in zip(rows(block.color_map, len(pairs)), pairs):
            row.key_item.value, row.value_item.value = key, value
        assert block.is_valid() and block.get_code() == s.Code(kwargs=expected)

    @pytest.mark.parametrize("text", QUOTING, ids=QUOTING_IDS)
    def test_typed_text_stays_data(self, text):
        block = s.ColorStyleForDiscreteValue(plot_creator=Updates())
        row = block.color_map.get_selectors()[0]
        row.key_item.value, row.value_item.value = text, text
        assert kwarg_value(block.get_code(), "color_discrete_map") == {text: text}

    def test_variable_mode_offers_and_accepts_only_code_names(self):
        updates = Updates()
        updates.frame_manager.symbols.update({"my_colors": {"x": "red"}, "_3": {}, "In": [], "class": 1})
        block = s.ColorStyleForDiscreteValue(plot_creator=updates)
        row = block.color_map.get_selectors()[0]
        row.key_item.value, row.value_item.value = "x", "red"
        block.render()
        block.mode.value = s.COLOR_MAP_BY_VARIABLE
        assert block.mode_outlet.children == (block.variable_info, block.variable)
        assert [option["value"] for option in block.variable.options] == ["df", "my_colors"]
        assert not block.is_valid()
        block.variable.value = "my_colors"
        assert block.is_valid() and block.get_code() == s.Code(kwargs="color_discrete_map=my_colors")
        block.variable.options = ["my_colors", "_3"]
        block.variable.value = "_3"
        assert not block.is_valid()
        block.mode.value = s.COLOR_MAP_BY_CUSTOM_DICT
        assert block.get_code() == s.Code(kwargs="color_discrete_map={'x': 'red'}")

    def test_style_maps(self):
        updates = Updates()
        lines = s.LineTypeStyleForValue(plot_creator=updates)
        marks = s.MarkStyleForValue(plot_creator=updates)
        assert lines.get_code() == s.Code(kwargs="line_dash_map={}") and lines.is_valid()
        lines.line_dash_map.get_selectors()[0].key_item.value = "a"
        row = marks.symbol_map.get_selectors()[0]
        row.key_item.value = "b"
        row.value_item.value = "square"
        assert lines.get_code() == s.Code(kwargs="line_dash_map={'a': 'solid'}")
        assert marks.get_code() == s.Code(kwargs="symbol_map={'b': 'square'}")


class TestLabelsAndOrders:
    @pytest.mark.parametrize("pairs, expected", [
        ([("sepal_length", "Sepal length"), ("species", "Species")],
         "labels={'sepal_length': 'Sepal length', 'species': 'Species'}"),
        ([("a", ""), ("", "B"), ("c", "C")], "labels={'c': 'C'}"),
        ([("a", "first"), ("b", "B"), ("a", "last")], "labels={'a': 'last', 'b': 'B'}"),
        ([(" ", "  ")], "labels={' ': '  '}"),
    ], ids=["example", "half-filled-rows-left-out", "lower-row-wins-at-upper-place", "spaces-count"])
    def test_labels(self, pairs, expected):
        block = s.FigureColumnLabels(plot_creator=Updates())
        fill_labels(block, pairs)
        assert block.get_code() == s.Code(kwargs=expected) and block.is_valid()

    @pytest.mark.parametrize("pairs, expected", [
        ([("day", ["Thur", "Fri", "Sat", "Sun"]), ("sex", [])],
         "category_orders={'day': ['Thur', 'Fri', 'Sat', 'Sun'], 'sex': []}"),
        ([("", ["x"]), ("n", ["1", "", "2", "3"])], "category_orders={'n': ['1', '2', '3']}"),
    ], ids=["example", "nameless-row-and-empty-items-skipped"])
    def test_orders(self, pairs, expected):
        block = s.FigureCategoryOrders(plot_creator=Updates())
        fill_orders(block, pairs)
        assert block.get_code() == s.Code(kwargs=expected)

    @pytest.mark.parametrize("text", QUOTING, ids=QUOTING_IDS)
    def test_typed_text_stays_data(self, text):
        labels = s.FigureColumnLabels(plot_creator=Updates())
        fill_labels(labels, [(text, text + "!")])
        assert kwarg_value(labels.get_code(), "labels") == {text: text + "!"}
        orders = s.FigureCategoryOrders(plot_creator=Updates())
        fill_orders(orders, [(text, [text, "b"])])
        assert kwarg_value(orders.get_code(), "category_orders") == {text: [text, "b"]}

    def test_enter_requests_an_update_and_a_new_row_does_not(self):
        updates = Updates()
        block = s.FigureCategoryOrders(plot_creator=updates)
        row = block.category_orders.get_selectors()[0]
        row.value_item.add_selector()
        block.category_orders.add_selector()
        assert updates.requests == 0
        press_enter(row.key_item)
        press_enter(row.value_item.get_selectors()[1].item_input)
        assert updates.requests == 2


class TestSizeAndLegend:
    def test_autosize_follows_the_checkbox_at_once(self):
        updates = Updates()
        block = s.FigureAutoSize(plot_creator=updates)
        block.input.value = True
        assert updates.requests == 1
        assert block.get_code() == s.Code(figure_adjustments=s.FIGURE + ".update_layout(autosize=True)")
        assert "frondwise-checkbox" in block.input._dom_classes

    @pytest.mark.parametrize("text", QUOTING + [""], ids=QUOTING_IDS + ["empty"])
    def test_legend_title_is_a_literal(self, text):
        updates = Updates()
        block = s.LegendTitle(plot_creator=updates)
        assert block.input._input.focus_after_init
        block.input.value = text
        assert updates.requests == 0
        press_enter(block.input)
        assert updates.requests == 1
        (statement,) = block.get_code().figure_adjustments
        call = ast.parse(statement.replace(s.FIGURE, "fig")).body[0].value
        assert ast.literal_eval(call.keywords[0].value) == text


class TestXAxis:
    @pytest.mark.parametrize("cls, value, statement", [
        (s.XAxisCategoryOrder, "total descending", ".update_xaxes(categoryorder='total descending')"),
        (s.XAxisType, "log", ".update_xaxes(type='log')"),
        (s.XAxisType, "category", ".update_xaxes(type='category')"),
    ], ids=["order-by-height", "log", "categorical"])
    def test_dropdowns(self, cls, value, statement):
        updates = Updates()
        block = cls(plot_creator=updates)
        block.choice.value = value
        assert updates.requests == 1 and block.is_valid()
        assert block.get_code() == s.Code(figure_adjustments=s.FIGURE + statement)

    def test_unticked_slider_still_writes_and_unticked_selectors_drop_out(self):
        updates = Updates()
        slider = s.XAxisRangeSlider(plot_creator=updates)
        selectors = s.XAxisDefaultDateRangeSelectors(plot_creator=updates)
        slider.input.value = selectors.input.value = False
        assert updates.requests == 2
        assert slider.is_valid() and slider.get_code() == s.Code(
            figure_adjustments=s.FIGURE + ".update_layout(xaxis_rangeslider_visible=False)")
        assert not selectors.is_valid()
        selectors.input.value = True
        assert selectors.is_valid() and selectors.get_code().figure_adjustments == [DATE_RANGE_BUTTONS]


# ------------------------------------------------------------------ every figure type

REQUIRED = {
    "scatter": {"XAxis": "a", "YAxisWithSingleColumn": "b"},
    "line": {"XAxisWithMaybeSortColumn": "a", "YAxisWithMultipleColumns": ["b"]},
    "bar": {"XAxis": "c", "YAxisWithMultipleColumns": ["a"]},
    "histogram": {"XAxis": "a"},
    "box": {"YAxisWithMultipleColumns": ["a"]},
    "violin": {"YAxisWithMultipleColumns": ["a"]},
    "strip": {"YAxisWithMultipleColumns": ["a"]},
    "area": {"XAxisWithMaybeSortColumn": "a", "YAxisWithMultipleColumns": ["b"]},
    "pie": {"PiechartSectorValue": "a"},
    "treemap": {"TreemapHierarchy": ["c"]},
    "density_heatmap": {"XAxis": "a", "YAxisWithSingleColumn": "b"},
    "scatter_3d": {"XAxis": "a", "YAxisWithSingleColumn": "b", "ZAxis": "a"},
    "scatter_matrix": {"FigureSelectColumns": ["b", "a"]},
}


def set_up(block, column):
    """Representative input for each catalog property of this module."""
    if isinstance(block, s.ColorScaleType):
        block.singleselect.value = s.CONTINUOUS_COLOR_SCALE
    elif isinstance(block, s.ColorContinuousTheme):
        block.singleselect.value = "viridis"
        block.reverse_scale.value = True
    elif isinstance(block, s.ColorDiscreteTheme):
        block.mode.value = s.COLOR_SEQUENCE_CUSTOM_LIST
        block.color_list.get_selectors()[0].item_input.value = "red"
    elif isinstance(block, s.LineTypeTheme):
        block.line_dash_sequence.get_selectors()[0].item_input.value = "dot"
    elif isinstance(block, s.MarkTheme):
        block.symbol_sequence.get_selectors()[0].item_input.value = "square"
    elif isinstance(block, s.ColorStyleForDiscreteValue):
        row = block.color_map.get_selectors()[0]
        row.key_item.value, row.value_item.value = "x", "red"
    elif isinstance(block, (s.LineTypeStyleForValue, s.MarkStyleForValue)):
        styles = block.line_dash_map if hasattr(block, "line_dash_map") else block.symbol_map
        styles.get_selectors()[0].key_item.value = "x"
    elif isinstance(block, s.FigureColumnLabels):
        fill_labels(block, [(column, "Renamed " + column)])
    elif isinstance(block, s.FigureCategoryOrders):
        fill_orders(block, [("c", ["z", "y", "x"])])
    elif isinstance(block, s.FigureAutoSize):
        block.input.value = True
    elif isinstance(block, s.LegendTitle):
        block.input.value = "Legend: " + column
    elif isinstance(block, s.AnyDimensionMinMaxRangeKwarg):
        block.min_number.value, block.max_number.value = "0", "5"
    elif isinstance(block, s.TextfieldKwarg) and not block.is_valid():
        block.textfield.value = {"title": "T", "trendline_color_override": "green",
                                 "opacity": "0.5", "color_continuous_midpoint": "2", "width": "500"}.get(block.kwarg, "5")
    elif isinstance(block, (s.AnyAxisRotateAxisLabels, s.AnyAxisDistanceBetweenTicks)):
        block.input.value = "45" if isinstance(block, s.AnyAxisRotateAxisLabels) else "1"
    elif isinstance(block, s.AnyAxisTitle):
        block.input.value = block.axis_name + ": " + column
    elif isinstance(block, s.XAxisCategoryOrder):
        block.choice.value = "category descending"
    elif isinstance(block, s.XAxisType):
        block.choice.value = "category"


TYPED = [s.XAxisMinMaxRange, s.YAxisMinMaxRange, s.ZAxisMinMaxRange, s.ColorContinuousThemeRange,
         s.FigureWidth, s.FigureHeight, s.FigureNumberOfBins, s.XAxisNumberOfBins, s.YAxisNumberOfBins,
         s.MarkMaxSize, s.FacetColumnWrap, s.TreemapMaxDepth, s.ColorContinuousThemeMidpoint,
         s.ColorOpacity, s.FacetRowSpacing, s.FacetColumnSpacing, s.FigureTitle, s.TrendlineColor]
TREEMAP_HINTS = [s.TreemapHint, s.TreemapAggregationFunctionHint]
CATALOG = [s.ColorScaleType, s.ColorContinuousTheme, s.ColorDiscreteTheme, s.LineTypeTheme, s.MarkTheme,
           s.ColorStyleForDiscreteValue, s.LineTypeStyleForValue, s.MarkStyleForValue, s.FigureColumnLabels,
           s.FigureCategoryOrders, s.FigureAutoSize, s.LegendTitle, s.XAxisCategoryOrder,
           s.XAxisType, s.XAxisRangeSlider, s.XAxisDefaultDateRangeSelectors,
           s.ShapeDrawRectangle, s.ShapeDrawLine, *TREEMAP_HINTS, s.Animation_DemandTest, *TYPED,
           *[cls for cls in ALL_AXIS_MEMBERS if cls.axis_name != "zAxis"]]
Z_AXIS = [cls for cls in ALL_AXIS_MEMBERS if cls.axis_name == "zAxis"]
X_AXIS = {s.XAxisCategoryOrder, s.XAxisType, s.XAxisRangeSlider, s.XAxisDefaultDateRangeSelectors,
          s.ShapeDrawRectangle, s.ShapeDrawLine,
          *[cls for cls in ALL_AXIS_MEMBERS if cls.axis_name != "zAxis"]}


KEYWORD = {s.ColorStyleForDiscreteValue: "color_discrete_map", s.LineTypeStyleForValue: "line_dash_map",
           s.MarkStyleForValue: "symbol_map",
           s.ColorScaleType: "color", s.ColorContinuousTheme: "color_continuous_scale",
           s.ColorDiscreteTheme: "color_discrete_sequence", s.LineTypeTheme: "line_dash_sequence",
           s.MarkTheme: "symbol_sequence", s.FigureColumnLabels: "labels",
           s.FigureCategoryOrders: "category_orders"}


def offered_in(kind):
    parameters = inspect.signature(getattr(px, kind)).parameters
    return [cls for cls in CATALOG + Z_AXIS
            if KEYWORD.get(cls, getattr(cls, "kwarg", "data_frame")) in parameters
            and (kind == "treemap" or cls not in TREEMAP_HINTS)
            and not (kind == "density_heatmap" and cls is s.ColorOpacity)
            and (kind == "scatter_3d" or cls not in Z_AXIS)
            and not (kind in ("pie", "treemap", "scatter_3d") and cls in X_AXIS)]


@pytest.mark.parametrize("kind", list(REQUIRED))
def test_every_property_draws_in_every_figure_type_that_offers_it(frame, inline, kind):
    pc = chart(frame)
    pc.figure_type_dropdown.value = next(t for t in pc.figure_types if t.name == kind)
    for name, value in REQUIRED[kind].items():
        choose(next(c for c in pc.configs if type(c) is getattr(s, name)), value)
    offered = [cls for cls in CATALOG + Z_AXIS if cls in pc.get_figure_type().get_all_supported_configs()]
    assert set(offered) == set(offered_in(kind))
    if s.ColorScaleType in offered:  # its colour column: continuous values
        pc.config_got_selected(s.Color)
        pc.configs[-1].singleselect.value = "a"
    for cls in offered:
        pc.config_got_selected(cls)
        set_up(pc.configs[-1], "a")
    pc.request_figure_update()
    figure = pc.result.result_outlet.children[0]
    assert isinstance(figure, go.FigureWidget), getattr(figure, "value", figure)
    assert figure.layout.legend.title.text == "Legend: a" and figure.layout.autosize is True
    if s.XAxisType in offered:
        assert figure.layout.xaxis.type == "log"  # the log scale comes after the type
        assert figure.layout.xaxis.title.text == "xAxis: a" and figure.layout.xaxis.tickangle == 45
        assert figure.layout.xaxis.categoryorder == "category descending"
        assert figure.layout.xaxis.rangeslider.visible is True
        assert [b.label for b in figure.layout.xaxis.rangeselector.buttons] == ["1m", "6m", "YTD", "1y", None]
    if kind == "scatter_3d":
        zaxis = figure.layout.scene.zaxis
        assert (zaxis.title.text, zaxis.tickangle, zaxis.type, zaxis.dtick) == ("zAxis: a", 45, "log", 1)
    for block in pc.configs[-len(offered):]:
        assert block.is_valid()
        code = block.get_code()
        for text in code.kwargs + code.figure_adjustments:
            assert text.replace(s.FIGURE, "fig") in pc.result.final_code
    namespace = {"df": frame.copy()}
    exec(pc.result.final_code, namespace)
    assert isinstance(namespace["fig"], go.Figure)


def test_hostile_column_name_in_labels_orders_maps_and_titles(inline):
    hostile = "a'\"\\\n# ]); raise SystemExit('ran') #"
    frame = pd.DataFrame({hostile: ["p", "q", "p"], "b": [3.0, 1.0, 2.0], "g": [hostile, "q", hostile]})
    pc = chart(frame)
    x, y = pc.configs
    x.singleselect.value, y.singleselect.value = hostile, "b"
    fill_labels(pc.config_got_selected(s.FigureColumnLabels) or pc.configs[-1], [(hostile, hostile + "!")])
    fill_orders(pc.config_got_selected(s.FigureCategoryOrders) or pc.configs[-1], [(hostile, ["q", "p"])])
    pc.config_got_selected(s.Color)
    pc.configs[-1].singleselect.value = "g"
    pc.config_got_selected(s.ColorStyleForDiscreteValue)
    row = pc.configs[-1].color_map.get_selectors()[0]
    row.key_item.value, row.value_item.value = hostile, "red"
    for cls in (s.LegendTitle, s.YAxisAxisTitle):
        pc.config_got_selected(cls)
        pc.configs[-1].input.value = hostile
    pc.request_figure_update()
    figure = pc.result.result_outlet.children[0]
    assert isinstance(figure, go.FigureWidget), getattr(figure, "value", figure)
    marked = next(trace for trace in figure.data if trace.name == hostile)
    assert list(marked.x) == ["p", "p"] and marked.marker.color == "red"
    assert figure.layout.xaxis.title.text == hostile + "!"
    assert list(figure.layout.xaxis.categoryarray) == ["q", "p"]
    assert figure.layout.legend.title.text == figure.layout.yaxis.title.text == hostile
    ast.parse(pc.result.final_code)


# ------------------------------------------------------------------ candlestick

@pytest.fixture
def prices():
    return pd.DataFrame({"Date": pd.date_range("2024-01-01", periods=3), "Open": [1.0, 2.0, 3.0],
                         "High": [2.0, 3.0, 4.0], "Low": [0.5, 1.5, 2.5], "Close": [1.5, 2.5, 3.5]})


class TestCandlestick:
    def test_default_columns_draw_an_empty_figure_with_one_trace(self, prices, inline):
        pc = chart(prices)
        pc.figure_type_dropdown.value = next(t for t in pc.figure_types if t.name == "candlestick")
        block = next(c for c in pc.configs if type(c) is s.CandlestickProperties)
        assert block.is_valid() and block.get_columns() == []
        (statement,) = block.get_code().figure_adjustments
        assert statement == (s.FIGURE + ".add_trace(go.Candlestick(\n" + " " * 16
                             + f"x={s.DF_OLD}['Date'], open={s.DF_OLD}['Open'], high={s.DF_OLD}['High'],\n"
                             + " " * 16 + f"low={s.DF_OLD}['Low'], close={s.DF_OLD}['Close']))")
        figure = pc.result.result_outlet.children[0]
        assert isinstance(figure, go.FigureWidget), getattr(figure, "value", figure)
        assert [trace.type for trace in figure.data] == ["candlestick"]
        assert "fig = go.Figure()" in pc.result.final_code and "px.(" not in pc.result.final_code
        namespace = {"df": prices.copy()}
        exec(pc.result.final_code, namespace)
        assert list(namespace["fig"].data[0].close) == [1.5, 2.5, 3.5]

    def test_lower_case_columns_start_empty(self, prices):
        block = s.CandlestickProperties(plot_creator=Updates(prices.rename(columns=str.lower)))
        assert [block.date_column.value, block.close_column.value] == [None, None]
        assert not block.is_valid()
        for name in ("date", "open", "high", "low"):
            getattr(block, name + "_column").value = name
        assert not block.is_valid()
        block.close_column.value = "close"
        assert block.is_valid()

    def test_refresh_that_drops_the_close_column(self, prices):
        updates = Updates(prices)
        block = s.CandlestickProperties(plot_creator=updates)
        updates.frame_manager = manager_of(prices.drop(columns="Close").assign(close=1.0))
        block.update_state_based_on_new_df()
        assert block.close_column.value is None and block.open_column.value == "Open"
        assert not block.is_valid()

    def test_hostile_column_names_stay_literals(self, inline):
        hostile = "a'\"\\\n# ]); raise SystemExit('ran') #"
        frame = pd.DataFrame({"Date": [1, 2], "Open": [1.0, 2.0], "High": [2.0, 3.0], "Low": [0.0, 1.0],
                              hostile: [1.5, 2.5]})
        pc = chart(frame)
        pc.figure_type_dropdown.value = next(t for t in pc.figure_types if t.name == "candlestick")
        next(c for c in pc.configs if type(c) is s.CandlestickProperties).close_column.value = hostile
        figure = pc.result.result_outlet.children[0]
        assert isinstance(figure, go.FigureWidget), getattr(figure, "value", figure)
        assert list(figure.data[0].close) == [1.5, 2.5]
        ast.parse(pc.result.final_code)


# ------------------------------------------------------------------ shapes

class Facets(Updates):
    """A stand-in chart builder holding valid facet configurations of the given classes."""

    def __init__(self, *valid):
        super().__init__()
        self.valid = valid

    def has_similar_and_valid_config(self, cls):
        self.calls.append(("has_similar_and_valid_config", cls))
        return cls in self.valid


RECTANGLE = (s.FIGURE + ".add_shape(type='rect', x0=0, x1=1, y0=0, y1=1, fillcolor='green',\n"
             + " " * 19 + "opacity=0.8, xref='x', yref='y', layer='below')")
LINE = (s.FIGURE + ".add_shape(type='line', x0=0, x1=1, y0=0, y1=1, opacity=0.8,\n"
        + " " * 20 + "line=dict(color='green', width=1, dash='solid'),\n"
        + " " * 20 + "xref='x', yref='y', layer='above')")
GRID = ("for row_idx, row_figs in enumerate(" + s.FIGURE + "._grid_ref):\n"
        "    for col_idx, col_fig in enumerate(row_figs):\n")
RECTANGLE_GRID = (GRID + " " * 8 + RECTANGLE.splitlines()[0] + "\n" + " " * 27
                  + "opacity=0.8, xref='x', yref='y', layer='below', row=row_idx+1, col=col_idx+1)")
LINE_GRID = (GRID + " " * 8 + LINE.splitlines()[0] + "\n" + " " * 28 + LINE.splitlines()[1].strip() + "\n"
             + " " * 28 + "xref='x', yref='y', layer='above', row=row_idx+1, col=col_idx+1)")
SHAPE_FIELDS = {s.ShapeDrawRectangle: ["x_from", "x_to", "y_from", "y_to", "fillcolor", "opacity"],
                s.ShapeDrawLine: ["x_from", "x_to", "y_from", "y_to", "color", "opacity", "linewidth"]}


class TestShapes:
    @pytest.mark.parametrize("cls, name, description", [
        (s.ShapeDrawRectangle, "Shape: draw rectangle", "Add rectangle as geometric overlay on top of the figure"),
        (s.ShapeDrawLine, "Shape: draw line", "Add line as geometric overlay on top of the figure"),
    ], ids=["rectangle", "line"])
    def test_names_and_start_state(self, cls, name, description):
        assert (cls.name, cls.description, cls.default_opacity) == (name, description, 0.8)
        assert cls.can_be_added_multiple_times and cls.show_in_config_selector
        block = cls(plot_creator=Facets())
        values = {f: getattr(block, f).value for f in SHAPE_FIELDS[cls]}
        assert values == dict(x_from="0", x_to="1", y_from="0", y_to="1", opacity="0.8",
                              **({"color": "green", "linewidth": "1"} if cls is s.ShapeDrawLine
                                 else {"fillcolor": "green"}))
        if cls is s.ShapeDrawLine:
            assert block.linestyle.value == "solid"
            assert [o["value"] for o in block.linestyle.options] == s.PLOTLY_LINESTYLE_OPTIONS
        assert block.is_valid()

    @pytest.mark.parametrize("cls, valid, asked, statement", [
        (s.ShapeDrawRectangle, (), ["FacetRow", "FacetColumn"], RECTANGLE),
        (s.ShapeDrawLine, (), ["FacetRow", "FacetColumn"], LINE),
        (s.ShapeDrawRectangle, ("FacetColumn",), ["FacetRow", "FacetColumn"], RECTANGLE_GRID),
        (s.ShapeDrawLine, ("FacetRow",), ["FacetRow"], LINE_GRID),
        (s.ShapeDrawRectangle, ("FacetRow", "FacetColumn"), ["FacetRow"], RECTANGLE_GRID),
    ], ids=["rectangle", "line", "rectangle-facet-column", "line-facet-row", "both-facets"])
    def test_single_and_grid_form(self, cls, valid, asked, statement):
        facets = Facets(*[getattr(s, name) for name in valid])
        code = cls(plot_creator=facets).get_code()
        assert code == s.Code(figure_adjustments=statement)
        assert [c[1] for c in facets.calls if c[0] == "has_similar_and_valid_config"] == \
            [getattr(s, name) for name in asked]

    @pytest.mark.parametrize("text, written", [
        ("2.5", "2.5"), ("-1e3", "-1e3"), ("'2024-01-01'", "'2024-01-01'"), ("", ""),
        ("2024-01-01", "'2024-01-01'"), ("1 # comment", "'1 # comment'"), ("1\n2", "'1\\n2'"),
        ("__import__('os').system('x')", "\"__import__('os').system('x')\""), ("1, 2", "'1, 2'"),
    ], ids=["number", "signed-exponent", "quoted-date", "empty", "bare-date", "comment", "newline",
            "call", "tuple"])
    def test_typed_fields_as_typed_empty_or_as_literal(self, text, written):
        line = s.ShapeDrawLine(plot_creator=Facets())
        for field in ("x_from", "y_to", "opacity", "linewidth"):
            getattr(line, field).value = text
        (statement,) = line.get_code().figure_adjustments
        assert f"x0={written}, x1=1, y0=0, y1={written}, opacity={written}," in statement
        assert f"width={written}, dash='solid')" in statement
        assert line.is_valid()
        if text:
            ast.parse(statement.replace(s.FIGURE, "fig"))

    @pytest.mark.parametrize("text", QUOTING, ids=QUOTING_IDS)
    def test_colours_and_dash_are_literals(self, text):
        rectangle, line = s.ShapeDrawRectangle(plot_creator=Facets()), s.ShapeDrawLine(plot_creator=Facets())
        rectangle.fillcolor.value = line.color.value = text
        line.linestyle.value = "longdashdot"
        tree = ast.parse(rectangle.get_code().figure_adjustments[0].replace(s.FIGURE, "fig"))
        assert {k.arg: ast.literal_eval(k.value) for k in tree.body[0].value.keywords}["fillcolor"] == text
        tree = ast.parse(line.get_code().figure_adjustments[0].replace(s.FIGURE, "fig"))
        style = next(k.value for k in tree.body[0].value.keywords if k.arg == "line")
        assert {k.arg: ast.literal_eval(k.value) for k in style.keywords} == \
            {"color": text, "width": 1, "dash": "longdashdot"}

    @pytest.mark.parametrize("cls", [s.ShapeDrawRectangle, s.ShapeDrawLine], ids=["rectangle", "line"])
    def test_enter_in_each_field_and_a_dash_style_request_one_update(self, cls):
        updates = Updates()
        block = cls(plot_creator=updates)
        assert updates.requests == 0
        for count, field in enumerate(SHAPE_FIELDS[cls], start=1):
            press_enter(getattr(block, field))
            assert updates.requests == count
        if cls is s.ShapeDrawLine:
            block.linestyle.handle_message_from_js(
                block.linestyle, {"type": "on_change", "itemsDropdownSelect": ["dash"]}, None)
            assert block.linestyle.value == "dash"
            assert updates.requests == len(SHAPE_FIELDS[cls]) + 1

    @pytest.mark.parametrize("facets, cells", [
        ({}, 1), ({s.FacetColumn: "c"}, 3), ({s.FacetRow: "c", s.FacetColumn: "d"}, 6),
        ({s.FacetRow: None}, 1),
    ], ids=["no-facet", "facet-column", "facet-grid", "incomplete-facet-row"])
    def test_a_shape_in_every_cell_of_the_grid(self, inline, facets, cells):
        frame = pd.DataFrame({"a": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], "b": [4.0, 1.0, 3.0, 2.0, 6.0, 5.0],
                              "c": ["x", "y", "z", "x", "y", "z"], "d": ["p", "p", "p", "q", "q", "q"]})
        pc = chart(frame)
        choose(pc.configs[0], "a"), choose(pc.configs[1], "b")
        for cls, column in facets.items():
            pc.config_got_selected(cls)
            pc.configs[-1].singleselect.value = column
        for cls in (s.ShapeDrawRectangle, s.ShapeDrawRectangle, s.ShapeDrawLine):
            pc.config_got_selected(cls)
        pc.configs[-1].x_from.value = "2"
        pc.request_figure_update()
        figure = pc.result.result_outlet.children[0]
        assert isinstance(figure, go.FigureWidget), getattr(figure, "value", figure)
        shapes = figure.layout.shapes
        assert len(shapes) == 3 * cells
        assert sorted({(shape.xref, shape.yref) for shape in shapes}) == \
            sorted({(t.xaxis, t.yaxis) for t in figure.data})
        assert [shape.type for shape in shapes].count("line") == cells
        namespace = {"df": frame.copy()}
        exec(pc.result.final_code, namespace)
        assert len(namespace["fig"].layout.shapes) == 3 * cells

    def test_a_facet_kept_from_another_figure_type_splits_nothing(self, prices, inline):
        pc = chart(prices.assign(kind=["x", "y", "x"]))
        choose(pc.configs[0], "Date"), choose(pc.configs[1], "Close")
        pc.config_got_selected(s.FacetColumn)
        pc.configs[-1].singleselect.value = "kind"
        pc.config_got_selected(s.ShapeDrawRectangle)
        assert "_grid_ref" in pc.result.final_code
        # The candlestick figure has no subplot grid; the facet block says it is not supported.
        pc.figure_type_dropdown.value = next(t for t in pc.figure_types if t.name == "candlestick")
        assert "_grid_ref" not in pc.result.final_code
        figure = pc.result.result_outlet.children[0]
        assert isinstance(figure, go.FigureWidget), getattr(figure, "value", figure)
        assert len(figure.layout.shapes) == 1

    def test_an_empty_coordinate_fails_when_the_chart_runs(self, frame, inline):
        pc = chart(frame)
        choose(pc.configs[0], "a"), choose(pc.configs[1], "b")
        pc.config_got_selected(s.ShapeDrawRectangle)
        shape = pc.configs[-1]
        shape.x_from.value = ""
        pc.request_figure_update()
        assert shape.is_valid() and "x0=, x1=1" in pc.result.final_code
        assert not isinstance(pc.result.result_outlet.children[0], go.FigureWidget)
