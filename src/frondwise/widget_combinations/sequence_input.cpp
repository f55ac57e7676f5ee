// SequenceInput: a form widget that builds a list, one value per removable
// row (colour themes, line-style and marker sequences, a column's ordered
// values). A row holds one item widget with a validator; `value` is the list
// of the values of the rows that pass it, repeated values included.
#include "input_rows.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

// Filled in by finish; create_selector reads ListItem, so define_ListItem runs before
// define_SequenceInput.
frw::ClassRef SequenceInput, ListItem;

namespace sequence_input {

// The header defaults to the module's _EMPTY_HEADER; every keyword that is not named here reaches
// the rows through build_input.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("SequenceInput.__init__", args, kwargs,
                  {{"header", module_attr("_EMPTY_HEADER")},
                   {"add_button_text", nb::str("add")},
                   {"focus_after_init", nb::bool_(false)}},
                  3);
    input_rows::build_input(self, SequenceInput, p["header"], p["add_button_text"],
                            p["focus_after_init"], p.rest());
}

// Each new row is a ListItem; the call passes the caller's arguments on to it.
nb::object create_selector(nb::object self, nb::args args, nb::kwargs kwargs) {
    return input_rows::create_row("SequenceInput.create_selector", self, ListItem, args, kwargs);
}

// Rows are read in get_selectors order, and rows that fail their validator are skipped silently,
// so the list can be shorter than the row count and is empty when no row passes.
nb::object value(nb::object self) {
    nb::list result;
    for (nb::handle row : self.attr("get_selectors")())
        if (truthy(row.attr("is_valid")()))
            result.append(row.attr("value"));
    return result;
}

} // namespace sequence_input

// With the mixin listed first, its methods take precedence over VBox's in method lookup.
void define_SequenceInput(nb::module_ &m) {
    namespace c = sequence_input;
    frw::ClassBuilder(m, "SequenceInput",
                      nb::make_tuple(module_attr("SelectorGroupMixin"),
                                     input_rows::widgets().attr("VBox")),
                      "A list input of removable rows.\n\n"
                      "header: a widget above the rows; add_button_text; focus_after_init: the "
                      "first row's item widget takes the focus. Further keywords (item_class, "
                      "item_kwargs, item_is_valid) go to every row.")
        .def("__init__", &c::__init__)
        .def("create_selector", &c::create_selector)
        .def("get_initial_selector", &input_rows::initial_row)
        .property("value", &c::value, "A list of the valid rows' values.")
        .finish(&SequenceInput);
}

namespace list_item {

// Without item_is_valid, a row uses the module's _accept_every_value.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("ListItem.__init__", args, kwargs,
                  {{"focus_after_init", nb::bool_(true)},
                   {"item_class", frw::builtin("object")},
                   {"item_kwargs", nb::dict()},
                   {"item_is_valid", module_attr("_accept_every_value")}},
                  4);
    input_rows::start_row(self, ListItem, p.rest());
    // Both attributes are set before render and is_valid, which read them.
    self.attr("item_is_valid") = p["item_is_valid"];
    self.attr("item_input") =
        input_rows::focused_widget(p["item_class"], p["item_kwargs"], p["focus_after_init"]);
    self.attr("render")();
}

void render(nb::object self) {
    self.attr("children") =
        nb::make_tuple(self.attr("item_input"), self.attr("delete_selector_button"));
}

// The validator runs on the item's current value at every call; nothing is cached.
nb::object is_valid(nb::object self) {
    return self.attr("item_is_valid")(self.attr("item_input").attr("value"));
}

nb::object value(nb::object self) { return self.attr("item_input").attr("value"); }

} // namespace list_item

void define_ListItem(nb::module_ &m) {
    namespace c = list_item;
    frw::ClassBuilder(m, "ListItem",
                      nb::make_tuple(module_attr("SelectorMixin"),
                                     input_rows::widgets().attr("HBox")),
                      "One row of a SequenceInput: the item widget and the delete button.")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("is_valid", &c::is_valid)
        .property("value", &c::value)
        .finish(&ListItem);
}

} // namespace

NB_MODULE(sequence_input, m) {
    frw::init_module(m);
    input_rows::define_shared(m);
    define_ListItem(m);
    define_SequenceInput(m);
}
