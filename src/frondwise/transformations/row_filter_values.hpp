// The "has value(s)" condition of the row filter and its value lists: the
// column's values in a dropdown when there are few enough of them, typed
// values otherwise.
//
// Part of the row_filter module (included by row_filter.cpp only).
#pragma once

#include "row_filter_conditions.hpp"

namespace row_filter {

// ---------------------------------------------------------------- DropdownSelectValueSelector

inline nb::object dropdown_get_value_list(nb::object self) {
    // Copies the multiselect's current value into a new list, so a caller that edits the result
    // leaves the widget's value as it was.
    return frw::builtin("list")(self.attr("value"));
}

inline void define_DropdownSelectValueSelector(nb::module_ &m) {
    // finish stores the built class in the DropdownSelectValueSelector reference, which
    // MultiColumnValuesCondition's __init__ calls through get(), so this class has to be defined
    // before any condition is built.
    frw::ClassBuilder(m, "DropdownSelectValueSelector", module_attr("Multiselect"),
                      "The column's values to choose from.")
        // Values, not columns, whatever they are named (the check of the
        // form's columns leaves it out).
        .attr("_frw_chooses_values", nb::bool_(true))
        .def("get_value_list", &dropdown_get_value_list, "The chosen values, as a new list.")
        .finish(&DropdownSelectValueSelector);
}

// ---------------------------------------------------------------- TextfieldSelector

namespace textfield_selector {

// focus_after_init is taken out before the mixin chain runs: SelectorMixin's __init__ (first in
// the bases) pops only selector_group and show_delete_button and hands everything else to the
// HBox. SelectorMixin's __init__ also creates delete_selector_button, so the super call has to
// come before the children are set.
inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object focus = frw::pop(kw, "focus_after_init", nb::bool_(false));
    frw::super(TextfieldSelector, self).attr("__init__")(*args, **kw);
    // The focus flag comes from the group: True for rows added with the button, the group's own
    // flag for its first row.
    nb::object input = module_attr("Text")("focus_after_init"_a = focus, "width"_a = "xs");
    self.attr("text_input") = input;
    nb::list children = one(input);
    // The row ends with its delete button, or with the empty HTML widget SelectorMixin puts in its
    // place when the row has none.
    children.append(self.attr("delete_selector_button"));
    self.attr("children") = children;
}

} // namespace textfield_selector

inline void define_TextfieldSelector(nb::module_ &m) {
    frw::ClassBuilder(m, "TextfieldSelector",
                      nb::make_tuple(module_attr("SelectorMixin"), widgets().attr("HBox")),
                      "One typed value of a TextfieldSelectorGroup.")
        .def("__init__", &textfield_selector::__init__)
        .finish(&TextfieldSelector);
}

// ---------------------------------------------------------------- TextfieldSelectorGroup

namespace textfield_selector_group {

inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object focus = frw::pop(kw, "focus_after_init", nb::bool_(false));
    frw::super(TextfieldSelectorGroup, self).attr("__init__")(*args, **kw);
    // Kept before init_selector_group runs, because that call builds the first row through
    // get_initial_selector, which reads self.focus_after_init.
    self.attr("focus_after_init") = focus;
    // Builds the rows box with one first row (add_first_selector defaults to true) and the add
    // button; the group shows the rows above the button.
    self.attr("init_selector_group")("add_button_text"_a = "add value");
    nb::list children = one(self.attr("selector_group"));
    children.append(self.attr("add_selector_button"));
    self.attr("children") = children;
}

// The first row gets no delete button, so it stays however many rows are removed with their
// buttons, and the group keeps at least one input.
inline nb::object get_initial_selector(nb::object self) {
    return self.attr("create_selector")("show_delete_button"_a = false,
                                        "focus_after_init"_a = self.attr("focus_after_init"));
}

// Rows added with the button always get a delete button and take focus, so the user can type at
// once.
inline nb::object get_new_selector(nb::object self) {
    return self.attr("create_selector")("show_delete_button"_a = true, "focus_after_init"_a = true);
}

// The three keys are set after copying kwargs, so they override any entry of the same name; the
// remaining kwargs reach TextfieldSelector, and through SelectorMixin the HBox.
inline nb::object create_selector(nb::object self, nb::object show_delete_button,
                                  nb::object focus_after_init, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    kw["selector_group"] = self;
    kw["show_delete_button"] = show_delete_button;
    kw["focus_after_init"] = focus_after_init;
    return TextfieldSelector.get()(**kw);
}

// Skips only inputs equal to the empty string: rows 'a', '', ' ' give ['a', ' '], so a
// blank-looking value is kept. When every input is empty the list is empty, the case
// is_valid_condition hands to require_chosen.
inline nb::object get_value_list(nb::object self) {
    nb::list values;
    for (nb::handle row : self.attr("get_selectors")()) {
        nb::object value = row.attr("text_input").attr("value");
        if (!value.equal(nb::str("")))
            values.append(value);
    }
    return values;
}

} // namespace textfield_selector_group

inline void define_TextfieldSelectorGroup(nb::module_ &m) {
    namespace c = textfield_selector_group;
    // show_delete_button defaults to None, which SelectorMixin treats as no button (an empty HTML
    // widget); without a group, SelectorMixin refuses only the object True itself.
    frw::ClassBuilder(m, "TextfieldSelectorGroup",
                      nb::make_tuple(module_attr("SelectorGroupMixin"), widgets().attr("VBox")),
                      "Typed values, one input each, with an \"add value\" button.")
        .def("__init__", &c::__init__)
        .def("get_initial_selector", &c::get_initial_selector)
        .def("get_new_selector", &c::get_new_selector)
        .def("create_selector", &c::create_selector, "show_delete_button"_a.none() = nb::none(),
             "focus_after_init"_a.none() = false, "kwargs"_a)
        .def("get_value_list", &c::get_value_list,
             "The texts of the inputs that are not empty, top to bottom.")
        .finish(&TextfieldSelectorGroup);
}

// ---------------------------------------------------------------- MultiColumnValuesCondition

// The chosen values as a list literal. A value without a literal (an
// arbitrary object as a category) cannot enter code.
inline nb::object values_literal(nb::handle values) {
    // Converts the whole list in one go; only when that raises TypeError are the values tried one
    // by one, to name the first one that has no literal. Any other error goes up unchanged.
    try {
        return frw::to_code(frw::builtin("list")(values));
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_TypeError))
            throw;
        for (nb::handle value : values) {
            try {
                frw::to_code(value);
            } catch (nb::python_error &inner) {
                if (!inner.matches(PyExc_TypeError))
                    throw;
                frw::raise_frondwise_error(
                    nb::str("The value <b>{}</b> cannot be written as Python code.<br>Please "
                            "choose other values")
                        .format(frw::escape(value)));
            }
        }
        // Each value converted on its own, so the original TypeError from the whole list goes up
        // as it was.
        throw;
    }
}

namespace multi_column_values_condition {

inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(MultiColumnValuesCondition, self).attr("__init__")(*args, **kwargs);
    nb::object series = self.attr("df")[column_of(self)];
    nb::object input;
    // Strictly fewer distinct values than the limit get the dropdown: with a limit of N, a column
    // of N-1 distinct values gets it and one of N gets typed inputs. nunique leaves missing values
    // out of the count.
    if (series.attr("nunique")() < module_attr("MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN"))
        input = DropdownSelectValueSelector.get()(
            "options"_a = self.attr("_get_value_options")(series), "width"_a = "md",
            "focus_after_init"_a = self.attr("focus_after_init"),
            "on_change"_a = preview_refresher(self));
    else
        input = TextfieldSelectorGroup.get()("focus_after_init"_a = self.attr("focus_after_init"));
    // Either input is stored as selector_group and both offer get_value_list, so _get_value_list,
    // the description and the code do not depend on which one was chosen.
    self.attr("selector_group") = input;
    self.attr("children") = one(input);
}

// A categorical column offers every declared category, held by rows or not, as (text, category)
// pairs so the dropdown hands back the category itself; any other column offers only its distinct
// str values: ['a', 1, 'b', None, 'a'] offers 'a' and 'b'.
inline nb::object _get_value_options(nb::object, nb::object series) {
    nb::list options;
    if (frw::steps::classify_dtype(series.attr("dtype")) == frw::steps::DtypeGroup::Category) {
        for (nb::handle category : series.attr("cat").attr("categories").attr("tolist")())
            options.append(nb::make_tuple(nb::str(category), category));
        return options;
    }
    for (nb::handle value : frw::builtin("list")(series.attr("unique")()))
        if (nb::isinstance<nb::str>(value))
            options.append(value);
    return options;
}

inline nb::object _get_value_list(nb::object self) {
    return self.attr("selector_group").attr("get_value_list")();
}

// values_literal runs here only for its check: a chosen value without a literal raises before any
// code is written, and the literal itself is dropped.
inline nb::object is_valid_condition(nb::object self) {
    nb::object values = self.attr("_get_value_list")();
    frw::steps::require_chosen(values, "The multiselect input is empty",
                               "select at least one value");
    values_literal(values);
    return nb::bool_(true);
}

inline nb::object get_description(nb::object self) {
    nb::object text =
        module_attr("list_to_string")(self.attr("_get_value_list")(), "quoted"_a = false);
    // The values go into list_to_string unquoted; the column name is escaped for the HTML
    // template.
    return frw::fill(self.attr("description_template"), {frw::escape(column_of(self)), text});
}

// The column's code and the values' list literal fill code_template in that order; values_literal
// raises here too for a value without a literal.
inline nb::object get_code(nb::object self) {
    return frw::fill(self.attr("code_template"),
                     {frw::to_code(column_of(self)), values_literal(self.attr("_get_value_list")())});
}

} // namespace multi_column_values_condition

inline void define_MultiColumnValuesCondition(nb::module_ &m, nb::handle bases) {
    namespace c = multi_column_values_condition;
    frw::ClassBuilder(m, "MultiColumnValuesCondition", bases,
                      "The \"has value(s)\" condition: the column holds one of the chosen "
                      "values. Columns with fewer distinct values than "
                      "MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN offer them in a dropdown, others "
                      "take typed values.")
        .def("__init__", &c::__init__)
        .def("_get_value_options", &c::_get_value_options, "series"_a.none())
        .def("_get_value_list", &c::_get_value_list)
        .def("is_valid_condition", &c::is_valid_condition)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&MultiColumnValuesCondition);
}

} // namespace row_filter
