// A box that keeps key presses inside it from reaching the notebook's
// keyboard shortcuts.
#include "frw.hpp"

namespace {

frw::ClassRef FocusFrame;

namespace focus_frame {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(FocusFrame, self).attr("__init__")(*args, **kwargs);
    self.attr("add_class")("frondwise-focusframe");
}

} // namespace focus_frame

void define_FocusFrame(nb::module_ &m) {
    frw::ClassBuilder(m, "FocusFrame", frw::from("ipywidgets", "Box"),
                      "A box that stops keyboard events from propagating to the notebook.\n\n"
                      "- Typing in the interface can set off Jupyter's keyboard commands, "
                      "because keyboard events propagate.\n"
                      "- The frame stops the propagation of keyboard events while the focus "
                      "lies on elements within its scope; it is a box view like a VBox.\n"
                      "- The focus can still leave the frame, e.g. by tabbing out of its "
                      "scope.")
        .widget_names("FrwFocusFrameView", "FrwFocusFrameModel")
        .def("__init__", &focus_frame::init)
        .finish(&FocusFrame, /*register_widget=*/true);
}

} // namespace

NB_MODULE(focus_frame, m) {
    frw::init_module(m);
    define_FocusFrame(m);
}
