// What the mapping input and the sequence input share: a vertical box of a
// header, a growable group of removable rows (SelectorGroupMixin) and the add
// button, whose rows are built from the keywords the input stores.
#pragma once

#include "frw.hpp"

namespace input_rows {

inline nb::object widgets() { return frw::import("ipywidgets"); }

// The input's box: empty, then the stored row keywords and focus flag (the
// first row is built from them), then the rows and the add button below the
// header. A header of None is the shared empty one, as when none is given.
inline void build_input(nb::object self, nb::handle group_class, nb::object header,
                        nb::object add_button_text, nb::object focus_after_init,
                        nb::object row_kwargs) {
    frw::super(group_class, self).attr("__init__")();
    self.attr("add_class")("frondwise-overflow-visible");
    self.attr("kwargs") = row_kwargs;
    self.attr("focus_after_init") = focus_after_init;
    self.attr("init_selector_group")("add_button_text"_a = add_button_text);
    if (header.is_none())
        header = frw::module_attr("_EMPTY_HEADER");
    self.attr("children") =
        nb::make_tuple(header, self.attr("selector_group"), self.attr("add_selector_button"));
}

// A new row (the groups' create_selector(focus_after_init=True,
// show_delete_button=None, **kwargs)): `row_class` called with the stored
// keywords, then the call's, then the call's focus flag, the group and the
// delete-button flag.
inline nb::object create_row(const char *qualname, nb::object self, nb::handle row_class,
                             nb::args args, nb::kwargs kwargs) {
    frw::Params p(qualname, args, kwargs,
                  {{"focus_after_init", nb::bool_(true)}, {"show_delete_button", nb::none()}});
    nb::dict kw = nb::borrow<nb::dict>(frw::builtin("dict")(self.attr("kwargs")));
    kw.attr("update")(p.rest());
    kw["focus_after_init"] = p["focus_after_init"];
    kw["selector_group"] = self;
    kw["show_delete_button"] = p["show_delete_button"];
    return row_class(**kw);
}

inline nb::object initial_row(nb::object self) {
    return self.attr("create_selector")("focus_after_init"_a = self.attr("focus_after_init"),
                                        "show_delete_button"_a = false);
}

// A row widget built from `kwargs` (a mapping, never changed) with the row's
// own focus flag in place of any the mapping holds. None is refused by dict()
// with a TypeError.
inline nb::object focused_widget(nb::handle cls, nb::handle kwargs, nb::handle focus_after_init) {
    nb::dict kw = nb::borrow<nb::dict>(frw::builtin("dict")(kwargs));
    kw["focus_after_init"] = focus_after_init;
    return cls(**kw);
}

// The row's box after SelectorMixin took its keywords.
inline void start_row(nb::object self, nb::handle row_class, nb::handle rest) {
    frw::super(row_class, self).attr("__init__")(**nb::borrow<nb::dict>(rest));
    self.attr("add_class")("frondwise-overflow-visible");
}

// What both modules hold besides their classes: the building blocks, the
// header of every input built without one (one widget, made once) and the
// default validator.
inline void define_shared(nb::module_ &m) {
    nb::object components = frw::import("frondwise.transformations.step_components");
    m.attr("SelectorMixin") = components.attr("SelectorMixin");
    m.attr("SelectorGroupMixin") = components.attr("SelectorGroupMixin");
    m.attr("_EMPTY_HEADER") = widgets().attr("VBox")();
    m.def(
        "_accept_every_value", [](nb::handle) { return true; }, "value"_a.none(),
        "The default validator: every value is valid.");
}

} // namespace input_rows
