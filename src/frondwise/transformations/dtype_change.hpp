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

#include "dtype_groups.hpp"
#include "step_helpers.hpp"

namespace dtype_change {

using frw::module_attr;
using frw::truthy;

enum class Form { Single, Bulk };

// One per module (this header is compiled into each of the two modules).
inline Form &form() {
    static Form f = Form::Single;
    return f;
}

inline bool bulk() { return form() == Form::Bulk; }

inline const char *const ADVANCED_SECTION_SEPARATOR = "advanced section separator";
inline const char *const COLUMN_NAME_PLACEHOLDER = "column_name";
inline const char *const SEPARATOR_HTML =
    "<b>This is a separator. Please select another data type</b>";

// ---------------------------------------------------------------- helpers

inline nb::object widgets() { return frw::import("ipywidgets"); }

// The column as the code reads it: DF_OLD[<literal>] or DF_OLD[column_name].
inline nb::object column_code(nb::handle handler) {
    if (bulk())
        return nb::str(COLUMN_NAME_PLACEHOLDER);
    return frw::to_code(handler.attr("column"));
}

inline nb::object column_access(nb::handle handler) {
    return frw::steps::df_old() + nb::str("[") + column_code(handler) + nb::str("]");
}

// ---------------------------------------------------------------- source dtypes

enum class Kind { Numeric, Bool, Datetime, Timedelta, Text };

// What kind of values a column of `dtype` holds, by the shared dtype groups.
// The bulk form passes the text "string" for a selection of mixed dtypes:
// that is read as text.
inline Kind source_kind(nb::handle dtype) {
    using frw::steps::DtypeGroup;
    if (nb::isinstance<nb::str>(dtype))
        return Kind::Text;
    DtypeGroup group = frw::steps::classify_dtype(dtype);
    if (group == DtypeGroup::Bool)
        return Kind::Bool;
    if (group == DtypeGroup::Datetime)
        return Kind::Datetime;
    if (group == DtypeGroup::Timedelta)
        return Kind::Timedelta;
    if (frw::steps::is_number_group(group))
        return Kind::Numeric;
    return Kind::Text;
}

// The registry key that names the dtype of a column, where there is one:
// pandas' text dtypes ("str" of pandas 3, "string") are the text target, and
// timezone-naive datetimes and timedeltas of any unit are those targets.
// Other dtypes are named by their own text.
inline nb::object source_dtype_key(nb::handle dtype) {
    nb::str text = nb::str(dtype);
    if (nb::isinstance<nb::str>(dtype))
        return text;
    if (nb::isinstance(dtype, frw::from("pandas", "StringDtype")) || text.equal(nb::str("str")))
        return nb::str("string");
    auto starts = [&](const char *prefix) { return truthy(text.attr("startswith")(prefix)); };
    if (starts("datetime64[") && !truthy(text.attr("__contains__")(",")))
        return nb::str("datetime64[ns]");
    if (starts("timedelta64["))
        return nb::str("timedelta64[ns]");
    return text;
}

// ---------------------------------------------------------------- casts

// `target` is a numpy dtype name ("int64", "uint8", "float32").
inline bool safely_castable(nb::handle dtype, nb::handle target) {
    try {
        nb::object np = frw::import("numpy");
        nb::object source = nb::getattr(dtype, "numpy_dtype", nb::borrow(dtype));
        return truthy(np.attr("can_cast")(np.attr("dtype")(source), np.attr("dtype")(target),
                                          "casting"_a = "safe"));
    } catch (nb::python_error &) {
        // A dtype that numpy does not know (an extension dtype without a
        // numpy form) is not safely castable: the checked cast is written.
        return false;
    }
}

// `values` + ".astype('<dtype>')"
inline nb::object astype(nb::handle values, nb::handle dtype) {
    return nb::str("{}.astype({})").format(values, frw::to_code(dtype));
}

// The numbers of a column as complex numbers, where it holds any: the column
// itself when its dtype is complex, or its values read as numbers (text that
// is no number missing) when it holds Python objects among which are complex
// numbers (Python's, or numpy's). Invalid (nb::object()) for every other
// column. Only such a column of objects is parsed.
inline nb::object complex_numbers(nb::handle series) {
    nb::object dtype = series.attr("dtype");
    if (nb::getattr(dtype, "kind", nb::none()).equal(nb::str("c")))
        return nb::borrow(series);
    PyObject *complex64 = frw::import("numpy").attr("complex64").ptr();
    Py_ssize_t first = frw::steps::first_object_cell(series, [complex64](PyObject *value) {
        return PyComplex_Check(value) || (PyObject *) Py_TYPE(value) == complex64;
    });
    if (first < 0)
        return nb::object();
    nb::object numbers;
    try {
        numbers = frw::import("pandas").attr("to_numeric")(series, "errors"_a = "coerce");
    } catch (nb::python_error &e) {
        // Values that are no numbers at all (a list): the column holds no
        // complex numbers that a cast could take.
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError))
            throw;
        return nb::object();
    }
    if (!nb::getattr(numbers.attr("dtype"), "kind", nb::none()).equal(nb::str("c")))
        return nb::object();
    return numbers;
}

// Whether any of `columns` of `df` holds complex numbers.
inline bool holds_complex_numbers(nb::handle df, nb::handle columns) {
    for (nb::handle column : columns)
        if (complex_numbers(df[column]).is_valid())
            return true;
    return false;
}

// The real part of complex `numbers` as a Series of their rows (np.real
// gives an array): a cast of it to a real type then keeps numpy's warning
// about discarded imaginary parts out, where every imaginary part is 0.
inline nb::object real_part(nb::handle numbers) {
    return frw::from("pandas", "Series")(frw::import("numpy").attr("real")(numbers),
                                         "index"_a = numbers.attr("index"));
}

// The column as numbers: text is parsed (leniently: unparsable text becomes
// missing), numbers, booleans and dates are taken as they are. Where the
// column holds complex numbers (whose imaginary parts the step has found to
// be 0), their real part; in a bulk selection of several dtypes only the
// columns that hold them take it (np.real makes nullable numbers objects).
inline nb::object numeric_values(nb::handle handler, bool lenient) {
    nb::object dtype = handler.attr("source_dtype");
    nb::object values = column_access(handler);
    if (source_kind(dtype) == Kind::Text)
        values = nb::str("pd.to_numeric({}{})").format(values, lenient ? ", errors='coerce'" : "");
    if (!truthy(nb::getattr(handler, "_holds_complex", nb::bool_(false))))
        return values;
    if (nb::isinstance<nb::str>(dtype))
        return nb::str("{}.pipe(lambda numbers: pd.Series(np.real(numbers), index=numbers.index) "
                       "if numbers.dtype.kind == 'c' else numbers)")
            .format(values);
    return nb::str("pd.Series(np.real({}), index={}.index)").format(values, frw::steps::df_old());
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
inline nb::object integer_cast(nb::handle handler, nb::str target, bool lenient) {
    nb::object nullable = target.attr("replace")("uint", "UInt").attr("replace")("int", "Int");
    nb::object values = numeric_values(handler, lenient);
    if (truthy(handler.attr("has_na")))
        return astype(values, nullable);
    nb::object dtype = handler.attr("source_dtype");
    Kind kind = source_kind(dtype);
    if (kind == Kind::Text && !bulk())
        return nb::str("{}.pipe(lambda numbers: numbers.astype({}) if numbers.notna().all() "
                       "else numbers)")
            .format(astype(values, nullable), frw::to_code(target));
    if ((kind == Kind::Numeric || kind == Kind::Bool) && safely_castable(dtype, target))
        return astype(values, target);
    return astype(astype(values, nullable), target);
}

inline nb::object float_cast(nb::handle handler, nb::str target, bool lenient) {
    return astype(numeric_values(handler, lenient), target);
}

// Booleans by the truth of each value; a missing value stays missing (the
// nullable 'boolean' dtype), it never becomes True. pandas' boolean dtype
// takes no NaT, which the map keeps: missing values are made NaN first.
inline nb::object bool_cast(nb::handle handler) {
    nb::object column = column_access(handler);
    if (!truthy(handler.attr("has_na")))
        return column + nb::str(".astype(bool)");
    if (source_kind(handler.attr("source_dtype")) == Kind::Bool)
        return astype(column, nb::str("boolean"));
    return astype(nb::str("{0}.map(bool, na_action='ignore').where({0}.notna())").format(column),
                  nb::str("boolean"));
}

// The numpy dtype name of a sized handler: `prefix` and the bit size read
// through its class ("int" + 32).
inline nb::str sized_dtype(nb::handle handler, const char *prefix) {
    nb::object size = handler.attr("__class__").attr("bit_size");
    if (!nb::isinstance<nb::int_>(size))
        frw::raise(PyExc_NotImplementedError,
                   "This handler is the shared code of the sized casts: use one of its "
                   "subclasses, which set bit_size.");
    return nb::str("{}{}").format(prefix, size);
}

// ---------------------------------------------------------------- handlers

// Booleans and str values as keyword arguments of code (`a=True, b='x'`);
// other values are left out.
inline nb::object kwargs_to_string(nb::object, nb::object kwargs) {
    nb::list parts;
    for (nb::handle item : kwargs.attr("items")()) {
        nb::object value = item[1];
        if (nb::isinstance<nb::bool_>(value) || nb::isinstance<nb::str>(value))
            parts.append(nb::str("{}={}").format(item[0], frw::to_code(value)));
    }
    return nb::str(", ").attr("join")(parts);
}

// The keyword arguments of the options widget, for the slot after the last
// argument of a call: empty, or ", " and the keywords.
inline nb::object keyword_slot(nb::handle handler, nb::handle option_section) {
    nb::object kw = handler.attr("kwargs_to_string")(option_section.attr("get_kwargs")());
    return truthy(kw) ? nb::object(nb::str(", ") + kw) : kw;
}

inline nb::object default_get_code(nb::object self, nb::object option_section, nb::args,
                                   nb::kwargs) {
    nb::object tmpl = self.attr("__class__").attr("default_code_template");
    return frw::fill(tmpl, {column_code(self), keyword_slot(self, option_section)});
}

inline nb::object no_options(nb::object) { return module_attr("NoOptionsEmbeddable"); }

inline nb::object to_string_options(nb::object self) {
    if (source_kind(self.attr("source_dtype")) == Kind::Datetime)
        return module_attr("DatetimeToStringOptionsEmbeddable");
    return module_attr("NoOptionsEmbeddable");
}

inline nb::object to_string_datetime_code(nb::object self, nb::object date_format) {
    return nb::str("{}.dt.strftime({}).astype('string')")
        .format(column_access(self), frw::to_code(date_format));
}

inline nb::object to_string_get_code(nb::object self, nb::object option_section) {
    nb::object kwargs = option_section.attr("get_kwargs")();
    nb::object date_format = kwargs.attr("get")("date_format", "");
    bool is_datetime = source_kind(self.attr("source_dtype")) == Kind::Datetime;
    if (is_datetime && truthy(date_format))
        return self.attr("_get_datetime_code")("date_format"_a = date_format);
    return column_access(self) + nb::str(".astype('string')");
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
    frw::raise_frondwise_error(SEPARATOR_HTML);
}

// ---------------------------------------------------------------- option widgets

using frw::steps::refresh_preview;
using frw::steps::refresh_preview_of;

inline void no_options_init(nb::object self, nb::args, nb::kwargs) {
    frw::super(module_attr("NoOptionsEmbeddable"), self).attr("__init__")();
}

inline void html_options_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("HTMLEmbeddable.__init__", args, kwargs, {{"html", nb::str("")}}, 1);
    frw::super(module_attr("HTMLEmbeddable"), self).attr("__init__")();
    self.attr("html") = p["html"];
    nb::list children;
    children.append(widgets().attr("HTML")("value"_a = p["html"]));
    self.attr("children") = children;
}

inline void datetime_options_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("DatetimeOptionsEmbeddable.__init__", args, kwargs,
                  {{"focus_after_init", nb::bool_(false)}, {"transformation", nb::none()}}, 2);
    frw::super(module_attr("DatetimeOptionsEmbeddable"), self).attr("__init__")();
    nb::object Text = bulk() ? frw::from("frondwise.plugins._adapters", "Text")
                             : frw::from("frondwise.widgets.text", "Text");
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
    children.append(widgets().attr("HTML")("value"_a = module_attr("DATETIME_FORMAT_HELP_TEXT")));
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
nb::object code_handler(nb::module_ &m, nb::handle name, nb::handle base, Code code,
                        nb::object bit = nb::object()) {
    frw::ClassBuilder b(m, nb::str(name).c_str(), base);
    if (bit.is_valid())
        b.attr("bit_size", bit);
    b.def(
        "get_code",
        [code](nb::object self, nb::object option_section, nb::args, nb::kwargs) -> nb::object {
            return code(self, option_section);
        },
        "The cast as one pandas expression over DF_OLD.");
    return b.finish();
}

// A handler whose code is `template % (column, keywords)`, the template
// given with "{}" for DF_OLD.
inline nb::object template_handler(nb::module_ &m, const char *name, nb::handle base,
                                   const char *tmpl) {
    return frw::ClassBuilder(m, name, base)
        .attr("default_code_template", nb::str(tmpl).format(frw::steps::df_old()))
        .finish();
}

inline void define_handlers(nb::module_ &m) {
    const char *init_doc = bulk() ? "columns, source_dtype, has_na" : "column, source_dtype, has_na";
    nb::object base =
        frw::ClassBuilder(m, "DefaultHandler", frw::builtin("object"),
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

    auto sized_integer = [](const char *prefix) {
        return [prefix](nb::object self, nb::object) {
            return integer_cast(self, sized_dtype(self, prefix), false);
        };
    };
    nb::object nullable_int = code_handler(m, nb::str("ToNullableInt"), base,
                                           sized_integer("int"), nb::str("TO BE OVERRIDDEN"));
    if (bulk())
        frw::ClassBuilder(m, "ToInt64", nullable_int).attr("bit_size", nb::int_(64)).finish();
    else
        code_handler(m, nb::str("ToInt64"), base, [](nb::object self, nb::object) {
            return integer_cast(self, nb::str("int64"), true);
        });
    for (int bits : {32, 16, 8})
        frw::ClassBuilder(m, nb::str("ToInt{}").format(bits).c_str(), nullable_int)
            .attr("bit_size", nb::int_(bits))
            .finish();
    for (int bits : {64, 32, 16, 8})
        code_handler(m, nb::str("ToUnsignedInt{}").format(bits), base, sized_integer("uint"),
                     nb::int_(bits));
    for (int bits : {64, 32, 16}) {
        bool lenient = bits == 64 && !bulk();
        code_handler(
            m, nb::str("ToFloat{}").format(bits), base,
            [lenient](nb::object self, nb::object) {
                return float_cast(self, sized_dtype(self, "float"), lenient);
            },
            nb::int_(bits));
    }
    code_handler(m, nb::str("ToBool"), base,
                 [](nb::object self, nb::object) { return bool_cast(self); });
    template_handler(m, "ToCategory", base, "{}[%s].astype('category'%s)");
    template_handler(m, "ToObject", base, "{}[%s].astype('object'%s)");
    frw::ClassBuilder(m, "ToDatetime", base)
        .attr("default_code_template",
              nb::str("pd.to_datetime({}[%s]%s).dt.as_unit('ns')").format(frw::steps::df_old()))
        .def("get_options_embeddable",
             [](nb::object) -> nb::object { return module_attr("DatetimeOptionsEmbeddable"); })
        .finish();
    template_handler(m, "ToTimedelta", base, "pd.to_timedelta({}[%s]%s).dt.as_unit('ns')");
    frw::ClassBuilder(m, "AdvancedSection", base, "The separator between the common and the "
                                                  "advanced targets: it has no cast.")
        .def("__init__", &advanced_section_init)
        .def("get_options_embeddable",
             [](nb::object) -> nb::object { return module_attr("HTMLEmbeddable"); })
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
    nb::dict registry = nb::borrow<nb::dict>(module_attr("DTYPE_TRANSFORMATION"));
    if (!registry.contains(source_dtype_key(dtype)))
        frw::from("frondwise.helper.utils", "log_error")(
            "missing feature", selector, nb::str("unavailable column dtype: ") + nb::str(dtype));
}

inline void selector_dropdown_changed(nb::object selector, nb::object) {
    selector.attr("_update_options_section")("focus_after_init"_a = true);
    refresh_preview(selector.attr("transformation"));
}

// Builds the dropdown's handler and options widget; returns the widget.
inline nb::object build_options_section(nb::object self, nb::object focus_after_init) {
    nb::object entry = module_attr("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")];
    nb::dict kw;
    kw[bulk() ? "columns" : "column"] = self.attr(bulk() ? "columns" : "column");
    kw["source_dtype"] = self.attr("old_column_dtype");
    kw["has_na"] = self.attr("has_na");
    nb::object handler = entry["handler"](**kw);
    // Complex numbers are cast through their real part: the selector has
    // looked for them where it looked for missing values.
    handler.attr("_holds_complex") = nb::getattr(self, "_holds_complex", nb::bool_(false));
    self.attr("dtype_change_handler") = handler;
    nb::object cls = handler.attr("get_options_embeddable")();
    nb::dict options = frw::fresh_dict(handler.attr("embeddable_kwargs"));
    options["transformation"] = self.attr("transformation");
    options["focus_after_init"] = focus_after_init;
    nb::object section = cls(**options);
    self.attr("option_section") = section;
    return section;
}

// Refuses the separator entry of the target dropdown of a step's selector.
inline void refuse_separator(nb::handle step, const char *columns) {
    nb::object target = step.attr("dtype_selector").attr("dropdown").attr("value");
    if (target.equal(nb::str(ADVANCED_SECTION_SEPARATOR)))
        frw::raise_frondwise_error(
            nb::str("The entry <b>---- advanced options ----</b> is a separator, not a data "
                    "type.<br>Please select the data type to change the {} to.")
                .format(columns));
}

inline nb::object selector_get_code(nb::object self) {
    return self.attr("dtype_change_handler").attr("get_code")(self.attr("option_section"));
}

inline nb::object selector_target_name(nb::object self) {
    return module_attr("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")]["name"];
}

inline nb::object selector_get_metainfos(nb::object self) {
    nb::str from = nb::str(nb::object(self.attr("old_column_dtype")));
    nb::str to = nb::str(nb::object(self.attr("dropdown").attr("value")));
    nb::dict info;
    info[nb::str("dtype_change_from_") + from] = true;
    info[nb::str("dtype_change_to_") + to] = true;
    info["dtype_change_pair"] = nb::str("{} to {}").format(from, to);
    return info;
}

// The operations a type-change step hands to its target-type selector, and
// The (source, result) column pairs that an executed type change changed:
// one column, maybe into a new name, or each chosen column with the suffix.
inline nb::list changed_columns(nb::object step) {
    nb::list pairs;
    if (!bulk()) {
        pairs.append(
            nb::make_tuple(step.attr("column"), step.attr("new_column_name_input").attr("value")));
        return pairs;
    }
    nb::object suffix = step.attr("new_column_name_suffix_input").attr("value");
    for (nb::handle column : step.attr("columns_input").attr("value"))
        pairs.append(nb::make_tuple(column, truthy(suffix) ? column + suffix : nb::borrow(column)));
    return pairs;
}

// The columns the step changes that `df` holds (a chosen column that is no
// longer there is reported by the step's run).
inline nb::list source_columns_in(nb::object step, nb::handle df) {
    nb::list columns;
    for (nb::handle pair : changed_columns(step))
        if (truthy(df.attr("columns").attr("__contains__")(pair[0])))
            columns.append(pair[0]);
    return columns;
}

// A cast that cannot read a value makes it missing (to_numeric or to_datetime
// with errors="coerce"): the insight counts, per changed column, the values
// that were there before the step and are missing after it, so nothing is
// lost without a word.
inline nb::object lost_values_insight(nb::object step) {
    nb::object fm = step.attr("frame_manager");
    nb::object before = fm.attr("get_penultimate_df")();
    nb::object after = fm.attr("get_current_df")();
    nb::object notification = frw::from("frondwise.helper.gui_outlets", "notification");
    nb::object as_int = frw::builtin("int");
    nb::list lines;
    for (nb::handle pair : changed_columns(step)) {
        nb::object present = before[pair[0]].attr("notna")();
        nb::object lost = as_int(present.attr("__and__")(after[pair[1]].attr("isna")()).attr("sum")());
        if (!truthy(lost))
            continue;
        lines.append(notification(
            nb::str("{}: {:,} of {:,} values could not be read and are now missing")
                .format(frw::escape(pair[1]), lost, as_int(present.attr("sum")())),
            "warning"));
    }
    return widgets().attr("VBox")(lines);
}

// ---------------------------------------------------------------- values a cast cannot take

// The first value of `series` where `bad` holds, as Python's own value.
inline nb::object first_where(nb::handle series, nb::handle bad) {
    return nb::object(series[bad].attr("head")(1).attr("tolist")())[0];
}

// The first value of `series` whose number in `numbers` (a Series of the
// same rows) lies outside `low` to `high`, a missing number inside; invalid
// (nb::object()) when there is none.
inline nb::object first_outside(nb::handle series, nb::handle numbers, nb::handle low,
                                nb::handle high) {
    nb::object outside = numbers.attr("__lt__")(low)
                             .attr("__or__")(numbers.attr("__gt__")(high))
                             .attr("fillna")(false)
                             .attr("astype")("bool");
    if (!frw::truthy(outside.attr("any")()))
        return nb::object();
    return first_where(series, outside);
}

// Of the values where `candidates` holds (present, and missing after a
// lenient parse), the first that `parse_one` refuses when given it alone:
// some texts (an empty one) are read as missing without an error. Invalid
// (nb::object()) when none of the first thousand is refused.
template <typename Parse>
nb::object first_unreadable(nb::handle series, nb::handle candidates, Parse parse_one) {
    nb::object values = series[candidates].attr("head")(1000).attr("tolist")();
    nb::object Series = frw::from("pandas", "Series");
    for (nb::handle value : values) {
        nb::list one;
        one.append(value);
        try {
            parse_one(Series(one, "dtype"_a = "object"));
        } catch (nb::python_error &e) {
            if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError) &&
                !e.matches(PyExc_OverflowError))
                throw;
            return nb::borrow(value);
        }
    }
    return nb::object();
}

// "The value <b>'x'</b> of the column <b>a</b> " + `problem` (a str.format
// text whose {} is the escaped target name) + ".<br>Please " + `what_to_do`.
[[noreturn]] inline void refuse_value(nb::handle column, nb::handle value, nb::str problem,
                                      nb::handle target_name, nb::handle what_to_do) {
    frw::raise_frondwise_error(
        nb::str("The value <b>{}</b> of the column <b>{}</b> ")
            .format(frw::escape(nb::repr(value)), frw::escape(column)) +
        problem.format(nb::str("<b>{}</b>").format(frw::escape(target_name))) +
        nb::str(".<br>Please ") + nb::str(what_to_do));
}

[[noreturn]] inline void refuse_value(nb::handle column, nb::handle value, nb::str problem,
                                      nb::handle target_name, const char *what_to_do) {
    refuse_value(column, value, problem, target_name, nb::str(what_to_do));
}

// A cast to `target` (a registry key) failed: the first value of the column
// it cannot take is named, with what to do. `lenient`: the cast makes text
// that is no number missing itself. Returns when no value explains the
// failure.
inline void refuse_unreadable_values(nb::handle column, nb::handle series, nb::handle target,
                                     nb::handle target_name, bool lenient, nb::handle kwargs) {
    nb::object pd = frw::import("pandas"), np = frw::import("numpy");
    bool text = source_kind(series.attr("dtype")) == Kind::Text;
    nb::object present = series.attr("notna")();
    auto is_target = [&](const char *key) { return target.equal(nb::str(key)); };
    if (is_target("datetime64[ns]") || is_target("timedelta64[ns]")) {
        if (!text)
            return;
        bool dates = is_target("datetime64[ns]");
        nb::dict options;
        if (dates && truthy(kwargs.attr("get")("format")))
            options["format"] = kwargs.attr("get")("format");
        nb::object parse = pd.attr(dates ? "to_datetime" : "to_timedelta");
        // Values of some types (a date for a time span) fail even where
        // failures are to become missing: every value is a candidate then.
        nb::object bad = present;
        try {
            nb::object parsed = parse(series, "errors"_a = "coerce", **options);
            bad = present.attr("__and__")(parsed.attr("isna")());
        } catch (nb::python_error &e) {
            if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError))
                throw;
        }
        // pandas reads the format of the first date for all of them, where
        // that is text.
        if (dates && !options.contains("format")) {
            nb::object first = series.attr("dropna")().attr("head")(1).attr("tolist")();
            if (nb::len(first) > 0 && nb::isinstance<nb::str>(first[0])) {
                nb::object guessed =
                    pd.attr("tseries").attr("api").attr("guess_datetime_format")(first[0]);
                if (!guessed.is_none())
                    options["format"] = guessed;
            }
        }
        nb::object value = first_unreadable(series, bad, [&](nb::handle one) {
            parse(one, **options);
        });
        if (!value.is_valid())
            return;
        const char *clean = "clean the column first, for example with \"Find and replace "
                            "text\"";
        if (!nb::isinstance<nb::str>(value))
            clean = "change or remove such values first, for example with \"Replace exact "
                    "values\"";
        else if (dates)
            clean = "type the format its dates are written in (for example "
                    "<code>%d.%m.%Y</code>), or clean the column first";
        refuse_value(column, value, nb::str("cannot be read as {}"), target_name, clean);
    }
    nb::object limits;
    bool integer = truthy(target.attr("startswith")("int")) ||
                   truthy(target.attr("startswith")("uint"));
    if (integer)
        limits = np.attr("iinfo")(target);
    else if (!truthy(target.attr("startswith")("float")))
        return;
    nb::object numbers = nb::borrow(series);
    if (text) {
        numbers = pd.attr("to_numeric")(series, "errors"_a = "coerce");
        nb::object bad = present.attr("__and__")(numbers.attr("isna")());
        auto parse_one = [&](nb::handle one) { pd.attr("to_numeric")(one); };
        nb::object value = lenient ? nb::object() : first_unreadable(series, bad, parse_one);
        if (value.is_valid())
            refuse_value(column, value,
                         nb::str("cannot be read as a number of {}"), target_name,
                         bulk() ? "clean the column first, for example with \"Find and replace "
                                  "text\""
                                : "clean the column first, or choose Integer or Float, which "
                                  "make text that is no number missing");
    }
    if (!integer || source_kind(numbers.attr("dtype")) != Kind::Numeric)
        return;
    // Complex numbers come here with imaginary parts of 0 (others are refused
    // before the cast): their real parts are the numbers.
    if (complex_numbers(numbers).is_valid())
        numbers = real_part(numbers);
    nb::object values = numbers.attr("astype")("float64");
    nb::object infinite = np.attr("isinf")(values);
    if (truthy(infinite.attr("any")()))
        refuse_value(column, first_where(series, infinite),
                     nb::str("is infinite, and {} holds whole numbers only"), target_name,
                     "replace the infinite values first, or choose Float");
    nb::object fraction = values.attr("mod")(1).attr("fillna")(0).attr("__ne__")(0);
    if (truthy(fraction.attr("any")()))
        refuse_value(column, first_where(series, fraction),
                     nb::str("is not a whole number, and {} holds whole numbers only"),
                     target_name, "round the column first, or choose Float");
    nb::object outside = first_outside(series, numbers, limits.attr("min"), limits.attr("max"));
    if (outside.is_valid())
        refuse_value(column, outside,
                     nb::str("is outside the range of {{}}, {:,} to {:,}")
                         .format(limits.attr("min"), limits.attr("max")),
                     target_name, "choose a larger integer type, such as Integer");
}

// A float of 16 or 32 bits holds numbers up to a limit (65,504; about
// 3.4e38), and the cast makes a larger number infinite without a word. Such
// a value is refused before the step runs, the first one named with the
// range, as the integer targets refuse theirs. Infinite values stay as they
// are and pass. Complex numbers (whose imaginary parts are 0 here) are
// judged by their real part.
inline void refuse_values_beyond_float_range(nb::object step) {
    nb::object selector = step.attr("dtype_selector");
    nb::object target = selector.attr("dropdown").attr("value");
    if (!target.equal(nb::str("float16")) && !target.equal(nb::str("float32")))
        return;
    nb::object pd = frw::import("pandas"), np = frw::import("numpy");
    nb::object limits = np.attr("finfo")(target);
    nb::object df = step.attr("get_df")();
    for (nb::handle column : source_columns_in(step, df)) {
        nb::object series = df[column];
        Kind kind = source_kind(series.attr("dtype"));
        if (kind != Kind::Numeric && kind != Kind::Text)
            continue;
        nb::object numbers = kind == Kind::Text
                                 ? pd.attr("to_numeric")(series, "errors"_a = "coerce")
                                 : nb::object(series);
        if (nb::getattr(numbers.attr("dtype"), "kind", nb::none()).equal(nb::str("c")))
            numbers = real_part(numbers);
        nb::object values = numbers.attr("astype")("float64");
        nb::object finite = values.attr("where")(np.attr("isfinite")(values));
        nb::object outside =
            first_outside(series, finite, limits.attr("min"), limits.attr("max"));
        if (outside.is_valid())
            refuse_value(column, outside,
                         nb::str("is outside the range of {{}}, {:,g} to {:,g}")
                             .format(limits.attr("min"), limits.attr("max")),
                         selector_target_name(selector),
                         "choose a larger float type, such as Float");
    }
}

// ---------------------------------------------------------------- columns a target cannot take

// The targets by family: the registry keys that begin with a prefix.
enum TargetFamily : unsigned { INTEGERS = 1, FLOATS = 2, DATES = 4, TIME_SPANS = 8 };

inline unsigned target_family(nb::handle key) {
    auto starts = [&](const char *prefix) { return truthy(key.attr("startswith")(prefix)); };
    if (starts("int") || starts("uint"))
        return INTEGERS;
    if (starts("float"))
        return FLOATS;
    if (starts("datetime"))
        return DATES;
    if (starts("timedelta"))
        return TIME_SPANS;
    return 0;
}

using frw::steps::Holds;

struct CastNotTaken {
    Holds holds;
    unsigned targets;
    const char *what;
    // After "Please "; "{0}" is the column's name (escaped), "{1}" a date
    // as code in the column's time zone (see start_date_code).
    const char *advice;
};

// Complex numbers become numbers through their real part, where every
// imaginary part is 0 (refuse_imaginary_parts); no date or time span is made
// of them.
inline const CastNotTaken CASTS_NOT_TAKEN[] = {
    {Holds::Dates, INTEGERS | FLOATS, "dates and times",
     "take a number from them with \"Extract datetime attributes\" (such as the year or the "
     "day of the week), or compute one with \"New column from formula\", for example the days "
     "since a date: <code>({0} - {1}).dt.days</code>"},
    {Holds::Dates, TIME_SPANS, "dates and times",
     "compute the time since a date with \"New column from formula\", for example "
     "<code>{0} - {1}</code>"},
    {Holds::TimeSpans, INTEGERS | FLOATS, "time spans",
     "compute a number from them with \"New column from formula\", for example the seconds: "
     "<code>{0}.dt.total_seconds()</code>, or the days: <code>{0}.dt.days</code>"},
    {Holds::TimeSpans, DATES, "time spans",
     "add them to a date with \"New column from formula\", for example "
     "<code>pd.Timestamp('2000-01-01') + {0}</code>"},
    {Holds::Complex, DATES | TIME_SPANS, "complex numbers",
     "replace the numbers by their real part first with \"New column from formula\" (the "
     "new column <b>{0}</b>, the formula <code>np.real({0})</code>)"},
    {Holds::TruthValues, DATES | TIME_SPANS, "truth values",
     "choose another data type, such as Integer or String/Text"},
    {Holds::Periods, DATES, "periods",
     "turn them into the dates they begin at with \"New column from formula\": "
     "<code>{0}.dt.to_timestamp()</code>"},
    {Holds::Periods, TIME_SPANS, "periods", "choose another data type, such as String/Text"},
    {Holds::Intervals, DATES | TIME_SPANS, "intervals",
     "choose another data type, such as String/Text"},
};

// A date as code that the dates of a column of `dtype` can be subtracted
// from: dates with a time zone take one in their zone (`name` is the
// column's escaped name, as the formula reads the column).
inline nb::object start_date_code(nb::handle dtype, nb::handle name) {
    if (nb::getattr(dtype, "tz", nb::none()).is_none())
        return nb::str("pd.Timestamp('2000-01-01')");
    return nb::str("pd.Timestamp('2000-01-01', tz={}.dt.tz)").format(name);
}

// Refuses, before anything runs, a target that pandas cannot make from what
// a changed column holds (dates to Integer, time spans to Datetime, ...),
// naming the column and what to do instead.
inline void refuse_columns_the_target_cannot_take(nb::object step) {
    nb::object selector = step.attr("dtype_selector");
    unsigned family = target_family(selector.attr("dropdown").attr("value"));
    if (family == 0)
        return;
    nb::object df = step.attr("get_df")();
    for (nb::handle column : source_columns_in(step, df)) {
        nb::object dtype = df[column].attr("dtype");
        Holds holds = frw::steps::what_dtype_holds(dtype);
        for (const CastNotTaken &row : CASTS_NOT_TAKEN) {
            if (row.holds != holds || !(row.targets & family))
                continue;
            nb::object name = frw::escape(column);
            frw::raise_frondwise_error(
                nb::str("The column <b>{}</b> holds {}, which <b>{}</b> cannot take.<br>Please "
                        "{}{}")
                    .format(name, row.what, frw::escape(selector_target_name(selector)),
                            bulk() ? "leave it out of the columns, or " : "",
                            nb::str(row.advice).format(name, start_date_code(dtype, name))));
        }
    }
}

// The advice (after "Please ") to `what` with "New column from formula"
// (`when`), whose new column is the column `name` (escaped) and whose
// formula is `formula`; in a bulk change, leaving the column out comes first.
inline nb::object formula_advice(const char *what, const char *when, nb::handle name,
                                 nb::handle formula) {
    return nb::str("{}{} with \"New column from formula\"{} (the new column <b>{}</b>, the "
                   "formula <code>{}</code>)")
        .format(bulk() ? "leave the column out of the columns, or " : "", what, when, name,
                formula);
}

// pandas 2's to_numeric reads a text or a truth value among complex numbers
// as another number (True as the complex number beside it, 'x' as whatever
// its memory held): on that line such a value of a column of Python
// objects that holds complex numbers is refused, named, with the formula
// that takes the real parts of the complex numbers alone.
inline void refuse_text_beside_complex_numbers(nb::handle series, nb::handle column,
                                               nb::object selector) {
    if (frw::pandas_major() >= 3)
        return;
    PyObject *np_bool = frw::import("numpy").attr("bool_").ptr();
    Py_ssize_t first = frw::steps::first_object_cell(series, [np_bool](PyObject *value) {
        return PyUnicode_Check(value) || PyBool_Check(value) ||
               (PyObject *) Py_TYPE(value) == np_bool;
    });
    if (first >= 0) {
        nb::object name = frw::escape(column);
        refuse_value(column, series.attr("iloc")[nb::int_(first)],
                     nb::str("stands among complex numbers, and pandas 2 reads such a value "
                             "wrongly as a number of {}"),
                     selector_target_name(selector),
                     formula_advice(
                         "take the real part of the complex numbers alone first", "", name,
                         nb::str("{}.map(lambda value: value.real if isinstance(value, complex) "
                                 "else value)")
                             .format(name)));
    }
}

// Integer and Float take complex numbers by their real part, where every
// imaginary part is 0 (pandas' own cast drops them, with numpy's warning).
// A value with another imaginary part is refused before anything runs,
// named, with the formula that takes the real parts on purpose.
inline void refuse_imaginary_parts(nb::object step) {
    nb::object selector = step.attr("dtype_selector");
    unsigned family = target_family(selector.attr("dropdown").attr("value"));
    if (!(family & (INTEGERS | FLOATS)))
        return;
    nb::object df = step.attr("get_df")();
    for (nb::handle column : source_columns_in(step, df)) {
        nb::object series = df[column];
        nb::object numbers = complex_numbers(series);
        if (!numbers.is_valid())
            continue;
        refuse_text_beside_complex_numbers(series, column, selector);
        // A missing complex number may have a missing imaginary part.
        nb::object np = frw::import("numpy");
        nb::object imaginary = np.attr("imag")(numbers);
        nb::object present = np.attr("logical_not")(np.attr("isnan")(imaginary));
        nb::object nonzero = np.attr("logical_and")(np.attr("not_equal")(imaginary, 0), present);
        if (!truthy(nonzero.attr("any")()))
            continue;
        nb::object name = frw::escape(column);
        // np.real reads the Python objects of a column as they are: they are
        // parsed first.
        nb::object real = nb::getattr(series.attr("dtype"), "kind", nb::none())
                                  .equal(nb::str("c"))
                              ? nb::object(nb::str("np.real({})").format(name))
                              : nb::object(nb::str("np.real(pd.to_numeric({}, "
                                                   "errors='coerce'))")
                                               .format(name));
        refuse_value(column, first_where(series, nonzero),
                     nb::str("has an imaginary part, which {} cannot hold"),
                     selector_target_name(selector),
                     formula_advice("replace the numbers by their real part", " first", name,
                                    real) +
                         nb::str(", or choose a data type that holds complex numbers, such as "
                                 "Object"));
    }
}

// Categories are found by hashing the values: a column holding lists or
// dicts cannot become one.
inline void refuse_unhashable_categories(nb::object step) {
    nb::object target = step.attr("dtype_selector").attr("dropdown").attr("value");
    if (!target.equal(nb::str("category")))
        return;
    nb::list columns;
    for (nb::handle pair : changed_columns(step))
        columns.append(pair[0]);
    frw::steps::refuse_unhashable_columns(step.attr("get_df")(), columns, "make categories",
                                          "choose another data type");
}

// The step's `_explain_failure`: the columns it changes, read again for the
// first value that the chosen cast cannot take.
inline void explain_failed_cast(nb::object step, nb::object) {
    nb::object selector = step.attr("dtype_selector");
    nb::object target = selector.attr("dropdown").attr("value");
    nb::object name = selector_target_name(selector);
    nb::object kwargs = selector.attr("option_section").attr("get_kwargs")();
    bool lenient = !bulk() && (target.equal(nb::str("int64")) || target.equal(nb::str("float64")));
    nb::object df = step.attr("get_df")();
    for (nb::handle pair : changed_columns(step))
        refuse_unreadable_values(pair[0], df[pair[0]], target, name, lenient, kwargs);
}

// the test setters of the selector, the same in both forms, and the insight.
inline frw::ClassBuilder &def_selector_delegates(frw::ClassBuilder &b) {
    return b
        .def("_explain_failure", &explain_failed_cast, "exception"_a.none(),
             "Names the first value that the chosen cast cannot take.")
        .def("get_transformation_insight", &lost_values_insight,
             "How many values of each changed column could not be read and are now missing.")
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

inline void define_dtype_change(nb::module_ &m, Form f) {
    form() = f;
    m.attr("ADVANCED_SECTION_SEPARATOR") = ADVANCED_SECTION_SEPARATOR;
    if (f == Form::Bulk)
        m.attr("COLUMN_NAME_PLACEHOLDER") = COLUMN_NAME_PLACEHOLDER;
    define_option_widgets(m);
    define_handlers(m);
    define_registry(m);
}

} // namespace dtype_change
