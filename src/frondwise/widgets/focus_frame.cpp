// A box that keeps key presses inside it from reaching the notebook's
// keyboard shortcuts, reports Esc, and can be scrolled into view or focused.
#include "frw.hpp"

namespace {

// Set by finish() in define_FocusFrame; init passes it to frw::super, so the class must be defined
// before any instance is made.
frw::ClassRef FocusFrame;

namespace focus_frame {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // All positional and keyword arguments go to Box's constructor unchanged. The class name and
    // handlers are added only after that call returns.
    frw::super(FocusFrame, self).attr("__init__")(*args, **kwargs);
    self.attr("add_class")("frondwise-focusframe");
    // Callbacks added through on_escape are stored here. The message handler calls them with the
    // frame as the only argument.
    self.attr("_escape_callbacks") = frw::callback_dispatcher();
    // Without this registration, messages from the browser reach no handler, and Esc never runs
    // the callbacks.
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
}

// Only content is read. Any message type other than "escape" is ignored, and so is a message
// without a type.
void _handle_message_from_js(nb::object self, nb::object, nb::object content, nb::object) {
    if (frw::message_type(content) == "escape")
        self.attr("_escape_callbacks")(self);
}

// Sends the browser a one-key dict, {"type": type}. reveal and focus differ only in the string
// they pass.
void send_type(nb::object self, const char *type) {
    nb::dict msg;
    msg["type"] = type;
    self.attr("send")(msg);
}

void reveal(nb::object self) { send_type(self, "reveal"); }
void focus(nb::object self) { send_type(self, "focus"); }

} // namespace focus_frame

void define_FocusFrame(nb::module_ &m) {
    namespace f = focus_frame;
    // The two bool traits are declared on the class. The browser view reads them to decide whether
    // to send "escape"; this kernel code does not check them.
    frw::ClassBuilder(m, "FocusFrame", frw::from("ipywidgets", "Box"),
                      "A box that stops keyboard events from propagating to the notebook.\n\n"
                      "- Typing in the interface can set off Jupyter's keyboard commands, "
                      "because keyboard events propagate.\n"
                      "- The frame stops the propagation of keyboard events while the focus "
                      "lies on elements within its scope; it is a box view like a VBox.\n"
                      "- The focus can still leave the frame, e.g. by tabbing out of its "
                      "scope.\n"
                      "- With `handles_escape`, Esc within the frame that nothing inside it "
                      "took (an open list takes it to close) runs the frame's `on_escape` "
                      "callbacks.")
        .widget_names("FrwFocusFrameView", "FrwFocusFrameModel")
        .bool_trait("handles_escape", false,
                    "Whether Esc within the frame runs its on_escape callbacks.")
        .bool_trait("escape_discards_text", false,
                    "Whether Esc in a field holding typed text counts too; by default "
                    "such an Esc leaves the frame alone, so that no typed work is lost.")
        .def("__init__", &f::init)
        .callback_registrar("on_escape", "_escape_callbacks",
                            "Add or remove a callback that runs when the user presses Esc "
                            "within the frame.")
        .def("_handle_message_from_js", &f::_handle_message_from_js, "widget"_a.none(),
             "content"_a.none(), "buffers"_a.none() = nb::none())
        .def("reveal", &f::reveal, "Scroll the frame into view once it shows.")
        .def("focus", &f::focus,
             "Bring the keyboard focus into the frame once it shows: the frame takes it, "
             "unless it already lies inside or the user types outside the interface.")
        .finish(&FocusFrame, /*register_widget=*/true);
}

} // namespace

// init_module runs before the class is defined.
NB_MODULE(focus_frame, m) {
    frw::init_module(m);
    define_FocusFrame(m);
}
