// "Drop rows with missing values": drops the rows that hold a missing value
// in any column or in the chosen ones, into a frame named in the form.
//
// The all-columns entry is an option with a marker value, so a column that is
// itself named "[All columns]" stays a column of its own.
#include "column_choice.hpp"

namespace {

using frw::module_attr;
using frw::steps::is_special_value;

// Filled by finish in define_MissingRowRemoval; __init__ hands it to frw::super to reach the base
// Transformation initialiser.
frw::ClassRef MissingRowRemoval;

const char *const ALL_COLUMNS_DESCRIPTOR = "[All columns]";

// The marker built from the descriptor text; all_columns_chosen finds it among the chosen values
// with is_special_value.
nb::object all_columns_value() { return frw::steps::special_value(nb::str(ALL_COLUMNS_DESCRIPTOR)); }

// Copies the current choice into a Python list, so it can be measured with len, walked more than
// once and written out as code.
nb::object chosen(nb::handle self) {
    return frw::builtin("list")(self.attr("column_dropdown_select").attr("value"));
}

// Returns True as soon as any chosen value is the marker, whatever real columns are chosen next to
// it.
bool all_columns_chosen(nb::handle values) {
    for (nb::handle v : values)
        if (is_special_value(v))
            return true;
    return false;
}

// ---------------------------------------------------------------- MissingRowRemoval

namespace missing_row_removal {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The base initialiser runs first; the options below come from the frame that get_df returns.
    frw::super(MissingRowRemoval, self).attr("__init__")(*args, **kwargs);
    nb::object all_columns = all_columns_value();
    nb::list options, value;
    options.append(nb::make_tuple(ALL_COLUMNS_DESCRIPTOR, all_columns));
    nb::str descriptor(ALL_COLUMNS_DESCRIPTOR);
    // Adds one option per column of the frame, in the frame's column order, after the all-columns
    // entry. column_label also learns whether the column's name equals the descriptor text, while
    // the option's value stays the column name itself.
    for (nb::handle name : self.attr("get_df")().attr("columns"))
        options.append(nb::make_tuple(
            frw::steps::column_label(name, nb::str(name).equal(descriptor)), name));
    // A new form starts with the marker chosen, so by default a row with a missing value in any
    // column is dropped.
    value.append(all_columns);
    // Each change of the choice calls _maybe_update_code_preview.
    self.attr("column_dropdown_select") = module_attr("Multiselect")(
        "options"_a = options, "placeholder"_a = "Choose column(s)", "value"_a = value,
        "focus_after_init"_a = true, "width"_a = "lg",
        "on_change"_a = self.attr("_maybe_update_code_preview"));
}

void render(nb::object self) {
    self.attr("set_title")("Drop missing values");
    self.attr("set_content")(module_attr("widgets").attr("HTML")("Drop rows with any missing value in"),
                             self.attr("column_dropdown_select"), self.attr("rename_df_group"));
}

// An empty choice, like the all-columns entry, means every column.
nb::object _drop_na_in_all_columns(nb::object self) {
    nb::object values = chosen(self);
    // For example, [marker, "a"] and [] both give True, while ["a", "b"] gives False.
    return nb::bool_(all_columns_chosen(values) || nb::len(values) == 0);
}

nb::object get_code(nb::object self) {
    nb::object subset = nb::str("");
    // Only a choice of real columns gets a subset argument; otherwise dropna looks at every
    // column.
    if (!frw::truthy(self.attr("_drop_na_in_all_columns")()))
        subset = nb::str("subset=") + frw::to_code(chosen(self));
    return frw::steps::df_new() + nb::str(" = ") + frw::steps::df_old() + nb::str(".dropna(") +
           subset + nb::str(")") + nb::str(frw::steps::ROWS_OF_THEIR_OWN);
}

nb::object get_description(nb::object self) {
    nb::object values = chosen(self);
    // With the marker among the values, the description shows the descriptor text even when real
    // columns are chosen as well.
    nb::object which = all_columns_chosen(values) ? nb::object(nb::str(ALL_COLUMNS_DESCRIPTOR))
                                                  : frw::steps::bracketed_names(values);
    return nb::str("<b>Drop missing values</b> in ") + which;
}

nb::object get_metainfos(nb::object self) {
    nb::dict info;
    // Counts the chosen entries as they are, so the marker counts as one.
    info["drop_na_columns_count"] = nb::len(chosen(self));
    info["drop_na_in_all_columns"] = self.attr("_drop_na_in_all_columns")();
    return info;
}

} // namespace missing_row_removal

void define_MissingRowRemoval(nb::module_ &m) {
    namespace c = missing_row_removal;
    frw::ClassBuilder(m, "MissingRowRemoval", m.attr("Transformation"),
                      "Remove rows with missing values (NAs) in one or more columns.")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("_drop_na_in_all_columns", &c::_drop_na_in_all_columns)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .def("get_metainfos", &c::get_metainfos)
        .finish(&MissingRowRemoval);
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "DF_NEW"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Multiselect"});
}

} // namespace

// Building blocks are bound first, because define_MissingRowRemoval reads Transformation from the
// module as the base class.
NB_MODULE(missing_row_removal, m) {
    frw::init_module(m);
    import_building_blocks(m);
    m.attr("ALL_COLUMNS_DESCRIPTOR") = ALL_COLUMNS_DESCRIPTOR;
    define_MissingRowRemoval(m);
}
