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

} // namespace frw::steps
