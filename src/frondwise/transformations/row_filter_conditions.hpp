// The condition kinds of the row filter: the base ConditionMixin, the kinds
// without input (is missing, is True, ...), the text kinds (starts with,
// contains, ...), the numeric comparison with a formula, the datetime
// comparison and the "has value(s)" kind with its value lists. A kind is a
// VBox that a condition row builds from its option table entry (the two
// templates) and that fills the templates in get_description and get_code.
//
// Values never enter generated code as raw text: column names and chosen
// values are written by to_code, typed text as the body of a single-quoted
// literal (quoted_body). The numeric comparison's formula is the user's own
// code and is inserted as typed, its column names rewritten by the shared
// formula rewriter.
//
// Part of the row_filter module (included by row_filter.cpp only).
#pragma once

#include "step_helpers.hpp"
#include "typed_values.hpp"

namespace row_filter {

using frw::module_attr;
using frw::truthy;

inline frw::ClassRef ConditionMixin, SimpleDropdownDefaultCondition, SimpleTextfieldCondition,
    ContainsFilterTextfieldCondition, FormulaCondition, DatetimeTextfieldCondition,
    DropdownSelectValueSelector, TextfieldSelectorGroup, TextfieldSelector,
    MultiColumnValuesCondition;

inline const long MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN = 100000;

// ---------------------------------------------------------------- helpers

inline nb::object widgets() { return frw::import("ipywidgets"); }

// The text an input holds, for a value given by a caller: None is empty.
inline nb::object text_of(nb::handle value) {
    if (value.is_none())
        return nb::str("");
    return nb::str(value);
}

inline nb::object html_widget(nb::handle value) {
    return widgets().attr("HTML")("value"_a = value);
}

// Dropdowns of a row keep their width; the inputs after them take the rest
// of the line, or the next line when the window is narrow.
inline nb::object fixed_width(nb::object w) {
    w.attr("layout").attr("flex") = "0 0 auto";
    return w;
}

inline nb::list one(nb::handle w) {
    nb::list l;
    l.append(w);
    return l;
}

// The owning step's code preview follows every edit of a condition. `owner`
// is a condition, a row or a value input of a condition; what is missing
// (a row without section, a section without step) ends the search.
inline void refresh_code_preview_of(nb::handle owner) {
    nb::object row = nb::borrow(owner);
    if (nb::hasattr(row, "condition_row"))
        row = row.attr("condition_row");
    nb::object section = nb::getattr(row, "condition_section", nb::none());
    if (section.is_none())
        return;
    nb::object step = nb::getattr(section, "transformation", nb::none());
    if (!step.is_none() && nb::hasattr(step, "_maybe_update_code_preview"))
        step.attr("_maybe_update_code_preview")();
}

// The text input of a condition kind (a formula, a text, a date), or None
// for a kind without one.
inline nb::object text_input_of(nb::handle condition) {
    for (const char *name : {"formula_input", "textfield"}) {
        nb::object input = nb::getattr(condition, name, nb::none());
        if (!input.is_none())
            return input;
    }
    return nb::none();
}

// Text typed into the input of a condition that a choice of kind has just
// replaced (the keys were on their way while the row was rebuilt) goes on
// into the input that took its place, on the same column, as long as that
// one still holds only the text it was given.
inline void forward_late_text(nb::handle condition) {
    if (!frw::is_instance(condition, ConditionMixin.get()))
        return;
    nb::object current = nb::getattr(condition.attr("condition_row"), "condition", nb::none());
    if (current.is_none() || current.is(condition) ||
        !current.attr("column").equal(condition.attr("column")))
        return;
    nb::object from = text_input_of(condition), to = text_input_of(current);
    if (from.is_none() || to.is_none() ||
        !to.attr("value").equal(nb::getattr(current, "_carried_text", nb::str(""))))
        return;
    nb::object text = from.attr("value");
    current.attr("_carried_text") = text;
    to.attr("value") = text;
}

inline void refresh_code_preview(nb::object owner, nb::args) {
    forward_late_text(owner);
    refresh_code_preview_of(owner);
}

inline nb::object preview_refresher(nb::handle owner) {
    return frw::partial(module_attr("_refresh_code_preview"), owner);
}

inline nb::object column_of(nb::handle condition) { return condition.attr("column"); }

// A typed value that cannot stand for its column's values: the message names
// the column and the text, and says what the input takes.
[[noreturn]] inline void refuse_typed_value(nb::handle self, nb::handle text, nb::handle why,
                                            const char *hint) {
    frw::steps::refuse_typed_value(text, column_of(self), why, nb::str(hint));
}

// ---------------------------------------------------------------- ConditionMixin

namespace condition_mixin {

inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("ConditionMixin.__init__", args, kwargs,
                  {{"condition_row", frw::required()},
                   {"description_template", nb::str("")},
                   {"code_template", nb::str("")},
                   {"first_render", nb::bool_(true)}},
                  4, /*accepts_rest=*/true);
    // Keywords meant for other condition kinds (a preset `value`) end here.
    frw::super(ConditionMixin, self).attr("__init__")();
    nb::object row = p["condition_row"];
    self.attr("condition_row") = row;
    self.attr("column") = row.attr("column");
    self.attr("description_template") = p["description_template"];
    self.attr("code_template") = p["code_template"];
    self.attr("focus_after_init") = nb::bool_(!truthy(p["first_render"]));
}

// The frame is the row's, read at each use: a condition keeps no frame.
inline nb::object df(nb::object self) { return self.attr("condition_row").attr("df"); }

inline nb::object is_valid_condition(nb::object) { return nb::bool_(true); }
inline nb::object not_implemented(nb::object) { frw::raise_not_implemented(); }
inline nb::object test_set_value(nb::object, nb::object) { frw::raise_not_implemented(); }

inline nb::object value_is_not_empty(nb::object, nb::object value, nb::object value_name) {
    if (!value.equal(nb::str("")))
        return nb::bool_(true);
    frw::raise_frondwise_error(
        nb::str("The {} is empty.<br>Please insert a value").format(nb::str(value_name)));
}

} // namespace condition_mixin

inline nb::object define_ConditionMixin(nb::module_ &m) {
    namespace c = condition_mixin;
    frw::ClassBuilder(m, "ConditionMixin", frw::builtin("object"),
                      "The base of every condition kind of a condition row.\n\n"
                      "A kind lists this class first and an ipywidgets VBox second. The row "
                      "builds it with itself as the first argument and the two templates of "
                      "its table entry; `get_description` and `get_code` fill them.")
        .def("__init__", &c::__init__)
        .property("df", &c::df, "The frame of the condition's row.")
        .def("is_valid_condition", &c::is_valid_condition)
        .def("get_description", &c::not_implemented)
        .def("get_code", &c::not_implemented)
        .def("test_set_value", &c::test_set_value, "value"_a.none())
        .def("value_is_not_empty", &c::value_is_not_empty, "value"_a.none(),
             "value_name"_a.none() = "textfield",
             "True unless `value` is the empty string; then FrondwiseError.")
        .finish(&ConditionMixin);
    // The bases of every kind: the mixin first, a VBox second.
    return nb::make_tuple(ConditionMixin.get(), widgets().attr("VBox"));
}

// ---------------------------------------------------------------- SimpleDropdownDefaultCondition

namespace simple_dropdown_default_condition {

inline nb::object get_description(nb::object self) {
    return frw::fill(self.attr("description_template"), {frw::escape(column_of(self))});
}

inline nb::object get_code(nb::object self) {
    return frw::fill(self.attr("code_template"), {frw::to_code(column_of(self))});
}

} // namespace simple_dropdown_default_condition

inline void define_SimpleDropdownDefaultCondition(nb::module_ &m, nb::handle bases) {
    namespace c = simple_dropdown_default_condition;
    frw::ClassBuilder(m, "SimpleDropdownDefaultCondition", bases,
                      "A condition without input: the chosen kind says it all.")
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&SimpleDropdownDefaultCondition);
}

// ---------------------------------------------------------------- text conditions

inline nb::object make_text_input(nb::object self, nb::handle value, const char *placeholder) {
    // A width of its own: a text input of the default width would squeeze
    // the row's dropdowns in the side window.
    return module_attr("Text")("value"_a = text_of(value), "placeholder"_a = placeholder,
                               "focus_after_init"_a = self.attr("focus_after_init"),
                               "execute"_a = self.attr("condition_row"), "width"_a = "sm",
                               "on_change"_a = preview_refresher(self));
}

inline nb::object textfield_value(nb::handle self) {
    return self.attr("textfield").attr("value");
}

// The kinds with one text input: it holds the preset `value`.
inline nb::object init_with_text_input(nb::handle cls, nb::object self, nb::args args,
                                       nb::kwargs kwargs, const char *placeholder) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object value = frw::pop(kw, "value", nb::str(""));
    frw::super(cls, self).attr("__init__")(*args, **kw);
    nb::object input = make_text_input(self, value, placeholder);
    self.attr("textfield") = input;
    return input;
}

inline nb::object text_is_valid(nb::object self) {
    return self.attr("value_is_not_empty")(textfield_value(self));
}

namespace simple_textfield_condition {

inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    self.attr("children") =
        one(init_with_text_input(SimpleTextfieldCondition, self, args, kwargs, "value"));
}

inline nb::object get_description(nb::object self) {
    return frw::fill(self.attr("description_template"),
                     {frw::escape(column_of(self)), frw::escape(textfield_value(self))});
}

inline nb::object get_code(nb::object self) {
    return frw::fill(self.attr("code_template"),
                     {frw::to_code(column_of(self)), frw::quoted_body(textfield_value(self))});
}

inline void test_set_value(nb::object self, nb::object value) {
    self.attr("textfield").attr("value") = text_of(value);
}

} // namespace simple_textfield_condition

inline void define_SimpleTextfieldCondition(nb::module_ &m, nb::handle bases) {
    namespace c = simple_textfield_condition;
    frw::ClassBuilder(m, "SimpleTextfieldCondition", bases,
                      "A text condition with one input (starts with, ends with).")
        .def("__init__", &c::__init__)
        .def("is_valid_condition", &text_is_valid)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .def("test_set_value", &c::test_set_value, "value"_a.none())
        .finish(&SimpleTextfieldCondition);
}

namespace contains_filter_textfield_condition {

inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::object input =
        init_with_text_input(ContainsFilterTextfieldCondition, self, args, kwargs, "text");
    self.attr("case_sensitive_checkbox") = frw::steps::checkbox("case-sensitive");
    self.attr("regexp_checkbox") = frw::steps::checkbox("regular expression");
    for (const char *name : {"case_sensitive_checkbox", "regexp_checkbox"})
        self.attr(name).attr("observe")(preview_refresher(self), "names"_a = "value");
    nb::list inner = one(input);
    inner.append(self.attr("case_sensitive_checkbox"));
    inner.append(self.attr("regexp_checkbox"));
    self.attr("children") = one(widgets().attr("VBox")(inner));
}

inline bool ticked(nb::handle self, const char *checkbox) {
    return truthy(self.attr(checkbox).attr("value"));
}

inline nb::object get_description(nb::object self) {
    nb::object flags = nb::str(ticked(self, "case_sensitive_checkbox") ? "(case-sensitive"
                                                                       : "(not case-sensitive");
    if (ticked(self, "regexp_checkbox"))
        flags = flags + nb::str(", regular expression");
    return frw::fill(self.attr("description_template"),
                     {frw::escape(column_of(self)), frw::escape(textfield_value(self)),
                      flags + nb::str(")")});
}

inline nb::object get_code(nb::object self) {
    return frw::fill(self.attr("code_template"),
                     {frw::to_code(column_of(self)), frw::quoted_body(textfield_value(self)),
                      nb::str(nb::bool_(ticked(self, "case_sensitive_checkbox"))),
                      nb::str(nb::bool_(ticked(self, "regexp_checkbox")))});
}

} // namespace contains_filter_textfield_condition

inline void define_ContainsFilterTextfieldCondition(nb::module_ &m, nb::handle bases) {
    namespace c = contains_filter_textfield_condition;
    frw::ClassBuilder(m, "ContainsFilterTextfieldCondition", bases,
                      "The contains condition: a text, matched with or without case and as "
                      "plain text or as a regular expression.")
        .def("__init__", &c::__init__)
        .def("is_valid_condition", &text_is_valid)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&ContainsFilterTextfieldCondition);
}

// ---------------------------------------------------------------- FormulaCondition

// Enter in the formula input, bound to the condition: runs the step through
// the row, which is looked up at each Enter.
inline void formula_submitted(nb::object condition, nb::object) {
    condition.attr("condition_row").attr("execute")();
}

// The step a condition is part of, and its frame manager (None for each
// when there is none).
inline std::pair<nb::object, nb::object> step_of_condition(nb::handle self) {
    nb::object section = nb::getattr(self.attr("condition_row"), "condition_section", nb::none());
    nb::object step = section.is_none() ? nb::none()
                                        : nb::getattr(section, "transformation", nb::none());
    nb::object fm = step.is_none() ? nb::none() : nb::getattr(step, "frame_manager", nb::none());
    return {step, fm};
}

// The variable name of the frame the condition's step reads ("" outside a
// step): the formula names a column by it where the bare name would not do.
inline nb::object frame_name_of(nb::handle self) {
    auto [step, fm] = step_of_condition(self);
    return fm.is_none() ? nb::object(nb::str("")) : nb::object(step.attr("_get_old_df_name")());
}

namespace formula_condition {

inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object value = frw::pop(kw, "value", nb::str(""));
    frw::super(FormulaCondition, self).attr("__init__")(*args, **kw);
    self.attr("column_names") = self.attr("df").attr("columns").attr("tolist")();
    nb::object input = module_attr("FrwAutocompleteTextV1")(
        "focus_after_init"_a = self.attr("focus_after_init"), "placeholder"_a = "Value",
        "column_names"_a = self.attr("column_names"), "margin_top"_a = 2, "nrows"_a = 1,
        "frame_name"_a = frame_name_of(self));
    // A preset value (a row's default keywords) fills the input.
    nb::object text = text_of(value);
    if (truthy(text))
        input.attr("value") = text;
    input.attr("on_submit")(frw::partial(module_attr("_formula_submitted"), self));
    input.attr("observe")(preview_refresher(self), "names"_a = "value");
    self.attr("formula_input") = input;
    self.attr("children") = one(input);
}

inline nb::object formula_text(nb::handle self) { return self.attr("formula_input").attr("value"); }

inline nb::object _parse_formula(nb::object self, nb::object formula) {
    if (formula.equal(nb::str("")))
        return nb::none();
    return frw::steps::replace_column_names(formula, self.attr("column_names"));
}

inline nb::object formula_code(nb::handle self) {
    return frw::steps::formula_expression(self.attr("_parse_formula")(formula_text(self)));
}

// The names a typed formula may read: those the step's code has bound where
// it reads the formula; none when the condition is not part of a step.
inline nb::object defined_names(nb::handle self) {
    return frw::steps::defined_names_of(step_of_condition(self).first);
}

inline const char *const NUMBER_HINT =
    "Please type a number, written with a decimal point and without thousands separators "
    "(4000, 12.5), or a formula over the columns (<code>price * 2</code>).";

inline const frw::steps::TypedValueForm NUMBER_FORM = {
    NUMBER_HINT, "<b>{}</b> is no column of the dataframe and no number",
    "Please choose the condition <b>is missing</b> to keep the rows without a value.", true,
    /*takes_lists=*/false, frw::steps::ValueTarget::Numbers};

// The typed side of a number comparison is a number or a formula over the
// columns; text that is neither is refused before anything runs, instead of
// failing as code (a NameError, a SyntaxError, a comparison with a tuple or
// a list).
inline void check_typed_number(nb::handle self, nb::handle text, nb::handle code) {
    nb::object stripped = nb::str(text).attr("strip")();
    if (truthy(frw::import("re").attr("fullmatch")(R"([+-]?[\d.]*\d[\d.]*(,[\d.]+)+)", stripped)))
        refuse_typed_value(self, text, nb::str("numbers are written without commas"), NUMBER_HINT);
    frw::steps::check_typed_value(text, code, column_of(self), defined_names(self), NUMBER_FORM);
}

// Whether the condition's row compares by order (<, <=, >, >=).
inline bool compares_by_order(nb::handle self) {
    nb::object dropdown = nb::getattr(self.attr("condition_row"), "condition_dropdown", nb::none());
    if (dropdown.is_none())
        return false;
    nb::object label = dropdown.attr("value");
    for (const char *op : {"<", "<=", ">", ">="})
        if (label.equal(nb::str(op)))
            return true;
    return false;
}

// Whether the typed code is text in quotes (a str or bytes literal, or an
// f-string).
inline bool is_quoted_text(nb::handle code) {
    nb::object tree = frw::steps::parse_tree(nb::str(code).attr("strip")(), "eval");
    if (tree.is_none())
        return false;
    nb::object ast = frw::import("ast");
    nb::object body = tree.attr("body");
    if (frw::is_instance(body, ast.attr("JoinedStr")))
        return true;
    if (!frw::is_instance(body, ast.attr("Constant")))
        return false;
    nb::object value = body.attr("value");
    return nb::isinstance<nb::str>(value) || nb::isinstance<nb::bytes>(value);
}

// Numbers have no order with text: `price >= 'x'` fails as code. Equality
// with a text runs (no number equals it).
inline void refuse_order_with_text(nb::handle self, nb::handle text, nb::handle code) {
    if (!compares_by_order(self) || !is_quoted_text(code))
        return;
    refuse_typed_value(self, text,
                       nb::str("the column holds numbers, which are neither smaller nor larger "
                               "than a text"),
                       "Please type a number without quotes (4000, 12.5), or choose <b>==</b> or "
                       "<b>!=</b> to compare with the text.");
}

inline nb::object is_valid_condition(nb::object self) {
    nb::object text = formula_text(self);
    // Blanks compare with nothing: a text of blanks counts as empty.
    self.attr("value_is_not_empty")(nb::str(text).attr("strip")());
    nb::object code = formula_code(self);
    check_typed_number(self, text, code);
    refuse_order_with_text(self, text, code);
    return nb::bool_(true);
}

inline nb::object get_description(nb::object self) {
    return frw::fill(self.attr("description_template"),
                     {frw::escape(column_of(self)), frw::escape(formula_text(self))});
}

inline nb::object get_code(nb::object self) {
    return frw::fill(self.attr("code_template"), {frw::to_code(column_of(self)), formula_code(self)});
}

inline void test_set_value(nb::object self, nb::object value) {
    self.attr("formula_input").attr("value") = nb::str(value);
}

// The run of `step` failed with a TypeError. Where this condition's
// comparison is what fails on the value its typed code gives (a number
// column compared by order with the text of `str(2)` or of a variable
// holding 'x', or with None), the condition is refused as the typed text or
// None is. The typed code is run again for this only after the run failed.
inline void explain_type_error(nb::handle self, nb::handle step) {
    nb::object value;
    try {
        value = step.attr("eval_code")(formula_code(self));
        step.attr("eval_code")(self.attr("get_code")());
        return;
    } catch (nb::python_error &e) {
        // Only a comparison that fails on the value is explained here; any
        // other failure (of the typed code itself) is reported as it is.
        if (!e.matches(PyExc_TypeError) || !value.is_valid())
            return;
    }
    nb::object text = formula_text(self);
    if (value.is_none())
        frw::steps::refuse_none(text, column_of(self), NUMBER_FORM.missing);
    if (nb::isinstance<nb::str>(value) || nb::isinstance<nb::bytes>(value))
        refuse_typed_value(self, text,
                           nb::str("the column holds numbers, which are neither smaller nor larger "
                                   "than a text"),
                           "Please type a number, or code that gives one (<code>int('2')</code>), "
                           "or choose <b>==</b> or <b>!=</b> to compare with the text.");
    // A formula over the columns gives a column's values, of one data type.
    nb::object what =
        frw::is_instance(value, frw::from("pandas", "Series"))
            ? nb::object(nb::str("values of data type <b>{}</b>")
                             .format(frw::escape(nb::str(value.attr("dtype")))))
            : nb::object(nb::str("a value of type <b>{}</b>")
                             .format(frw::escape(value.type().attr("__name__"))));
    refuse_typed_value(self, text,
                       nb::str("the column holds numbers, which pandas cannot compare with {}")
                           .format(what),
                       NUMBER_HINT);
}

} // namespace formula_condition

inline void define_FormulaCondition(nb::module_ &m, nb::handle bases) {
    namespace c = formula_condition;
    frw::ClassBuilder(m, "FormulaCondition", bases,
                      "A numeric comparison whose right side is a formula over numbers and "
                      "column names.")
        .def("__init__", &c::__init__)
        .def("_parse_formula", &c::_parse_formula, "formula"_a.none())
        .def("is_valid_condition", &c::is_valid_condition)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .def("test_set_value", &c::test_set_value, "value"_a.none())
        .finish(&FormulaCondition);
}

// ---------------------------------------------------------------- DatetimeTextfieldCondition

namespace datetime_textfield_condition {

inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(DatetimeTextfieldCondition, self).attr("__init__")(*args, **kwargs);
    nb::object input = make_text_input(self, nb::str(""), "2020-12-31 22:58:10");
    self.attr("textfield") = input;
    self.attr("children") = one(input);
}

inline nb::object stripped_text(nb::handle self) {
    return nb::str(textfield_value(self)).attr("strip")();
}

// Blanks only compare with nothing: such a text counts as empty. Any other
// text must be a date and time as pandas reads it in the comparison.
inline nb::object is_valid_condition(nb::object self) {
    nb::object text = stripped_text(self);
    self.attr("value_is_not_empty")(text);
    try {
        frw::import("pandas").attr("Timestamp")(text);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError) &&
            !e.matches(PyExc_OverflowError))
            throw;
        refuse_typed_value(self, text, nb::str("it is no date and time"),
                           "Please type a date, and a time if needed, like 2020-12-31 or "
                           "2020-12-31 22:58:10.");
    }
    return nb::bool_(true);
}

inline nb::object get_description(nb::object self) {
    return frw::fill(self.attr("description_template"),
                     {frw::escape(column_of(self)), frw::escape(stripped_text(self))});
}

inline nb::object get_code(nb::object self) {
    return frw::fill(self.attr("code_template"),
                     {frw::to_code(column_of(self)), frw::quoted_body(stripped_text(self))});
}

} // namespace datetime_textfield_condition

inline void define_DatetimeTextfieldCondition(nb::module_ &m, nb::handle bases) {
    namespace c = datetime_textfield_condition;
    frw::ClassBuilder(m, "DatetimeTextfieldCondition", bases,
                      "A comparison of a datetime column with a typed date and time.")
        .def("__init__", &c::__init__)
        .def("is_valid_condition", &c::is_valid_condition)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&DatetimeTextfieldCondition);
}

} // namespace row_filter
