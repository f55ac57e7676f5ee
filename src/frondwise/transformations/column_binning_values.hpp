// What the bins read from the chosen column, and the values pandas cannot
// bin. A column of Python objects is scanned cell by cell in C, once per
// Execute: which kinds of values it holds and where the first value of each
// kind that needs a word stands. Numbers and truth values are binned as the
// numbers they are (pd.to_numeric); Decimal numbers, fractions and NaT
// beside numbers as they are stored, where pandas' cut compares them. A
// value pandas cannot bin is refused only for the shapes of the pd.cut /
// pd.qcut call it fails in (a number of bins, a list of edges, intervals,
// quantiles), with the value, its row and what to change. The checks of the
// values run at Execute only; the form's edits and its code preview read no
// column of Python objects (object_cells).
#pragma once

#include "column_binning_labels.hpp"
#include "dtype_groups.hpp"
#include "once_per_execute.hpp"

#include <cmath>

namespace binning {

// The shape of the strategy's call: pd.cut with a number of bins, with a
// list of edges (typed, fixed-interval or touching intervals), with an
// IntervalIndex (intervals apart), or pd.qcut.
enum class Shape { Count, Edges, Intervals, Quantiles };

// The bin type's call as the form gives it.
struct Form {
    Shape shape = Shape::Count;
    // The number of bins or quantiles, or the list typed; None for the other
    // bin types.
    nb::object count = nb::none();
    // Fixed-interval bins that start or end at the column's own limit.
    bool limits_from_column = false;
};

// ---------------------------------------------------------------- the cells of Python objects

enum CellKind : unsigned {
    CELL_NUMBER = 1,
    CELL_TRUTH = 2,
    CELL_DECIMAL = 4,
    CELL_NAT = 8,
    CELL_COMPLEX = 16,
    CELL_OTHER = 32,
    CELL_FRACTION = 64,
};

// What a column of Python objects holds. Missing values are None, NaN,
// pd.NA, NaT and Decimal's NaN, as pandas' isna reads them; positions are
// -1 where no cell is of that kind.
struct ObjectCells {
    unsigned kinds = 0;
    Py_ssize_t values = 0, missing = 0;
    Py_ssize_t first_missing = -1, first_decimal = -1, first_nat = -1, first_infinite = -1,
               first_beyond_64_bits = -1, first_fraction = -1;
};

// Whether a Python int fits numpy's 64-bit integers, signed or unsigned.
inline bool fits_64_bits(PyObject *value) {
    int overflow = 0;
    PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow == 0)
        return true;
    if (overflow < 0)
        return false;
    PyLong_AsUnsignedLongLong(value);
    if (!PyErr_Occurred())
        return true;
    // The OverflowError is the answer.
    PyErr_Clear();
    return false;
}

// The scan stops at the first value of another kind (text, a date, a list):
// the column is refused for it, whatever else it holds.
inline ObjectCells scan_object_cells(nb::handle series) {
    ObjectCells cells;
    nb::object np = frw::import("numpy");
    nb::object na = frw::from("pandas", "NA"), nat = frw::from("pandas", "NaT");
    nb::object decimal = frw::from("decimal", "Decimal");
    auto type = [](nb::handle t) { return reinterpret_cast<PyTypeObject *>(t.ptr()); };
    PyTypeObject *np_bool = type(np.attr("bool_")), *np_integer = type(np.attr("integer")),
                 *np_floating = type(np.attr("floating")),
                 *np_complex = type(np.attr("complexfloating")),
                 *np_datetime = type(np.attr("datetime64")),
                 *np_timedelta = type(np.attr("timedelta64")), *decimal_type = type(decimal),
                 *fraction_type = type(frw::from("fractions", "Fraction"));
    auto first = [](Py_ssize_t &at, Py_ssize_t position) {
        if (at < 0)
            at = position;
    };
    auto missing = [&](Py_ssize_t position) {
        ++cells.missing;
        first(cells.first_missing, position);
        return false;
    };
    auto value = [&](unsigned kind) {
        cells.kinds |= kind;
        ++cells.values;
        return false;
    };
    auto real = [&](double number, Py_ssize_t position) {
        if (std::isnan(number))
            return missing(position);
        if (std::isinf(number))
            first(cells.first_infinite, position);
        return value(CELL_NUMBER);
    };
    frw::steps::visit_object_cells(series, [&](Py_ssize_t position, PyObject *cell) {
        if (cell == Py_None || cell == na.ptr())
            return missing(position);
        if (PyFloat_Check(cell))
            return real(PyFloat_AS_DOUBLE(cell), position);
        if (PyBool_Check(cell) || PyObject_TypeCheck(cell, np_bool))
            return value(CELL_TRUTH);
        if (PyLong_Check(cell)) {
            if (!fits_64_bits(cell))
                first(cells.first_beyond_64_bits, position);
            return value(CELL_NUMBER);
        }
        if (PyObject_TypeCheck(cell, np_integer))
            return value(CELL_NUMBER);
        if (PyObject_TypeCheck(cell, np_floating)) {
            double number = PyFloat_AsDouble(cell);
            if (number == -1.0 && PyErr_Occurred())
                throw nb::python_error();
            return real(number, position);
        }
        bool numpy_time = PyObject_TypeCheck(cell, np_datetime) ||
                          PyObject_TypeCheck(cell, np_timedelta);
        if (cell == nat.ptr() || (numpy_time && frw::truthy(np.attr("isnat")(nb::handle(cell))))) {
            cells.kinds |= CELL_NAT;
            first(cells.first_nat, position);
            return missing(position);
        }
        if (PyComplex_Check(cell) || PyObject_TypeCheck(cell, np_complex))
            return value(CELL_COMPLEX);
        if (PyObject_TypeCheck(cell, decimal_type)) {
            cells.kinds |= CELL_DECIMAL;
            first(cells.first_decimal, position);
            if (frw::truthy(nb::handle(cell).attr("is_nan")()))
                return missing(position);
            return value(CELL_DECIMAL);
        }
        if (PyObject_TypeCheck(cell, fraction_type)) {
            first(cells.first_fraction, position);
            return value(CELL_FRACTION);
        }
        cells.kinds |= CELL_OTHER;
        return true;
    });
    return cells;
}

// ---------------------------------------------------------------- the column as the bins read it

inline nb::object chosen_column(nb::handle step) {
    return step.attr("column_selector").attr("value");
}

// What the values read of the chosen column depend on: the frame and the
// column.
inline nb::object column_inputs(nb::handle step) {
    return nb::make_tuple(frw::builtin("id")(step.attr("get_df")()), chosen_column(step));
}

inline bool holds_objects(nb::handle series) {
    return frw::steps::what_dtype_holds(series.attr("dtype")) == frw::steps::Holds::Objects;
}

// The last scan of the step's column, kept for the code preview: (a weak
// reference to the frame, the column, the cells, and a dict of the
// column's smallest and largest value once read, under "min" and "max").
const char *const SCANNED_CELLS = "_frw_scanned_cells";

[[noreturn]] inline void say_that_execute_reads(nb::handle step) {
    frw::raise_frondwise_error(
        nb::str("The column <b>{}</b> holds Python objects, whose values Execute reads before it "
                "writes the code.")
            .format(frw::escape(step.attr("column_selector").attr("value"))));
}

// The cells of the chosen column `series` of Python objects. Execute scans
// them once (made_once_per_execute), and so does the step's code asked
// outside the preview. The code preview reads no column: it takes the last
// scan of the same frame's column, and where there is none it says that
// Execute writes the code. The checks never take that scan.
inline ObjectCells object_cells(nb::handle step, nb::handle series) {
    nb::object df = step.attr("get_df")();
    auto scan = [&] {
        auto release = [](void *cells) noexcept { delete static_cast<ObjectCells *>(cells); };
        nb::object cells = nb::capsule(new ObjectCells(scan_object_cells(series)), release);
        step.attr(SCANNED_CELLS) = nb::make_tuple(frw::import("weakref").attr("ref")(df),
                                                  chosen_column(step), cells, nb::dict());
        return cells;
    };
    nb::object made;
    if (frw::steps::is_executing(step)) {
        made = frw::steps::made_once_per_execute(
            step, "binned_cells", [&] { return column_inputs(step); }, scan);
    } else if (frw::steps::is_previewing(step)) {
        nb::object kept = nb::getattr(step, SCANNED_CELLS, nb::none());
        if (kept.is_none() || !kept[0]().is(df) || !frw::same_label(kept[1], chosen_column(step)))
            say_that_execute_reads(step);
        made = kept[2];
    } else {
        made = scan();
    }
    return *static_cast<ObjectCells *>(nb::borrow<nb::capsule>(made).data());
}

// The smallest or largest value (`reduce`: "min" or "max") of the chosen
// column as the bins read it, which the edges of fixed-interval bins take
// where their limit is left empty. A column of Python objects is read
// outside the code preview only, and its limit kept with its scan: the
// preview takes it from there.
inline nb::object column_limit(nb::handle step, const char *reduce) {
    nb::object series = step.attr("get_df")()[chosen_column(step)];
    if (!holds_objects(series))
        return step.attr("get_series")().attr(reduce)();
    object_cells(step, series);
    nb::object limits = nb::getattr(step, SCANNED_CELLS)[3];
    if (frw::steps::is_previewing(step) && !frw::steps::is_executing(step)) {
        if (!truthy(limits.attr("__contains__")(reduce)))
            say_that_execute_reads(step);
        return limits[reduce];
    }
    nb::object value = step.attr("get_series")().attr(reduce)();
    limits[reduce] = value;
    return value;
}

// Whether the bins read the column through pd.to_numeric: Python objects
// that are numbers or truth values (or only missing values). pandas' cut
// and qcut compare such objects as they are, and put numbers into the
// wrong bins where a NaN is among them (9.0 of [1.0, nan, 9.0] into the
// first), fail on None, pd.NA and numpy's truth values, and find no value in
// interval bins; as numbers every value lands where it belongs.
inline bool reads_as_numbers(const ObjectCells &cells) {
    return (cells.kinds & ~(CELL_NUMBER | CELL_TRUTH)) == 0;
}

inline bool binned_as_numbers(nb::handle step, nb::handle series) {
    return holds_objects(series) && reads_as_numbers(object_cells(step, series));
}

// The chosen column as the code reads it: DF_OLD[<literal of the column>],
// inside pd.to_numeric(...) where the column is binned as numbers.
inline nb::object source_code(nb::handle step) {
    nb::object code = frw::steps::column_access_code(chosen_column(step));
    if (!binned_as_numbers(step, step.attr("get_df")()[chosen_column(step)]))
        return code;
    return nb::str("pd.to_numeric({})").format(code);
}

// ---------------------------------------------------------------- naming values

// The row at `position` of the chosen column, in a message.
inline nb::object chosen_row_text(nb::handle step, Py_ssize_t position) {
    return frw::steps::row_text(step.attr("get_df")(), position);
}

inline nb::object cell_text(nb::handle series, Py_ssize_t position) {
    return nb::str("<b>{}</b>").format(frw::escape(series.attr("iloc")[nb::int_(position)]));
}

inline nb::object column_text(nb::handle step) {
    return nb::str("<b>{}</b>").format(frw::escape(chosen_column(step)));
}

// What a column that bins cannot divide holds, in words: the kinds of its
// values for Python objects, else what its data type holds.
inline nb::object held_values_text(nb::handle series) {
    using frw::steps::Holds;
    nb::object dtype = series.attr("dtype");
    const std::pair<Holds, const char *> BY_DTYPE[] = {{Holds::Complex, "complex numbers"},
                                                       {Holds::Categories, "categories"},
                                                       {Holds::Periods, "periods"},
                                                       {Holds::Intervals, "intervals"}};
    Holds holds = frw::steps::what_dtype_holds(dtype);
    for (const auto &[dtype_holds, text] : BY_DTYPE)
        if (holds == dtype_holds)
            return nb::str(text);
    if (holds == Holds::Objects)
        return frw::steps::value_kinds::held_objects_text(series);
    return nb::str(frw::steps::classify_dtype(dtype) == frw::steps::DtypeGroup::Text
                       ? "text"
                       : "values of another kind");
}

// ---------------------------------------------------------------- values without ranges

// Bins are ranges of numbers, truth values (0 and 1), dates or time spans:
// a column of other values (text, categories, complex numbers, lists, ...)
// is refused before pandas fails on it. A column of Python objects is judged
// by its cells, which only Execute's checks read (`cells`): numbers, truth
// values, Decimal numbers and NaT (only missing values: the check of the
// values to bin says so). Two kinds of values pandas cannot bin as they are
// are refused too, asking for the change to Float: 16-bit floats, which its
// index of the bins' edges cannot hold, and nullable truth values with a
// missing value, which pandas cannot make a number.
inline void refuse_values_without_ranges(nb::handle self, bool cells) {
    using frw::steps::DtypeGroup;
    nb::object column = self.attr("column_selector").attr("value");
    nb::object df = self.attr("get_df")();
    if (column.is_none() || !truthy(df.attr("columns").attr("__contains__")(column)))
        return;
    nb::object series = df[column];
    bool objects = holds_objects(series);
    if (objects && !cells)
        return;
    nb::object dtype = series.attr("dtype");
    DtypeGroup group = frw::steps::classify_dtype(dtype);
    bool complex = nb::getattr(dtype, "kind", nb::none()).equal(nb::str("c"));
    bool ranges =
        objects ? (object_cells(self, series).kinds & (CELL_OTHER | CELL_COMPLEX)) == 0
                : (frw::steps::is_number_group(group) && !complex) || group == DtypeGroup::Bool ||
                      group == DtypeGroup::Datetime || group == DtypeGroup::Timedelta;
    const char *numbers_pandas_cannot_bin = nullptr;
    if (dtype.equal(frw::import("numpy").attr("dtype")("float16")))
        numbers_pandas_cannot_bin = "16-bit floats, for which pandas cannot make bins";
    if (cells && group == DtypeGroup::Bool && truthy(series.attr("isna")().attr("any")()))
        numbers_pandas_cannot_bin = "truth values with missing values, which pandas cannot read "
                                    "as numbers to place them in bins";
    if (!ranges)
        frw::raise_frondwise_error(
            nb::str("The column <b>{}</b> (data type <b>{}</b>) holds {}, which bins cannot "
                    "divide into ranges.<br>Please choose a column of numbers, truth values, "
                    "dates or time spans, or change the column's data type first with \"Change "
                    "data type\"")
                .format(frw::escape(column), frw::escape(nb::str(dtype)),
                        held_values_text(series)));
    if (numbers_pandas_cannot_bin)
        frw::raise_frondwise_error(
            nb::str("The column <b>{}</b> (data type <b>{}</b>) holds {}.<br>Please change the "
                    "column's data type to <b>Float</b> first with \"Change data type\"")
                .format(frw::escape(column), frw::escape(nb::str(dtype)),
                        numbers_pandas_cannot_bin));
}

// ---------------------------------------------------------------- infinite values

// The position of the first infinite value of the column `series`, -1
// where it holds none (only floats and Python objects can).
inline Py_ssize_t first_infinite(nb::handle step, nb::handle series) {
    if (holds_objects(series))
        return object_cells(step, series).first_infinite;
    if (!frw::truthy(frw::from("pandas.api.types", "is_float_dtype")(series.attr("dtype"))))
        return -1;
    nb::object np = frw::import("numpy");
    nb::object infinite = np.attr("isinf")(series.attr("to_numpy")(
        "dtype"_a = "float64", "na_value"_a = np.attr("nan")));
    if (!frw::truthy(infinite.attr("any")()))
        return -1;
    return nb::cast<Py_ssize_t>(infinite.attr("argmax")());
}

// "The column <b>x</b> holds the infinite value <b>inf</b> (row <b>3</b>)".
inline nb::object infinite_value_text(nb::handle step, nb::handle series, Py_ssize_t position) {
    return nb::str("The column {} holds the infinite value {} ({})")
        .format(column_text(step), cell_text(series, position), chosen_row_text(step, position));
}

const char *const REPLACE_INFINITE =
    "replace the infinite values first with \"Replace exact values\" (the value "
    "<code>np.inf</code>, or <code class=\"frondwise-unbroken\">-np.inf</code>)";

// A fixed-interval limit left empty is the column's minimum or maximum,
// which must be a finite number.
inline void refuse_infinite_limit(nb::handle step, nb::handle series, nb::handle limit,
                                  const char *reduce) {
    nb::object is_inf = frw::import("math").attr("isinf");
    bool infinite = false;
    try {
        infinite = frw::truthy(is_inf(limit));
    } catch (nb::python_error &e) {
        // A limit that is no float (a date, an int beyond floats) is never
        // infinite.
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_OverflowError))
            throw;
    }
    if (!infinite)
        return;
    bool smallest = std::string(reduce) == "min";
    frw::raise_frondwise_error(
        nb::str("{}, so the bins cannot {} at its {} value.<br>Please type a <b>{}</b>, or {}")
            .format(infinite_value_text(step, series, first_infinite(step, series)),
                    smallest ? "start" : "end", smallest ? "smallest" : "largest",
                    smallest ? "Min value" : "Max value", REPLACE_INFINITE));
}

// ---------------------------------------------------------------- refusals by shape

const char *const TO_FLOAT =
    "change the column's data type to <b>Float</b> first with \"Change data type\"";
const char *const TYPE_EDGES = "type the bin edges as a list such as [0, 10, 20]";

// "the fraction <b>1/2</b> (row <b>3</b>)": `value`, at `position` of the
// chosen column, with its kind and row.
inline nb::object value_at_text(nb::handle step, nb::handle value, Py_ssize_t position) {
    nb::object datetime = frw::import("datetime");
    const char *kind = "number";
    if (frw::is_instance(value, frw::from("decimal", "Decimal")))
        kind = "Decimal number";
    else if (frw::is_instance(value, frw::from("fractions", "Fraction")))
        kind = "fraction";
    else if (frw::is_instance(value, datetime.attr("datetime")))
        kind = "date";
    else if (frw::is_instance(value, datetime.attr("timedelta")))
        kind = "time span";
    return nb::str("the {} <b>{}</b> ({})")
        .format(kind, frw::escape(frw::steps::label_text(value)),
                chosen_row_text(step, position));
}

// The same of the first value of the chosen column `series` equal to `value`.
inline nb::object limit_text(nb::handle step, nb::handle series, nb::handle value) {
    return value_at_text(step, value,
                         nb::cast<Py_ssize_t>(frw::import("numpy").attr("argmax")(
                             series.attr("to_numpy")().attr("__eq__")(value))));
}

// pandas' cut computes the edges of a number of bins from the column's
// smallest and largest value alone, and compares the other values, any
// numbers, with whatever edges those give: whether it makes the bins depends
// on the kinds of those two values (a Decimal number at either end fails, a
// fraction at an end fails pandas 3 where it writes the edges into the
// labels), so the step's own code is asked on those two values, warnings as
// errors. Missing values are refused before (pandas fails on None, and puts
// the values beside a NaN into the wrong bins).
inline void refuse_equal_widths_pandas_cannot_make(nb::handle step, nb::handle series,
                                                   const ObjectCells &cells) {
    nb::object code = frw::from("frondwise.helper.utils", "replace_code_placeholder")(
        step.attr("bin_provider").attr("get_code")(), "old_df_name"_a = "frame");
    if (!frw::steps::fails_or_warns(
            nb::str("lambda: eval(code, {'pd': pd, 'np': np, 'frame': pd.DataFrame({column: "
                    "pd.Series([values.min(), values.max()], dtype=object)})})"),
            {{"code", code},
             {"np", frw::import("numpy")},
             {"column", chosen_column(step)},
             {"values", series}}))
        return;
    nb::list advice;
    advice.append(nb::str(TYPE_EDGES));
    // "Change data type" makes fractions no floats, and pandas computes no
    // quantiles of Decimal numbers.
    if (cells.first_fraction < 0)
        advice.append(nb::str(TO_FLOAT));
    if (cells.first_decimal < 0)
        advice.append(nb::str("choose quantile bins"));
    frw::raise_frondwise_error(
        nb::str("The column {} runs from {} to {}, and pandas {} cannot make bins of equal "
                "width between them.<br>Please {}")
            .format(column_text(step), limit_text(step, series, series.attr("min")()),
                    limit_text(step, series, series.attr("max")()),
                    frw::import("pandas").attr("__version__"),
                    nb::str(", or ").attr("join")(advice)));
}

// Decimal numbers are compared as they are: pandas' quantiles compute with
// floats and fail on them, its cut at a list of edges and with a number of
// bins fails on a missing value beside them, and with a number of bins on a
// Decimal number at either end of the column. The edges of fixed-interval
// bins come from the column's smallest and largest value only where code can
// write them.
inline void refuse_decimal_numbers(nb::handle step, nb::handle series, const ObjectCells &cells,
                                   Shape shape, bool limits_from_column) {
    if (shape == Shape::Intervals)
        return;
    nb::object held =
        nb::str("The column {} holds Decimal numbers (the first in {})")
            .format(column_text(step), chosen_row_text(step, cells.first_decimal));
    if (shape == Shape::Quantiles)
        frw::raise_frondwise_error(
            nb::str("{}, of which pandas cannot compute quantiles.<br>Please choose "
                    "fixed-interval or custom bins, or {}")
                .format(held, TO_FLOAT));
    if (cells.missing > 0)
        frw::raise_frondwise_error(
            nb::str("{} and missing values (the first in {}), and pandas cannot compare a "
                    "missing value with bin edges.<br>Please {}")
                .format(held, chosen_row_text(step, cells.first_missing), TO_FLOAT));
    if (shape == Shape::Count)
        refuse_equal_widths_pandas_cannot_make(step, series, cells);
    if (limits_from_column)
        frw::raise_frondwise_error(
            nb::str("{}, whose smallest and largest value the bins cannot take as their "
                    "edges.<br>Please type the <b>Min value</b> and the <b>Max value</b>, or {}")
                .format(held, TO_FLOAT));
}

// NaT, a missing date, is no missing number: pandas' cut and qcut fail
// comparing it with numbers and edges, and pd.to_numeric fails on it; only
// its cut at intervals reads it as missing.
inline void refuse_missing_dates(nb::handle step, nb::handle series, const ObjectCells &cells,
                                 Shape shape) {
    if (shape == Shape::Intervals)
        return;
    frw::raise_frondwise_error(
        nb::str("The column {} holds NaT, a missing date (the first in {}), which pandas cannot "
                "compare with the numbers of bins.<br>Please {}")
            .format(column_text(step), chosen_row_text(step, cells.first_nat), TO_FLOAT));
}

// pd.to_numeric keeps whole numbers beyond numpy's 64-bit integers as
// Python ints where no float or missing value is beside them (some pandas
// do), and then reads truth values beside them as missing values; pandas'
// cut computes bins of equal width of such ints with floats and fails.
inline void refuse_numbers_beyond_64_bits(nb::handle step, nb::handle series,
                                          const ObjectCells &cells, Shape shape) {
    if (cells.first_beyond_64_bits < 0)
        return;
    nb::object numbers = step.attr("get_series")();
    nb::object held = nb::str("The column {} holds the whole number {} ({}), beyond pandas' "
                              "64-bit integers")
                          .format(column_text(step), cell_text(series, cells.first_beyond_64_bits),
                                  chosen_row_text(step, cells.first_beyond_64_bits));
    // Missing values that pandas counts in the numbers and not in the column.
    if (!numbers.attr("isna")().attr("sum")().equal(series.attr("isna")().attr("sum")()))
        frw::raise_frondwise_error(
            nb::str("{}, and pandas then reads the truth values beside it as missing "
                    "values.<br>Please {}")
                .format(held, TO_FLOAT));
    if (shape == Shape::Count && holds_objects(numbers))
        frw::raise_frondwise_error(
            nb::str("{}, with which pandas cannot compute bins of equal width.<br>Please {}, "
                    "or {}")
                .format(held, TYPE_EDGES, TO_FLOAT));
}

// Fractions are compared as they are: at edges, at intervals and in
// quantiles; bins of equal width where the pandas at hand computes them from
// the column's smallest and largest value. A missing value beside them
// fails pandas' cut and qcut (None) or puts the fractions beside it into the
// wrong bins (NaN), except at intervals apart. The edges of fixed-interval
// bins come from their smallest and largest value only where code can write
// them.
inline void refuse_fractions(nb::handle step, nb::handle series, const ObjectCells &cells,
                             Shape shape, bool limits_from_column) {
    if (shape == Shape::Intervals)
        return;
    nb::object held = nb::str("The column {} holds fractions (the first in {})")
                          .format(column_text(step), chosen_row_text(step, cells.first_fraction));
    if (cells.missing > 0)
        frw::raise_frondwise_error(
            nb::str("{} and missing values (the first in {}), and pandas cannot place the "
                    "values beside a missing value in their bins.<br>Please remove the rows "
                    "without a value in {} first with \"Drop rows with missing values\", or "
                    "choose custom, named intervals with gaps between them")
                .format(held, chosen_row_text(step, cells.first_missing), column_text(step)));
    if (shape == Shape::Count)
        refuse_equal_widths_pandas_cannot_make(step, series, cells);
    if (limits_from_column)
        frw::raise_frondwise_error(
            nb::str("{}, whose smallest and largest value the bins cannot take as their "
                    "edges.<br>Please type the <b>Min value</b> and the <b>Max value</b>")
                .format(held));
}

// The values of the column that pandas cannot bin in the form's call.
inline void refuse_values_pandas_cannot_bin(nb::handle step, const Form &form) {
    nb::object series = step.attr("get_df")()[chosen_column(step)];
    if (holds_objects(series)) {
        ObjectCells cells = object_cells(step, series);
        if (cells.kinds & CELL_DECIMAL)
            refuse_decimal_numbers(step, series, cells, form.shape, form.limits_from_column);
        else if (cells.kinds & CELL_NAT)
            refuse_missing_dates(step, series, cells, form.shape);
        else if (cells.kinds & CELL_FRACTION)
            refuse_fractions(step, series, cells, form.shape, form.limits_from_column);
        else
            refuse_numbers_beyond_64_bits(step, series, cells, form.shape);
    }
    if (form.shape != Shape::Count)
        return;
    // pandas' cut cannot spread a number of bins over an infinite range; typed
    // edges reach it with an infinite end.
    Py_ssize_t infinite = first_infinite(step, series);
    if (infinite < 0)
        return;
    bool below = truthy(
        frw::import("operator").attr("lt")(series.attr("iloc")[nb::int_(infinite)], 0));
    frw::raise_frondwise_error(
        nb::str("{}, and bins of equal width cannot reach it.<br>Please type the bin edges as "
                "a list that {}, such as <code class=\"frondwise-unbroken\">{}</code>, or {}")
            .format(infinite_value_text(step, series, infinite),
                    below ? "begins at <code class=\"frondwise-unbroken\">-np.inf</code>"
                          : "ends at <code>np.inf</code>",
                    below ? "[-np.inf, 0, 10]" : "[0, 10, np.inf]", REPLACE_INFINITE));
}

} // namespace binning
