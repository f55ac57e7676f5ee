// Refusals every step shares. The columns a form was filled with are checked
// before it runs: a form stays open while other steps rename or remove
// columns, and one that chose a column the data no longer has is refused by
// name instead of failing inside pandas. A failure of the step's own code is
// put in the user's terms where the step can say what went wrong. Part of the
// Transformation class (included by ui_framework_steps.hpp only).
#pragma once

#include "ui_framework_form_role.hpp"

namespace ui_framework {

// The column names of the frame a form is built on, kept (as names only, so
// that no frame stays alive) to tell the form's column choices from its other
// choices. A step being built has no result yet, so it works on the current
// frame (read from the frame manager: a subclass's get_df may need what its
// own constructor sets later). None for a step without a frame manager.
inline nb::object form_columns_of(nb::object step) {
    nb::object fm = nb::getattr(step, "frame_manager", nb::none());
    if (fm.is_none())
        return nb::none();
    return fm.attr("get_current_df")().attr("columns").attr("tolist")();
}

inline bool in_list(nb::handle list, nb::handle value) {
    return truthy(list.attr("__contains__")(value));
}

// Views that own a form hold their window (outlet) and tabs too: the walk
// below stays inside the form.
inline bool outside_the_form(nb::handle name) {
    for (const char *skipped :
         {"outlet", "parent_tabs", "_parent_outlet", "frame_manager", "_frw_form_columns"})
        if (name.equal(nb::str(skipped)))
            return true;
    return false;
}

// The values chosen in the form's column dropdowns: every dropdown reachable
// from the step's attributes through the widgets' children whose options are
// all columns of the form's frame (special entries such as "[All columns]"
// aside). Dropdowns of other things (functions, join types, the columns of
// another frame) are not column choices of this frame, nor are dropdowns of
// a column's values, which mark themselves with `_frw_chooses_values`: in
// long data every value may also be a column label ("q1" in a column and a
// column "q1").
inline nb::list chosen_form_columns(nb::object step, nb::handle form_columns) {
    // A set: a dropdown of a wide frame offers thousands of columns.
    nb::object columns = frw::builtin("set")(form_columns);
    nb::object Multiselect = frw::from("frondwise.widgets.dropdown_select", "Multiselect");
    nb::object Singleselect = frw::from("frondwise.widgets.dropdown_select", "Singleselect");
    nb::object Widget = frw::from("ipywidgets", "Widget");
    nb::list roots, chosen;
    nb::set seen;
    for (auto [name, value] : nb::borrow<nb::dict>(frw::builtin("vars")(step))) {
        if (outside_the_form(name))
            continue;
        if (nb::isinstance<nb::dict>(value))
            roots.extend(nb::borrow<nb::dict>(value).values());
        else if (nb::isinstance<nb::list>(value) || nb::isinstance<nb::tuple>(value))
            roots.extend(value);
        else
            roots.append(value);
    }
    // Depth first, in the order of the attributes and of each box's children,
    // so that the names come in the order the form shows them.
    nb::list todo = nb::borrow<nb::list>(frw::builtin("list")(frw::builtin("reversed")(roots)));
    while (nb::len(todo) > 0) {
        nb::object widget = todo.attr("pop")();
        if (!frw::is_instance(widget, Widget) || frw::is_instance(widget, Viewable.get()))
            continue;
        nb::object key = frw::builtin("id")(widget);
        if (seen.contains(key))
            continue;
        seen.add(key);
        if (frw::is_instance(widget, Multiselect)) {
            if (truthy(nb::getattr(widget, "_frw_chooses_values", nb::bool_(false))))
                continue;
            bool of_columns = true;
            for (nb::handle option : widget.attr("options")) {
                nb::object value = option["value"];
                if (nb::isinstance<nb::str>(value) && !in_list(columns, value))
                    of_columns = false;
            }
            if (!of_columns)
                continue;
            nb::object value = widget.attr("value");
            if (frw::is_instance(widget, Singleselect))
                chosen.append(value);
            else if (!value.is_none())
                chosen.extend(value);
            continue;
        }
        nb::object children = nb::getattr(widget, "children", nb::none());
        if (nb::isinstance<nb::tuple>(children) || nb::isinstance<nb::list>(children))
            todo.extend(frw::builtin("reversed")(children));
    }
    return chosen;
}

// The columns of the form that the data it runs on lacks, in the form's order,
// each once.
inline nb::list missing_form_columns(nb::object step) {
    nb::list missing;
    nb::object columns = nb::getattr(step, "_frw_form_columns", nb::none());
    if (columns.is_none() || nb::getattr(step, "frame_manager", nb::none()).is_none())
        return missing;
    nb::object current = step.attr("get_df")().attr("columns");
    for (nb::handle name : chosen_form_columns(step, columns)) {
        if (nb::isinstance<nb::str>(name) && !in_list(current, name) && !in_list(missing, name))
            missing.append(name);
    }
    return missing;
}

// "<b>'a'</b> is" or "<b>'a'</b>, <b>'b'</b> are", each name escaped.
inline nb::object names_are(nb::handle names) {
    nb::list parts;
    for (nb::handle name : names)
        parts.append(nb::str("<b>{}</b>").format(escape(nb::repr(name))));
    return nb::str(", ").attr("join")(parts) + nb::str(nb::len(names) == 1 ? " is" : " are");
}

[[noreturn]] inline void refuse_missing_columns(nb::object step, nb::handle missing) {
    nb::object data = escape(nb::str(step.attr("_get_old_df_name")()));
    if (form_role(step, step.attr("frame_manager")) == FormRole::new_step)
        frw::raise_frondwise_error(
            nb::str("The step of this form is no longer the newest, so it runs as a new step on "
                    "the current data <b>{}</b>, and it cannot: {} not there (an Undo may have "
                    "removed it). Please fill the form again for the current data.")
                .format(data, names_are(missing)));
    frw::raise_frondwise_error(
        nb::str("The form was filled for columns that the current data <b>{}</b> no longer has: "
                "{} not there (a step after the form was opened renamed or removed it).<br>"
                "Please open the form again and choose among the current columns.")
            .format(data, names_are(missing)));
}

// Runs before every form executes.
inline void check_form_columns(nb::object step) {
    nb::list missing = missing_form_columns(step);
    if (nb::len(missing) > 0)
        refuse_missing_columns(step, missing);
}

// The step's code failed on a name: a column typed into the form (a formula)
// that the data no longer has is refused like a chosen one; any other failure
// of a form run again as a new step says why it cannot run.
inline void explain_missing_name(nb::object step, nb::python_error &e, bool runs_again_as_new) {
    if (!e.matches(PyExc_KeyError) && !e.matches(PyExc_NameError))
        return;
    nb::object columns = nb::getattr(step, "_frw_form_columns", nb::none());
    nb::object name = nb::none();
    if (e.matches(PyExc_NameError)) {
        name = nb::getattr(e.value(), "name", nb::none());
    } else {
        nb::object args = e.value().attr("args");
        if (nb::len(args) == 1)
            name = args[0];
    }
    if (!columns.is_none() && nb::isinstance<nb::str>(name) && in_list(columns, name) &&
        !in_list(step.attr("get_df")().attr("columns"), name))
        refuse_missing_columns(step, nb::make_tuple(name));
    if (runs_again_as_new)
        raise_cannot_run_as_new_step(step, e);
}

// A step whose check needs the values of the form's typed code (does a value
// fit its column) defines `_check_before_running()`, which raises
// FrondwiseError. Execute calls it after the validity check, before the
// step's code; the preview never does, so a form runs no typed code while it
// is being filled in.
inline void check_before_running(nb::object step) {
    nb::object check = nb::getattr(step, "_check_before_running", nb::none());
    if (!check.is_none())
        check();
}

// A step that can tell why its code failed (a value its cast cannot read)
// defines `_explain_failure(exception)`, which raises FrondwiseError with
// that, or returns to let the failure through as it is.
inline void explain_failure(nb::object step, nb::python_error &e) {
    if (e.matches(module_attr("FrondwiseError")))
        return;
    nb::object explain = nb::getattr(step, "_explain_failure", nb::none());
    if (!explain.is_none())
        explain(e.value());
}

} // namespace ui_framework
