"""The chart builder: the figure-code record, the class hooks, the blocks'
layout, the result renderer, sampling, exports, the properties and the
PlotCreator tab that writes and draws plotly express code."""
import copy
import importlib
import json
import os

import pandas as pd
import plotly.graph_objs as go
import pytest

from frondwise import config
from frondwise import _environment as env
from frondwise.helper import figure_widget
from frondwise.views import plot_creator_settings as s
from frondwise.views.plot_creator import PlotCreator
from conftest import HeldOnWorker, manager_of, synced


@pytest.fixture
def frame():
    return pd.DataFrame({"a": [1.0, 3.0, 2.0, 5.0], "b": [4.0, 1.0, 3.0, 2.0],
                         "c": ["x", "y", "x", "z"]})


def chart(frame, name="df"):
    return PlotCreator(frame_manager=manager_of(frame, name))


def figure_type(pc, name):
    return next(t for t in pc.figure_types if t.name == name)


def block(pc, cls):
    return next(c for c in pc.configs if type(c) is cls)


def add(pc, cls):
    pc.config_got_selected(cls)
    return pc.configs[-1]


def shown(pc):
    return pc.result.result_outlet.children[0]


def plain(figure):
    """The figure as a dict, without the ids a widget gives its traces."""
    data = json.loads(go.Figure(figure).to_json())
    for trace in data["data"]:
        trace.pop("uid", None)
    return data


@pytest.fixture
def row_limit():
    previous = config.get_option("plotly.row_limit")
    yield lambda limit: config.set_option("plotly.row_limit", limit)
    config.set_option("plotly.row_limit", previous)


class Recorder:
    """A stand-in chart builder that records what the blocks ask of it."""

    class Type:
        name = "testtype"

        def __init__(self, recorder, supports=True, requires=False):
            self.recorder, self.supports, self.requires = recorder, supports, requires

        def supports_config(self, config):
            self.recorder.calls.append("supports_config")
            return self.supports

        def requires_config(self, config):
            self.recorder.calls.append("requires_config")
            return self.requires

        def get_all_supported_configs(self):
            return [s.Trendline, s.Sampling, s.FigureTheme]

    def __init__(self, frame=None, **type_flags):
        self.calls = []
        self.frame_manager = manager_of(frame if frame is not None else pd.DataFrame({"a": [1]}))
        self.df_is_outdated = False
        self.figure_type = Recorder.Type(self, **type_flags)

    def get_figure_type(self):
        return self.figure_type

    def get_figure_type_name(self):
        return self.figure_type.name

    def __getattr__(self, name):
        def call(*args):
            self.calls.append((name, *args))
            return True
        return call


# ------------------------------------------------------------------ the record


class TestFigureCodeRecord:
    def test_defaults_are_fresh_lists(self):
        one, two = s.Code(), s.PlotlyFigureCode()
        one.kwargs.append("x=1")
        assert two.kwargs == [] and s.Code().kwargs == []
        assert s.Code is s.PlotlyFigureCode

    def test_a_str_becomes_a_list_and_a_list_is_kept(self):
        given = ["x='a'"]
        code = s.Code(kwargs="y='b'", df_adjustments=given)
        assert code.kwargs == ["y='b'"] and code.df_adjustments is given

    @pytest.mark.parametrize("kwargs, error, message", [
        ({"kwargs": ("x=1",)}, ValueError, "Did expect a str or a list but got <class 'tuple'> instead."),
        ({"figure_adjustments": ["a", 1]}, ValueError, "All items have to be str but got <class 'int'> instead"),
        # every conversion runs before the first validation
        ({"kwargs": ["a", 1], "imports": None}, ValueError, "Did expect a str or a list but got <class 'NoneType'> instead."),
        ({"colour": "x"}, TypeError, "unexpected keyword argument 'colour'"),
    ], ids=["tuple", "number-in-list", "conversion-first", "unknown-field"])
    def test_refusals(self, kwargs, error, message):
        with pytest.raises(error) as raised:
            s.Code(**kwargs)
        assert message in str(raised.value)

    def test_no_positional_arguments(self):
        with pytest.raises(TypeError):
            s.Code(["x=1"])


# ------------------------------------------------------------------ class hooks


class TestClassHooks:
    def test_names_given_at_class_creation(self):
        assert (s.Sampling.name, s.Sampling.description) == ("Sampling", "")
        assert (s.Configuration.name, s.Configuration.description) == (None, None)
        assert s.YAxisConfigFamily.config_family == \
            "frondwise.views.plot_creator_settings.YAxisConfigFamily"
        assert s.ConfigFamily.config_family is None
        for member in (s.YAxisWithSingleColumn, s.YAxisWithMultipleColumns):
            assert member.name == "yAxis" and member.config_family == s.YAxisConfigFamily.config_family

    def test_subclasses_made_later(self):
        class Plain(s.Configuration):
            pass

        class Child(Plain):
            pass

        class Export(s.FigureExportAsJSON):
            pass

        class Family(s.ConfigFamily):
            pass

        class Member(Family, s.SingleselectKwarg):
            pass

        assert (Plain.name, Plain.description, Child.name) == ("Plain", "", "Plain")
        assert Export.name == "Figure: export as JSON file"
        assert Family.config_family.endswith(".Family") and Member.config_family == Family.config_family
        # the family's own hook runs instead of the configuration's naming
        assert Member.name == "SingleselectKwarg"
        assert not s.config_classes_belong_to_same_family(Member, s.YAxisWithSingleColumn)

    @pytest.mark.parametrize("cls, other, similar", [
        (s.XAxis, s.XAxis, True),
        (s.XAxis, s.XAxisWithMaybeSortColumn, True),
        (s.FigureExportAsJSON, s.FigureExportAsPlotlyFile, False),
        (s.YAxisWithSingleColumn, s.YAxisWithMultipleColumns, True),
        (s.Trendline, s.FigureTheme, False),
    ], ids=["same", "x-family", "subclass-outside-a-family", "y-family", "unrelated"])
    def test_is_similar_to_a_class_and_an_instance(self, cls, other, similar):
        recorder = Recorder(pd.DataFrame({"a": [1]}))
        assert cls.is_similar_to(other) is similar
        assert cls.is_similar_to(other(plot_creator=recorder)) is similar


# ------------------------------------------------------------------ block layout


class TestSetContent:
    def row(self, block):
        return list(block.children[0].children)

    def test_defaults_ask_the_figure_type(self):
        recorder = Recorder(supports=True, requires=False)
        theme = s.FigureTheme(plot_creator=recorder)
        theme.render()
        row = self.row(theme)
        assert row[0] is theme.name_label and row[2] is theme.delete_button and len(row) == 3
        assert theme.name_label.value == "Figure: theme"
        assert {"Configuration", "FigureTheme"} <= theme.tags

    def test_required_but_unsupported(self):
        recorder = Recorder(supports=False, requires=True)
        theme = s.FigureTheme(plot_creator=recorder)
        theme.render()
        row = self.row(theme)
        assert len(row) == 3 and row[2].value == "not supported by testtype"

    def test_an_explicit_flag_makes_no_query(self):
        recorder = Recorder()
        theme = s.FigureTheme(plot_creator=recorder)
        theme.set_content(theme.singleselect, show_delete_button=False, show_not_supported_label=False)
        assert "requires_config" not in recorder.calls and "supports_config" not in recorder.calls

    def test_delete_button_hands_over_the_block(self):
        recorder = Recorder()
        theme = s.FigureTheme(plot_creator=recorder)
        theme.delete_button.click()
        assert ("remove_config", theme) in recorder.calls


# ------------------------------------------------------------------ renderer


class TestResultRenderer:
    @pytest.fixture
    def queued(self, monkeypatch):
        jobs = []
        monkeypatch.setattr(s, "execute_asynchronously", lambda fn, *args: jobs.append((fn, args)))
        return jobs

    def renderer(self, frame):
        recorder = Recorder(frame)
        renderer = s.ResultRenderer(plot_creator=recorder)
        renderer.render()
        return renderer, recorder

    @pytest.mark.parametrize("order", [(0, 1), (1, 0)], ids=["in-order", "reversed"])
    def test_the_last_request_wins(self, frame, queued, order):
        renderer, _ = self.renderer(frame)
        renderer.show_code_result("import plotly.express as px\nfig = px.line(df, y='a')", "fig")
        renderer.show_code_result("import plotly.express as px\nfig = px.bar(df, y='b')", "fig")
        assert renderer.result_outlet.children[0].value == "Loading ..."
        for index in order:
            fn, args = queued[index]
            fn(*args)
        assert renderer.result_outlet.children[0].data[0].type == "bar"

    def test_namespace_untouched_and_one_text_run_shown_copied(self, frame, inline, monkeypatch,
                                                              leaves_no_shell):
        renderer, recorder = self.renderer(frame)
        symbols = recorder.frame_manager.symbols
        symbols["df"] = "not the frame"
        before = dict(symbols)
        ran = []
        real = s.exec_code
        monkeypatch.setattr(s, "exec_code", lambda **kw: ran.append(kw["code"]) or real(**kw))
        monkeypatch.setattr(s, "SHOW_CODE", True)
        renderer.show_code_result("\n    import plotly.express as px\n    fig = px.line(df, y='a')\n\n",
                                  "fig")
        assert isinstance(renderer.result_outlet.children[0], go.FigureWidget)
        assert symbols == before
        copy, toggle = renderer.code_outlet.children[0].children
        listing = renderer.code_outlet.children[1].outputs[0]["data"]["text/markdown"]
        assert ran == [copy.copy_string] == [renderer.final_code]
        assert listing == "```python\n" + renderer.final_code + "\n```"
        assert renderer.final_code.startswith("import") and toggle.description == "Hide code"
        toggle.click()
        assert s.SHOW_CODE is False and len(renderer.code_outlet.children) == 1

    def test_its_spacer_stays_open_where_its_chart_builder_does_not_hold_it(self, frame, queued):
        """The spacer below the loading line is the renderer's own: the
        result that takes its place (a stack trace, a figure) leaves it open
        for the next request, also where the chart builder keeps no
        reference to the renderer."""
        renderer, _ = self.renderer(frame)
        spacer = renderer.big_spacer
        for code in ["fig = 1 / 0", "import plotly.express as px\nfig = px.line(df, y='a')"]:
            renderer.show_embeddable(s.widgets.HTML("A note"))
            renderer.show_code_result(code, "fig")
            assert renderer.result_outlet.children[1] is spacer
            renderer.result_outlet.get_state()  # names no closed widget
            fn, args = queued.pop()
            fn(*args)
            assert spacer not in renderer.result_outlet.children
            assert spacer.comm is not None and all(b.comm is not None for b in spacer.children)

    @pytest.mark.parametrize("raw", [False, True], ids=["plain", "raw-exceptions"])
    @pytest.mark.parametrize("handler", ["none", "widget", "raises"])
    def test_failures(self, frame, inline, monkeypatch, handler, raw):
        monkeypatch.setattr(env, "SHOW_RAW_EXCEPTIONS", raw)
        renderer, _ = self.renderer(frame)
        own = s.widgets.HTML("own")

        def on_exception(exception):
            if handler == "raises":
                raise RuntimeError("handler broke")
            return own if handler == "widget" else None

        renderer.show_code_result("fig = 1 / 0", "fig", on_exception=on_exception)
        result = renderer.result_outlet.children[0]
        if handler == "widget" and not raw:
            assert result is own
            return
        text = "".join(o["text"] for o in result.outputs)
        assert text.startswith("ZeroDivisionError: division by zero\n\n\n\n")
        assert "Code that produced the error:\n-----------------------------\nfig = 1 / 0" in text
        assert "Full stack trace:" in text
        if handler == "raises":
            assert "RuntimeError: handler broke" in text
            assert "During handling of the above exception" in text


def test_a_figure_held_while_the_type_changes_is_not_shown(frame, background, monkeypatch):
    from frondwise.helper import wait_for_background_jobs
    pc = chart(frame)
    x, y = pc.configs
    x.singleselect.value, y.singleselect.value = "a", "b"
    wait_for_background_jobs()
    held = HeldOnWorker(s.exec_code)
    monkeypatch.setattr(s, "exec_code", held)
    add(pc, s.MarkSize).singleselect.value = "a"
    held.hold()
    pc.figure_type_dropdown.value = figure_type(pc, "pie")
    held.release()
    wait_for_background_jobs()
    assert "Please choose the <b>Pie chart: sector value</b>" in shown(pc).value
    assert pc.result.final_code == "" and pc.result.code_outlet.children == ()


@pytest.mark.parametrize("overtaken", ["fig = 1 / 0", "fig = px.bar(df, y='a')"],
                         ids=["a stack trace", "a figure"])
def test_what_an_overtaken_render_made_is_closed(frame, background, monkeypatch, overtaken):
    from frondwise.helper import wait_for_background_jobs
    import ipywidgets
    table = ipywidgets.widgets.widget._instances
    renderer = s.ResultRenderer(plot_creator=Recorder(frame))
    renderer.render()
    made = []
    real_panel = renderer._get_stacktrace
    renderer._get_stacktrace = lambda exception: made.append(real_panel(exception)) or made[-1]
    held = HeldOnWorker(s.exec_code)
    monkeypatch.setattr(s, "exec_code", held)
    earlier = set(table)
    renderer.show_code_result("import plotly.express as px\n" + overtaken, "fig")
    held.hold()
    renderer.show_code_result("import plotly.express as px\nfig = px.line(df, y='b')", "fig")
    held.release()
    wait_for_background_jobs()
    shown = renderer.result_outlet.children
    assert len(shown) == 1 and shown[0].data[0].type == "scatter"
    assert len(made) == ("1 / 0" in overtaken) and all(w.comm is None for w in made)
    assert [w for key, w in table.items() if key not in earlier
            and isinstance(w, go.FigureWidget)] == [shown[0]]


def layout_updates(figure):
    """The layout changes that the figure widget `figure` sends the browser
    from now on, one dict (property path to value) per relayout message. An
    update or restyle message, which has the browser look at every point,
    and a message that adds or deletes traces are listed by their names."""
    updates = []

    def record(change):
        if change["new"] and change["name"] == "_py2js_relayout":
            updates.append(copy.deepcopy(change["new"]["relayout_data"]))
        elif change["new"]:
            updates.append(change["name"])

    figure.observe(record, ["_py2js_relayout", "_py2js_update", "_py2js_restyle",
                            "_py2js_addTraces", "_py2js_deleteTraces"])
    return updates


class TestLayoutEdits:
    """An edit that changes only the figure's layout updates the shown figure
    in place: the browser gets the changed properties, not a new figure."""

    def scatter(self, frame):
        pc = chart(frame)
        x, y = pc.configs
        x.singleselect.value, y.singleselect.value = "a", "b"
        add(pc, s.Color).singleselect.value = "c"
        return pc, shown(pc)

    EDITS = [
        ("figure title", lambda pc: setattr(add(pc, s.FigureTitle).textfield, "value", "T"),
         lambda f: f.layout.title.text == "T"),
        ("axis title", lambda pc: setattr(add(pc, s.XAxisTitle).input, "value", "X"),
         lambda f: f.layout.xaxis.title.text == "X"),
        ("legend title", lambda pc: setattr(add(pc, s.LegendTitle).input, "value", "L"),
         lambda f: f.layout.legend.title.text == "L"),
        ("a shape", lambda pc: add(pc, s.ShapeDrawRectangle),
         lambda f: len(f.layout.shapes) == 1),
    ]

    @pytest.mark.parametrize("edit, check", [e[1:] for e in EDITS], ids=[e[0] for e in EDITS])
    def test_in_place(self, frame, inline, sent, edit, check):
        pc, before = self.scatter(frame)
        updates = sent(before).updates
        messages = layout_updates(before)
        edit(pc)
        pc.request_figure_update()
        assert shown(pc) is before and check(before)
        assert pc.result.result_outlet.children == (before,)
        namespace = {"df": frame.copy()}
        exec(pc.result.final_code, namespace)
        assert plain(namespace["fig"]) == plain(before)
        # A reloaded page shows the edit too, and the points were not sent
        # again for it.
        layout = synced(before, "_widget_layout")
        assert layout == before.layout.to_plotly_json() and check(go.Figure(layout=layout))
        assert updates and all("_widget_data" not in keys for keys in updates)
        # The edits go as relayouts, which the browser draws without looking
        # at the traces.
        assert messages and all(isinstance(m, dict) for m in messages)

    def test_a_removed_property_leaves_the_layout(self, frame, inline):
        pc, before = self.scatter(frame)
        title = add(pc, s.FigureTitle)
        title.textfield.value = "T"
        pc.request_figure_update()
        pc.remove_config(title)
        assert shown(pc) is before and before.layout.title.text is None
        assert go.Layout(synced(before, "_widget_layout")).title.text is None

    def test_the_figure_takes_its_box_width_unless_the_code_fixes_one(self, frame, inline):
        """plotly's "responsive" setting and the class by which the browser
        draws the figure anew when its box changes width; a width or
        autosize=False of the chart's code keeps the figure as the code draws
        it, and a change between the two draws a new widget."""
        def fits(figure):
            return (figure._config.get("responsive", False),
                    "frondwise-figure" in figure._dom_classes)

        pc, first = self.scatter(frame)
        assert fits(first) == (True, True)
        add(pc, s.FigureHeight)  # height=600: the width still follows the box
        assert shown(pc) is first and fits(first) == (True, True)
        width = add(pc, s.FigureWidth)
        width.textfield.value = "400"
        pc.request_figure_update()
        fixed = shown(pc)
        assert fixed is not first and fixed.layout.width == 400 and fits(fixed) == (False, False)
        pc.remove_config(width)
        assert shown(pc) is not fixed and fits(shown(pc)) == (True, True)
        autosize = add(pc, s.FigureAutoSize)  # unticked: autosize=False
        assert fits(shown(pc)) == (False, False)
        autosize.input.value = True
        assert fits(shown(pc)) == (True, True)
        namespace = {"df": frame.copy()}
        exec(pc.result.final_code, namespace)
        assert plain(namespace["fig"]) == plain(shown(pc))

    # The traces' values, drawn once and then again with a title: missing
    # values in the same places leave the traces the same, and the browser
    # gets the layout alone.
    MISSING = [
        ("floats", "[1.0, nan, 3.0]", "[1.0, nan, 3.0]", True),
        ("floats, NaN moved", "[1.0, nan, 3.0]", "[1.0, 2.0, nan]", False),
        ("dates", "pd.to_datetime(['2020-01-01', None, '2020-01-03']).to_numpy()",
         "pd.to_datetime(['2020-01-01', None, '2020-01-03']).to_numpy()", True),
        ("dates, NaT moved", "pd.to_datetime(['2020-01-01', None, '2020-01-03']).to_numpy()",
         "pd.to_datetime([None, '2020-01-02', '2020-01-03']).to_numpy()", False),
        ("objects", "np.array(['a', None, nan, pd.NaT, pd.NA], dtype=object)",
         "np.array(['a', None, nan, pd.NaT, pd.NA], dtype=object)", True),
        ("objects, None moved", "np.array(['a', None, 'c'], dtype=object)",
         "np.array([None, 'b', 'c'], dtype=object)", False),
        ("objects, a value changed", "np.array(['a', None, 'c'], dtype=object)",
         "np.array(['a', None, 'd'], dtype=object)", False),
        ("rows of objects", "np.array([['a', nan], [None, 2.0]], dtype=object)",
         "np.array([['a', nan], [None, 2.0]], dtype=object)", True),
        ("a list", "[1, None, nan]", "[1, None, nan]", True),
        ("a list, None moved", "[1, None, nan]", "[None, 1, nan]", False),
    ]

    @pytest.mark.parametrize("first, second, same", [c[1:] for c in MISSING],
                             ids=[c[0] for c in MISSING])
    def test_missing_values_in_the_same_places(self, frame, inline, first, second, same):
        code = ("import numpy as np, pandas as pd, plotly.graph_objects as go\nnan = np.nan\n"
                "fig = go.Figure(go.Scatter(x=[1, 2, 3], y=[1, 2, 3], customdata={}))\n")
        pc = chart(frame)
        pc.result.show_code_result(code.format(first), "fig")
        before = shown(pc)
        messages = layout_updates(before)
        pc.result.show_code_result(code.format(second) + "fig.update_layout(title_text='T')",
                                   "fig")
        assert shown(pc) is before and before.layout.title.text == "T"
        assert ("_py2js_update" not in messages) == same
        namespace = {}
        exec(pc.result.final_code, namespace)
        assert plain(before) == plain(namespace["fig"])

    def test_axis_ranges_follow_the_axis_settings(self, frame, inline):
        """The browser keeps the ranges it computed for a drawn figure: an
        edit of an axis's scale lets it compute them anew (autorange), for
        every facet's axis, and a range the user set is sent with it as the
        code writes it. A title edit leaves the ranges alone. What the browser
        changed (its size, a zoom) stays until the code changes that axis."""
        pc, before = self.scatter(frame)
        add(pc, s.FacetColumn).singleselect.value = "c"
        facets = shown(pc)
        # As plotly reports a resize and a zoom of the x axes.
        zoom = {"xaxis.range": [1.5, 4.0], "xaxis.autorange": False}
        facets._js2py_relayout = {"relayout_data": {"autosize": True, **zoom},
                                  "source_view_id": "browser"}
        updates = layout_updates(facets)
        y_axes = [k for k in facets.layout.to_plotly_json() if k.startswith("yaxis")]
        assert len(y_axes) == 3

        def edit(change, zoomed=True):
            updates.clear()
            change()
            assert shown(pc) is facets and len(updates) == 1
            namespace = {"df": frame.copy()}
            exec(pc.result.final_code, namespace)
            expected = plain(namespace["fig"])["layout"]
            expected["autosize"] = True
            if zoomed:
                expected["xaxis"].update(range=[1.5, 4.0], autorange=False)
            assert plain(facets)["layout"] == expected
            assert synced(facets, "_widget_layout") == facets.layout.to_plotly_json()
            return updates[0]

        sent = edit(lambda: add(pc, s.YAxisAxisTitle))
        assert not [path for path in sent if "range" in path or "autosize" in path]
        sent = edit(lambda: add(pc, s.YAxisLogScale))
        assert all(sent[f"{axis}.autorange"] is True for axis in y_axes)
        assert not [path for path in sent if path.startswith("xaxis") or "autosize" in path]

        def user_range():
            limits = add(pc, s.YAxisMinMaxRange)
            limits.min_number.value, limits.max_number.value = "1", "10"
            pc.request_figure_update()
        assert edit(user_range) == {"yaxis.range": [1, 10]}
        sent = edit(lambda: pc.remove_config(block(pc, s.YAxisLogScale)))
        assert sent["yaxis.type"] is None and sent["yaxis.range"] == [1, 10]
        assert "yaxis.autorange" not in sent
        # A type for the x axes ends the zoom.
        sent = edit(lambda: add(pc, s.XAxisType), zoomed=False)
        assert sent["xaxis.range"] is None and sent["xaxis.autorange"] is True
        assert sent["xaxis2.autorange"] is sent["xaxis3.autorange"] is True

    def test_a_dropped_range_slider_leaves_the_drawn_figure(self, frame, inline):
        """plotly would send a dropped setting as an empty one, which the
        browser draws with its defaults (the range slider stays): the axis
        that held it goes whole, and computes its range anew."""
        pc, before = self.scatter(frame)
        updates = layout_updates(before)
        slider = add(pc, s.XAxisRangeSlider)
        pc.remove_config(slider)
        assert shown(pc) is before and len(updates) == 2
        # plotly.js refuses a property and one that holds it in one update.
        for sent in updates:
            assert not [path for path in sent for whole in sent
                        if path.startswith(whole + ".")], sent
        assert updates[0]["xaxis.rangeslider"] == {"visible": True, "autorange": True}
        assert updates[1] == {"xaxis": {**before.layout.xaxis.to_plotly_json(),
                                        "autorange": True}}
        assert "rangeslider" not in before.layout.xaxis.to_plotly_json()

    def test_a_shown_figure_stays_while_the_next_one_loads(self, frame, monkeypatch):
        queued = []
        monkeypatch.setattr(s, "execute_asynchronously", lambda fn, *a: queued.append((fn, a)))
        monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", True)
        pc = chart(frame)
        x, y = pc.configs
        x.singleselect.value, y.singleselect.value = "a", "b"
        fn, args = queued[-1]
        fn(*args)
        figure = shown(pc)
        pc.request_figure_update()
        assert pc.result.result_outlet.children[0] is figure
        assert pc.result.result_outlet.children[1].value == "Loading ..."


@pytest.fixture
def birds():
    """Dates with a missing one, repeated species and values."""
    return pd.DataFrame({
        "date": pd.to_datetime(["2021-04-01", "2021-04-01", "2021-04-03", None, "2021-04-05",
                                "2021-04-05"]),
        "species": ["Adelie", "Gentoo", "Adelie", "Chinstrap", "Gentoo", "Adelie"],
        "mass": [3.1, 4.0, 3.1, float("nan"), 5.2, 4.0],
        "length": [20, 22, 20, 25, 22, 21],
    })


def open_figures():
    import ipywidgets
    return [w for w in list(ipywidgets.widgets.widget._instances.values())
            if isinstance(w, go.FigureWidget)]


def references(widget_id):
    """The open widgets whose state names the widget of the id `widget_id`;
    every open widget's state reads."""
    import ipywidgets
    return [w for w in list(ipywidgets.widgets.widget._instances.values())
            if f"IPY_MODEL_{widget_id}" in json.dumps(w.get_state(), default=repr)]


def state_drawn(figure):
    """What a page that loads the figure widget `figure` anew (a reload)
    draws: its synced copies of the traces and the layout, the arrays that
    go as binary buffers read back as lists, without the traces' ids."""
    import numpy as np

    def values(value):
        if isinstance(value, dict) and set(value) == {"buffer", "dtype", "shape"}:
            return np.frombuffer(value["buffer"], value["dtype"]).reshape(value["shape"]).tolist()
        if isinstance(value, dict):
            return {key: values(item) for key, item in value.items() if key != "uid"}
        if isinstance(value, list):
            return [values(item) for item in value]
        return value

    return json.dumps(values([synced(figure, "_widget_data"), synced(figure, "_widget_layout")]),
                      default=str, sort_keys=True)


class TestTraceEdits:
    """A change that draws other traces (another column, a colour, another
    figure type) updates the shown figure widget where it stands: the page
    gets the traces and the layout that changed, not plotly's script with a
    new widget. Traces of the same kinds, as many, change in one update;
    others take the widget's places. The code, shown and copied, is the
    chart's as ever."""

    def scatter(self, frame):
        pc = chart(frame)
        x, y = pc.configs
        x.singleselect.value, y.singleselect.value = "date", "mass"
        return pc, shown(pc)

    def colour(pc, column):
        config = next((c for c in pc.configs if type(c) is s.Color), None) or add(pc, s.Color)
        config.singleselect.value = column

    def switch_to(name):
        return lambda pc: setattr(pc.figure_type_dropdown, "value", figure_type(pc, name))

    def no_colour(pc):
        pc.remove_config(block(pc, s.Color))

    def nothing(pc):
        pass

    # name, the chart before, the edit, the messages the figure sends then,
    # the code's figure call
    EDITS = [
        ("another y", nothing,
         lambda pc: setattr(block(pc, s.YAxisWithSingleColumn).singleselect, "value", "length"),
         ["_py2js_update"], "px.scatter(df_plot, x='date', y='length')"),
        ("another x", nothing,
         lambda pc: setattr(block(pc, s.XAxis).singleselect, "value", "length"),
         ["_py2js_update"], "px.scatter(df_plot, x='length', y='mass')"),
        ("a colour: more traces", nothing, lambda pc: TestTraceEdits.colour(pc, "species"),
         ["_py2js_addTraces", "_py2js_update"],
         "px.scatter(df_plot, x='date', y='mass', color='species')"),
        ("no colour: fewer traces", lambda pc: TestTraceEdits.colour(pc, "species"), no_colour,
         ["_py2js_deleteTraces", "_py2js_update"], "px.scatter(df_plot, x='date', y='mass')"),
        ("line", nothing, switch_to("line"), ["_py2js_update"],
         "px.line(df_plot, x='date', y='mass')"),
        ("bar: traces of another type", lambda pc: TestTraceEdits.colour(pc, "species"),
         switch_to("bar"), ["_py2js_addTraces", "_py2js_deleteTraces", dict],
         "px.bar(df_plot, x='date', y='mass', color='species')"),
    ]

    @pytest.mark.parametrize("start, edit, kinds, call", [e[1:] for e in EDITS],
                             ids=[e[0] for e in EDITS])
    def test_one_widget_takes_the_new_figure(self, birds, inline, start, edit, kinds, call):
        earlier = open_figures()
        pc, first = self.scatter(birds)
        start(pc)
        messages = layout_updates(first)
        edit(pc)
        assert shown(pc) is first and pc.result.result_outlet.children == (first,)
        assert [f for f in open_figures() if f not in earlier] == [first]
        assert [m if isinstance(m, str) else dict for m in messages] == kinds
        code = pc.result.final_code
        assert f"fig = {call}" in code
        assert pc.result.code_outlet.children[0].children[0].copy_string == code
        namespace = {"df": birds.copy()}
        exec(code, namespace)
        assert plain(first) == plain(namespace["fig"])
        # A page that loads the widget anew (a reload) draws the same.
        fresh = go.FigureWidget(namespace["fig"])
        assert state_drawn(first) == state_drawn(fresh)
        fresh.close()

    def test_a_zoom_ends_with_other_traces(self, birds, inline):
        """The browser keeps a zoom for a title edit; the traces of another
        column are drawn on ranges computed anew, as a new figure's are."""
        pc, first = self.scatter(birds)
        first._js2py_relayout = {"relayout_data": {"yaxis.range": [3.5, 4.5],
                                                   "yaxis.autorange": False},
                                 "source_view_id": "browser"}
        add(pc, s.FigureTitle).textfield.value = "Birds"
        pc.request_figure_update()
        assert first.layout.yaxis.range == (3.5, 4.5)
        updates = []
        first.observe(lambda change: change["new"] and updates.append(change["new"]),
                      "_py2js_update")
        block(pc, s.YAxisWithSingleColumn).singleselect.value = "length"
        assert shown(pc) is first and len(updates) == 1
        sent = updates[0]["layout_data"]
        assert sent["yaxis.range"] is None and sent["yaxis.autorange"] is True
        assert sent["xaxis.autorange"] is True
        namespace = {"df": birds.copy()}
        exec(pc.result.final_code, namespace)
        assert plain(first) == plain(namespace["fig"])

    def test_edits_in_turn_leave_no_widget_behind(self, birds, inline):
        """The loading line, the code panel of each request, a note and a
        stack trace are closed once the chart shows something else."""
        import ipywidgets
        pc, first = self.scatter(birds)
        count = len(ipywidgets.widgets.widget._instances)
        for column in ["length", "mass", "length"]:
            block(pc, s.YAxisWithSingleColumn).singleselect.value = column
            assert len(ipywidgets.widgets.widget._instances) == count
        pc.result.show_code_result("fig = 1 / 0", "fig")
        pc.request_figure_update()
        assert shown(pc) is not first and first.comm is None
        assert len(ipywidgets.widgets.widget._instances) == count
        pc.result.show_embeddable(ipywidgets.HTML("A note"))
        pc.request_figure_update()
        assert len(ipywidgets.widgets.widget._instances) == count


def displayed(figure, views):
    """A page reports the view count `views` of the figure widget `figure`:
    the update that asks the page to answer."""
    asked = []
    figure.observe(lambda change: change["new"] and asked.append(change["new"]), "_py2js_update")
    figure.set_state({"_view_count": views})
    assert [(m["style_data"], m["layout_data"]) for m in asked] == [({}, {})]
    return asked[0]


def answer(figure, message):
    """The page answers the update `message` as plotly's view does."""
    figure.set_state({"_js2py_traceDeltas": {"trace_deltas": [],
                                             "trace_edit_id": message["trace_edit_id"]}})


def test_a_page_that_takes_no_edits_gets_a_new_figure(frame, inline, monkeypatch):
    """A page that displays the figure is asked to answer, as plotly's view
    answers every update. A page that loaded several figure widgets at once
    (a reload) may draw one and then drop every message: while no page has
    answered, the next change draws a new widget, which that page loads on
    its own; a page that answered takes the change in place."""
    pc = chart(frame)
    x, y = pc.configs
    x.singleselect.value, y.singleselect.value = "a", "b"
    first = shown(pc)
    answer(first, displayed(first, 1))
    y.singleselect.value = "a"
    assert shown(pc) is first

    displayed(first, 2)  # a reloaded page displays it, and never answers
    add(pc, s.FigureTitle).textfield.value = "T"
    pc.request_figure_update()
    second = shown(pc)
    assert second is not first and second.layout.title.text == "T"
    namespace = {"df": frame.copy()}
    exec(pc.result.final_code, namespace)
    assert plain(second) == plain(namespace["fig"])
    answer(second, displayed(second, 1))  # the new widget, loaded alone, answers
    # The old view's page counts it still: it closes with the first change
    # after the grace.
    monkeypatch.setattr(figure_widget, "RETIRED_GRACE", 0.0)
    y.singleselect.value = "b"
    assert shown(pc) is second and first.comm is None


def test_a_replaced_figure_closes_once_no_page_shows_it(frame, inline, monkeypatch):
    """A figure of a fixed width is drawn with other settings than one that
    takes its box's width: a new widget shows it. A page that shows the
    replaced one may still send to its widget until the page removes its
    view (a message to a closed widget is lost, with "No such comm" in the
    kernel's log): the widget closes when its view count reaches zero, at
    once when no page shows it, and, when its page went away without a word
    (a reload), at the chart's first change after the grace, in which a
    page that still shows it says so. No open widget refers to it."""
    pc = chart(frame)
    x, y = pc.configs
    x.singleselect.value, y.singleselect.value = "a", "b"
    first = shown(pc)
    first_id = first.model_id
    answer(first, displayed(first, 1))  # a page shows it
    width = add(pc, s.FigureWidth)
    width.textfield.value = "400"
    pc.request_figure_update()
    second = shown(pc)
    assert second is not first and second.layout.width == 400 and first.comm is not None
    first.set_state({"_view_count": 0})  # the page removed its view
    assert first.comm is None and references(first_id) == []

    second.set_state({"_view_count": 2})  # a reloaded page: the old page's view still counts
    pc.remove_config(width)
    third = shown(pc)
    assert third is not second and second.comm is not None
    y.singleselect.value = "a"  # the chart's next change, within the grace
    assert second.comm is not None
    monkeypatch.setattr(figure_widget, "RETIRED_GRACE", 0.0)  # the grace has passed
    y.singleselect.value = "b"
    assert second.comm is None and shown(pc) is third and third.comm is not None
    namespace = {"df": frame.copy()}
    exec(pc.result.final_code, namespace)
    assert plain(third) == plain(namespace["fig"])


# ------------------------------------------------------------------ selector and note


def test_selector_hands_over_one_class_per_pick():
    recorder = Recorder()
    selector = s.ConfigurationSelector(plot_creator=recorder)
    selector.render()
    assert [o["value"] for o in selector.config_type.options] == [s.Trendline, s.Sampling, s.FigureTheme]
    selector.config_type.value = [s.Trendline]
    picks = [c for c in recorder.calls if c[0] == "config_got_selected"]
    assert picks == [("config_got_selected", s.Trendline)]
    assert selector.config_type.value == []


def test_selector_in_the_builder_offers_only_what_can_be_added(frame, inline):
    pc = chart(frame)
    offered = [o["value"] for o in pc.selector.config_type.options]
    assert s.Sampling not in offered and s.XAxis not in offered and s.Trendline in offered
    pc.selector.config_type.value = [s.FigureExportAsStaticImage]
    pc.selector.config_type.value = [s.Trendline]
    offered = [o["value"] for o in pc.selector.config_type.options]
    assert s.FigureExportAsStaticImage in offered and s.Trendline not in offered
    assert [type(c) for c in pc.configs][-2:] == [s.FigureExportAsStaticImage, s.Trendline]


# ------------------------------------------------------------------ sampling


class TestSampling:
    @pytest.mark.parametrize("rows, sampled", [(100000, False), (100001, True)])
    def test_row_limit(self, inline, row_limit, rows, sampled):
        row_limit(100000)
        pc = chart(pd.DataFrame({"a": range(rows), "b": range(rows)}))
        sampling = pc.sampling
        adjustments = sampling.get_code().df_adjustments
        if not sampled:
            assert adjustments == [] and sampling.children[0].children[0].children[0].children == ()
            return
        assert adjustments == [".sample(n=100000, replace=False, random_state=42).sort_index()"]
        note, button, _ = sampling.children[0].children[0].children[0].children
        assert note.value.count("100,000") == 2
        x, y = pc.configs
        x.singleselect.value, y.singleselect.value = "a", "b"
        assert "df_plot = df.sample(n=100000, replace=False, random_state=42).sort_index()\n" \
            in pc.result.final_code
        button.click()
        assert sampling.get_code().df_adjustments == []
        assert "df_plot = df\n" in pc.result.final_code
        assert sampling.children[0].children[0].children[0].children == ()

    def test_sampling_comes_before_the_sort(self, frame, inline, row_limit):
        row_limit(2)
        pc = chart(frame)
        pc.figure_type_dropdown.value = figure_type(pc, "line")
        x, y = pc.configs
        x.singleselect.value, y.columns.value = "a", ["b"]
        assert "df_plot = df.sample(n=2, replace=False, random_state=42).sort_index()" \
            ".sort_values(by=['a'], ascending=[True])" in pc.result.final_code
        assert len(shown(pc).data[0].x) == 2


# ------------------------------------------------------------------ the frame changes


def test_frame_change_marks_frame_bound_blocks_and_refresh_adapts(frame, inline, row_limit):
    row_limit(3)
    pc = chart(frame)
    x, y = pc.configs
    x.singleselect.value, y.singleselect.value = "c", "b"
    theme = add(pc, s.FigureTheme)
    assert pc.sampling.recommend_sampling
    smaller = frame[["a", "b"]].head(3)
    pc.frame_manager.get_current_df = lambda: smaller
    pc.df_did_change()
    assert pc.sampling.get_code().df_adjustments == []
    assert x.needs_to_be_refreshed_label in x.children[0].children
    assert theme.needs_to_be_refreshed_label not in theme.children[0].children
    assert pc.sampling.needs_to_be_refreshed_label not in pc.sampling.children[0].children
    note, button = pc.outdated_note.children[0].children[0].children
    assert button.description == "Refresh UI"

    requests = []
    pc.request_figure_update = lambda: requests.append(1)
    x.adjust_to_new_df()
    assert requests == [] and x.singleselect.value is None and not x.is_valid()
    del pc.request_figure_update

    button.click()
    assert pc.df_is_outdated is False and pc.outdated_note.children[0].children[0].children == ()
    assert x.needs_to_be_refreshed_label not in x.children[0].children
    assert y.singleselect.value == "b"
    assert "xAxis" in shown(pc).value


# ------------------------------------------------------------------ hand-over between figure types


class TestFamilyHandOver:
    def test_x_becomes_sorted_x_and_y_a_multi_choice(self, frame, inline):
        pc = chart(frame)
        x, y = pc.configs
        x.singleselect.value, y.singleselect.value = "a", "b"
        pc.figure_type_dropdown.value = figure_type(pc, "line")
        x2, y2 = pc.configs
        assert type(x2) is s.XAxisWithMaybeSortColumn and x2.singleselect.value == "a"
        assert x2.sort_column.value is True
        assert type(y2) is s.YAxisWithMultipleColumns and y2.columns.value == ["b"]
        assert "fig = px.line(df_plot, x='a', y='b')" in pc.result.final_code

    def test_multi_to_single_keeps_the_first(self, frame, inline):
        pc = chart(frame)
        pc.figure_type_dropdown.value = figure_type(pc, "line")
        x, y = pc.configs
        x.singleselect.value = "a"
        y.columns.value = ["c", "b"]
        pc.figure_type_dropdown.value = figure_type(pc, "scatter")
        x2, y2 = pc.configs
        assert type(y2) is s.YAxisWithSingleColumn and y2.singleselect.value == "c"
        assert type(x2) is s.XAxis and x2.singleselect.value == "a"

    def test_one_update_per_figure_type_change(self, frame, inline, monkeypatch):
        pc = chart(frame)
        x, y = pc.configs
        x.singleselect.value, y.singleselect.value = "a", "b"
        runs = []
        monkeypatch.setattr(pc.result, "show_code_result", lambda *a, **k: runs.append(a))
        pc.figure_type_dropdown.value = figure_type(pc, "line")
        assert len(runs) == 1

    def test_blocks_the_new_type_does_not_support_stay_marked(self, frame, inline):
        pc = chart(frame)
        pc.configs[0].singleselect.value = "a"
        pc.figure_type_dropdown.value = figure_type(pc, "pie")
        kept = pc.configs[1]
        assert type(kept) is s.XAxis
        assert kept.children[0].children[-1].value == "not supported by pie"
        assert type(pc.configs[0]) is s.PiechartSectorValue
        assert "Please choose" in shown(pc).value


# ------------------------------------------------------------------ switching figure types

# From a scatter with x, y, "Mark: size", a colour, a title and a rotated y
# axis to each figure type (its required blocks filled as given) and back.
SWITCHES = {
    "pie": {"PiechartSectorValue": "Open"},
    "treemap": {"TreemapHierarchy": ["c"]},
    "scatter_matrix": {"FigureSelectColumns": ["Open", "Close"]},
    "bar": {},
    "line": {},
    "histogram": {},
    "scatter_3d": {"ZAxis": "Low"},
    "candlestick": {},
}


@pytest.fixture
def prices():
    return pd.DataFrame({"Date": pd.date_range("2024-01-01", periods=4),
                         "Open": [1.0, 2.0, 3.0, 2.5], "High": [2.0, 3.0, 4.0, 3.5],
                         "Low": [0.5, 1.5, 2.5, 2.0], "Close": [1.5, 2.5, 3.5, 3.0],
                         "c": ["x", "y", "x", "z"]})


def draws_and_replays(pc, frame):
    """The chart shows a figure, and its code makes an equal one from the frame."""
    figure = shown(pc)
    assert isinstance(figure, go.FigureWidget), getattr(figure, "outputs", figure)
    namespace = {"df": frame.copy()}
    exec(pc.result.final_code, namespace)
    assert plain(namespace["fig"]) == plain(figure)


@pytest.mark.parametrize("kind", list(SWITCHES))
def test_switching_the_figure_type_and_back(prices, inline, kind):
    pc = chart(prices)
    x, y = pc.configs
    x.singleselect.value, y.singleselect.value = "Open", "Close"
    for cls, value in [(s.MarkSize, "High"), (s.Color, "c")]:
        add(pc, cls).singleselect.value = value
    add(pc, s.FigureTitle).textfield.value = "Prices"
    add(pc, s.YAxisRotateAxisLabels).input.value = "45"
    pc.request_figure_update()
    scatter_code = pc.result.final_code
    assert "size='High'" in scatter_code and "tickangle=45" in scatter_code

    pc.figure_type_dropdown.value = figure_type(pc, kind)
    for name, value in SWITCHES[kind].items():
        choose(block(pc, getattr(s, name)), value)
    draws_and_replays(pc, prices)
    code = pc.result.final_code
    for config in pc.configs:
        supported = pc.get_figure_type().supports_config(config)
        marks = [w.value for w in config.children[0].children if hasattr(w, "value")]
        assert (f"not supported by {kind}" in marks) is (not supported)
        if not supported and config.is_valid():
            for keyword in config.get_code().kwargs:
                assert keyword not in code

    pc.figure_type_dropdown.value = figure_type(pc, "scatter")
    assert (block(pc, s.XAxis).singleselect.value, block(pc, s.YAxisWithSingleColumn).singleselect.value) \
        == ("Open", "Close")
    assert block(pc, s.MarkSize).singleselect.value == "High"
    draws_and_replays(pc, prices)
    assert pc.result.final_code == scatter_code


@pytest.mark.parametrize("module", [None, "plotly.graph_objs", "plotly.graph_objects"])
def test_the_chart_code_imports_go_unless_the_user_holds_either_module_as_go(prices, inline,
                                                                             module):
    pc = chart(prices)
    if module is not None:
        pc.frame_manager.symbols["go"] = importlib.import_module(module)
    pc.figure_type_dropdown.value = figure_type(pc, "candlestick")
    code = pc.result.final_code
    assert code.startswith("import plotly.graph_objs as go\n") is (module is None)
    assert code.count("import ") == (module is None)
    namespace = {"df": prices.copy()}
    if module is not None:
        namespace["go"] = pc.frame_manager.symbols["go"]
    exec(code, namespace)
    assert plain(namespace["fig"]) == plain(shown(pc))


# ------------------------------------------------------------------ properties


def code_of(cls, frame, choose):
    block = cls(plot_creator=Recorder(frame))
    choose(block)
    return block


@pytest.mark.parametrize("cls, choose, valid, kwargs", [
    (s.FigureShowDataPoints, lambda b: setattr(b.singleselect, "value", False), True, ["points=False"]),
    (s.FigureShowDataPoints, lambda b: setattr(b.singleselect, "value", "'all'"), True, ["points='all'"]),
    (s.Trendline, lambda b: setattr(b.singleselect, "value", None), False, None),
    (s.HistogramNormalization, lambda b: setattr(b.singleselect, "value", "'probability density'"),
     True, ["histnorm='probability density'"]),
    (s.BarOrientation, lambda b: setattr(b.singleselect, "value", "h"), True, ["orientation='h'"]),
    (s.CumulativeSumOfValues, lambda b: None, False, None),
    (s.YAxisWithMultipleColumns, lambda b: setattr(b.columns, "value", ["sales", "profit"]), True,
     ["y=['sales', 'profit']"]),
    (s.YAxisWithMultipleColumns, lambda b: setattr(b.columns, "value", ["sales"]), True, ["y='sales'"]),
    (s.FigureSelectColumns, lambda b: setattr(b.columns, "value", ["profit", "sales"]), True,
     ["dimensions=['profit', 'sales']"]),
    (s.HoverInfoColumns, lambda b: setattr(b.columns, "value", ["profit", s.ALL_COLUMNS]), True,
     ["hover_data=['sales', 'profit', \"it's\"]"]),
    (s.HoverInfoColumns, lambda b: None, False, []),
], ids=["points-false", "points-all", "no-trendline", "histnorm", "orientation", "flag-unset",
        "y-list", "y-one", "dimensions-in-selection-order", "hover-all-columns", "hover-none"])
def test_keyword_properties(cls, choose, valid, kwargs):
    frame = pd.DataFrame({"sales": [1], "profit": [2], "it's": [3]})
    block = code_of(cls, frame, choose)
    assert bool(block.is_valid()) is valid
    if kwargs is not None:
        assert block.get_code().kwargs == kwargs


def test_line_markers_and_the_sort_adjustment(frame):
    recorder = Recorder(frame)
    markers = s.LineAddMarkers(plot_creator=recorder)
    assert markers.is_valid() and markers.get_code() == s.Code(
        figure_adjustments=s.FIGURE + ".update_traces(mode='lines+markers')")
    markers.singleselect.value = False
    assert not markers.is_valid()
    x = s.XAxisWithMaybeSortColumn(plot_creator=recorder)
    x.singleselect.value = "c"
    assert x.get_code() == s.Code(kwargs="x='c'",
                                  df_adjustments=".sort_values(by=['c'], ascending=[True])")
    x.sort_column.value = False
    assert x.get_code() == s.Code(kwargs="x='c'")


# ------------------------------------------------------------------ exports


class TestExports:
    @pytest.mark.parametrize("cls, name, statement", [
        (s.FigureExportAsStaticImage, "fig.png", s.FIGURE + ".write_image('fig.png')"),
        (s.FigureExportAsJSON, "out.json",
         "import plotly.io as pio\npio.write_json(" + s.FIGURE + ", 'out.json')"),
        (s.FigureExportAsPlotlyFile, "c.plotly",
         "import plotly.io as pio\npio.write_json(" + s.FIGURE + ", 'c.plotly')"),
    ], ids=["image", "json", "plotly"])
    def test_statements(self, cls, name, statement):
        export = cls(plot_creator=Recorder())
        assert not export.is_valid()
        export.file_name.value = name
        assert export.get_code() == s.Code(figure_adjustments=statement)

    @pytest.mark.parametrize("cls", [s.FigureExportAsJSON, s.FigureExportAsPlotlyFile],
                             ids=["json", "plotly"])
    def test_a_json_export_runs_on_its_own(self, cls, tmp_path):
        export = cls(plot_creator=Recorder())
        export.file_name.value = str(tmp_path / ("f" + cls._file_extension))
        [block] = export.get_code().figure_adjustments
        figure = go.Figure(go.Bar(y=[1, 2]))
        exec(block.replace(s.FIGURE, "fig"), {"fig": figure})
        written = (tmp_path / ("f" + cls._file_extension)).read_text()
        assert go.Figure(json.loads(written)) == figure

    def test_files_written_by_the_chart(self, frame, inline, tmp_path, monkeypatch):
        monkeypatch.setenv("BROWSER_PATH", os.environ.get("BROWSER_PATH", "/usr/bin/chromium"))
        pc = chart(frame)
        x, y = pc.configs
        x.singleselect.value, y.singleselect.value = "a", "b"
        names = {"json": tmp_path / "f.json", "png": tmp_path / "f.png", "svg": tmp_path / "f.svg"}
        add(pc, s.FigureExportAsJSON).file_name.value = str(names["json"])
        for kind in ("png", "svg"):
            add(pc, s.FigureExportAsStaticImage).file_name.value = str(names[kind])
        pc.request_figure_update()
        assert isinstance(shown(pc), go.FigureWidget), getattr(shown(pc), "value", shown(pc))
        assert names["json"].read_text().startswith("{")
        assert names["png"].read_bytes()[:4] == b"\x89PNG"
        assert "<svg" in names["svg"].read_text()
        assert "fig.write_image(" in pc.result.final_code and "pio.write_json(fig, " in pc.result.final_code
        # The export brings its import; the chart's head does not repeat it.
        assert "\nimport plotly.io as pio\npio.write_json(fig, " in pc.result.final_code
        assert pc.result.final_code.count("import plotly.io as pio") == 1


def test_missing_packages_are_named(frame, inline):
    pc = chart(frame)
    missing = ModuleNotFoundError("No module named 'statsmodels'", name="statsmodels")
    assert "statsmodels" in pc._on_exception(missing).value
    assert "kaleido" in pc._on_exception(ValueError("Image export using the kaleido engine requires the kaleido package")).value
    assert "BROWSER_PATH" in pc._on_exception(RuntimeError("Kaleido requires Google Chrome to be installed.")).value
    assert pc._on_exception(KeyError("x")) is None


# ------------------------------------------------------------------ every figure type

TYPICAL = {
    "scatter": ({"XAxis": "a", "YAxisWithSingleColumn": "b"}, {"Color": "c", "Trendline": "'ols'"}),
    "line": ({"XAxisWithMaybeSortColumn": "a", "YAxisWithMultipleColumns": ["b", "a"]}, {"LineAddMarkers": True}),
    "bar": ({"XAxis": "c", "YAxisWithMultipleColumns": ["a"]}, {"BarDisplayMode": "group"}),
    "histogram": ({"XAxis": "a"}, {"HistogramNormalization": "'probability'"}),
    "box": ({"YAxisWithMultipleColumns": ["a"]}, {"FigureShowDataPoints": False, "XAxis": "c"}),
    "violin": ({"YAxisWithMultipleColumns": ["a", "b"]}, {"FigureAddBoxPlotToViolinPlot": True}),
    "strip": ({"YAxisWithMultipleColumns": ["a"]}, {"Color": "c"}),
    "area": ({"XAxisWithMaybeSortColumn": "a", "YAxisWithMultipleColumns": ["b"]}, {}),
    "pie": ({"PiechartSectorValue": "a"}, {"PiechartSectorLabel": "c"}),
    "treemap": ({"TreemapHierarchy": ["c"]}, {"TreemapSectorSize": "a"}),
    "density_heatmap": ({"XAxis": "a", "YAxisWithSingleColumn": "b"}, {"HistogramAggregationFunction": "avg", "ZAxis": "a"}),
    "scatter_3d": ({"XAxis": "a", "YAxisWithSingleColumn": "b", "ZAxis": "a"}, {"HoverInfoColumns": [s.ALL_COLUMNS]}),
    "scatter_matrix": ({"FigureSelectColumns": ["b", "a"]}, {"FigureTheme": "plotly_dark"}),
}


def choose(block, value):
    if hasattr(block, "columns"):
        block.columns.value = value
    else:
        block.singleselect.value = value


@pytest.mark.parametrize("kind", list(TYPICAL))
def test_every_figure_type_draws_and_its_code_replays(frame, inline, kind):
    required, optional = TYPICAL[kind]
    pc = chart(frame)
    pc.figure_type_dropdown.value = figure_type(pc, kind)
    for name, value in required.items():
        choose(block(pc, getattr(s, name)), value)
    for name, value in optional.items():
        choose(add(pc, getattr(s, name)), value)
    figure = shown(pc)
    assert isinstance(figure, go.FigureWidget), getattr(figure, "outputs", figure)
    code = pc.result.final_code
    assert f"fig = px.{kind}(df_plot, " in code
    namespace = {"df": frame.copy()}
    exec(code, namespace)
    assert plain(namespace["fig"]) == plain(figure)


def test_hostile_names_stay_literals(inline, tmp_path):
    hostile = "a'\"\\\n# ]); raise SystemExit('ran') #"
    frame = pd.DataFrame({hostile: [1.0, 2.0, 3.0], "b": [3.0, 1.0, 2.0], "c": ["x", "y", "x"]})
    pc = chart(frame)
    x, y = pc.configs
    x.singleselect.value, y.singleselect.value = hostile, hostile
    add(pc, s.Color).singleselect.value = hostile
    add(pc, s.HoverInfoColumns).columns.value = [hostile, "b"]
    target = tmp_path / "n'\"#\\ ].json"
    add(pc, s.FigureExportAsJSON).file_name.value = str(target)
    # the placeholders' own letters inside a literal stay as they are
    placeholder = tmp_path / (s.FIGURE + "_" + s.DF_OLD + ".plotly")
    add(pc, s.FigureExportAsPlotlyFile).file_name.value = str(placeholder)
    pc.request_figure_update()
    figure = shown(pc)
    assert isinstance(figure, go.FigureWidget), getattr(figure, "outputs", figure)
    assert list(figure.data[0].x) == [1.0, 2.0, 3.0]
    assert target.exists() and placeholder.exists()
    assert "SystemExit" not in "".join(line for line in pc.result.final_code.splitlines()
                                       if not ("'" in line or '"' in line))


@pytest.mark.parametrize("name", ["df plot", "px", "fig"], ids=["not-a-name", "module-alias", "figure-name"])
def test_a_frame_name_that_cannot_enter_code_is_refused(frame, inline, name):
    pc = chart(frame, name)
    x, y = pc.configs
    x.singleselect.value, y.singleselect.value = "a", "b"
    assert "plain variable name" in shown(pc).value
