"""The exploration tab and its charts: the live histogram's rules, interface
and copied code, the time-series charts' estimates and calculations, the
tab's lazy rendering and the chart chosen per column kind."""
import math
import warnings

import numpy as np
import pandas as pd
import pytest

from conftest import manager_of, printed_in_a_fresh_interpreter, synced


class Queue:
    """An executor that keeps jobs until the test runs them, in any order."""

    def __init__(self):
        self.jobs = []

    def __call__(self, function, *args):
        self.jobs.append((function, args))

    def run(self, index=0):
        function, args = self.jobs.pop(index)
        function(*args)

    def run_all(self):
        while self.jobs:
            self.run()


@pytest.fixture
def queue(monkeypatch):
    from frondwise.vistas import base, time_series_chart, live_histogram
    from frondwise.views import frame_visualization
    q = Queue()
    for module in (base, time_series_chart, live_histogram, frame_visualization):
        monkeypatch.setattr(module, "execute_asynchronously", q)
    return q


def histogram(values, name="x", symbols=None):
    from frondwise.vistas.live_histogram import LiveHistogram
    frame = pd.DataFrame({name: values})
    manager = manager_of(frame) if symbols is None else manager_of(frame)
    if symbols is not None:
        manager.symbols.update(symbols)
    return LiveHistogram(frame, frame_manager=manager, column=name)


# ------------------------------------------------------------------ width rules

@pytest.mark.parametrize("range_size, largest, smallest", [
    (0.37, 0.05, 0.005), (1, 0.1, 0.01), (1.2, 0.1, 0.01), (1.25, 0.25, 0.025),
    (2, 0.25, 0.025), (2.5, 0.5, 0.05), (4.9, 0.5, 0.05), (5, 1, 0.1), (10, 1, 0.1),
    (12.5, 2.5, 0.25), (40, 5, 0.5), (100, 10, 1), (1000, 100, 10), (10**12, 10**11, 10**10),
])
def test_bin_width_bounds(inline, range_size, largest, smallest):
    h = histogram([0.0, 1.0])
    assert h._get_max_bin_width(range_size) == pytest.approx(largest)
    assert h._get_min_bin_width(range_size) == pytest.approx(smallest)


@pytest.mark.parametrize("args, expected", [
    ((1234.5,), 1200.0), ((0.123456,), 0.12), ((0.123, 1), 0.12), ((0.123, 10), 0.1),
    ((0.12345, 0.1), 0.12), ((7.77, 0), 7.77), ((-0.004567,), -0.0046), ((12.5, 100), 12.0),
    ((2.675, 1), 2.67), ((1250, 10000), 1200.0),
])
def test_round_relatively(inline, args, expected):
    assert histogram([0.0, 1.0]).round_relatively(*args) == expected


# ------------------------------------------------------------------ construction

def derived(h):
    s = h._state
    return (s["limit_min"], s["limit_max"], s["bin_width_max"], s["bin_width_step"],
            s["bin_width_value"], s["number_of_bins"])


@pytest.mark.parametrize("values, expected, backend", [
    (np.linspace(0, 100, 11), (0.0, 100.0, 10, 1.0, 5.0, 20), "plotly"),
    ([5, 5, 5], (5, 6, 0.1, 0.01, 0.05, 20), "plotly"),
    ([0.0, 0.2, 0.37], (0.0, 0.37, 0.05, 0.005, 0.02, 19), "plotly"),
    ([-50, -30, -10], (-50, -10, 5.0, 0.5, 2.0, 20), "plotly"),
    ([0, 10**12], (0, 10**12, 10**11, 10**10, 5 * 10**10, 20), "seaborn"),
    ([0, 10**9], (0, 10**9, 10**8, 10**7, 5 * 10**7, 20), "plotly"),
    (pd.array([0, 200, None], dtype="UInt8"), (0, 200, 25.0, 2.5, 10.0, 20), "plotly"),
    (pd.array([255, 255], dtype="uint8"), (255, 256, 0.1, 0.01, 0.05, 20), "plotly"),
], ids=["0-100", "all-equal", "below-one", "negative", "wide", "wide-edge", "nullable-uint",
        "uint8-max"])
def test_construction(inline, values, expected, backend):
    h = histogram(values)
    assert derived(h) == pytest.approx(expected)
    assert h._state["plotting_backend"] == backend
    assert h._state["zoom_history"] == [[expected[0], expected[1]]]
    assert h._state["undo_zoom_disabled"] is True and h._state["rendering"] is False


@pytest.mark.parametrize("count, missing, backend", [
    (100000, 0, "plotly"), (100001, 0, "seaborn"), (100001, 1, "plotly"),
])
def test_backend_by_number_of_values(inline, count, missing, backend):
    values = np.arange(count, dtype=float) % 7
    values[:missing] = np.nan
    assert histogram(values)._state["plotting_backend"] == backend


@pytest.mark.parametrize("values", [[np.nan, np.nan], [1.0, np.inf], []],
                         ids=["all-missing", "infinite", "empty"])
def test_column_without_finite_values_shows_why(inline, values):
    h = histogram(pd.Series(values, dtype=float), name="<b>x</b>")
    (message,) = h.children
    assert "frondwise-notification-refusal" in message._dom_classes
    assert "&lt;b&gt;x&lt;/b&gt;" in message.value and "Loading" not in message.value


# ------------------------------------------------------------------ state changes

def test_zoom_width_undo_and_reset_sequence(inline):
    h = histogram(np.linspace(0, 100, 11))
    s = h._state
    h._zoom_histogram(None, (10.0, 12.0))
    assert derived(h) == pytest.approx((10.0, 12.0, 0.25, 0.025, 0.1, 20))
    assert s["zoom_history"] == [[0.0, 100.0], [10.0, 12.0]] and not s["undo_zoom_disabled"]
    assert h.undo_zoom_button.disabled is False and h.min_value_input.value == 10.0
    h._undo_zoom(None)
    assert derived(h)[:2] == (0.0, 100.0) and s["bin_width_value"] == 5.0
    assert s["undo_zoom_disabled"] and h.undo_zoom_button.disabled

    h.bin_width_input.value = 7
    assert s["bin_width_value"] == 7 and s["number_of_bins"] == 15
    assert s["zoom_history"] == [[0.0, 100.0]] and s["bin_width_max"] == 10
    h.max_value_input.value = 50
    assert s["bin_width_value"] == 4.0 and s["number_of_bins"] == 13
    assert s["zoom_history"] == [[0.0, 100.0], [0.0, 50.0]]
    h._undo_zoom(None)
    assert (s["limit_min"], s["limit_max"], s["bin_width_value"], s["number_of_bins"]) == \
        (0.0, 100.0, 8.0, 13)

    h._zoom_histogram(None, (20.0, 40.0))
    h._reset_zoom(None)
    assert s["zoom_history"] == [[0.0, 100.0]] and s["undo_zoom_disabled"]
    assert (s["limit_min"], s["limit_max"]) == (0.0, 100.0)


def test_a_reloaded_page_draws_the_histogram_as_last_changed(inline):
    """A page that loads the figure anew (a reload) draws it from the widget's
    synced copies of its layout and traces: they follow each zoom, bin width
    and undo, and keep every value of the column."""
    values = np.linspace(0, 100, 11)
    h = histogram(values)
    figure = h.fig_widget
    for change, limits, width in [
        (lambda: h._zoom_histogram(None, (10.0, 12.0)), [10.0, 12.0], 0.1),
        (lambda: setattr(h.bin_width_input, "value", 0.5), [10.0, 12.0], 0.5),
        (lambda: h._undo_zoom(None), [0.0, 100.0], 25.0),  # as many bins
    ]:
        change()
        assert synced(figure, "_widget_layout")["xaxis"]["range"] == limits
        [trace] = synced(figure, "_widget_data")
        assert trace["xbins"] == {"start": limits[0], "end": limits[1], "size": width}
        # The values go to the browser as a typed buffer, as plotly sends them.
        x = trace["x"]
        assert list(np.frombuffer(x["buffer"], dtype=x["dtype"])) == list(values)


def test_zoom_rounds_to_the_new_range(inline):
    h = histogram(np.linspace(0, 100, 11))
    h._zoom_histogram(None, (10.2345, 10.7211))
    assert derived(h) == pytest.approx((10.23, 10.72, 0.05, 0.005, 0.025, 20))


@pytest.mark.parametrize("low", [150, 100], ids=["above", "equal"])
def test_limits_out_of_order_are_written_back(inline, low):
    h = histogram(np.linspace(0, 100, 11))
    before = h._state["rendering_id"]
    h.min_value_input.value = low
    assert (h._state["limit_min"], h._state["limit_max"]) == (0.0, 100.0)
    assert (h.min_value_input.value, h.max_value_input.value) == (0.0, 100.0)
    assert h._state["rendering_id"] > before and len(h._state["zoom_history"]) == 1


@pytest.mark.parametrize("width, bins", [(0, 20), (-1, 20), (1000, 1)])
def test_bin_width_typed(inline, width, bins):
    h = histogram(np.linspace(0, 100, 11))
    h.bin_width_input.value = width
    assert h._state["number_of_bins"] == bins


def test_typed_limits_survive_the_figure_echo(inline):
    h = histogram(np.linspace(0, 100, 11))
    h.min_value_input.value = 0.123
    history = [list(p) for p in h._state["zoom_history"]]
    ids = h._state["rendering_id"]
    assert list(h.fig_widget.layout.xaxis.range) == [0.123, 100.0]
    for echo in [(0.123, 100.0), (5.0, 5.0), (float("nan"), 3.0), (0.0, float("inf"))]:
        h._zoom_histogram(h.fig_widget.layout.xaxis, echo)
    assert h._state["limit_min"] == 0.123 and h.min_value_input.value == 0.123
    assert h._state["zoom_history"] == history and h._state["rendering_id"] == ids


def test_events_while_rendering_change_nothing(inline):
    h = histogram(np.linspace(0, 100, 11))
    h._state["rendering"] = True
    h._zoom_histogram(None, (10.0, 20.0))
    h._undo_zoom(None)
    h._change_bin_width({"new": 3})
    assert h._state["rendering_id"] == 0 and h._state["limit_min"] == 0.0
    h._update_gui(0)
    assert h._state["rendering"] is True


def test_slider_bounds_move_without_crossing(inline):
    h = histogram(np.linspace(0, 100, 11))
    h._zoom_histogram(None, (0.0, 1000.0))     # bounds [10, 100] above [1, 10]
    assert (h.bin_width_slider.min, h.bin_width_slider.max) == (10.0, 100.0)
    h._zoom_histogram(None, (0.0, 1.0))        # bounds [0.01, 0.1] below
    assert (h.bin_width_slider.min, h.bin_width_slider.max) == (0.01, 0.1)
    assert h.bin_width_slider.value == h._state["bin_width_value"]


def test_outdated_refresh_schedules_no_drawing(inline, queue):
    h = histogram(np.linspace(0, 100, 11))
    queue.run_all()
    h._state["rendering_id"] = 5
    h._update_gui(4)
    assert queue.jobs == [] and h._state["rendering"] is False


# ------------------------------------------------------------------ copied code

PLOTLY_CODE = '''go.Figure(
    data=[go.Histogram(x=df['age'], xbins={"start": 0.0, "end": 80.0, "size": 5.0})],
    layout=go.Layout(title='Histogram of age', yaxis={"title": "Count"}, bargap=0.05),
    )'''


def test_plotly_code(inline):
    import plotly.graph_objects as go
    h = histogram([0.0, 10.0, 80.0], name="age", symbols={"go": go})
    h.bin_width_input.value = 5.0
    assert h._state["code_export"] == PLOTLY_CODE
    assert h.copy_code_button.copy_string == PLOTLY_CODE


def test_seaborn_code_selects_rows_only_inside_changed_limits(inline):
    h = histogram(np.arange(0, 200001) / 2500, name="age")   # 0 to 80.0, static image
    assert h._state["code_export"] == (
        "import seaborn as sns\nsns.histplot(df['age'],\n"
        "             bins=[0.0 + i*4.0 for i in range(21)])")
    h.min_value_input.value = 0.42
    assert h._state["code_export"].splitlines()[1] == (
        "sns.histplot(df.loc[(df['age'] >= 0.42) & (df['age'] <= 80.0)]['age'],")
    assert h.fig_widget.outputs[0]["metadata"] == {}
    assert h.fig_widget.outputs[0]["data"]["image/svg+xml"].lstrip().startswith("<?xml")
    assert h.loader_outlet.children == ()


@pytest.mark.parametrize("name, bound, has_line", [
    ("sns", "seaborn", False), ("seaborn_lib", "seaborn", True), ("sns", "other", True),
    ("go", "plotly.graph_objs", False), ("go", "plotly.graph_objects", False),
    ("go", "plotly.express", True), ("graph_objs", "plotly.graph_objs", True),
])
def test_import_line_only_when_the_name_is_not_bound_to_the_module(inline, name, bound,
                                                                   has_line):
    import importlib
    module = importlib.import_module(bound) if bound != "other" else math
    values = np.arange(200001.0) if name in ("sns", "seaborn_lib") else [1.0, 2.0]
    code = histogram(values, symbols={name: module})._state["code_export"]
    line = "import seaborn as sns\n" if name.startswith("s") else "import plotly.graph_objs as go\n"
    assert code.startswith(line) is has_line
    assert code.count("import ") == has_line


HOSTILE = "a'] + [__import__('sys').modules.__setitem__('hit', 1)] #\\\"\n x"


@pytest.mark.parametrize("count", [3, 200001], ids=["plotly", "seaborn"])
def test_copied_code_draws_a_hostile_column_and_nothing_else(inline, count):
    import sys
    import matplotlib
    matplotlib.use("Agg")
    h = histogram(np.arange(count, dtype=float), name=HOSTILE)
    h.min_value_input.value = 1.0
    namespace = {"df": h.df}
    exec(h._state["code_export"], namespace)
    assert "hit" not in sys.modules
    if count == 3:
        figure = eval(h._state["code_export"].split("\n", 1)[1], namespace)
        assert list(figure.data[0].x) == [0.0, 1.0, 2.0]
        assert figure.layout.title.text == "Histogram of " + HOSTILE


def test_stale_static_image_keeps_the_previous_one(inline, queue):
    h = histogram(np.arange(200001.0))
    queue.run_all()
    first = h.fig_widget.outputs
    h.min_value_input.value = 10.0
    h.min_value_input.value = 20.0
    queue.run(0)                                    # the overtaken drawing
    assert h.fig_widget.outputs == first
    queue.run_all()
    assert h.fig_widget.outputs != first and h.loader_outlet.children == ()


# ------------------------------------------------------------------ time series

DAY = 86400


def dates(seconds, unit="ns"):
    start = pd.Timestamp("2020-01-01")
    return pd.Series([start, start + pd.Timedelta(seconds=seconds)]).dt.as_unit(unit)


@pytest.mark.parametrize("seconds, n, expected", [
    (21 * 31557600, 20, "YS"), (20 * 31557600, 20, "MS"), (30 * DAY, 20, "D"),
    (3 * DAY, 20, "h"), (10 * 3600, 20, "min"), (0, 20, "min"), (1, 0, "YS"),
])
def test_default_frequency(seconds, n, expected):
    from frondwise.vistas.time_series_chart import default_frequency
    assert default_frequency(dates(seconds), n) == expected
    assert default_frequency(pd.Series([pd.NaT], dtype="datetime64[ns]")) == "min"


@pytest.mark.parametrize("seconds, amount, label, rows", [
    (10 * DAY, 1, "Day(s)", 10), (10 * DAY, 3, "Day(s)", 3), (10 * DAY, 1, "Hour(s)", 240),
    (14 * DAY, 1, "Business day(s) (weekday)", 10), (60, 1, "Millisecond(s)", 60000),
    (365 * DAY, 1, "Month(s) (end date)", 11), (365 * DAY, 1, "Semi month(s) (start)", 23),
    (3 * 365 * DAY, 1, "Quarter(s) (end date)", 11), (5 * 365.25 * DAY, 1, "Year(s) (start)", 5),
    (0, 1, "Day(s)", 0),
])
def test_get_result_rows(seconds, amount, label, rows):
    from frondwise.vistas.time_series_chart import get_result_rows
    assert get_result_rows(dates(seconds), amount, label) == rows


def test_get_result_rows_refusals():
    from frondwise.vistas.time_series_chart import get_result_rows
    with pytest.raises(IndexError):
        get_result_rows(dates(60), 1, "Fortnight(s)")


@pytest.fixture
def sales():
    return pd.DataFrame({
        "date": pd.date_range("2020-01-01", periods=90, freq="D").as_unit("us"),
        "price": np.arange(90.0),
        "shop": list("abc") * 30,
    })


def univariate(frame, column="date"):
    from frondwise.vistas.time_series_chart import UnivariateTimeSeriesChart
    return UnivariateTimeSeriesChart(frame, frame_manager=manager_of(frame), column=column)


def bivariate(frame, target="price"):
    from frondwise.vistas.time_series_chart import BivariateTimeSeriesChart
    return BivariateTimeSeriesChart(frame, frame_manager=manager_of(frame),
                                    datetime_column="date", target_column=target)


def shown(chart):
    return [type(w).__name__ for w in chart.figure_outlet.children if
            type(w).__name__ != "HTML" or "<br>" != w.value]


def test_every_frequency_resamples_without_a_warning(inline, sales):
    from frondwise.vistas.time_series_chart import FREQUENCY_OPTIONS
    # Two microseconds apart, held in microseconds: nanoseconds need a finer unit.
    start = pd.Timestamp("2020-01-01")
    short = pd.DataFrame({"date": pd.Series([start, start + pd.Timedelta(microseconds=2)])
                          .dt.as_unit("us"), "price": [1.0, 2.0]})
    chart = bivariate(short)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for _, alias in FREQUENCY_OPTIONS:
            chart.frequency_type.value = alias
            assert shown(chart) == ["FigureWidget"], alias


@pytest.mark.parametrize("periods, shown_kind", [(4999, "FigureWidget"), (5000, "warning")])
def test_too_many_periods_ask_first(inline, periods, shown_kind):
    frame = pd.DataFrame({"date": pd.to_datetime(["2020-01-01", "2020-01-01"]) +
                          pd.to_timedelta([0, periods], unit="s"), "price": [1.0, 2.0]})
    chart = univariate(frame)
    chart.frequency_type.value = "s"
    children = chart.figure_outlet.children
    if shown_kind == "warning":
        assert "frondwise-notification-warning" in children[0]._dom_classes
        children[1].click()
    assert type(chart.figure_outlet.children[0]).__name__ == "FigureWidget"


@pytest.mark.parametrize("bars, note", [(500, False), (501, True)])
def test_thin_bars_note(inline, bars, note):
    frame = pd.DataFrame({"date": pd.date_range("2020-01-01", periods=bars, freq="D")})
    chart = univariate(frame)
    assert len(chart.figure_outlet.children[0].data[0].x) == bars
    assert bool(chart.notification_outlet.children) is note


@pytest.mark.parametrize("typed", ["abc", "", "2.5", "0", "-3"])
def test_unusable_amount_is_reset_to_one(inline, sales, typed):
    chart = univariate(sales)
    chart.frequency_amount.value = typed
    chart._request_calculation(None)
    assert chart.frequency_amount.value == "1"
    assert chart.figure_outlet.children[0].layout.title.text == "Count per Day(s) of date"


def test_amount_in_title_and_rule(inline, sales):
    chart = univariate(sales)
    chart.frequency_amount.value = "12"
    chart._request_calculation(None)
    figure = chart.figure_outlet.children[0]
    assert figure.layout.title.text == "Count per 12 Day(s) of date"
    assert len(figure.data[0].x) == 8


def test_overlapping_runs_show_only_the_newest(inline, queue, sales):
    chart = univariate(sales)
    queue.run_all()
    chart.frequency_type.value = "W"
    chart.frequency_type.value = "MS"
    assert len(queue.jobs) == 2
    queue.run(0)                                # the older run starts first ...
    queue.run(0)
    older = chart.figure_outlet.children[0]
    chart._finish_calculation(chart.state["render_id"] - 1)   # ... and finishes last
    assert chart.figure_outlet.children[0] is older
    assert len(older.data[0].x) == 3            # months


def test_only_the_newest_warning_carries_a_button(inline, sales):
    chart = univariate(sales)
    chart.frequency_type.value = "s"
    warning_id = chart.state["render_id"]
    chart.frequency_type.value = "D"
    chart._update_outlets(warning_id)            # a late warning of the older run
    assert shown(chart) == ["FigureWidget"]


@pytest.mark.parametrize("make", [univariate, bivariate])
def test_redrawn_charts_leave_no_widget_behind(inline, sales, make):
    """Each frequency draws a new figure: the one it replaces is closed, and
    so are the loading line, the warning with its button and the notes.
    A page loads every open figure widget, each with plotly's script."""
    import ipywidgets
    table = ipywidgets.widgets.widget._instances
    earlier = set(table)
    chart = make(sales)
    count, first = len(table), chart.figure_outlet.children[0]
    initial = chart.frequency_type.value
    # A week, minutes (a warning first), hours (a note on thin bars), a month.
    for frequency in ["W", "min", "h", "MS", initial]:
        chart.frequency_type.value = frequency
    assert len(table) == count and first.comm is None
    assert [type(w).__name__ for key, w in table.items() if key not in earlier
            and type(w).__name__ == "FigureWidget"] == ["FigureWidget"]


@pytest.mark.parametrize("make", [univariate, bivariate])
def test_a_new_frequency_closes_the_figure_once_its_page_removed_it(inline, sales, make):
    """The figure that a new frequency replaces stays open while the page
    that shows it may still send to it (its last message, the view count
    given back, would otherwise find no widget: "No such comm"), and closes
    as the page says it removed its view."""
    chart = make(sales)
    first = chart.figure_outlet.children[0]
    first.set_state({"_view_count": 1})  # as a page that shows it reports
    chart.frequency_type.value = "W"
    assert chart.figure_outlet.children[0] is not first and first.comm is not None
    first.set_state({"_view_count": 0})  # the page removed its view
    assert first.comm is None


def test_bivariate_lines_and_aggregations(inline, sales):
    from frondwise.vistas.time_series_chart import NUMERIC_AGGREGATION_OPTIONS
    chart = bivariate(sales)
    assert chart.aggregations.value == ["median"]
    chart.aggregations.value = ["median", "mean"]
    assert list(chart.temp_df.columns) == ["date", "price_median", "price_mean"]
    figure = chart.figure_outlet.children[0]
    assert [t.name for t in figure.data] == ["price_median", "price_mean"]
    every = [name for _, name in NUMERIC_AGGREGATION_OPTIONS]
    chart.frequency_type.value = "W"
    chart.aggregations.value = every
    assert list(chart.temp_df.columns)[1:] == ["price_" + n for n in every]
    week = sales["price"].iloc[:5]                                # 2020-01-05 ends week one
    assert chart.temp_df["price_mad"].iloc[0] == pytest.approx(
        (week - week.mean()).abs().mean())


def test_time_series_figures_take_their_box_width(inline, sales):
    for chart in (univariate(sales), bivariate(sales)):
        [figure] = chart.figure_outlet.children
        assert figure._config == {"responsive": True}
        assert "frondwise-figure" in figure._dom_classes


def test_bivariate_prompt_and_text_target(inline, sales):
    chart = bivariate(sales, target="shop")
    assert [n for _, n in chart.aggregations_options] == ["nunique", "size", "count"]
    assert list(chart.temp_df.columns) == ["date", "shop_nunique"]
    chart.aggregations.value = []
    (prompt,) = [w for w in chart.figure_outlet.children if w.value != "<br>"]
    assert "at least 1 aggregation" in prompt.value and "<b>shop</b>" in prompt.value


def test_failed_calculation_shows_its_error(inline, sales):
    chart = bivariate(sales, target="shop")
    chart.aggregations.options = [("Median", "median")]
    chart.aggregations.value = ["median"]
    assert "frondwise-notification-error" in chart.figure_outlet.children[0]._dom_classes


def test_names_in_headings_are_text(inline, sales):
    hostile = "<img src=x onerror=alert(1)>"
    frame = sales.rename(columns={"date": hostile, "price": hostile + "p"})
    chart = univariate(frame, hostile)
    html = " ".join(w.value for w in [chart.children[0]] + list(chart.children[3].children)
                    if hasattr(w, "value") and isinstance(w.value, str))
    assert "<img" not in html and "&lt;img" in html


# ------------------------------------------------------------------ exploration tab

def test_another_column_closes_the_chart_it_replaces(inline, sales, monkeypatch):
    """The chart of the column explored before is closed, its figure widget
    once the page that shows it has removed its view (or, where no page
    says so, at the first column chosen after the grace): a page reloaded
    later loads no chart that nothing shows."""
    import ipywidgets
    from frondwise.helper import figure_widget
    from frondwise.vistas.__modules__ import plot
    table = ipywidgets.widgets.widget._instances
    view = plot(sales, frame_manager=manager_of(sales))
    dropdown, outlet = view.children[0].children[1], view.children[1]
    dropdown.value = "price"
    count = len(table)
    histogram = outlet.children[0]
    figure = histogram.fig_widget
    figure.set_state({"_view_count": 1})  # as a page that shows it reports
    dropdown.value = "date"
    assert histogram.comm is None and figure.comm is not None
    figure.set_state({"_view_count": 0})  # the page removed its view
    assert figure.comm is None
    dates = outlet.children[0].children[0].figure_outlet.children[0]
    dates.set_state({"_view_count": 2})  # a reloaded page: the old page's view still counts
    dropdown.value = "price"
    dropdown.value = "shop"
    assert dates.comm is not None  # within the grace, a page may still show it
    monkeypatch.setattr(figure_widget, "RETIRED_GRACE", 0.0)  # the grace has passed
    dropdown.value = "price"
    assert dates.comm is None
    dropdown.value = "shop"
    dropdown.value = "price"
    assert len(table) == count


def interface(frame):
    from frondwise.wrangler import create_dataframe_ui
    section = create_dataframe_ui(frame, symbols={"df": frame}, df_name="df")
    return section, section.tab_windows[1]


def loading(window):
    return "Loading" in window.content.children[0].children[0].value


def test_exploration_tab_renders_when_selected(queue, sales):
    section, window = interface(sales)
    assert window.tab.title == "Exploration" and window.content is None and queue.jobs == []
    section.activate_tab(window)
    assert loading(window) and len(queue.jobs) == 1
    queue.run()
    view = window.content.children[0]
    assert [o["value"] for o in view.children[0].children[1].options] == ["date", "price", "shop"]
    section.activate_tab(section.tab_windows[0])
    section.activate_tab(window)
    assert queue.jobs == [] and window.content.children[0] is view


def test_exploration_tab_renders_again_after_a_frame_change_and_drops_late_results(queue,
                                                                                  sales):
    section, window = interface(sales)
    section.activate_tab(window)
    section.activate_tab(section.tab_windows[0])
    window.viewable.df_did_change()
    section.activate_tab(window)
    assert len(queue.jobs) == 2 and loading(window)
    queue.run(1)
    newer = window.content.children[0]
    queue.run(0)                                  # the first render's step, late
    assert window.content.children[0] is newer


def test_exploration_tab_shows_a_failure(queue, sales, monkeypatch):
    from frondwise.views import frame_visualization

    def fail(*args, **kwargs):
        raise RuntimeError("no <chart>")
    monkeypatch.setattr(frame_visualization, "plot", fail)
    section, window = interface(sales)
    section.activate_tab(window)
    queue.run()
    (error,) = window.content.children
    assert "frondwise-notification-error" in error._dom_classes


def kinds():
    return pd.DataFrame({
        "int": [1, 2, 3], "nullable": pd.array([1, None, 3], dtype="Int64"),
        "unsigned": np.array([1, 2, 3], dtype="uint8"), "float": [1.0, 2.5, None],
        "bool": [True, False, True], "nullable_bool": pd.array([True, None, False],
                                                             dtype="boolean"),
        "timedelta": pd.to_timedelta([1, 2, 3], unit="s"),
        "zoned": pd.date_range("2020-01-01", periods=3, tz="Europe/Berlin"),
        "text": ["a", "b", "c"], "complex": [1j, 2j, 3j],
    })


@pytest.mark.parametrize("column, chart", [
    ("int", "LiveHistogram"), ("nullable", "LiveHistogram"), ("unsigned", "LiveHistogram"),
    ("float", "LiveHistogram"), ("bool", "info"), ("nullable_bool", "info"),
    ("timedelta", "info"), ("zoned", "UnivariateTimeSeriesChart"), ("text", "info"),
    ("complex", "info"),
])
def test_plot_chooses_the_chart_by_column_kind(inline, column, chart):
    from frondwise.vistas import plot
    frame = kinds()
    view = plot(frame, frame_manager=manager_of(frame), preview_columns_selection=[column])
    (shown_chart,) = view.children[1].children
    if chart == "info":
        assert "frondwise-notification-info" in shown_chart._dom_classes
    elif chart == "UnivariateTimeSeriesChart":
        assert type(shown_chart.children[0]).__name__ == chart
        shown_chart.children[2].children[1].value = "float"
        assert type(shown_chart.children[3].children[0]).__name__ == "BivariateTimeSeriesChart"
    else:
        assert type(shown_chart).__name__ == chart


def test_plot_without_a_usable_preview_selection_starts_empty(inline):
    from frondwise.vistas import plot
    frame = kinds()
    for selection in (None, [], ["missing"], "int"):
        view = plot(frame, preview_columns_selection=selection)
        assert view.children[0].children[1].value is None and view.children[1].children == ()


@pytest.mark.parametrize("series, timedelta, binary, numeric, obj", [
    (pd.Series(["a", "b"], dtype="str"), False, True, False, True),
    (pd.Series(["a", "b", "a"], dtype="category"), False, True, False, True),
    (pd.Series([True, False]), False, True, False, False),
    (pd.Series([1, 2, 3], dtype="uint8"), False, False, False, False),
    (pd.Series([0, 1, None]), False, True, True, False),
    (pd.to_timedelta(pd.Series([1, 2], dtype="int64"), unit="s"), True, True, False, False),
    (pd.Series([5, 5]), False, False, True, False),
], ids=["str", "category", "bool", "uint8", "binary-float", "timedelta", "one-value"])
def test_type_predicates(series, timedelta, binary, numeric, obj):
    from frondwise.vistas import type_names as t
    assert t.is_dtype_timedelta(series, column="x") is timedelta
    assert t.is_binary(series=series) is binary
    assert t.is_numeric(series) is numeric
    assert t.is_object(series) is obj


def test_an_interface_loads_no_plotting_library_until_a_chart_is_chosen():
    code = (
        "import sys, pandas as pd\n"
        "import frondwise\n"
        "assert not [m for m in sys.modules if m.startswith('frondwise.vistas')]\n"
        "from frondwise.wrangler import create_dataframe_ui\n"
        "section = create_dataframe_ui(pd.DataFrame({'a': [1.0]}), df_name='df')\n"
        "assert section.tab_windows[1].tab.title == 'Exploration'\n"
        "print(sorted(m for m in ('plotly', 'seaborn', 'matplotlib') if m in sys.modules))\n"
    )
    assert printed_in_a_fresh_interpreter(code)[-1] == "[]"
