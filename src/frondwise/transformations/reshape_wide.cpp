// "Pivot (long to wide)": the values of a variable column become column names
// filled from a value column; every other column is part of the row key.
#include "once_per_execute.hpp"
#include "dtype_groups.hpp"
#include "reshape_pictures.hpp"
#include "result_size.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

frw::ClassRef ReshapeWide;

const long MIN_COLUMNS = 3;

nb::object columns_of(nb::handle self) {
    return self.attr("get_df")().attr("columns").attr("tolist")();
}

nb::object too_few_columns_message(nb::handle self) {
    return nb::str("Pivoting is only possible if the dataframe has <b>at least 3 columns</b>. "
                   "Currently, the dataframe has only {} columns.")
        .format(nb::len(columns_of(self)));
}

namespace reshape_wide {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(ReshapeWide, self).attr("__init__")(*args, **kwargs);
    self.attr("explanation_image") = reshape_pictures::explanation_image("long_to_wide.png");
    if (truthy(self.attr("_pivot_is_possible")()))
        self.attr("_init_UI")();
    // The defaults make a complete form: its code shows at once.
    frw::steps::Opening opening(self);
    self.attr("_maybe_update_code_preview")();
}

void render(nb::object self) {
    self.attr("set_title")("Pivot long to wide format");
    if (truthy(self.attr("_pivot_is_possible")()))
        self.attr("_show_UI")();
    else
        self.attr("_show_too_few_columns_error")();
}

nb::object _pivot_is_possible(nb::object self) {
    return nb::bool_((long) nb::len(columns_of(self)) >= MIN_COLUMNS);
}

void _init_UI(nb::object self) {
    nb::object columns = columns_of(self);
    long n = (long) nb::len(columns);
    nb::object refresh = self.attr("_maybe_update_code_preview");
    nb::object Selector = module_attr("SingleColumnSelector");
    self.attr("variable_dropdown") =
        Selector("placeholder"_a = "Variable column", "options"_a = columns,
                 "value"_a = columns[nb::int_(n - 2)], "set_soft_value"_a = true,
                 "focus_after_init"_a = true, "width"_a = "md", "on_change"_a = refresh);
    self.attr("value_dropdown") =
        Selector("placeholder"_a = "Value column", "options"_a = columns,
                 "value"_a = columns[nb::int_(n - 1)], "set_soft_value"_a = true, "width"_a = "md",
                 "on_change"_a = refresh);
}

void _show_UI(nb::object self) {
    self.attr("set_content")(self.attr("explanation_image"),
                             reshape_pictures::html_widget("Pivot the variable and value columns."),
                             self.attr("variable_dropdown"), self.attr("value_dropdown"),
                             self.attr("rename_df_group"));
}

void _show_too_few_columns_error(nb::object self) {
    nb::list children;
    children.append(self.attr("explanation_image"));
    children.append(module_attr("notification")(too_few_columns_message(self), "type"_a = "warning"));
    self.attr("outlet").attr("set_content")(frw::import("ipywidgets").attr("VBox")(children));
}

nb::object _remaining_columns(nb::object self) {
    nb::object variable = self.attr("variable_dropdown").attr("value");
    nb::object value = self.attr("value_dropdown").attr("value");
    // pandas cannot spread a column over columns made from its own values.
    if (variable.equal(value))
        frw::raise_frondwise_error(
            nb::str("The column <b>{}</b> is chosen as variable and as value column.<br>Please "
                    "choose two different columns")
                .format(frw::escape(variable)));
    nb::list remaining = nb::borrow<nb::list>(frw::builtin("list")(columns_of(self)));
    remaining.attr("remove")(variable);
    remaining.attr("remove")(value);
    return remaining;
}

// "a=1, d=2020-01-01": the values of a record in the given columns, each as
// the user writes it.
nb::object key_text(nb::handle row, nb::handle columns) {
    nb::list parts;
    for (nb::handle column : columns)
        parts.append(
            nb::str("{}={}").format(nb::str(column), frw::steps::label_text(row[column])));
    return nb::str(", ").attr("join")(parts);
}

// The values of the variable column become column labels next to the row
// key's columns: a value equal to the name of one of those (as pandas
// compares labels) would name two columns alike, which pandas refuses as it
// puts the row key back into the columns. `values` are the variable
// column's distinct values.
void refuse_values_named_like_keys(nb::handle values, nb::handle index_columns,
                                   nb::handle variable) {
    for (nb::handle column : index_columns) {
        if (!truthy(values.attr("__contains__")(column)))
            continue;
        nb::object value = values[values.attr("get_loc")(column)];
        frw::raise_frondwise_error(
            nb::str("The variable column <b>{0}</b> holds the value <b>{1}</b>, which is the "
                    "name of the column <b>{2}</b> of the row key: the pivot would make two "
                    "columns named <b>{2}</b>.<br>Please rename the column <b>{2}</b> first, or "
                    "replace the value <b>{1}</b> in <b>{0}</b>, for example with \"Replace "
                    "exact values\"")
                .format(frw::escape(variable), frw::escape(nb::repr(value)),
                        frw::escape(column)));
    }
}

// The value column named in a refusal of its values (unfillable_values).
nb::object value_column(nb::handle value) {
    return nb::str("The value column <b>{}</b>").format(frw::escape(value));
}

// pandas can only spread one value into each cell: every pair of row key and
// variable value must come once. A repeated pair is named, with the ways to
// combine its values. Then the size of the result: a row per row key and a
// column per variable value, every cell filled or missing, is refused before
// pandas allocates it when it does not fit in memory. Last, values pandas
// cannot leave cells empty beside (unfillable_values): each row fills one
// cell, so there are empty cells where the cells outnumber the rows.
void refuse_pivots_that_cannot_run(nb::object self, nb::object index_columns,
                                   nb::object variable, nb::object value) {
    nb::object df = self.attr("get_df")();
    frw::steps::Unfillable unfillable = frw::steps::unfillable_values(df[value].attr("dtype"));
    if (nb::len(df) == 0) {
        if (unfillable.values)
            frw::steps::refuse_unfillable_values(value_column(value), unfillable,
                                                 frw::steps::UnfillableWhere::NoRows,
                                                 "choose another value column");
        return;
    }
    nb::list key_columns;
    for (nb::handle column : index_columns)
        key_columns.append(df[column]);
    // The variable's values numbered as combination_codes numbers a column,
    // keeping the values.
    nb::object numbered =
        frw::from("pandas", "factorize")(df[variable], "use_na_sentinel"_a = false);
    refuse_values_named_like_keys(numbered[1], index_columns, variable);
    frw::steps::Combinations keys = frw::steps::combination_codes(key_columns);
    frw::steps::Combinations variables{numbered[0], (double) nb::len(nb::object(numbered[1]))};
    double rows = keys.count, columns = variables.count;
    nb::object pairs = keys.codes * nb::int_((long long) columns) + variables.codes;
    nb::object repeated =
        frw::from("pandas", "Series")(pairs).attr("duplicated")().attr("to_numpy")();
    if (truthy(repeated.attr("any")())) {
        nb::list key = nb::borrow<nb::list>(frw::builtin("list")(index_columns));
        key.append(variable);
        // The first repeated pair, as a record of its values.
        nb::object row =
            df.attr("loc")[repeated][key].attr("head")(1).attr("to_dict")("records")[0];
        frw::raise_frondwise_error(
            nb::str("The row key <b>{}</b> comes with the variable <b>{}</b> more than once, "
                    "and a pivot takes one value for each pair.<br>Please combine the repeated "
                    "rows first with \"Group by and aggregate\", or use the \"Pivot table\" "
                    "view, which aggregates them")
                .format(frw::escape(key_text(row, index_columns)),
                        frw::escape(key_text(row, nb::make_tuple(variable)))));
    }
    // A cell takes the value column's item, at least 8 bytes: integers and
    // truth values become floats and objects where cells stay empty.
    nb::object itemsize = nb::getattr(df[value].attr("dtype"), "itemsize", nb::int_(8));
    double cell = std::max(8.0, nb::cast<double>(frw::builtin("float")(itemsize)));
    double key_bytes = frw::steps::bytes_per_row_without(df, nb::make_tuple(variable, value));
    double bytes = rows * (columns * cell + key_bytes);
    frw::steps::refuse_results_beyond_memory(
        nb::str("This pivot would make"), rows, columns + (double) nb::len(index_columns), bytes,
        frw::steps::bytes_to_make(bytes, df),
        nb::str("choose a variable column with fewer distinct values (<b>{}</b> has {}), or "
                "first remove the columns that the row key does not need: it is made of every "
                "column besides the variable and the value column")
            .format(frw::escape(variable), frw::steps::rows_text(columns)));
    if (unfillable.values && rows * columns > (double) nb::len(df))
        frw::steps::refuse_unfillable_values(value_column(value), unfillable,
                                             frw::steps::UnfillableWhere::EmptyCells,
                                             "choose another value column");
}

// A variable column of Python objects without values has no name to give
// the one column the pivot makes (pandas 2 warns that it will name it
// otherwise).
void refuse_variables_without_values(nb::handle df, nb::handle variable) {
    nb::object variables = df[variable];
    if (nb::len(df) > 0 &&
        nb::getattr(variables.attr("dtype"), "kind", nb::none()).equal(nb::str("O")) &&
        nb::cast<long long>(variables.attr("count")()) == 0)
        frw::raise_frondwise_error(
            nb::str("The variable column <b>{}</b> holds only missing values, so the pivot has "
                    "no names for the columns it makes.<br>Please choose a variable column with values")
                .format(frw::escape(variable)));
}

// A step opened on a frame with too few columns shows no Execute button;
// run from code it refuses with the same message. The checks that read the
// frame's values wait for Execute or the form's next change, and Execute
// makes them once (once_per_execute.hpp).
nb::object is_valid_transformation(nb::object self) {
    if (!truthy(self.attr("_pivot_is_possible")()))
        frw::raise_frondwise_error(too_few_columns_message(self));
    nb::object index_columns = self.attr("_remaining_columns")();
    if (frw::steps::is_opening(self))
        return nb::bool_(true);
    nb::object variable = self.attr("variable_dropdown").attr("value");
    nb::object value = self.attr("value_dropdown").attr("value");
    nb::object df = self.attr("get_df")();
    frw::steps::refuse_16_bit_float_keys(df, index_columns, "tell the row keys of a pivot apart",
                                         nullptr);
    frw::steps::refuse_16_bit_float_keys(df, nb::make_tuple(variable),
                                         "make the columns of a pivot",
                                         "choose another variable column");
    frw::steps::OncePerExecute once(self, [&] {
        return nb::make_tuple(frw::builtin("id")(self.attr("get_df")()), nb::tuple(index_columns),
                              variable, value);
    });
    if (once.checked())
        return nb::bool_(true);
    frw::steps::refuse_unhashable_columns(df, index_columns, "tell the row keys of a pivot apart",
                                          nullptr);
    frw::steps::refuse_unhashable_columns(df, nb::make_tuple(variable),
                                          "make the columns of a pivot",
                                          "choose another variable column");
    module_attr("_refuse_pivots_that_cannot_run")(self, index_columns, variable, value);
    refuse_variables_without_values(df, variable);
    once.passed();
    return nb::bool_(true);
}

nb::object _execute_internal(nb::object self, nb::args args, nb::kwargs kwargs) {
    return frw::steps::execute_checking_once(ReshapeWide, self, args, kwargs);
}

// Opening the form (and opening it again to edit its step) reads no values.
void _start_render_lifecycle(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::steps::open_without_reading_values(ReshapeWide, self, args, kwargs);
}

nb::object get_description(nb::object self) {
    return nb::str("<b>Pivot dataframe</b> from long to wide format using the variable column "
                   "'{}' and the value column '{}'")
        .format(frw::escape(self.attr("variable_dropdown").attr("value")),
                frw::escape(self.attr("value_dropdown").attr("value")));
}

nb::object get_code(nb::object self) {
    nb::list remaining = nb::borrow<nb::list>(self.attr("_remaining_columns")());
    nb::object variable = self.attr("variable_dropdown").attr("value");
    nb::object value = self.attr("value_dropdown").attr("value");
    nb::object df_new = module_attr("DF_NEW"), df_old = module_attr("DF_OLD");
    nb::object first;
    if (nb::len(remaining) == 1) {
        first = nb::str("{} = {}.pivot(index={}, columns={}, values={}).reset_index()\n")
                    .format(df_new, df_old, frw::to_code(remaining[0]), frw::to_code(variable),
                            frw::to_code(value));
    } else {
        remaining.append(variable);
        first = nb::str("{} = {}.set_index({})[{}].unstack(-1).reset_index()\n")
                    .format(df_new, df_old, frw::to_code(remaining), frw::to_code(value));
    }
    return first + df_new + nb::str(".columns.name = ''");
}

} // namespace reshape_wide

void define_ReshapeWide(nb::module_ &m) {
    namespace c = reshape_wide;
    frw::ClassBuilder(m, "ReshapeWide", module_attr("Transformation"),
                      "Reshape the dataframe from long to wide format.")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("_pivot_is_possible", &c::_pivot_is_possible)
        .def("_init_UI", &c::_init_UI)
        .def("_show_UI", &c::_show_UI)
        .def("_show_too_few_columns_error", &c::_show_too_few_columns_error)
        .def("_remaining_columns", &c::_remaining_columns)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("_execute_internal", &c::_execute_internal)
        .def("_start_render_lifecycle", &c::_start_render_lifecycle)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&ReshapeWide);
}

void define_functions(nb::module_ &m) {
    m.def("_refuse_pivots_that_cannot_run", &reshape_wide::refuse_pivots_that_cannot_run,
          "step"_a.none(), "index_columns"_a.none(), "variable"_a.none(), "value"_a.none(),
          "Refuses a pivot of the step's frame whose row key and variable repeat a pair, "
          "whose variable holds a row key's name, whose result does not fit in memory, or "
          "that leaves cells empty beside complex numbers or 16-bit floats.");
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "DF_NEW"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification"});
    bind_from(m, "frondwise._path", {"FRONDWISE_LIBRARY_ROOT_PATH"});
    bind_from(m, "frondwise.transformations.step_components", {"SingleColumnSelector"});
}

} // namespace

NB_MODULE(reshape_wide, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_functions(m);
    define_ReshapeWide(m);
}
