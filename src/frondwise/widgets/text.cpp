// The one-line text input: TextBaseWidget, the registered field that reports
// Enter, and Text, a box with an optional HTML label above such a field.
#include "frw.hpp"

namespace {

// Text builds its inner field through TextBaseWidget.get(), so define_TextBaseWidget has to run
// before any Text is created, as NB_MODULE does.
frw::ClassRef TextBaseWidget, Text;

namespace text_base_widget {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // value, placeholder and focus_after_init are consumed here; remaining keywords, such as
    // layout settings, reach DOMWidget through p.rest().
    frw::Params p("TextBaseWidget.__init__", args, kwargs,
                  {{"value", nb::str("")},
                   {"placeholder", nb::str("")},
                   {"focus_after_init", nb::bool_(false)}});
    frw::super(TextBaseWidget, self).attr("__init__")(**p.rest());
    self.attr("_submission_callbacks") = frw::callback_dispatcher();
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
    self.attr("value") = p["value"];
    self.attr("placeholder") = p["placeholder"];
    self.attr("focus_after_init") = p["focus_after_init"];
    // Each new field starts with this flag False, paired with the focus_after_init trait.
    self.attr("_did_focus_after_init") = false;
    for (const char *c : {"jupyter-widgets", "widget-inline-hbox", "widget-text"})
        self.attr("add_class")(c);
}

void _handle_message_from_js(nb::object self, nb::object, nb::object content, nb::object) {
    // Only on_press_enter reaches the submission callbacks, which receive the field; any other
    // message is ignored.
    if (frw::message_type(content) == "on_press_enter")
        self.attr("_submission_callbacks")(self);
}

} // namespace text_base_widget

void define_TextBaseWidget(nb::module_ &m) {
    frw::ClassBuilder(m, "TextBaseWidget", frw::from("ipywidgets", "DOMWidget"),
                      "A one-line text field without label that reports Enter.")
        .widget_names("FrwTextView", "FrwTextModel")
        .unicode_trait("value", "")
        .unicode_trait("placeholder", "")
        .bool_trait("focus_after_init", false)
        .bool_trait("_did_focus_after_init", false)
        .def("__init__", &text_base_widget::init)
        .callback_registrar("on_submit", "_submission_callbacks",
                            "Add or remove a callback that runs when the user presses Enter.")
        .def("_handle_message_from_js", &text_base_widget::_handle_message_from_js,
             "widget"_a.none(), "content"_a.none(), "buffers"_a.none() = nb::none())
        .finish(&TextBaseWidget, /*register_widget=*/true);
}

namespace text {

// Observer of the inner field's value, bound to its Text with functools.partial.
void notify_value_change(nb::object text, nb::object) {
    // The change record passed by observe is ignored; callbacks receive the Text, not its inner
    // field, and read the new text through its value property.
    text.attr("_on_change_callbacks")(text);
}

// Enter action of an execute target, bound to the target with functools.partial.
// The attribute is looked up at each Enter.
void run_execute_target(nb::object target, nb::object) { target.attr("execute")(); }

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // Every default is None except css_classes; keywords not listed here stay in p.rest() and are
    // given to the inner field, not to the VBox.
    frw::Params p("Text.__init__", args, kwargs,
                  {{"description", nb::none()},
                   {"placeholder", nb::none()},
                   {"execute", nb::none()},
                   {"on_change", nb::none()},
                   {"on_submit", nb::none()},
                   {"width", nb::none()},
                   {"css_classes", nb::list()}});
    nb::object description = p["description"];
    // The VBox starts empty; its children are assigned once the field and label exist.
    frw::super(Text, self).attr("__init__")();

    self.attr("_on_change_callbacks") = frw::callback_dispatcher();
    if (!p["on_change"].is_none())
        self.attr("on_change")(p["on_change"]);

    nb::object placeholder = p["placeholder"];
    // Placeholder falls back to the description, then to "": Text(description="Name") shows "Name"
    // inside the field and also in the label above it.
    if (placeholder.is_none())
        placeholder = description.is_none() ? nb::object(nb::str("")) : description;

    nb::dict kw = p.rest();
    kw["placeholder"] = placeholder;
    // kw holds the leftover keywords plus the chosen placeholder, so Text(value="x") starts the
    // field with "x".
    nb::object input = TextBaseWidget.get()(**kw);
    self.attr("_input") = input;
    // names="value" restricts the observer to value changes; partial binds this Text as
    // notify_value_change's first argument.
    input.attr("observe")(frw::partial(nb::cpp_function(&notify_value_change), self),
                          "names"_a = "value");

    input.attr("add_class")("frondwise-input");
    if (!p["width"].is_none())
        input.attr("add_class")(nb::str("frondwise-width-{}").attr("format")(p["width"]));
    if (!p["on_submit"].is_none())
        input.attr("on_submit")(p["on_submit"]);
    // Called through the attribute, so a subclass may override it; a None target, or one without
    // execute, adds nothing.
    self.attr("_maybe_add_execute_on_submit_callback")(p["execute"]);

    nb::list children;
    children.append(input);
    if (!description.is_none()) {
        nb::object label = frw::import("ipywidgets").attr("HTML")("value"_a = description);
        label.attr("add_class")("frondwise-text-label");
        self.attr("_description") = label;
        // Inserted at index 0 so the label sits above the field in the VBox.
        children.insert(0, label);
    }
    // css_classes go to the inner field, not to the surrounding box.
    frw::add_classes(input, p["css_classes"]);
    self.attr("children") = children;
}

// Returns the field's registrar, so text.on_submit(cb) registers cb on the inner field and cb
// later receives that field.
nb::object get_on_submit(nb::object self) { return self.attr("_input").attr("on_submit"); }

nb::object get_value(nb::object self) { return self.attr("_input").attr("value"); }

void set_value(nb::object self, nb::object value) { self.attr("_input").attr("value") = value; }

// _description is set only when a description was given at construction; the getter and setter
// rely on it.
nb::object get_description(nb::object self) {
    return self.attr("_description").attr("value");
}

void set_description(nb::object self, nb::object value) {
    self.attr("_description").attr("value") = value;
}

void _maybe_add_execute_on_submit_callback(nb::object self, nb::object target) {
    if (target.is_none() || !nb::hasattr(target, "execute"))
        return;
    self.attr("_input").attr("on_submit")(
        frw::partial(nb::cpp_function(&run_execute_target), target));
}

} // namespace text

void define_Text(nb::module_ &m) {
    // No widget names and no registration: Text is a plain VBox composed of Python-side widgets.
    frw::ClassBuilder(m, "Text", frw::from("ipywidgets", "VBox"),
                      "A text input with an optional description above it.")
        .property("on_submit", &text::get_on_submit,
                  "Add or remove a callback that runs when the user presses Enter.")
        .property("value", &text::get_value, &text::set_value)
        .property("description", &text::get_description, &text::set_description)
        .def("__init__", &text::init)
        .def("_maybe_add_execute_on_submit_callback",
             &text::_maybe_add_execute_on_submit_callback, "execute_target"_a.none())
        .callback_registrar("on_change", "_on_change_callbacks",
                            "Add or remove a callback that runs when the value changes.")
        .finish(&Text);
}

} // namespace

NB_MODULE(text, m) {
    frw::init_module(m);
    define_TextBaseWidget(m);
    define_Text(m);
}
