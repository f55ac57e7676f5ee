// The widgets offered to plug-in authors: thin subclasses of the package's
// Button, CloseButton, Multiselect, Singleselect and Text with defaults that
// suit plug-in forms (no placeholder text, full width, a description label
// that is always there).
#include "frw.hpp"

namespace {

// Each of these is set by the ClassBuilder's finish call below and is passed to call_base, so that
// super() begins its lookup after the adapter class and reaches the package's widget of the same
// name.
frw::ClassRef Button, CloseButton, Multiselect, Singleselect, Text;

// Calls the base constructor once, with keywords only: the named parameters
// in their order, then the caller's other keywords.
void call_base(const frw::ClassRef &cls, nb::handle self, const frw::Params &p,
               std::initializer_list<const char *> names) {
    // The keywords go in the order that `names` gives and then in the order of p.rest(): for Text
    // the base sees description, placeholder, value and width first, then anything else the caller
    // passed, such as on_change or css_classes.
    nb::dict kw;
    for (const char *name : names)
        kw[name] = p[name];
    // Keywords that the adapter does not declare are passed on unchanged, so every option of the
    // package's widget stays reachable through the adapter.
    for (auto [key, value] : p.rest())
        kw[key] = value;
    // The base is called with keywords only, so the order of the base's positional parameters
    // never matters here.
    frw::super(cls, self).attr("__init__")(**kw);
}

namespace button {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The default "secondary" applies only when the caller gives no style; a given style, None
    // included, replaces it.
    frw::Params p("Button.__init__", args, kwargs, {{"style", nb::str("secondary")}});
    // The check runs before the base constructor, so a style that fails it raises before any
    // widget is built.
    frw::require_str_or_none(p["style"], "style");
    // Only style is named: description, icon and the rest travel through p.rest().
    call_base(Button, self, p, {"style"});
}

const char *const doc =
    "Button widget.\n\n"
    "Parameters\n----------\n"
    "description : str, optional\n    Description text displayed inside the button\n"
    "icon : str, optional\n    A valid Font Awesome 4.7 icon name. All icons: "
    "https://fontawesome.com/v4.7/icons/\n"
    "style : str or None, optional\n    The styling of the button: \"primary\", \"secondary\" "
    "or None (default \"secondary\")\n\n"
    "Raises\n------\nValueError\n    if style is not a valid style\n\n"
    "Examples\n--------\n"
    ">>> button = Button(description=\"Apply\", style=\"primary\")\n\n"
    ">>> def callback(button):\n"
    "...     print(\"Button was clicked\")\n"
    ">>> button = Button(description=\"Click me\")\n"
    ">>> button.on_click(callback)\n";

} // namespace button

// The base is the module attribute _Button that define_bases sets, so define_bases has to run
// before this.
void define_Button(nb::module_ &m) {
    frw::ClassBuilder(m, "Button", m.attr("_Button"), button::doc)
        .def("__init__", &button::init)
        .finish(&Button);
}

namespace close_button {

const char *const doc =
    "Close button widget.\n\n"
    "Examples\n--------\n"
    ">>> close_button = CloseButton()\n\n"
    ">>> def callback(button):\n"
    "...     print(\"Close button was clicked\")\n"
    ">>> close_button = CloseButton()\n"
    ">>> close_button.on_click(callback)\n";

} // namespace close_button

// No __init__ is defined, so a CloseButton is constructed exactly as the package's CloseButton is;
// the subclass gives it its public name and its doc.
void define_CloseButton(nb::module_ &m) {
    frw::ClassBuilder(m, "CloseButton", m.attr("_CloseButton"), close_button::doc)
        .finish(&CloseButton);
}

namespace multiselect {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The defaults are built afresh at each call, so two widgets never share one options or value
    // list. The empty placeholder gives no placeholder text, and width None takes the parent's
    // full width.
    frw::Params p("Multiselect.__init__", args, kwargs,
                  {{"options", nb::list()},
                   {"value", nb::list()},
                   {"placeholder", nb::str("")},
                   {"max_items", nb::none()},
                   {"width", nb::none()}});
    // All five named parameters are always passed, so the base's own defaults for them never
    // apply, even when the caller omits them.
    call_base(Multiselect, self, p, {"options", "value", "placeholder", "max_items", "width"});
}

const char *const doc =
    "A widget to select none, one, or multiple values.\n\n"
    "Parameters\n----------\n"
    "options : list\n    The options: strings, (label, value) tuples, or dicts with the keys "
    "\"label\" and \"value\" (and an optional \"description\"). The values must be hashable.\n"
    "value : list, optional\n    The preselected values. Values that are not among the options "
    "are ignored.\n"
    "placeholder : str, optional\n    Text shown while nothing is selected (default none).\n"
    "max_items : int or None, optional\n    The most values that can be selected; None for no "
    "limit.\n"
    "enabled : bool, optional\n    Whether the user can change the selection.\n"
    "focus_after_init : bool, optional\n    Focus the widget after it is shown.\n"
    "select_on_tab : bool, optional\n    Whether the Tab key selects the highlighted option.\n"
    "width : str or None, optional\n    One of \"xs\", \"sm\", \"md\", \"lg\", \"xl\". Default "
    "None, which takes 100% of the parent's width.\n"
    "on_change : callable, optional\n    Called with the widget after each change of the "
    "selection.\n"
    "css_classes : list of str, optional\n    Further CSS classes.\n\n"
    "The attributes `value`, `options` and `max_items` can be read and set; `label` can only "
    "be read.\n\n"
    "Examples\n--------\n"
    ">>> Multiselect(options=[\"red\", \"green\", \"blue\"], value=[\"red\"])\n\n"
    ">>> Multiselect(options=[(\"Red\", \"#f00\"), (\"Green\", \"#0f0\")], max_items=1)\n";

} // namespace multiselect

void define_Multiselect(nb::module_ &m) {
    frw::ClassBuilder(m, "Multiselect", m.attr("_Multiselect"), multiselect::doc)
        .def("__init__", &multiselect::init)
        .finish(&Multiselect);
}

namespace singleselect {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // With value None nothing is selected at first, unless the caller passes set_soft_value=True
    // through the other keywords.
    frw::Params p("Singleselect.__init__", args, kwargs,
                  {{"options", nb::list()},
                   {"value", nb::none()},
                   {"placeholder", nb::str("")},
                   {"width", nb::none()}});
    // The same keywords as Multiselect except max_items, which a single selection has no use for.
    call_base(Singleselect, self, p, {"options", "value", "placeholder", "width"});
}

const char *const doc =
    "Single-select dropdown\n\n"
    "Parameters\n----------\n"
    "options : list\n    The options: strings, (label, value) tuples, or dicts with the keys "
    "\"label\" and \"value\". The values must be hashable.\n"
    "value : hashable, optional\n    The selected value. It is ignored when it is not among "
    "the options.\n"
    "placeholder : str, optional\n    Text shown while nothing is selected (default none).\n"
    "set_soft_value : bool, optional\n    Makes sure that a value is always selected.\n"
    "enabled : bool, optional\n    Whether the user can change the selection.\n"
    "focus_after_init : bool, optional\n    Focus the widget after it is shown.\n"
    "width : str or None, optional\n    One of \"xs\", \"sm\", \"md\", \"lg\", \"xl\". Default "
    "None, which takes 100% of the parent's width.\n"
    "on_change : callable, optional\n    Called with the widget after each change of the "
    "value.\n"
    "css_classes : list of str, optional\n    Further CSS classes.\n\n"
    "Examples\n--------\n"
    ">>> Singleselect(options=[\"sum\", \"mean\"], set_soft_value=True)\n\n"
    ">>> Singleselect(options=[(\"Sum\", \"sum\"), (\"Mean\", \"mean\")], value=\"mean\")\n";

} // namespace singleselect

void define_Singleselect(nb::module_ &m) {
    frw::ClassBuilder(m, "Singleselect", m.attr("_Singleselect"), singleselect::doc)
        .def("__init__", &singleselect::init)
        .finish(&Singleselect);
}

namespace text {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The empty description makes the label present even when the caller gives none; only an
    // explicit None removes it.
    frw::Params p("Text.__init__", args, kwargs,
                  {{"description", nb::str("")},
                   {"value", nb::str("")},
                   {"placeholder", nb::none()},
                   {"width", nb::none()}});
    // The base receives description, placeholder, value and width in that order, which differs
    // from the order of the defaults above.
    call_base(Text, self, p, {"description", "placeholder", "value", "width"});
}

const char *const doc =
    "Text widget.\n\n"
    "A one-line text input; `on_submit` registers a callback that runs when the user presses "
    "Enter.\n\n"
    "Parameters\n----------\n"
    "description : str or None, optional\n    The label above the input, default the empty "
    "string; None for no description.\n"
    "placeholder : str, optional\n    Text shown while the input is empty (default None).\n"
    "value : str, optional\n    The text of the input (default the empty string).\n"
    "width : str, optional\n    One of \"xxs\", \"xs\", \"sm\", \"md\", \"lg\", \"xl\".\n\n"
    "Examples\n--------\n"
    ">>> text = Text(description=\"Name\", placeholder=\"Enter a name\")\n"
    ">>> text.value\n''\n"
    ">>> text.value = \"sales\"\n\n"
    ">>> def callback(widget):\n"
    "...     print(\"Enter was pressed\")\n"
    ">>> text.on_submit(callback)\n";

} // namespace text

void define_Text(nb::module_ &m) {
    frw::ClassBuilder(m, "Text", m.attr("_Text"), text::doc)
        .def("__init__", &text::init)
        .finish(&Text);
}

// The package's widgets, kept under private names: the adapters below take
// their names.
void define_bases(nb::module_ &m) {
    // Each name is stored with a leading underscore: "Button" becomes _Button, the base that
    // define_Button looks up.
    nb::object widgets = frw::import("frondwise.widgets");
    for (const char *name : {"Button", "CloseButton", "Multiselect", "Singleselect", "Text"})
        nb::setattr(m, nb::str("_{}").format(name), widgets.attr(name));
}

} // namespace

NB_MODULE(_adapters, m) {
    frw::init_module(m);
    // define_bases has to come first, because each define_ call below reads its base from the
    // module's underscore attribute.
    define_bases(m);
    define_Button(m);
    define_CloseButton(m);
    define_Multiselect(m);
    define_Singleselect(m);
    define_Text(m);
}
