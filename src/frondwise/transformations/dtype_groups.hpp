// Which columns count as number, Integer, Float, text, object, datetime,
// timedelta, bool and category: one table for every step. A group is the
// pandas `select_dtypes` selection that the column picker writes into code;
// a single dtype is classified by the same selection, so that the row
// filter's condition kinds, the type change's casts and the picker's groups
// always agree.
//
// The decisions: Integer is every width, signed, unsigned and nullable;
// number excludes timedelta (numpy counts it as an integer); datetime
// includes timezone-aware datetimes; object excludes the text dtypes
// (pandas 3's `str` would otherwise be added with a warning).
#pragma once

#include "frw.hpp"
#include "row_names.hpp"
#include "step_helpers.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace frw::steps {

enum class DtypeGroup { None, Number, Integer, Float, Text, Object, Datetime, Timedelta, Bool,
                        Category };

struct DtypeGroupRow {
    DtypeGroup group;
    std::vector<const char *> include, exclude;
};

// In the order a dtype is classified: the first group that selects it wins
// (a bool is no number, an integer is a number).
inline const DtypeGroupRow DTYPE_GROUP_TABLE[] = {
    {DtypeGroup::Category, {"category"}, {}},
    {DtypeGroup::Bool, {"bool"}, {}},
    {DtypeGroup::Datetime, {"datetime", "datetimetz"}, {}},
    {DtypeGroup::Timedelta, {"timedelta"}, {}},
    {DtypeGroup::Text, {"string"}, {}},
    {DtypeGroup::Object, {"object"}, {"string"}},
    {DtypeGroup::Integer, {"integer"}, {"timedelta"}},
    {DtypeGroup::Float, {"floating"}, {}},
    {DtypeGroup::Number, {"number"}, {"timedelta"}},
};

inline const DtypeGroupRow &dtype_group_row(DtypeGroup group) {
    for (const DtypeGroupRow &row : DTYPE_GROUP_TABLE)
        if (row.group == group)
            return row;
    frw::raise(PyExc_RuntimeError, "frondwise: unknown dtype group");
}

inline nb::list name_list(const std::vector<const char *> &names) {
    nb::list out;
    for (const char *n : names)
        out.append(n);
    return out;
}

// The include and exclude lists of `select_dtypes` for the union of
// `groups`. A union needs no exclusions: each group's exclusions only keep
// out what another group of the union selects.
inline std::pair<nb::list, nb::list> select_dtypes_lists(const std::vector<DtypeGroup> &groups) {
    nb::list include, exclude;
    for (DtypeGroup g : groups)
        for (const char *n : dtype_group_row(g).include)
            include.append(n);
    if (groups.size() == 1)
        exclude = name_list(dtype_group_row(groups[0]).exclude);
    return {include, exclude};
}

// The arguments of `select_dtypes` for the union of `groups`:
// "['string', 'object']" or "include=['number'], exclude=['timedelta']".
inline nb::str select_dtypes_arguments(const std::vector<DtypeGroup> &groups) {
    auto [include, exclude] = select_dtypes_lists(groups);
    if (nb::len(exclude) == 0)
        return nb::str(nb::repr(include));
    return nb::str("include={}, exclude={}").format(nb::repr(include), nb::repr(exclude));
}

// Whether `select_dtypes` of the group keeps a column of `dtype`.
inline bool selects(const DtypeGroupRow &row, nb::handle dtype) {
    nb::object pd = frw::import("pandas");
    nb::dict columns;
    columns["c"] = pd.attr("Series")(nb::list(), "dtype"_a = dtype);
    nb::object probe = pd.attr("DataFrame")(columns);
    nb::object kept = probe.attr("select_dtypes")("include"_a = name_list(row.include),
                                                  "exclude"_a = name_list(row.exclude));
    return nb::len(nb::object(kept.attr("columns"))) == 1;
}

// The group of a column's dtype; None for dtypes no group selects (periods,
// intervals, ...).
inline DtypeGroup classify_dtype(nb::handle dtype) {
    for (const DtypeGroupRow &row : DTYPE_GROUP_TABLE)
        if (selects(row, dtype))
            return row.group;
    return DtypeGroup::None;
}

inline bool is_number_group(DtypeGroup g) {
    return g == DtypeGroup::Number || g == DtypeGroup::Integer || g == DtypeGroup::Float;
}

// What the values of a column of `dtype` are, where steps cannot take some of
// them: by pandas' own dtype (categories, periods, intervals) or by the kind
// letter (dates with or without a zone, time spans, complex numbers, truth
// values, and numpy's Python objects).
enum class Holds { Other, Dates, TimeSpans, Complex, TruthValues, Periods, Intervals,
                   Categories, Objects };

inline Holds what_dtype_holds(nb::handle dtype) {
    nb::object pd = frw::import("pandas");
    if (nb::isinstance(dtype, pd.attr("CategoricalDtype")))
        return Holds::Categories;
    if (nb::isinstance(dtype, pd.attr("PeriodDtype")))
        return Holds::Periods;
    if (nb::isinstance(dtype, pd.attr("IntervalDtype")))
        return Holds::Intervals;
    nb::object kind = nb::getattr(dtype, "kind", nb::none());
    const char *const KINDS = "Mmcb";
    const Holds HOLDS[] = {Holds::Dates, Holds::TimeSpans, Holds::Complex, Holds::TruthValues};
    for (int i = 0; KINDS[i]; ++i)
        if (kind.equal(nb::str(std::string(1, KINDS[i]).c_str())))
            return HOLDS[i];
    // pandas' text dtypes have the kind letter of objects too.
    if (nb::isinstance(dtype, frw::import("numpy").attr("dtype")) && kind.equal(nb::str("O")))
        return Holds::Objects;
    return Holds::Other;
}

// The kinds of Python values a column of objects may hold, as bits of a set:
// what the join reads from its keys' values and the category codes from a
// column whose values do not sort together.
namespace value_kinds {

enum KindBit : unsigned {
    KIND_NUMBER = 1,
    KIND_BOOL = 2,
    KIND_TEXT = 4,
    KIND_DATETIME = 8,
    KIND_TIMEDELTA = 16,
    KIND_INTERVAL = 32,
};

inline const char *kind_name(unsigned bit) {
    switch (bit) {
    case KIND_NUMBER:
        return "numbers";
    case KIND_BOOL:
        return "truth values";
    case KIND_TEXT:
        return "text";
    case KIND_DATETIME:
        return "dates and times";
    case KIND_TIMEDELTA:
        return "time spans";
    case KIND_INTERVAL:
        return "intervals";
    }
    return "";
}

inline nb::list kind_names(unsigned kinds) {
    nb::list names;
    for (unsigned bit = KIND_NUMBER; bit <= KIND_INTERVAL; bit <<= 1)
        if (kinds & bit)
            names.append(kind_name(bit));
    return names;
}

// The kind of a Python value's type, 0 for a kind not listed (periods,
// tuples, ...).
inline unsigned kind_of_type(nb::handle type) {
    nb::object issubclass = frw::builtin("issubclass");
    auto is = [&](nb::handle base) { return frw::truthy(issubclass(type, base)); };
    nb::object np = frw::import("numpy"), dt = frw::import("datetime");
    if (is(frw::builtin("bool")) || is(np.attr("bool_")))
        return KIND_BOOL;
    if (is(frw::from("numbers", "Number")))
        return KIND_NUMBER;
    if (is(frw::builtin("str")))
        return KIND_TEXT;
    if (is(dt.attr("date")) || is(np.attr("datetime64")))
        return KIND_DATETIME;
    if (is(dt.attr("timedelta")) || is(np.attr("timedelta64")))
        return KIND_TIMEDELTA;
    if (is(frw::from("pandas", "Interval")))
        return KIND_INTERVAL;
    return 0;
}

// The types of the values of a column of Python objects, each once.
inline nb::object types_of_values(nb::handle series) {
    return series.attr("dropna")().attr("map")(frw::builtin("type")).attr("unique")();
}

// What a column of Python objects holds, in words, for a refusal: the kinds
// of its values ("values of several kinds (numbers, text)"), with the
// numbers of their own types (complex and Decimal numbers, fractions) and
// values of types without a kind named as such.
inline nb::object held_objects_text(nb::handle series) {
    nb::object issubclass = frw::builtin("issubclass");
    nb::object np = frw::import("numpy");
    const std::pair<nb::object, const char *> NAMED_NUMBERS[] = {
        {frw::from("decimal", "Decimal"), "Decimal numbers"},
        {np.attr("complexfloating"), "complex numbers"},
        {frw::builtin("complex"), "complex numbers"},
        {frw::from("fractions", "Fraction"), "fractions"},
    };
    unsigned found = 0;
    nb::list names, others;
    auto add = [&](nb::object name) {
        if (!truthy(names.attr("__contains__")(name)))
            names.append(name);
    };
    for (nb::handle type : types_of_values(series)) {
        bool named = false;
        for (const auto &[base, words] : NAMED_NUMBERS)
            if (!named && truthy(issubclass(type, base))) {
                add(nb::str(words));
                named = true;
            }
        if (named)
            continue;
        unsigned kind = kind_of_type(type);
        bool plain_number = truthy(issubclass(type, frw::builtin("int"))) ||
                            truthy(issubclass(type, frw::builtin("float"))) ||
                            truthy(issubclass(type, np.attr("number")));
        if (kind == 0 || (kind == KIND_NUMBER && !plain_number))
            others.append(nb::str("<b>{}</b>").format(frw::escape(type.attr("__name__"))));
        else
            found |= kind;
    }
    nb::list listed = kind_names(found);
    for (nb::handle name : names)
        listed.append(name);
    if (nb::len(others) > 0)
        listed.append(nb::str("values of type ") + nb::str(", ").attr("join")(others));
    nb::object joined = nb::str(", ").attr("join")(listed);
    return nb::len(listed) == 1 ? joined : nb::str("values of several kinds ({})").format(joined);
}

// Whether a column of Python objects holds numbers alone (of any type:
// Decimal numbers, fractions, ...), besides missing values.
inline bool holds_numbers_only(nb::handle series) {
    nb::object types = types_of_values(series);
    for (nb::handle type : types)
        if (kind_of_type(type) != KIND_NUMBER)
            return false;
    return nb::len(types) > 0;
}

} // namespace value_kinds

// ---------------------------------------------------------------- cells without a hash

// Where pandas matches, counts or groups values (codes, keys, categories,
// duplicates, unique counts) it hashes them, and a list or a dict (JSON data)
// has no hash: pandas ends in "unhashable type". Only a column of Python
// objects can hold such a cell.

struct UnhashableCell {
    // -1 when every cell has a hash.
    Py_ssize_t position = -1;
    nb::object value;
};

// Whether `value` has no hash: its type has none (list, dict, set, array),
// or hashing it fails so (a tuple that holds a list).
inline bool has_no_hash(PyObject *value) {
    if (value == Py_None || PyUnicode_CheckExact(value) || PyFloat_CheckExact(value) ||
        PyLong_CheckExact(value) || PyBool_Check(value))
        return false;
    if (Py_TYPE(value)->tp_hash == PyObject_HashNotImplemented)
        return true;
    if (PyObject_Hash(value) != -1)
        return false;
    if (!PyErr_ExceptionMatches(PyExc_TypeError))
        throw nb::python_error();
    // The TypeError is the answer, not a failure.
    PyErr_Clear();
    return true;
}

// The memory of a 1-D numpy array, read (or, `writable`, written) in C
// while the view lives: its cells by position, of the C type `T` the caller
// knows the array holds.
class ArrayCells {
  public:
    explicit ArrayCells(nb::handle array, bool writable = false) {
        int flags = PyBUF_STRIDES | PyBUF_FORMAT | (writable ? PyBUF_WRITABLE : 0);
        if (PyObject_GetBuffer(array.ptr(), &view_, flags) != 0)
            throw nb::python_error();
    }
    ~ArrayCells() { PyBuffer_Release(&view_); }
    ArrayCells(const ArrayCells &) = delete;
    ArrayCells &operator=(const ArrayCells &) = delete;
    // Whether it is one row of cells of `size` bytes each.
    bool holds(Py_ssize_t size) const { return view_.ndim == 1 && view_.itemsize == size; }
    Py_ssize_t size() const { return view_.shape[0]; }
    template <typename T> T &at(Py_ssize_t i) const {
        return *reinterpret_cast<T *>(static_cast<char *>(view_.buf) + i * view_.strides[0]);
    }

  private:
    Py_buffer view_;
};

// Calls `visit(position, cell)` for the cells of a column of Python objects
// in order, until it returns true: that position, or -1 where it never did
// or the column holds no Python objects. The cells are read as the pointers
// the column's array holds, in C: a column of a million objects costs a few
// milliseconds, and columns of other data types nothing. Each cell is held
// while `visit` runs (a __hash__ of the user's may run Python code).
template <typename Visit>
Py_ssize_t visit_object_cells(nb::handle series, Visit visit) {
    nb::object np = frw::import("numpy");
    nb::object dtype = series.attr("dtype");
    if (!frw::is_instance(dtype, np.attr("dtype")) || !dtype.attr("kind").equal(nb::str("O")))
        return -1;
    nb::object values = series.attr("to_numpy")();
    ArrayCells cells(values);
    if (!cells.holds((Py_ssize_t) sizeof(PyObject *)))
        return -1;
    for (Py_ssize_t i = 0; i < cells.size(); ++i) {
        PyObject *value = cells.at<PyObject *>(i);
        if (value == nullptr)
            continue;
        nb::object held = nb::borrow(value);
        if (visit(i, value))
            return i;
    }
    return -1;
}

// The position of the first cell of a column of Python objects for which
// `pred(PyObject *)` holds, -1 where none does or the column holds no Python
// objects.
template <typename Pred>
Py_ssize_t first_object_cell(nb::handle series, Pred pred) {
    return visit_object_cells(series, [&](Py_ssize_t, PyObject *value) { return pred(value); });
}

// The first cell of `series` that has no hash.
inline UnhashableCell first_unhashable_cell(nb::handle series) {
    UnhashableCell found;
    found.position = first_object_cell(series, has_no_hash);
    if (found.position >= 0)
        found.value = series.attr("iloc")[nb::int_(found.position)];
    return found;
}

// "lists", "dicts", "sets", or "values of type <b>tuple</b>".
inline nb::object unhashable_kind(nb::handle value) {
    nb::object type = nb::borrow(value.type());
    const std::pair<const char *, const char *> named[] = {
        {"list", "lists"}, {"dict", "dicts"}, {"set", "sets"}};
    for (auto [name, words] : named)
        if (frw::truthy(frw::builtin("issubclass")(type, frw::builtin(name))))
            return nb::str(words);
    if (frw::truthy(frw::builtin("issubclass")(type, frw::import("numpy").attr("ndarray"))))
        return nb::str("arrays");
    return nb::str("values of type <b>{}</b>").format(frw::escape(type.attr("__name__")));
}

// "<b>tags</b>", or "<b>tags</b> of <b>orders</b>" for a column of the
// frame named `frame_name`, in a refusal's text.
inline nb::object column_in_message(nb::handle name, nb::handle frame_name) {
    nb::object column = nb::str("<b>{}</b>").format(frw::escape(name));
    if (frame_name.is_valid())
        column = column + nb::str(" of <b>{}</b>").format(frw::escape(frame_name));
    return column;
}

// The start of a refusal's advice "Please {}hange ...": what to do instead of
// choosing the column ("choose another column, or c"), or "c" where the step
// chooses it (`instead` nullptr).
inline nb::object instead_or(const char *instead) {
    return instead ? nb::object(nb::str("{}, or c").format(instead)) : nb::str("c");
}

// Refuses the column `name` (the series `series` of the frame `frame`; of
// the frame named `frame_name` when that is given) when a cell holds a value
// without a hash:
// "The column <b>tags</b> holds lists (the first in row <b>0</b>), which
// pandas cannot compare to <purpose>.<br>Please <instead>, or change ...".
// `instead` says what to do instead of choosing the column (nullptr where
// the step chooses it); every message offers the change to text, after
// which the values compare as text.
inline void refuse_unhashable_cells(nb::handle frame, nb::handle series, nb::handle name,
                                    const char *purpose,
                                    const char *instead = "choose another column",
                                    nb::handle frame_name = nb::handle()) {
    UnhashableCell cell = first_unhashable_cell(series);
    if (cell.position < 0)
        return;
    frw::raise_frondwise_error(
        nb::str("The column {} holds {} (the first in {}), which pandas cannot compare to {}."
                "<br>Please {}hange the column to text first with \"Change data type\" "
                "(<b>String/Text</b>)")
            .format(column_in_message(name, frame_name), unhashable_kind(cell.value),
                    row_text(frame, cell.position), purpose, instead_or(instead)));
}

// Calls `visit(series, label)` for each of the `columns` of `df` that it
// holds: for a repeated label, with each of its columns.
template <typename Visit>
void visit_chosen_columns(nb::handle df, nb::handle columns, Visit visit) {
    nb::object held = df.attr("columns");
    nb::object Series = frw::from("pandas", "Series");
    for (nb::handle column : columns) {
        if (!frw::truthy(held.attr("__contains__")(column)))
            continue;
        // A repeated label gives a frame of its columns.
        nb::object selected = df[column];
        if (frw::is_instance(selected, Series)) {
            visit(selected, column);
            continue;
        }
        for (nb::handle item : selected.attr("items")())
            visit(item[1], column);
    }
}

// The same for each of the `columns` of `df` that it holds.
inline void refuse_unhashable_columns(nb::handle df, nb::handle columns, const char *purpose,
                                      const char *instead = "choose another column") {
    visit_chosen_columns(df, columns, [&](nb::handle series, nb::handle column) {
        refuse_unhashable_cells(df, series, column, purpose, instead);
    });
}

// ---------------------------------------------------------------- 16-bit floats as keys

// Whether pandas makes an index of 16-bit floats. It makes one of every
// column it groups rows by, labels a result's rows or columns with, or finds
// categories in; pandas 2.2 and 3 refuse ("float16 indexes are not
// supported") whatever the column holds, without rows too.
inline bool pandas_indexes_16_bit_floats() {
    static int answer = -1;
    return !fails_or_warns_once(answer, "lambda: pd.Index([1.0], dtype='float16')");
}

// Refuses each of the `columns` of `df` (of the frame named `frame_name`
// when that is given) that holds 16-bit floats, which pandas would make an
// index of to `purpose`: "The column <b>k</b> holds 16-bit floats (data type
// <b>float16</b>), which pandas cannot use to <purpose>.<br>Please
// <instead>, or change ...". `instead` says what to do instead of choosing
// the column (nullptr where the step chooses it). Only data types are read:
// the form's code preview shows it at once.
inline void refuse_16_bit_float_keys(nb::handle df, nb::handle columns, const char *purpose,
                                     const char *instead = "choose another column",
                                     nb::handle frame_name = nb::handle()) {
    if (pandas_indexes_16_bit_floats())
        return;
    nb::object half = frw::import("numpy").attr("dtype")("float16");
    visit_chosen_columns(df, columns, [&](nb::handle series, nb::handle column) {
        if (!series.attr("dtype").equal(half))
            return;
        frw::raise_frondwise_error(
            nb::str("The column {} holds 16-bit floats (data type <b>float16</b>), which pandas "
                    "cannot use to {}.<br>Please {}hange the column's data type to <b>Float</b> "
                    "first with \"Change data type\"")
                .format(column_in_message(column, frame_name), purpose, instead_or(instead)));
    });
}

// ---------------------------------------------------------------- values a pivot cannot spread

// The values pandas cannot spread into a pivot whose cells are not all
// filled ("No matching signature found": its unstacking has no code for
// them), nor into one without rows, which takes the same way: complex
// numbers and 16-bit floats. Their names, or nullptr for a column of
// another data type; with what to do instead.
struct Unfillable {
    const char *values = nullptr, *advice = nullptr;
};

// How to be rid of complex numbers where pandas cannot take them.
inline const char *const REAL_PARTS_ADVICE =
    "take their real part first with \"New column from formula\" (the formula "
    "<code>np.real(...)</code>)";

// What to do where pandas cannot calculate something of complex numbers:
// "choose another <what>, or take their real part ...".
inline nb::object another_or_real_parts(const char *what) {
    return nb::str("choose another {}, or {}").format(what, REAL_PARTS_ADVICE);
}

inline Unfillable unfillable_values(nb::handle dtype) {
    if (nb::getattr(dtype, "kind", nb::none()).equal(nb::str("c")))
        return {"complex numbers", REAL_PARTS_ADVICE};
    if (dtype.equal(frw::import("numpy").attr("dtype")("float16")))
        return {"16-bit floats", "change the column's data type to <b>Float</b> first with "
                                 "\"Change data type\""};
    return {};
}

// Where the pivot meets them: cells it leaves empty, or no rows at all.
enum class UnfillableWhere { EmptyCells, NoRows };

// "<column> holds 16-bit floats, and this pivot leaves cells empty, which
// pandas cannot fill with 16-bit floats.<br>Please change ..., or
// <instead>". `column` is HTML that names the column ("The value column
// <b>k</b>"), its user text escaped.
[[noreturn]] inline void refuse_unfillable_values(nb::handle column, Unfillable values,
                                                  UnfillableWhere where, const char *instead) {
    const char *why = where == UnfillableWhere::NoRows
                          ? "the dataframe has no rows: pandas cannot pivot {} without rows"
                          : "this pivot leaves cells empty, which pandas cannot fill with {}";
    frw::raise_frondwise_error(
        nb::str("{} holds {}, and {}.<br>Please {}, or {}")
            .format(column, values.values, nb::str(why).format(values.values), values.advice,
                    instead));
}

} // namespace frw::steps
