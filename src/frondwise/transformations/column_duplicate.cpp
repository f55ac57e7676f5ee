// "Copy column": assigns a copy of one column to a new (or an existing)
// column name, in place.
#include "step_helpers.hpp"

namespace {

using frw::module_attr;

// Filled in by `finish(&ColumnDuplicate)` in `define_ColumnDuplicate`; `__init__` needs it to call
// the base class constructor through `frw::super`.
frw::ClassRef ColumnDuplicate;

// ---------------------------------------------------------------- ColumnDuplicate

namespace column_duplicate {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The base constructor runs with the caller's arguments before this step reads any of its own
    // attributes; `get_options` below relies on `self.frame_manager`.
    frw::super(ColumnDuplicate, self).attr("__init__")(*args, **kwargs);
    // These are the input frame's column names as a list; the same list feeds the dropdown and the
    // emptiness check.
    nb::object options = self.attr("get_options")();
    // A dropdown that keeps a column chosen needs one to choose.
    if (nb::len(options) == 0)
        frw::raise_frondwise_error("The dataframe has no columns, so there is no column to "
                                   "copy.");
    // `set_soft_value` keeps a column chosen without the user having to pick one. Each change of
    // column calls `_maybe_update_code_preview`, so the preview follows the dropdown.
    self.attr("column_to_copy") = module_attr("Singleselect")(
        "options"_a = options, "placeholder"_a = "Choose column", "set_soft_value"_a = true,
        "width"_a = "xl", "focus_after_init"_a = true,
        "on_change"_a = self.attr("_maybe_update_code_preview"));
}

// Read once, while the step has no result: the current frame is its input.
nb::object get_options(nb::object self) {
    return self.attr("frame_manager").attr("get_current_df")().attr("columns").attr("tolist")();
}

void render(nb::object self) {
    self.attr("set_title")("Copy Column");
    // The form shows the source dropdown first and the new-name input second.
    self.attr("set_content")(self.attr("column_to_copy"), self.attr("new_column_name_input"));
}

nb::object is_valid_transformation(nb::object self) {
    // Raises with one of the two messages when the new name is unusable; the step counts as valid
    // only when this returns.
    frw::steps::require_new_column_name(self, "Please enter a name for the copy of the column.",
                                        "New column name cannot be blank");
    return nb::bool_(true);
}

nb::object get_description(nb::object) { return nb::str("Copy a dataframe column"); }

nb::object get_code(nb::object self) {
    // Both sides come from `column_access_code`: the new name on the left, the copied column on
    // the right. A new name that is already a column overwrites that column.
    return frw::steps::column_access_code(self.attr("new_column_name_input").attr("value")) +
           nb::str(" = ") + frw::steps::column_access_code(self.attr("column_to_copy").attr("value"));
}

} // namespace column_duplicate

void define_ColumnDuplicate(nb::module_ &m) {
    namespace c = column_duplicate;
    // The base class is read from the module's `Transformation` attribute, so
    // `import_building_blocks` must bind it first.
    frw::ClassBuilder(m, "ColumnDuplicate", m.attr("Transformation"), "Copy a Dataframe column.")
        .def("__init__", &c::__init__)
        .def("get_options", &c::get_options)
        .def("render", &c::render)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&ColumnDuplicate);
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    // Each `bind_from` copies the listed names from the given module onto this extension module,
    // where `module_attr` and `m.attr` find them.
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "string_to_code"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Singleselect"});
}

} // namespace

NB_MODULE(column_duplicate, m) {
    // The order matters: names are bound before the class is built, because the class looks up its
    // base on the module.
    frw::init_module(m);
    import_building_blocks(m);
    define_ColumnDuplicate(m);
}
