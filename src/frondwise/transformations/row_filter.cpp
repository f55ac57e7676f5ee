// Filtering rows by conditions: the option tables that map a column's data
// type to the condition kinds it offers, the condition kinds themselves, the
// condition row (column, kind, inputs and the "and"/"or" connector), the
// condition section that folds its rows from left to right into one boolean
// mask over DF_OLD, and the RowFilter step that keeps or drops the rows where
// the mask holds.
//
// Values never enter generated code as raw text: column names and chosen
// values are written by string_to_code, typed text is escaped as the body of
// a single-quoted literal. The numeric comparison's formula is the user's own
// code and is inserted as typed (its column names rewritten).
#include "step_helpers.hpp"

#include <cmath>
#include <string>

namespace {

using frw::truthy;
using frw::is_instance;
using frw::raise_not_implemented;
using frw::raise_frondwise_error;
using frw::escape;
using frw::pop;

frw::ClassRef ConditionMixin, SimpleDropdownDefaultCondition, SimpleTextfieldCondition,
    ContainsFilterTextfieldCondition, FormulaCondition, DatetimeTextfieldCondition,
    DropdownSelectValueSelector, TextfieldSelectorGroup, TextfieldSelector,
    MultiColumnValuesCondition, ConditionRow, ConditionSection, RowFilter;

const char *const CONTAINS = "contains";
const char *const STARTS_WITH_LABEL = "starts with";
const char *const GREATER_THAN_LABEL = ">";
const char *const SHOW_UNSUPPORTED_DTYPE_WARNING = "SHOW_UNSUPPORTED_DTYPE_WARNING";
const char *const SHOW_MIXED_OBJECT_COLUMN_WARNING = "SHOW_MIXED_OBJECT_COLUMN_WARNING";
const long MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN = 100000;
const long MAX_NEW_COLUMN_SUFFIX = 10000000;

const char *const NO_COLUMNS_MESSAGE =
    "The dataframe has no columns, so there is no condition to filter its rows by.";

// ---------------------------------------------------------------- helpers

nb::object this_module() { return frw::import("frondwise.transformations.row_filter"); }
nb::object mod_attr(const char *name) { return this_module().attr(name); }
nb::object builtins() { return frw::import("builtins"); }
nb::object widgets() { return frw::import("ipywidgets"); }

bool py_equal(nb::handle a, nb::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (r < 0)
        throw nb::python_error();
    return r == 1;
}

bool contains(nb::handle container, nb::handle item) {
    int r = PySequence_Contains(container.ptr(), item.ptr());
    if (r < 0)
        throw nb::python_error();
    return r == 1;
}

// str(value) through Python. An attribute accessor handed to nb::str would
// be taken as a str without conversion: values pass through here instead.
nb::object to_str(nb::handle value) { return nb::str(value); }
template <typename I> nb::object to_str(const nb::detail::accessor<I> &value) {
    nb::object held = value;
    return nb::str(nb::handle(held));
}

nb::object list_of(nb::handle iterable) { return builtins().attr("list")(iterable); }

// `template % (values...)` through Python, so that a percent sign inside a
// value is copied and never read as a placeholder.
nb::object fill(nb::handle tmpl, std::initializer_list<nb::object> values) {
    nb::list items;
    for (const nb::object &v : values)
        items.append(v);
    return to_str(tmpl).attr("__mod__")(nb::tuple(items));
}

// The Python literal of a value (column name, chosen value, list of values).
nb::object literal(nb::handle value) { return mod_attr("string_to_code")(value); }

// The text as the inside of a single-quoted Python literal: quotes,
// backslashes, line breaks and unprintable characters escaped the way repr()
// escapes them. A str that holds a double quote is always written by repr()
// between single quotes, so repr('"' + text) is '"<body>'.
nb::object single_quoted_body(nb::handle text) {
    nb::object written = builtins().attr("repr")(nb::str("\"") + to_str(text));
    nb::object body = nb::steal(PySlice_New(nb::int_(2).ptr(), nb::int_(-1).ptr(), nullptr));
    if (!body.is_valid())
        throw nb::python_error();
    return written[body];
}

// The text an input holds, for a value given by a caller: None is empty.
nb::object text_of(nb::handle value) {
    if (value.is_none())
        return nb::str("");
    if (nb::isinstance<nb::str>(value))
        return nb::borrow(value);
    return to_str(value);
}

nb::object html_widget(nb::handle value) { return widgets().attr("HTML")("value"_a = value); }

// Dropdowns of a row keep their width; the inputs after them take the rest
// of the line, or the next line when the window is narrow.
nb::object fixed_width(nb::object w) {
    w.attr("layout").attr("flex") = "0 0 auto";
    return w;
}

nb::list one(nb::handle w) {
    nb::list l;
    l.append(w);
    return l;
}

// The owning step's code preview follows every edit of a condition. `owner`
// is a condition, a row or a value input of a condition; what is missing
// (a row without section, a section without step) ends the search.
void refresh_code_preview_of(nb::handle owner) {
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

void refresh_code_preview(nb::object owner, nb::args) { refresh_code_preview_of(owner); }

nb::object preview_refresher(nb::handle owner) {
    return frw::partial(mod_attr("_refresh_code_preview"), owner);
}

// ---------------------------------------------------------------- ConditionMixin

void mixin_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("ConditionMixin.__init__", args, kwargs,
                  {{"condition_row", nb::none()},
                   {"description_template", nb::str("")},
                   {"code_template", nb::str("")},
                   {"first_render", nb::bool_(true)}},
                  4, /*accepts_rest=*/true);
    if (!p.given("condition_row"))
        frw::raise_type_error(
            "ConditionMixin.__init__() missing 1 required positional argument: 'condition_row'");
    // Keywords meant for other condition kinds (a preset `value`) end here.
    frw::super(ConditionMixin, self).attr("__init__")();
    nb::object row = p["condition_row"];
    self.attr("condition_row") = row;
    self.attr("column") = row.attr("column");
    self.attr("description_template") = p["description_template"];
    self.attr("code_template") = p["code_template"];
    self.attr("focus_after_init") = nb::bool_(!truthy(p["first_render"]));
}

nb::object mixin_is_valid(nb::object) { return nb::bool_(true); }
nb::object mixin_not_implemented(nb::object) { raise_not_implemented(); }
nb::object mixin_test_set_value(nb::object, nb::object) { raise_not_implemented(); }

nb::object mixin_value_is_not_empty(nb::object, nb::object value, nb::object value_name) {
    if (!py_equal(value, nb::str("")))
        return nb::bool_(true);
    raise_frondwise_error(nb::str("The ") + to_str(value_name) +
                          nb::str(" is empty.<br>Please insert a value"));
}

nb::object column_of(nb::handle condition) { return condition.attr("column"); }

nb::object mixin_df(nb::object self) { return self.attr("condition_row").attr("df"); }

// ---------------------------------------------------------------- input-free conditions

nb::object simple_description(nb::object self) {
    return fill(self.attr("description_template"), {escape(column_of(self))});
}

nb::object simple_code(nb::object self) {
    return fill(self.attr("code_template"), {literal(column_of(self))});
}

// ---------------------------------------------------------------- text conditions

nb::object make_text_input(nb::object self, nb::handle value, const char *placeholder) {
    // A width of its own: a text input of the default width would squeeze
    // the row's dropdowns in the side window.
    return mod_attr("Text")("value"_a = text_of(value), "placeholder"_a = placeholder,
                            "focus_after_init"_a = self.attr("focus_after_init"),
                            "execute"_a = self.attr("condition_row"), "width"_a = "sm",
                            "on_change"_a = preview_refresher(self));
}

nb::object textfield_value(nb::handle self) { return self.attr("textfield").attr("value"); }

void simple_text_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object value = pop(kw, "value", nb::str(""));
    frw::super(SimpleTextfieldCondition, self).attr("__init__")(*args, **kw);
    nb::object input = make_text_input(self, value, "value");
    self.attr("textfield") = input;
    self.attr("children") = one(input);
}

nb::object text_is_valid(nb::object self) {
    return self.attr("value_is_not_empty")(textfield_value(self));
}

nb::object simple_text_description(nb::object self) {
    return fill(self.attr("description_template"),
                {escape(column_of(self)), escape(textfield_value(self))});
}

nb::object simple_text_code(nb::object self) {
    return fill(self.attr("code_template"),
                {literal(column_of(self)), single_quoted_body(textfield_value(self))});
}

void simple_text_test_set_value(nb::object self, nb::object value) {
    self.attr("textfield").attr("value") = text_of(value);
}

void contains_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object value = pop(kw, "value", nb::str(""));
    frw::super(ContainsFilterTextfieldCondition, self).attr("__init__")(*args, **kw);
    nb::object input = make_text_input(self, value, "text");
    self.attr("textfield") = input;
    self.attr("case_sensitive_checkbox") = frw::steps::checkbox("case-sensitive");
    self.attr("regexp_checkbox") = frw::steps::checkbox("regular expression");
    for (const char *name : {"case_sensitive_checkbox", "regexp_checkbox"})
        self.attr(name).attr("observe")(preview_refresher(self), "names"_a = "value");
    nb::list inner;
    inner.append(input);
    inner.append(self.attr("case_sensitive_checkbox"));
    inner.append(self.attr("regexp_checkbox"));
    self.attr("children") = one(widgets().attr("VBox")(inner));
}

nb::object contains_description(nb::object self) {
    std::string flags = truthy(self.attr("case_sensitive_checkbox").attr("value"))
                            ? "case-sensitive"
                            : "not case-sensitive";
    if (truthy(self.attr("regexp_checkbox").attr("value")))
        flags += ", regular expression";
    return fill(self.attr("description_template"),
                {escape(column_of(self)), escape(textfield_value(self)),
                 nb::str(("(" + flags + ")").c_str())});
}

nb::object contains_code(nb::object self) {
    nb::object case_sensitive = nb::bool_(truthy(self.attr("case_sensitive_checkbox").attr("value")));
    nb::object is_regex = nb::bool_(truthy(self.attr("regexp_checkbox").attr("value")));
    return fill(self.attr("code_template"),
                {literal(column_of(self)), single_quoted_body(textfield_value(self)),
                 case_sensitive, is_regex});
}

// ---------------------------------------------------------------- FormulaCondition

// Enter in the formula input, bound to the condition: runs the step through
// the row, which is looked up at each Enter.
void formula_submitted(nb::object condition, nb::object) {
    condition.attr("condition_row").attr("execute")();
}

void formula_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object value = pop(kw, "value", nb::str(""));
    frw::super(FormulaCondition, self).attr("__init__")(*args, **kw);
    self.attr("column_names") = self.attr("df").attr("columns").attr("tolist")();
    nb::object input = mod_attr("FrwAutocompleteTextV1")(
        "focus_after_init"_a = self.attr("focus_after_init"), "placeholder"_a = "Value",
        "column_names"_a = self.attr("column_names"), "margin_top"_a = 2, "nrows"_a = 1);
    // A preset value (a row's default keywords) fills the input.
    nb::object text = text_of(value);
    if (truthy(text))
        input.attr("value") = text;
    input.attr("on_submit")(frw::partial(mod_attr("_formula_submitted"), self));
    input.attr("observe")(preview_refresher(self), "names"_a = "value");
    self.attr("formula_input") = input;
    self.attr("children") = one(input);
}

nb::object formula_parse(nb::object self, nb::object formula) {
    if (py_equal(formula, nb::str("")))
        return nb::none();
    return frw::steps::replace_column_names(formula, self.attr("column_names"));
}

nb::object formula_text(nb::handle self) { return self.attr("formula_input").attr("value"); }

nb::object formula_is_valid(nb::object self) {
    self.attr("value_is_not_empty")(formula_text(self));
    frw::steps::formula_expression(self.attr("_parse_formula")(formula_text(self)));
    return nb::bool_(true);
}

nb::object formula_description(nb::object self) {
    return fill(self.attr("description_template"),
                {escape(column_of(self)), escape(formula_text(self))});
}

nb::object formula_code(nb::object self) {
    nb::object code = frw::steps::formula_expression(self.attr("_parse_formula")(formula_text(self)));
    return fill(self.attr("code_template"), {literal(column_of(self)), code});
}

void formula_test_set_value(nb::object self, nb::object value) {
    self.attr("formula_input").attr("value") = to_str(value);
}

// ---------------------------------------------------------------- DatetimeTextfieldCondition

void datetime_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(DatetimeTextfieldCondition, self).attr("__init__")(*args, **kwargs);
    nb::object input = make_text_input(self, nb::str(""), "2020-12-31 22:58:10");
    self.attr("textfield") = input;
    self.attr("children") = one(input);
}

nb::object stripped_text(nb::handle self) {
    return to_str(textfield_value(self)).attr("strip")();
}

// Blanks only compare with nothing: such a text counts as empty.
nb::object datetime_is_valid(nb::object self) {
    return self.attr("value_is_not_empty")(stripped_text(self));
}

nb::object datetime_description(nb::object self) {
    return fill(self.attr("description_template"),
                {escape(column_of(self)), escape(stripped_text(self))});
}

nb::object datetime_code(nb::object self) {
    return fill(self.attr("code_template"),
                {literal(column_of(self)), single_quoted_body(stripped_text(self))});
}

// ---------------------------------------------------------------- value lists

nb::object dropdown_value_list(nb::object self) { return list_of(self.attr("value")); }

void textfield_selector_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object focus = pop(kw, "focus_after_init", nb::bool_(false));
    frw::super(TextfieldSelector, self).attr("__init__")(*args, **kw);
    nb::object input = mod_attr("Text")("focus_after_init"_a = focus, "width"_a = "xs");
    self.attr("text_input") = input;
    nb::list children;
    children.append(input);
    children.append(self.attr("delete_selector_button"));
    self.attr("children") = children;
}

void textfield_group_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object focus = pop(kw, "focus_after_init", nb::bool_(false));
    frw::super(TextfieldSelectorGroup, self).attr("__init__")(*args, **kw);
    self.attr("focus_after_init") = focus;
    self.attr("init_selector_group")("add_button_text"_a = "add value");
    nb::list children;
    children.append(self.attr("selector_group"));
    children.append(self.attr("add_selector_button"));
    self.attr("children") = children;
}

nb::object textfield_group_initial(nb::object self) {
    return self.attr("create_selector")("show_delete_button"_a = false,
                                        "focus_after_init"_a = self.attr("focus_after_init"));
}

nb::object textfield_group_new(nb::object self) {
    return self.attr("create_selector")("show_delete_button"_a = true, "focus_after_init"_a = true);
}

nb::object textfield_group_create(nb::object self, nb::object show_delete_button,
                                  nb::object focus_after_init, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    kw["selector_group"] = self;
    kw["show_delete_button"] = show_delete_button;
    kw["focus_after_init"] = focus_after_init;
    return TextfieldSelector.get()(**kw);
}

nb::object textfield_group_values(nb::object self) {
    nb::list values;
    for (nb::handle row : self.attr("get_selectors")()) {
        nb::object value = row.attr("text_input").attr("value");
        if (!py_equal(value, nb::str("")))
            values.append(value);
    }
    return values;
}

void values_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(MultiColumnValuesCondition, self).attr("__init__")(*args, **kwargs);
    nb::object series = self.attr("df")[column_of(self)];
    nb::object distinct = series.attr("nunique")();
    nb::object limit = mod_attr("MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN");
    nb::object input;
    int below = PyObject_RichCompareBool(distinct.ptr(), limit.ptr(), Py_LT);
    if (below < 0)
        throw nb::python_error();
    if (below)
        input = DropdownSelectValueSelector.get()(
            "options"_a = self.attr("_get_value_options")(series), "width"_a = "md",
            "focus_after_init"_a = self.attr("focus_after_init"),
            "on_change"_a = preview_refresher(self));
    else
        input = TextfieldSelectorGroup.get()("focus_after_init"_a = self.attr("focus_after_init"));
    self.attr("selector_group") = input;
    self.attr("children") = one(input);
}

nb::object values_options(nb::object, nb::object series) {
    nb::list options;
    if (frw::str(nb::object(series.attr("dtype"))) == "category") {
        for (nb::handle category : series.attr("cat").attr("categories").attr("tolist")())
            options.append(nb::make_tuple(to_str(category), category));
        return options;
    }
    nb::object str_type = builtins().attr("str");
    for (nb::handle value : list_of(series.attr("unique")()))
        if (is_instance(value, str_type))
            options.append(value);
    return options;
}

nb::object values_list(nb::object self) {
    return self.attr("selector_group").attr("get_value_list")();
}

// The chosen values as a list literal. A value without a literal (an
// arbitrary object as a category) cannot enter code.
nb::object values_literal(nb::handle values) {
    try {
        return literal(list_of(values));
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_TypeError))
            throw;
        for (nb::handle value : values) {
            try {
                literal(value);
            } catch (nb::python_error &inner) {
                if (!inner.matches(PyExc_TypeError))
                    throw;
                raise_frondwise_error(nb::str("The value <b>") + escape(value) +
                                      nb::str("</b> cannot be written as Python code.<br>"
                                              "Please choose other values"));
            }
        }
        throw;
    }
}

nb::object values_is_valid(nb::object self) {
    nb::object values = self.attr("_get_value_list")();
    if (nb::len(values) == 0)
        raise_frondwise_error(
            nb::str("The multiselect input is empty.<br>Please select at least one value"));
    values_literal(values);
    return nb::bool_(true);
}

nb::object values_description(nb::object self) {
    nb::object text = mod_attr("list_to_string")(self.attr("_get_value_list")(), "quoted"_a = false);
    return fill(self.attr("description_template"), {escape(column_of(self)), text});
}

nb::object values_code(nb::object self) {
    return fill(self.attr("code_template"),
                {literal(column_of(self)), values_literal(self.attr("_get_value_list")())});
}

// ---------------------------------------------------------------- ConditionRow

nb::object step_of_section(nb::handle section) {
    return section.is_none() ? nb::none() : nb::getattr(section, "transformation", nb::none());
}

// The frame a section filters: the input frame of its step, read at each
// use; a section without step keeps the frame it was given.
nb::object section_df(nb::object self) {
    nb::object step = step_of_section(self);
    return step.is_none() ? nb::object(self.attr("_df")) : nb::object(step.attr("get_df")());
}

nb::object row_df(nb::object self) {
    nb::object section = nb::getattr(self, "condition_section", nb::none());
    if (step_of_section(section).is_none())
        return self.attr("_df");
    return section.attr("df");
}


void column_changed(nb::object row, nb::object) {
    row.attr("_update_selected_column")("first_render"_a = false);
    refresh_code_preview_of(row);
}

void connector_changed(nb::object row, nb::object) {
    row.attr("column_dropdown").attr("focus")();
    refresh_code_preview_of(row);
}

void condition_changed(nb::object row, nb::object) {
    row.attr("_update_condition_details_outlet")("first_render"_a = false);
    refresh_code_preview_of(row);
}

// Column names as dropdown options: plain names, or (text, name) pairs when
// some name is not a str.
nb::object column_options(nb::handle columns) {
    bool all_str = true;
    for (nb::handle c : columns)
        all_str = all_str && nb::isinstance<nb::str>(c);
    if (all_str)
        return nb::borrow(columns);
    nb::list pairs;
    for (nb::handle c : columns)
        pairs.append(nb::make_tuple(to_str(c), c));
    return pairs;
}

void row_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("ConditionRow.__init__", args, kwargs,
                  {{"df", nb::none()},
                   {"column", nb::none()},
                   {"default_filter", nb::none()},
                   {"default_filter_kwargs", nb::dict()},
                   {"focus_after_init", nb::bool_(false)},
                   {"selector_group", nb::none()},
                   {"show_delete_button", nb::bool_(false)}});
    if (!p.given("df"))
        frw::raise_type_error("ConditionRow.__init__() missing 1 required positional argument: 'df'");
    nb::dict kw = frw::fresh_dict(p.rest());
    kw["selector_group"] = p["selector_group"];
    kw["show_delete_button"] = p["show_delete_button"];
    frw::super(ConditionRow, self).attr("__init__")(**kw);
    self.attr("add_class")("frondwise-condition-row");

    nb::object df = p["df"];
    self.attr("condition_section") = p["selector_group"];
    // A row of a step reaches the frame through the step, so that it keeps
    // no frame alive; a row on its own keeps the frame it was given.
    self.attr("_df") = step_of_section(p["selector_group"]).is_none() ? df : nb::none();
    self.attr("is_added_item") = nb::bool_(truthy(p["show_delete_button"]));
    self.attr("has_connector") = self.attr("is_added_item");
    self.attr("column") = nb::none();
    self.attr("column_dtype") = nb::none();
    self.attr("dropdown_options") = nb::none();

    nb::object Singleselect = mod_attr("Singleselect");
    nb::object columns = list_of(df.attr("columns"));
    bool has_columns = nb::len(columns) > 0;
    if (has_columns) {
        // A preset column that the frame does not hold falls back to the
        // first column; the dropdown always keeps a column.
        nb::object preset = p["column"];
        if (!preset.is_none() && !contains(columns, preset))
            preset = nb::none();
        self.attr("column_dropdown") = fixed_width(Singleselect(
            "options"_a = column_options(columns), "value"_a = preset,
            "focus_after_init"_a = p["focus_after_init"], "set_soft_value"_a = true,
            "placeholder"_a = "Choose", "width"_a = "xs",
            "on_change"_a = frw::partial(mod_attr("_column_changed"), self)));
    } else {
        self.attr("column_dropdown") = Singleselect("options"_a = nb::list(),
                                                    "placeholder"_a = "Choose", "width"_a = "xs");
    }

    if (truthy(self.attr("has_connector"))) {
        nb::list options;
        options.append(nb::make_tuple("and", mod_attr("AND_CONNECTOR_STRING")));
        options.append(nb::make_tuple("or", mod_attr("OR_CONNECTOR_STRING")));
        self.attr("connector") = fixed_width(Singleselect(
            "options"_a = options, "placeholder"_a = "Logic", "focus_after_init"_a = true,
            "width"_a = "xs", "set_soft_value"_a = true,
            "on_change"_a = frw::partial(mod_attr("_connector_changed"), self)));
    } else {
        self.attr("connector") = html_widget(nb::str(""));
    }

    self.attr("condition_outlet") = widgets().attr("HBox")();
    self.attr("condition_outlet").attr("layout").attr("flex_flow") = "row wrap";
    nb::list head;
    head.append(self.attr("connector"));
    head.append(self.attr("delete_selector_button"));
    nb::list children;
    children.append(widgets().attr("HBox")(head));
    children.append(self.attr("condition_outlet"));
    self.attr("children") = children;

    if (!has_columns) {
        nb::list outlet;
        outlet.append(self.attr("column_dropdown"));
        outlet.append(html_widget(nb::str(NO_COLUMNS_MESSAGE)));
        self.attr("condition_outlet").attr("children") = outlet;
        return;
    }
    self.attr("_update_selected_column")("default_filter"_a = p["default_filter"],
                                         "default_filter_kwargs"_a = p["default_filter_kwargs"],
                                         "first_render"_a = true);
}

void row_update_selected_column(nb::object self, nb::kwargs kwargs) {
    nb::object column = self.attr("column_dropdown").attr("value");
    if (column.is_none())
        return;
    self.attr("column") = column;
    self.attr("column_dtype") = self.attr("df")[column].attr("dtype");
    self.attr("_update_condition_dropdown")(**kwargs);
}

nb::object row_get_dropdown_options(nb::object self) {
    nb::object pd = frw::import("pandas");
    nb::object types = frw::import("pandas.api.types");
    nb::object dtype = self.attr("column_dtype");
    auto holds = [&](const char *predicate, nb::handle d) {
        return truthy(types.attr(predicate)(d));
    };
    if (is_instance(dtype, pd.attr("CategoricalDtype"))) {
        nb::object categories = dtype.attr("categories").attr("dtype");
        if (holds("is_object_dtype", categories) || holds("is_string_dtype", categories))
            return mod_attr("STRING_DROPDOWN_OPTIONS");
        return mod_attr("CATEGORICAL_DROPDOWN_OPTIONS");
    }
    if (holds("is_object_dtype", dtype)) {
        nb::object head = self.attr("df")[self.attr("column")].attr("head")(10000);
        if (py_equal(types.attr("infer_dtype")(head), nb::str("string")))
            return mod_attr("STRING_DROPDOWN_OPTIONS");
        return mod_attr("SHOW_MIXED_OBJECT_COLUMN_WARNING");
    }
    if (holds("is_string_dtype", dtype))
        return mod_attr("STRING_DROPDOWN_OPTIONS");
    if (holds("is_datetime64_any_dtype", dtype))
        return mod_attr("DATETIME_DROPDOWN_OPTIONS");
    if (holds("is_bool_dtype", dtype))
        return mod_attr("BOOLEAN_DROPDOWN_OPTIONS");
    if (holds("is_numeric_dtype", dtype))
        return mod_attr("NUMERIC_DROPDOWN_OPTIONS");
    return mod_attr("SHOW_UNSUPPORTED_DTYPE_WARNING");
}

void show_in_condition_outlet(nb::object self, nb::handle widget) {
    nb::list children;
    children.append(self.attr("column_dropdown"));
    children.append(widget);
    self.attr("condition_outlet").attr("children") = children;
}

void row_show_unsupported(nb::object self) {
    nb::object dtype = to_str(self.attr("column_dtype"));
    mod_attr("log_error")("missing feature", self, nb::str("unsupported column dtype: ") + dtype);
    show_in_condition_outlet(self, html_widget(nb::str("Sorry, columns with type <b>") +
                                               escape(dtype) +
                                               nb::str("</b> cannot be filtered yet.")));
}

// The "Convert To String" click, bound to the row: the text conversion of the
// row's column opens in the main window's side window, or, without a main
// window, in the window that shows the filter.
void open_to_string(nb::object row, nb::object) {
    nb::object section = nb::getattr(row, "condition_section", nb::none());
    nb::object step = section.is_none() ? nb::none() : nb::getattr(section, "transformation", nb::none());
    nb::object fm = step.is_none() ? nb::none() : nb::getattr(step, "frame_manager", nb::none());
    nb::object wrangler = fm.is_none() ? nb::none() : nb::getattr(fm, "wrangler", nb::none());
    nb::object ToStringTransformer = frw::from("frondwise.transformations", "ToStringTransformer");
    if (!wrangler.is_none()) {
        nb::object view = ToStringTransformer(
            "column"_a = row.attr("column"), "frame_manager"_a = fm,
            "parent_tabs"_a = nb::getattr(wrangler, "parent_tabs", nb::none()));
        view.attr("add_to")(wrangler.attr("side_window_outlet"));
        return;
    }
    // A view that was never shown holds the placeholder window.
    nb::object outlet = step.is_none() ? nb::none() : nb::getattr(step, "outlet", nb::none());
    if (!outlet.is_none() &&
        is_instance(outlet, frw::from("frondwise.helper.gui_outlets", "WindowToBeOverriden")))
        outlet = nb::none();
    if (!fm.is_none() && !outlet.is_none()) {
        nb::object view = ToStringTransformer("column"_a = row.attr("column"), "frame_manager"_a = fm);
        view.attr("add_to")(outlet);
        return;
    }
    row.attr("_conversion_note").attr("value") = nb::str(
        "The conversion opens next to the filter. Show the filter in the frondwise "
        "interface, or change the column's data type to string in your own code first.");
}

void row_show_mixed(nb::object self) {
    nb::object message =
        nb::str("The column '") + escape(self.attr("column")) +
        nb::str("' cannot be filtered because it has the dtype 'object' and contains values with "
                "multiple types.<br>\n                    If you want to filter this column, "
                "<b>please convert the column into a string</b> by using the <b>\"To "
                "String\"</b> transformation.");
    nb::object button = mod_attr("Button")("description"_a = "Convert To String",
                                           "on_click"_a = frw::partial(mod_attr("_open_to_string"), self),
                                           "style"_a = "primary");
    self.attr("_conversion_note") = html_widget(nb::str(""));
    nb::list box;
    box.append(html_widget(message));
    box.append(button);
    box.append(self.attr("_conversion_note"));
    show_in_condition_outlet(self, widgets().attr("VBox")(box));
}

void row_update_condition_dropdown(nb::object self, nb::kwargs kwargs) {
    nb::object options = self.attr("_get_dropdown_options")();
    self.attr("dropdown_options") = options;
    if (py_equal(options, mod_attr("SHOW_UNSUPPORTED_DTYPE_WARNING")))
        self.attr("_show_unsupported_column_type_warning")();
    else if (py_equal(options, mod_attr("SHOW_MIXED_OBJECT_COLUMN_WARNING")))
        self.attr("_show_mixed_object_column_warning")();
    else
        self.attr("_render_valid_condition_dropdown")(**kwargs);
}

void row_render_valid_condition_dropdown(nb::object self, nb::object default_filter,
                                         nb::object first_render, nb::kwargs kwargs) {
    nb::object labels = list_of(self.attr("dropdown_options").attr("keys")());
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object preset = default_filter;
    if (!preset.is_none() && !contains(labels, preset)) {
        // A preset kind that this column's table does not offer: the row
        // starts on the table's first kind, without the preset's inputs.
        preset = nb::none();
        pop(kw, "default_filter_kwargs", nb::none());
    }
    self.attr("condition_dropdown") = fixed_width(mod_attr("Singleselect")(
        "options"_a = labels, "value"_a = preset, "focus_after_init"_a = !truthy(first_render),
        "set_soft_value"_a = true,
        "on_change"_a = frw::partial(mod_attr("_condition_changed"), self), "width"_a = "xs"));
    self.attr("condition_details_outlet") = widgets().attr("HBox")();
    self.attr("_update_condition_details_outlet")(**kw);
    nb::list children;
    children.append(self.attr("column_dropdown"));
    children.append(self.attr("condition_dropdown"));
    children.append(self.attr("condition_details_outlet"));
    self.attr("condition_outlet").attr("children") = children;
}

void row_update_condition_details_outlet(nb::object self, nb::object default_filter_kwargs,
                                         nb::object first_render, nb::kwargs) {
    nb::object entry = self.attr("dropdown_options")[self.attr("condition_dropdown").attr("value")];
    nb::object cls = entry["embeddable_class"];
    nb::dict merged = frw::fresh_dict(entry["embeddable_kwargs"]);
    if (!default_filter_kwargs.is_none())
        merged.attr("update")(default_filter_kwargs);
    merged["first_render"] = first_render;
    nb::object condition = cls(self, **merged);
    self.attr("condition") = condition;
    self.attr("condition_details_outlet").attr("children") = one(condition);
}

void row_execute(nb::object self) {
    self.attr("condition_section").attr("transformation").attr("execute")();
}

nb::object row_is_valid(nb::object self) {
    nb::object column = self.attr("column");
    if (column.is_none())
        raise_frondwise_error(nb::str(NO_COLUMNS_MESSAGE));
    nb::object options = self.attr("dropdown_options");
    if (py_equal(options, mod_attr("SHOW_UNSUPPORTED_DTYPE_WARNING")) ||
        py_equal(options, mod_attr("SHOW_MIXED_OBJECT_COLUMN_WARNING")))
        raise_frondwise_error(nb::str("The column '") + escape(column) +
                              nb::str("' cannot be filtered.<br>Please remove the column from "
                                      "the filter."));
    return self.attr("condition").attr("is_valid_condition")();
}

nb::object row_connector_code(nb::object self) {
    if (!truthy(self.attr("has_connector")))
        frw::raise(PyExc_Exception, "The condition has no connector");
    return self.attr("connector").attr("value");
}

nb::object row_get_code(nb::object self) {
    nb::object code = to_str(self.attr("condition").attr("get_code")());
    if (!truthy(self.attr("has_connector")))
        return code;
    return to_str(self.attr("_get_connector_code")()) + nb::str(" (") + code + nb::str(")");
}

nb::object row_connector_description(nb::object self) {
    if (!truthy(self.attr("has_connector")))
        return nb::str("");
    return self.attr("connector").attr("label");
}

nb::object row_get_description(nb::object self) {
    nb::object description = to_str(self.attr("condition").attr("get_description")());
    if (!truthy(self.attr("has_connector")))
        return description;
    return nb::str("<b>") + to_str(self.attr("get_connector_description")()) + nb::str("</b> (") +
           description + nb::str(")");
}

// The label of the chosen kind; None while the row shows a warning or has no
// column.
nb::object chosen_label(nb::handle self) {
    nb::object dropdown = nb::getattr(self, "condition_dropdown", nb::none());
    return dropdown.is_none() ? nb::none() : nb::object(dropdown.attr("value"));
}

nb::object row_metadescription(nb::object self) {
    nb::object text = to_str(self.attr("column_dtype")) + nb::str(" ") + to_str(chosen_label(self));
    if (!truthy(self.attr("has_connector")))
        return text;
    return to_str(self.attr("get_connector_description")()) + nb::str(" ") + text;
}

nb::object row_metainfos(nb::object self) {
    nb::dict info;
    info[nb::str("condition_column_dtype_") + to_str(self.attr("column_dtype"))] = true;
    info[nb::str("condition_type_") + to_str(chosen_label(self))] = true;
    if (truthy(self.attr("has_connector")))
        info[nb::str("condition_connector_") + to_str(self.attr("connector").attr("label"))] = true;
    return info;
}

void row_test_select_column(nb::object self, nb::object column) {
    self.attr("column_dropdown").attr("value") = column;
}

void row_test_filter(nb::object self, nb::object greater_than, nb::object starts_with) {
    if (!greater_than.is_none()) {
        self.attr("condition_dropdown").attr("value") = mod_attr("GREATER_THAN_LABEL");
        self.attr("condition").attr("test_set_value")(greater_than);
    }
    if (!starts_with.is_none()) {
        self.attr("condition_dropdown").attr("value") = mod_attr("STARTS_WITH_LABEL");
        self.attr("condition").attr("test_set_value")(starts_with);
    }
}

// ---------------------------------------------------------------- ConditionSection


void section_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("ConditionSection.__init__", args, kwargs,
                  {{"transformation", nb::none()}, {"df", nb::none()}, {"column", nb::none()}});
    if (!p.given("transformation") || !p.given("df"))
        frw::raise_type_error("ConditionSection.__init__() missing required positional arguments: "
                              "'transformation' and 'df'");
    frw::super(ConditionSection, self).attr("__init__")();
    self.attr("transformation") = p["transformation"];
    // The frame is read through the step (see section_df).
    self.attr("_df") = p["transformation"].is_none() ? p["df"] : nb::none();
    self.attr("column") = p["column"];
    self.attr("kwargs") = frw::fresh_dict(p.rest());
    self.attr("init_selector_group")("add_button_text"_a = "add condition");
    nb::list children;
    children.append(self.attr("selector_group"));
    children.append(self.attr("add_selector_button"));
    self.attr("children") = children;
}

nb::object section_create_selector(nb::object self, nb::object show_delete_button, nb::kwargs kwargs) {
    if (kwargs.contains("selector_group"))
        frw::raise_type_error(
            "ConditionRow() got multiple values for keyword argument 'selector_group'");
    nb::dict kw = frw::fresh_dict(kwargs);
    kw["show_delete_button"] = show_delete_button;
    kw["selector_group"] = self;
    return ConditionRow.get()(self.attr("df"), self.attr("column"), **kw);
}

nb::object section_initial_selector(nb::object self) {
    nb::dict kw = frw::fresh_dict(self.attr("kwargs"));
    if (kw.contains("show_delete_button"))
        frw::raise_type_error(
            "create_selector() got multiple values for keyword argument 'show_delete_button'");
    kw["show_delete_button"] = false;
    return self.attr("create_selector")(**kw);
}

// Adding or removing a row changes the mask: the step's preview follows.
void section_add_selector(nb::object self) {
    frw::super(ConditionSection, self).attr("add_selector")();
    nb::object step = self.attr("transformation");
    if (nb::hasattr(step, "_maybe_update_code_preview"))
        step.attr("_maybe_update_code_preview")();
}

void section_remove_selector(nb::object self, nb::object selector) {
    frw::super(ConditionSection, self).attr("remove_selector")(selector);
    nb::object step = self.attr("transformation");
    if (nb::hasattr(step, "_maybe_update_code_preview"))
        step.attr("_maybe_update_code_preview")();
}

nb::object section_is_valid(nb::object self) {
    bool any = false;
    for (nb::handle row : self.attr("get_selectors")())
        any = truthy(row.attr("is_valid_condition")()) || any;
    return nb::bool_(any);
}

nb::object section_valid_conditions(nb::object self) {
    nb::list rows;
    for (nb::handle row : self.attr("get_selectors")())
        if (truthy(row.attr("is_valid_condition")()))
            rows.append(row);
    return rows;
}

nb::object section_fold(nb::object self, nb::object lambda_, nb::object tmpl) {
    nb::object result = nb::str("");
    for (nb::handle row : self.attr("get_valid_conditions")()) {
        nb::object value = lambda_(row);
        if (py_equal(result, nb::str("")))
            result = value;
        else
            result = fill(tmpl, {result, value});
    }
    return result;
}

nb::object fold_method(nb::object self, const char *method, const char *tmpl) {
    nb::object call = frw::import("operator").attr("methodcaller")(method);
    return self.attr("_build_string_from_valid_conditions")(call, tmpl);
}

nb::object section_description(nb::object self) { return fold_method(self, "get_description", "(%s) %s"); }
nb::object section_code(nb::object self) { return fold_method(self, "get_code", "(%s) %s"); }
nb::object section_metaformula(nb::object self) {
    return fold_method(self, "get_metadescription", "%s %s");
}
nb::object section_metaconnections(nb::object self) {
    return fold_method(self, "get_connector_description", "%s %s");
}

nb::object section_metainfos(nb::object self) {
    nb::object rows = self.attr("get_selectors")();
    nb::dict merged;
    for (nb::handle row : rows)
        merged.attr("update")(row.attr("get_metainfos")());
    nb::dict info;
    info["condition_section_count"] = nb::len(rows);
    info["condition_metaformula"] = self.attr("_get_condition_metaformula")();
    info["condition_metaconnections"] = self.attr("_get_condition_metaconnections")();
    info.attr("update")(merged);
    return info;
}

nb::object last_row(nb::handle self) {
    nb::object rows = self.attr("get_selectors")();
    return rows[nb::int_(nb::len(rows) - 1)];
}

void section_test_select_column(nb::object self, nb::object column) {
    last_row(self).attr("test_select_column")(column);
}

void section_test_filter(nb::object self, nb::kwargs kwargs) {
    last_row(self).attr("test_filter")(**kwargs);
}

// ---------------------------------------------------------------- RowFilter

void filter_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object column = pop(kw, "column", nb::none());
    frw::super(RowFilter, self).attr("__init__")(*args, **kw);
    nb::dict section_kw;
    nb::dict rest = nb::borrow<nb::dict>(self.attr("kwargs"));
    for (const char *name : {"default_filter", "default_filter_kwargs"})
        if (rest.contains(name))
            section_kw[name] = rest[name];
    self.attr("condition_section") =
        ConditionSection.get()(self, self.attr("get_df")(), column, **section_kw);
    nb::list options;
    options.append(nb::make_tuple("Select rows", "keep"));
    options.append(nb::make_tuple("Drop rows", "drop"));
    self.attr("filter_type") = mod_attr("Singleselect")(
        "options"_a = options, "focus_after_init"_a = true, "set_soft_value"_a = true,
        "width"_a = "sm", "on_change"_a = self.attr("_maybe_update_code_preview"));
}

void filter_render(nb::object self, nb::kwargs) {
    self.attr("set_title")("Filter rows");
    self.attr("set_content")(self.attr("filter_type"), html_widget(nb::str("where")),
                             self.attr("condition_section"), self.attr("rename_df_group"));
}

nb::object filter_is_valid(nb::object self) {
    return self.attr("condition_section").attr("is_valid_condition")();
}

bool drops(nb::handle self) {
    return py_equal(self.attr("filter_type").attr("value"), nb::str("drop"));
}

nb::object filter_description(nb::object self) {
    nb::object head = nb::str(drops(self) ? "<b>Drop rows</b> where " : "<b>Keep rows</b> where ");
    return head + to_str(self.attr("condition_section").attr("get_description")());
}

nb::object filter_code(nb::object self) {
    nb::object mask = to_str(self.attr("condition_section").attr("get_code")());
    nb::object start = to_str(mod_attr("DF_NEW")) + nb::str(" = ") + to_str(mod_attr("DF_OLD"));
    if (!drops(self))
        return start + nb::str(".loc[") + mask + nb::str("]");
    // A missing value in a nullable mask is no match: such rows are kept
    // when rows are dropped, as they are left out when rows are kept.
    return start + nb::str(".loc[~((") + mask + nb::str(").fillna(False))]");
}

nb::object filter_metainfos(nb::object self) {
    nb::dict info;
    info["filter_rows_type"] = self.attr("filter_type").attr("value");
    info.attr("update")(self.attr("condition_section").attr("get_metainfos")());
    return info;
}

nb::object filter_insight(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    long long previous = nb::cast<long long>(fm.attr("get_penultimate_df")().attr("shape")[0]);
    long long current = nb::cast<long long>(fm.attr("get_current_df")().attr("shape")[0]);
    long long removed = previous - current;
    long long percentage = 0;
    if (previous != 0)
        percentage = (long long) std::floor((double) removed / (double) previous * 100.0);
    nb::object count = nb::str("{:,}").attr("format")(removed);
    nb::object text = nb::str("Filter: removed ") + count + nb::str(" rows (") +
                      nb::str(std::to_string(percentage).c_str()) + nb::str("%)");
    return html_widget(text);
}

nb::object filter_new_column_name(nb::object self) {
    nb::object taken = builtins().attr("set")(self.attr("get_df")().attr("columns"));
    for (long i = 0; i < MAX_NEW_COLUMN_SUFFIX; ++i) {
        nb::str name(("new_filter_column_" + std::to_string(i)).c_str());
        if (!contains(taken, name))
            return name;
    }
    return nb::none();
}

void filter_test_select_column(nb::object self, nb::object column) {
    self.attr("condition_section").attr("test_select_column")(column);
}

void filter_test_filter(nb::object self, nb::kwargs kwargs) {
    self.attr("condition_section").attr("test_filter")(**kwargs);
}

// ---------------------------------------------------------------- tables

nb::dict table_row(nb::handle cls, const std::string &df_old, const char *description,
                   const char *code) {
    nb::dict kw;
    kw["description_template"] = description;
    kw["code_template"] = nb::str((df_old + code).c_str());
    nb::dict row;
    row["embeddable_class"] = cls;
    row["embeddable_kwargs"] = kw;
    return row;
}

const char *const COMPARISONS[] = {"<", "<=", "==", "!=", ">", ">="};

void add_missing_rows(nb::dict &table, const std::string &df_old) {
    table["is missing"] = table_row(SimpleDropdownDefaultCondition, df_old, "%s is missing", "[%s].isna()");
    table["is not missing"] =
        table_row(SimpleDropdownDefaultCondition, df_old, "%s is not missing", "[%s].notna()");
}

void add_comparisons(nb::dict &table, nb::handle cls, const std::string &df_old, bool quoted) {
    for (const char *op : COMPARISONS) {
        // The description is HTML: the operator is written escaped, as the
        // values beside it are.
        std::string description =
            "%s " + nb::cast<std::string>(frw::escape(nb::str(op))) + " %s";
        std::string code = std::string("[%s] ") + op + (quoted ? " '%s'" : " %s");
        nb::object label = nb::str(op);
        if (std::string(op) == GREATER_THAN_LABEL)
            label = nb::str(GREATER_THAN_LABEL);
        table[label] = table_row(cls, df_old, description.c_str(), code.c_str());
    }
}

} // namespace

NB_MODULE(row_filter, m) {
    frw::init_module(m);
    nb::object object = builtins().attr("object");
    nb::object ipywidgets = widgets();
    nb::object helper = frw::import("frondwise.helper");
    nb::object fw = frw::import("frondwise.widgets");
    nb::object types = frw::import("pandas.api.types");

    m.attr("re") = frw::import("re");
    m.attr("math") = frw::import("math");
    m.attr("pd") = frw::import("pandas");
    m.attr("widgets") = ipywidgets;
    for (const char *name : {"is_numeric_dtype", "is_object_dtype", "is_datetime64_any_dtype",
                             "is_bool_dtype", "is_string_dtype"})
        m.attr(name) = types.attr(name);
    for (const char *name : {"Transformation", "list_to_string", "DF_OLD", "DF_NEW", "log_error",
                             "FrondwiseError", "string_to_code"})
        m.attr(name) = helper.attr(name);
    for (const char *name : {"Singleselect", "Multiselect", "Text", "Button", "FrwAutocompleteTextV1"})
        m.attr(name) = fw.attr(name);
    nb::object components = frw::import("frondwise.transformations.step_components");
    m.attr("SelectorGroupMixin") = components.attr("SelectorGroupMixin");
    m.attr("SelectorMixin") = components.attr("SelectorMixin");

    m.attr("MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN") = MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN;
    m.attr("AND_CONNECTOR_STRING") = "&";
    m.attr("OR_CONNECTOR_STRING") = "|";
    m.attr("CONTAINS") = CONTAINS;

    m.def("_formula_submitted", &formula_submitted, "condition"_a.none(), "widget"_a.none());
    m.def("_column_changed", &column_changed, "row"_a.none(), "dropdown"_a.none());
    m.def("_connector_changed", &connector_changed, "row"_a.none(), "dropdown"_a.none());
    m.def("_condition_changed", &condition_changed, "row"_a.none(), "dropdown"_a.none());
    m.def("_open_to_string", &open_to_string, "row"_a.none(), "button"_a.none());
    m.def("_refresh_code_preview", &refresh_code_preview, "owner"_a.none(), "args"_a);

    nb::object VBox = ipywidgets.attr("VBox");
    nb::object HBox = ipywidgets.attr("HBox");

    frw::ClassBuilder(m, "ConditionMixin", object,
                      "The base of every condition kind of a condition row.\n\n"
                      "A kind lists this class first and an ipywidgets VBox second. The row "
                      "builds it with itself as the first argument and the two templates of "
                      "its table entry; `get_description` and `get_code` fill them.")
        .def("__init__", &mixin_init)
        .property("df", &mixin_df, "The frame of the condition's row.")
        .def("is_valid_condition", &mixin_is_valid)
        .def("get_description", &mixin_not_implemented)
        .def("get_code", &mixin_not_implemented)
        .def("test_set_value", &mixin_test_set_value, "value"_a.none())
        .def("value_is_not_empty", &mixin_value_is_not_empty, "value"_a.none(),
             "value_name"_a.none() = "textfield",
             "True unless `value` is the empty string; then FrondwiseError.")
        .finish(&ConditionMixin);
    nb::object bases = nb::make_tuple(ConditionMixin.get(), VBox);

    frw::ClassBuilder(m, "SimpleDropdownDefaultCondition", bases,
                      "A condition without input: the chosen kind says it all.")
        .def("get_description", &simple_description)
        .def("get_code", &simple_code)
        .finish(&SimpleDropdownDefaultCondition);

    frw::ClassBuilder(m, "SimpleTextfieldCondition", bases,
                      "A text condition with one input (starts with, ends with).")
        .def("__init__", &simple_text_init)
        .def("is_valid_condition", &text_is_valid)
        .def("get_description", &simple_text_description)
        .def("get_code", &simple_text_code)
        .def("test_set_value", &simple_text_test_set_value, "value"_a.none())
        .finish(&SimpleTextfieldCondition);

    frw::ClassBuilder(m, "ContainsFilterTextfieldCondition", bases,
                      "The contains condition: a text, matched with or without case and as "
                      "plain text or as a regular expression.")
        .def("__init__", &contains_init)
        .def("is_valid_condition", &text_is_valid)
        .def("get_description", &contains_description)
        .def("get_code", &contains_code)
        .finish(&ContainsFilterTextfieldCondition);

    frw::ClassBuilder(m, "FormulaCondition", bases,
                      "A numeric comparison whose right side is a formula over numbers and "
                      "column names.")
        .def("__init__", &formula_init)
        .def("_parse_formula", &formula_parse, "formula"_a.none())
        .def("is_valid_condition", &formula_is_valid)
        .def("get_description", &formula_description)
        .def("get_code", &formula_code)
        .def("test_set_value", &formula_test_set_value, "value"_a.none())
        .finish(&FormulaCondition);

    frw::ClassBuilder(m, "DatetimeTextfieldCondition", bases,
                      "A comparison of a datetime column with a typed date and time.")
        .def("__init__", &datetime_init)
        .def("is_valid_condition", &datetime_is_valid)
        .def("get_description", &datetime_description)
        .def("get_code", &datetime_code)
        .finish(&DatetimeTextfieldCondition);

    frw::ClassBuilder(m, "DropdownSelectValueSelector", fw.attr("Multiselect"),
                      "The column's values to choose from.")
        .def("get_value_list", &dropdown_value_list, "The chosen values, as a new list.")
        .finish(&DropdownSelectValueSelector);

    frw::ClassBuilder(m, "TextfieldSelector", nb::make_tuple(components.attr("SelectorMixin"), HBox),
                      "One typed value of a TextfieldSelectorGroup.")
        .def("__init__", &textfield_selector_init)
        .finish(&TextfieldSelector);

    frw::ClassBuilder(m, "TextfieldSelectorGroup",
                      nb::make_tuple(components.attr("SelectorGroupMixin"), VBox),
                      "Typed values, one input each, with an \"add value\" button.")
        .def("__init__", &textfield_group_init)
        .def("get_initial_selector", &textfield_group_initial)
        .def("get_new_selector", &textfield_group_new)
        .def("create_selector", &textfield_group_create, "show_delete_button"_a.none() = nb::none(),
             "focus_after_init"_a.none() = false, "kwargs"_a)
        .def("get_value_list", &textfield_group_values,
             "The texts of the inputs that are not empty, top to bottom.")
        .finish(&TextfieldSelectorGroup);

    frw::ClassBuilder(m, "MultiColumnValuesCondition", bases,
                      "The \"has value(s)\" condition: the column holds one of the chosen "
                      "values. Columns with fewer distinct values than "
                      "MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN offer them in a dropdown, others "
                      "take typed values.")
        .def("__init__", &values_init)
        .def("_get_value_options", &values_options, "series"_a.none())
        .def("_get_value_list", &values_list)
        .def("is_valid_condition", &values_is_valid)
        .def("get_description", &values_description)
        .def("get_code", &values_code)
        .finish(&MultiColumnValuesCondition);

    std::string df_old = nb::cast<std::string>(helper.attr("DF_OLD"));
    m.attr("STARTS_WITH_LABEL") = STARTS_WITH_LABEL;

    nb::dict strings;
    strings["has value(s)"] =
        table_row(MultiColumnValuesCondition, df_old, "%s is one of: %s", "[%s].isin(%s)");
    strings[STARTS_WITH_LABEL] = table_row(SimpleTextfieldCondition, df_old, "%s starts with %s",
                                           "[%s].str.startswith('%s', na=False)");
    strings[CONTAINS] = table_row(ContainsFilterTextfieldCondition, df_old, "%s contains %s %s",
                                  "[%s].str.contains('%s', case=%s, regex=%s, na=False)");
    strings["ends with"] = table_row(SimpleTextfieldCondition, df_old, "%s ends with %s",
                                     "[%s].str.endswith('%s', na=False)");
    add_missing_rows(strings, df_old);
    m.attr("STRING_DROPDOWN_OPTIONS") = strings;

    nb::dict datetimes;
    add_comparisons(datetimes, DatetimeTextfieldCondition, df_old, true);
    add_missing_rows(datetimes, df_old);
    m.attr("DATETIME_DROPDOWN_OPTIONS") = datetimes;

    m.attr("GREATER_THAN_LABEL") = GREATER_THAN_LABEL;
    nb::dict numbers;
    add_comparisons(numbers, FormulaCondition, df_old, false);
    add_missing_rows(numbers, df_old);
    m.attr("NUMERIC_DROPDOWN_OPTIONS") = numbers;

    nb::dict booleans;
    booleans["is True"] = table_row(SimpleDropdownDefaultCondition, df_old, "%s is True", "[%s] == True");
    booleans["is False"] =
        table_row(SimpleDropdownDefaultCondition, df_old, "%s is False", "[%s] == False");
    add_missing_rows(booleans, df_old);
    m.attr("BOOLEAN_DROPDOWN_OPTIONS") = booleans;

    nb::dict categories;
    categories["has value(s)"] =
        table_row(MultiColumnValuesCondition, df_old, "%s is one of: %s", "[%s].isin(%s)");
    add_missing_rows(categories, df_old);
    m.attr("CATEGORICAL_DROPDOWN_OPTIONS") = categories;

    m.attr("SHOW_UNSUPPORTED_DTYPE_WARNING") = SHOW_UNSUPPORTED_DTYPE_WARNING;
    m.attr("SHOW_MIXED_OBJECT_COLUMN_WARNING") = SHOW_MIXED_OBJECT_COLUMN_WARNING;

    frw::ClassBuilder(m, "ConditionRow", nb::make_tuple(components.attr("SelectorMixin"), VBox),
                      "One condition of a condition section: a column, the kind of condition "
                      "offered for the column's data type, its inputs and, on every row after "
                      "the first, the \"and\"/\"or\" connector to the rows before.")
        .def("__init__", &row_init)
        .property("df", &row_df, "The frame the row filters, read through its step.")
        .def("execute", &row_execute, "Run the step that owns the row's section.")
        .def("is_valid_condition", &row_is_valid)
        .def("get_code", &row_get_code)
        .def("_get_connector_code", &row_connector_code)
        .def("get_description", &row_get_description)
        .def("get_connector_description", &row_connector_description)
        .def("get_metadescription", &row_metadescription)
        .def("get_metainfos", &row_metainfos)
        .def("test_select_column", &row_test_select_column, "column"_a.none())
        .def("test_filter", &row_test_filter, "greater_than"_a.none() = nb::none(),
             "starts_with"_a.none() = nb::none())
        .def("_update_selected_column", &row_update_selected_column)
        .def("_get_dropdown_options", &row_get_dropdown_options)
        .def("_show_unsupported_column_type_warning", &row_show_unsupported)
        .def("_show_mixed_object_column_warning", &row_show_mixed)
        .def("_update_condition_dropdown", &row_update_condition_dropdown)
        .def("_render_valid_condition_dropdown", &row_render_valid_condition_dropdown,
             "default_filter"_a.none() = nb::none(), "first_render"_a.none() = true, "kwargs"_a)
        .def("_update_condition_details_outlet", &row_update_condition_details_outlet,
             "default_filter_kwargs"_a.none() = nb::none(), "first_render"_a.none() = true,
             "kwargs"_a)
        .finish(&ConditionRow);

    frw::ClassBuilder(m, "ConditionSection",
                      nb::make_tuple(components.attr("SelectorGroupMixin"), VBox),
                      "The condition rows of a step with an \"add condition\" button. The rows "
                      "combine strictly from left to right: A, and B, or C give "
                      "((A) & (B)) | (C).")
        .def("create_selector", &section_create_selector, "show_delete_button"_a.none() = nb::none(),
             "kwargs"_a)
        .def("get_initial_selector", &section_initial_selector)
        .def("add_selector", &section_add_selector)
        .def("remove_selector", &section_remove_selector, "selector"_a.none())
        .def("__init__", &section_init)
        .property("df", &section_df, "The frame the section filters, read through its step.")
        .def("is_valid_condition", &section_is_valid)
        .def("get_valid_conditions", &section_valid_conditions)
        .def("_build_string_from_valid_conditions", &section_fold, "lambda_"_a.none(),
             "template"_a.none())
        .def("get_description", &section_description)
        .def("get_code", &section_code)
        .def("_get_condition_metaformula", &section_metaformula)
        .def("_get_condition_metaconnections", &section_metaconnections)
        .def("get_metainfos", &section_metainfos)
        .def("test_select_column", &section_test_select_column, "column"_a.none())
        .def("test_filter", &section_test_filter)
        .finish(&ConditionSection);

    frw::ClassBuilder(m, "RowFilter", helper.attr("Transformation"),
                      "Keep or drop the rows where the conditions hold.")
        .def("__init__", &filter_init)
        .def("render", &filter_render)
        .def("is_valid_transformation", &filter_is_valid)
        .def("get_description", &filter_description)
        .def("get_code", &filter_code)
        .def("get_metainfos", &filter_metainfos)
        .def("get_transformation_insight", &filter_insight,
             "How many rows the executed step removed.")
        .def("_get_new_column_name", &filter_new_column_name)
        .def("test_select_column", &filter_test_select_column, "column"_a.none())
        .def("test_filter", &filter_test_filter)
        .finish(&RowFilter);
}
