// The data type change shared by the single-column step
// (frondwise.transformations.type_converter) and the bulk plug-in
// (frondwise.transformation_plugins.multi_type_change): cast handlers, the
// target registry, the option widgets and the parts of the target selector
// that both forms have in common.
//
// Each module includes this header once and calls define_dtype_change(m,
// kind): the classes are made anew in that module, with that module's
// __module__, and differ only where the two forms differ:
// - a single-column handler names its column as a literal (string_to_code);
//   a bulk handler names the loop variable `column_name`;
// - the single-column "Integer" and "Float" read text leniently (text that is
//   no number becomes missing); every other cast refuses such text;
// - the bulk option widgets use the plug-in API's Text.
//
// The casts always give the dtype that the user chose: the nullable integer
// and boolean dtypes when the data has missing values (for an integer cast
// of a single text column: when the parsed values have), checked conversions
// (a fraction or a value out of range is an error, never a silent change),
// and datetimes and timedeltas in nanoseconds.
#pragma once

#include "frw.hpp"

#include <string>

namespace dtype_change {

enum class Form { Single, Bulk };

struct Setup {
    Form form = Form::Single;
    std::string module_name;
};

// One per module (this header is compiled into each of the two modules).
inline Setup &setup() {
    static Setup s;
    return s;
}

inline bool bulk() { return setup().form == Form::Bulk; }

inline const char *const ADVANCED_SECTION_SEPARATOR = "advanced section separator";
inline const char *const COLUMN_NAME_PLACEHOLDER = "column_name";
inline const char *const SEPARATOR_HTML =
    "<b>This is a separator. Please select another data type</b>";

// ---------------------------------------------------------------- helpers

using frw::truthy;

inline nb::object this_module() { return frw::import(setup().module_name.c_str()); }
inline nb::object mod_attr(const char *name) { return this_module().attr(name); }
inline nb::object widgets() { return frw::import("ipywidgets"); }
inline nb::object helper(const char *name) { return frw::from("frondwise.helper", name); }

inline std::string df_old() {
    return nb::cast<std::string>(frw::from("frondwise.helper.utils", "DF_OLD"));
}

inline std::string literal(nb::handle value) {
    return nb::cast<std::string>(frw::from("frondwise.helper.utils", "string_to_code")(value));
}

inline std::string escape(nb::handle value) {
    return nb::cast<std::string>(frw::import("html").attr("escape")(nb::str(value)));
}

[[noreturn]] inline void raise_frondwise_error(const std::string &html) {
    frw::raise(frw::from("frondwise.helper.error", "FrondwiseError"), html);
}

// The column as the code reads it: DF_OLD[<literal>] or DF_OLD[column_name].
inline std::string column_code(nb::handle handler) {
    if (bulk())
        return COLUMN_NAME_PLACEHOLDER;
    return literal(handler.attr("column"));
}

inline std::string column_access(nb::handle handler) {
    return df_old() + "[" + column_code(handler) + "]";
}

// ---------------------------------------------------------------- source dtypes

enum class Kind { Numeric, Bool, Datetime, Timedelta, Text };

// What kind of values a column of `dtype` holds. The bulk form passes the
// text "string" for a selection of mixed dtypes: that is read as text.
inline Kind source_kind(nb::handle dtype) {
    if (nb::isinstance<nb::str>(dtype))
        return Kind::Text;
    nb::object types = frw::import("pandas.api.types");
    try {
        if (truthy(types.attr("is_bool_dtype")(dtype)))
            return Kind::Bool;
        if (truthy(types.attr("is_datetime64_any_dtype")(dtype)))
            return Kind::Datetime;
        if (truthy(types.attr("is_timedelta64_dtype")(dtype)))
            return Kind::Timedelta;
        if (truthy(types.attr("is_numeric_dtype")(dtype)))
            return Kind::Numeric;
    } catch (nb::python_error &) {
    }
    return Kind::Text;
}

// The registry key that names the dtype of a column, where there is one:
// pandas' text dtypes ("str" of pandas 3, "string") are the text target, and
// timezone-naive datetimes and timedeltas of any unit are those targets.
// Other dtypes are named by their own text.
inline std::string source_dtype_key(nb::handle dtype) {
    std::string text = frw::str(dtype);
    if (nb::isinstance<nb::str>(dtype))
        return text;
    nb::object pd = frw::import("pandas");
    if (nb::isinstance(dtype, pd.attr("StringDtype")) || text == "str")
        return "string";
    if (text.rfind("datetime64[", 0) == 0 && text.find(',') == std::string::npos)
        return "datetime64[ns]";
    if (text.rfind("timedelta64[", 0) == 0)
        return "timedelta64[ns]";
    return text;
}

// ---------------------------------------------------------------- casts

// `target` is a numpy dtype name ("int64", "uint8", "float32").
inline bool safely_castable(nb::handle dtype, const std::string &target) {
    try {
        nb::object np = frw::import("numpy");
        nb::object source = nb::getattr(dtype, "numpy_dtype", nb::borrow(dtype));
        return truthy(np.attr("can_cast")(np.attr("dtype")(source), np.attr("dtype")(target.c_str()),
                                          "casting"_a = "safe"));
    } catch (nb::python_error &) {
        return false;
    }
}

// The column as numbers: text is parsed (leniently: unparsable text becomes
// missing), numbers, booleans and dates are taken as they are.
inline std::string numeric_values(nb::handle handler, bool lenient) {
    std::string column = column_access(handler);
    Kind kind = source_kind(handler.attr("source_dtype"));
    if (kind != Kind::Text)
        return column;
    return "pd.to_numeric(" + column + (lenient ? ", errors='coerce'" : "") + ")";
}

// An integer cast to the numpy dtype `target` ("int64", "uint16", ...). The
// nullable dtype (Int64, UInt16, ...) checks every value: a fraction, or a
// value that does not fit, raises. Without missing values the checked result
// is then made the numpy dtype, unless the source casts to it safely anyway.
//
// A single column of text is parsed when the code runs, and parsing can make
// missing values the column did not have (text that is no number with
// errors='coerce', an empty text always). The parsed values themselves then
// choose: the numpy dtype when none is missing, the nullable one otherwise.
inline std::string integer_cast(nb::handle handler, const std::string &target, bool lenient) {
    std::string nullable = target[0] == 'u' ? "UInt" + target.substr(4) : "Int" + target.substr(3);
    std::string values = numeric_values(handler, lenient);
    if (truthy(handler.attr("has_na")))
        return values + ".astype('" + nullable + "')";
    nb::object dtype = handler.attr("source_dtype");
    Kind kind = source_kind(dtype);
    if (kind == Kind::Text && !bulk())
        return values + ".astype('" + nullable + "').pipe(lambda numbers: numbers.astype('" +
               target + "') if numbers.notna().all() else numbers)";
    if ((kind == Kind::Numeric || kind == Kind::Bool) && safely_castable(dtype, target))
        return values + ".astype('" + target + "')";
    return values + ".astype('" + nullable + "').astype('" + target + "')";
}

inline std::string float_cast(nb::handle handler, const std::string &target, bool lenient) {
    return numeric_values(handler, lenient) + ".astype('" + target + "')";
}

// Booleans by the truth of each value; a missing value stays missing (the
// nullable 'boolean' dtype), it never becomes True.
inline std::string bool_cast(nb::handle handler) {
    std::string column = column_access(handler);
    if (!truthy(handler.attr("has_na")))
        return column + ".astype(bool)";
    if (source_kind(handler.attr("source_dtype")) == Kind::Bool)
        return column + ".astype('boolean')";
    return column + ".map(bool, na_action='ignore').astype('boolean')";
}

// The bit size of a handler, read through its class.
inline std::string bit_size(nb::handle handler) {
    nb::object size = handler.attr("__class__").attr("bit_size");
    if (!nb::isinstance<nb::int_>(size)) {
        PyErr_SetString(PyExc_NotImplementedError,
                        "This handler is the shared code of the sized casts: use one of its "
                        "subclasses, which set bit_size.");
        throw nb::python_error();
    }
    return frw::str(size);
}

// ---------------------------------------------------------------- handlers

inline nb::object kwargs_to_string(nb::object, nb::object kwargs) {
    std::string out;
    for (nb::handle item : kwargs.attr("items")()) {
        nb::object key = nb::borrow(item[0]), value = nb::borrow(item[1]);
        std::string text;
        if (PyBool_Check(value.ptr()))
            text = value.ptr() == Py_True ? "True" : "False";
        else if (nb::isinstance<nb::str>(value))
            text = literal(value);
        else
            continue;
        if (!out.empty())
            out += ", ";
        out += frw::str(key) + "=" + text;
    }
    return nb::str(out.c_str());
}

// The keyword arguments of the options widget, for the slot after the last
// argument of a call: empty, or ", " and the keywords.
inline std::string keyword_slot(nb::handle handler, nb::handle option_section) {
    nb::object kw = handler.attr("kwargs_to_string")(option_section.attr("get_kwargs")());
    std::string text = nb::cast<std::string>(kw);
    return text.empty() ? text : ", " + text;
}

inline nb::object default_get_code(nb::object self, nb::object option_section, nb::args,
                                   nb::kwargs) {
    std::string kw = keyword_slot(self, option_section);
    nb::object tmpl = self.attr("__class__").attr("default_code_template");
    return tmpl.attr("__mod__")(nb::make_tuple(nb::str(column_code(self).c_str()), nb::str(kw.c_str())));
}

inline nb::object no_options(nb::object) { return mod_attr("NoOptionsEmbeddable"); }

inline nb::object to_string_options(nb::object self) {
    nb::object types = frw::import("pandas.api.types");
    nb::object dtype = self.attr("source_dtype");
    if (!nb::isinstance<nb::str>(dtype) && truthy(types.attr("is_datetime64_any_dtype")(dtype)))
        return mod_attr("DatetimeToStringOptionsEmbeddable");
    return mod_attr("NoOptionsEmbeddable");
}

inline nb::object to_string_datetime_code(nb::object self, nb::object date_format) {
    return nb::str((column_access(self) + ".dt.strftime(" + literal(date_format) +
                    ").astype('string')").c_str());
}

inline nb::object to_string_get_code(nb::object self, nb::object option_section) {
    nb::object kwargs = option_section.attr("get_kwargs")();
    nb::object date_format = kwargs.attr("get")("date_format", "");
    nb::object dtype = self.attr("source_dtype");
    bool is_datetime = !nb::isinstance<nb::str>(dtype) &&
                       truthy(frw::import("pandas.api.types").attr("is_datetime64_any_dtype")(dtype));
    if (is_datetime && truthy(date_format))
        return self.attr("_get_datetime_code")("date_format"_a = date_format);
    return nb::str((column_access(self) + ".astype('string')").c_str());
}

inline void handler_init(nb::object self, nb::object columns, nb::object source_dtype,
                         nb::object has_na) {
    self.attr(bulk() ? "columns" : "column") = columns;
    self.attr("source_dtype") = source_dtype;
    self.attr("has_na") = has_na;
    self.attr("embeddable_kwargs") = nb::dict();
}

inline frw::ClassRef &default_handler_ref() {
    static frw::ClassRef ref;
    return ref;
}
inline frw::ClassRef &advanced_section_ref() {
    static frw::ClassRef ref;
    return ref;
}

inline void advanced_section_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(advanced_section_ref(), self).attr("__init__")(*args, **kwargs);
    nb::dict kw;
    kw["html"] = SEPARATOR_HTML;
    self.attr("embeddable_kwargs") = kw;
}

inline nb::object advanced_section_get_code(nb::object, nb::args, nb::kwargs) {
    raise_frondwise_error(SEPARATOR_HTML);
}

// ---------------------------------------------------------------- option widgets

// The code preview of the step that owns a form, brought up to date.
inline void refresh_preview(nb::handle transformation) {
    if (transformation.is_none())
        return;
    nb::object refresh = nb::getattr(transformation, "_maybe_update_code_preview", nb::none());
    if (!refresh.is_none())
        refresh();
}

inline void refresh_preview_of(nb::object transformation, nb::object) {
    refresh_preview(transformation);
}


inline void no_options_init(nb::object self, nb::args, nb::kwargs) {
    frw::super(mod_attr("NoOptionsEmbeddable"), self).attr("__init__")();
}

inline void html_options_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("HTMLEmbeddable.__init__", args, kwargs, {{"html", nb::str("")}}, 1);
    frw::super(mod_attr("HTMLEmbeddable"), self).attr("__init__")();
    self.attr("html") = p["html"];
    nb::list children;
    children.append(widgets().attr("HTML")("value"_a = p["html"]));
    self.attr("children") = children;
}

inline void datetime_options_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("DatetimeOptionsEmbeddable.__init__", args, kwargs,
                  {{"focus_after_init", nb::bool_(false)}, {"transformation", nb::none()}}, 2);
    frw::super(mod_attr("DatetimeOptionsEmbeddable"), self).attr("__init__")();
    nb::object Text = bulk() ? frw::from("frondwise.plugins", "Text")
                             : frw::from("frondwise.widgets", "Text");
    nb::object field = Text("value"_a = "", "placeholder"_a = "Format string (optional)",
                            "focus_after_init"_a = p["focus_after_init"], "width"_a = "lg",
                            "execute"_a = p["transformation"]);
    // Typing a format refreshes the step's code preview.
    if (!p["transformation"].is_none())
        field.attr("on_change")(
            frw::partial(nb::cpp_function(&refresh_preview_of), p["transformation"]));
    self.attr("string_format_text") = field;
    nb::list children;
    children.append(field);
    children.append(widgets().attr("HTML")("value"_a = mod_attr("DATETIME_FORMAT_HELP_TEXT")));
    self.attr("children") = children;
}

// Without a format pandas infers it; no keyword is written then.
inline nb::object datetime_options_kwargs(nb::object self) {
    nb::dict kw;
    nb::object text = self.attr("string_format_text").attr("value");
    if (truthy(text))
        kw["format"] = text;
    return kw;
}

inline nb::object datetime_to_string_kwargs(nb::object self) {
    nb::dict kw;
    nb::object text = self.attr("string_format_text").attr("value");
    if (truthy(text))
        kw["date_format"] = text;
    return kw;
}

// ---------------------------------------------------------------- module content

inline void define_option_widgets(nb::module_ &m) {
    nb::object VBox = widgets().attr("VBox");
    frw::ClassBuilder(m, "NoOptionsEmbeddable", VBox, "Options of a cast that needs none.")
        .def("__init__", &no_options_init)
        .def("get_kwargs", [](nb::object) -> nb::object { return nb::dict(); },
             "The keyword arguments of the cast: none.")
        .finish();
    frw::ClassBuilder(m, "HTMLEmbeddable", VBox, "Shows a piece of HTML instead of options.")
        .def("__init__", &html_options_init)
        .def("get_kwargs",
             [](nb::object self) -> nb::object {
                 nb::dict kw;
                 kw["html"] = self.attr("html");
                 return kw;
             },
             "The HTML, under the key 'html'.")
        .finish();
    nb::object datetime_options =
        frw::ClassBuilder(m, "DatetimeOptionsEmbeddable", VBox,
                          "The format in which text is read as dates.")
            .def("__init__", &datetime_options_init)
            .def("get_kwargs", &datetime_options_kwargs,
                 "{'format': <the typed format>}, or {} while the field is empty.")
            .finish();
    frw::ClassBuilder(m, "DatetimeToStringOptionsEmbeddable", datetime_options,
                      "The format in which dates are written as text.")
        .def("get_kwargs", &datetime_to_string_kwargs,
             "{'date_format': <the typed format>}, or {} while the field is empty.")
        .finish();
}

struct Target {
    const char *key, *name, *handler;
};

// The dropdown's entries, in order: the common targets, the separator, the
// advanced targets.
inline const Target TARGETS[] = {
    {"string", "String/Text", "ToString"},
    {"int64", "Integer", "ToInt64"},
    {"float64", "Float", "ToFloat64"},
    {"bool", "Boolean", "ToBool"},
    {"category", "Categorical/Factor", "ToCategory"},
    {"datetime64[ns]", "Datetime", "ToDatetime"},
    {"timedelta64[ns]", "Timedelta", "ToTimedelta"},
    {ADVANCED_SECTION_SEPARATOR, "---- advanced options ----", "AdvancedSection"},
    {"object", "Object", "ToObject"},
    {"int32", "Integer (32-bit)", "ToInt32"},
    {"int16", "Integer (16-bit)", "ToInt16"},
    {"int8", "Integer (8-bit)", "ToInt8"},
    {"float32", "Float (32-bit)", "ToFloat32"},
    {"float16", "Float (16-bit)", "ToFloat16"},
    {"uint64", "Unsigned integer (64-bit)", "ToUnsignedInt64"},
    {"uint32", "Unsigned integer (32-bit)", "ToUnsignedInt32"},
    {"uint16", "Unsigned integer (16-bit)", "ToUnsignedInt16"},
    {"uint8", "Unsigned integer (8-bit)", "ToUnsignedInt8"},
};

// A handler whose get_code is `code(self, option_section)`.
template <typename Code>
nb::object code_handler(nb::module_ &m, const char *name, nb::handle base, Code code,
                        nb::object bit = nb::object()) {
    frw::ClassBuilder b(m, name, base);
    if (bit.is_valid())
        b.attr("bit_size", bit);
    b.def(
        "get_code",
        [code](nb::object self, nb::object option_section, nb::args, nb::kwargs) -> nb::object {
            return nb::str(code(self, option_section).c_str());
        },
        "The cast as one pandas expression over DF_OLD.");
    return b.finish();
}

inline nb::object template_handler(nb::module_ &m, const char *name, nb::handle base,
                                   const std::string &tmpl) {
    return frw::ClassBuilder(m, name, base)
        .attr("default_code_template", nb::str(tmpl.c_str()))
        .finish();
}

inline void define_handlers(nb::module_ &m) {
    const std::string old = df_old();
    const char *init_doc = bulk() ? "columns, source_dtype, has_na" : "column, source_dtype, has_na";
    nb::object base =
        frw::ClassBuilder(m, "DefaultHandler", frw::import("builtins").attr("object"),
                          "Writes the pandas cast of a column to one target type and names the "
                          "widget with the cast's options.")
            .attr("default_code_template", nb::str("TO BE OVERRIDEN"))
            .def("__init__", &handler_init, bulk() ? "columns"_a.none() : "column"_a.none(),
                 "source_dtype"_a.none(), "has_na"_a.none(), init_doc)
            .def("kwargs_to_string", &kwargs_to_string, "kwargs"_a.none(),
                 "The keyword arguments as code: booleans and str values (as literals); "
                 "other values are left out.")
            .def("get_options_embeddable", &no_options,
                 "The class of the options widget of this cast.")
            .def("get_code", &default_get_code,
                 "The cast as one pandas expression over DF_OLD.")
            .finish(&default_handler_ref());

    frw::ClassBuilder(m, "ToString", base)
        .def("get_options_embeddable", &to_string_options)
        .def("get_code", &to_string_get_code, "option_section"_a.none())
        .def("_get_datetime_code", &to_string_datetime_code, "date_format"_a.none())
        .finish();

    auto sized_integer = [](bool is_unsigned) {
        return [is_unsigned](nb::object self, nb::object) {
            return integer_cast(self, (is_unsigned ? "uint" : "int") + bit_size(self), false);
        };
    };
    nb::object nullable_int = code_handler(m, "ToNullableInt", base, sized_integer(false),
                                           nb::str("TO BE OVERRIDDEN"));
    if (bulk())
        frw::ClassBuilder(m, "ToInt64", nullable_int).attr("bit_size", nb::int_(64)).finish();
    else
        code_handler(m, "ToInt64", base, [](nb::object self, nb::object) {
            return integer_cast(self, "int64", true);
        });
    frw::ClassBuilder(m, "ToInt32", nullable_int).attr("bit_size", nb::int_(32)).finish();
    frw::ClassBuilder(m, "ToInt16", nullable_int).attr("bit_size", nb::int_(16)).finish();
    frw::ClassBuilder(m, "ToInt8", nullable_int).attr("bit_size", nb::int_(8)).finish();
    for (int bits : {64, 32, 16, 8})
        code_handler(m, ("ToUnsignedInt" + std::to_string(bits)).c_str(), base, sized_integer(true),
                     nb::int_(bits));
    for (int bits : {64, 32, 16}) {
        bool lenient = bits == 64 && !bulk();
        code_handler(
            m, ("ToFloat" + std::to_string(bits)).c_str(), base,
            [lenient](nb::object self, nb::object) {
                return float_cast(self, "float" + bit_size(self), lenient);
            },
            nb::int_(bits));
    }
    code_handler(m, "ToBool", base, [](nb::object self, nb::object) { return bool_cast(self); });
    template_handler(m, "ToCategory", base, old + "[%s].astype('category'%s)");
    template_handler(m, "ToObject", base, old + "[%s].astype('object'%s)");
    frw::ClassBuilder(m, "ToDatetime", base)
        .attr("default_code_template",
              nb::str(("pd.to_datetime(" + old + "[%s]%s).dt.as_unit('ns')").c_str()))
        .def("get_options_embeddable",
             [](nb::object) -> nb::object { return mod_attr("DatetimeOptionsEmbeddable"); })
        .finish();
    template_handler(m, "ToTimedelta", base,
                     "pd.to_timedelta(" + old + "[%s]%s).dt.as_unit('ns')");
    frw::ClassBuilder(m, "AdvancedSection", base, "The separator between the common and the "
                                                  "advanced targets: it has no cast.")
        .def("__init__", &advanced_section_init)
        .def("get_options_embeddable",
             [](nb::object) -> nb::object { return mod_attr("HTMLEmbeddable"); })
        .def("get_code", &advanced_section_get_code)
        .finish(&advanced_section_ref());
}

inline void define_registry(nb::module_ &m) {
    nb::dict registry;
    nb::list choices;
    for (const Target &t : TARGETS) {
        nb::dict entry;
        entry["name"] = t.name;
        entry["handler"] = m.attr(t.handler);
        registry[t.key] = entry;
        choices.append(nb::make_tuple(t.name, t.key));
    }
    m.attr("DTYPE_TRANSFORMATION") = registry;
    m.attr("DTYPE_CHOICES") = choices;
}

// ---------------------------------------------------------------- selector parts

// Logs a source dtype that no target names.
inline void log_unknown_source(nb::handle selector, nb::handle dtype) {
    std::string key = source_dtype_key(dtype);
    nb::object registry = mod_attr("DTYPE_TRANSFORMATION");
    if (!truthy(registry.attr("__contains__")(nb::str(key.c_str()))))
        helper("log_error")("missing feature", selector,
                            nb::str(("unavailable column dtype: " + frw::str(dtype)).c_str()));
}

inline void selector_dropdown_changed(nb::object selector, nb::object) {
    selector.attr("_update_options_section")("focus_after_init"_a = true);
    refresh_preview(selector.attr("transformation"));
}

// Builds the dropdown's handler and options widget; returns the widget.
inline nb::object build_options_section(nb::object self, nb::object focus_after_init) {
    nb::object entry = mod_attr("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")];
    nb::dict kw;
    kw[bulk() ? "columns" : "column"] = self.attr(bulk() ? "columns" : "column");
    kw["source_dtype"] = self.attr("old_column_dtype");
    kw["has_na"] = self.attr("has_na");
    nb::object handler = entry["handler"](**kw);
    self.attr("dtype_change_handler") = handler;
    nb::object cls = handler.attr("get_options_embeddable")();
    nb::dict options = nb::borrow<nb::dict>(
        frw::import("builtins").attr("dict")(handler.attr("embeddable_kwargs")));
    options["transformation"] = self.attr("transformation");
    options["focus_after_init"] = focus_after_init;
    nb::object section = cls(**options);
    self.attr("option_section") = section;
    return section;
}

inline nb::object selector_get_code(nb::object self) {
    return self.attr("dtype_change_handler").attr("get_code")(self.attr("option_section"));
}

inline nb::object selector_target_name(nb::object self) {
    return mod_attr("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")]["name"];
}

inline nb::object selector_get_metainfos(nb::object self) {
    std::string from = frw::str(self.attr("old_column_dtype"));
    std::string to = frw::str(self.attr("dropdown").attr("value"));
    nb::dict info;
    info[("dtype_change_from_" + from).c_str()] = true;
    info[("dtype_change_to_" + to).c_str()] = true;
    info["dtype_change_pair"] = (from + " to " + to).c_str();
    return info;
}

// The operations a type-change step hands to its target-type selector, and
// the test setters of the selector, the same in both forms.
inline frw::ClassBuilder &def_selector_delegates(frw::ClassBuilder &b) {
    return b
        .def("get_description",
             [](nb::object self) -> nb::object {
                 return self.attr("dtype_selector").attr("get_description")();
             })
        .def("get_metainfos",
             [](nb::object self) -> nb::object {
                 return self.attr("dtype_selector").attr("get_metainfos")();
             })
        .def("test_set_target_dtype",
             [](nb::object self, nb::object target) {
                 self.attr("dtype_selector").attr("dropdown").attr("value") = target;
             },
             "target_dtype"_a.none())
        .def("test_set_string_format",
             [](nb::object self, nb::object text) {
                 self.attr("dtype_selector").attr("option_section").attr("string_format_text")
                     .attr("value") = text;
             },
             "string_format"_a.none());
}

inline void define_dtype_change(nb::module_ &m, Form form) {
    setup().form = form;
    setup().module_name = nb::cast<std::string>(m.attr("__name__"));
    m.attr("ADVANCED_SECTION_SEPARATOR") = ADVANCED_SECTION_SEPARATOR;
    if (form == Form::Bulk)
        m.attr("COLUMN_NAME_PLACEHOLDER") = COLUMN_NAME_PLACEHOLDER;
    define_option_widgets(m);
    define_handlers(m);
    define_registry(m);
}

} // namespace dtype_change
