// "One-hot encode columns": replaces each chosen column by one indicator
// column per distinct value (pandas' get_dummies), in place.
#include "column_choice.hpp"
#include "dtype_groups.hpp"
#include "once_per_execute.hpp"
#include "result_size.hpp"

namespace {

using frw::module_attr;

frw::ClassRef IndicatorColumns;

nb::object chosen(nb::handle self) {
    return frw::builtin("list")(self.attr("column_picker").attr("value"));
}

nb::str python_bool(nb::handle checkbox) {
    return nb::str(frw::truthy(checkbox.attr("value")) ? "True" : "False");
}

// ---------------------------------------------------------------- IndicatorColumns

namespace indicator_columns {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(IndicatorColumns, self).attr("__init__")(*args, **kwargs);
    nb::object refresh = self.attr("_maybe_update_code_preview");
    self.attr("column") = nb::none();
    nb::list options;
    for (nb::handle name : self.attr("get_df")().attr("columns"))
        options.append(nb::make_tuple(name, name));
    self.attr("column_picker") =
        module_attr("Multiselect")("options"_a = options, "placeholder"_a = "Choose column(s)",
                                   "focus_after_init"_a = true, "on_change"_a = refresh);
    for (auto [attr, description] :
         {std::pair{"drop_first_dummy_checkbox", "Remove the first dummy (k-1 instead of k dummies)"},
          std::pair{"create_na_dummy_checkbox", "Create dummy for missing values"}}) {
        nb::object box = frw::steps::checkbox(description);
        box.attr("observe")(refresh, "names"_a = "value");
        self.attr(attr) = box;
    }
}

void render(nb::object self) {
    self.attr("set_title")("One Hot Encode column(s)");
    self.attr("set_content")(self.attr("column_picker"), module_attr("widgets").attr("HTML")("<br>"),
                             self.attr("drop_first_dummy_checkbox"),
                             self.attr("create_na_dummy_checkbox"));
}

// get_dummies makes one column of truth values (a byte a row) for each
// distinct value of a chosen column (each category of a categorical one),
// one more for missing values with dummy_na, one fewer with drop_first. A
// result that does not fit in memory is refused before pandas allocates it,
// naming the chosen column with the most values.
void refuse_encodings_beyond_memory(nb::object self, nb::object columns) {
    nb::object df = self.attr("get_df")();
    nb::object names = df.attr("columns");
    bool missing = frw::truthy(self.attr("create_na_dummy_checkbox").attr("value"));
    bool drop_first = frw::truthy(self.attr("drop_first_dummy_checkbox").attr("value"));
    double indicators = 0, most = -1;
    nb::object widest = nb::none();
    for (nb::handle column : columns) {
        // A column gone since the form opened is named by the check of the
        // form's columns.
        if (!frw::truthy(names.attr("__contains__")(column)))
            continue;
        nb::object series = df[column];
        nb::object distinct =
            frw::steps::classify_dtype(series.attr("dtype")) == frw::steps::DtypeGroup::Category
                ? frw::builtin("len")(series.attr("cat").attr("categories"))
                : series.attr("nunique")();
        double values = nb::cast<double>(frw::builtin("float")(distinct));
        if (values > most) {
            most = values;
            widest = nb::borrow(column);
        }
        indicators += std::max(0.0, values + (missing ? 1 : 0) - (drop_first ? 1 : 0));
    }
    if (widest.is_none())
        return;
    nb::object kept = df.attr("columns").attr("difference")(frw::builtin("list")(columns),
                                                           "sort"_a = false);
    double rows = (double) nb::len(df);
    double bytes = rows * (frw::steps::bytes_per_row_without(df, columns) + indicators);
    frw::steps::refuse_results_beyond_memory(
        nb::str("This encoding would make"), rows, (double) nb::len(kept) + indicators, bytes,
        frw::steps::bytes_to_make(bytes, df),
        nb::str("leave out the columns with many distinct values, such as <b>{}</b> with {} "
                "values, or combine rare values first, for example with \"Replace exact "
                "values\"")
            .format(frw::escape(widest), frw::steps::rows_text(most)));
}

// A step without a column would change nothing; a result that does not fit
// in memory is refused, counted over the frame once per Execute
// (once_per_execute.hpp).
nb::object is_valid_transformation(nb::object self) {
    nb::object columns = chosen(self);
    frw::steps::require_columns_chosen(columns);
    frw::steps::refuse_16_bit_float_keys(self.attr("get_df")(), columns,
                                         "make a column for each value");
    frw::steps::OncePerExecute once(self, [&] {
        return nb::make_tuple(frw::builtin("id")(self.attr("get_df")()), nb::tuple(columns),
                              self.attr("drop_first_dummy_checkbox").attr("value"),
                              self.attr("create_na_dummy_checkbox").attr("value"));
    });
    if (once.checked())
        return nb::bool_(true);
    frw::steps::refuse_unhashable_columns(self.attr("get_df")(), columns,
                                          "make a column for each value");
    module_attr("_refuse_encodings_beyond_memory")(self, columns);
    once.passed();
    return nb::bool_(true);
}

nb::object _execute_internal(nb::object self, nb::args args, nb::kwargs kwargs) {
    return frw::steps::execute_checking_once(IndicatorColumns, self, args, kwargs);
}

nb::object get_description(nb::object self) {
    return nb::str("<b>OneHotEncode column(s)</b> ") +
           module_attr("list_to_string")(chosen(self), "quoted"_a = false);
}

// Whether pandas warns on a column of Python objects without a value (or
// without rows) that gets a column for its missing values: pandas 2.2 makes
// an index of its values, of none, adds the missing value to it and warns
// that a later version will keep that index of Python objects (the result
// is the same: one column for the missing values).
bool pandas_warns_on_missing_values_alone() {
    static int answer = -1;
    return frw::steps::fails_or_warns_once(
        answer, "lambda: pd.get_dummies(pd.DataFrame({'x': pd.Series([None], dtype=object)}), "
                "columns=['x'], dummy_na=True)");
}

// Whether a chosen column holds Python objects: the data type tells that
// it may hold no value, without reading its values.
bool chooses_objects(nb::handle self) {
    nb::object df = self.attr("get_df")();
    nb::object columns = df.attr("columns");
    for (nb::handle column : chosen(self))
        if (frw::truthy(columns.attr("__contains__")(column)) &&
            frw::steps::classify_dtype(df[column].attr("dtype")) == frw::steps::DtypeGroup::Object)
            return true;
    return false;
}

const char *const WARNING_OF_MISSING_VALUES_ALONE =
    "The behavior of Index.insert with object-dtype is deprecated";

// `code` run without that warning, for its own lines only (no code gives
// get_dummies' result without it: pandas warns inside get_dummies), under a
// helper name the code deletes at its end. The warning's text is a pattern
// as warnings.filterwarnings reads it: its dot matches itself too.
nb::object without_the_warning(nb::handle self, nb::handle code) {
    nb::object name = frw::steps::helper_name(self, "frondwise_warnings");
    return nb::str("import warnings as {0}\n"
                   "with {0}.catch_warnings():\n"
                   "    {0}.filterwarnings('ignore', {1}, FutureWarning)\n"
                   "    {2}\n"
                   "del {0}")
        .format(name, frw::to_code(nb::str(WARNING_OF_MISSING_VALUES_ALONE)), code);
}

nb::object get_code(nb::object self) {
    nb::object df = frw::steps::df_old();
    nb::object code = df + nb::str(" = pd.get_dummies(") + df + nb::str(", columns=") +
                      frw::to_code(chosen(self)) + nb::str(", drop_first=") +
                      python_bool(self.attr("drop_first_dummy_checkbox")) +
                      nb::str(", dummy_na=") +
                      python_bool(self.attr("create_na_dummy_checkbox")) + nb::str(")");
    if (frw::truthy(self.attr("create_na_dummy_checkbox").attr("value")) &&
        pandas_warns_on_missing_values_alone() && chooses_objects(self))
        code = without_the_warning(self, code);
    return code;
}

} // namespace indicator_columns

void define_IndicatorColumns(nb::module_ &m) {
    namespace c = indicator_columns;
    frw::ClassBuilder(m, "IndicatorColumns", m.attr("Transformation"),
                      "Create a column for each unique value indicating its presence or "
                      "absence.")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("_execute_internal", &c::_execute_internal)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&IndicatorColumns);
}

void define_functions(nb::module_ &m) {
    m.def("_refuse_encodings_beyond_memory", &indicator_columns::refuse_encodings_beyond_memory,
          "step"_a.none(), "columns"_a.none(),
          "Refuses an encoding of the step's frame whose result does not fit in memory.");
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "list_to_string"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Multiselect"});
}

} // namespace

NB_MODULE(indicator_columns, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_functions(m);
    define_IndicatorColumns(m);
}
