// A box whose browser side takes the keyboard focus when shown or asked to.
#include "frw.hpp"

namespace {

// Set by finish() in define_FocusMarker; init needs it for frw::super.
frw::ClassRef FocusMarker;

namespace focus_marker {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(FocusMarker, self).attr("__init__")(*args, **kwargs);
    self.attr("add_class")("frondwise-focusmarker");
}

// The message is an empty dict with no type key. This class sends no other message, so there is no
// kind to tell apart.
void focus(nb::object self) { self.attr("send")(nb::dict()); }

} // namespace focus_marker

void define_FocusMarker(nb::module_ &m) {
    frw::ClassBuilder(m, "FocusMarker", frw::from("ipywidgets", "Box"),
                      "A box that takes the keyboard focus when it is displayed for the first "
                      "time and whenever focus() is called.")
        .widget_names("FrwFocusMarkerView", "FrwFocusMarkerModel")
        .def("__init__", &focus_marker::init)
        .def("focus", &focus_marker::focus,
             "Request focus to the FocusMarker. Only works when FocusMarker is already "
             "displayed.")
        .finish(&FocusMarker, /*register_widget=*/true);
}

} // namespace

// The module is set up before the class is defined.
NB_MODULE(focus_marker, m) {
    frw::init_module(m);
    define_FocusMarker(m);
}
