// Configurations of the chart's names and orders: column labels and the
// exact order of category values, both typed as free text and written as
// dictionaries of string literals.
#pragma once

#include "size_and_legend.hpp"

namespace pcs {

namespace labels_and_orders {

// Only the empty text is refused: a text of spaces is a real name.
inline bool is_filled(nb::object text) { return !text.equal(nb::str("")); }
inline nb::object filled_check() { return nb::cpp_function(&is_filled); }

inline nb::dict text_kwargs(nb::handle self, const char *placeholder) {
    nb::dict kwargs;
    kwargs["value"] = nb::str("");
    kwargs["placeholder"] = nb::str(placeholder);
    kwargs["width"] = nb::str("lg");
    kwargs["on_submit"] = update_callback(self);
    return kwargs;
}

inline void labels_init_configuration(nb::object self) {
    self.attr("labels") = module_attr("MappingInput")(
        "header"_a = widgets().attr("HTML")("Add new column names - press ENTER when done"),
        "item_class"_a = module_attr("SideBySideDictItem"),
        "focus_after_init"_a = self.attr("focus_after_init"),
        "key_class"_a = module_attr("Text"),
        "key_kwargs"_a = text_kwargs(self, "Old column value"), "key_is_valid"_a = filled_check(),
        "value_class"_a = module_attr("Text"),
        "value_kwargs"_a = text_kwargs(self, "New column name"),
        "value_is_valid"_a = filled_check());
}

inline void orders_init_configuration(nb::object self) {
    nb::dict values;
    values["add_button_text"] = nb::str("add column value");
    values["item_class"] = module_attr("Text");
    values["item_kwargs"] = text_kwargs(self, "Column value");
    values["item_is_valid"] = filled_check();
    self.attr("category_orders") = module_attr("MappingInput")(
        "header"_a = widgets().attr("HTML")("Order for each column - press ENTER when done"),
        "item_class"_a = module_attr("IndentationDictItem"), "add_button_text"_a = "add column",
        "focus_after_init"_a = self.attr("focus_after_init"),
        "key_class"_a = module_attr("Text"), "key_kwargs"_a = text_kwargs(self, "Column name"),
        "key_is_valid"_a = filled_check(), "value_class"_a = module_attr("SequenceInput"),
        "value_kwargs"_a = values);
}

// The dictionary as Python prints it: every text becomes its literal, so
// whatever was typed stays data.
template <const char *Attr> nb::object get_code(nb::object self) {
    nb::object mapping = self.attr(Attr).attr("value");
    return Code()("kwargs"_a = nb::str(Attr) + nb::str("=") + nb::str(mapping));
}
template <const char *Attr> void render(nb::object self) {
    self.attr("set_content")(self.attr(Attr));
}
inline constexpr char labels_attr[] = "labels";
inline constexpr char orders_attr[] = "category_orders";

inline void column_labels(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Figure: column labels"))
        .attr("description", nb::str("Rename column labels"))
        .def("init_configuration", &labels_init_configuration)
        .def("render", &render<labels_attr>)
        .def("get_code", &get_code<labels_attr>)
        .def("is_valid", &always_valid);
}

inline void category_orders(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Figure: category orders"))
        .attr("description",
              nb::str("Set *exact* order for column values e.g. in axis or legend"))
        .def("init_configuration", &orders_init_configuration)
        .def("render", &render<orders_attr>)
        .def("get_code", &get_code<orders_attr>)
        .def("is_valid", &always_valid);
}

} // namespace labels_and_orders

} // namespace pcs
