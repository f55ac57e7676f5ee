// What running a step's form again does: edit the step (it is the newest and
// the frame before it is held) or add a new step on the current frame. The
// form shows which, so that an edit can be told from a new step, and a form
// that cannot run as a new step says why. Part of the Transformation class
// (included by ui_framework_steps.hpp only).
#pragma once

#include "ui_framework_base.hpp"

namespace ui_framework {

// Whether running the step again edits its entry in the history: it is the
// newest step and the frame before it is still held (the frame manager's
// rule). Any other run is a new step on the current frame, so an executed
// step never reaches for a frame that the frame manager has released.
inline bool edits_its_entry(nb::object step, nb::object fm) {
    return !step.attr("result").is_none() && !truthy(fm.attr("is_new_transformation")(step));
}

// What running the form again does, shown on the form so that an edit can be
// told from a new step: a form never run makes a new step; a run form edits
// its step while that step is the newest; once its step was undone, or other
// steps followed, running it adds a new step on the current frame.
enum class FormRole { fresh, edits, new_step };

inline FormRole form_role(nb::object step, nb::object fm) {
    if (step.attr("result").is_none() || fm.is_none())
        return FormRole::fresh;
    return edits_its_entry(step, fm) ? FormRole::edits : FormRole::new_step;
}

inline nb::object edit_state_notice() {
    nb::object notice = widgets().attr("HTML")();
    for (const char *css : {"frondwise-notification", "frondwise-edit-state", "frondwise-hidden"})
        notice.attr("add_class")(css);
    return notice;
}

inline void show_form_role(nb::object step) {
    nb::object notice = nb::getattr(step, "_frw_edit_state_notice", nb::none());
    nb::object button = nb::getattr(step, "execute_button", nb::none());
    if (notice.is_none() || button.is_none())
        return;
    nb::object fm = nb::getattr(step, "frame_manager", nb::none());
    FormRole role = form_role(step, fm);
    const char *label = "Execute";
    nb::object text = nb::str("");
    static const char *const info = "frondwise-notification-info";
    static const char *const warning = "frondwise-notification-warning";
    const char *kind = nullptr;
    if (role == FormRole::edits) {
        label = "Update step";
        kind = info;
        text = nb::str("This form edits step {} of the history: <b>Update step</b> replaces "
                       "that step.")
                   .format(frw::builtin("len")(fm.attr("transformations")));
    } else if (role == FormRole::new_step) {
        label = "Add new step";
        kind = warning;
        text = nb::str("The step of this form is no longer the newest: it was undone, or "
                       "other steps came after it. <b>Add new step</b> runs the form again as "
                       "a new step on the current data.");
    }
    for (const char *css : {info, warning})
        if (css != kind)
            notice.attr("remove_class")(css);
    if (kind == nullptr) {
        notice.attr("add_class")("frondwise-hidden");
    } else {
        notice.attr("add_class")(kind);
        notice.attr("remove_class")("frondwise-hidden");
    }
    notice.attr("value") = text;
    button.attr("description") = label;
}

// A form run again after its step was undone (or other steps followed) runs
// on the current frame, which may lack a column the form was filled with (a
// KeyError of the frame, or a NameError of a formula whose column name is no
// longer rewritten): it says so instead of showing the bare error.
[[noreturn]] inline void raise_cannot_run_as_new_step(nb::object self, nb::python_error &e) {
    nb::object missing;
    if (e.matches(PyExc_NameError)) {
        missing = nb::getattr(e.value(), "name", nb::none());
        if (missing.is_none())
            missing = nb::str(e.value());
    } else {
        nb::object args = e.value().attr("args");
        missing = nb::len(args) == 1 ? nb::object(args[0]) : nb::object(args);
    }
    frw::raise_frondwise_error(
        nb::str("The step of this form is no longer the newest, so it runs as a new step on "
                "the current data <b>{}</b>, and it cannot: <b>{}</b> is not there (an Undo "
                "may have removed it). Please fill the form again for the current data.")
            .format(escape(nb::str(self.attr("_get_old_df_name")())), escape(nb::repr(missing))));
}

} // namespace ui_framework
