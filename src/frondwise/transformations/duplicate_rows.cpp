// "Remove duplicate rows": keeps one row of each group of rows that agree on
// all columns or on the chosen ones, into a frame named in the form.
#include "column_choice.hpp"
#include "dtype_groups.hpp"

namespace {

using frw::module_attr;

// Handle that the class builder's finish() fills in. __init__ hands it to frw::super, so the class
// must be defined before any instance is built.
frw::ClassRef DuplicateRowsTransformer;

// Each entry is a (label, value) pair. The value is what get_code writes after keep= and what
// get_metainfos records.
nb::list keep_options() {
    nb::list options;
    options.append(nb::make_tuple("keep first duplicate", "first"));
    options.append(nb::make_tuple("keep last duplicate", "last"));
    return options;
}

// The chosen names, refused when there are none (a special entry may select
// no column of the frame).
nb::object chosen_columns(nb::handle self) {
    // Copying the picker value through list() gives a plain Python list. The length check in
    // get_code and the to_code call can then rely on that type.
    nb::object names = frw::builtin("list")(self.attr("column_dropdown_select").attr("value"));
    frw::steps::require_columns_chosen(names);
    return names;
}

// ---------------------------------------------------------------- DuplicateRowsTransformer

namespace duplicate_rows_transformer {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(DuplicateRowsTransformer, self).attr("__init__")(*args, **kwargs);
    nb::object refresh = self.attr("_maybe_update_code_preview");
    // The picker starts with every column chosen, so a fresh step produces code without a subset.
    // Both widgets call _maybe_update_code_preview on each change, which keeps the preview in step
    // with the form.
    self.attr("column_dropdown_select") = module_attr("ColumnPicker")(
        "transformation"_a = self, "focus_after_init"_a = true,
        "set_all_columns_as_default"_a = true, "on_change"_a = refresh);
    self.attr("keep_dropdown") =
        module_attr("Singleselect")("options"_a = keep_options(), "set_soft_value"_a = true,
                                    "width"_a = "lg", "on_change"_a = refresh);
}

void render(nb::object self) {
    nb::object HTML = module_attr("widgets").attr("HTML");
    self.attr("set_title")("Remove Duplicates");
    // The pieces are laid out in this order so they read as one sentence: "Identify duplicates
    // based on [columns] and [keep choice]", followed by the group that names the new frame.
    self.attr("set_content")(HTML("Identify duplicates based on"),
                             self.attr("column_dropdown_select"), HTML("and"),
                             self.attr("keep_dropdown"), self.attr("rename_df_group"));
}

nb::object get_description(nb::object self) {
    // Reads the picker directly instead of going through chosen_columns, so an empty choice is
    // still described rather than refused.
    nb::object names = frw::builtin("list")(self.attr("column_dropdown_select").attr("value"));
    return nb::str("<b>Drop duplicates</b> based on ") + frw::steps::bracketed_names(names);
}

nb::object is_valid_transformation(nb::object self) {
    // chosen_columns refuses an empty choice before the hashability check runs. Columns that
    // cannot be hashed are then refused, using the two given message parts.
    frw::steps::refuse_unhashable_columns(self.attr("get_df")(), chosen_columns(self),
                                          "find duplicate rows",
                                          "leave the column out of the columns that identify "
                                          "duplicates");
    return nb::bool_(true);
}

// Every column chosen means no subset: the picker never holds a name twice
// and column names are unique, so equal counts mean all columns.
nb::object get_code(nb::object self) {
    nb::object names = chosen_columns(self);
    size_t all = nb::len(nb::object(self.attr("get_df")().attr("columns")));
    nb::object subset = nb::str("");
    // Example: if the frame has columns a, b, c and the picker holds [a, b], then 2 != 3 and the
    // call gets "subset=[...], ". If all three are chosen, subset stays empty and the call is
    // drop_duplicates(keep=...).
    if (nb::len(names) != all)
        subset = nb::str("subset=") + frw::to_code(names) + nb::str(", ");
    return frw::steps::df_new() + nb::str(" = ") + frw::steps::df_old() +
           nb::str(".drop_duplicates(") + subset + nb::str("keep=") +
           frw::to_code(self.attr("keep_dropdown").attr("value")) + nb::str(")") +
           nb::str(frw::steps::ROWS_OF_THEIR_OWN);
}

nb::object get_metainfos(nb::object self) {
    nb::dict info;
    info["duplicate_rows_keep"] = self.attr("keep_dropdown").attr("value");
    return info;
}

} // namespace duplicate_rows_transformer

void define_DuplicateRowsTransformer(nb::module_ &m) {
    namespace c = duplicate_rows_transformer;
    // finish() stores the built class in DuplicateRowsTransformer. The base class must already be
    // bound as m.Transformation.
    frw::ClassBuilder(m, "DuplicateRowsTransformer", m.attr("Transformation"),
                      "Remove duplicated rows in a dataframe, i.e. only keep distinct rows.")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("get_description", &c::get_description)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("get_code", &c::get_code)
        .def("get_metainfos", &c::get_metainfos)
        .finish(&DuplicateRowsTransformer);
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    // These names are bound before the class is defined, because define_DuplicateRowsTransformer
    // reads Transformation and the methods look up the widgets through module_attr at call time.
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "DF_NEW"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Singleselect"});
    bind_from(m, "frondwise.transformations.column_picker", {"ColumnPicker"});
}

} // namespace

// The order matters: the module helpers are set up first, then the imported names, and last the
// class that uses them.
NB_MODULE(duplicate_rows, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_DuplicateRowsTransformer(m);
}
