// The bulk data type change: one target type for many columns, written as one
// loop over the chosen columns. Handlers, registry and option widgets are the
// shared ones (dtype_casts.hpp, dtype_change.hpp) in their bulk form (the cast
// reads the loop variable column_name); this module adds its target selector
// for a set of columns and the plug-in MultiTypeChange.
#include "../transformations/dtype_change.hpp"

namespace {

using namespace dtype_change;

frw::ClassRef DtypeSelector, MultiTypeChange;

const char *const NAME = "Bulk change data types";
const char *const DESCRIPTION =
    "Change data types of multiple columns e.g. to boolean, to integer, to float, to string, to "
    "category, to datetime, to timedelta";

nb::object has_na(nb::object df) { return df.attr("isnull")().attr("values").attr("any")(); }

// The one dtype all `columns` share, or the text "string" when they differ.
nb::object get_source_dtype(nb::object df, nb::object columns) {
    nb::object distinct = frw::builtin("list")(df[columns].attr("dtypes").attr("unique")());
    if (nb::len(distinct) != 1)
        return nb::str("string");
    return distinct[nb::int_(0)];
}

// ---------------------------------------------------------------- DtypeSelector

namespace dtype_selector {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("DtypeSelector.__init__", args, kwargs,
                  {{"transformation", frw::required()},
                   {"df", frw::required()},
                   {"columns", frw::required()}},
                  3, /*accepts_rest=*/false);
    frw::super(DtypeSelector, self).attr("__init__")();
    // The frame is read here only: the selector keeps what it needs of the
    // columns, never the frame.
    nb::object df = p["df"];
    self.attr("transformation") = p["transformation"];
    nb::object columns = p["columns"];
    if (nb::len(columns) == 0) {
        nb::object all = df.attr("columns");
        if (nb::len(all) == 0)
            frw::raise_frondwise_error("The dataframe has no columns, so there is no data type "
                                       "to change.");
        nb::list first;
        first.append(all[nb::int_(0)]);
        columns = first;
    }
    self.attr("columns") = columns;
    self.attr("has_na") = module_attr("has_na")(df[columns]);
    self.attr("_holds_complex") = nb::bool_(holds_complex_numbers(df, columns));
    self.attr("old_column_dtype") = get_source_dtype(df, columns);
    log_unknown_source(self, self.attr("old_column_dtype"));

    self.attr("dropdown") = module_attr("Singleselect")(
        "options"_a = module_attr("DTYPE_CHOICES"), "set_soft_value"_a = true,
        "focus_after_init"_a = false, "width"_a = "md",
        "on_change"_a = frw::partial(nb::cpp_function(&selector_dropdown_changed), self));
    self.attr("_update_options_section")("focus_after_init"_a = false);
}

void _update_options_section(nb::object self, nb::object focus_after_init) {
    nb::object section = build_options_section(self, focus_after_init);
    nb::list children;
    children.append(self.attr("dropdown"));
    children.append(section);
    frw::widget_release::replace_children(self, children, self);
}

nb::object get_description(nb::object self) {
    nb::object names = frw::builtin("list")(self.attr("columns"));
    return nb::str("<b>Change data type</b> of {} to {}")
        .format(frw::escape(names), frw::escape(selector_target_name(self)));
}

} // namespace dtype_selector

void define_DtypeSelector(nb::module_ &m) {
    namespace c = dtype_selector;
    frw::ClassBuilder(m, "DtypeSelector", widgets().attr("VBox"),
                      "\n    Handles the datatype selection and the respective options "
                      "embeddable that needs to be displayed\n    depending on the data type the "
                      "user wants to cast to.\n    ")
        .def("__init__", &c::__init__)
        .def("_update_options_section", &c::_update_options_section,
             "focus_after_init"_a.none() = nb::none())
        .def("get_description", &c::get_description)
        .def("get_code", &selector_get_code)
        .def("get_metainfos", &selector_get_metainfos)
        .finish(&DtypeSelector);
}

// ---------------------------------------------------------------- MultiTypeChange

namespace multi_type_change {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(MultiTypeChange, self).attr("__init__")(*args, **kwargs);
    nb::object w = widgets();
    self.attr("dtype_selector_wrapper") = w.attr("VBox")();
    self.attr("new_column_name_suffix_input") = module_attr("Text")(
        "description"_a = "Suffix of new column name - empty for overwriting column(s)",
        "value"_a = "", "placeholder"_a = "Suffix of new column name(s)", "execute"_a = self,
        "width"_a = "lg", "on_change"_a = self.attr("_maybe_update_code_preview"));
    self.attr("columns_input") = module_attr("ColumnPicker")(
        "transformation"_a = self, "focus_after_init"_a = true,
        "set_all_columns_as_default"_a = false, "on_change"_a = self.attr("_update_dtype_selector"));
    nb::list header;
    header.append(w.attr("HTML")("value"_a = "Change data type of column(s)"));
    header.append(self.attr("columns_input"));
    header.append(w.attr("HTML")("value"_a = "to"));
    self.attr("column_header") = w.attr("VBox")(header);
    self.attr("_update_dtype_selector")();
}

// The column picker calls this without arguments when its choice changes,
// and with the input widget when an input of a special selection (a regular
// expression, a data type) changes. The latter only refines the same
// selection: the chosen target and format stay. While that input cannot be
// evaluated (a pattern that is being typed) the previous columns stay.
void _update_dtype_selector(nb::object self, nb::args args, nb::kwargs) {
    nb::object previous = nb::getattr(self, "dtype_selector", nb::none());
    nb::object columns;
    try {
        columns = self.attr("columns_input").attr("value");
    } catch (nb::python_error &) {
        // The half-typed selection is no error of the user's yet: the form
        // keeps the previous columns, and Execute reports the selection's
        // error (is_valid_transformation) if it is still there.
        if (!previous.is_none())
            return;
        columns = nb::list();
    }
    nb::object selector = DtypeSelector.get()("transformation"_a = self,
                                              "df"_a = self.attr("get_df")(),
                                              "columns"_a = columns);
    if (nb::len(args) > 0 && !previous.is_none()) {
        nb::object target = previous.attr("dropdown").attr("value");
        nb::object dropdown = selector.attr("dropdown");
        if (!target.equal(dropdown.attr("value"))) {
            dropdown.attr("_maybe_set_value")(target, "trigger_on_change"_a = false);
            selector.attr("_update_options_section")("focus_after_init"_a = false);
        }
        nb::object old_section = previous.attr("option_section");
        nb::object new_section = selector.attr("option_section");
        if (nb::hasattr(old_section, "string_format_text") &&
            nb::hasattr(new_section, "string_format_text"))
            new_section.attr("string_format_text").attr("value") =
                old_section.attr("string_format_text").attr("value");
    }
    self.attr("dtype_selector") = selector;
    nb::list children;
    children.append(selector);
    frw::widget_release::replace_children(self.attr("dtype_selector_wrapper"), children, self);
    refresh_preview(self);
}

void render(nb::object self) {
    self.attr("set_title")(self.attr("__class__").attr("name"));
    self.attr("set_content")(self.attr("column_header"), self.attr("dtype_selector_wrapper"),
                             self.attr("new_column_name_suffix_input"));
}

nb::object is_valid_transformation(nb::object self) {
    refuse_separator(self, "columns");
    nb::object picker = self.attr("columns_input");
    nb::object columns;
    try {
        columns = picker.attr("value");
    } catch (nb::python_error &e) {
        frw::raise_frondwise_error(
            nb::str("The selection of columns cannot be evaluated:<br>") +
            frw::escape(nb::borrow(e.value())));
    }
    bool by_name = !nb::hasattr(picker, "has_column_names") ||
                   truthy(picker.attr("has_column_names")());
    if (by_name)
        frw::steps::require_chosen(columns, "No columns are selected",
                                   "choose the columns whose data type you want to change.");
    frw::steps::require_chosen(columns, "No columns match the selection",
                               "change the selection so that it contains at least one column.");
    refuse_what_the_cast_cannot_take(self);
    return nb::bool_(true);
}

// Execute checks the changed columns' values once (refuse_what_the_cast_cannot_take).
nb::object _execute_internal(nb::object self, nb::args args, nb::kwargs kwargs) {
    return frw::steps::execute_checking_once(MultiTypeChange, self, args, kwargs);
}

// Opening the form reads no values of the changed columns.
void _start_render_lifecycle(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::steps::open_without_reading_values(MultiTypeChange, self, args, kwargs);
}

// One assignment of all converted columns: the column name lives only in the
// comprehension, so no name of the step outlives it.
nb::object get_code(nb::object self) {
    nb::object suffix = self.attr("new_column_name_suffix_input").attr("value");
    nb::object target = nb::str(COLUMN_NAME_PLACEHOLDER);
    if (truthy(suffix))
        target = target + nb::str(" + ") + frw::to_code(suffix);
    return nb::str("{0} = {0}.assign(**{{\n    {1}: {2}\n    for {3} in {4}}})")
        .format(frw::steps::df_old(), target, self.attr("dtype_selector").attr("get_code")(),
                COLUMN_NAME_PLACEHOLDER, self.attr("columns_input").attr("get_columns_code")());
}

void test_set_column_names(nb::object self, nb::object names) {
    self.attr("columns_input").attr("value") = names;
}

} // namespace multi_type_change

void define_MultiTypeChange(nb::module_ &m) {
    namespace c = multi_type_change;
    frw::ClassBuilder b(m, "MultiTypeChange", m.attr("TransformationPlugin"),
                        "\n    The plugin for changing data types in bulk.\n    ");
    b.attr("name", nb::str(NAME))
        .attr("description", nb::str(DESCRIPTION))
        .def("__init__", &c::__init__)
        .def("_update_dtype_selector", &c::_update_dtype_selector)
        .def("render", &c::render)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("_execute_internal", &c::_execute_internal)
        .def("_start_render_lifecycle", &c::_start_render_lifecycle)
        .def("get_code", &c::get_code)
        .def("test_set_column_names", &c::test_set_column_names, "column_names"_a.none());
    def_selector_delegates(b).finish(&MultiTypeChange);
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    bind_from(m, "frondwise.plugins.base", {"TransformationPlugin"});
    bind_from(m, "frondwise.plugins._adapters", {"Singleselect", "Text"});
    bind_from(m, "frondwise.transformations.column_picker", {"ColumnPicker"});
    bind_from(m, "frondwise.transformations.type_converter", {"DATETIME_FORMAT_HELP_TEXT"});
}

} // namespace

NB_MODULE(multi_type_change, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_dtype_change(m, Form::Bulk);
    m.def("has_na", &has_na, "df"_a.none(), "Whether any cell of the frame is missing.");
    define_DtypeSelector(m);
    define_MultiTypeChange(m);
}
