// A button whose browser side copies `copy_string` to the clipboard on click.
#include "frw.hpp"

namespace {

frw::ClassRef BaseClipboardButton, ClipboardButton;

namespace base_clipboard_button {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::no_positional("BaseClipboardButton.__init__", args);
    frw::super(BaseClipboardButton, self).attr("__init__")(**kwargs);
    self.attr("add_class")("frondwise-clipboard-button");
}

} // namespace base_clipboard_button

void define_BaseClipboardButton(nb::module_ &m) {
    frw::ClassBuilder(m, "BaseClipboardButton", frw::from("frondwise.widgets.button", "Button"),
                      "A Button that copies copy_string to the user's clipboard when clicked.")
        .widget_names("FrwClipboardButtonView", "FrwClipboardButtonModel")
        .unicode_trait("copy_string", "")
        .def("__init__", &base_clipboard_button::init)
        .finish(&BaseClipboardButton, /*register_widget=*/true);
}

namespace clipboard_button {

// Click handler bound to its button with functools.partial; the clicked
// widget it receives is the same button.
void clicked(nb::object button, nb::object) { button.attr("_on_click")(); }

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("ClipboardButton.__init__", args, kwargs,
                  {{"description", nb::str("Copy code")}});
    nb::dict kw = p.rest();
    kw["description"] = p["description"];
    // Feedback bookkeeping: how many feedbacks are showing, and the text to
    // restore when the last one ends.
    self.attr("_feedback_count") = 0;
    self.attr("_resting_description") = nb::none();
    frw::super(ClipboardButton, self).attr("__init__")(**kw);
    self.attr("on_click")(frw::partial(nb::cpp_function(&clicked), self));
}

// Shows "Copied!" for one second. The wait goes through Python's time.sleep,
// which lets other threads run; overlapping feedbacks (clicks handled on
// different threads) restore the resting text, never "Copied!".
void _on_click(nb::object self) {
    long count = nb::cast<long>(self.attr("_feedback_count"));
    if (count == 0)
        self.attr("_resting_description") = self.attr("description");
    self.attr("_feedback_count") = count + 1;
    self.attr("description") = "Copied!";
    try {
        frw::import("time").attr("sleep")(1);
    } catch (nb::python_error &) {
        self.attr("_feedback_count") = nb::cast<long>(self.attr("_feedback_count")) - 1;
        throw;
    }
    long left = nb::cast<long>(self.attr("_feedback_count")) - 1;
    self.attr("_feedback_count") = left;
    if (left == 0)
        self.attr("description") = self.attr("_resting_description");
}

} // namespace clipboard_button

void define_ClipboardButton(nb::module_ &m) {
    frw::ClassBuilder(m, "ClipboardButton", BaseClipboardButton,
                      "A clipboard button that shows \"Copied!\" for one second after each "
                      "click.")
        .def("__init__", &clipboard_button::init)
        .def("_on_click", &clipboard_button::_on_click)
        .finish(&ClipboardButton);
}

} // namespace

NB_MODULE(clipboard_button, m) {
    frw::init_module(m);
    define_BaseClipboardButton(m);
    define_ClipboardButton(m);
}
