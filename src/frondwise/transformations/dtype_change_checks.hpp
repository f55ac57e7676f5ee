// The checks of a data type change, made before its cast runs: the targets
// a column's dtype cannot take, the values a cast cannot take (out of
// range, not whole, with an imaginary part, without a hash) or would read
// wrongly or not at all (texts as truth values) and, after a cast failed, the
// first value that explains it.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "dtype_casts.hpp"
#include "once_per_execute.hpp"
#include "truth_texts.hpp"

namespace dtype_change {

// ---------------------------------------------------------------- the changed columns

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

// Refuses the separator entry of the target dropdown of a step's selector.
inline void refuse_separator(nb::handle step, const char *columns) {
    nb::object target = step.attr("dtype_selector").attr("dropdown").attr("value");
    if (target.equal(nb::str(ADVANCED_SECTION_SEPARATOR)))
        frw::raise_frondwise_error(
            nb::str("The entry <b>---- advanced options ----</b> is a separator, not a data "
                    "type.<br>Please select the data type to change the {} to.")
                .format(columns));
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

// Whether `value` is a text: a str or a bytes value (numpy's among them).
inline bool is_text_value(nb::handle value) {
    return nb::isinstance<nb::str>(value) || nb::isinstance<nb::bytes>(value);
}

// Refuses `value` of the column `column` where it is a real number of a type
// that pandas' to_numeric does not read (a Fraction): the refusal names the
// type and offers the formula that changes such numbers into floats.
// `beside` follows the target's name (" beside complex numbers" or "").
// Returns for any other value, numpy's time spans among them (numpy counts
// them as integers, a table shows them as time spans).
inline void refuse_number_pandas_does_not_read(nb::handle column, nb::handle value,
                                               nb::handle target_name, const char *beside) {
    if (is_text_value(value) || !frw::is_instance(value, frw::from("numbers", "Real")) ||
        frw::is_instance(value, frw::from("numpy", "timedelta64")))
        return;
    nb::object type = value.type().attr("__name__");
    nb::object name = frw::escape(column);
    refuse_value(column, value,
                 nb::str("is a number of the type <b>{}</b>, which pandas does not read, so {{}} "
                         "cannot take it{}")
                     .format(frw::escape(type), beside),
                 target_name,
                 formula_advice("change such numbers into floats", " first", name,
                                nb::str("{}.map(lambda value: float(value) if "
                                        "type(value).__name__ == {} else value)")
                                    .format(name, frw::escape(frw::to_code(type)))));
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
            refuse_number_pandas_does_not_read(column, value, target_name, "");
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
    if (is_complex_dtype(numbers.attr("dtype")))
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
        if (is_complex_dtype(numbers.attr("dtype")))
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

// ---------------------------------------------------------------- numbers as nanoseconds

// Datetime and Timedelta read numbers as nanoseconds (since 1970-01-01 for
// dates) of 64 bits: from -(2**63 - 1) to 2**63 - 1, -2**63 standing for a
// missing value. Beyond that pandas fails, or makes the number missing (with
// numpy's warning for a float), or, pandas 2.2 for a time span of an
// unsigned integer, another time span, as the number's dtype and the target
// happen to take it. Both targets refuse such a number of a number column
// alike before the step runs, the first one named with the range. (A column
// of Python objects is parsed, and its first number beyond the range named,
// when the cast fails on it; with a format, Datetime reads numbers as the
// text they are written as.)
inline void refuse_numbers_beyond_nanoseconds(nb::object step) {
    nb::object selector = step.attr("dtype_selector");
    unsigned family = target_family(selector.attr("dropdown").attr("value"));
    if (!(family & (DATES | TIME_SPANS)) ||
        truthy(selector.attr("option_section").attr("get_kwargs")().attr("get")("format")))
        return;
    nb::object np = frw::import("numpy");
    nb::object df = step.attr("get_df")();
    for (nb::handle column : source_columns_in(step, df)) {
        nb::object series = df[column];
        nb::object dtype = series.attr("dtype");
        if (source_kind(dtype) != Kind::Numeric || is_complex_dtype(dtype))
            continue;
        // The limits in the column's own kind of number: a comparison of
        // 64-bit integers through floats would round 2**63 - 1 up.
        nb::object kind = nb::getattr(dtype, "numpy_dtype", dtype).attr("kind");
        nb::object low, high;
        if (kind.equal(nb::str("f"))) {
            high = np.attr("nextafter")(np.attr("float64")(9223372036854775808.0), 0);
            low = high.attr("__neg__")();
        } else if (kind.equal(nb::str("u"))) {
            low = np.attr("uint64")(0);
            high = np.attr("uint64")(nb::int_(INT64_MAX));
        } else {
            low = np.attr("int64")(nb::int_(-INT64_MAX));
            high = np.attr("int64")(nb::int_(INT64_MAX));
        }
        nb::object outside = first_outside(series, series, low, high);
        if (outside.is_valid())
            refuse_value(column, outside,
                         nb::str("is outside the range of {{}}, which reads numbers as "
                                 "nanoseconds{}, from {:,} to {:,}")
                             .format(family == DATES ? " since 1970-01-01" : "", -INT64_MAX,
                                     INT64_MAX),
                         selector_target_name(selector),
                         "change or remove such values first, for example with \"Replace "
                         "exact values\"");
    }
}

// ---------------------------------------------------------------- complex numbers

// Whether the cast to `target` (a registry key) reads text leniently: the
// single-column "Integer" and "Float" make text that is no number missing.
inline bool lenient_target(nb::handle target) {
    return !bulk() && (target.equal(nb::str("int64")) || target.equal(nb::str("float64")));
}

// What a column of Python objects holds beside its complex numbers, read
// from its cells in C. Numbers (Python's int and float, numpy's numbers but
// its time spans) and missing values (None, pd.NA, an empty text or bytes
// value) pandas reads as they are; texts (str and bytes, numpy's among them)
// and values of other types it is asked about (`asked`: their positions).
struct CellsBesideComplex {
    bool complex = false;
    // The first complex number with an imaginary part other than 0; one
    // with a missing part is missing to pandas.
    Py_ssize_t imaginary = -1;
    // The first str, the first bytes value and the first truth value.
    Py_ssize_t text = -1, bytes = -1, truth = -1;
    nb::list asked;
};

inline CellsBesideComplex cells_beside_complex(nb::handle series) {
    nb::object np = frw::import("numpy");
    PyObject *complex64 = np.attr("complex64").ptr();
    PyObject *np_bool = np.attr("bool_").ptr();
    PyObject *time_span = np.attr("timedelta64").ptr();
    PyTypeObject *np_number = (PyTypeObject *) np.attr("number").ptr();
    PyObject *na = frw::from("pandas", "NA").ptr();
    CellsBesideComplex cells;
    frw::steps::visit_object_cells(series, [&](Py_ssize_t row, PyObject *value) {
        if (is_complex_cell(value, complex64)) {
            cells.complex = true;
            Py_complex number = PyComplex_AsCComplex(value);
            if (number.real == -1.0 && PyErr_Occurred())
                throw nb::python_error();
            if (cells.imaginary < 0 && number.imag != 0 && !std::isnan(number.imag) &&
                !std::isnan(number.real))
                cells.imaginary = row;
            return false;
        }
        PyTypeObject *type = Py_TYPE(value);
        if (value == Py_None || value == na || PyFloat_Check(value) ||
            (PyLong_Check(value) && !PyBool_Check(value)) ||
            (PyType_IsSubtype(type, np_number) && (PyObject *) type != time_span))
            return false;
        if (PyBool_Check(value) || (PyObject *) type == np_bool) {
            if (cells.truth < 0)
                cells.truth = row;
            return false;
        }
        bool text = PyUnicode_Check(value);
        if (text || PyBytes_Check(value)) {
            if ((text ? PyUnicode_GetLength(value) : PyBytes_GET_SIZE(value)) == 0)
                return false;
            Py_ssize_t &first = text ? cells.text : cells.bytes;
            if (first < 0)
                first = row;
        }
        cells.asked.append(row);
        return false;
    });
    return cells;
}

// Of `values` (Python objects without complex numbers), the first that
// pandas' to_numeric cannot read as a number; invalid (nb::object()) when
// it reads them all.
inline nb::object first_no_number(nb::handle values) {
    nb::object pd = frw::import("pandas");
    // pandas reads some values as missing without complaint (pd.NA): the
    // values it read as missing are asked again, one by one.
    nb::object candidates;
    try {
        candidates = pd.attr("to_numeric")(values, "errors"_a = "coerce").attr("isna")();
    } catch (nb::python_error &e) {
        // A value no number can be made of even leniently (a list).
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError))
            throw;
        candidates = frw::from("pandas", "Series")(true, "index"_a = values.attr("index"));
    }
    return first_unreadable(values, candidates, [&](nb::handle one) { pd.attr("to_numeric")(one); });
}

// Which values pandas' to_numeric reads wrongly among complex numbers, as
// the installed pandas does: one that leaves the complex number of a text, a
// bytes value or a truth value unwritten gives whatever its buffer held
// before. Asked once for each of these kinds, of a probe whose numbers are
// known, in both of to_numeric's modes, each run in a buffer that has just
// held other numbers; the installed pandas does not change while the module
// lives.
struct Misreads {
    bool text = false, bytes = false, truth = false;
};

inline Misreads misreads_beside_complex() {
    enum : int { TEXT = 1, BYTES = 2, TRUTH = 4, ASKED = 8 };
    static int known = 0;
    if (!known) {
        nb::object np = frw::import("numpy"), pd = frw::import("pandas");
        nb::object Complex = frw::builtin("complex");
        struct Probe {
            int kind;
            std::vector<std::pair<nb::object, double>> values;
        };
        const Probe probes[] = {
            {TEXT,
             {{nb::str("7.25"), 7.25}, {nb::str(" 7.25"), 7.25}, {nb::str("7"), 7.0},
              {nb::str("inf"), HUGE_VAL}}},
            {BYTES, {{nb::bytes("7.25"), 7.25}, {np.attr("bytes_")(nb::bytes("7")), 7.0}}},
            {TRUTH, {{nb::bool_(true), 1.0}, {np.attr("True_"), 1.0}}},
        };
        int wrong = ASKED;
        for (const Probe &probe : probes) {
            nb::list cells, numbers;
            cells.append(Complex(0.5, 0));
            numbers.append(Complex(0.5, 0));
            for (const auto &[value, number] : probe.values) {
                cells.append(value);
                numbers.append(Complex(number, 0));
            }
            for (const char *errors : {"raise", "coerce"}) {
                np.attr("full")(nb::len(cells), Complex(-3.5, 9.25));
                nb::object read;
                try {
                    read = pd.attr("to_numeric")(
                               frw::from("pandas", "Series")(cells, "dtype"_a = "object"),
                               "errors"_a = errors)
                               .attr("tolist")();
                } catch (nb::python_error &e) {
                    // A pandas that reads none of them as numbers here reads
                    // none of them right.
                    if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError))
                        throw;
                    wrong |= probe.kind;
                    break;
                }
                if (!read.equal(numbers))
                    wrong |= probe.kind;
            }
        }
        known = wrong;
    }
    return {(known & TEXT) != 0, (known & BYTES) != 0, (known & TRUTH) != 0};
}

// Refuses `value` of the column `column`, a value beside complex numbers
// that pandas' to_numeric cannot read, saying what it is: a text that spells
// no number, a number of a type pandas does not read, or a value of another
// type. `alone` is the formula that replaces each complex number by its real
// part.
[[noreturn]] inline void refuse_no_number_beside_complex(nb::handle column, nb::handle value,
                                                         nb::handle target,
                                                         nb::handle target_name,
                                                         nb::handle alone) {
    refuse_number_pandas_does_not_read(column, value, target_name, " beside complex numbers");
    bool text = is_text_value(value);
    nb::str problem =
        text ? nb::str("is not a number, which {} cannot take beside complex numbers")
             : nb::str("is a value of the type <b>{}</b>, not a number, which {{}} cannot take "
                       "beside complex numbers")
                   .format(frw::escape(value.type().attr("__name__")));
    if (lenient_target(target))
        refuse_value(column, value, problem, target_name,
                     formula_advice("replace each complex number by its real part", " first",
                                    frw::escape(column), alone) +
                         nb::str("; <b>{}</b> then makes the {} that is no number missing")
                             .format(frw::escape(target_name), text ? "text" : "value"));
    refuse_value(column, value, problem, target_name,
                 nb::str("{}{}")
                     .format(bulk() ? "leave the column out of the columns, or " : "",
                             text ? "clean the column first, for example with \"Find and "
                                    "replace text\""
                                  : "change or remove such values first, for example with "
                                    "\"Replace exact values\""));
}

// Integer and Float take complex numbers by their real part, where every
// imaginary part is 0 (pandas' own cast drops them, with numpy's warning).
// Before anything runs, the first value of a column of complex numbers that
// the cast cannot take is refused, named:
// - among Python objects, a value pandas reads no number from ('x', a date,
//   a Fraction): pandas fails on it, and where it is to make it missing
//   (errors='coerce') it gives whatever its buffer held instead;
// - among Python objects, a text (str or bytes) or a truth value, where the
//   installed pandas reads such values wrongly beside complex numbers;
// - a value with an imaginary part other than 0, with the formula that takes
//   the real parts on purpose.
// The cells of a column of objects are read in C; only its texts and values
// of other types are parsed.
inline void refuse_values_beside_complex(nb::handle series, nb::handle column,
                                         nb::object selector) {
    nb::object name = frw::escape(column);
    nb::object target = selector.attr("dropdown").attr("value");
    nb::object target_name = selector_target_name(selector);
    nb::object real;
    nb::object imaginary;
    if (is_complex_dtype(series.attr("dtype"))) {
        nb::object np = frw::import("numpy");
        nb::object parts = np.attr("imag")(series.attr("to_numpy")());
        nb::object nonzero = np.attr("logical_and")(np.attr("not_equal")(parts, 0),
                                                    series.attr("notna")().attr("to_numpy")());
        if (truthy(nonzero.attr("any")()))
            imaginary = first_where(series, nonzero);
        real = nb::str("np.real({})").format(name);
    } else {
        CellsBesideComplex cells = cells_beside_complex(series);
        if (!cells.complex)
            return;
        nb::object alone =
            nb::str("{}.map(lambda value: value.real if isinstance(value, complex) else value)")
                .format(name);
        if (nb::len(cells.asked) > 0) {
            nb::object value = first_no_number(series.attr("iloc")[cells.asked]);
            if (value.is_valid())
                refuse_no_number_beside_complex(column, value, target, target_name, alone);
        }
        Misreads misreads = misreads_beside_complex();
        Py_ssize_t misread = -1;
        for (auto [wrong, first] : {std::pair{misreads.text, cells.text},
                                    std::pair{misreads.bytes, cells.bytes},
                                    std::pair{misreads.truth, cells.truth}})
            if (wrong && first >= 0 && (misread < 0 || first < misread))
                misread = first;
        if (misread >= 0)
            refuse_value(column, series.attr("iloc")[nb::int_(misread)],
                         nb::str("stands among complex numbers, and pandas {} reads such a value "
                                 "wrongly as a number of {{}}")
                             .format(frw::import("pandas").attr("__version__")),
                         target_name,
                         formula_advice("replace each complex number by its real part",
                                        " first", name, alone));
        if (cells.imaginary >= 0)
            imaginary = series.attr("iloc")[nb::int_(cells.imaginary)];
        // np.real reads the Python objects of a column as they are: they are
        // parsed first.
        real = nb::str("np.real(pd.to_numeric({}, errors='coerce'))").format(name);
    }
    if (imaginary.is_valid())
        refuse_value(column, imaginary, nb::str("has an imaginary part, which {} cannot hold"),
                     target_name,
                     formula_advice("replace the numbers by their real part", " first", name,
                                    real) +
                         nb::str(", or choose a data type that holds complex numbers, such as "
                                 "Object"));
}

// The changed columns that hold complex numbers, for an Integer or a Float.
inline void refuse_values_beside_complex_numbers(nb::object step) {
    nb::object selector = step.attr("dtype_selector");
    unsigned family = target_family(selector.attr("dropdown").attr("value"));
    if (!(family & (INTEGERS | FLOATS)))
        return;
    nb::object df = step.attr("get_df")();
    for (nb::handle column : source_columns_in(step, df))
        refuse_values_beside_complex(df[column], column, selector);
}

// Categories are found by hashing the values and kept in an index: a
// column holding lists or dicts cannot become one, nor one of 16-bit floats.
inline void refuse_unhashable_categories(nb::object step) {
    nb::object target = step.attr("dtype_selector").attr("dropdown").attr("value");
    if (!target.equal(nb::str("category")))
        return;
    nb::list columns;
    for (nb::handle pair : changed_columns(step))
        columns.append(pair[0]);
    frw::steps::refuse_16_bit_float_keys(step.attr("get_df")(), columns, "make categories",
                                         "choose another data type");
    frw::steps::refuse_unhashable_columns(step.attr("get_df")(), columns, "make categories",
                                          "choose another data type");
}

// ---------------------------------------------------------------- texts as truth values

// The changed columns of texts that Boolean would read wrongly or not at
// all, refused by name (truth_texts.hpp). How the cast reads texts depends
// on whether the changed columns hold missing values, as its code does.
inline void refuse_texts_boolean_misreads(nb::object step) {
    nb::object selector = step.attr("dtype_selector");
    if (!selector.attr("dropdown").attr("value").equal(nb::str("bool")))
        return;
    bool missing = truthy(selector.attr("dtype_change_handler").attr("has_na"));
    nb::object df = step.attr("get_df")();
    for (nb::handle column : source_columns_in(step, df))
        refuse_texts_boolean_misreads(step, df, column, missing);
}

// ---------------------------------------------------------------- once per Execute

// The checks of the changed columns before the cast runs. Those that read
// their values Execute makes once: the code preview refreshed after the
// step ran takes them as made for the same frame, columns and target
// (once_per_execute.hpp). While the form opens (the preview after its
// render) they wait for Execute or for the form's next change.
inline void refuse_what_the_cast_cannot_take(nb::object step) {
    refuse_columns_the_target_cannot_take(step);
    if (frw::steps::is_opening(step))
        return;
    frw::steps::OncePerExecute once(step, [&] {
        nb::list sources;
        for (nb::handle pair : changed_columns(step))
            sources.append(pair[0]);
        return nb::make_tuple(frw::builtin("id")(step.attr("get_df")()), nb::tuple(sources),
                              step.attr("dtype_selector").attr("dropdown").attr("value"));
    });
    if (once.checked())
        return;
    refuse_values_beside_complex_numbers(step);
    refuse_values_beyond_float_range(step);
    refuse_numbers_beyond_nanoseconds(step);
    refuse_unhashable_categories(step);
    refuse_texts_boolean_misreads(step);
    once.passed();
}

// The step's `_explain_failure`: the columns it changes, read again for the
// first value that the chosen cast cannot take.
inline void explain_failed_cast(nb::object step, nb::object) {
    nb::object selector = step.attr("dtype_selector");
    nb::object target = selector.attr("dropdown").attr("value");
    nb::object name = selector_target_name(selector);
    nb::object kwargs = selector.attr("option_section").attr("get_kwargs")();
    nb::object df = step.attr("get_df")();
    for (nb::handle pair : changed_columns(step))
        refuse_unreadable_values(pair[0], df[pair[0]], target, name, lenient_target(target),
                                 kwargs);
}

} // namespace dtype_change
