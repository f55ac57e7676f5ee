// The option tables of the row filter: for each kind of column, the
// condition kinds it offers (label -> kind and the two templates that the
// kind fills), and the choice of a table by the column's dtype group.
//
// Part of the row_filter module (included by row_filter.cpp only).
#pragma once

#include "dtype_groups.hpp"
#include "row_filter_values.hpp"

namespace row_filter {

inline const char *const CONTAINS = "contains";
inline const char *const STARTS_WITH_LABEL = "starts with";
inline const char *const GREATER_THAN_LABEL = ">";
inline const char *const SHOW_UNSUPPORTED_DTYPE_WARNING = "SHOW_UNSUPPORTED_DTYPE_WARNING";
inline const char *const SHOW_MIXED_OBJECT_COLUMN_WARNING = "SHOW_MIXED_OBJECT_COLUMN_WARNING";

inline const char *const COMPARISONS[] = {"<", "<=", "==", "!=", ">", ">="};

// One entry: the kind and its templates; the code template reads DF_OLD.
inline nb::dict table_row(nb::handle cls, nb::handle description, nb::handle code) {
    nb::dict kw;
    kw["description_template"] = description;
    kw["code_template"] = frw::steps::df_old() + nb::str(code);
    nb::dict row;
    row["embeddable_class"] = cls;
    row["embeddable_kwargs"] = kw;
    return row;
}

inline nb::dict table_row(nb::handle cls, nb::handle description, const char *code) {
    return table_row(cls, description, nb::str(code));
}

inline void add_missing_rows(nb::dict &table) {
    table["is missing"] = table_row(SimpleDropdownDefaultCondition, nb::str("%s is missing"),
                                    "[%s].isna()");
    table["is not missing"] = table_row(SimpleDropdownDefaultCondition,
                                        nb::str("%s is not missing"), "[%s].notna()");
}

// The six comparisons with `cls`; `quoted`: the typed side is text inside a
// literal (a date), else code (a formula).
inline void add_comparisons(nb::dict &table, nb::handle cls, bool quoted) {
    for (const char *op : COMPARISONS) {
        // The description is HTML: the operator is written escaped, as the
        // values beside it are.
        nb::object description = nb::str("%s {} %s").format(frw::escape(nb::str(op)));
        nb::object code = nb::str(quoted ? "[%s] {} '%s'" : "[%s] {} %s").format(op);
        table[op] = table_row(cls, description, code);
    }
}

inline nb::dict values_table(const char *first_label, nb::handle first_cls,
                             const char *description, const char *code) {
    nb::dict table;
    table[first_label] = table_row(first_cls, nb::str(description), code);
    return table;
}

inline void define_tables(nb::module_ &m) {
    nb::dict strings = values_table("has value(s)", MultiColumnValuesCondition, "%s is one of: %s",
                                    "[%s].isin(%s)");
    strings[STARTS_WITH_LABEL] = table_row(SimpleTextfieldCondition, nb::str("%s starts with %s"),
                                           "[%s].str.startswith('%s', na=False)");
    strings[CONTAINS] = table_row(ContainsFilterTextfieldCondition, nb::str("%s contains %s %s"),
                                  "[%s].str.contains('%s', case=%s, regex=%s, na=False)");
    strings["ends with"] = table_row(SimpleTextfieldCondition, nb::str("%s ends with %s"),
                                     "[%s].str.endswith('%s', na=False)");
    add_missing_rows(strings);
    m.attr("STRING_DROPDOWN_OPTIONS") = strings;

    nb::dict datetimes;
    add_comparisons(datetimes, DatetimeTextfieldCondition, true);
    add_missing_rows(datetimes);
    m.attr("DATETIME_DROPDOWN_OPTIONS") = datetimes;

    nb::dict numbers;
    add_comparisons(numbers, FormulaCondition, false);
    add_missing_rows(numbers);
    m.attr("NUMERIC_DROPDOWN_OPTIONS") = numbers;

    // Complex numbers have no order: they are equal or not.
    nb::dict complex_numbers;
    for (const char *op : {"==", "!="})
        complex_numbers[op] = numbers[op];
    add_missing_rows(complex_numbers);
    m.attr("COMPLEX_DROPDOWN_OPTIONS") = complex_numbers;

    nb::dict booleans;
    booleans["is True"] =
        table_row(SimpleDropdownDefaultCondition, nb::str("%s is True"), "[%s] == True");
    booleans["is False"] =
        table_row(SimpleDropdownDefaultCondition, nb::str("%s is False"), "[%s] == False");
    add_missing_rows(booleans);
    m.attr("BOOLEAN_DROPDOWN_OPTIONS") = booleans;

    nb::dict categories = values_table("has value(s)", MultiColumnValuesCondition,
                                       "%s is one of: %s", "[%s].isin(%s)");
    add_missing_rows(categories);
    m.attr("CATEGORICAL_DROPDOWN_OPTIONS") = categories;
}

// ---------------------------------------------------------------- choice of a table

// The table of each dtype group whose columns can be filtered by their
// dtype alone; categories and object columns look at their values.
struct GroupTable {
    frw::steps::DtypeGroup group;
    const char *table;
};
inline const GroupTable GROUP_TABLES[] = {
    {frw::steps::DtypeGroup::Text, "STRING_DROPDOWN_OPTIONS"},
    {frw::steps::DtypeGroup::Datetime, "DATETIME_DROPDOWN_OPTIONS"},
    {frw::steps::DtypeGroup::Bool, "BOOLEAN_DROPDOWN_OPTIONS"},
    {frw::steps::DtypeGroup::Number, "NUMERIC_DROPDOWN_OPTIONS"},
    {frw::steps::DtypeGroup::Integer, "NUMERIC_DROPDOWN_OPTIONS"},
    {frw::steps::DtypeGroup::Float, "NUMERIC_DROPDOWN_OPTIONS"},
};

// The table of a column, or the name of the warning it gets instead:
// categories of text are text; an object column is text when its first
// values are and no cell holds a list or dict (whose values the text
// conditions cannot list), mixed otherwise.
inline nb::object options_for(nb::handle series) {
    using frw::steps::DtypeGroup;
    nb::object dtype = series.attr("dtype");
    DtypeGroup group = frw::steps::classify_dtype(dtype);
    if (group == DtypeGroup::Category) {
        DtypeGroup inner = frw::steps::classify_dtype(dtype.attr("categories").attr("dtype"));
        bool text = inner == DtypeGroup::Text || inner == DtypeGroup::Object;
        return module_attr(text ? "STRING_DROPDOWN_OPTIONS" : "CATEGORICAL_DROPDOWN_OPTIONS");
    }
    if (group == DtypeGroup::Object) {
        nb::object head = series.attr("head")(10000);
        nb::object inferred = frw::from("pandas.api.types", "infer_dtype")(head);
        bool text = inferred.equal(nb::str("string")) &&
                    frw::steps::first_unhashable_cell(series).position < 0;
        return module_attr(text ? "STRING_DROPDOWN_OPTIONS" : "SHOW_MIXED_OBJECT_COLUMN_WARNING");
    }
    if (frw::steps::is_number_group(group) && dtype.attr("kind").equal(nb::str("c")))
        return module_attr("COMPLEX_DROPDOWN_OPTIONS");
    for (const GroupTable &g : GROUP_TABLES)
        if (g.group == group)
            return module_attr(g.table);
    return module_attr("SHOW_UNSUPPORTED_DTYPE_WARNING");
}

} // namespace row_filter
