// Filtering rows by conditions: the condition section that folds its rows
// from left to right into one boolean mask over DF_OLD, and the RowFilter
// step that keeps or drops the rows where the mask holds. The condition kinds
// live in row_filter_conditions.hpp and row_filter_values.hpp, the option
// tables in row_filter_tables.hpp, the condition row in row_filter_row.hpp.
#include "row_filter_row.hpp"

#include <cmath>

namespace row_filter {
namespace {

// Each reference is filled by the `finish` call of its define function and is then read by the
// `super` calls and by RowFilter's `__init__`, which builds its section through
// `ConditionSection.get()`.
frw::ClassRef ConditionSection, RowFilter;

// This bounds the search in `_get_new_column_name`: after the names `new_filter_column_0` to
// `new_filter_column_9999999` have all been found among the columns, it returns None.
const long MAX_NEW_COLUMN_SUFFIX = 10000000;

// ---------------------------------------------------------------- ConditionSection

// Adding or removing a row changes the mask: the step's preview follows.
void refresh_step_preview(nb::handle section) {
    nb::object step = section.attr("transformation");
    // A section built without a step has None here, and None has no such attribute, so only a
    // section that has a step refreshes anything.
    if (nb::hasattr(step, "_maybe_update_code_preview"))
        step.attr("_maybe_update_code_preview")();
}

// `methodcaller(method)` calls the named method with no arguments on each valid row, and the
// results are folded together with `tmpl`.
nb::object fold_method(nb::object self, const char *method, const char *tmpl) {
    nb::object call = frw::from("operator", "methodcaller")(method);
    return self.attr("_build_string_from_valid_conditions")(call, tmpl);
}

nb::object last_row(nb::handle self) {
    // Python indexing with `len - 1` picks the last row of `get_selectors`.
    nb::object rows = self.attr("get_selectors")();
    return rows[nb::int_(nb::len(rows) - 1)];
}

namespace condition_section {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // `transformation` and `df` must be passed, `column` defaults to None, and any other keywords
    // are left in `p.rest()`.
    frw::Params p("ConditionSection.__init__", args, kwargs,
                  {{"transformation", frw::required()},
                   {"df", frw::required()},
                   {"column", nb::none()}});
    // The base classes get no arguments: the caller's extra keywords are kept in `self.kwargs` for
    // the rows instead.
    frw::super(ConditionSection, self).attr("__init__")();
    self.attr("transformation") = p["transformation"];
    // The frame is read through the step (see df).
    self.attr("_df") = p["transformation"].is_none() ? p["df"] : nb::none();
    self.attr("column") = p["column"];
    // These extra keywords reach only the first row, by way of `get_initial_selector`.
    self.attr("kwargs") = frw::fresh_dict(p.rest());
    // `transformation`, `_df`, `column` and `kwargs` are set before this call, as
    // `create_selector` and `get_initial_selector` read them when rows are made.
    self.attr("init_selector_group")("add_button_text"_a = "add condition");
    nb::list children = one(self.attr("selector_group"));
    children.append(self.attr("add_selector_button"));
    // The section shows its group of rows with the add button beneath it.
    self.attr("children") = children;
}

// The frame a section filters: the input frame of its step, read at each
// use; a section without step keeps the frame it was given.
nb::object df(nb::object self) {
    nb::object step = step_of_section(self);
    return step.is_none() ? nb::object(self.attr("_df")) : nb::object(step.attr("get_df")());
}

nb::object create_selector(nb::object self, nb::object show_delete_button, nb::kwargs kwargs) {
    // Without this check, the assignment below would silently replace a caller's `selector_group`,
    // so it raises the same TypeError that Python gives for a repeated keyword.
    if (kwargs.contains("selector_group"))
        frw::raise_type_error(
            "ConditionRow() got multiple values for keyword argument 'selector_group'");
    // The keywords are copied before the two entries are set, so the caller's dict is left as it
    // was.
    nb::dict kw = frw::fresh_dict(kwargs);
    kw["show_delete_button"] = show_delete_button;
    kw["selector_group"] = self;
    // Reading the `df` property gives each new row the step's input frame as it is at the moment
    // the row is created.
    return ConditionRow.get()(self.attr("df"), self.attr("column"), **kw);
}

nb::object get_initial_selector(nb::object self) {
    nb::dict kw = frw::fresh_dict(self.attr("kwargs"));
    // The stored keywords must not carry `show_delete_button`, because the first row is always
    // created with it set to False.
    if (kw.contains("show_delete_button"))
        frw::raise_type_error(
            "create_selector() got multiple values for keyword argument 'show_delete_button'");
    kw["show_delete_button"] = false;
    return self.attr("create_selector")(**kw);
}

void add_selector(nb::object self) {
    // The preview is refreshed only after the base class has changed the list of rows, so the new
    // code is built from the rows as they now are.
    frw::super(ConditionSection, self).attr("add_selector")();
    refresh_step_preview(self);
}

void remove_selector(nb::object self, nb::object selector) {
    frw::super(ConditionSection, self).attr("remove_selector")(selector);
    refresh_step_preview(self);
}

nb::object is_valid_condition(nb::object self) {
    // The OR is written with the call first, so every row's `is_valid_condition` runs. The result
    // is True if at least one row is valid, and False when there are no rows.
    bool any = false;
    for (nb::handle row : self.attr("get_selectors")())
        any = truthy(row.attr("is_valid_condition")()) || any;
    return nb::bool_(any);
}

nb::object get_valid_conditions(nb::object self) {
    // The valid rows are kept in the order `get_selectors` gives them, and this order decides how
    // they nest in the fold.
    nb::list rows;
    for (nb::handle row : self.attr("get_selectors")())
        if (truthy(row.attr("is_valid_condition")()))
            rows.append(row);
    return rows;
}

nb::object _build_string_from_valid_conditions(nb::object self, nb::object lambda_,
                                               nb::object tmpl) {
    nb::object result = nb::str("");
    // The first value becomes the result as it is. Each later value is put into the template with
    // the result so far: with `(%s) %s` the values v1, v2, v3 give `(v1) v2` and then `((v1) v2)
    // v3`.
    for (nb::handle row : self.attr("get_valid_conditions")()) {
        nb::object value = lambda_(row);
        // Because the test is against the empty string, a leading row that yields "" leaves no
        // trace, and with no valid rows the result is "".
        result = result.equal(nb::str("")) ? value : nb::object(frw::fill(tmpl, {result, value}));
    }
    return result;
}

// The description and the mask code nest in parentheses, so earlier conditions bind first; the
// meta strings below are only joined with spaces.
nb::object get_description(nb::object self) { return fold_method(self, "get_description", "(%s) %s"); }
nb::object get_code(nb::object self) { return fold_method(self, "get_code", "(%s) %s"); }
nb::object _get_condition_metaformula(nb::object self) {
    return fold_method(self, "get_metadescription", "%s %s");
}
nb::object _get_condition_metaconnections(nb::object self) {
    return fold_method(self, "get_connector_description", "%s %s");
}

nb::object get_metainfos(nb::object self) {
    nb::object rows = self.attr("get_selectors")();
    nb::dict merged;
    // Rows are merged in order, so where two rows give the same key, the later row's value is
    // kept.
    for (nb::handle row : rows)
        merged.attr("update")(row.attr("get_metainfos")());
    nb::dict info;
    info["condition_section_count"] = nb::len(rows);
    info["condition_metaformula"] = self.attr("_get_condition_metaformula")();
    info["condition_metaconnections"] = self.attr("_get_condition_metaconnections")();
    // The rows' entries are merged last, so a row key equal to one of the three section keys
    // replaces the section's value.
    info.attr("update")(merged);
    return info;
}

// The step's code failed: a condition whose comparison fails on the value
// its typed code gives says so instead (a step's `_explain_failure` asks its
// section).
void _explain_failure(nb::object self, nb::object exception) {
    nb::object step = self.attr("transformation");
    // Any exception other than a TypeError, or a failure in a section that has no step, is left
    // untouched here.
    if (step.is_none() || !frw::is_instance(exception, frw::builtin("TypeError")))
        return;
    for (nb::handle row : self.attr("get_valid_conditions")()) {
        nb::object condition = row.attr("condition");
        // Only formula conditions are asked to explain the failure, and each valid one is asked in
        // turn.
        if (frw::is_instance(condition, FormulaCondition.get()))
            formula_condition::explain_type_error(condition, step);
    }
}

void test_select_column(nb::object self, nb::object column) {
    // The test helpers act on the last row that `get_selectors` returns.
    last_row(self).attr("test_select_column")(column);
}

void test_filter(nb::object self, nb::kwargs kwargs) { last_row(self).attr("test_filter")(**kwargs); }

} // namespace condition_section

void define_ConditionSection(nb::module_ &m) {
    namespace c = condition_section;
    // The bases are SelectorGroupMixin and then VBox, so where both define a method, the mixin's
    // version comes first in the lookup.
    frw::ClassBuilder(m, "ConditionSection",
                      nb::make_tuple(module_attr("SelectorGroupMixin"), widgets().attr("VBox")),
                      "The condition rows of a step with an \"add condition\" button. The rows "
                      "combine strictly from left to right: A, and B, or C give "
                      "((A) & (B)) | (C).")
        .def("__init__", &c::__init__)
        .property("df", &c::df, "The frame the section filters, read through its step.")
        .def("create_selector", &c::create_selector, "show_delete_button"_a.none() = nb::none(),
             "kwargs"_a)
        .def("get_initial_selector", &c::get_initial_selector)
        .def("add_selector", &c::add_selector)
        .def("remove_selector", &c::remove_selector, "selector"_a.none())
        .def("is_valid_condition", &c::is_valid_condition)
        .def("get_valid_conditions", &c::get_valid_conditions)
        .def("_build_string_from_valid_conditions", &c::_build_string_from_valid_conditions,
             "lambda_"_a.none(), "template"_a.none())
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .def("_get_condition_metaformula", &c::_get_condition_metaformula)
        .def("_get_condition_metaconnections", &c::_get_condition_metaconnections)
        .def("get_metainfos", &c::get_metainfos)
        .def("_explain_failure", &c::_explain_failure, "exception"_a.none(),
             "Refuses a condition whose comparison fails on the value its typed code gives.")
        .def("test_select_column", &c::test_select_column, "column"_a.none())
        .def("test_filter", &c::test_filter)
        .finish(&ConditionSection);
}

// ---------------------------------------------------------------- RowFilter

bool drops(nb::handle self) {
    // Any value other than "drop", including "keep", means that rows are kept.
    return self.attr("filter_type").attr("value").equal(nb::str("drop"));
}

namespace row_filter_step {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    // `column` is popped from a copy so that Transformation's `__init__` never sees it; the
    // condition section takes it instead.
    nb::object column = frw::pop(kw, "column", nb::none());
    frw::super(RowFilter, self).attr("__init__")(*args, **kw);
    nb::dict section_kw;
    // `self.kwargs` is read after the base `__init__` has run. Only the two default-filter
    // keywords are passed on, and only when present, so they become the section's extra keywords
    // and reach its first row.
    nb::dict rest = nb::borrow<nb::dict>(self.attr("kwargs"));
    for (const char *name : {"default_filter", "default_filter_kwargs"})
        if (rest.contains(name))
            section_kw[name] = rest[name];
    self.attr("condition_section") =
        ConditionSection.get()(self, self.attr("get_df")(), column, **section_kw);
    nb::list options;
    options.append(nb::make_tuple("Select rows", "keep"));
    options.append(nb::make_tuple("Drop rows", "drop"));
    // Choosing between keep and drop changes the generated code, so the preview is refreshed on
    // each change.
    self.attr("filter_type") = module_attr("Singleselect")(
        "options"_a = options, "focus_after_init"_a = true, "set_soft_value"_a = true,
        "width"_a = "sm", "on_change"_a = self.attr("_maybe_update_code_preview"));
}

void render(nb::object self, nb::kwargs) {
    self.attr("set_title")("Filter rows");
    self.attr("set_content")(self.attr("filter_type"), html_widget(nb::str("where")),
                             self.attr("condition_section"), self.attr("rename_df_group"));
}

nb::object is_valid_transformation(nb::object self) {
    // The step can run as soon as at least one condition row is complete.
    return self.attr("condition_section").attr("is_valid_condition")();
}

nb::object get_description(nb::object self) {
    nb::object head = nb::str(drops(self) ? "<b>Drop rows</b> where " : "<b>Keep rows</b> where ");
    return head + nb::str(self.attr("condition_section").attr("get_description")());
}

nb::object get_code(nb::object self) {
    nb::object mask = nb::str(self.attr("condition_section").attr("get_code")());
    nb::object start = nb::str("{} = {}").format(module_attr("DF_NEW"), module_attr("DF_OLD"));
    // A missing value in a nullable mask is no match: such rows are kept
    // when rows are dropped, as they are left out when rows are kept.
    nb::object code = drops(self) ? nb::str("{}.loc[~(({}).fillna(False))]").format(start, mask)
                                  : nb::str("{}.loc[{}]").format(start, mask);
    return code + nb::str(frw::steps::ROWS_OF_THEIR_OWN);
}

nb::object get_metainfos(nb::object self) {
    nb::dict info;
    info["filter_rows_type"] = self.attr("filter_type").attr("value");
    info.attr("update")(self.attr("condition_section").attr("get_metainfos")());
    return info;
}

nb::object get_transformation_insight(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    long long previous = nb::cast<long long>(fm.attr("get_penultimate_df")().attr("shape")[0]);
    long long current = nb::cast<long long>(fm.attr("get_current_df")().attr("shape")[0]);
    // This compares the frame before the step with the frame after it: going from 1000 to 987 rows
    // gives `removed = 13`.
    long long removed = previous - current;
    long long percentage = 0;
    if (previous != 0)
        percentage = (long long) std::floor((double) removed / (double) previous * 100.0);
    return html_widget(nb::str("Filter: removed {:,} rows ({}%)").format(removed, percentage));
}

nb::object _get_new_column_name(nb::object self) {
    // The current column names are put in a set, so each candidate name is checked in constant
    // time.
    nb::object taken = frw::builtin("set")(self.attr("get_df")().attr("columns"));
    for (long i = 0; i < MAX_NEW_COLUMN_SUFFIX; ++i) {
        nb::object name = nb::str("new_filter_column_{}").format(i);
        if (!truthy(taken.attr("__contains__")(name)))
            return name;
    }
    return nb::none();
}

void _explain_failure(nb::object self, nb::object exception) {
    // The step has no explanation of its own and hands the exception to its section.
    self.attr("condition_section").attr("_explain_failure")(exception);
}

void test_select_column(nb::object self, nb::object column) {
    self.attr("condition_section").attr("test_select_column")(column);
}

void test_filter(nb::object self, nb::kwargs kwargs) {
    self.attr("condition_section").attr("test_filter")(**kwargs);
}

} // namespace row_filter_step

void define_RowFilter(nb::module_ &m) {
    namespace c = row_filter_step;
    frw::ClassBuilder(m, "RowFilter", module_attr("Transformation"),
                      "Keep or drop the rows where the conditions hold.")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .def("get_metainfos", &c::get_metainfos)
        .def("get_transformation_insight", &c::get_transformation_insight,
             "How many rows the executed step removed.")
        .def("_explain_failure", &c::_explain_failure, "exception"_a.none(),
             "Refuses a condition whose comparison fails on the value its typed code gives.")
        .def("_get_new_column_name", &c::_get_new_column_name)
        .def("test_select_column", &c::test_select_column, "column"_a.none())
        .def("test_filter", &c::test_filter)
        .finish(&RowFilter);
}

// ---------------------------------------------------------------- module content

void define_functions(nb::module_ &m) {
    // These functions are defined with the condition rows and bound here as module attributes
    // under underscore names.
    m.def("_formula_submitted", &formula_submitted, "condition"_a.none(), "widget"_a.none());
    m.def("_column_changed", &column_changed, "row"_a.none(), "dropdown"_a.none());
    m.def("_connector_changed", &connector_changed, "row"_a.none(), "dropdown"_a.none());
    m.def("_condition_changed", &condition_changed, "row"_a.none(), "dropdown"_a.none());
    m.def("_open_to_string", &open_to_string, "row"_a.none(), "button"_a.none());
    m.def("_refresh_code_preview", &refresh_code_preview, "owner"_a.none(), "args"_a);
}

void define_constants(nb::module_ &m) {
    m.attr("MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN") = MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN;
    // The connectors are pandas' element-wise operators on boolean masks, so one row's mask joins
    // the next one's through these strings.
    m.attr("AND_CONNECTOR_STRING") = "&";
    m.attr("OR_CONNECTOR_STRING") = "|";
    m.attr("CONTAINS") = CONTAINS;
    m.attr("STARTS_WITH_LABEL") = STARTS_WITH_LABEL;
    m.attr("GREATER_THAN_LABEL") = GREATER_THAN_LABEL;
    m.attr("SHOW_UNSUPPORTED_DTYPE_WARNING") = SHOW_UNSUPPORTED_DTYPE_WARNING;
    m.attr("SHOW_MIXED_OBJECT_COLUMN_WARNING") = SHOW_MIXED_OBJECT_COLUMN_WARNING;
}

void define_condition_kinds(nb::module_ &m) {
    // `define_ConditionMixin` returns the base classes that the condition kinds are built on, so
    // it must run first; the three selector classes are defined without these bases.
    nb::object bases = define_ConditionMixin(m);
    define_SimpleDropdownDefaultCondition(m, bases);
    define_SimpleTextfieldCondition(m, bases);
    define_ContainsFilterTextfieldCondition(m, bases);
    define_FormulaCondition(m, bases);
    define_DatetimeTextfieldCondition(m, bases);
    define_DropdownSelectValueSelector(m);
    define_TextfieldSelector(m);
    define_TextfieldSelectorGroup(m);
    define_MultiColumnValuesCondition(m, bases);
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    // Everything bound here becomes a module attribute, which is where the `module_attr` and
    // `widgets()` lookups in the define functions find it.
    m.attr("re") = frw::import("re");
    m.attr("math") = frw::import("math");
    m.attr("pd") = frw::import("pandas");
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "pandas.api.types",
              {"is_numeric_dtype", "is_object_dtype", "is_datetime64_any_dtype", "is_bool_dtype",
               "is_string_dtype"});
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils",
              {"list_to_string", "DF_OLD", "DF_NEW", "log_error", "string_to_code"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Singleselect", "Multiselect"});
    bind_from(m, "frondwise.widgets.text", {"Text"});
    bind_from(m, "frondwise.widgets.button", {"Button"});
    bind_from(m, "frondwise.widgets.autocomplete_text", {"FrwAutocompleteTextV1"});
    bind_from(m, "frondwise.transformations.step_components",
              {"SelectorGroupMixin", "SelectorMixin"});
}

} // namespace
} // namespace row_filter

NB_MODULE(row_filter, m) {
    using namespace row_filter;
    // The order matters: the building blocks must exist before any class is defined on them, and
    // ConditionSection must be finished before a RowFilter can create its section.
    frw::init_module(m);
    import_building_blocks(m);
    define_constants(m);
    define_functions(m);
    define_condition_kinds(m);
    define_tables(m);
    define_ConditionRow(m);
    define_ConditionSection(m);
    define_RowFilter(m);
}
