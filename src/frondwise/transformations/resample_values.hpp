// Change datetime frequency: the frequency and the index as the step's code
// writes them, and the values a calculation cannot take, which Execute
// checks once: what a column holds, read in C where it holds Python objects,
// the periods where such values meet, and pandas' own calculation where they
// may fail.
//
// Included by date_resampling.cpp alone.
#pragma once

#include "dtype_groups.hpp"
#include "frequency_aliases.hpp"
#include "step_helpers.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace resample_values {

using frw::module_attr;
using frw::truthy;

// The amount typed before the frequency: empty for the alias alone, else a
// whole number of at least 1.
inline nb::object amount_text(nb::object typed) {
    nb::object text = nb::str(typed).attr("strip")();
    if (!truthy(text))
        return nb::str("");
    nb::object digits = frw::from("re", "fullmatch")("[0-9]+", text);
    if (digits.is_none() || !truthy(frw::builtin("int")(text)))
        frw::raise_frondwise_error(
            nb::str("The amount of the frequency <code>{}</code> is not a whole number of at "
                    "least 1.<br>Please type a number such as 1 or 15, or leave it empty for 1")
                .format(frw::escape(typed)));
    return nb::str(frw::builtin("int")(text));
}

// "15min": the amount and the frequency the form chose.
inline nb::object frequency_text(nb::handle self) {
    return amount_text(self.attr("frequency_amount").attr("value")) +
           nb::str(self.attr("frequency_type").attr("value"));
}

// Whether the step's code indexes the frame by the column in nanoseconds: a
// column coarser than the frequency is.
inline bool indexed_in_nanoseconds(nb::handle self, nb::handle column) {
    nb::object unit = self.attr("get_df")()[column].attr("dt").attr("unit");
    return frw::steps::needs_nanoseconds(unit, self.attr("frequency_type").attr("value"));
}

// The frame indexed by the column, as code.
inline nb::object indexed_frame(nb::handle self, nb::handle column) {
    nb::object df_old = module_attr("DF_OLD");
    nb::object literal = frw::to_code(column);
    if (!indexed_in_nanoseconds(self, column))
        return nb::str("{}.set_index({})").format(df_old, literal);
    return nb::str("{0}.drop(columns={1}).set_index({0}[{1}].dt.as_unit('ns'))")
        .format(df_old, literal);
}

// ---------------------------------------------------------------- values a calculation cannot take

// What a column holds, where some aggregations cannot take it, as bits. Some
// make pandas fail whatever the values (the sum of dates), others only where
// values meet in a period (a number and a text, two dicts, a Decimal and a
// float in a sum, a text and a missing value in pandas 2, a period whose
// intervals are all missing): the check runs pandas' own calculation on such
// a column to tell.
enum HoldsBit : unsigned {
    DATES = 1,
    PERIODS = 2,
    INTERVALS = 4,
    CATEGORIES = 8,
    UNORDERED = 16,
    COMPLEX = 32,
    COMPLEX_OBJECTS = 64,
    SEVERAL_KINDS = 128,
    OBJECTS_WITH_MISSING = 256,
    // pandas finds no minimum or maximum for a period whose intervals are
    // all missing.
    INTERVALS_WITH_MISSING = 512,
    // Python objects of no kind listed (dicts, sets, tuples, ...), which may
    // neither compare nor add.
    OTHER_OBJECTS = 1024,
    // Numbers of types that do not all add with each other: a Decimal and
    // a float (int, float and numpy's numbers count as one type).
    NUMBER_TYPES = 2048,
};

// The class of a cell of a column of Python objects, as far as values that
// meet in a period go: numbers of Python's and numpy's plain types (truth
// values, whole numbers, floats) add and compare with each other, texts
// too; any other value (a date, a Decimal, a dict, ...) may not, even beside
// a missing value.
enum CellClass : signed char { MISSING_CELL, PLAIN_NUMBER, TEXT_CELL, OTHER_CELL };

struct ColumnHolds {
    unsigned holds = 0;
    // The kinds of the values of a column of Python objects ("numbers, text",
    // "objects of type dict"), and the names of its types of numbers.
    nb::object kinds, number_types;
    // For a column of Python objects that holds numbers, texts and missing
    // values only: each cell's CellClass (int8, by row).
    nb::object classes;
};

// Whether pandas finds the minimum of Python objects where a period holds a
// missing value among them (pandas 2 fails on text there, pandas 3 does not).
inline bool pandas_compares_objects_with_missing() {
    static int answer = -1;
    return !frw::steps::fails_or_warns_once(
        answer, "lambda: pd.Series(['a', None], dtype=object).groupby([0, 0]).min()");
}

// One read of a column of Python objects, in C: the class of each cell and
// the types of its values. A missing value is None or a float NaN, where
// pandas' isna finds the same; where the column holds values of other types
// (NaT, pd.NA, a Decimal NaN), `missing` is pandas' isna of the column,
// which the caller asks then.
struct ObjectCells {
    nb::object classes;
    std::vector<nb::object> types;
    bool any_missing = false, any_other = false;
};

// The class of the values of one type, told by the type as pandas tells
// numbers and texts apart (a subclass of float, int, str or of numpy's
// numbers counts as one); whether its values are floats, whose NaN is
// missing; and whether `ObjectCells::types` holds it yet.
struct TypeClass {
    PyTypeObject *type;
    signed char cell;
    bool floating, listed = false;
};

inline TypeClass class_of_type(PyTypeObject *type) {
    nb::object np = frw::import("numpy");
    auto subtype = [&](const char *name) {
        return PyType_IsSubtype(type, (PyTypeObject *) np.attr(name).ptr()) != 0;
    };
    if (PyType_FastSubclass(type, Py_TPFLAGS_UNICODE_SUBCLASS))
        return {type, TEXT_CELL, false};
    if (PyType_IsSubtype(type, &PyFloat_Type) || subtype("floating"))
        return {type, PLAIN_NUMBER, true};
    if (PyType_FastSubclass(type, Py_TPFLAGS_LONG_SUBCLASS) || subtype("integer") ||
        subtype("bool_"))
        return {type, PLAIN_NUMBER, false};
    return {type, OTHER_CELL, false};
}

inline ObjectCells read_object_cells(nb::handle series, nb::handle missing = nb::handle()) {
    nb::object np = frw::import("numpy");
    ObjectCells out;
    out.classes = np.attr("zeros")(nb::len(series), "dtype"_a = "int8");
    frw::steps::ArrayCells classes(out.classes, true);
    std::optional<frw::steps::ArrayCells> gaps;
    if (missing.is_valid())
        gaps.emplace(missing);
    auto not_a_number = [](PyObject *value) {
        double number = PyFloat_AsDouble(value);
        if (number == -1.0 && PyErr_Occurred())
            throw nb::python_error();
        return std::isnan(number);
    };
    // A column holds values of a few types: each is told once, and a cell
    // costs a look at its type.
    std::vector<TypeClass> known;
    frw::steps::visit_object_cells(series, [&](Py_ssize_t row, PyObject *value) {
        signed char cell = MISSING_CELL;
        TypeClass *of = nullptr;
        if (gaps ? gaps->at<unsigned char>(row) == 0 : value != Py_None) {
            for (TypeClass &type : known)
                if (type.type == Py_TYPE(value)) {
                    of = &type;
                    break;
                }
            if (!of)
                of = &known.emplace_back(class_of_type(Py_TYPE(value)));
            cell = of->cell;
            if (of->floating && !gaps && not_a_number(value))
                cell = MISSING_CELL;
        }
        classes.at<signed char>(row) = cell;
        out.any_missing = out.any_missing || cell == MISSING_CELL;
        out.any_other = out.any_other || cell == OTHER_CELL;
        if (cell != MISSING_CELL && !of->listed) {
            of->listed = true;
            out.types.push_back(nb::borrow((PyObject *) of->type));
        }
        return false;
    });
    if (out.any_other && !missing.is_valid())
        return read_object_cells(
            series, series.attr("isna")().attr("to_numpy")("dtype"_a = "bool"));
    return out;
}

// The kinds (value_kinds bits) of the types of a column's values. `other`
// gets the names of the types of no listed kind (dict, tuple, ...),
// `numbers` the names of its types of numbers other than complex ones, with
// `families` counting them (Python's and numpy's plain numbers as one),
// `complex` is set for complex numbers.
struct ValueTypes {
    unsigned kinds = 0;
    nb::list other, numbers;
    int families = 0;
    bool complex = false;
};

inline ValueTypes value_types(const std::vector<nb::object> &types) {
    using namespace frw::steps::value_kinds;
    nb::object np = frw::import("numpy"), issubclass = frw::builtin("issubclass");
    nb::object complex_types = nb::make_tuple(frw::builtin("complex"), np.attr("complexfloating"));
    nb::object plain = nb::make_tuple(frw::builtin("int"), frw::builtin("float"),
                                      np.attr("integer"), np.attr("floating"));
    ValueTypes out;
    bool plain_numbers = false;
    for (const nb::object &type : types) {
        unsigned kind = kind_of_type(type);
        out.kinds |= kind;
        if (kind == 0)
            out.other.append(type.attr("__name__"));
        bool complex = truthy(issubclass(type, complex_types));
        out.complex = out.complex || complex;
        if (kind != KIND_NUMBER || complex)
            continue;
        out.numbers.append(type.attr("__name__"));
        if (!truthy(issubclass(type, plain)))
            ++out.families;
        else if (!plain_numbers)
            plain_numbers = true, ++out.families;
    }
    return out;
}

// What the column holds, of what the aggregations care about.
inline ColumnHolds what_column_holds(nb::handle series) {
    using namespace frw::steps::value_kinds;
    using frw::steps::Holds;
    nb::object dtype = series.attr("dtype");
    ColumnHolds out;
    Holds holds = frw::steps::what_dtype_holds(dtype);
    const std::pair<Holds, unsigned> BY_DTYPE[] = {{Holds::Periods, PERIODS},
                                                   {Holds::Intervals, INTERVALS},
                                                   {Holds::Dates, DATES},
                                                   {Holds::Complex, COMPLEX}};
    for (const auto &[dtype_holds, bits] : BY_DTYPE)
        if (holds == dtype_holds)
            out.holds = bits;
    if (holds == Holds::Intervals && truthy(series.attr("isna")().attr("any")()))
        out.holds |= INTERVALS_WITH_MISSING;
    if (holds == Holds::Categories)
        out.holds = CATEGORIES | (truthy(dtype.attr("ordered")) ? 0u : UNORDERED);
    if (holds != Holds::Objects)
        return out;
    ObjectCells cells = read_object_cells(series);
    // Where the column holds other values than numbers and texts, pandas'
    // calculation tells whether they meet where it fails.
    if (!cells.any_other)
        out.classes = cells.classes;
    ValueTypes types = value_types(cells.types);
    unsigned kinds = types.kinds;
    out.kinds = kind_names(kinds);
    if (nb::len(types.other))
        out.kinds.attr("append")(nb::str("objects of type ") +
                                 nb::str(", ").attr("join")(types.other));
    out.kinds = nb::str(", ").attr("join")(out.kinds);
    out.number_types = nb::str(", ").attr("join")(types.numbers);
    // Numbers and truth values add and compare with each other; each other
    // kind only with its own.
    unsigned families = 0;
    for (unsigned bit : {KIND_NUMBER | KIND_BOOL, unsigned(KIND_TEXT), unsigned(KIND_DATETIME),
                         unsigned(KIND_TIMEDELTA), unsigned(KIND_INTERVAL)})
        families += (kinds & bit) ? 1 : 0;
    families += nb::len(types.other) ? 1 : 0;
    if (families > 1)
        out.holds |= SEVERAL_KINDS;
    if (nb::len(types.other))
        out.holds |= OTHER_OBJECTS;
    if (kinds & KIND_DATETIME)
        out.holds |= DATES;
    if (types.complex)
        out.holds |= COMPLEX_OBJECTS;
    if (types.families > 1)
        out.holds |= NUMBER_TYPES;
    if (((kinds & (KIND_TEXT | KIND_DATETIME)) || nb::len(types.other)) && cells.any_missing &&
        !pandas_compares_objects_with_missing())
        out.holds |= OBJECTS_WITH_MISSING;
    return out;
}

// "dates and times": the text of the first of `bits`, for the message (the
// value-dependent ones say that values meet in a period).
inline nb::object holds_text(unsigned bits, const ColumnHolds &column) {
    const char *const WITHIN = ", which pandas cannot combine within a period";
    if (bits & DATES)
        return nb::str("dates and times");
    if (bits & PERIODS)
        return nb::str("periods");
    if (bits & INTERVALS_WITH_MISSING)
        return nb::str("intervals, and a period whose intervals are all missing");
    if (bits & INTERVALS)
        return nb::str("intervals");
    if (bits & UNORDERED)
        return nb::str("categories without an order");
    if (bits & CATEGORIES)
        return nb::str("categories");
    if (bits & COMPLEX)
        return nb::str("complex numbers");
    if (bits & COMPLEX_OBJECTS)
        return nb::str("complex numbers as Python objects") + nb::str(WITHIN);
    if (bits & SEVERAL_KINDS)
        return nb::str("values of several kinds ({})").format(column.kinds) + nb::str(WITHIN);
    if (bits & OTHER_OBJECTS)
        return column.kinds + nb::str(WITHIN);
    if (bits & NUMBER_TYPES)
        return nb::str("numbers of the types {}, which pandas cannot add to each other within a "
                       "period")
            .format(column.number_types);
    return nb::str("{} and missing values in the same period, as Python objects (data type "
                   "object)")
        .format(column.kinds);
}

inline const char *const TAKE_FIRST_OR_COUNT =
    "drop the column first, or choose a calculation that takes it, such as <b>First "
    "value</b>, <b>Last value</b> or <b>Count non-missing values</b>";
inline const char *const AS_TEXT =
    "change the data type of <b>{0}</b> to <b>String/Text</b> first with \"Change data "
    "type\", or drop the column, or choose another calculation";
inline const char *const AS_FLOAT =
    "change the data type of <b>{0}</b> to <b>Float</b> first with \"Change data type\", or "
    "drop the column, or choose another calculation";
inline const char *const DROP_MISSING =
    "remove the rows without a value in <b>{0}</b> first with \"Drop rows with missing "
    "values\", or choose another calculation, such as <b>First value</b> or <b>Last value</b>";
inline const char *const REAL_PART =
    "replace the numbers by their real part first with \"New column from formula\" (the new "
    "column <b>{0}</b>, the formula <code>np.real({0})</code>), or choose another calculation";

// The calculations (their codes between bars) that cannot take a column
// holding any of `refused`, with what to do instead ("{0}" is the column).
struct CalculationLimit {
    const char *calculations;
    unsigned refused;
    const char *advice;
};

inline const CalculationLimit CALCULATION_LIMITS[] = {
    {"|sum()|", DATES | PERIODS | INTERVALS | CATEGORIES, TAKE_FIRST_OR_COUNT},
    {"|sum()|min()|max()|", SEVERAL_KINDS | OTHER_OBJECTS, AS_TEXT},
    {"|sum()|", NUMBER_TYPES, AS_FLOAT},
    {"|min()|max()|", UNORDERED | OBJECTS_WITH_MISSING, AS_TEXT},
    {"|min()|max()|", COMPLEX_OBJECTS, REAL_PART},
    {"|min()|max()|", INTERVALS_WITH_MISSING, DROP_MISSING},
    // Some fail, the others drop the imaginary part with numpy's warning.
    {"|ohlc()|min()|max()|first()|last()|median(numeric_only=True)|std(numeric_only=True)|"
     "var(numeric_only=True)|sem(numeric_only=True)|prod(numeric_only=True)|",
     COMPLEX, REAL_PART},
};

// Whether pandas' own calculation fails or warns on the column `name` alone,
// with the frame's rows in the periods of the step's code.
inline bool calculation_fails_on(nb::handle self, nb::handle df, nb::handle column,
                                 nb::handle name) {
    nb::object code = nb::str("lambda: {}.resample({}).{}")
                          .format(indexed_frame(self, column), frw::to_code(frequency_text(self)),
                                  self.attr("calculation_dropdown").attr("value"))
                          .attr("replace")(module_attr("DF_OLD"), "frame");
    nb::list both;
    both.append(column);
    both.append(name);
    return frw::steps::fails_or_warns(code, {{"frame", df[both]}});
}

// Whether numbers and texts of a column of Python objects meet in a period
// of the step's code, or (where pandas cannot compare objects beside a
// missing value) a text and a missing value: the periods where pandas'
// calculation may fail on the column. A text counts 1, what it may not meet
// -1, and pandas' resample finds a period whose least is below 0 and whose
// greatest above, so no calculation runs on the values.
inline bool numbers_and_texts_meet(nb::handle self, nb::handle df, nb::handle column,
                                   const ColumnHolds &holds) {
    nb::object pd = frw::import("pandas");
    nb::object dates = df[column];
    if (indexed_in_nanoseconds(self, column))
        dates = dates.attr("dt").attr("as_unit")("ns");
    auto where = [&](CellClass cell) {
        return holds.classes.attr("__eq__")(int(cell)).attr("view")("int8");
    };
    nb::object sides = where(TEXT_CELL) - where(PLAIN_NUMBER);
    if (holds.holds & OBJECTS_WITH_MISSING)
        sides = sides - where(MISSING_CELL);
    nb::list extremes;
    extremes.append("min");
    extremes.append("max");
    nb::object periods = pd.attr("Series")(sides, "index"_a = pd.attr("Index")(dates))
                             .attr("resample")(frequency_text(self))
                             .attr("agg")(extremes);
    return truthy(periods["min"].attr("lt")(0).attr("__and__")(periods["max"].attr("gt")(0))
                      .attr("any")());
}

// Refuses, before anything runs, an aggregation that pandas cannot apply to a
// column the frame holds (the sum of dates, the minimum of categories
// without an order, of dicts, ...), naming the column and the calculation.
// A column is refused where pandas' own calculation fails on it: a frame
// without rows takes every calculation, and Python objects fail only where
// values that do not compare or add meet in a period. Execute checks this
// once (_check_before_running): it reads the values, so neither the form's
// edits nor its code preview ask it. A column of Python objects is read once,
// in C; on one that holds numbers, texts and missing values only, pandas'
// calculation runs only where a number and a text (or a text and a missing
// value) share a period.
inline void refuse_values_the_calculation_cannot_take(nb::handle self) {
    nb::object df = self.attr("get_df")();
    nb::object column = self.attr("datetime_column").attr("value");
    std::string code =
        "|" + nb::cast<std::string>(nb::str(self.attr("calculation_dropdown").attr("value"))) +
        "|";
    unsigned refused = 0;
    for (const CalculationLimit &limit : CALCULATION_LIMITS)
        if (std::string(limit.calculations).find(code) != std::string::npos)
            refused |= limit.refused;
    if (refused == 0 || nb::len(df) == 0)
        return;
    for (nb::handle name : df.attr("columns")) {
        if (name.equal(column))
            continue;
        ColumnHolds holds = what_column_holds(df[name]);
        if ((holds.holds & refused) == 0)
            continue;
        if (holds.classes.is_valid() && !numbers_and_texts_meet(self, df, column, holds))
            continue;
        if (!calculation_fails_on(self, df, column, name))
            continue;
        for (const CalculationLimit &limit : CALCULATION_LIMITS) {
            unsigned bits = holds.holds & limit.refused;
            if (bits == 0 || std::string(limit.calculations).find(code) == std::string::npos)
                continue;
            nb::object label = nb::str(self.attr("calculation_dropdown").attr("label"))
                                   .attr("rsplit")(" (", 1)[0];
            nb::object escaped = frw::escape(name);
            frw::raise_frondwise_error(
                nb::str("<b>{}</b> cannot be calculated for the column <b>{}</b>, which holds "
                        "{}.<br>Please {}")
                    .format(frw::escape(label), escaped, frw::escape(holds_text(bits, holds)),
                            nb::str(limit.advice).format(escaped)));
        }
    }
}

} // namespace resample_values
