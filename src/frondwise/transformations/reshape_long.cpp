// "Melt (wide to long)": the chosen id columns stay, every other column
// becomes rows of (former column name, value).
#include "reshape_pictures.hpp"
#include "result_size.hpp"

#include <algorithm>

namespace {

using frw::module_attr;
using frw::truthy;

frw::ClassRef ReshapeLong;

// The name melt gives a new column: pandas' own default while the frame has
// no column of that name (melt refuses or repeats a taken one), else the
// first free "<default>_1", "<default>_2", ...
nb::object free_name(nb::handle taken, const char *base) {
    nb::object name = nb::str(base);
    for (long i = 1; truthy(taken.attr("__contains__")(name)); ++i)
        name = nb::str("{}_{}").format(base, i);
    return name;
}

namespace reshape_long {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object column = frw::pop(kw, "column", nb::none());
    frw::super(ReshapeLong, self).attr("__init__")(*args, **kw);
    nb::object columns = self.attr("get_df")().attr("columns").attr("tolist")();
    nb::list chosen;
    if (!column.is_none() && truthy(columns.attr("__contains__")(column)))
        chosen.append(column);
    self.attr("column_picker") = module_attr("Multiselect")(
        "options"_a = columns, "placeholder"_a = "Choose column(s)", "value"_a = chosen,
        "focus_after_init"_a = true, "on_change"_a = self.attr("_maybe_update_code_preview"));
    self.attr("explanation_image") = reshape_pictures::explanation_image("wide_to_long.png");
    // No id column is a complete form too: its code shows at once.
    self.attr("_maybe_update_code_preview")();
}

void render(nb::object self) {
    self.attr("set_title")("Unpivot / Melt wide to long format");
    self.attr("set_content")(
        self.attr("explanation_image"),
        reshape_pictures::html_widget("Melts all columns except the id column(s)."),
        reshape_pictures::html_widget("<h4>Select id column(s):</h4>"), self.attr("column_picker"),
        self.attr("rename_df_group"));
}

// A melt makes a row for every row and melted column, each holding the id
// columns again, the melted column's name and its value: a wide frame with
// many id columns grows many times over, and is refused where the result
// would not fit in memory.
void refuse_melts_beyond_memory(nb::handle df, nb::handle ids) {
    nb::object columns = df.attr("columns");
    nb::object melted = columns.attr("difference")(frw::builtin("list")(ids), "sort"_a = false);
    double rows = (double) nb::len(df) * (double) nb::len(melted);
    if (rows == 0)
        return;
    // The values share one column: the widest of their types, at least a
    // pointer to a Python object. (The types are read without selecting the
    // columns, which would copy them on pandas 2.)
    double cell = 8;
    nb::object dtypes = df.attr("dtypes").attr("loc")[melted];
    for (nb::handle dtype : dtypes)
        cell = std::max(cell, nb::cast<double>(frw::builtin("float")(
                                  nb::getattr(dtype, "itemsize", nb::int_(8)))));
    double bytes = rows * (frw::steps::bytes_per_row_without(df, melted) + 8 + cell);
    frw::steps::refuse_results_beyond_memory(
        nb::str("This melt would make"), rows, (double) nb::len(ids) + 2, bytes,
        frw::steps::bytes_to_make(bytes, df),
        nb::str("choose fewer id columns, which every one of the {} melted columns repeats, or "
                "first remove the columns you do not need")
            .format(frw::steps::rows_text((double) nb::len(melted))));
}

nb::object is_valid_transformation(nb::object self) {
    refuse_melts_beyond_memory(self.attr("get_df")(), self.attr("column_picker").attr("value"));
    return nb::bool_(true);
}

nb::object get_description(nb::object self) {
    nb::object names = nb::str(", ").attr("join")(self.attr("column_picker").attr("value"));
    return nb::str("<b>Melt columns</b> based on the id columns ") + frw::escape(names);
}

nb::object get_code(nb::object self) {
    nb::object ids = frw::builtin("list")(self.attr("column_picker").attr("value"));
    nb::object taken = frw::builtin("set")(self.attr("get_df")().attr("columns"));
    nb::object code = nb::str("{} = {}.melt(id_vars={}")
                          .format(module_attr("DF_NEW"), module_attr("DF_OLD"), frw::to_code(ids));
    nb::object variable = free_name(taken, "variable");
    nb::object value = free_name(taken, "value");
    if (!variable.equal(nb::str("variable")))
        code = code + nb::str(", var_name=") + frw::to_code(variable);
    if (!value.equal(nb::str("value")))
        code = code + nb::str(", value_name=") + frw::to_code(value);
    return code + nb::str(")");
}

} // namespace reshape_long

void define_ReshapeLong(nb::module_ &m) {
    namespace c = reshape_long;
    frw::ClassBuilder(m, "ReshapeLong", module_attr("Transformation"),
                      "Reshape the dataframe from wide to long format.")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&ReshapeLong);
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "DF_NEW"});
    bind_from(m, "frondwise._path", {"FRONDWISE_LIBRARY_ROOT_PATH"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Multiselect"});
}

} // namespace

NB_MODULE(reshape_long, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_ReshapeLong(m);
}
