// Changing the data type of one column: the cast handlers and the target
// registry (shared with the bulk plug-in, dtype_change.hpp), the target
// selector DtypeSelector, the step TypeConverter and its presets with a fixed
// target (ToStringTransformer, ToIntegerTransformer, ...).
#include "dtype_change.hpp"

namespace {

using namespace dtype_change;

frw::ClassRef DtypeSelector, TypeConverter;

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

const char *const BULK_HINT =
    "Want to change data types of multiple columns at once? Please use the <b>Bulk change data "
    "types</b> transformation.";

nb::object html_widget(const std::string &value) {
    return widgets().attr("HTML")("value"_a = nb::str(value.c_str()));
}

void require(const frw::Params &p, const char *qualname,
             std::initializer_list<const char *> names) {
    std::string missing;
    int count = 0;
    for (const char *name : names)
        if (!p.given(name)) {
            missing += std::string(count ? " and " : "") + "'" + name + "'";
            ++count;
        }
    if (count)
        frw::raise_type_error(std::string(qualname) + "() missing " + std::to_string(count) +
                              " required positional argument" + (count > 1 ? "s" : "") + ": " +
                              missing);
}

// ---------------------------------------------------------------- DtypeSelector

void selector_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("DtypeSelector.__init__", args, kwargs,
                  {{"transformation", nb::none()},
                   {"df", nb::none()},
                   {"column", nb::none()},
                   {"target_dtype", nb::none()},
                   {"focus_after_init", nb::bool_(true)}},
                  5, /*accepts_rest=*/false);
    require(p, "DtypeSelector.__init__", {"transformation", "df", "column", "target_dtype"});
    frw::super(DtypeSelector, self).attr("__init__")();
    self.attr("transformation") = p["transformation"];
    self.attr("column") = p["column"];
    self.attr("target_dtype") = p["target_dtype"];
    nb::object series = p["df"][p["column"]];
    self.attr("has_na") = mod_attr("has_na")(series);
    self.attr("old_column_dtype") = series.attr("dtype");
    log_unknown_source(self, self.attr("old_column_dtype"));

    nb::object Singleselect = frw::from("frondwise.widgets", "Singleselect");
    nb::object dropdown = Singleselect(
        "options"_a = mod_attr("DTYPE_CHOICES"), "set_soft_value"_a = true,
        "focus_after_init"_a = p["focus_after_init"], "width"_a = "md",
        "on_change"_a = frw::partial(nb::cpp_function(&selector_dropdown_changed), self));
    self.attr("dropdown") = dropdown;
    // A fixed target is chosen before anything is built for it.
    if (truthy(p["target_dtype"]))
        dropdown.attr("_maybe_set_value")(p["target_dtype"], "trigger_on_change"_a = false);
    self.attr("_update_options_section")("focus_after_init"_a = false);
}

void selector_update_options_section(nb::object self, nb::object focus_after_init) {
    nb::object section = build_options_section(self, focus_after_init);
    nb::object target = self.attr("target_dtype");
    nb::list children;
    if (truthy(target)) {
        nb::object name = mod_attr("DTYPE_TRANSFORMATION")[target]["name"];
        children.append(html_widget("<b>" + escape(name) + "</b>"));
    } else {
        children.append(self.attr("dropdown"));
    }
    children.append(section);
    self.attr("children") = children;
}

nb::object selector_get_description(nb::object self) {
    return nb::str(("<b>Change data type</b> of " + escape(self.attr("column")) + " to " +
                    escape(selector_target_name(self)))
                       .c_str());
}

// ---------------------------------------------------------------- TypeConverter

void converter_column_selected(nb::object step, nb::object dropdown) {
    step.attr("set_column")(dropdown.attr("value"));
    step.attr("_update_old_dtype_output")();
    step.attr("_update_dtype_selector")();
    refresh_preview(step);
}

void converter_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict rest = nb::borrow<nb::dict>(nb::steal(PyDict_Copy(kwargs.ptr())));
    nb::object column = nb::none();
    if (rest.contains("column")) {
        column = rest["column"];
        PyDict_DelItemString(rest.ptr(), "column");
    }
    frw::super(TypeConverter, self).attr("__init__")(*args, **rest);
    self.attr("column") = column;
    bool focus = truthy(column);
    self.attr("old_dtype_output") = widgets().attr("HTML")();
    self.attr("dtype_selector_wrapper") = widgets().attr("VBox")();
    self.attr("_setup_column_header")();
    self.attr("_update_old_dtype_output")();
    self.attr("_update_dtype_selector")("focus_after_init"_a = focus);
}

void converter_setup_column_header(nb::object self) {
    nb::list header;
    nb::object column = self.attr("column");
    if (column.is_none()) {
        nb::object columns = self.attr("get_df")().attr("columns");
        if (nb::len(columns) == 0)
            raise_frondwise_error("The dataframe has no columns, so there is no data type to "
                                  "change.");
        self.attr("set_column")(columns[nb::int_(0)]);
        nb::object Singleselect = frw::from("frondwise.widgets", "Singleselect");
        nb::object selector = Singleselect(
            "options"_a = frw::import("builtins").attr("list")(columns), "focus_after_init"_a = true,
            "set_soft_value"_a = true, "placeholder"_a = "Choose column", "width"_a = "lg",
            "on_change"_a = frw::partial(nb::cpp_function(&converter_column_selected), self));
        self.attr("column_selector") = selector;
        header.append(html_widget("Change data type of column"));
        header.append(selector);
        header.append(html_widget("to"));
    } else {
        self.attr("new_column_name_input").attr("value") = column;
        header.append(self.attr("old_dtype_output"));
        header.append(html_widget("Change '" + escape(column) + "' to"));
    }
    self.attr("column_header") = widgets().attr("VBox")(header);
}

void converter_update_old_dtype_output(nb::object self) {
    nb::object dtype = self.attr("get_df")()[self.attr("column")].attr("dtype");
    self.attr("old_dtype_output").attr("value") =
        nb::str(("Old data type: <b>" + escape(dtype) + "</b>").c_str());
}

void converter_update_dtype_selector(nb::object self, nb::object focus_after_init) {
    nb::object selector = DtypeSelector.get()(
        self, self.attr("get_df")(), self.attr("column"),
        "target_dtype"_a = self.attr("__class__").attr("target_dtype"),
        "focus_after_init"_a = focus_after_init);
    self.attr("dtype_selector") = selector;
    nb::list children;
    children.append(selector);
    self.attr("dtype_selector_wrapper").attr("children") = children;
}

void converter_render(nb::object self) {
    self.attr("set_title")(self.attr("__class__").attr("modal_title"));
    self.attr("set_content")(helper("notification")(BULK_HINT, "type"_a = "info"),
                             helper("VSpace")("md"), self.attr("column_header"),
                             self.attr("dtype_selector_wrapper"),
                             self.attr("column_renaming_group"));
}

nb::object converter_is_valid(nb::object self) {
    nb::object target = self.attr("dtype_selector").attr("dropdown").attr("value");
    if (nb::isinstance<nb::str>(target) && frw::str(target) == ADVANCED_SECTION_SEPARATOR)
        raise_frondwise_error("The entry <b>---- advanced options ----</b> is a separator, not a "
                              "data type.<br>Please select the data type to change the column "
                              "to.");
    nb::object name = self.attr("new_column_name_input").attr("value");
    if (!truthy(name))
        raise_frondwise_error("The <b>New column name</b> is empty.<br>Please enter the name of "
                              "the column that receives the result, for example the name of "
                              "the column itself.");
    return nb::bool_(true);
}

nb::object converter_get_code(nb::object self) {
    std::string target = literal(self.attr("new_column_name_input").attr("value"));
    std::string cast = nb::cast<std::string>(self.attr("dtype_selector").attr("get_code")());
    return nb::str((df_old() + "[" + target + "] = " + cast).c_str());
}

struct Preset {
    const char *cls, *target, *title;
};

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

} // namespace

NB_MODULE(type_converter, m) {
    frw::init_module(m);
    m.attr("DATETIME_FORMAT_HELP_TEXT") = DATETIME_FORMAT_HELP_TEXT;
    define_dtype_change(m, Form::Single);
    m.def(
        "has_na",
        [](nb::object series) -> nb::object {
            return series.attr("isnull")().attr("values").attr("any")();
        },
        "series"_a.none(), "Whether the series holds at least one missing value.");

    frw::ClassBuilder(m, "DtypeSelector", widgets().attr("VBox"),
                      "The target data type of one column, with the options of its cast.")
        .def("__init__", &selector_init)
        .def("_update_options_section", &selector_update_options_section,
             "focus_after_init"_a.none() = nb::none())
        .def("get_description", &selector_get_description)
        .def("get_code", &selector_get_code)
        .def("get_metainfos", &selector_get_metainfos)
        .finish(&DtypeSelector);

    nb::object Transformation = frw::from("frondwise.helper", "Transformation");
    frw::ClassBuilder converter_builder(m, "TypeConverter", Transformation,
                      "Change the data type of a single column.\n\n"
                      "Parameters\n----------\n"
                      "target_dtype : str or None (class attribute)\n"
                      "    Allows presetting the data type to cast the column to.");
    converter_builder
        .attr("target_dtype", nb::none())
        .attr("modal_title", nb::str("Change data type"))
        .def("__init__", &converter_init)
        .def("_update_dtype_selector", &converter_update_dtype_selector,
             "focus_after_init"_a.none() = true)
        .def("_update_old_dtype_output", &converter_update_old_dtype_output)
        .def("_setup_column_header", &converter_setup_column_header)
        .def("render", &converter_render)
        .def("is_valid_transformation", &converter_is_valid)
        .def("get_code", &converter_get_code)
        .def("test_set_column_name",
             [](nb::object self, nb::object name) {
                 self.attr("column_selector").attr("value") = name;
             },
             "column_name"_a.none());
    nb::object converter = def_selector_delegates(converter_builder).finish(&TypeConverter);

    for (const Preset &p : PRESETS)
        frw::ClassBuilder(m, p.cls, converter)
            .attr("target_dtype", nb::str(p.target))
            .attr("modal_title", nb::str(p.title))
            .finish();
}
