// Transformation (one data step: form, code, execution and step record) and
// Loader (code that makes a new frame and opens its interface).
//
// Hooks are always called through the object (self.attr(...)) so that
// subclasses written in Python override them.
#pragma once

#include "failure_report.hpp"
#include "ui_framework_base.hpp"
#include "ui_framework_form_role.hpp"
#include "ui_framework_refusals.hpp"
#include "ui_framework_views.hpp"
#include "widget_release.hpp"

namespace ui_framework {

// A copy of an input frame that the step's code may change in place without
// touching the frame the user or the history holds. With copy-on-write
// (pandas 3, or the option switched on) a shallow copy protects the original
// and costs nothing; otherwise the data is copied.
inline nb::object protective_copy(nb::handle df) {
    nb::object pd = module_attr("pd");
    bool cow = frw::copy_on_write();
    if (cow && nb::isinstance(df, pd.attr("DataFrame")))
        return df.attr("copy")("deep"_a = false);
    return df.attr("copy")();
}

// What a failed recording has to put back: the history lists, the frames of
// their records (the frame manager releases old ones) and the user's
// variables that the write-back may touch.
struct Snapshot {
    nb::object previous_result;
    nb::object history, redo; // copies of the lists, or None
    nb::list records;         // (record, result_df) pairs
    nb::list variables;       // (name, present, value) triples

    Snapshot(nb::object step, nb::object fm, nb::handle new_name) {
        previous_result = step.attr("result");
        nb::set names;
        names.add(new_name);
        nb::object original_name = nb::getattr(fm, "_original_df_name", nb::none());
        if (!original_name.is_none())
            names.add(original_name);
        history = copy_of_list(fm, "transformations", names);
        redo = copy_of_list(fm, "redo_transformations", names);
        nb::object symbols = nb::getattr(fm, "symbols", nb::none());
        if (nb::isinstance<nb::dict>(symbols)) {
            nb::dict ns = nb::borrow<nb::dict>(symbols);
            for (nb::handle name : names) {
                bool present = ns.contains(name);
                variables.append(
                    nb::make_tuple(name, present, present ? nb::object(ns[name]) : nb::none()));
            }
        }
    }

    void restore(nb::object step, nb::object fm) const {
        step.attr("result") = previous_result;
        restore_list(fm, "transformations", history);
        restore_list(fm, "redo_transformations", redo);
        for (nb::handle pair : records)
            pair[0]["result_df"] = pair[1];
        nb::object symbols = nb::getattr(fm, "symbols", nb::none());
        if (!nb::isinstance<nb::dict>(symbols))
            return;
        nb::dict ns = nb::borrow<nb::dict>(symbols);
        for (nb::handle v : variables) {
            if (truthy(v[1]))
                ns[v[0]] = v[2];
            else if (ns.contains(v[0]))
                nb::del(ns[v[0]]);
        }
    }

  private:
    nb::object copy_of_list(nb::handle fm, const char *name, nb::set &names) {
        nb::object steps = nb::getattr(fm, name, nb::none());
        if (!nb::isinstance<nb::list>(steps))
            return nb::none();
        for (nb::handle step : steps) {
            nb::object record = nb::getattr(step, "result", nb::none());
            if (!nb::isinstance<nb::dict>(record))
                continue;
            nb::dict r = nb::borrow<nb::dict>(record);
            if (r.contains("result_df"))
                records.append(nb::make_tuple(r, r["result_df"]));
            if (r.contains("new_df_name"))
                names.add(r["new_df_name"]);
        }
        return frw::builtin("list")(steps);
    }

    static void restore_list(nb::handle fm, const char *name, nb::handle saved) {
        nb::object steps = nb::getattr(fm, name, nb::none());
        if (!saved.is_none() && nb::isinstance<nb::list>(steps))
            steps[nb::slice(nb::none(), nb::none(), nb::none())] = saved;
    }
};

// After a rollback the main window and the cell are brought back to the
// restored history; their own errors are reported, and must not hide the
// original one.
inline void renotify_after_rollback(nb::object fm) {
    for (const char *name : {"_notify_df_did_change", "_update_jupyter_cell"}) {
        try {
            nb::object fn = nb::getattr(fm, name, nb::none());
            if (!fn.is_none())
                fn();
        } catch (nb::python_error &e) {
            frw_helper::report_failure(
                e.value(), "frondwise: the interface could not follow a rolled back step");
        }
    }
}

inline nb::dict step_namespace(nb::object step) {
    nb::object fm = require_frame_manager(step);
    nb::dict symbols = nb::borrow<nb::dict>(frw::builtin("dict")(fm.attr("symbols")));
    symbols["pd"] = module_attr("pd");
    symbols["np"] = module_attr("np");
    return symbols;
}

// The decorator of the work that runs in the background under the window's
// loader, failures shown in its error modal.
inline nb::object in_background() { return module_attr("show_loader_and_maybe_error_modal"); }

// Button callbacks, bound to their step with functools.partial.
inline void call_execute(nb::object target, nb::object) { target.attr("execute")(); }
inline void call_update_code_preview(nb::object target, nb::object) {
    target.attr("update_code_preview")();
}

// ---------------------------------------------------------------- Transformation

namespace transformation {

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(Transformation, self).attr("__init__")(*args, **kwargs);
    nb::object w = widgets();
    nb::object Text = module_attr("Text"), Button = module_attr("Button");
    nb::object spacer = self.attr("spacer");
    self.attr("result") = nb::none();
    self.attr("_frw_transformation_insight_outlet") = w.attr("VBox")();
    self.attr("code_preview_outlet") = w.attr("HTML")();
    self.attr("code_preview_update_button") = Button(
        "icon"_a = "refresh",
        "on_click"_a = frw::partial(nb::cpp_function(&call_update_code_preview), self));
    nb::object head = w.attr("HBox")(nb::make_tuple(self.attr("code_preview_update_button"),
                                                    w.attr("HTML")("<b>Code preview:</b>")));
    self.attr("code_preview_group") =
        w.attr("VBox")(nb::make_tuple(spacer, head, self.attr("code_preview_outlet")));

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
    self.attr("_frw_edit_state_notice") = edit_state_notice();
    self.attr("_frw_form_columns") = form_columns_of(self);
    self.attr("on_did_render")(module_attr("_refresh_code_preview_after_render"));
}

inline void set_column(nb::object self, nb::object column) {
    self.attr("column") = column;
    self.attr("new_column_name_input").attr("value") = column;
}

inline nb::object get_name_of_df(nb::object self) { return self.attr("_get_old_df_name")(); }

// The code preview's text for what keeps the form from running (`message`,
// HTML): the message itself, or, while the step's window shows the same
// refusal in its box above the form (after Execute), a line that points
// there: the form says why it cannot run once.
inline nb::object missing_in_preview(nb::object self, nb::object message) {
    nb::object above = nb::getattr(self.attr("outlet"), "_frw_refusal_shown", nb::none());
    nb::object text = message.equal(above)
                          ? nb::str("This step cannot run: the message above says why.")
                          : message;
    return nb::str("<div class=\"frondwise-code-preview-missing\">{}</div>").format(text);
}

// The preview shows the code as text: escaped, in a <pre> block. Until the
// form can run it says what is missing instead, in the words of the checks
// that Execute makes (the name of the new frame, the step's validity check,
// and the refusals of its code generation), since code written from an
// incomplete form (a rename of None, a grouping by nothing) would not run.
// Any other failure propagates as it would on Execute.
inline nb::object _get_code_preview_value(nb::object self) {
    nb::object missing = nb::str("The form is not complete yet.");
    self.attr("_frw_preview_missing") = nb::none();
    try {
        self.attr("_if_new_df_name_is_invalid_raise_error")();
        if (truthy(self.attr("is_valid_transformation")())) {
            nb::object code = nb::str(self.attr("get_final_code")());
            return nb::str("<pre class=\"frondwise-code-preview\"><code>{}</code></pre>")
                .format(escape(code));
        }
    } catch (nb::python_error &e) {
        if (!e.matches(module_attr("FrondwiseError")))
            throw;
        nb::object args = nb::borrow(e.value()).attr("args");
        if (nb::len(args))
            missing = nb::str(args[0]);
    }
    self.attr("_frw_preview_missing") = missing;
    return missing_in_preview(self, missing);
}

// The step's window showed a refusal in its box, or hid it: the preview of
// what keeps the form from running points to the box while that shows the
// same message, and says it again once the box is gone. Nothing is checked
// again (a check may read the frame's columns).
inline void _place_refusal_in_preview(nb::object self) {
    nb::object missing = nb::getattr(self, "_frw_preview_missing", nb::none());
    if (!missing.is_none())
        self.attr("code_preview_outlet").attr("value") = missing_in_preview(self, missing);
}

inline void update_code_preview(nb::object self, nb::args, nb::kwargs) {
    self.attr("code_preview_outlet").attr("value") = self.attr("_get_code_preview_value")();
}

inline void _maybe_update_code_preview(nb::object self, nb::args, nb::kwargs) {
    try {
        self.attr("update_code_preview")();
    } catch (nb::python_error &) {
        // An incomplete form has no code yet; the preview keeps its text, and
        // Execute reports what is missing.
    }
}

inline void set_content(nb::object self, nb::args embeddables, nb::kwargs) {
    nb::list content(embeddables);
    content.append(self.attr("spacer"));
    content.append(self.attr("_frw_edit_state_notice"));
    content.append(self.attr("execute_button"));
    self.attr("_show_edit_state")();
    nb::object box = widgets().attr("VBox")(content);
    nb::object FocusFrame = frw::from("frondwise.widgets.focus_frame", "FocusFrame");
    nb::object frame = FocusFrame(nb::make_tuple(box));
    self.attr("outlet").attr("set_content")(frame);
}

inline void _show_edit_state(nb::object self) { show_form_role(self); }

inline void execute(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::object method = truthy(module_attr("env").attr("DEACTIVATE_ASYNC_CALLS"))
                            ? self.attr("_execute_internal")
                            : self.attr("_execute_asynchronously_and_with_error_catching");
    method(*args, **kwargs);
}

// Runs in the background under the window's loader (the module decorates it).
inline nb::object _execute_asynchronously_and_with_error_catching(nb::object self, nb::args args,
                                                           nb::kwargs kwargs) {
    return self.attr("_execute_internal")(*args, **kwargs);
}

inline nb::object _execute_internal(nb::object self, nb::args, nb::kwargs) {
    self.attr("_if_new_df_name_is_invalid_raise_error")();
    check_form_columns(self);
    nb::dict record;
    bool runs_again_as_new = form_role(self, self.attr("frame_manager")) == FormRole::new_step;
    try {
        if (!truthy(self.attr("is_valid_transformation")()))
            return nb::bool_(false);
        check_before_running(self);
        record["result_df"] = self.attr("get_result_df")();
    } catch (nb::python_error &e) {
        explain_missing_name(self, e, runs_again_as_new);
        explain_failure(self, e);
        throw;
    }
    nb::object is_update = self.attr("_is_update")();
    record["description"] = self.attr("get_description")();
    record["code"] = self.attr("get_code")();
    record["type"] = self.attr("_get_type")();
    record["old_df_name"] = self.attr("_get_old_df_name")();
    record["new_df_name"] = self.attr("_get_new_df_name")();
    record["preview_columns_selection"] = self.attr("get_preview_columns_selection")();

    nb::object fm = self.attr("frame_manager");
    Snapshot snapshot(self, fm, record["new_df_name"]);
    self.attr("result") = record;
    try {
        self.attr("_log_metainfos")("is_update"_a = is_update);
        fm.attr("update_transformation")(self);
    } catch (nb::python_error &) {
        // A step that could not be recorded leaves no trace: the record, the
        // history and the user's variables are put back as they were.
        snapshot.restore(self, fm);
        renotify_after_rollback(fm);
        throw;
    }
    nb::object insight;
    try {
        insight = self.attr("get_transformation_insight")();
    } catch (nb::python_error &e) {
        // The step is recorded; a failing insight only reports itself.
        nb::object message = nb::str("The step was executed, but its summary failed: {}")
                                 .format(escape(nb::str(e.value())));
        insight = module_attr("notification")(message, "warning");
    }
    // The summary of the run before is closed.
    frw::widget_release::replace_children(self.attr("_frw_transformation_insight_outlet"),
                                          nb::make_tuple(insight), self);
    // The preview shows the code of what was just run.
    self.attr("_maybe_update_code_preview")();
    return nb::bool_(true);
}

inline void _log_metainfos(nb::object self, nb::object is_update) {
    const char *action = truthy(is_update) ? "execute update" : "execute first time";
    nb::object info = self.attr("get_metainfos")();
    info["renamed_df"] = self.attr("df_was_renamed")();
    module_attr("log_action")("transformation", self.attr("result")["type"], action,
                              **nb::borrow<nb::dict>(info));
}

inline nb::object get_metainfos(nb::object) { return nb::dict(); }

inline nb::object _is_update(nb::object self) { return nb::bool_(!self.attr("result").is_none()); }

inline nb::object _get_old_df_name(nb::object self) {
    nb::object fm = require_frame_manager(self);
    if (edits_its_entry(self, fm))
        return fm.attr("get_penultimate_df_name")();
    return fm.attr("get_current_df_name")();
}

inline nb::object _get_new_df_name(nb::object self) {
    return nb::str(self.attr("new_df_name_input").attr("value")).attr("strip")();
}

inline nb::object df_was_renamed(nb::object self) {
    nb::object old_name = nb::str(self.attr("_get_old_df_name")());
    nb::object new_name = nb::str(self.attr("_get_new_df_name")());
    return nb::bool_(!old_name.equal(new_name));
}

inline nb::object is_valid_transformation(nb::object) { return nb::bool_(true); }

inline void _if_new_df_name_is_invalid_raise_error(nb::object self) {
    check_new_df_name(self.attr("_get_new_df_name")());
}

inline nb::object get_df(nb::object self) {
    nb::object fm = require_frame_manager(self);
    if (edits_its_entry(self, fm))
        return fm.attr("get_penultimate_df")();
    return fm.attr("get_current_df")();
}

inline nb::object get_final_code(nb::object self) {
    nb::object code = module_attr("textwrap").attr("dedent")(self.attr("get_code")());
    return module_attr("replace_code_placeholder")(
        code, "old_df_name"_a = self.attr("_get_old_df_name")(),
        "new_df_name"_a = self.attr("_get_new_df_name")());
}

inline nb::object eval_code(nb::object self, nb::object code) {
    nb::dict symbols = step_namespace(self);
    nb::object old_name = self.attr("_get_old_df_name")();
    symbols[old_name] = self.attr("get_df")();
    nb::object expression =
        module_attr("replace_code_placeholder")(code, "old_df_name"_a = old_name);
    return frw::builtin("eval")(expression, symbols);
}

inline nb::object get_result_df(nb::object self) {
    nb::dict symbols = step_namespace(self);
    symbols[self.attr("_get_old_df_name")()] = protective_copy(self.attr("get_df")());
    nb::object code = self.attr("get_final_code")();
    if (truthy(module_attr("DEBUG_CODE")))
        frw::from("IPython.display", "display")(code);
    frw::builtin("exec")(frw::builtin("compile")(code, "<frondwise step>", "exec"), symbols);
    return symbols[self.attr("_get_new_df_name")()];
}

inline nb::object not_implemented(nb::object) { frw::raise_not_implemented(); }

inline nb::object get_transformation_insight(nb::object) { return widgets().attr("VBox")(); }

inline nb::object get_preview_columns_selection(nb::object self) {
    if (truthy(self.attr("reset_preview_columns_selection")()))
        return nb::none();
    return require_frame_manager(self).attr("get_preview_columns_selection")();
}

inline nb::object reset_preview_columns_selection(nb::object) { return nb::bool_(false); }

inline nb::object _get_type(nb::object self) { return self.type().attr("__name__"); }

inline void _ipython_display_(nb::object self, nb::args, nb::kwargs) {
    nb::object wrangler;
    nb::object tab_section = new_interface(own_frame_manager(self), self, &wrangler);
    wrangler.attr("display_transformation")(self);
    frw::from("IPython.display", "display")(tab_section);
}

} // namespace transformation

inline void define_Transformation(nb::module_ &m) {
    namespace t = transformation;
    frw::ClassBuilder(m, "Transformation", Viewable,
                      "The base class for Transformations.\n\n"
                      "A Transformation transforms a DataFrame into another DataFrame by "
                      "some data manipulation. It has a visual representation of its "
                      "state: it is a Viewable. Plug-in authors subclass "
                      "`frondwise.plugins.TransformationPlugin`, a subclass of it that the "
                      "step menu lists by its `name`.")
        // The title of the box that shows why the step cannot run.
        .attr("_frw_refusal_title", nb::str("This step cannot run"))
        .def("__init__", &t::init)
        .def("set_column", &t::set_column, "column"_a.none())
        .def("get_name_of_df", &t::get_name_of_df)
        .def("_get_code_preview_value", &t::_get_code_preview_value)
        .def("update_code_preview", &t::update_code_preview)
        .def("_place_refusal_in_preview", &t::_place_refusal_in_preview,
             "Points the code preview to the refusal the window's box shows, or says the "
             "refusal again once the box is gone.")
        .def("_maybe_update_code_preview", &t::_maybe_update_code_preview)
        .def("set_content", &t::set_content)
        .def("_show_edit_state", &t::_show_edit_state,
             "Show on the form whether Execute edits its step or adds a new one.")
        .def("execute", &t::execute, "Run the step.")
        .def_decorated("_execute_asynchronously_and_with_error_catching", in_background(),
                       &t::_execute_asynchronously_and_with_error_catching)
        .def("_execute_internal", &t::_execute_internal)
        .def("_log_metainfos", &t::_log_metainfos, "is_update"_a.none() = false)
        .def("get_metainfos", &t::get_metainfos,
             "CAN BE OVERRIDEN: further fields of the usage event, as a new dict.")
        .def("_is_update", &t::_is_update)
        .def("_get_old_df_name", &t::_get_old_df_name)
        .def("_get_new_df_name", &t::_get_new_df_name)
        .def("df_was_renamed", &t::df_was_renamed)
        .def("is_valid_transformation", &t::is_valid_transformation,
             "CAN BE OVERRIDEN: return True to run the step, False to stop silently, or "
             "raise FrondwiseError with an HTML message for the user.")
        .def("_if_new_df_name_is_invalid_raise_error", &t::_if_new_df_name_is_invalid_raise_error)
        .def("get_df", &t::get_df)
        .def("get_final_code", &t::get_final_code,
             "The code a user would have to write to get the same result.")
        .def("eval_code", &t::eval_code, "code"_a.none(),
             "Evaluate an expression that may contain DF_OLD as if the user wrote it.")
        .def("get_result_df", &t::get_result_df,
             "Run the final code and return the new dataframe.")
        .def("get_description", &t::not_implemented,
             "CAN BE OVERRIDEN: an HTML text that describes the step.")
        .def("get_code", &t::not_implemented,
             "SHOULD BE OVERRIDEN: pandas code of the step, written against the "
             "placeholders DF_OLD and DF_NEW.")
        .def("get_transformation_insight", &t::get_transformation_insight,
             "CAN BE OVERRIDEN: a widget that tells something about the executed step.")
        .def("get_preview_columns_selection", &t::get_preview_columns_selection)
        .def("reset_preview_columns_selection", &t::reset_preview_columns_selection,
             "CAN BE OVERRIDEN: whether the preview column selection is reset after the "
             "step.")
        .def("_get_type", &t::_get_type)
        .def("_ipython_display_", &t::_ipython_display_)
        .finish(&Transformation);
}

// ---------------------------------------------------------------- Loader

// The user's namespace for a loader displayed on its own.
inline nb::object user_symbols() {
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

namespace loader {

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object symbols = pop(kw, "symbols", nb::none());
    nb::object parent_outlet = pop(kw, "parent_outlet", nb::none());
    frw::super(Loader, self).attr("__init__")(*args, **kw);
    // Each loader has its own namespace and outlet unless it is given some.
    self.attr("symbols") = symbols.is_none() ? nb::dict() : symbols;
    self.attr("_parent_outlet") =
        parent_outlet.is_none() ? widgets().attr("VBox")() : parent_outlet;
    self.attr("frame_manager") = nb::none();
    self.attr("new_df_name_input") = module_attr("Text")(
        "value"_a = self.attr("new_df_name_placeholder"), "description"_a = "Dataframe name",
        "width"_a = "lg", "execute"_a = self);
    self.attr("new_df_name_group") =
        widgets().attr("VBox")(nb::make_tuple(self.attr("spacer"), self.attr("new_df_name_input")));
    self.attr("execute_button") =
        module_attr("Button")("description"_a = "Execute", "style"_a = "primary",
                              "on_click"_a = frw::partial(nb::cpp_function(&call_execute), self));
}

inline nb::object _execute_internal(nb::object self, nb::args, nb::kwargs) {
    self.attr("_if_new_df_name_is_invalid_raise_error")();
    nb::object previous = self.attr("frame_manager");
    nb::object initial_user_code =
        previous.is_none() ? nb::none() : previous.attr("get_initial_user_code")();
    nb::object df_name = self.attr("_get_new_df_name")();
    nb::object code = self.attr("get_final_code")();
    nb::object df = module_attr("exec_code")(code, "symbols"_a = self.attr("symbols"),
                                             "result_name"_a = df_name,
                                             "manipulate_symbols"_a = true);
    nb::object FrameManager = frw::from("frondwise.frame_manager", "FrameManager");
    nb::object parent = self.attr("_parent_outlet");
    if (frw::is_instance(parent, TabSection.get())) {
        // Opened from a main window: the new frame's interface is a new tab of
        // that window's section, and its code a block of its own in the
        // notebook cell of that window's frame.
        nb::object shared = parent.attr("frame_manager");
        nb::object fm = FrameManager(
            df, self.attr("symbols"), "setup_code"_a = code, "df_name"_a = df_name,
            "initial_user_code"_a = shared.attr("get_initial_user_code")(), "cell_of"_a = shared);
        nb::object wrangler = frw::from("frondwise.wrangler", "Wrangler")(
            "frame_manager"_a = fm, "parent_tabs"_a = parent);
        parent.attr("add_tab")(wrangler, "closable"_a = true);
        // The loaded frame's name is bound now: its block, the loader's code,
        // goes into the cell now too, so that the cell makes the frame when it
        // runs from the top, with steps or without.
        fm.attr("_update_jupyter_cell")();
        // The new tab owns the new frame manager: the loader, which stays
        // in the main window's hidden side window until the next form, keeps
        // none of it, so that closing the tab gives its widgets back.
        self.attr("outlet").attr("hide")();
        return nb::none();
    }
    nb::object fm = FrameManager(df, self.attr("symbols"), "setup_code"_a = code,
                                 "df_name"_a = df_name, "initial_user_code"_a = initial_user_code);
    nb::object tab_section;
    // The loader's own tab works on the new frame from here on.
    self.attr("frame_manager") = fm;
    try {
        tab_section = TabSection.get()(fm);
        tab_section.attr("add_tab")(self, "closable"_a = false);
        tab_section.attr("add_tab")(frw::from("frondwise.wrangler", "Wrangler")(
                                        "frame_manager"_a = fm, "parent_tabs"_a = tab_section),
                                    "closable"_a = false);
        add_exploration_tab(tab_section, nb::none());
    } catch (nb::python_error &) {
        self.attr("frame_manager") = previous;
        throw;
    }
    self.attr("parent_tabs") = tab_section;
    self.attr("_parent_outlet").attr("children") = nb::make_tuple(tab_section);
    return nb::none();
}

inline nb::object get_final_code(nb::object self) {
    nb::object code = module_attr("textwrap").attr("dedent")(self.attr("get_code")());
    return module_attr("replace_code_placeholder")(
        code, "new_df_name"_a = self.attr("_get_new_df_name")());
}

inline void _ipython_display_(nb::object self, nb::args, nb::kwargs) {
    self.attr("symbols") = user_symbols();
    nb::object window = module_attr("WindowWithLoaderAndErrorModal")();
    self.attr("_parent_outlet") = window;
    self.attr("render_in")(window);
    frw::from("IPython.display", "display")(window);
}

} // namespace loader

inline void define_Loader(nb::module_ &m) {
    namespace t = transformation;
    frw::ClassBuilder(m, "Loader", TabViewable,
                      "Base class of views whose code creates a new dataframe and opens "
                      "the interface for it. External users get it as `LoaderPlugin`.\n\n"
                      "The interface goes to `parent_outlet`: a box gets a new tab section "
                      "as its only child; a TabSection (a main window's, when the loader "
                      "is opened from its \"Load data\" menu) gets the new main window as "
                      "a new closable tab.")
        .attr("new_df_name_placeholder", nb::str("data"))
        .def("__init__", &loader::init)
        .def("execute", &t::execute, "Load the data.")
        .def_decorated("_execute_asynchronously_and_with_error_catching", in_background(),
                       &t::_execute_asynchronously_and_with_error_catching)
        .def("_execute_internal", &loader::_execute_internal)
        .def("_get_new_df_name", &t::_get_new_df_name)
        .def("_if_new_df_name_is_invalid_raise_error", &t::_if_new_df_name_is_invalid_raise_error)
        .def("get_final_code", &loader::get_final_code,
             "The code a user would have to write to get the same dataframe.")
        .def("get_code", &t::not_implemented,
             "SHOULD BE OVERRIDEN: the code that binds the new dataframe to DF_NEW.")
        .def("_ipython_display_", &loader::_ipython_display_)
        .finish(&Loader);
}

} // namespace ui_framework
