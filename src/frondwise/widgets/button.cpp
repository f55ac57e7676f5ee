// Push buttons: BaseButton, the registered widget drawn by the frontend's
// ButtonView, and Button, with description, Font Awesome icon and style.
#include "frw.hpp"

namespace {

// Filled in by finish; each init reads its own handle for the super call.
frw::ClassRef BaseButton, Button;

namespace base_button {

// on_click and css_classes are taken out before the ipywidgets Button init, which gets only the
// remaining keywords; the click handler is registered afterwards, on the built widget.
void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("BaseButton.__init__", args, kwargs,
                  {{"on_click", nb::none()}, {"css_classes", nb::list()}});
    frw::super(BaseButton, self).attr("__init__")(**p.rest());
    frw::add_classes(self, p["css_classes"]);
    nb::object on_click = p["on_click"];
    if (!on_click.is_none())
        self.attr("on_click")(on_click);
}

} // namespace base_button

void define_BaseButton(nb::module_ &m) {
    frw::ClassBuilder(m, "BaseButton", frw::from("ipywidgets", "Button"),
                      "The frondwise BaseButton that can trigger an on_click event and that "
                      "can be passed css_classes.")
        .widget_names("ButtonView", "ButtonModel")
        .def("__init__", &base_button::init)
        .finish(&BaseButton, /*register_widget=*/true);
}

namespace button {

// Each of the three arguments must be text or None; None turns into empty text before it reaches
// ipywidgets.
void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("Button.__init__", args, kwargs,
                  {{"description", nb::str("")},
                   {"icon", nb::str("")},
                   {"style", nb::str("secondary")}});
    nb::object description = p["description"], icon = p["icon"], style = p["style"];
    frw::require_str_or_none(description, "description");
    frw::require_str_or_none(icon, "icon");
    frw::require_str_or_none(style, "style");
    // The ipywidgets traits take text only: None means "nothing shown".
    if (description.is_none())
        description = nb::str("");
    if (icon.is_none())
        icon = nb::str("");

    nb::dict kw = p.rest();
    kw["description"] = description;
    kw["icon"] = icon;
    frw::super(Button, self).attr("__init__")(**kw);

    // A button with an icon and no text, such as icon "trash" with description "", gets the
    // icon-button class.
    if (nb::len(icon) != 0 && nb::len(description) == 0)
        self.attr("add_class")("frondwise-icon-button");

    // A None style leaves the button without a style class.
    if (style.is_none())
        return;
    // Any style other than the two names raises ValueError, after the widget has already been
    // built.
    if (style.equal(nb::str("primary")))
        self.attr("add_class")("frondwise-button-primary");
    else if (style.equal(nb::str("secondary")))
        self.attr("add_class")("frondwise-button-secondary");
    else
        frw::raise_value_error(
            "The 'style' argument has to be one of ['primary', 'secondary']");
}

const char *const doc =
    "Button widget.\n\n"
    "Parameters\n----------\n"
    "description : str\n    Description text displayed inside the button\n"
    "icon : str, optional\n    A valid Font Awesome icon name. All icons: "
    "https://fontawesome.com/v4.7/icons/\n"
    "style : str or None, optional\n    The styling of the button: "
    "\"primary\", \"secondary\" or None (default \"secondary\")\n\n"
    "Raises\n------\nValueError\n    if style is not a valid style\n\n"
    "Examples\n--------\n"
    ">>> button = Button(description=\"Hello, World!\", style=\"primary\")\n"
    ">>> button.on_click(lambda button: print(\"Stop the rage clicking!\"))\n";

} // namespace button

// Button inherits BaseButton's view and model names and adds only argument checking and style
// classes.
void define_Button(nb::module_ &m) {
    frw::ClassBuilder(m, "Button", BaseButton, button::doc)
        .def("__init__", &button::init)
        .finish(&Button);
}

} // namespace

NB_MODULE(button, m) {
    frw::init_module(m);
    define_BaseButton(m);
    define_Button(m);
}
