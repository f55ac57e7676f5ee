// The view framework: Viewable (a view that renders into a window),
// TabViewable (a view in a tab, re-rendered lazily), Transformation (one data
// step: form, code, execution and step record), Loader (code that makes a new
// frame and opens its interface), TabSection (the tabs of one frame's
// interface) and OutletManager (the pool of tab pages).
//
// Hooks are always called through the object (self.attr(...)) so that
// subclasses written in Python override them.
#include "frw.hpp"
#include "failure_report.hpp"

namespace {

using frw::truthy;
using frw::raise_not_implemented;
using frw::raise_frondwise_error;
using frw::escape;
using frw::pop;

frw::ClassRef Viewable, TabViewable, Transformation, Loader, TabSection, OutletManager;

// ---------------------------------------------------------------- helpers

nb::object this_module() { return frw::import("frondwise.helper.ui_framework"); }
nb::object mod_attr(const char *name) { return this_module().attr(name); }
nb::object widgets() { return frw::import("ipywidgets"); }
// Names the module imported from frondwise.helper.utils when it was loaded.
nb::object utils(const char *name) { return mod_attr(name); }

nb::dict copy_dict(nb::handle d) {
    if (!nb::isinstance<nb::dict>(d))
        return nb::borrow<nb::dict>(frw::import("builtins").attr("dict")(d));
    return nb::borrow<nb::dict>(nb::steal(PyDict_Copy(d.ptr())));
}

// A new list with the items of `h` (nb::list(h) would share a list).
nb::list list_copy(nb::handle h) {
    PyObject *l = PySequence_List(h.ptr());
    if (!l)
        throw nb::python_error();
    return nb::steal<nb::list>(l);
}

nb::tuple args_with(nb::handle first, nb::args args) {
    nb::list l;
    l.append(first);
    for (nb::handle a : args)
        l.append(a);
    return nb::tuple(l);
}

// A name the user may give to a frame: an identifier that is not a keyword.
bool is_valid_variable_name(nb::handle name) {
    if (!nb::isinstance<nb::str>(name) || !truthy(name.attr("isidentifier")()))
        return false;
    return !truthy(frw::import("keyword").attr("iskeyword")(name));
}

const char *const NAME_ERROR_TAIL_LINES[] = {
    "</b> is invalid because it is not a valid name for a Python variable.<br>",
    "<br>",
    "Please adjust the name and ensure the following:",
    "<ul>",
    "<li>The name contains no whitespace</li>",
    "<li>The name does not start with a number</li>",
    "<li>The name contains no special characters like !,#,@,%,$</li>",
    "<li>The name is not a Python keyword like class, def or if</li>",
    "</ul>",
    "<br>",
    "The following examples are valid names:",
    "<ul>",
    "<li>result</li>",
    "<li>dataframe_cleaned_2014</li>",
    "<li>df_IMPORTANT</li>",
    "</ul>",
};

[[noreturn]] void raise_name_error(nb::handle name) {
    std::string message = "The name of the new dataframe <b>" +
                          nb::cast<std::string>(escape(name));
    bool first = true;
    for (const char *line : NAME_ERROR_TAIL_LINES) {
        if (!first)
            message += "\n        ";
        message += line;
        first = false;
    }
    message += "\n        ";
    frw::raise(frw::from("frondwise.helper.error", "FrondwiseError"), message);
}

// A copy of an input frame that the step's code may change in place without
// touching the frame the user or the history holds. With copy-on-write
// (pandas 3, or the option switched on) a shallow copy protects the original
// and costs nothing; otherwise the data is copied.
nb::object protective_copy(nb::handle df) {
    nb::object pd = frw::import("pandas");
    std::string version = nb::cast<std::string>(pd.attr("__version__"));
    bool cow = version.size() > 1 && version[0] >= '3' && version[1] == '.';
    if (!cow) {
        try {
            cow = truthy(pd.attr("options").attr("mode").attr("copy_on_write"));
        } catch (nb::python_error &) {
            // A pandas without the option has no copy-on-write: the full copy
            // made then is always safe.
            cow = false;
        }
    }
    if (cow && nb::isinstance(df, pd.attr("DataFrame")))
        return df.attr("copy")("deep"_a = false);
    return df.attr("copy")();
}

// ---------------------------------------------------------------- Viewable

void viewable_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    std::string cls = frw::type_name(self);
    if (nb::len(args) != 0)
        frw::raise_value_error(cls + " only accepts keyword arguments, e.g. " + cls + "(df=df)");
    nb::dict rest = frw::fresh_dict(kwargs);
    nb::object frame_manager = pop(rest, "frame_manager", nb::none());
    nb::object df = pop(rest, "df", nb::none());
    nb::object symbols = pop(rest, "symbols", nb::none());
    if (symbols.is_none())
        symbols = nb::dict();
    if (!df.is_none()) {
        if (!nb::isinstance(df, frw::import("pandas").attr("DataFrame")))
            frw::raise_value_error(
                "The df keyword-argument needs to be a pandas.DataFrame or None but it is a " +
                frw::str(df.type()));
        nb::object FrameManager = frw::from("frondwise.frame_manager", "FrameManager");
        frame_manager = FrameManager(df, "symbols"_a = symbols);
    }
    self.attr("frame_manager") = frame_manager;
    self.attr("kwargs") = rest;
    self.attr("spacer") = mod_attr("VSpace")("lg");
    self.attr("_did_render_callbacks") = frw::callback_dispatcher();
}

void viewable_render(nb::object, nb::args, nb::kwargs) { raise_not_implemented(); }

nb::object viewable_get_exception_message(nb::object, nb::object) { return nb::none(); }

void viewable_start_render_lifecycle(nb::object self, nb::args args, nb::kwargs kwargs) {
    self.attr("render")(*args, **kwargs);
    utils("log_view")("views", self, "render view");
    self.attr("_did_render_callbacks")(self);
}

void viewable_setup_outlet(nb::object self, nb::args args, nb::kwargs kwargs) {
    if (nb::len(args) == 0)
        frw::raise_type_error(
            "Viewable._setup_outlet() missing 1 required positional argument: 'outlet'");
    nb::object outlet = args[0];
    nb::list rest_args;
    for (size_t i = 1; i < nb::len(args); ++i)
        rest_args.append(args[i]);
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object push = pop(kw, "push", nb::bool_(false));
    self.attr("outlet") = outlet;
    if (truthy(push))
        self.attr("outlet").attr("push_view")(self);
    else
        self.attr("outlet").attr("show_view")(self);
    self.attr("_start_render_lifecycle")(*nb::tuple(rest_args), **kw);
    self.attr("outlet").attr("show")();
}

void viewable_on_did_render(nb::object self, nb::object callback, nb::object remove) {
    self.attr("_did_render_callbacks").attr("register_callback")(callback, "remove"_a = remove);
}

void viewable_render_in(nb::object self, nb::args args, nb::kwargs kwargs) {
    self.attr("_setup_outlet")(*args, **kwargs);
}

void viewable_add_to(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    kw["push"] = true;
    self.attr("_setup_outlet")(*args, **kw);
}

void viewable_update(nb::object self) {
    if (truthy(self.attr("is_displayed")()))
        self.attr("_start_render_lifecycle")();
}

void viewable_set_content(nb::object self, nb::args embeddables, nb::kwargs) {
    nb::object box = widgets().attr("VBox")(nb::list(embeddables));
    self.attr("outlet").attr("set_content")(box);
}

void viewable_set_title(nb::object self, nb::object title) {
    self.attr("outlet").attr("set_title")(title);
}

void viewable_hide(nb::object self) { self.attr("outlet").attr("hide")(); }

nb::object viewable_is_displayed(nb::object self) {
    return self.attr("outlet").attr("does_display")(self);
}

nb::object viewable_is_visible(nb::object self) {
    nb::object displayed = self.attr("is_displayed")();
    if (!truthy(displayed))
        return displayed;
    return self.attr("outlet").attr("is_visible")();
}

nb::object viewable_get_df(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    if (fm.is_none())
        raise_frondwise_error(nb::str(
            "get_df() is not available because this viewable does not have a DataframeManager"));
    return fm.attr("get_current_df")();
}

// ---------------------------------------------------------------- TabViewable

void tab_viewable_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object parent_tabs = pop(kw, "parent_tabs", nb::none());
    frw::super(TabViewable, self).attr("__init__")(*args, **kw);
    self.attr("parent_tabs") = parent_tabs;
    self.attr("_df_is_outdated") = false;
}

void tab_viewable_df_did_change(nb::object self) { self.attr("_df_is_outdated") = true; }

void tab_viewable_tab_got_selected(nb::object self) {
    if (truthy(self.attr("_df_is_outdated"))) {
        self.attr("_df_is_outdated") = false;
        self.attr("render")();
    }
}

void tab_viewable_render_in(nb::object self, nb::object outlet) {
    if (nb::isinstance(outlet, mod_attr("Window")))
        frw::super(TabViewable, self).attr("render_in")(outlet);
    else
        outlet.attr("add_tab")(self);
}

void tab_viewable_set_content(nb::object self, nb::args embeddables, nb::kwargs) {
    nb::object box = widgets().attr("VBox")(nb::list(embeddables));
    box.attr("add_class")("frondwise-min-height-for-tab-viewables");
    self.attr("outlet").attr("set_content")(box);
}

// The frame manager of a view that is displayed on its own. A frame manager
// that already serves an interface keeps serving it: the new interface gets
// a frame manager of its own, over the same frame, name and namespace, so
// that neither interface takes the other's updates and cell.
nb::object own_frame_manager(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    if (fm.is_none())
        raise_frondwise_error(nb::str(
            "This view cannot be displayed on its own because it has no dataframe. "
            "Create it with a dataframe, for example <code>View(df=df)</code>."));
    bool taken = !nb::getattr(fm, "tab_section", nb::none()).is_none() ||
                 !nb::getattr(fm, "wrangler", nb::none()).is_none();
    if (!taken)
        return fm;
    nb::object FrameManager = frw::from("frondwise.frame_manager", "FrameManager");
    nb::object fresh_fm = FrameManager(fm.attr("get_current_df")(), "symbols"_a = fm.attr("symbols"),
                                       "df_name"_a = fm.attr("get_current_df_name")());
    self.attr("frame_manager") = fresh_fm;
    return fresh_fm;
}

void tab_viewable_display(nb::object self, nb::args, nb::kwargs) {
    nb::object Wrangler = frw::from("frondwise.wrangler", "Wrangler");
    nb::object fm = own_frame_manager(self);
    nb::object tab_section = TabSection.get()(fm);
    tab_section.attr("add_tab")(Wrangler("frame_manager"_a = fm, "parent_tabs"_a = tab_section),
                                "closable"_a = false);
    if (self.attr("parent_tabs").is_none())
        self.attr("parent_tabs") = tab_section;
    tab_section.attr("add_tab")(self, "closable"_a = false);
    frw::from("IPython.display", "display")(tab_section);
}

// ---------------------------------------------------------------- Transformation

void call_execute(nb::object target, nb::object) { target.attr("execute")(); }
void call_update_code_preview(nb::object target, nb::object) {
    target.attr("update_code_preview")();
}
void refresh_code_preview_after_render(nb::object view) {
    view.attr("_maybe_update_code_preview")();
}

void transformation_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(Transformation, self).attr("__init__")(*args, **kwargs);
    nb::object w = widgets();
    nb::object Text = mod_attr("Text"), Button = mod_attr("Button");
    nb::object spacer = self.attr("spacer");
    self.attr("result") = nb::none();
    self.attr("_frw_transformation_insight_outlet") = w.attr("VBox")();
    self.attr("code_preview_outlet") = w.attr("HTML")();
    self.attr("code_preview_update_button") = Button(
        "icon"_a = "refresh",
        "on_click"_a = frw::partial(nb::cpp_function(&call_update_code_preview), self));
    nb::list head;
    head.append(self.attr("code_preview_update_button"));
    head.append(w.attr("HTML")("<b>Code preview:</b>"));
    nb::list group;
    group.append(spacer);
    group.append(w.attr("HBox")(head));
    group.append(self.attr("code_preview_outlet"));
    self.attr("code_preview_group") = w.attr("VBox")(group);

    nb::object refresh = self.attr("_maybe_update_code_preview");
    self.attr("new_df_name_input") =
        Text("value"_a = self.attr("get_name_of_df")(), "description"_a = "New dataframe name",
             "on_change"_a = refresh, "width"_a = "lg", "execute"_a = self);
    self.attr("rename_df_group") =
        w.attr("VBox")(nb::make_tuple(spacer, self.attr("new_df_name_input")));
    self.attr("new_column_name_input") =
        Text("description"_a = "New column name", "on_change"_a = refresh, "width"_a = "lg",
             "execute"_a = self);
    self.attr("column_renaming_group") =
        w.attr("VBox")(nb::make_tuple(spacer, self.attr("new_column_name_input")));
    self.attr("execute_button") =
        Button("description"_a = "Execute", "style"_a = "primary",
               "on_click"_a = frw::partial(nb::cpp_function(&call_execute), self));
    self.attr("on_did_render")(mod_attr("_refresh_code_preview_after_render"));
}

void transformation_set_column(nb::object self, nb::object column) {
    self.attr("column") = column;
    self.attr("new_column_name_input").attr("value") = column;
}

nb::object transformation_get_name_of_df(nb::object self) {
    return self.attr("_get_old_df_name")();
}

// The preview shows the code as text: escaped, in a <pre> block.
nb::object transformation_code_preview_value(nb::object self) {
    nb::object code = nb::str(self.attr("get_final_code")());
    return nb::str("<pre class=\"frondwise-code-preview\"><code>{}</code></pre>")
        .attr("format")(escape(code));
}

void transformation_update_code_preview(nb::object self, nb::args, nb::kwargs) {
    nb::object value = self.attr("_get_code_preview_value")();
    self.attr("code_preview_outlet").attr("value") = value;
}

void transformation_maybe_update_code_preview(nb::object self, nb::args, nb::kwargs) {
    try {
        self.attr("update_code_preview")();
    } catch (nb::python_error &) {
        // An incomplete form has no code yet; the preview keeps its text.
    }
}

void transformation_set_content(nb::object self, nb::args embeddables, nb::kwargs) {
    nb::list content(embeddables);
    content.append(self.attr("spacer"));
    content.append(self.attr("execute_button"));
    nb::object box = widgets().attr("VBox")(content);
    nb::list frame_children;
    frame_children.append(box);
    nb::object frame = frw::from("frondwise.widgets.focus_frame", "FocusFrame")(frame_children);
    self.attr("outlet").attr("set_content")(frame);
}

void transformation_execute(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::tuple call_args = args_with(self, args);
    if (truthy(mod_attr("env").attr("DEACTIVATE_ASYNC_CALLS")))
        self.attr("_execute_internal")(*call_args, **kwargs);
    else
        self.attr("_execute_asynchronously_and_with_error_catching")(*call_args, **kwargs);
}

nb::object execute_async_body(nb::object self, nb::args args, nb::kwargs kwargs) {
    return self.attr("_execute_internal")(*args, **kwargs);
}

// What a failed recording has to put back: the history lists, the frames of
// their records (the frame manager releases old ones) and the user's
// variables that the write-back may touch.
struct Snapshot {
    nb::object previous_result;
    nb::object history, redo;          // copies of the lists, or None
    nb::list records;                  // (record, result_df) pairs
    nb::list variables;                // (name, present, value) triples
};

void remember_record(Snapshot &s, nb::handle step, nb::set &names) {
    nb::object record = nb::getattr(step, "result", nb::none());
    if (!nb::isinstance<nb::dict>(record))
        return;
    nb::dict r = nb::borrow<nb::dict>(record);
    if (r.contains("result_df"))
        s.records.append(nb::make_tuple(r, r["result_df"]));
    if (r.contains("new_df_name"))
        names.add(r["new_df_name"]);
}

Snapshot take_snapshot(nb::object self, nb::object fm, nb::handle new_name) {
    Snapshot s;
    s.previous_result = self.attr("result");
    nb::set names;
    names.add(new_name);
    nb::object original_name = nb::getattr(fm, "_original_df_name", nb::none());
    if (!original_name.is_none())
        names.add(original_name);
    s.history = nb::none();
    s.redo = nb::none();
    nb::object history = nb::getattr(fm, "transformations", nb::none());
    nb::object redo = nb::getattr(fm, "redo_transformations", nb::none());
    if (nb::isinstance<nb::list>(history)) {
        s.history = list_copy(history);
        for (nb::handle step : history)
            remember_record(s, step, names);
    }
    if (nb::isinstance<nb::list>(redo)) {
        s.redo = list_copy(redo);
        for (nb::handle step : redo)
            remember_record(s, step, names);
    }
    nb::object symbols = nb::getattr(fm, "symbols", nb::none());
    if (nb::isinstance<nb::dict>(symbols)) {
        nb::dict ns = nb::borrow<nb::dict>(symbols);
        for (nb::handle name : names) {
            bool present = ns.contains(name);
            s.variables.append(
                nb::make_tuple(name, present, present ? nb::object(ns[name]) : nb::none()));
        }
    }
    return s;
}

void restore_snapshot(nb::object self, nb::object fm, const Snapshot &s) {
    self.attr("result") = s.previous_result;
    nb::object history = nb::getattr(fm, "transformations", nb::none());
    if (!s.history.is_none() && nb::isinstance<nb::list>(history))
        history.attr("__setitem__")(frw::import("builtins").attr("slice")(nb::none()), s.history);
    nb::object redo = nb::getattr(fm, "redo_transformations", nb::none());
    if (!s.redo.is_none() && nb::isinstance<nb::list>(redo))
        redo.attr("__setitem__")(frw::import("builtins").attr("slice")(nb::none()), s.redo);
    for (nb::handle pair : s.records)
        pair[0]["result_df"] = pair[1];
    nb::object symbols = nb::getattr(fm, "symbols", nb::none());
    if (nb::isinstance<nb::dict>(symbols)) {
        nb::dict ns = nb::borrow<nb::dict>(symbols);
        for (nb::handle v : s.variables) {
            if (truthy(v[1]))
                ns[v[0]] = v[2];
            else if (ns.contains(v[0]))
                PyDict_DelItem(ns.ptr(), v[0].ptr());
        }
    }
}

// After a rollback the main window and the cell are brought back to the
// restored history; their own errors must not hide the original one.
void renotify_quietly(nb::object fm) {
    for (const char *name : {"_notify_df_did_change", "_update_jupyter_cell"}) {
        try {
            nb::object fn = nb::getattr(fm, name, nb::none());
            if (!fn.is_none())
                fn();
        } catch (nb::python_error &e) {
            frw_helper::report_failure_quietly(
                e, "frondwise: the interface could not follow a rolled back step");
        }
    }
}

nb::object transformation_execute_internal(nb::object self, nb::args, nb::kwargs) {
    self.attr("_if_new_df_name_is_invalid_raise_error")();
    if (!truthy(self.attr("is_valid_transformation")()))
        return nb::bool_(false);
    nb::object is_update = self.attr("_is_update")();

    nb::dict record;
    record["result_df"] = self.attr("get_result_df")();
    record["description"] = self.attr("get_description")();
    record["code"] = self.attr("get_code")();
    record["type"] = self.attr("_get_type")();
    record["old_df_name"] = self.attr("_get_old_df_name")();
    record["new_df_name"] = self.attr("_get_new_df_name")();
    record["preview_columns_selection"] = self.attr("get_preview_columns_selection")();

    nb::object fm = self.attr("frame_manager");
    Snapshot snapshot = take_snapshot(self, fm, record["new_df_name"]);
    self.attr("result") = record;
    try {
        self.attr("_log_metainfos")("is_update"_a = is_update);
        fm.attr("update_transformation")(self);
    } catch (nb::python_error &) {
        // A step that could not be recorded leaves no trace: the record, the
        // history and the user's variables are put back as they were.
        restore_snapshot(self, fm, snapshot);
        renotify_quietly(fm);
        throw;
    }
    nb::object insight;
    try {
        insight = self.attr("get_transformation_insight")();
    } catch (nb::python_error &e) {
        // The step is recorded; a failing insight only reports itself.
        nb::object message = nb::str("The step was executed, but its summary failed: {}")
                                 .attr("format")(escape(nb::str(nb::borrow(e.value()))));
        insight = mod_attr("notification")(message, "warning");
    }
    nb::list children;
    children.append(insight);
    self.attr("_frw_transformation_insight_outlet").attr("children") = children;
    // The preview shows the code of what was just run.
    self.attr("_maybe_update_code_preview")();
    return nb::bool_(true);
}

void transformation_log_metainfos(nb::object self, nb::object is_update) {
    const char *action = truthy(is_update) ? "execute update" : "execute first time";
    nb::object info = self.attr("get_metainfos")();
    info["renamed_df"] = self.attr("df_was_renamed")();
    utils("log_action")("transformation", self.attr("result")["type"], action,
                        **nb::borrow<nb::dict>(info));
}

nb::object transformation_get_metainfos(nb::object) { return nb::dict(); }

nb::object transformation_is_update(nb::object self) {
    return nb::bool_(!self.attr("result").is_none());
}

nb::object require_frame_manager(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    if (fm.is_none())
        raise_frondwise_error(nb::str(
            "This transformation has no dataframe. Create it with "
            "<code>frame_manager=...</code> or <code>df=...</code>."));
    return fm;
}

// Whether running the step again edits its entry in the history: it is the
// newest step and the frame before it is still held (the frame manager's
// rule). Any other run is a new step on the current frame, so an executed
// step never reaches for a frame that the frame manager has released.
bool edits_its_entry(nb::object self, nb::object fm) {
    return !self.attr("result").is_none() && !truthy(fm.attr("is_new_transformation")(self));
}

nb::object transformation_get_old_df_name(nb::object self) {
    nb::object fm = require_frame_manager(self);
    if (!edits_its_entry(self, fm))
        return fm.attr("get_current_df_name")();
    return fm.attr("get_penultimate_df_name")();
}

nb::object transformation_get_new_df_name(nb::object self) {
    return nb::str(self.attr("new_df_name_input").attr("value")).attr("strip")();
}

nb::object transformation_df_was_renamed(nb::object self) {
    nb::object old_name = nb::str(self.attr("_get_old_df_name")());
    nb::object new_name = nb::str(self.attr("_get_new_df_name")());
    return nb::bool_(!old_name.equal(new_name));
}

nb::object transformation_is_valid(nb::object) { return nb::bool_(true); }

void transformation_check_name(nb::object self) {
    nb::object name = self.attr("_get_new_df_name")();
    if (!is_valid_variable_name(name))
        raise_name_error(name);
}

nb::object transformation_get_df(nb::object self) {
    nb::object fm = require_frame_manager(self);
    if (!edits_its_entry(self, fm))
        return fm.attr("get_current_df")();
    return fm.attr("get_penultimate_df")();
}

nb::object transformation_get_final_code(nb::object self) {
    nb::object code = frw::import("textwrap").attr("dedent")(self.attr("get_code")());
    nb::object old_name = self.attr("_get_old_df_name")();
    nb::object new_name = self.attr("_get_new_df_name")();
    return utils("replace_code_placeholder")(code, "old_df_name"_a = old_name,
                                             "new_df_name"_a = new_name);
}

nb::dict step_namespace(nb::object self) {
    nb::object fm = require_frame_manager(self);
    nb::dict symbols = copy_dict(fm.attr("symbols"));
    symbols["pd"] = frw::import("pandas");
    symbols["np"] = frw::import("numpy");
    return symbols;
}

nb::object transformation_eval_code(nb::object self, nb::object code) {
    nb::dict symbols = step_namespace(self);
    nb::object old_name = self.attr("_get_old_df_name")();
    symbols[old_name] = self.attr("get_df")();
    nb::object expression = utils("replace_code_placeholder")(code, "old_df_name"_a = old_name);
    return frw::import("builtins").attr("eval")(expression, symbols);
}

nb::object transformation_get_result_df(nb::object self) {
    nb::dict symbols = step_namespace(self);
    symbols[self.attr("_get_old_df_name")()] = protective_copy(self.attr("get_df")());
    nb::object code = self.attr("get_final_code")();
    if (truthy(mod_attr("DEBUG_CODE")))
        frw::from("IPython.display", "display")(code);
    nb::object builtins = frw::import("builtins");
    builtins.attr("exec")(builtins.attr("compile")(code, "<frondwise step>", "exec"), symbols);
    return symbols[self.attr("_get_new_df_name")()];
}

nb::object raise_not_implemented_method(nb::object) { raise_not_implemented(); }

nb::object transformation_get_insight(nb::object) { return widgets().attr("VBox")(); }

nb::object transformation_get_preview_columns_selection(nb::object self) {
    if (truthy(self.attr("reset_preview_columns_selection")()))
        return nb::none();
    return require_frame_manager(self).attr("get_preview_columns_selection")();
}

nb::object transformation_reset_preview(nb::object) { return nb::bool_(false); }

nb::object transformation_get_type(nb::object self) { return nb::str(frw::type_name(self).c_str()); }

void transformation_display(nb::object self, nb::args, nb::kwargs) {
    nb::object Wrangler = frw::from("frondwise.wrangler", "Wrangler");
    nb::object fm = own_frame_manager(self);
    nb::object tab_section = TabSection.get()(fm);
    nb::object wrangler = Wrangler("frame_manager"_a = fm, "parent_tabs"_a = tab_section);
    tab_section.attr("add_tab")(wrangler, "closable"_a = false);
    wrangler.attr("display_transformation")(self);
    frw::from("IPython.display", "display")(tab_section);
}

// ---------------------------------------------------------------- Loader

void loader_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object symbols = pop(kw, "symbols", nb::none());
    nb::object parent_outlet = pop(kw, "parent_outlet", nb::none());
    frw::super(Loader, self).attr("__init__")(*args, **kw);
    // Each loader has its own namespace and outlet unless it is given some.
    self.attr("symbols") = symbols.is_none() ? nb::dict() : symbols;
    self.attr("_parent_outlet") = parent_outlet.is_none() ? widgets().attr("VBox")() : parent_outlet;
    self.attr("frame_manager") = nb::none();
    self.attr("new_df_name_input") = mod_attr("Text")(
        "value"_a = self.attr("new_df_name_placeholder"), "description"_a = "Dataframe name",
        "width"_a = "lg", "execute"_a = self);
    self.attr("new_df_name_group") =
        widgets().attr("VBox")(nb::make_tuple(self.attr("spacer"), self.attr("new_df_name_input")));
    self.attr("execute_button") =
        mod_attr("Button")("description"_a = "Execute", "style"_a = "primary",
                           "on_click"_a = frw::partial(nb::cpp_function(&call_execute), self));
}

void loader_execute(nb::object self, nb::args args, nb::kwargs kwargs) {
    transformation_execute(self, args, kwargs);
}

nb::object loader_execute_internal(nb::object self, nb::args, nb::kwargs) {
    self.attr("_if_new_df_name_is_invalid_raise_error")();
    nb::object previous = self.attr("frame_manager");
    nb::object initial_user_code =
        previous.is_none() ? nb::none() : previous.attr("get_initial_user_code")();
    nb::object df_name = self.attr("_get_new_df_name")();
    nb::object code = self.attr("get_final_code")();
    nb::object df = mod_attr("exec_code")(code, "symbols"_a = self.attr("symbols"),
                                          "result_name"_a = df_name, "manipulate_symbols"_a = true);
    nb::object FrameManager = frw::from("frondwise.frame_manager", "FrameManager");
    nb::object fm = FrameManager(df, self.attr("symbols"), "setup_code"_a = code,
                                 "df_name"_a = df_name, "initial_user_code"_a = initial_user_code);
    nb::object tab_section = TabSection.get()(fm);
    // The loader's own tab works on the new frame from here on.
    self.attr("frame_manager") = fm;
    try {
        tab_section.attr("add_tab")(self, "closable"_a = false);
        nb::object Wrangler = frw::from("frondwise.wrangler", "Wrangler");
        tab_section.attr("add_tab")(Wrangler("frame_manager"_a = fm, "parent_tabs"_a = tab_section),
                                    "closable"_a = false);
    } catch (nb::python_error &) {
        self.attr("frame_manager") = previous;
        throw;
    }
    self.attr("parent_tabs") = tab_section;
    nb::list children;
    children.append(tab_section);
    self.attr("_parent_outlet").attr("children") = children;
    return nb::none();
}

void loader_check_name(nb::object self) { transformation_check_name(self); }

nb::object loader_get_final_code(nb::object self) {
    nb::object code = frw::import("textwrap").attr("dedent")(self.attr("get_code")());
    return utils("replace_code_placeholder")(code,
                                             "new_df_name"_a = self.attr("_get_new_df_name")());
}

nb::object user_symbols() {
    try {
        return frw::from("frondwise.setup.user_symbols", "get_user_symbols")();
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ImportError))
            throw;
    }
    nb::object shell = frw::from("IPython", "get_ipython")();
    if (shell.is_none())
        return nb::dict();
    return shell.attr("user_ns");
}

void loader_display(nb::object self, nb::args, nb::kwargs) {
    self.attr("symbols") = user_symbols();
    nb::object window = mod_attr("WindowWithLoaderAndErrorModal")();
    self.attr("_parent_outlet") = window;
    self.attr("render_in")(window);
    frw::from("IPython.display", "display")(window);
}

// ---------------------------------------------------------------- TabSection

void section_activate_clicked(nb::object section, nb::object tab_window, nb::object) {
    section.attr("activate_tab")(tab_window);
}
void section_close_clicked(nb::object section, nb::object tab_window, nb::object) {
    section.attr("remove_tab")(tab_window);
}

void section_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("TabSection.__init__", args, kwargs, {{"frame_manager", nb::none()}}, 1, false);
    if (!p.given("frame_manager"))
        frw::raise_type_error(
            "TabSection.__init__() missing 1 required positional argument: 'frame_manager'");
    frw::super(TabSection, self).attr("__init__")();
    self.attr("add_class")("frondwise-ui");
    nb::object fm = p["frame_manager"];
    self.attr("frame_manager") = fm;
    fm.attr("register_tab_section")(self);
    self.attr("tab_windows") = nb::list();
    self.attr("active_window") = nb::none();
    nb::object header = widgets().attr("HBox")();
    header.attr("add_class")("frondwise-tab-header");
    self.attr("header") = header;
    self.attr("main_outlet") = OutletManager.get()();
    self.attr("render")();
    self.attr("children") = nb::make_tuple(header, self.attr("main_outlet"));
}

void section_render(nb::object self) {
    nb::list tabs;
    nb::object windows = self.attr("tab_windows");
    for (nb::handle w : windows)
        tabs.append(w.attr("tab"));
    nb::object header = self.attr("header");
    header.attr("children") = tabs;
    if (nb::len(windows) > 1)
        header.attr("remove_class")("frondwise-hidden");
    else
        header.attr("add_class")("frondwise-hidden");
}

void section_activate_tab(nb::object self, nb::object tab_window) {
    nb::object active = self.attr("active_window");
    if (!active.is_none()) {
        active.attr("tab").attr("remove_class")("frondwise-tab-active");
        active.attr("outlet").attr("add_class")("frondwise-hidden");
    }
    tab_window.attr("tab").attr("add_class")("frondwise-tab-active");
    tab_window.attr("outlet").attr("remove_class")("frondwise-hidden");
    // The section's state follows the classes even when the view's re-render fails.
    try {
        tab_window.attr("tab_got_selected")();
    } catch (...) {
        self.attr("active_window") = tab_window;
        self.attr("render")();
        throw;
    }
    self.attr("active_window") = tab_window;
    self.attr("render")();
}

nb::object section_new_active(nb::object self, nb::object closed) {
    nb::list windows = nb::borrow<nb::list>(self.attr("tab_windows"));
    long old_index = nb::cast<long>(windows.attr("index")(closed));
    long n = (long) nb::len(windows);
    if (old_index >= n - 1)
        return windows[n - 2];
    return windows[old_index + 1];
}

void section_remove_tab(nb::object self, nb::object tab_window) {
    if (tab_window.is(self.attr("active_window"))) {
        nb::list windows = nb::borrow<nb::list>(self.attr("tab_windows"));
        if (nb::len(windows) > 1)
            self.attr("activate_tab")(self.attr("_get_new_active_tab_window")(tab_window));
        else
            // The last tab has no successor: nothing stays active.
            self.attr("active_window") = nb::none();
    }
    tab_window.attr("outlet").attr("children") = nb::list();
    try {
        self.attr("tab_windows").attr("remove")(tab_window);
    } catch (nb::python_error &e) {
        // A tab closed twice (two clicks before the first was handled) is
        // no longer in the list: nothing to remove.
        if (!e.matches(PyExc_ValueError))
            throw;
    }
    self.attr("render")();
}

void section_add_tab(nb::object self, nb::object viewable, nb::object closable) {
    nb::object Tab = frw::from("frondwise.widgets", "Tab");
    nb::object new_tab = Tab("closable"_a = closable);
    nb::object outlet = self.attr("main_outlet").attr("get_new_outlet")();
    nb::object tab_window = mod_attr("TabWindow")(self, viewable, new_tab, outlet);
    new_tab.attr("on_click")(frw::import("functools").attr("partial")(
        nb::cpp_function(&section_activate_clicked), self, tab_window));
    new_tab.attr("on_close")(frw::import("functools").attr("partial")(
        nb::cpp_function(&section_close_clicked), self, tab_window));
    viewable.attr("render_in")(tab_window);
}

void section_register_window(nb::object self, nb::object tab_window) {
    self.attr("tab_windows").attr("append")(tab_window);
}

void section_df_did_change(nb::object self) {
    nb::list windows = list_copy(self.attr("tab_windows"));
    for (nb::handle w : windows)
        w.attr("df_did_change")();
}

void section_show_ui(nb::object self) {
    nb::object active = self.attr("active_window");
    if (truthy(active))
        active.attr("tab_got_selected")();
}

// ---------------------------------------------------------------- OutletManager

nb::object outlets_new(nb::object) {
    nb::list outlets;
    nb::object VBox = widgets().attr("VBox");
    for (int i = 0; i < 10; ++i)
        outlets.append(VBox());
    return outlets;
}

void outlets_init(nb::object self) {
    frw::super(OutletManager, self).attr("__init__")();
    nb::object outlets = self.attr("_new_outlets")();
    self.attr("outlets") = outlets;
    self.attr("children") = outlets;
}

nb::object outlets_index_of_empty(nb::object self) {
    nb::object outlets = self.attr("outlets");
    size_t i = 0;
    for (nb::handle o : outlets) {
        if (nb::len(nb::object(o.attr("children"))) == 0)
            return nb::int_(i);
        ++i;
    }
    return nb::none();
}

nb::object outlets_get_new(nb::object self) {
    nb::object index = self.attr("_get_index_of_empty_outlet")();
    long new_index = nb::cast<long>(index);
    nb::list outlets = nb::borrow<nb::list>(self.attr("outlets"));
    if (new_index == (long) nb::len(outlets) - 1) {
        nb::object batch = self.attr("_new_outlets")();
        outlets[new_index].attr("children") = batch;
        nb::list joined = list_copy(outlets);
        for (nb::handle o : batch)
            joined.append(o);
        self.attr("outlets") = joined;
        new_index += 1;
        return joined[new_index];
    }
    return outlets[new_index];
}

} // namespace

NB_MODULE(ui_framework, m) {
    frw::init_module(m);
    nb::object ipywidgets = frw::import("ipywidgets");
    nb::object object = frw::import("builtins").attr("object");

    m.attr("textwrap") = frw::import("textwrap");
    m.attr("display") = frw::from("IPython.display", "display");
    m.attr("widgets") = ipywidgets;
    m.attr("pd") = frw::import("pandas");
    m.attr("np") = frw::import("numpy");
    m.attr("env") = frw::import("frondwise._environment");
    m.attr("DEBUG_CODE") = frw::from("frondwise.helper.execution", "DEBUG_CODE");
    m.attr("exec_code") = frw::from("frondwise.helper.execution", "exec_code");
    m.attr("FrondwiseError") = frw::from("frondwise.helper.error", "FrondwiseError");
    nb::object helper_utils = frw::import("frondwise.helper.utils");
    for (const char *name : {"log_action", "log_view", "replace_code_placeholder"})
        m.attr(name) = helper_utils.attr(name);
    nb::object outlets = frw::import("frondwise.helper.gui_outlets");
    for (const char *name : {"show_loader_and_maybe_error_modal", "TabWindow", "Window",
                             "WindowToBeOverriden", "WindowWithLoaderAndErrorModal", "VSpace",
                             "notification"})
        m.attr(name) = outlets.attr(name);
    m.attr("Text") = frw::from("frondwise.widgets.text", "Text");
    m.attr("Button") = frw::from("frondwise.widgets.button", "Button");
    m.attr("_refresh_code_preview_after_render") =
        nb::cpp_function(&refresh_code_preview_after_render, nb::name("_refresh_code_preview_after_render"));
    nb::object decorate = outlets.attr("show_loader_and_maybe_error_modal");

    // ------------------------------------------------------------ Viewable
    {
        frw::ClassBuilder b(m, "Viewable", object,
                            "Base class of every view.\n\n"
                            "- You have to override the `render` method to define the visual "
                            "output.\n"
                            "- You have to call the `render_in` or `add_to` method to add the "
                            "Viewable to a displayed Window.\n"
                            "- Additionally, you might want to override the "
                            "`get_exception_message` method.\n"
                            "- Methods that you can use: `set_content`, `set_title`, "
                            "`on_did_render`, `update`, `hide`, `is_displayed`, `is_visible`, "
                            "`get_df`.");
        b.attr("outlet", outlets.attr("WindowToBeOverriden")())
            .def("render", &viewable_render,
                 "TO BE OVERRIDEN: build the view's widgets and hand them to set_title and "
                 "set_content.")
            .def("get_exception_message", &viewable_get_exception_message, "exception"_a.none(),
                 "CAN BE OVERRIDEN: return a widget that explains `exception` to the user, or "
                 "None for the default message.")
            .def("__init__", &viewable_init)
            .def("_start_render_lifecycle", &viewable_start_render_lifecycle)
            .def("_setup_outlet", &viewable_setup_outlet)
            .def("on_did_render", &viewable_on_did_render, "callback"_a.none(),
                 "remove"_a.none() = false,
                 "Register (or with remove=True unregister) a callback that is called with the "
                 "view after every render.")
            .def("render_in", &viewable_render_in, "Show the view in `outlet` instead of what it showed.")
            .def("add_to", &viewable_add_to, "Show the view on top of the views of `outlet`.")
            .def("update", &viewable_update, "Render the view again if it is displayed.")
            .def("set_content", &viewable_set_content,
                 "Make the given widgets, in a vertical box, the content of the window.")
            .def("set_title", &viewable_set_title, "title"_a.none())
            .def("hide", &viewable_hide)
            .def("is_displayed", &viewable_is_displayed)
            .def("is_visible", &viewable_is_visible)
            .def("get_df", &viewable_get_df, "The current dataframe of the frame manager.")
            .finish(&Viewable);
    }

    // ------------------------------------------------------------ TabViewable
    frw::ClassBuilder(m, "TabViewable", Viewable,
                      "Base class for Viewables that can be shown within a TabSection.\n\n"
                      "In contrast to a Viewable, a TabViewable also receives the events "
                      "`df_did_change` and `tab_got_selected`: after a change of the dataframe "
                      "it is marked outdated and renders again when its tab is selected.\n\n"
                      "Attention: the outlet should always be a `TabWindow`")
        .def("__init__", &tab_viewable_init)
        .def("df_did_change", &tab_viewable_df_did_change,
             "Call this method when the DataFrame did change")
        .def("tab_got_selected", &tab_viewable_tab_got_selected,
             "Call this method when the tab of this TabViewable got selected")
        .def("render_in", &tab_viewable_render_in, "outlet"_a.none(),
             "Show the view in a Window, or in a new tab of a TabSection.")
        .def("set_content", &tab_viewable_set_content)
        .def("_ipython_display_", &tab_viewable_display)
        .finish(&TabViewable);

    // ------------------------------------------------------------ Transformation
    {
        frw::ClassBuilder b(m, "Transformation", Viewable,
                            "The base class for Transformations.\n\n"
                            "A Transformation transforms a DataFrame into another DataFrame by "
                            "some data manipulation. It has a visual representation of its "
                            "state: it is a Viewable. External users get it as "
                            "`TransformationPlugin`.");
        nb::object body = nb::cpp_function(
            &execute_async_body, nb::scope(b.scope()),
            nb::name("_execute_asynchronously_and_with_error_catching"), nb::is_method());
        nb::delattr(b.scope(), "_execute_asynchronously_and_with_error_catching");
        b.def("__init__", &transformation_init)
            .def("set_column", &transformation_set_column, "column"_a.none())
            .def("get_name_of_df", &transformation_get_name_of_df)
            .def("_get_code_preview_value", &transformation_code_preview_value)
            .def("update_code_preview", &transformation_update_code_preview)
            .def("_maybe_update_code_preview", &transformation_maybe_update_code_preview)
            .def("set_content", &transformation_set_content)
            .def("execute", &transformation_execute, "Run the step.")
            .attr("_execute_asynchronously_and_with_error_catching", decorate(body))
            .def("_execute_internal", &transformation_execute_internal)
            .def("_log_metainfos", &transformation_log_metainfos, "is_update"_a.none() = false)
            .def("get_metainfos", &transformation_get_metainfos,
                 "CAN BE OVERRIDEN: further fields of the usage event, as a new dict.")
            .def("_is_update", &transformation_is_update)
            .def("_get_old_df_name", &transformation_get_old_df_name)
            .def("_get_new_df_name", &transformation_get_new_df_name)
            .def("df_was_renamed", &transformation_df_was_renamed)
            .def("is_valid_transformation", &transformation_is_valid,
                 "CAN BE OVERRIDEN: return True to run the step, False to stop silently, or "
                 "raise FrondwiseError with an HTML message for the user.")
            .def("_if_new_df_name_is_invalid_raise_error", &transformation_check_name)
            .def("get_df", &transformation_get_df)
            .def("get_final_code", &transformation_get_final_code,
                 "The code a user would have to write to get the same result.")
            .def("eval_code", &transformation_eval_code, "code"_a.none(),
                 "Evaluate an expression that may contain DF_OLD as if the user wrote it.")
            .def("get_result_df", &transformation_get_result_df,
                 "Run the final code and return the new dataframe.")
            .def("get_description", &raise_not_implemented_method,
                 "CAN BE OVERRIDEN: an HTML text that describes the step.")
            .def("get_code", &raise_not_implemented_method,
                 "SHOULD BE OVERRIDEN: pandas code of the step, written against the "
                 "placeholders DF_OLD and DF_NEW.")
            .def("get_transformation_insight", &transformation_get_insight,
                 "CAN BE OVERRIDEN: a widget that tells something about the executed step.")
            .def("get_preview_columns_selection", &transformation_get_preview_columns_selection)
            .def("reset_preview_columns_selection", &transformation_reset_preview,
                 "CAN BE OVERRIDEN: whether the preview column selection is reset after the "
                 "step.")
            .def("_get_type", &transformation_get_type)
            .def("_ipython_display_", &transformation_display)
            .finish(&Transformation);
    }

    // ------------------------------------------------------------ Loader
    {
        frw::ClassBuilder b(m, "Loader", TabViewable,
                            "Base class of views whose code creates a new dataframe and opens "
                            "the interface for it. External users get it as `LoaderPlugin`.");
        nb::object body = nb::cpp_function(
            &execute_async_body, nb::scope(b.scope()),
            nb::name("_execute_asynchronously_and_with_error_catching"), nb::is_method());
        nb::delattr(b.scope(), "_execute_asynchronously_and_with_error_catching");
        b.attr("new_df_name_placeholder", nb::str("data"))
            .def("__init__", &loader_init)
            .def("execute", &loader_execute, "Load the data.")
            .attr("_execute_asynchronously_and_with_error_catching", decorate(body))
            .def("_execute_internal", &loader_execute_internal)
            .def("_get_new_df_name", &transformation_get_new_df_name)
            .def("_if_new_df_name_is_invalid_raise_error", &loader_check_name)
            .def("get_final_code", &loader_get_final_code,
                 "The code a user would have to write to get the same dataframe.")
            .def("get_code", &raise_not_implemented_method,
                 "SHOULD BE OVERRIDEN: the code that binds the new dataframe to DF_NEW.")
            .def("_ipython_display_", &loader_display)
            .finish(&Loader);
    }

    // ------------------------------------------------------------ TabSection
    frw::ClassBuilder(m, "TabSection", ipywidgets.attr("VBox"),
                      "A TabSection has a header with many tabs where the user can switch "
                      "between tabs, and, potentially, close tabs.")
        .def("__init__", &section_init)
        .def("render", &section_render)
        .def("activate_tab", &section_activate_tab, "tab_window"_a.none())
        .def("_get_new_active_tab_window", &section_new_active, "closed_tab_window"_a.none())
        .def("remove_tab", &section_remove_tab, "tab_window"_a.none())
        .def("add_tab", &section_add_tab, "viewable"_a.none(), "closable"_a.none() = true)
        .def("register_window", &section_register_window, "tab_window"_a.none())
        .def("df_did_change", &section_df_did_change, "Notify all tabs that the DataFrame did change")
        .def("show_ui", &section_show_ui, "Show the user interface")
        .finish(&TabSection);

    // ------------------------------------------------------------ OutletManager
    frw::ClassBuilder(m, "OutletManager", ipywidgets.attr("VBox"),
                      "A pool of outlets (empty VBoxes) that are already displayed.\n\n"
                      "In contrast to a single outlet there is no flickering when a widget is "
                      "assigned to some outlet's children, because new, empty widgets are "
                      "added to the children of a still-empty VBox instead of many children "
                      "of one outlet being overwritten.")
        .def("__init__", &outlets_init)
        .def("get_new_outlet", &outlets_get_new)
        .def("_new_outlets", &outlets_new)
        .def("_get_index_of_empty_outlet", &outlets_index_of_empty)
        .finish(&OutletManager);
}
