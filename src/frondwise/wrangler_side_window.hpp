// The main window's side window, in which step forms with their code
// preview and insight, the history and the export show, and the history's
// view. Part of the wrangler module (included by wrangler.cpp only).
#pragma once

#include "wrangler_common.hpp"

namespace wrangler {

// ---------------------------------------------------------------- SideWindow

namespace side_window {

void close_clicked(nb::object window, nb::object) { window.attr("close_views")(); }
void back_clicked(nb::object window, nb::object) { window.attr("pop_view")(); }

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(SideWindow, self).attr("__init__")(*args, **kwargs);
    self.attr("add_class")("frondwise-side-window");
    self.attr("add_class")("frondwise-hidden");
}

void _compose(nb::object self) {
    nb::object glyphs = frw::import("frondwise.widgets.glyph_button");
    if (!nb::hasattr(self, "back_button")) {
        nb::object back = glyphs.attr("BackButton")();
        back.attr("add_class")("frondwise-side-window-back");
        back.attr("on_click")(partial(nb::cpp_function(&back_clicked), self));
        self.attr("back_button") = back;
        nb::object close = glyphs.attr("CloseButton")();
        close.attr("add_class")("frondwise-side-window-close");
        close.attr("on_click")(partial(nb::cpp_function(&close_clicked), self));
        self.attr("close_button") = close;
    }
    nb::object header = widgets().attr("HBox")(
        nb::make_tuple(self.attr("back_button"), self.attr("title_html"),
                       self.attr("close_button")));
    header.attr("add_class")("frondwise-side-window-header");
    self.attr("children") = nb::make_tuple(header, self.attr("loader"), self.attr("error_modal"),
                                           self.attr("content_box"));
}

// What the inputs of a form hold, in the order they show: the value of each
// input, the chosen labels of each dropdown. Texts shown to the user (HTML,
// labels) are no inputs.
void collect_form_values(nb::handle widget, nb::list &values) {
    nb::object w = widgets();
    if (truthy(widget.attr("has_trait")("itemsDropdownSelect")))
        values.append(widget.attr("itemsDropdownSelect"));
    else if (truthy(widget.attr("has_trait")("value")) &&
             !frw::is_instance(widget, nb::make_tuple(w.attr("HTML"), w.attr("HTMLMath"),
                                                      w.attr("Label"))))
        values.append(widget.attr("value"));
    for (nb::handle child : nb::getattr(widget, "children", nb::tuple()))
        collect_form_values(child, values);
}

nb::list form_values(nb::handle widget) {
    nb::list values;
    if (!widget.is_none())
        collect_form_values(widget, values);
    return values;
}

// A step's form comes with its code preview and, below it, its insight.
// The inputs of each view are noted as they first show, so that Esc can tell
// a form that holds what the user typed or chose from one left as it came.
void set_content(nb::object self, nb::object widget) {
    // The first content of a view that took the window: the view is shown
    // whole from now on, and takes the keyboard focus once it shows (show).
    if (truthy(nb::getattr(self, "_frw_title_waits", nb::bool_(false))))
        self.attr("_frw_focus_on_show") = true;
    nb::list children;
    children.append(widget);
    nb::object view = self.attr("current_view")();
    if (!view.is_none()) {
        for (const char *name : {"code_preview_group", "_frw_transformation_insight_outlet"}) {
            nb::object extra = nb::getattr(view, name, nb::none());
            if (!extra.is_none())
                children.append(extra);
        }
        nb::dict noted;
        nb::dict before = nb::borrow<nb::dict>(nb::getattr(self, "_first_values", nb::dict()));
        for (nb::handle v : nb::list(self.attr("_views")))
            if (before.contains(v))
                noted[v] = before[v];
        if (!noted.contains(view))
            noted[view] = form_values(widget);
        self.attr("_first_values") = noted;
    }
    nb::object box = self.attr("content_box");
    nb::object shown_before = box.attr("children");
    box.attr("children") = children;
    module_attr("_release_left_behind")(self, shown_before);
    self.attr("_show_title_with_content")();
}

// Whether the view on top holds input of the user's: its inputs differ from
// what they held when the view first showed.
bool holds_user_input(nb::object self) {
    nb::object view = self.attr("current_view")();
    nb::dict noted = nb::borrow<nb::dict>(nb::getattr(self, "_first_values", nb::dict()));
    nb::tuple shown = nb::tuple(self.attr("content_box").attr("children"));
    if (view.is_none() || !noted.contains(view) || nb::len(shown) == 0)
        return false;
    return !form_values(shown[0]).equal(noted[view]);
}

// A view shown in place of all others starts from what it holds now (an
// edited step opens with the values it ran with).
void show_view(nb::object self, nb::object view) {
    self.attr("_first_values") = nb::dict();
    frw::super(SideWindow, self).attr("show_view")(view);
}

// A view that just opened brings the keyboard focus into the window, where
// Esc is read: the click that opened it left the focus on a menu that
// closed, or on a part of the view before.
void show(nb::object self) {
    self.attr("remove_class")("frondwise-hidden");
    size_t n = nb::len(nb::object(self.attr("_views")));
    nb::object back = self.attr("back_button");
    if (n > 1)
        back.attr("remove_class")("frondwise-hidden");
    else
        back.attr("add_class")("frondwise-hidden");
    if (truthy(nb::getattr(self, "_frw_focus_on_show", nb::bool_(false)))) {
        self.attr("_frw_focus_on_show") = false;
        self.attr("focus")();
    }
}

// Back to the view below: the back button shows only while there is one
// more below it.
void pop_view(nb::object self) {
    frw::super(SideWindow, self).attr("pop_view")();
    if (nb::len(nb::object(self.attr("_views"))) == 0)
        self.attr("close_views")();
    else
        self.attr("show")();
}

// The views leave the window: it hides first, whole, and then its title,
// content and error go, so that no title ever stands above an emptied
// window, nor shows again above an error the window shows later. A form
// closed without Execute releases its widgets.
void close_views(nb::object self) {
    self.attr("hide")();
    self.attr("_views") = nb::list();
    self.attr("_first_values") = nb::dict();
    self.attr("_frw_focus_on_show") = false;
    self.attr("_leave_view")();
}

} // namespace side_window

void define_SideWindow(nb::module_ &m) {
    namespace s = side_window;
    // A focus frame: typing in a form reaches no notebook shortcut, Esc can
    // close the window and a form that opens can be scrolled into view.
    frw::ClassBuilder(m, "SideWindow",
                      nb::make_tuple(module_attr("FocusFrame"),
                                     module_attr("WindowWithLoaderAndErrorModal")),
                      "The main window's side window: step forms with their code preview and "
                      "insight, the history and the export; a back and a close button.")
        .def("__init__", &s::init)
        .def("_compose", &s::_compose)
        .def("set_content", &s::set_content, "widget"_a.none())
        .def("holds_user_input", &s::holds_user_input,
             "Whether the shown view's inputs hold what the user typed or chose.")
        .def("show_view", &s::show_view, "view"_a.none())
        .def("show", &s::show)
        .def("pop_view", &s::pop_view)
        .def("close_views", &s::close_views, "Close every view and hide the window.")
        .finish(&SideWindow);
}

// ---------------------------------------------------------------- HistoryView

namespace history_view {

void render(nb::object self) {
    self.attr("set_title")("History");
    self.attr("set_content")(self.attr("frame_manager").attr("render_steps")());
}

} // namespace history_view

void define_HistoryView(nb::module_ &m) {
    frw::ClassBuilder(m, "HistoryView", module_attr("Viewable"), "The list of executed steps.")
        .def("render", &history_view::render)
        .finish(&HistoryView);
}

} // namespace wrangler
