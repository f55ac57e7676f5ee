// The cast table of the data type change, shared by the single-column step
// (frondwise.transformations.type_converter) and the bulk plug-in
// (frondwise.transformation_plugins.multi_type_change): the kinds of source
// dtypes, the cast expressions, the cast handlers and the target registry.
//
// The two forms differ only where the forms differ:
// - a single-column handler names its column as a literal (string_to_code);
//   a bulk handler names the loop variable `column_name`;
// - the single-column "Integer" and "Float" read text leniently (text that is
//   no number becomes missing); every other cast refuses such text.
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

inline bool is_complex_dtype(nb::handle dtype) {
    return nb::getattr(dtype, "kind", nb::none()).equal(nb::str("c"));
}

// Whether a cell of a column of Python objects is a complex number:
// Python's (numpy's complex128 is one) or numpy's complex64.
inline bool is_complex_cell(PyObject *value, PyObject *complex64) {
    return PyComplex_Check(value) || (PyObject *) Py_TYPE(value) == complex64;
}

// Whether `series` holds complex numbers: its dtype is complex, or a cell of
// its Python objects is a complex number. The cells are read in C; nothing
// is parsed.
inline bool holds_complex(nb::handle series) {
    if (is_complex_dtype(series.attr("dtype")))
        return true;
    PyObject *complex64 = frw::import("numpy").attr("complex64").ptr();
    return frw::steps::first_object_cell(series, [complex64](PyObject *value) {
               return is_complex_cell(value, complex64);
           }) >= 0;
}

// Whether any of `columns` of `df` holds complex numbers.
inline bool holds_complex_numbers(nb::handle df, nb::handle columns) {
    for (nb::handle column : columns)
        if (holds_complex(df[column]))
            return true;
    return false;
}

// The real part of complex `numbers` as a Series of their rows (np.real
// gives an array): a cast of it to a real type then keeps numpy's warning
// about discarded imaginary parts out, where every imaginary part is 0.
// pandas counts a complex number with a missing part as missing, though its
// real part may be a number (complex(1, nan)): such a value stays missing.
inline nb::object real_part(nb::handle numbers) {
    return frw::from("pandas", "Series")(frw::import("numpy").attr("real")(numbers),
                                         "index"_a = numbers.attr("index"))
        .attr("where")(numbers.attr("notna")());
}

// The column as numbers: text is parsed (leniently: unparsable text becomes
// missing), numbers, booleans and dates are taken as they are. Where the
// column holds complex numbers (whose imaginary parts the step has found to
// be 0), their real part; in a bulk selection of several dtypes only the
// columns that hold them take it (np.real makes nullable numbers objects).
// A complex number that pandas counts as missing stays missing where the
// column has missing values: its real part alone may be a number
// (complex(1, nan)). Python objects come here parsed, which makes such a
// value missing as a whole.
inline nb::object numeric_values(nb::handle handler, bool lenient) {
    nb::object dtype = handler.attr("source_dtype");
    nb::object column = column_access(handler);
    nb::object values = column;
    if (source_kind(dtype) == Kind::Text)
        values = nb::str("pd.to_numeric({}{})").format(values, lenient ? ", errors='coerce'" : "");
    if (!truthy(nb::getattr(handler, "_holds_complex", nb::bool_(false))))
        return values;
    bool missing = truthy(handler.attr("has_na"));
    if (nb::isinstance<nb::str>(dtype))
        return nb::str("{}.pipe(lambda numbers: pd.Series(np.real(numbers), index=numbers.index)"
                       "{} if numbers.dtype.kind == 'c' else numbers)")
            .format(values, missing ? ".where(numbers.notna())" : "");
    nb::object real =
        nb::str("pd.Series(np.real({}), index={}.index)").format(values, frw::steps::df_old());
    if (missing && is_complex_dtype(dtype))
        real = real + nb::str(".where({}.notna())").format(column);
    return real;
}

// An integer cast to the numpy dtype `target` ("int64", "uint16", ...). The
// nullable dtype (Int64, UInt16, ...) checks every value: a fraction, or a
// value that does not fit, raises. Without missing values the checked result
// is then made the numpy dtype, unless the source casts to it safely anyway.
//
// A column of text is parsed when the code runs, and parsing can make
// missing values the column did not have (text that is no number with
// errors='coerce', an empty text always). The parsed values of each column
// themselves then choose: the numpy dtype when none is missing, the nullable
// one otherwise.
inline nb::object integer_cast(nb::handle handler, nb::str target, bool lenient) {
    nb::object nullable = target.attr("replace")("uint", "UInt").attr("replace")("int", "Int");
    nb::object values = numeric_values(handler, lenient);
    if (truthy(handler.attr("has_na")))
        return astype(values, nullable);
    nb::object dtype = handler.attr("source_dtype");
    Kind kind = source_kind(dtype);
    if (kind == Kind::Text)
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

// ---------------------------------------------------------------- the registry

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

// The label of the target chosen in a selector's dropdown.
inline nb::object selector_target_name(nb::object self) {
    return module_attr("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")]["name"];
}

} // namespace dtype_change
