"""The display hook, the toggle row and the display bundles.

The helper functions, the main window and the user's namespace are replaced
by stand-ins (see ``Standins``), so that what the hook hands to them, in what
order, can be checked; background jobs are run by hand.
"""

import sys
import types

import ipywidgets as widgets
import pandas as pd
import pytest
from ipywidgets.widgets.widget import _instances

from frondwise import config, helper
from frondwise.setup import notebook_display as nd
from frondwise.widgets import Button

WIDGET_VIEW = "application/vnd.jupyter.widget-view+json"
LOADING = "frondwise is loading ..."
HIDDEN = "frondwise-hidden"


class FakeUI(widgets.VBox):
    """An interface as the main window returns it; counts show_ui() calls."""

    def __init__(self, error=None):
        super().__init__()
        self.shown = 0
        self.error = error

    def show_ui(self):
        self.shown += 1
        if self.error is not None:
            raise self.error


class Standins:
    def __init__(self, monkeypatch):
        self.events = []  # usage events, as (function, *args)
        self.displayed = []  # (bundle, raw, inside an Output?)
        self.metadata = []  # the metadata of each display, None when none was given
        self.jobs = []  # functions handed to execute_asynchronously
        self.builds = []  # (df, kwargs) of create_dataframe_ui
        self.notifications = []
        self.symbols = {}
        self.names = None  # what get_dataframe_variable_names returns; None: by identity
        self.ui = FakeUI()
        self.build_error = None
        self.symbols_looked_up_after = None
        self._capturing = []

        for name in ("log_jupyter_action", "log_action", "log_error"):
            monkeypatch.setattr(helper, name, self._logger(name), raising=False)
        monkeypatch.setattr(helper, "get_dataframe_variable_names", self._names, raising=False)
        monkeypatch.setattr(helper, "execute_asynchronously", self.jobs.append, raising=False)
        monkeypatch.setattr(helper, "notification", self._notification, raising=False)
        wrangler = types.ModuleType("frondwise.wrangler")
        wrangler.create_dataframe_ui = self._create
        monkeypatch.setitem(sys.modules, "frondwise.wrangler", wrangler)
        user_symbols = types.ModuleType("frondwise.setup.user_symbols")
        user_symbols.get_user_symbols = self._get_user_symbols
        monkeypatch.setitem(sys.modules, "frondwise.setup.user_symbols", user_symbols)
        monkeypatch.setattr(nd, "display", self._display)
        monkeypatch.setattr(widgets, "Output", self._recording_output_class())
        monkeypatch.setattr(config, "SHOW_FRONDWISE_UI", True)
        monkeypatch.setattr(config, "SHOW_NEW_VERSION_NOTIFICATION", True, raising=False)

    def _logger(self, name):
        return lambda *args: self.events.append((name, *args))

    def _names(self, df, symbols):
        if self.names is not None:
            return list(self.names)
        return [name for name, value in symbols.items() if value is df]

    def _notification(self, html, type="info"):
        self.notifications.append((html, type))
        return widgets.HTML(html)

    def _create(self, df, **kwargs):
        self.builds.append((df, kwargs))
        if self.build_error is not None:
            raise self.build_error
        return self.ui

    def _get_user_symbols(self):
        self.symbols_looked_up_after = len(self.displayed)
        return self.symbols

    def _display(self, bundle, raw=False, metadata=None):
        self.displayed.append((bundle, raw, bool(self._capturing)))
        self.metadata.append(metadata)

    def _recording_output_class(self):
        capturing = self._capturing

        class RecordingOutput(widgets.Output):
            def __enter__(self):
                capturing.append(self)
                return super().__enter__()

            def __exit__(self, *exc):
                capturing.remove(self)
                return super().__exit__(*exc)

        return RecordingOutput

    def run_jobs(self):
        jobs, self.jobs[:] = list(self.jobs), []
        for job in jobs:
            job()


@pytest.fixture
def s(monkeypatch):
    return Standins(monkeypatch)


@pytest.fixture
def df():
    return pd.DataFrame({"a": range(100), "b": ["x<y"] * 100})


def header(row):
    (widget,) = row.children
    if isinstance(widget, Button):
        return widget.description
    return widget.value


def hidden(widget):
    return HIDDEN in widget._dom_classes


def make_row(show, ui=None):
    static = widgets.Output()
    outlet = widgets.VBox([static])
    row = nd.ToggleRow(pd.DataFrame(), outlet, static, frondwise_ui=ui, show_frondwise_ui=show)
    return row, static, outlet


def displayed_app(s):
    bundle = s.displayed[-1][0]
    return _instances[bundle[WIDGET_VIEW]["model_id"]]


# ------------------------------------------------------------------ toggle row

# show_frondwise_ui, registered?, header, table hidden?, interface outlet hidden?
ROW_STATES = [
    (True, False, "Show static HTML", True, False),
    (True, True, "Show static HTML", True, False),
    (False, False, LOADING, False, True),
    (False, True, "Show frondwise UI", False, True),
    (1, False, "Show static HTML", True, False),
    ("", True, "Show frondwise UI", False, True),
]


@pytest.mark.parametrize("show, registered, head, table_hidden, outlet_hidden", ROW_STATES)
def test_toggle_row_header_and_visibility(s, show, registered, head, table_hidden,
                                          outlet_hidden):
    row, static, outlet = make_row(show)
    assert outlet.children == (static, row.frondwise_ui_outlet)
    assert row.loading is True
    ui = FakeUI()
    if registered:
        row.register_ui(ui)
        assert row.loading is False
        assert row.frondwise_ui_outlet.children == (ui,)
        assert ui.shown == 1  # notified at registration, whichever side is shown
    else:
        (loading,) = row.frondwise_ui_outlet.children
        assert loading.value == LOADING
    assert header(row) == head
    assert (hidden(static), hidden(row.frondwise_ui_outlet)) == (table_hidden, outlet_hidden)


def test_toggle_row_buttons_look_and_log(s):
    row, _, _ = make_row(True)
    static_button = row.children[0]
    assert static_button._dom_classes == (
        "frondwise-button-secondary-outline", "frondwise-button-secondary")
    static_button.click()
    row.register_ui(FakeUI())
    ui_button = row.children[0]
    assert ui_button._dom_classes == ("frondwise-show-ui-button", "frondwise-button-primary")
    ui_button.click()
    assert [e for e in s.events if e[0] == "log_action"] == [
        ("log_action", "general", "JupyterCell", "click 'Show static HTML' button"),
        ("log_action", "general", "JupyterCell", "click 'Show frondwise UI' button"),
    ]


def test_choice_is_remembered_and_static_click_while_loading(s):
    ui = FakeUI()
    row, static, _ = make_row(True)
    row.children[0].click()  # "Show static HTML" while the build still runs
    assert config.SHOW_FRONDWISE_UI is False
    assert header(row) == LOADING and not hidden(static)
    row.register_ui(ui)
    assert header(row) == "Show frondwise UI"
    row.children[0].click()
    assert config.SHOW_FRONDWISE_UI is True
    assert config.SHOW_NEW_VERSION_NOTIFICATION is False
    assert header(row) == "Show static HTML" and hidden(static)
    assert ui.shown == 2  # at registration and at the click


def test_interface_given_to_constructor_shows_but_keeps_loading(s):
    ui = FakeUI()
    row, static, _ = make_row(False, ui=ui)
    assert row.frondwise_ui_outlet.children == (ui,)
    assert row.loading is True and header(row) == LOADING


@pytest.mark.parametrize("ui, raises", [
    (widgets.HTML("no show_ui"), None),
    (FakeUI(error=AttributeError("inside show_ui")), AttributeError),
    (FakeUI(error=RuntimeError("broken")), RuntimeError),
])
def test_register_ui_with_odd_interfaces(s, ui, raises):
    row, _, _ = make_row(False)
    if raises:
        with pytest.raises(raises):
            row.register_ui(ui)
    else:
        row.register_ui(ui)
    # The outlet, the flag and the header are updated before show_ui runs.
    assert row.frondwise_ui_outlet.children == (ui,)
    assert row.loading is False and header(row) == "Show frondwise UI"


def test_failing_usage_log_on_clicks(s, monkeypatch, caplog):
    def broken(*args):
        raise RuntimeError("log down")

    monkeypatch.setattr(helper, "log_action", broken, raising=False)
    row, _, _ = make_row(True)
    row.children[0].click()  # dropped on the static button
    assert header(row) == LOADING and config.SHOW_FRONDWISE_UI is False
    assert "log down" not in caplog.text
    row.register_ui(FakeUI())
    # On the interface button the error ends the click (ipywidgets' click
    # dispatcher reports it), after every other step took effect.
    row.children[0].click()
    assert "log down" in caplog.text
    assert config.SHOW_FRONDWISE_UI is True and header(row) == "Show static HTML"


# ------------------------------------------------------------------ display hook


@pytest.mark.parametrize("show, event", [
    (True, "frondwise display(df) - UI"), (False, "frondwise display(df) - static")])
def test_hook_displays_table_toggle_row_and_starts_build(s, df, show, event):
    config.SHOW_FRONDWISE_UI = show
    s.symbols = {"sales": df}
    assert nd.frondwise_display_df(df, "extra", key="ignored") is None

    assert s.events == [("log_jupyter_action", "other", "JupyterCell", event)]
    (static, static_raw, in_output), (rich, rich_raw, rich_in_output) = s.displayed
    assert static_raw is True and in_output is True
    assert list(static) == ["text/plain", "text/html"]
    assert static["text/plain"] == repr(df) and static["text/html"] == df._repr_html_()
    assert rich_raw is True and rich_in_output is False
    assert list(rich) == ["text/plain", "text/html", WIDGET_VIEW]
    assert rich["text/plain"] == static["text/plain"] and rich["text/html"] == static["text/html"]
    # The rich bundle is marked as an interface's output: without its widgets
    # the notebook shows its table.
    assert s.metadata == [None, {"frondwise": {"interface": True}}]

    app = displayed_app(s)
    assert rich[WIDGET_VIEW] == {"model_id": app._model_id}
    row, df_outlet = app.children
    assert isinstance(row, nd.ToggleRow) and row.df is df
    output, ui_outlet = df_outlet.children
    assert isinstance(output, widgets.Output) and row.static_html is output
    assert ui_outlet is row.frondwise_ui_outlet
    assert hidden(output) is bool(show)

    # The frame is on screen before the namespace is searched; the build is
    # handed over, not run.
    assert s.symbols_looked_up_after == 2
    assert len(s.jobs) == 1 and s.builds == []
    s.run_jobs()
    (built_df, kwargs), = s.builds
    assert built_df is df
    cell_frames = kwargs.pop("cell_frames")
    assert kwargs == {"symbols": s.symbols, "origin": "notebook_display", "df_name": "sales",
                      "cell_result": False}
    assert kwargs["symbols"] is s.symbols
    # The frames the cell could read are taken when it displays, not when the
    # build runs.
    assert list(cell_frames) == ["sales"] and cell_frames["sales"]() is df
    assert row.frondwise_ui is s.ui and row.loading is False and s.ui.shown == 1


def frame_like(df):
    return df.copy()


# namespace (built from the displayed frame), what the helper reports, name used
NAME_CASES = [
    ("held once", lambda df: {"sales": df}, None, "sales"),
    ("held twice", lambda df: {"a": df, "b": df}, ["b", "a"], "b"),
    ("df.head() of df", lambda df: {"df": df.iloc[:0]}, [], "df_2"),
    ("only in the output cache", lambda df: {"_": df, "_5": df, "__": df}, ["_", "_5", "__"], "df"),
    ("equal frame reported", lambda df: {"df": frame_like(df)}, ["df"], "df_2"),
    ("cache first, then a variable", lambda df: {"_": df, "raw": df}, ["_", "raw"], "raw"),
    ("df and df_2 taken", lambda df: {"df": 1, "df_2": 2}, [], "df_3"),
]


@pytest.mark.parametrize("namespace, names, expected", [c[1:] for c in NAME_CASES],
                         ids=[c[0] for c in NAME_CASES])
def test_hook_never_takes_a_name_by_guesswork(s, df, namespace, names, expected):
    s.symbols = namespace(df)
    s.names = names
    nd.frondwise_display_df(df)
    s.run_jobs()
    assert s.builds[0][1]["df_name"] == expected


class FakeDisplayHook:
    """Runs IPython's own display hook code (DisplayHook.__call__) around the
    frame, so that the hook's frame is on the stack as in a cell; the parts
    it calls that need a shell are stand-ins."""

    def __init__(self, interactivity, shown):
        self.shell = types.SimpleNamespace(ast_node_interactivity=interactivity)
        self.shown = shown

    def __call__(self, result):
        from IPython.core.displayhook import DisplayHook
        DisplayHook.__call__(self, result)

    def compute_format_data(self, result):
        self.shown(result)
        return {}, {}

    def quiet(self):
        return False

    def check_for_underscore(self): pass
    def start_displayhook(self): pass
    def write_output_prompt(self): pass
    def update_user_ns(self, result): pass
    def fill_exec_result(self, result): pass
    def finish_displayhook(self): pass


def via_hook(interactivity="last_expr"):
    """The frame shown as the cell's value."""
    return lambda df: FakeDisplayHook(interactivity, nd.frondwise_display_df)(df)


def via_display(df):
    """The frame shown by a display() call inside the cell."""
    nd.frondwise_display_df(df)


def inside_another_value(df):
    """The cell's value is another object, whose display shows the frame."""
    FakeDisplayHook("last_expr", lambda _: nd.frondwise_display_df(df))([df])


# how the frame is shown, the namespace, whether its name is bound by the cell's code
CELL_RESULT_CASES = [
    ("the cell's value, held by no variable", via_hook(), lambda df: {}, True),
    ("the cell's value, a name assigned", via_hook("last_expr_or_assign"), lambda df: {}, True),
    ("the cell's value, held by a variable", via_hook(), lambda df: {"sales": df}, False),
    ("display() in the cell", via_display, lambda df: {}, False),
    ("shown by another value's display", inside_another_value, lambda df: {}, False),
    ("every expression shown", via_hook("all"), lambda df: {}, False),
    ("the cell's value, df taken by another object", via_hook(), lambda df: {"df": 1}, True),
]


@pytest.mark.parametrize("show, namespace, expected", [c[1:] for c in CELL_RESULT_CASES],
                         ids=[c[0] for c in CELL_RESULT_CASES])
def test_hook_tells_the_interface_when_the_cell_code_must_bind_the_name(
        s, df, show, namespace, expected):
    s.symbols = namespace(df)
    show(df)
    s.run_jobs()
    (built, kwargs), = s.builds
    assert built is df and kwargs["cell_result"] is expected


@pytest.mark.parametrize("show", [True, False])
def test_failed_build_shows_an_error_and_logs_it(s, df, caplog, show):
    config.SHOW_FRONDWISE_UI = show
    s.build_error = ValueError("bad <frame> & co")
    nd.frondwise_display_df(df)
    with caplog.at_level("ERROR", logger="frondwise.logging_setup"):
        s.run_jobs()

    row = displayed_app(s).children[0]
    assert row.loading is False
    (html, kind), = s.notifications
    assert kind == "error"
    assert "ValueError: bad &lt;frame&gt; &amp; co" in html and "<frame>" not in html
    assert row.frondwise_ui_outlet.children == (row.frondwise_ui,)
    assert row.frondwise_ui.value == html
    assert header(row) == ("Show static HTML" if show else "Show frondwise UI")
    record, = [r for r in caplog.records if r.name == "frondwise.logging_setup"]
    assert record.levelname == "ERROR" and record.exc_info[0] is ValueError
    assert ("log_error", "notebook_display", "create_dataframe_ui",
            "ValueError: bad <frame> & co") in s.events


def test_failed_build_without_notification_helper_still_shows_the_error(s, df, monkeypatch):
    monkeypatch.delattr(helper, "notification", raising=False)
    s.build_error = RuntimeError("no interface")
    nd.frondwise_display_df(df)
    s.run_jobs()
    row = displayed_app(s).children[0]
    assert isinstance(row.frondwise_ui, widgets.HTML)
    assert "RuntimeError: no interface" in row.frondwise_ui.value


def test_build_interrupt_is_not_swallowed(s, df):
    s.build_error = KeyboardInterrupt()
    nd.frondwise_display_df(df)
    with pytest.raises(KeyboardInterrupt):
        s.run_jobs()


def test_hook_without_user_symbols_module_fails_before_anything(s, df, monkeypatch):
    monkeypatch.setitem(sys.modules, "frondwise.setup.user_symbols", None)
    with pytest.raises(ImportError):
        nd.frondwise_display_df(df)
    assert s.events == [] and s.displayed == []


# ------------------------------------------------------------------ install


@pytest.fixture
def restore_pandas_display(monkeypatch):
    monkeypatch.setattr(pd.DataFrame, "_ipython_display_",
                        getattr(pd.DataFrame, "_ipython_display_", None), raising=False)


def test_install_and_reset(s, df, restore_pandas_display):
    nd.extend_pandas_notebook_display()
    assert pd.DataFrame._ipython_display_ is nd.frondwise_display_df
    df._ipython_display_()
    assert len(s.jobs) == 1 and WIDGET_VIEW in s.displayed[-1][0]

    nd.reset_pandas_notebook_display()
    nd.reset_pandas_notebook_display()
    assert pd.DataFrame._ipython_display_ is nd.pandas_display_df
    s.events.clear(), s.displayed.clear(), s.jobs.clear()
    widgets_before = len(_instances)
    df._ipython_display_("extra", key="ignored")
    assert s.events == [("log_jupyter_action", "other", "JupyterCell", "pandas display(df)")]
    (bundle, raw, _), = s.displayed
    assert raw is True and bundle == {"text/plain": repr(df), "text/html": df._repr_html_()}
    assert s.jobs == [] and len(_instances) == widgets_before


def test_bundle_without_html_when_pandas_gives_none(s, df):
    with pd.option_context("display.notebook_repr_html", False):
        nd.pandas_display_df(df)
    (bundle, _, _), = s.displayed
    assert bundle == {"text/plain": repr(df)}


def test_get_df_html_output_displays_into_the_output(s, df):
    output = nd.get_df_html_output(df)
    assert isinstance(output, widgets.Output)
    (bundle, raw, inside), = s.displayed
    assert raw is True and inside is True
    assert bundle == {"text/plain": repr(df), "text/html": df._repr_html_()}


def test_main_window_that_cannot_load_shows_the_error(s, df, monkeypatch):
    monkeypatch.setitem(sys.modules, "frondwise.wrangler", None)
    nd.frondwise_display_df(df)
    row = displayed_app(s).children[0]
    assert s.jobs == [] and row.loading is False
    (html, kind), = s.notifications
    assert kind == "error" and "frondwise.wrangler" in html
