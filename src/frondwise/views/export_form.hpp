// What the two export views share: a form of inputs, an "Overwrite" tick and
// an Execute button, and a message box below them that shows the outcome.
// A refused or failed export shows its error there (error_widget) and
// changes nothing.
#pragma once

#include "frw.hpp"

namespace export_form {

inline nb::object widgets() { return frw::import("ipywidgets"); }

// An unticked checkbox in the forms' style.
inline nb::object checkbox(const char *description) {
    nb::object box = widgets().attr("Checkbox")("value"_a = false, "description"_a = description,
                                                "indent"_a = false);
    box.attr("add_class")("frondwise-checkbox");
    return box;
}

// The Execute button's callback, bound to its view; each module defines it
// as `_execute_clicked`.
inline void execute_clicked(nb::object view, nb::object) { view.attr("execute")(); }

// Builds the shared widgets on the view: `overwrite_checkbox`,
// `execute_button` (a click calls the view's execute()) and `message_outlet`.
inline void build(nb::object view) {
    view.attr("overwrite_checkbox") = checkbox("Overwrite");
    view.attr("execute_button") = frw::from("frondwise.widgets.button", "Button")(
        "description"_a = "Execute", "style"_a = "primary",
        "on_click"_a = frw::partial(frw::module_attr("_execute_clicked"), view));
    view.attr("message_outlet") = widgets().attr("VBox")();
}

// Runs the view's export (`_export()`, which returns the success HTML) and
// shows its outcome.
inline void execute(nb::object view) {
    nb::object outlets = frw::import("frondwise.helper.gui_outlets");
    nb::object message;
    try {
        nb::object html = view.attr("_export")();
        message = outlets.attr("notification")(html, "type"_a = "success");
    } catch (nb::python_error &e) {
        message = outlets.attr("error_widget")(e.value());
    }
    view.attr("message_outlet").attr("children") = nb::make_tuple(message);
}

inline bool overwrite(nb::handle view) {
    return frw::truthy(view.attr("overwrite_checkbox").attr("value"));
}

} // namespace export_form
