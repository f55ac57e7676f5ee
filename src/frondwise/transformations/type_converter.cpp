// Changing the data type of one column: the cast handlers and the target
// registry (shared with the bulk plug-in, dtype_casts.hpp), the target
// selector DtypeSelector, the step TypeConverter and its presets with a fixed
// target (ToStringTransformer, ToIntegerTransformer, ...).
#include "dtype_change.hpp"

namespace {

using namespace dtype_change;

frw::ClassRef DtypeSelector, TypeConverter;

// HTML help for datetime format strings; this file only publishes it on the module as
// DATETIME_FORMAT_HELP_TEXT and does not render it itself.
const char *const DATETIME_FORMAT_HELP_TEXT =
    "\n"
    "<u>Format string examples:</u> <a "
    "href='https://docs.python.org/3/library/datetime.html#strftime-and-strptime-behavior' "
    "target='_blank' class='frondwise-link'>(see full documentation)</a><br>\n"
    "<ul>\n"
    "    <li>2020-12-30 23:59:59 &minus; %Y-%m-%d %H:%M:%S</li>\n"
    "    <li>Sunday 27 December 2020, UTC &minus; %A %d %B %Y, %z</li>\n"
    "    <li>Sun 27 Dec 20, 11 AM, -0400 &minus; %a %d %b %y, %I %p, %z</li>\n"
    "</ul>\n";

// render shows this as an info notification above every form, including the forms of the presets.
const char *const BULK_HINT =
    "Want to change data types of multiple columns at once? Please use the <b>Bulk change data "
    "types</b> transformation.";

nb::object html_widget(nb::handle value) { return widgets().attr("HTML")("value"_a = value); }

// Returns the numpy bool from isnull().values.any(): true when at least one value is missing,
// false for an empty series because any() of an empty array is false.
nb::object has_na(nb::object series) { return series.attr("isnull")().attr("values").attr("any")(); }

// ---------------------------------------------------------------- DtypeSelector

namespace dtype_selector {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // At most five positional arguments are accepted, and no extra keywords; focus_after_init
    // defaults to true when omitted.
    frw::Params p("DtypeSelector.__init__", args, kwargs,
                  {{"transformation", frw::required()},
                   {"df", frw::required()},
                   {"column", frw::required()},
                   {"target_dtype", frw::required()},
                   {"focus_after_init", nb::bool_(true)}},
                  5, /*accepts_rest=*/false);
    frw::super(DtypeSelector, self).attr("__init__")();
    self.attr("transformation") = p["transformation"];
    self.attr("column") = p["column"];
    self.attr("target_dtype") = p["target_dtype"];
    // The frame is read here only: the selector keeps what it needs of the
    // column, never the frame.
    nb::object series = p["df"][p["column"]];
    // Looks up the module-level has_na that define_functions registers, so define_functions must
    // run before any selector is constructed, as NB_MODULE orders it.
    self.attr("has_na") = module_attr("has_na")(series);
    self.attr("_holds_complex") = nb::bool_(holds_complex(series));
    self.attr("old_column_dtype") = series.attr("dtype");
    log_unknown_source(self, self.attr("old_column_dtype"));

    // The partial binds this selector as the first argument of selector_dropdown_changed, so the
    // callback gets the selector along with the dropdown's change.
    nb::object dropdown = module_attr("Singleselect")(
        "options"_a = module_attr("DTYPE_CHOICES"), "set_soft_value"_a = true,
        "focus_after_init"_a = p["focus_after_init"], "width"_a = "md",
        "on_change"_a = frw::partial(nb::cpp_function(&selector_dropdown_changed), self));
    self.attr("dropdown") = dropdown;
    // A fixed target is chosen before anything is built for it.
    if (truthy(p["target_dtype"]))
        dropdown.attr("_maybe_set_value")(p["target_dtype"], "trigger_on_change"_a = false);
    // Focus is never given to the options section on construction; the caller's focus_after_init
    // was passed to the dropdown instead.
    self.attr("_update_options_section")("focus_after_init"_a = false);
}

// Rebuilds the selector's children: the target's display name in bold when target_dtype is set,
// otherwise the dropdown, followed in both cases by a freshly built options section.
void _update_options_section(nb::object self, nb::object focus_after_init) {
    nb::object section = build_options_section(self, focus_after_init);
    nb::object target = self.attr("target_dtype");
    nb::list children;
    if (truthy(target)) {
        // For a preset such as target "int8", the label is the "name" that DTYPE_TRANSFORMATION
        // holds under the key "int8".
        nb::object name = module_attr("DTYPE_TRANSFORMATION")[target]["name"];
        children.append(html_widget(nb::str("<b>{}</b>").format(frw::escape(name))));
    } else {
        children.append(self.attr("dropdown"));
    }
    children.append(section);
    frw::widget_release::replace_children(self, children, self);
}

nb::object get_description(nb::object self) {
    // Both the column and the target name are escaped, because either may hold user text that
    // would otherwise be read as HTML.
    return nb::str("<b>Change data type</b> of {} to {}")
        .format(frw::escape(self.attr("column")), frw::escape(selector_target_name(self)));
}

} // namespace dtype_selector

void define_DtypeSelector(nb::module_ &m) {
    namespace c = dtype_selector;
    frw::ClassBuilder(m, "DtypeSelector", widgets().attr("VBox"),
                      "The target data type of one column, with the options of its cast.")
        .def("__init__", &c::__init__)
        .def("_update_options_section", &c::_update_options_section,
             "focus_after_init"_a.none() = nb::none())
        .def("get_description", &c::get_description)
        .def("get_code", &selector_get_code)
        .def("get_metainfos", &selector_get_metainfos)
        .finish(&DtypeSelector);
}

// ---------------------------------------------------------------- TypeConverter

// The column dropdown's change, bound to the step.
void column_selected(nb::object step, nb::object dropdown) {
    // The column is set first, so that the old-dtype label and the rebuilt selector both read the
    // newly chosen column; the preview is refreshed last, once the new selector exists.
    step.attr("set_column")(dropdown.attr("value"));
    step.attr("_update_old_dtype_output")();
    step.attr("_update_dtype_selector")();
    refresh_preview(step);
}

namespace type_converter {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The column is popped from a copy of the keywords, so the base initialiser never receives it
    // and the caller's dict stays unchanged.
    nb::dict rest = frw::fresh_dict(kwargs);
    nb::object column = frw::pop(rest, "column", nb::none());
    frw::super(TypeConverter, self).attr("__init__")(*args, **rest);
    self.attr("column") = column;
    // The dtype selector takes focus only when a column was given; without one, the column
    // dropdown built in _setup_column_header takes focus instead.
    bool focus = truthy(column);
    // old_dtype_output must exist before _setup_column_header, which places it in the header, and
    // before _update_old_dtype_output writes to it.
    self.attr("old_dtype_output") = widgets().attr("HTML")();
    self.attr("dtype_selector_wrapper") = widgets().attr("VBox")();
    self.attr("_setup_column_header")();
    self.attr("_update_old_dtype_output")();
    self.attr("_update_dtype_selector")("focus_after_init"_a = focus);
}

void _setup_column_header(nb::object self) {
    nb::list header;
    nb::object column = self.attr("column");
    if (column.is_none()) {
        // Without a given column, the first column of the frame becomes the default and a dropdown
        // of all columns is offered; an empty frame is refused here, because there is nothing to
        // select.
        nb::object columns = self.attr("get_df")().attr("columns");
        if (nb::len(columns) == 0)
            frw::raise_frondwise_error("The dataframe has no columns, so there is no data type "
                                       "to change.");
        self.attr("set_column")(columns[nb::int_(0)]);
        nb::object selector = module_attr("Singleselect")(
            "options"_a = frw::builtin("list")(columns), "focus_after_init"_a = true,
            "set_soft_value"_a = true, "placeholder"_a = "Choose column", "width"_a = "lg",
            "on_change"_a = frw::partial(module_attr("_column_selected"), self));
        self.attr("column_selector") = selector;
        header.append(html_widget(nb::str("Change data type of column")));
        header.append(selector);
        header.append(html_widget(nb::str("to")));
    } else {
        // A given column is also written as the default new column name, so that get_code writes
        // the result back over the same column unless the user renames it.
        self.attr("new_column_name_input").attr("value") = column;
        header.append(self.attr("old_dtype_output"));
        header.append(html_widget(nb::str("Change '{}' to").format(frw::escape(column))));
    }
    self.attr("column_header") = widgets().attr("VBox")(header);
}

void _update_old_dtype_output(nb::object self) {
    // The dtype is read from the current frame on each call rather than cached, so it follows
    // column changes.
    nb::object dtype = self.attr("get_df")()[self.attr("column")].attr("dtype");
    self.attr("old_dtype_output").attr("value") =
        nb::str("Old data type: <b>{}</b>").format(frw::escape(dtype));
}

void _update_dtype_selector(nb::object self, nb::object focus_after_init) {
    // target_dtype is read from the class and not the instance, so each preset subclass fixes its
    // target while TypeConverter itself leaves it None and shows the dropdown.
    nb::object selector = DtypeSelector.get()(
        self, self.attr("get_df")(), self.attr("column"),
        "target_dtype"_a = self.attr("__class__").attr("target_dtype"),
        "focus_after_init"_a = focus_after_init);
    self.attr("dtype_selector") = selector;
    nb::list children;
    children.append(selector);
    // Only the wrapper's children are swapped, so the selector keeps its place in the layout that
    // render assembled.
    frw::widget_release::replace_children(self.attr("dtype_selector_wrapper"), children, self);
}

void render(nb::object self) {
    // modal_title is also read from the class, so each preset shows its own title, for example "To
    // Float (32-bit)".
    self.attr("set_title")(self.attr("__class__").attr("modal_title"));
    self.attr("set_content")(module_attr("notification")(BULK_HINT, "type"_a = "info"),
                             module_attr("VSpace")("md"), self.attr("column_header"),
                             self.attr("dtype_selector_wrapper"),
                             self.attr("column_renaming_group"));
}

nb::object is_valid_transformation(nb::object self) {
    // The checks run in this order: separator in the column, values the cast cannot take, then the
    // new column name; True is returned only after all three have passed.
    refuse_separator(self, "column");
    refuse_what_the_cast_cannot_take(self);
    frw::steps::require_new_column_name(self);
    return nb::bool_(true);
}

// Execute checks the changed columns' values once (refuse_what_the_cast_cannot_take).
nb::object _execute_internal(nb::object self, nb::args args, nb::kwargs kwargs) {
    return frw::steps::execute_checking_once(TypeConverter, self, args, kwargs);
}

// Opening the form reads no values of the changed columns.
void _start_render_lifecycle(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::steps::open_without_reading_values(TypeConverter, self, args, kwargs);
}

nb::object get_code(nb::object self) {
    // The left-hand side addresses the column named in new_column_name_input, which may differ
    // from the source column, so renaming writes the cast into a new column.
    nb::object target = self.attr("new_column_name_input").attr("value");
    return frw::steps::column_access_code(target) + nb::str(" = ") +
           nb::str(self.attr("dtype_selector").attr("get_code")());
}

void test_set_column_name(nb::object self, nb::object name) {
    // column_selector exists only when the step was built without a column, so this helper works
    // only in that case.
    self.attr("column_selector").attr("value") = name;
}

} // namespace type_converter

void define_TypeConverter(nb::module_ &m) {
    namespace c = type_converter;
    frw::ClassBuilder b(m, "TypeConverter", m.attr("Transformation"),
                        "Change the data type of a single column.\n\n"
                        "Parameters\n----------\n"
                        "target_dtype : str or None (class attribute)\n"
                        "    Allows presetting the data type to cast the column to.");
    // None here means that no target is preset; each preset subclass overrides this attribute with
    // a dtype key.
    b.attr("target_dtype", nb::none())
        .attr("modal_title", nb::str("Change data type"))
        .def("__init__", &c::__init__)
        .def("_update_dtype_selector", &c::_update_dtype_selector,
             "focus_after_init"_a.none() = true)
        .def("_update_old_dtype_output", &c::_update_old_dtype_output)
        .def("_setup_column_header", &c::_setup_column_header)
        .def("render", &c::render)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("_execute_internal", &c::_execute_internal)
        .def("_start_render_lifecycle", &c::_start_render_lifecycle)
        .def("get_code", &c::get_code)
        .def("test_set_column_name", &c::test_set_column_name, "column_name"_a.none());
    def_selector_delegates(b).finish(&TypeConverter);
}

// ---------------------------------------------------------------- presets

struct Preset {
    // The Python class name, the dtype key set as target_dtype, and the modal title.
    const char *cls, *target, *title;
};

// Each entry becomes one subclass of TypeConverter. For example, ToInteger8Transformer gets
// target_dtype "int8", so its selector shows a fixed label instead of the dropdown.
const Preset PRESETS[] = {
    {"ToIntegerTransformer", "int64", "To Integer"},
    {"ToInteger32Transformer", "int32", "To Integer (32-bit)"},
    {"ToInteger16Transformer", "int16", "To Integer (16-bit)"},
    {"ToInteger8Transformer", "int8", "To Integer (8-bit)"},
    {"ToUnsignedIntegerTransformer", "uint64", "To Unsigned Integer"},
    {"ToUnsignedInteger32Transformer", "uint32", "To Unsigned Integer (32-bit)"},
    {"ToUnsignedInteger16Transformer", "uint16", "To Unsigned Integer (16-bit)"},
    {"ToUnsignedInteger8Transformer", "uint8", "To Unsigned Integer (8-bit)"},
    {"ToFloatTransformer", "float64", "To Float"},
    {"ToFloat32Transformer", "float32", "To Float (32-bit)"},
    {"ToFloat16Transformer", "float16", "To Float (16-bit)"},
    {"ToBoolTransformer", "bool", "To Boolean"},
    {"ToCategoryTransformer", "category", "To Category"},
    {"ToStringTransformer", "string", "To Text/String"},
    {"ToObjectTransformer", "object", "To Object"},
    {"ToDatetimeTransformer", "datetime64[ns]", "To Datetime"},
    {"ToTimedeltaTransformer", "timedelta64[ns]", "To Timedelta"},
};

void define_presets(nb::module_ &m) {
    // The subclasses add no methods; only the two class attributes differ from TypeConverter, and
    // no ClassRef is kept for them.
    for (const Preset &p : PRESETS)
        frw::ClassBuilder(m, p.cls, TypeConverter)
            .attr("target_dtype", nb::str(p.target))
            .attr("modal_title", nb::str(p.title))
            .finish();
}

void define_functions(nb::module_ &m) {
    // has_na is exposed as a module function because DtypeSelector calls it through module_attr;
    // _column_selected is likewise reached through module_attr when the column dropdown is bound.
    m.def("has_na", &has_na, "series"_a.none(),
          "Whether the series holds at least one missing value.");
    m.def("_column_selected", &column_selected, "step"_a.none(), "dropdown"_a.none());
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    // bind_from places these names on this module, where module_attr and m.attr look them up.
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification", "VSpace"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Singleselect"});
}

} // namespace

NB_MODULE(type_converter, m) {
    frw::init_module(m);
    // The building blocks are imported first, because define_TypeConverter reads
    // m.attr("Transformation"). The presets are defined last, because they subclass the ClassRef
    // that define_TypeConverter fills.
    import_building_blocks(m);
    m.attr("DATETIME_FORMAT_HELP_TEXT") = DATETIME_FORMAT_HELP_TEXT;
    define_dtype_change(m, Form::Single);
    define_functions(m);
    define_DtypeSelector(m);
    define_TypeConverter(m);
    define_presets(m);
}
