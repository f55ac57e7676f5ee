// A box that reports clicks anywhere inside it.
#include "frw.hpp"

namespace {

// Set through finish() in define_ClickableWidget; init reads it to reach the Box parent's
// __init__, so no instance can be built before the class is defined.
frw::ClassRef ClickableWidget;

namespace clickable_widget {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(ClickableWidget, self).attr("__init__")(*args, **kwargs);
    self.attr("add_class")("frondwise-clickable");
    // The dispatcher exists before the message handler is hooked up below, so a click message
    // always finds it to call.
    self.attr("_click_callbacks") = frw::callback_dispatcher();
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
}

void _handle_message_from_js(nb::object self, nb::object, nb::object content, nb::object) {
    // Other message types are ignored; the dispatcher gets the widget itself, the single argument
    // that on_click callbacks expect.
    if (frw::message_type(content) == "on_click")
        self.attr("_click_callbacks")(self);
}

} // namespace clickable_widget

void define_ClickableWidget(nb::module_ &m) {
    frw::ClassBuilder(m, "ClickableWidget", frw::from("ipywidgets", "Box"),
                      "A box whose click callbacks run when the user clicks anywhere inside "
                      "it.")
        .widget_names("FrwClickableView", "FrwClickableModel")
        .def("__init__", &clickable_widget::init)
        .def("_handle_message_from_js", &clickable_widget::_handle_message_from_js,
             "widget"_a.none(), "content"_a.none(), "buffers"_a.none() = nb::none())
        .callback_registrar("on_click", "_click_callbacks",
                            "Add or remove an on_click callback.\n\n"
                            "callback: a function that expects the widget itself as single "
                            "argument\nremove: bool, whether to remove the callback")
        .finish(&ClickableWidget, /*register_widget=*/true);
}

} // namespace

NB_MODULE(clickable, m) {
    frw::init_module(m);
    define_ClickableWidget(m);
}
