// "Drop columns with missing values": drops the columns that hold only
// missing values or, at the user's choice, any missing value.
#include "../transformations/step_helpers.hpp"

namespace {

using frw::module_attr;

// Set by finish() in define_SparseColumnRemoval and used by init for super().
frw::ClassRef SparseColumnRemoval;

namespace sparse_column_removal {

// The base constructor runs first so that inherited members such as _maybe_update_code_preview
// exist before the dropdown is wired to them.
void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(SparseColumnRemoval, self).attr("__init__")(*args, **kwargs);
    self.attr("drop_na_option") = module_attr("Singleselect")(
        "options"_a = module_attr("DROP_NA_COLUMNS_OPTIONS"), "placeholder"_a = "Choose ...",
        "focus_after_init"_a = true, "set_soft_value"_a = true,
        "on_change"_a = self.attr("_maybe_update_code_preview"));
    // The form is complete from the start: its preview shows the code at once.
    self.attr("_maybe_update_code_preview")();
}

// rename_df_group comes from the base. The content is the label, the drop choice, and then that
// group.
void render(nb::object self) {
    self.attr("set_title")("Drop columns with missing values");
    self.attr("set_content")(module_attr("widgets").attr("HTML")("Drop all columns that contain"),
                             self.attr("drop_na_option"), self.attr("rename_df_group"));
}

nb::object get_description(nb::object) {
    return nb::str("<b>Drop columns with missing values</b>");
}

// Fills how with the code for the chosen value, 'all' or 'any', and then appends
// ROWS_OF_THEIR_OWN. Choosing "only missing values" gives <new> = <old>.dropna(how=<'all'>,
// axis=1) followed by that suffix.
nb::object get_code(nb::object self) {
    return nb::str("{new} = {old}.dropna(how={how}, axis=1){own}")
        .format("new"_a = module_attr("DF_NEW"), "old"_a = module_attr("DF_OLD"),
                "how"_a = frw::to_code(self.attr("drop_na_option").attr("value")),
                "own"_a = frw::steps::ROWS_OF_THEIR_OWN);
}

} // namespace sparse_column_removal

void define_SparseColumnRemoval(nb::module_ &m) {
    namespace s = sparse_column_removal;
    frw::ClassBuilder(m, "SparseColumnRemoval", m.attr("TransformationPlugin"))
        .attr("name", nb::str("Drop columns with missing values"))
        .attr("description",
              nb::str("Drop columns that contain at least one missing value or only missing "
                      "values"))
        .def("__init__", &s::init)
        .def("render", &s::render)
        .def("get_description", &s::get_description)
        .def("get_code", &s::get_code)
        .finish(&SparseColumnRemoval);
}

} // namespace

// Names are bound before the class is defined, because the definition reads TransformationPlugin
// from the module and the methods find the rest through module_attr.
NB_MODULE(sparse_column_removal, m) {
    using frw::steps::bind_from;
    frw::init_module(m);
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.plugins.base", {"TransformationPlugin"});
    bind_from(m, "frondwise.plugins._adapters", {"Singleselect"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "DF_NEW"});
    // Each option is a (label, value) pair, and the value is what dropna receives as how: "all"
    // drops only columns with no values at all, while "any" drops columns with a single missing
    // cell.
    m.attr("DROP_NA_COLUMNS_OPTIONS") =
        nb::make_tuple(nb::make_tuple("only missing values", "all"),
                       nb::make_tuple("at least 1 missing value", "any"));
    define_SparseColumnRemoval(m);
}
