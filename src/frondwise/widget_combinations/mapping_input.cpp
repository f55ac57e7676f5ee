// MappingInput: a form widget that builds a dict of key-value pairs, one pair
// per removable row, for the chart forms (per-value colours, styles, column
// labels, category orders). A row holds a key widget and a value widget, each
// with a validator; `value` is the dict of the rows that pass both.
#include "input_rows.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

// Filled in by finish() when each class is built. MappingInput's __init__ reads SideBySideDictItem
// as its default row class at call time, so the row classes must exist before any MappingInput is
// created.
frw::ClassRef MappingInput, BaseDictItem, SideBySideDictItem, IndentationDictItem;

// ---------------------------------------------------------------- MappingInput

namespace mapping_input {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The four named options are taken out of the call. Every other keyword (key_class,
    // value_kwargs and so on) is left in p.rest() and stored as the row keywords that each new row
    // receives.
    frw::Params p("MappingInput.__init__", args, kwargs,
                  {{"header", module_attr("_EMPTY_HEADER")},
                   {"item_class", nb::borrow(SideBySideDictItem.get())},
                   {"add_button_text", nb::str("add")},
                   {"focus_after_init", nb::bool_(false)}},
                  4);
    // Set before build_input, because build_input's init_selector_group builds the first row
    // through create_selector, which reads item_class.
    self.attr("item_class") = p["item_class"];
    input_rows::build_input(self, MappingInput, p["header"], p["add_button_text"],
                            p["focus_after_init"], p.rest());
}

nb::object create_selector(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The row is built from item_class with the stored row keywords, overridden by this call's own
    // keywords.
    return input_rows::create_row("MappingInput.create_selector", self, self.attr("item_class"), args, kwargs);
}

// A later valid row with an equal key replaces the value at the key's first
// place; a key that cannot be a dict key raises TypeError.
nb::object value(nb::object self) {
    // For example, valid rows ("a", 1), ("b", 2), ("a", 3) give {"a": 3, "b": 2}. A row whose
    // is_valid() result is falsy adds nothing.
    nb::dict result;
    for (nb::handle row : self.attr("get_selectors")())
        if (truthy(row.attr("is_valid")()))
            result[row.attr("key")] = row.attr("value");
    return result;
}

} // namespace mapping_input

void define_MappingInput(nb::module_ &m) {
    namespace c = mapping_input;
    frw::ClassBuilder(m, "MappingInput",
                      nb::make_tuple(module_attr("SelectorGroupMixin"),
                                     input_rows::widgets().attr("VBox")),
                      "A dict input of removable key-value rows.\n\n"
                      "header: a widget above the rows; item_class: the row class "
                      "(SideBySideDictItem or IndentationDictItem); add_button_text; "
                      "focus_after_init: the first row's key widget takes the focus. Further "
                      "keywords (key_class, key_kwargs, key_is_valid, value_class, "
                      "value_kwargs, value_is_valid) go to every row.")
        .def("__init__", &c::__init__)
        .def("create_selector", &c::create_selector)
        .def("get_initial_selector", &input_rows::initial_row)
        .property("value", &c::value, "A dict of the valid rows' keys and values.")
        .finish(&MappingInput);
}

// ---------------------------------------------------------------- the rows

namespace dict_item {

// The validators default to _accept_every_value. The widget classes default to object, which takes
// no keywords, so a non-empty key_kwargs or value_kwargs fails unless a class is given.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::object accept = module_attr("_accept_every_value");
    nb::object object_type = frw::builtin("object");
    frw::Params p("_BaseDictItem.__init__", args, kwargs,
                  {{"focus_after_init", nb::bool_(true)},
                   {"key_class", object_type},
                   {"key_kwargs", nb::dict()},
                   {"key_is_valid", accept},
                   {"value_class", object_type},
                   {"value_kwargs", nb::dict()},
                   {"value_is_valid", accept}},
                  7);
    // Keywords outside the seven named here, such as the selector_group and show_delete_button
    // that create_row passes, go on to the base classes' __init__.
    input_rows::start_row(self, BaseDictItem, p.rest());
    self.attr("key_is_valid") = p["key_is_valid"];
    self.attr("value_is_valid") = p["value_is_valid"];
    // Only the key widget gets the row's focus flag; the value widget is built from its keywords
    // alone.
    self.attr("key_item") =
        input_rows::focused_widget(p["key_class"], p["key_kwargs"], p["focus_after_init"]);
    // The keywords are copied into a new dict, so the caller's mapping is never changed. None is
    // refused by dict() with a TypeError.
    nb::dict value_kwargs = nb::borrow<nb::dict>(frw::builtin("dict")(p["value_kwargs"]));
    self.attr("value_item") = p["value_class"](**value_kwargs);
    // render comes last because the layouts read key_item, value_item and delete_selector_button,
    // which must all be set by then.
    self.attr("render")();
}

// The base row has no layout, so every subclass must override render.
void render(nb::object) { frw::raise_not_implemented(); }

// The value validator runs only for a valid key.
nb::object is_valid(nb::object self) {
    // The validator's own result is passed back unchanged, not converted to a bool, and a falsy
    // key result is returned at once.
    nb::object key_ok = self.attr("key_is_valid")(self.attr("key_item").attr("value"));
    if (!truthy(key_ok))
        return key_ok;
    return self.attr("value_is_valid")(self.attr("value_item").attr("value"));
}

nb::object key(nb::object self) { return self.attr("key_item").attr("value"); }
nb::object value(nb::object self) { return self.attr("value_item").attr("value"); }

void render_side_by_side(nb::object self) {
    self.attr("children") = nb::make_tuple(self.attr("key_item"), self.attr("value_item"),
                                           self.attr("delete_selector_button"));
}

void render_indented(nb::object self) {
    nb::object w = input_rows::widgets();
    // The indent is twelve non-breaking spaces, which HTML does not collapse into one.
    nb::object indent = w.attr("HTML")(nb::str("&nbsp;") * nb::int_(12));
    nb::object value_line = w.attr("HBox")(nb::make_tuple(indent, self.attr("value_item")));
    nb::object pair = w.attr("VBox")(nb::make_tuple(self.attr("key_item"), value_line));
    self.attr("children") = nb::make_tuple(pair, self.attr("delete_selector_button"));
}

} // namespace dict_item

void define_rows(nb::module_ &m) {
    namespace c = dict_item;
    frw::ClassBuilder(m, "_BaseDictItem",
                      nb::make_tuple(module_attr("SelectorMixin"),
                                     input_rows::widgets().attr("HBox")),
                      "One key-value row of a MappingInput; subclasses lay it out in render().")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("is_valid", &c::is_valid)
        .property("key", &c::key)
        .property("value", &c::value)
        .finish(&BaseDictItem);
    // Each subclass changes only render; validation and the key and value properties come from
    // _BaseDictItem.
    frw::ClassBuilder(m, "SideBySideDictItem", BaseDictItem,
                      "Key, value and delete button in one line.")
        .def("render", &c::render_side_by_side)
        .finish(&SideBySideDictItem);
    frw::ClassBuilder(m, "IndentationDictItem", BaseDictItem,
                      "The key on one line, the value indented on the line below.")
        .def("render", &c::render_indented)
        .finish(&IndentationDictItem);
}

} // namespace

// define_shared must run first, because the class builders read SelectorMixin and
// SelectorGroupMixin from the module. The row classes are built before MappingInput.
NB_MODULE(mapping_input, m) {
    frw::init_module(m);
    input_rows::define_shared(m);
    define_rows(m);
    define_MappingInput(m);
}
