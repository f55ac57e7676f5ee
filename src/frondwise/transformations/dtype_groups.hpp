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

#include <string>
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

} // namespace value_kinds

} // namespace frw::steps
