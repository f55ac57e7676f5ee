// The display hook through which every displayed DataFrame passes.
//
// frondwise_display_df shows the frame's static table at once, under a
// ToggleRow, in one display bundle (plain text, HTML and a widget view), and
// has the interactive interface built in the background; the row receives it
// through register_ui. pandas_display_df is the plain display. The two
// install functions put one or the other on pandas.DataFrame as its
// _ipython_display_.
//
// Module attributes (display, widgets, pd, Button) and the module's own
// functions are looked up at each call, so that replacing one of them takes
// effect at once.
#include "error_log.hpp"
#include "frw.hpp"
#include "widget_release.hpp"

namespace {

using frw::truthy;

frw::ClassRef ToggleRow;

const char *const HIDDEN = "frondwise-hidden";

nb::object config() { return frw::import("frondwise.config"); }
nb::object helper(const char *name) { return frw::from("frondwise.helper", name); }
nb::object widgets() { return frw::module_attr("widgets"); }

bool is_exception(nb::python_error &e) { return e.matches(PyExc_Exception); }

// The frame's plain-text and HTML forms. pandas gives no HTML when its option
// display.notebook_repr_html is off; the bundle then carries the text alone.
nb::dict static_bundle(nb::handle df) {
    nb::dict bundle;
    bundle["text/plain"] = df.attr("__repr__")();
    nb::object html = df.attr("_repr_html_")();
    if (!html.is_none())
        bundle["text/html"] = html;
    return bundle;
}

void display_raw(nb::handle bundle) {
    frw::module_attr("display")(bundle, "raw"_a = true);
}

// ------------------------------------------------------------------ ToggleRow

namespace toggle_row {

void init(nb::object self, nb::object df, nb::object df_outlet, nb::object static_html,
          nb::object frondwise_ui, nb::object show_frondwise_ui) {
    frw::super(ToggleRow, self).attr("__init__")();
    self.attr("df") = df;
    self.attr("show_frondwise_ui") = show_frondwise_ui;
    self.attr("loading") = true;
    self.attr("static_html") = static_html;
    if (frondwise_ui.is_none())
        frondwise_ui = self.attr("_get_loading_widget")();
    self.attr("frondwise_ui") = frondwise_ui;
    nb::list outlet_children;
    outlet_children.append(frondwise_ui);
    self.attr("frondwise_ui_outlet") = widgets().attr("VBox")(outlet_children);
    self.attr("render")();
    nb::list children;
    children.append(static_html);
    children.append(self.attr("frondwise_ui_outlet"));
    df_outlet.attr("children") = children;
}

void render(nb::object self) {
    nb::object header;
    nb::object static_html = self.attr("static_html");
    nb::object outlet = self.attr("frondwise_ui_outlet");
    if (truthy(self.attr("show_frondwise_ui"))) {
        header = self.attr("_get_show_static_html_button")();
        static_html.attr("add_class")(HIDDEN);
        outlet.attr("remove_class")(HIDDEN);
    } else {
        header = self.attr("_get_show_frondwise_button")();
        static_html.attr("remove_class")(HIDDEN);
        outlet.attr("add_class")(HIDDEN);
    }
    nb::list children;
    children.append(header);
    // The header shown before is closed.
    frw::widget_release::replace_children(self, children, self);
}

void register_ui(nb::object self, nb::object frondwise_ui) {
    self.attr("frondwise_ui") = frondwise_ui;
    nb::list children;
    children.append(frondwise_ui);
    // The loading line is closed.
    frw::widget_release::replace_children(self.attr("frondwise_ui_outlet"), children, self);
    self.attr("loading") = false;
    self.attr("render")();
    self.attr("_maybe_notify_frondwise_ui")();
    // A row whose output left the notebook while its interface was being
    // built is closed: the interface goes too.
    if (nb::getattr(self, "comm", nb::none()).is_none())
        frw::widget_release::release_interface(self);
}

nb::object _get_loading_widget(nb::object) {
    return widgets().attr("HTML")("frondwise is loading ...");
}

nb::object _get_show_static_html_button(nb::object self) {
    nb::list css;
    css.append("frondwise-button-secondary-outline");
    return frw::module_attr("Button")("description"_a = "Show static HTML",
                                        "css_classes"_a = css,
                                        "on_click"_a = self.attr("_click_show_static_html"));
}

nb::object _get_show_frondwise_button(nb::object self) {
    if (truthy(self.attr("loading")))
        return self.attr("_get_loading_widget")();
    nb::list css;
    css.append("frondwise-show-ui-button");
    return frw::module_attr("Button")("description"_a = "Show frondwise UI",
                                        "style"_a = "primary", "css_classes"_a = css,
                                        "on_click"_a = self.attr("_click_show_frondwise_ui"));
}

// An interface without show_ui (a plain widget in its place) is not told; an
// error raised inside show_ui is the interface's own and propagates.
void _maybe_notify_frondwise_ui(nb::object self) {
    nb::object show_ui = nb::getattr(self.attr("frondwise_ui"), "show_ui", nb::none());
    if (!show_ui.is_none())
        show_ui();
}

void _click_show_frondwise_ui(nb::object self, nb::object /*button*/) {
    self.attr("show_frondwise_ui") = true;
    nb::object cfg = config();
    cfg.attr("SHOW_FRONDWISE_UI") = true;
    cfg.attr("SHOW_NEW_VERSION_NOTIFICATION") = false;
    self.attr("render")();
    self.attr("_maybe_notify_frondwise_ui")();
    helper("log_action")("general", "JupyterCell", "click 'Show frondwise UI' button");
}

void _click_show_static_html(nb::object self, nb::object /*button*/) {
    self.attr("show_frondwise_ui") = false;
    config().attr("SHOW_FRONDWISE_UI") = false;
    self.attr("render")();
    try {
        helper("log_action")("general", "JupyterCell", "click 'Show static HTML' button");
    } catch (nb::python_error &e) {
        // A usage record is bookkeeping, not the user's work: the table is
        // back on screen either way, and a click that went back to the plain
        // table must not end in an error message.
        if (!is_exception(e))
            throw;
    }
}

} // namespace toggle_row

void define_ToggleRow(nb::module_ &m) {
    frw::ClassBuilder(m, "ToggleRow", frw::from("ipywidgets", "HBox"),
                      "A widget that allows the user to switch from the static "
                      "pandas.Dataframe view to the frondwise UI and back")
        .def("__init__", &toggle_row::init, "df"_a.none(), "df_outlet"_a.none(),
             "static_html"_a.none(), "frondwise_ui"_a.none() = nb::none(),
             "show_frondwise_ui"_a.none() = false,
             "df_outlet: the widget in which the Dataframe is displayed; static_html: a "
             "widget that holds the static HTML content; frondwise_ui: the interface if it "
             "is already built; show_frondwise_ui: whether the interface side is shown "
             "from the start.")
        .def("render", &toggle_row::render,
             "Rebuild the header and the visibility of both sides from the two flags.")
        .def("register_ui", &toggle_row::register_ui, "frondwise_ui"_a.none(),
             "Hand over the built interface; ends the loading state.")
        .def("_get_loading_widget", &toggle_row::_get_loading_widget)
        .def("_get_show_static_html_button", &toggle_row::_get_show_static_html_button)
        .def("_get_show_frondwise_button", &toggle_row::_get_show_frondwise_button)
        .def("_maybe_notify_frondwise_ui", &toggle_row::_maybe_notify_frondwise_ui)
        .def("_click_show_frondwise_ui", &toggle_row::_click_show_frondwise_ui,
             "button"_a.none())
        .def("_click_show_static_html", &toggle_row::_click_show_static_html, "button"_a.none())
        .finish(&ToggleRow);
}

// ------------------------------------------------------------- display hooks

void pandas_display_df(nb::object df, nb::args, nb::kwargs) {
    helper("log_jupyter_action")("other", "JupyterCell", "pandas display(df)");
    nb::dict display_data = static_bundle(df);
    display_raw(display_data);
}

nb::object get_df_html_output(nb::object df) {
    nb::dict static_data = static_bundle(df);
    nb::object output = widgets().attr("Output")();
    // `with output: display(static_data, raw=True)`, with the statement's
    // semantics: __exit__ sees the error and may suppress it.
    output.attr("__enter__")();
    try {
        display_raw(static_data);
    } catch (nb::python_error &e) {
        nb::object exc = nb::borrow(e.value());
        nb::object suppressed = output.attr("__exit__")(
            exc.type(), exc, nb::steal(PyException_GetTraceback(exc.ptr())));
        if (!truthy(suppressed))
            throw;
        return output;
    }
    output.attr("__exit__")(nb::none(), nb::none(), nb::none());
    return output;
}

void display_rich_df(nb::object df, nb::object app) {
    nb::dict app_widget_data;
    app_widget_data["model_id"] = app.attr("_model_id");
    nb::dict full_widget_data = static_bundle(df);
    full_widget_data["application/vnd.jupyter.widget-view+json"] = app_widget_data;
    // Marked as an interface's output: where the interface's widgets are gone
    // with their kernel, the notebook shows the table of this bundle instead.
    frw::module_attr("display")(full_widget_data, "raw"_a = true,
                                "metadata"_a = frw::interface_output_metadata());
    frw::from("frondwise.helper.ui_framework", "_note_interface_output")(app);
}

// The name the interface gives the frame: the first variable of the user's
// that holds this very object, else a name that no variable uses yet. A name
// is never taken from IPython's output cache or from a variable that merely
// holds an equal frame (a cell ending in df.head() does not become "df"), so
// the interface never writes over a variable of the user's by mistake.
nb::object _get_df_name(nb::object df, nb::object symbols) {
    nb::object names = helper("get_dataframe_variable_names")(df, symbols);
    nb::object get = symbols.attr("get");
    for (nb::handle name : names) {
        if (!nb::isinstance<nb::str>(name) || frw::is_output_cache_name(name))
            continue;
        if (get(name).is(df))
            return nb::borrow(name);
    }
    nb::object contains = symbols.attr("__contains__");
    if (!truthy(contains("df")))
        return nb::str("df");
    for (long i = 2;; ++i) {
        nb::object candidate = nb::str("df_{}").format(i);
        if (!truthy(contains(candidate)))
            return candidate;
    }
}

// Whether `df` is being shown by IPython's display hook as the value of the
// cell's last expression (not by a display() call inside the cell), with the
// hook showing that one value only. The hook's own frame on the stack says
// so; the code running the cell is then the code that made the frame.
bool _is_cell_result(nb::object df) {
    nb::object hook_code;
    try {
        hook_code = frw::from("IPython.core.displayhook", "DisplayHook")
                        .attr("__call__")
                        .attr("__code__");
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ImportError))
            throw;
        return false;
    }
    for (nb::object frame = frw::import("sys").attr("_getframe")(); !frame.is_none();
         frame = frame.attr("f_back")) {
        if (!frame.attr("f_code").is(hook_code))
            continue;
        nb::object locals = frame.attr("f_locals");
        if (!locals.attr("get")("result").is(df))
            return false;
        // With "all" or "last", expressions before the last one are shown
        // too, and nothing tells which of them this one is.
        nb::object shell = nb::getattr(locals.attr("get")("self"), "shell", nb::none());
        nb::object mode = nb::getattr(shell, "ast_node_interactivity", nb::none());
        return mode.equal(nb::str("last_expr")) || mode.equal(nb::str("last_expr_or_assign"));
    }
    return false;
}

void frondwise_display_df(nb::object df, nb::args, nb::kwargs) {
    nb::object get_user_symbols = frw::from("frondwise.setup.user_symbols", "get_user_symbols");
    nb::handle m = frw::own_module();
    nb::object show_frondwise_ui = config().attr("SHOW_FRONDWISE_UI");
    helper("log_jupyter_action")("other", "JupyterCell",
                                 truthy(show_frondwise_ui) ? "frondwise display(df) - UI"
                                                            : "frondwise display(df) - static");
    nb::object df_html_output = m.attr("get_df_html_output")(df);
    nb::list outlet_children;
    outlet_children.append(df_html_output);
    nb::object df_outlet = widgets().attr("VBox")(outlet_children);
    nb::object toggle_row = m.attr("ToggleRow")(df, df_outlet, df_html_output,
                                                "show_frondwise_ui"_a = show_frondwise_ui);
    nb::list app_children;
    app_children.append(toggle_row);
    app_children.append(df_outlet);
    nb::object app_outlet = widgets().attr("VBox")(app_children);
    // The interface goes with its output: the page says when the output left
    // the notebook.
    app_outlet.attr("on_msg")(
        frw::from("frondwise.helper.ui_framework", "_interface_output_message"));
    m.attr("display_rich_df")(df, app_outlet);

    nb::object symbols = get_user_symbols();
    nb::object df_name = m.attr("_get_df_name")(df, symbols);
    // A frame held by no variable gets a fresh name, which the cell's own
    // code then binds, where the frame is the cell's value.
    bool unnamed = !symbols.attr("get")(df_name).is(df);
    bool cell_result = unnamed && truthy(m.attr("_is_cell_result")(df));
    // The interface is built in the background, maybe after later cells ran:
    // what the cell could read is taken now.
    nb::object cell_frames = frw::from("frondwise.frame_manager", "cell_frames")(symbols);
    m.attr("lazy_load_frondwise_ui")(df, toggle_row, symbols, df_name,
                                     "cell_result"_a = cell_result, "cell_frames"_a = cell_frames);
}

// The widget shown in place of an interface whose build failed. The failure
// goes to the error log and is recorded as a usage event.
nb::object _get_build_error_widget(nb::object exception) {
    nb::object description = nb::str("{}: {}").attr("format")(
        exception.type().attr("__name__"), exception);
    error_log::write("error", "Building the frondwise interface of a displayed DataFrame failed",
                     exception);
    try {
        helper("log_error")("notebook_display", "create_dataframe_ui", description);
    } catch (nb::python_error &e) {
        // The usage record is bookkeeping: the failure itself is in the error
        // log already and is shown below.
        if (!is_exception(e))
            throw;
    }
    nb::object html = nb::str(
        "<b>frondwise could not build the interactive interface of this DataFrame.</b><br>"
        "The static table stays available. The error was written to the frondwise error "
        "log:<br><code>") +
        frw::import("html").attr("escape")(description) + nb::str("</code>");
    try {
        return helper("notification")(html, "type"_a = "error");
    } catch (nb::python_error &e) {
        if (!is_exception(e))
            throw;
        error_log::write("error", "The error notification could not be built", e.value());
    }
    return widgets().attr("HTML")(html);
}

// The background job of one display: builds the interface and hands it, or
// the error shown in its place, to the toggle row.
void _load_frondwise_ui(nb::object df, nb::object toggle_row, nb::object symbols,
                        nb::object df_name, nb::object create_dataframe_ui,
                        nb::object cell_result, nb::object cell_frames) {
    nb::object register_ui = toggle_row.attr("register_ui");
    nb::object ui, failure;
    try {
        ui = create_dataframe_ui(df, "symbols"_a = symbols, "origin"_a = "notebook_display",
                                 "df_name"_a = df_name, "cell_result"_a = cell_result,
                                 "cell_frames"_a = cell_frames);
    } catch (nb::python_error &e) {
        if (!is_exception(e))
            throw;
        failure = nb::borrow(e.value());
    }
    if (failure.is_valid())
        ui = frw::module_attr("_get_build_error_widget")(failure);
    register_ui(ui);
}

void lazy_load_frondwise_ui(nb::object df, nb::object toggle_row, nb::object symbols,
                            nb::object df_name, nb::object cell_result,
                            nb::object cell_frames) {
    // A main window that cannot even be loaded is a failed build too: the
    // row shows the error instead of loading for good.
    nb::object create_dataframe_ui, failure;
    try {
        create_dataframe_ui = frw::from("frondwise.wrangler", "create_dataframe_ui");
    } catch (nb::python_error &e) {
        if (!is_exception(e))
            throw;
        failure = nb::borrow(e.value());
    }
    if (failure.is_valid()) {
        toggle_row.attr("register_ui")(frw::module_attr("_get_build_error_widget")(failure));
        return;
    }
    nb::object load = frw::import("functools").attr("partial")(
        frw::module_attr("_load_frondwise_ui"), df, toggle_row, symbols, df_name,
        create_dataframe_ui, nb::bool_(truthy(cell_result)), cell_frames);
    nb::object execute_asynchronously = helper("execute_asynchronously");
    execute_asynchronously(load);
}

void extend_pandas_notebook_display() {
    nb::handle m = frw::own_module();
    nb::setattr(m.attr("pd").attr("DataFrame"), "_ipython_display_",
                m.attr("frondwise_display_df"));
}

void reset_pandas_notebook_display() {
    nb::handle m = frw::own_module();
    nb::setattr(m.attr("pd").attr("DataFrame"), "_ipython_display_",
                m.attr("pandas_display_df"));
}

void define_display_hooks(nb::module_ &m) {
    // The two display functions are methods once installed on DataFrame, and
    // plain functions of the frame when called from the module.
    nb::cpp_function(&frondwise_display_df, nb::scope(m), nb::name("frondwise_display_df"),
                     nb::is_method(),
                     "Displays the interactive frondwise representation of a "
                     "pandas.Dataframe");
    nb::cpp_function(&pandas_display_df, nb::scope(m), nb::name("pandas_display_df"),
                     nb::is_method(),
                     "Displays the plain pandas representation of a pandas.Dataframe");

    m.def("get_df_html_output", &get_df_html_output, "df"_a,
          "Returns a widget that shows the static HTML representation of the passed "
          "Dataframe");
    m.def("display_rich_df", &display_rich_df, "df"_a, "app"_a,
          "Displays the Dataframe with the widget `app` as its widget view.");
    m.def("lazy_load_frondwise_ui", &lazy_load_frondwise_ui, "df"_a, "toggle_row"_a,
          "symbols"_a.none(), "df_name"_a.none(), "cell_result"_a.none() = false,
          "cell_frames"_a.none() = nb::none(),
          "Asynchronously creates and shows the frondwise Dataframe UI. cell_result: the "
          "frame is the value of the cell's last expression and held by no variable. "
          "cell_frames: the frames the namespace held when the cell ran.");
    m.def("_load_frondwise_ui", &_load_frondwise_ui, "df"_a, "toggle_row"_a,
          "symbols"_a.none(), "df_name"_a.none(), "create_dataframe_ui"_a,
          "cell_result"_a.none() = false, "cell_frames"_a.none() = nb::none());
    m.def("_is_cell_result", &_is_cell_result, "df"_a.none());
    m.def("_get_df_name", &_get_df_name, "df"_a, "symbols"_a);
    m.def("_get_build_error_widget", &_get_build_error_widget, "exception"_a);
    m.def("extend_pandas_notebook_display", &extend_pandas_notebook_display,
          "Changes the representation of all pandas.Dataframes to use the interactive "
          "frondwise representation");
    m.def("reset_pandas_notebook_display", &reset_pandas_notebook_display,
          "Reset the pandas.Dataframe representation to not include the rich frondwise UI");
}

// What the functions look up at each call, so that a test or a user can
// replace it.
void define_replaceable_names(nb::module_ &m) {
    m.attr("display") = frw::from("IPython.display", "display");
    m.attr("widgets") = frw::import("ipywidgets");
    m.attr("pd") = frw::import("pandas");
    m.attr("_config") = frw::import("frondwise.config");
    m.attr("Button") = frw::from("frondwise.widgets", "Button");
}

} // namespace

NB_MODULE(notebook_display, m) {
    frw::init_module(m);
    define_replaceable_names(m);
    define_ToggleRow(m);
    define_display_hooks(m);
}
