// "Group by and aggregate": rows are grouped by chosen columns and each
// calculation row applies aggregation functions to columns; the result is a
// new table or new columns merged back into the frame. Simple rows (one
// column, one function) become named aggregations <column>_<function>;
// other rows become dictionaries of function lists whose two-level result
// names are joined with "_".
#include "aggregation_choices.hpp"
#include "group_by.hpp"

namespace {

using frw::module_attr;
using frw::truthy;
using namespace group_by;

// Each is filled by finish() when its class is defined. The methods here reach the other classes
// through .get(), as when AggregationSection builds CalculationSelector rows.
frw::ClassRef SimpleCalculation, SimpleCodeExporter, CalculationSelector, AggregationSection,
    GroupbyWithMultiselect;

// What pandas says when a numeric aggregation meets text, in the versions we
// support and before.
const char *const NUMERIC_ON_TEXT_MARKS[] = {
    "No numeric types to aggregate", "agg function failed", "does not support operation",
    "does not support reduction", "could not convert string to float", "Could not convert",
};

// Returned by get_exception_message when the text of a failed run contains any of
// NUMERIC_ON_TEXT_MARKS. The <br> tags break lines in the notification.
const char *const NUMERIC_ON_TEXT_MESSAGE =
    "You tried to apply a numeric aggregation (e.g. mean or sum) to a non-numeric column "
    "(e.g. a String column).<br><br>Please review your aggregations and the data types of "
    "your columns and make sure that they are compatible";
// Serves two cases: is_valid_transformation finds no complete calculation row, or a run fails with
// "No objects to concatenate".
const char *const NO_AGGREGATION_MESSAGE =
    "You did not provide an aggregation e.g. count of ColumnA.<br><br>Please add an aggregation";

// ---------------------------------------------------------------- SimpleCalculation

namespace simple_calculation {

// The row's column and function are always read through this selector, so a wrapper over a row
// that is not simple raises as soon as a name is asked for.
void __init__(nb::object self, nb::object calculation_selector) {
    self.attr("selector") = calculation_selector;
}

// Column "price" with function "mean" gives "price_mean". get_column and get_aggregation raise
// unless the row has exactly one column and one function.
nb::object get_new_column_name(nb::object self) {
    nb::object column = self.attr("selector").attr("get_column")();
    nb::object fn = self.attr("selector").attr("get_aggregation")();
    return nb::str(column) + nb::str("_") + nb::str(fn);
}

// Nothing is run to find out: the name is judged as a name.
nb::object has_valid_simple_syntax(nb::object self) {
    // The try also covers get_new_column_name, which raises a Python error when the row is not
    // simple.
    try {
        return nb::bool_(is_keyword_name(self.attr("get_new_column_name")()));
    } catch (nb::python_error &) {
        // A row that is not simple has no keyword: the answer is no.
        return nb::bool_(false);
    }
}

// Maps the result name to a (column, function) pair, for example {"price_mean": ("price",
// "mean")}, which is the named-aggregation shape pandas accepts.
nb::object get_robust_aggregation_dict(nb::object self) {
    nb::object name = self.attr("get_new_column_name")();
    nb::dict d;
    d[name] = nb::make_tuple(self.attr("selector").attr("get_column")(),
                             self.attr("selector").attr("get_aggregation")());
    return d;
}

// The step passed along as transformation lets keyword_code see the form the row belongs to.
nb::object get_simple_aggregation_code(nb::object self) {
    nb::object selector = self.attr("selector");
    return keyword_code(self.attr("get_new_column_name")(), selector.attr("get_column")(),
                        selector.attr("get_aggregation")(), selector.attr("transformation"));
}

} // namespace simple_calculation

void define_SimpleCalculation(nb::module_ &m) {
    namespace c = simple_calculation;
    frw::ClassBuilder(m, "SimpleCalculation", frw::builtin("object"),
                      "One simple calculation row (one column, one function) as a named "
                      "aggregation <column>_<function>.")
        .def("__init__", &c::__init__, "calculation_selector"_a.none())
        .def("has_valid_simple_syntax", &c::has_valid_simple_syntax)
        .def("get_new_column_name", &c::get_new_column_name)
        .def("get_robust_aggregation_dict", &c::get_robust_aggregation_dict)
        .def("get_simple_aggregation_code", &c::get_simple_aggregation_code)
        .finish(&SimpleCalculation);
}

// ---------------------------------------------------------------- SimpleCodeExporter

// The calculations with one result name each: a repeated name is the same
// column and function, written once at its first place.
nb::list distinct_calculations(nb::handle self) {
    // The first calculation with a given name keeps its place and later ones are dropped. Two rows
    // both asking for the mean of price therefore write price_mean once.
    nb::list out;
    nb::object seen = frw::builtin("set")();
    for (nb::handle calc : self.attr("calculations")) {
        nb::object name = calc.attr("get_new_column_name")();
        if (truthy(seen.attr("__contains__")(name)))
            continue;
        seen.attr("add")(name);
        out.append(calc);
    }
    return out;
}

namespace simple_code_exporter {

void __init__(nb::object self, nb::object calculations) { self.attr("calculations") = calculations; }

// Each distinct calculation contributes one piece of keyword-argument code, and the pieces are
// joined with ", " into the inside of .agg(...).
nb::object _get_simple_aggregation_code(nb::object self) {
    nb::list parts;
    for (nb::handle calc : distinct_calculations(self))
        parts.append(calc.attr("get_simple_aggregation_code")());
    return nb::str(", ").attr("join")(parts);
}

// The robust form keeps the same distinct calculations and result names. Each one becomes a
// dictionary entry, and unpacked_dict_code turns the entries into the argument.
nb::object _get_robust_aggregation_code(nb::object self) {
    nb::list entries;
    for (nb::handle calc : distinct_calculations(self)) {
        nb::object selector = calc.attr("selector");
        entries.append(entry_code(calc.attr("get_new_column_name")(), selector.attr("get_column")(),
                                  selector.attr("get_aggregation")(),
                                  selector.attr("transformation")));
    }
    return unpacked_dict_code(entries);
}

// Simple code is chosen only when every calculation's name passes has_valid_simple_syntax. If one
// is refused, all of them switch to the dictionary form, so the argument never mixes the two
// forms.
nb::object get_code(nb::object self) {
    bool simple = true;
    // The call sits before && simple, so every calculation is asked even after one has failed.
    for (nb::handle calc : self.attr("calculations"))
        simple = truthy(calc.attr("has_valid_simple_syntax")()) && simple;
    return simple ? self.attr("_get_simple_aggregation_code")()
                  : self.attr("_get_robust_aggregation_code")();
}

} // namespace simple_code_exporter

void define_SimpleCodeExporter(nb::module_ &m) {
    namespace c = simple_code_exporter;
    frw::ClassBuilder(m, "SimpleCodeExporter", frw::builtin("object"),
                      "The argument text of .agg(...) for simple calculations: keyword "
                      "arguments, or one unpacked dictionary when a result name cannot be a "
                      "keyword.")
        .def("__init__", &c::__init__, "calculations"_a.none())
        .def("_get_simple_aggregation_code", &c::_get_simple_aggregation_code)
        .def("_get_robust_aggregation_code", &c::_get_robust_aggregation_code)
        .def("get_code", &c::get_code)
        .finish(&SimpleCodeExporter);
}

// ---------------------------------------------------------------- CalculationSelector

namespace calculation_selector {

// transformation is required and show_delete_button defaults to True. Any other keyword is
// forwarded to the base __init__ together with show_delete_button. The base __init__ runs before
// delete_selector_button is read when the children are assembled.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("CalculationSelector.__init__", args, kwargs,
                  {{"transformation", frw::required()}, {"show_delete_button", nb::bool_(true)}});
    nb::dict kw = frw::fresh_dict(p.rest());
    kw["show_delete_button"] = p["show_delete_button"];
    frw::super(CalculationSelector, self).attr("__init__")(**kw);
    nb::object step = p["transformation"];
    self.attr("transformation") = step;
    // Both widgets call the step's _maybe_update_code_preview on every change, so the preview
    // follows each edit.
    nb::object refresh = step.attr("_maybe_update_code_preview");
    // Wider than the narrowest size: a chosen function such as "Mean/Average"
    // stays readable and the search input keeps to the chips' line.
    self.attr("aggregation_dropdown") = module_attr("Multiselect")(
        "options"_a = module_attr("AGGREGATION_OPTIONS"), "placeholder"_a = "Value(s)",
        "width"_a = "sm", "focus_after_init"_a = truthy(p["show_delete_button"]),
        "on_change"_a = refresh);
    self.attr("column_picker") = module_attr("ColumnPicker")(step, "on_change"_a = refresh);
    // Children in this order read as a sentence, for example "Mean of price", with the delete
    // button last.
    nb::list children = one(self.attr("aggregation_dropdown"));
    children.append(html_widget(" of "));
    children.append(self.attr("column_picker"));
    children.append(self.attr("delete_selector_button"));
    self.attr("children") = children;
}

nb::object get_all_columns(nb::object self) { return self.attr("column_picker").attr("value"); }

// list() hands callers a fresh list, so what they do with it never reaches the dropdown's value.
nb::object get_all_aggregations(nb::object self) {
    return frw::builtin("list")(self.attr("aggregation_dropdown").attr("value"));
}

// A row needs at least one column and at least one function. A row missing either is left out by
// _valid_selectors and so writes no code.
nb::object has_valid_value(nb::object self) {
    if (nb::len(self.attr("get_all_columns")()) == 0)
        return nb::bool_(false);
    return nb::bool_(nb::len(self.attr("get_all_aggregations")()) > 0);
}

// Simple means the picker holds column names, exactly one column is chosen and exactly one
// function is chosen. One column with mean and sum is not simple.
nb::object is_simple_calculation(nb::object self) {
    nb::object picker = self.attr("column_picker");
    if (!truthy(picker.attr("has_column_names")()))
        return nb::bool_(false);
    if (nb::len(nb::object(picker.attr("value"))) != 1)
        return nb::bool_(false);
    return nb::bool_(nb::len(self.attr("get_all_aggregations")()) == 1);
}

// Raises a plain Exception that names the getter. Otherwise returns the first value of the list
// the named method gives back.
nb::object only_choice(nb::object self, const char *getter, const char *values) {
    if (!truthy(self.attr("is_simple_calculation")()))
        frw::raise(PyExc_Exception, std::string("Cannot call ") + getter +
                                        " when the calculation is not a simple calculation");
    return self.attr(values)()[nb::int_(0)];
}

nb::object get_column(nb::object self) { return only_choice(self, "get_column", "get_all_columns"); }

nb::object get_aggregation(nb::object self) {
    return only_choice(self, "get_aggregation", "get_all_aggregations");
}

// One column gives a literal such as {<column code>: <function list>}. Two or more give a dict
// comprehension over the picker's columns code, so every column gets the same function list.
nb::object get_complex_calculation_dict_code(nb::object self) {
    nb::object functions =
        function_list_code(self.attr("get_all_aggregations")(), self.attr("transformation"));
    nb::object columns = self.attr("get_all_columns")();
    if (nb::len(columns) == 1)
        return nb::str("{") + frw::to_code(columns[nb::int_(0)]) + nb::str(": ") + functions +
               nb::str("}");
    return nb::str("{col: ") + functions + nb::str(" for col in ") +
           nb::str(self.attr("column_picker").attr("get_columns_code")()) + nb::str("}");
}

// Functions mean and sum give aggregation_type_mean, aggregation_type_sum and
// multiple_aggregations_per_column, each set to True.
nb::object get_metainfos(nb::object self) {
    nb::dict info;
    nb::object functions = self.attr("get_all_aggregations")();
    for (nb::handle fn : functions)
        info[nb::str("aggregation_type_") + nb::str(fn)] = true;
    if (nb::len(functions) >= 2)
        info["multiple_aggregations_per_column"] = true;
    return info;
}

// After require_list accepts the argument, None becomes an empty list.
void test_select_aggregation_functions(nb::object self, nb::object aggregation_functions) {
    require_list(aggregation_functions, "aggregation_functions");
    self.attr("aggregation_dropdown").attr("value") =
        aggregation_functions.is_none() ? nb::list() : nb::list(aggregation_functions);
}

void test_select_columns_to_aggregate(nb::object self, nb::object columns_to_aggregate) {
    require_list(columns_to_aggregate, "columns_to_aggregate");
    // Unlike the functions setter, the columns are assigned exactly as given.
    self.attr("column_picker").attr("value") = columns_to_aggregate;
}

} // namespace calculation_selector

void define_CalculationSelector(nb::module_ &m) {
    namespace c = calculation_selector;
    frw::ClassBuilder(m, "CalculationSelector",
                      nb::make_tuple(module_attr("SelectorMixin"), widgets().attr("HBox")),
                      "One calculation: aggregation function(s) of column(s).")
        .def("__init__", &c::__init__)
        .def("has_valid_value", &c::has_valid_value)
        .def("get_all_columns", &c::get_all_columns)
        .def("get_all_aggregations", &c::get_all_aggregations)
        .def("get_column", &c::get_column)
        .def("get_aggregation", &c::get_aggregation)
        .def("get_complex_calculation_dict_code", &c::get_complex_calculation_dict_code)
        .def("is_simple_calculation", &c::is_simple_calculation)
        .def("get_metainfos", &c::get_metainfos)
        .def("test_select_aggregation_functions", &c::test_select_aggregation_functions,
             "aggregation_functions"_a.none())
        .def("test_select_columns_to_aggregate", &c::test_select_columns_to_aggregate,
             "columns_to_aggregate"_a.none())
        .finish(&CalculationSelector);
}

// ---------------------------------------------------------------- AggregationSection

// (result column, function) of every calculation the section's code makes,
// in order, each once.
nb::list result_columns(nb::handle section) {
    // Only valid rows count, and names are built the same way as get_new_column_name. A row
    // "price: mean, sum" followed by a row "price: mean" gives (price_mean, mean) and (price_sum,
    // sum).
    nb::list out;
    nb::object seen = frw::builtin("set")();
    auto add = [&](nb::handle column, nb::handle fn) {
        nb::object name = nb::str(column) + nb::str("_") + nb::str(fn);
        if (truthy(seen.attr("__contains__")(name)))
            return;
        seen.attr("add")(name);
        out.append(nb::make_tuple(name, fn));
    };
    for (nb::handle row : section.attr("_valid_selectors")())
        for (nb::handle column : row.attr("get_all_columns")())
            for (nb::handle fn : row.attr("get_all_aggregations")())
                add(column, fn);
    return out;
}

namespace aggregation_section {

// The base __init__ runs with no arguments and transformation is stored next. place_section runs
// last, once the section has what it needs.
void __init__(nb::object self, nb::object transformation) {
    frw::super(AggregationSection, self).attr("__init__")();
    self.attr("transformation") = transformation;
    place_section(self, "and calculate");
}

// Extra keywords are accepted and ignored. Each row gets the section as its selector_group and the
// section's step as its transformation.
nb::object create_selector(nb::object self, nb::object show_delete_button, nb::kwargs) {
    return CalculationSelector.get()(self.attr("transformation"), "selector_group"_a = self,
                                     "show_delete_button"_a = show_delete_button);
}

// Adding and removing rows go to shared helpers that are given this class.
void add_selector(nb::object self) { add_row(AggregationSection, self); }

void remove_selector(nb::object self, nb::object selector) {
    remove_row(AggregationSection, self, selector);
}

// Keeps only the rows that have both a column and a function, in their order in the form.
nb::object _valid_selectors(nb::object self) {
    nb::list rows;
    for (nb::handle row : self.attr("get_selectors")())
        if (truthy(row.attr("has_valid_value")()))
            rows.append(row);
    return rows;
}

// Reached only when the section has exactly one row, so row 0 is that row whether or not it is
// complete. A simple row goes through the same exporter as many simple rows do.
nb::object _get_single_calculation_code(nb::object self) {
    nb::object row = self.attr("get_selectors")()[nb::int_(0)];
    if (truthy(row.attr("is_simple_calculation")())) {
        nb::list calcs = one(SimpleCalculation.get()(row));
        return SimpleCodeExporter.get()(calcs).attr("get_code")();
    }
    return row.attr("get_complex_calculation_dict_code")();
}

// Unpacking two dictionaries with the same column key keeps only the later one's functions. Rows
// "price: mean" and "price: sum" therefore return True. Columns are added to earlier only after
// their own row is checked, so a column repeated within one row is not counted.
nb::object _dicts_override_each_other(nb::object self) {
    nb::list earlier;
    for (nb::handle row : self.attr("_valid_selectors")()) {
        nb::object columns = frw::builtin("list")(row.attr("get_all_columns")());
        for (nb::handle column : columns)
            if (truthy(earlier.attr("__contains__")(column)))
                return nb::bool_(true);
        for (nb::handle column : columns)
            earlier.append(column);
    }
    return nb::bool_(false);
}

// Merges the function lists column by column, keeping first-seen order with no repeats. Row
// "price: mean" plus row "price, qty: sum, mean" gives {price: [mean, sum], qty: [sum, mean]}.
nb::object _get_tuple_code(nb::object self) {
    nb::dict merged;
    for (nb::handle row : self.attr("_valid_selectors")()) {
        nb::object functions = row.attr("get_all_aggregations")();
        for (nb::handle column : row.attr("get_all_columns")()) {
            if (!truthy(merged.attr("__contains__")(column)))
                merged[column] = nb::list();
            // borrow yields the very list stored in merged, so the appends below land in the
            // dictionary.
            nb::list fns = nb::borrow<nb::list>(merged[column]);
            for (nb::handle fn : functions)
                if (!truthy(fns.attr("__contains__")(fn)))
                    fns.append(fn);
        }
    }
    nb::list entries;
    for (auto [column, fns] : merged)
        entries.append(frw::to_code(column) + nb::str(": ") +
                       function_list_code(fns, self.attr("transformation")));
    return nb::str("{") + nb::str(", ").attr("join")(entries) + nb::str("}");
}

// The tests run in this order: every row simple means the keyword or exporter form; columns shared
// between rows means the merged dictionary; otherwise each row's dictionary is unpacked into one
// literal. The simplicity test covers all rows, and an empty row has no single column, so one
// empty row leads to dictionary code.
nb::object _get_multiple_calculations_code(nb::object self) {
    if (truthy(self.attr("_all_calculations_are_simple")())) {
        nb::list calcs;
        for (nb::handle row : self.attr("_valid_selectors")())
            calcs.append(SimpleCalculation.get()(row));
        return SimpleCodeExporter.get()(calcs).attr("get_code")();
    }
    if (truthy(self.attr("_dicts_override_each_other")()))
        return self.attr("_get_tuple_code")();
    nb::list entries;
    for (nb::handle row : self.attr("_valid_selectors")())
        entries.append(nb::str("**") + nb::str(row.attr("get_complex_calculation_dict_code")()));
    return nb::str("{") + nb::str(", ").attr("join")(entries) + nb::str("}");
}

// Counts every row, complete or not, to choose between the single-row and many-row code.
nb::object get_code(nb::object self) {
    if (truthy(self.attr("_only_has_single_calculation")()))
        return self.attr("_get_single_calculation_code")();
    return self.attr("_get_multiple_calculations_code")();
}

nb::object _only_has_single_calculation(nb::object self) {
    return nb::bool_(nb::len(self.attr("get_selectors")()) == 1);
}

nb::object _all_calculations_are_simple(nb::object self) {
    for (nb::handle row : self.attr("get_selectors")())
        if (!truthy(row.attr("is_simple_calculation")()))
            return nb::bool_(false);
    return nb::bool_(true);
}

// A row that is not simple is written as lists of functions, which gives two-level column names.
// These must be joined into flat names such as price_mean.
nb::object columns_need_flattening(nb::object self) {
    return nb::bool_(!truthy(self.attr("_all_calculations_are_simple")()));
}

// The row count is set first and the rows' merged keys are added after it. A later row overwrites
// an earlier row's identical key, and those values are True either way.
nb::object get_metainfos(nb::object self) {
    nb::object rows = self.attr("get_selectors")();
    nb::dict merged;
    for (nb::handle row : rows)
        merged.attr("update")(row.attr("get_metainfos")());
    nb::dict info;
    info["aggregation_section_count"] = nb::len(rows);
    info.attr("update")(merged);
    return info;
}

// Only the last row is set, which is the row a test has just added.
void test_select_aggregation_functions(nb::object self, nb::object aggregation_functions) {
    require_list(aggregation_functions, "aggregation_functions");
    last_row(self).attr("test_select_aggregation_functions")(aggregation_functions);
}

void test_select_columns_to_aggregate(nb::object self, nb::object columns_to_aggregate) {
    require_list(columns_to_aggregate, "columns_to_aggregate");
    last_row(self).attr("test_select_columns_to_aggregate")(columns_to_aggregate);
}

} // namespace aggregation_section

void define_AggregationSection(nb::module_ &m) {
    namespace c = aggregation_section;
    frw::ClassBuilder(m, "AggregationSection",
                      nb::make_tuple(module_attr("SelectorGroupMixin"), widgets().attr("VBox")),
                      "The calculation rows of a group-by with an \"add calculation\" button; "
                      "writes the argument of .agg(...).")
        .def("__init__", &c::__init__, "transformation"_a.none())
        .def("create_selector", &c::create_selector, "show_delete_button"_a.none() = nb::none(),
             "kwargs"_a)
        .def("add_selector", &c::add_selector)
        .def("remove_selector", &c::remove_selector, "selector"_a.none())
        .def("_get_single_calculation_code", &c::_get_single_calculation_code)
        .def("_valid_selectors", &c::_valid_selectors)
        .def("_get_multiple_calculations_code", &c::_get_multiple_calculations_code)
        .def("_dicts_override_each_other", &c::_dicts_override_each_other)
        .def("_get_tuple_code", &c::_get_tuple_code)
        .def("get_code", &c::get_code)
        .def("_only_has_single_calculation", &c::_only_has_single_calculation)
        .def("_all_calculations_are_simple", &c::_all_calculations_are_simple)
        .def("columns_need_flattening", &c::columns_need_flattening)
        .def("get_metainfos", &c::get_metainfos)
        .def("test_select_aggregation_functions", &c::test_select_aggregation_functions,
             "aggregation_functions"_a.none())
        .def("test_select_columns_to_aggregate", &c::test_select_columns_to_aggregate,
             "columns_to_aggregate"_a.none())
        .finish(&AggregationSection);
}

// ---------------------------------------------------------------- GroupbyWithMultiselect

// The aggregated table that is merged into the frame, when flattening its
// column names takes statements of their own: kept under a helper name and
// deleted again.
const char *const GROUPS_TABLE = "frondwise_groups";

// The helper table's name comes from helper_name with GROUPS_TABLE as its base.
nb::object groups_table(nb::handle self) { return frw::steps::helper_name(self, GROUPS_TABLE); }

// When the result is merged into the frame, the aggregate is first bound to the helper table
// instead of the new frame's name.
nb::object target_name(nb::handle self) {
    return merges(self) ? groups_table(self) : nb::object(module_attr("DF_NEW"));
}

bool flattens(nb::handle self) {
    return truthy(self.attr("aggregation_section").attr("columns_need_flattening")());
}

// "<DF_OLD>.groupby(...).agg(...)"
nb::object aggregated(nb::handle self) {
    return module_attr("DF_OLD") + groupby_call(self) + nb::str(".agg(") +
           self.attr("aggregation_section").attr("get_code")() + nb::str(")");
}

// Collects every function of every valid row. get_code passes the set to definitions_code and
// cleanup_code, which put code before and after the step.
WrittenOut written_out(nb::handle self) {
    WrittenOut used;
    for (nb::handle row : self.attr("aggregation_section").attr("_valid_selectors")())
        for (nb::handle fn : row.attr("get_all_aggregations")())
            used.add(fn);
    return used;
}

// Result names whose function is NGROUP, in result_columns order, for group_number_code.
nb::list group_number_columns(nb::handle self) {
    nb::list names;
    for (nb::handle entry : result_columns(self.attr("aggregation_section")))
        if (is_function(entry[1], NGROUP))
            names.append(entry[0]);
    return names;
}

namespace groupby_step {

// The base __init__ runs first. The section is then given this step as its transformation, and the
// merge dropdown uses width "lg".
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(GroupbyWithMultiselect, self).attr("__init__")(*args, **kwargs);
    self.attr("groupby_columns") = groupby_dropdown(self);
    self.attr("aggregation_section") = AggregationSection.get()(self);
    self.attr("merge_result") = merge_result_dropdown(self, "lg");
}

// The content reads top to bottom: "Group by", the group columns, the calculations, "and store
// result as", the merge choice, then rename_df_group.
void render(nb::object self) {
    self.attr("set_title")("Aggregate/Group by");
    nb::list children = one(html_widget("Group by"));
    for (const char *name : {"groupby_columns", "aggregation_section"})
        children.append(self.attr(name));
    children.append(html_widget("and store result as"));
    children.append(self.attr("merge_result"));
    children.append(self.attr("rename_df_group"));
    self.attr("set_content")(widgets().attr("VBox")(children));
}

nb::object get_description(nb::object self) {
    const char *what = "<b>Group by and aggregate</b>";
    if (merges(self))
        return nb::str("<b>Add new column(s)</b> based on ") + nb::str(what);
    return nb::str(what);
}

// Without flattening, ".reset_index()" and the group-number code are chained onto the aggregate
// expression. With flattening, new statements follow, each starting on its own line. For new_df x
// they join each column tuple with "_" into x.columns and then set x = x.reset_index() plus the
// group-number code.
nb::object _get_normalization_code(nb::object self, nb::object new_df) {
    nb::object numbers = group_number_code(group_number_columns(self), merges(self));
    if (!truthy(self.attr("aggregation_section").attr("columns_need_flattening")()))
        return nb::str(".reset_index()") + numbers;
    return frw::fill(nb::str("\n%s.columns = ['_'.join(multi_index) for multi_index in "
                             "%s.columns.ravel()]\n%s = %s.reset_index()%s"),
                     {new_df, new_df, new_df, new_df, numbers});
}

// For a new table this gives "<DF_NEW> = <DF_OLD>.groupby(...).agg(...)" followed by the
// normalization. A merging step assigns to the helper table instead.
nb::object _get_agg_code(nb::object self) {
    nb::object target = target_name(self);
    nb::object normalization = self.attr("_get_normalization_code")(target);
    return target + nb::str(" = ") + aggregated(self) + normalization;
}

// Each function of each row with each of its columns: (column, function).
nb::object _calculations(nb::object self) {
    nb::list pairs;
    for (nb::handle row : self.attr("aggregation_section").attr("_valid_selectors")())
        for (nb::handle column : row.attr("get_all_columns")())
            for (nb::handle fn : row.attr("get_all_aggregations")())
                pairs.append(nb::make_tuple(column, fn));
    return pairs;
}

// The checks run in order: group columns chosen, at least one complete calculation, calculations
// the columns can take, and, only when merging, result names not already in the frame. Any failure
// raises, so True is the only value returned.
nb::object is_valid_transformation(nb::object self) {
    require_groupby_columns(self);
    nb::object section = self.attr("aggregation_section");
    if (nb::len(section.attr("_valid_selectors")()) == 0)
        frw::raise_frondwise_error(NO_AGGREGATION_MESSAGE);
    refuse_calculations_columns_cannot_take(self);
    if (merges(self)) {
        nb::list names;
        for (nb::handle entry : result_columns(section))
            names.append(entry[0]);
        refuse_taken_names(self, names);
    }
    return nb::bool_(true);
}

// Matching is by substring of the exception text, checked against each mark in turn. Text that
// matches nothing returns None.
nb::object get_exception_message(nb::object self, nb::object exception) {
    nb::object text = nb::str(exception);
    for (const char *mark : NUMERIC_ON_TEXT_MARKS)
        if (truthy(text.attr("__contains__")(mark)))
            return module_attr("notification")(NUMERIC_ON_TEXT_MESSAGE, "type"_a = "error");
    if (truthy(text.attr("__contains__")("No objects to concatenate")))
        return module_attr("notification")(NO_AGGREGATION_MESSAGE, "type"_a = "error");
    return nb::none();
}

// There are three shapes of code. A new table is the plain assignment. A merge without flattening
// puts the aggregate expression straight into merge_code. A merge with flattening builds the
// helper table, merges it and then deletes it. Each shape is wrapped in the definitions and
// cleanup code for the functions used.
nb::object get_code(nb::object self) {
    WrittenOut used = written_out(self);
    nb::object code;
    if (!merges(self))
        code = self.attr("_get_agg_code")();
    else if (!flattens(self))
        code = merge_code(self, aggregated(self) + self.attr("_get_normalization_code")(
                                                       module_attr("DF_NEW")));
    else
        code = nb::str(self.attr("_get_agg_code")()) + nb::str("\n") +
               merge_code(self, groups_table(self)) + nb::str("\ndel ") + groups_table(self);
    return definitions_code(used, self) + nb::str(code) + cleanup_code(used, self);
}

// The preview's column selection is reset only when the step makes a new table, not when it adds
// columns to the frame.
nb::object reset_preview_columns_selection(nb::object self) { return nb::bool_(!merges(self)); }

// Keys from the section are applied after the group-by keys, so they win on a clash.
nb::object get_metainfos(nb::object self) {
    nb::object info = groupby_metainfos(self);
    info.attr("update")(self.attr("aggregation_section").attr("get_metainfos")());
    return info;
}

// None becomes an empty selection.
void test_select_groupby_columns(nb::object self, nb::object groupby_columns) {
    require_list(groupby_columns, "groupby_columns");
    self.attr("groupby_columns").attr("value") =
        groupby_columns.is_none() ? nb::list() : nb::list(groupby_columns);
}

void test_select_aggregation_functions(nb::object self, nb::object aggregation_functions) {
    require_list(aggregation_functions, "aggregation_functions");
    self.attr("aggregation_section").attr("test_select_aggregation_functions")(
        aggregation_functions);
}

void test_select_columns_to_aggregate(nb::object self, nb::object columns_to_aggregate) {
    require_list(columns_to_aggregate, "columns_to_aggregate");
    self.attr("aggregation_section").attr("test_select_columns_to_aggregate")(
        columns_to_aggregate);
}

void test_select_merge_result(nb::object self, nb::object merge_result) {
    self.attr("merge_result").attr("value") = merge_result;
}

} // namespace groupby_step

void define_GroupbyWithMultiselect(nb::module_ &m) {
    namespace c = groupby_step;
    frw::ClassBuilder(m, "GroupbyWithMultiselect", module_attr("Transformation"),
                      "Manages `AggregationSection`, groupby columns and how to merge the "
                      "result (as new df or new column).")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("get_description", &c::get_description)
        .def("_get_normalization_code", &c::_get_normalization_code, "new_df"_a.none())
        .def("_get_agg_code", &c::_get_agg_code)
        .def("_calculations", &c::_calculations,
             "The calculations of the form as (column, function) pairs.")
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("_check_before_running", &refuse_medians_of_nothing,
             "Refuses the median of objects in a group without values; Execute asks it once.")
        .def("_explain_failure", &explain_failed_calculation, "exception"_a.none(),
             "Names the first calculation that pandas cannot make.")
        .def("get_exception_message", &c::get_exception_message, "exception"_a.none())
        .def("get_code", &c::get_code)
        .def("reset_preview_columns_selection", &c::reset_preview_columns_selection)
        .def("get_metainfos", &c::get_metainfos)
        .def("test_select_groupby_columns", &c::test_select_groupby_columns,
             "groupby_columns"_a.none())
        .def("test_select_aggregation_functions", &c::test_select_aggregation_functions,
             "aggregation_functions"_a.none())
        .def("test_select_columns_to_aggregate", &c::test_select_columns_to_aggregate,
             "columns_to_aggregate"_a.none())
        .def("test_select_merge_result", &c::test_select_merge_result, "merge_result"_a.none())
        .finish(&GroupbyWithMultiselect);
}

// Binds the names that the classes below read from the module through module_attr, bases and
// widgets among them.
void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "DF_NEW", "string_to_code"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Multiselect", "Singleselect"});
    bind_from(m, "frondwise.transformations.column_picker", {"ColumnPicker"});
    bind_from(m, "frondwise.transformations.step_components",
              {"SelectorGroupMixin", "SelectorMixin"});
}

} // namespace

// The imports and AGGREGATION_OPTIONS come first because the define_ functions read base classes
// from the module, and every new row reads the options.
NB_MODULE(group_aggregate, m) {
    frw::init_module(m);
    import_building_blocks(m);
    m.attr("AGGREGATION_OPTIONS") = aggregation_choices::options(true);
    define_SimpleCalculation(m);
    define_SimpleCodeExporter(m);
    define_CalculationSelector(m);
    define_AggregationSection(m);
    define_GroupbyWithMultiselect(m);
}
