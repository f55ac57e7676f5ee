// What the modules of the main window share: the module's attributes and
// the classes it defines, and how a control of the main window runs its
// action, so that a failure shows in the side window instead of being lost
// in the widget's callback machinery. Part of the wrangler module (included
// by its headers and wrangler.cpp).
#pragma once

#include "frw.hpp"

namespace wrangler {

using frw::escape;
using frw::module_attr;
using frw::truthy;

inline frw::ClassRef SideWindow, HistoryView, Wrangler;

inline nb::object widgets() { return module_attr("widgets"); }
inline nb::object partial(nb::handle fn, nb::handle a) { return frw::partial(fn, a); }
inline nb::object partial2(nb::handle fn, nb::handle a, nb::handle b) {
    return frw::import("functools").attr("partial")(fn, a, b);
}

inline bool has_class(nb::handle widget, const char *name) {
    return truthy(widget.attr("_dom_classes").attr("__contains__")(name));
}

// A failure of a control's action is shown in the side window instead of
// being lost in the widget's callback machinery.
inline void show_failure(nb::object wrangler, nb::python_error &e) {
    nb::object side = wrangler.attr("side_window_outlet");
    side.attr("show")();
    side.attr("show_error")(module_attr("error_widget")(e.value()));
}

inline void run_shown(nb::object wrangler, const char *method, nb::object arg = nb::object()) {
    try {
        if (arg.is_valid())
            wrangler.attr(method)(arg);
        else
            wrangler.attr(method)();
    } catch (nb::python_error &e) {
        show_failure(wrangler, e);
    }
}

// Asks the widget's view for the keyboard focus.
inline void focus_widget(nb::object widget) {
    nb::dict msg;
    msg["type"] = "focus";
    widget.attr("send")(msg);
}

inline void run_shown_with(nb::object wrangler, const char *method, nb::object a, nb::object b) {
    try {
        wrangler.attr(method)(a, b);
    } catch (nb::python_error &e) {
        show_failure(wrangler, e);
    }
}

} // namespace wrangler
