// The values a pivot table aggregates that pandas cannot take, named as the
// steps name them: complex numbers under a calculation pandas cannot make of
// them (refused before the table is computed, by data types alone, as the
// grouping steps refuse it), and complex numbers or 16-bit floats that the
// table spreads over cells it leaves empty (named once pandas failed on
// them, as "Pivot (long to wide)" refuses them: frw::steps::unfillable_values);
// and numbers held as Python objects (Decimal numbers, fractions) under a
// calculation pandas fails to make of them (named once pandas failed).
#pragma once

#include "pivot_grid_size.hpp"
#include "../transformations/aggregation_choices.hpp"

namespace pivot_values {

using frw::truthy;

// The columns of `df` the table aggregates, in the frame's order.
inline nb::list values_columns(const pivot_size::Form &form, nb::handle df) {
    nb::list out;
    for (nb::handle label : df.attr("columns"))
        if (pivot_size::is_values_column(form, label))
            out.append(label);
    return out;
}

// "The Values column <b>k</b>", or "The column <b>k</b>" where the table
// aggregates every column that is no key.
inline nb::object column_named(const pivot_size::Form &form, nb::handle label) {
    return nb::str(form.values.is_none() ? "The column <b>{}</b>" : "The Values column <b>{}</b>")
        .format(frw::escape(label));
}

// Before the table is computed: an aggregation function pandas cannot
// calculate of complex numbers (it fails, or drops their imaginary part with
// a warning), where a column the table aggregates holds them.
inline void refuse_calculations_of_complex_numbers(nb::handle view) {
    nb::object df = view.attr("frame_manager").attr("get_current_df")();
    pivot_size::Form form = pivot_size::chosen_form(view, df);
    if (aggregation_choices::calculates_complex_numbers(form.aggregation))
        return;
    for (nb::handle label : values_columns(form, df)) {
        if (!nb::getattr(df[label].attr("dtype"), "kind", nb::none()).equal(nb::str("c")))
            continue;
        aggregation_choices::refuse_calculation(aggregation_choices::label_of(form.aggregation),
                                                label, nb::str("holds complex numbers"),
                                                frw::steps::another_or_real_parts(
                                                    "aggregation function"));
    }
}

// The function the code aggregates with: the chosen name, the mean absolute
// deviation written out.
inline nb::object aggregation_function(const pivot_size::Form &form) {
    if (form.aggregation.equal(nb::str("mad")))
        return frw::builtin("eval")(pivot_rows::MEAN_ABSOLUTE_DEVIATION_CODE);
    return form.aggregation;
}

// The groups of the table aggregated as pandas' pivot_table aggregates them
// before it spreads them over the table (those without any value dropped,
// unless the form keeps them), with the keys of the Rows and then of the
// Columns as the levels of their index.
inline nb::object aggregated_groups(const pivot_size::Form &form, nb::handle df,
                                    nb::handle values) {
    nb::list keys;
    for (nb::handle label : form.rows)
        keys.append(label);
    for (nb::handle label : form.columns)
        keys.append(label);
    nb::object groups = df.attr("groupby")(keys, "observed"_a = true, "dropna"_a = form.dropna);
    nb::object aggregated = groups[values].attr("agg")(aggregation_function(form));
    if (form.dropna && nb::len(nb::object(aggregated.attr("columns"))) > 0)
        aggregated = aggregated.attr("dropna")("how"_a = "all");
    return aggregated;
}

// Whether spreading the aggregated groups (aggregated_groups) fills every
// cell of a table with rows: each combination of the Rows' keys meets each of
// the Columns' keys that occur.
inline bool fills_every_cell(nb::handle aggregated, size_t row_levels) {
    double groups = (double) nb::len(aggregated);
    if (groups == 0)
        return false;
    nb::object keys = aggregated.attr("index").attr("to_frame")("index"_a = false);
    nb::object all = nb::slice(nb::none(), nb::none(), nb::none());
    nb::object level = nb::int_(row_levels);
    nb::object by_rows =
        keys.attr("iloc")[nb::make_tuple(all, nb::slice(nb::none(), level, nb::none()))];
    nb::object by_columns =
        keys.attr("iloc")[nb::make_tuple(all, nb::slice(level, nb::none(), nb::none()))];
    return groups == (double) nb::len(by_rows.attr("drop_duplicates")()) *
                         (double) nb::len(by_columns.attr("drop_duplicates")());
}

// After the table's code failed with a TypeError: where the form has Rows
// and Columns, and an aggregated column still holds values pandas cannot
// spread over a table whose cells are not all filled (complex numbers, and
// 16-bit floats, which some aggregations keep), over such a table, the
// failure is refused by name. Anything else is left to the failure as it is.
inline void explain_unfillable_values(nb::handle view) {
    nb::object df = view.attr("frame_manager").attr("get_current_df")();
    pivot_size::Form form = pivot_size::chosen_form(view, df);
    if (nb::len(form.rows) == 0 || nb::len(form.columns) == 0)
        return; // pandas spreads nothing over a table's columns
    nb::list values = values_columns(form, df);
    bool unfillable = false;
    for (nb::handle label : values)
        unfillable = unfillable || frw::steps::unfillable_values(df[label].attr("dtype")).values;
    if (!unfillable)
        return;
    nb::object aggregated;
    try {
        aggregated = aggregated_groups(form, df, values);
    } catch (nb::python_error &e) {
        // The groups cannot be aggregated as the code aggregates them: the
        // code failed on something else, which its own failure tells.
        if (!e.matches(PyExc_Exception))
            throw;
        return;
    }
    if (fills_every_cell(aggregated, nb::len(form.rows)))
        return;
    for (nb::handle item : aggregated.attr("dtypes").attr("items")()) {
        frw::steps::Unfillable kind = frw::steps::unfillable_values(item[1]);
        if (!kind.values)
            continue;
        frw::steps::refuse_unfillable_values(
            column_named(form, item[0]), kind,
            nb::len(df) == 0 ? frw::steps::UnfillableWhere::NoRows
                             : frw::steps::UnfillableWhere::EmptyCells,
            form.values.is_none() ? "choose a column of other values under Values"
                                  : "choose another column under Values");
    }
}

// After the table's code failed with a TypeError: a column of Python
// objects that holds numbers alone (Decimal numbers, fractions, ...) and
// that pandas fails to aggregate with the chosen function, aggregated alone
// as the code aggregates it, is named with the function and pandas' own
// words (pandas 2.2 computes no variance of Decimal numbers, nor a median of
// fractions). Its failure reads as pandas' failure on text, and the
// explanation of that would send the user to the function already chosen.
inline void explain_calculations_of_number_objects(nb::handle view) {
    nb::object df = view.attr("frame_manager").attr("get_current_df")();
    pivot_size::Form form = pivot_size::chosen_form(view, df);
    for (nb::handle label : values_columns(form, df)) {
        nb::object series = df[label];
        if (frw::steps::what_dtype_holds(series.attr("dtype")) != frw::steps::Holds::Objects ||
            !frw::steps::value_kinds::holds_numbers_only(series))
            continue;
        nb::list alone;
        alone.append(label);
        try {
            aggregated_groups(form, df, alone);
        } catch (nb::python_error &e) {
            if (!e.matches(PyExc_Exception))
                throw;
            aggregation_choices::refuse_calculation(
                aggregation_choices::label_of(form.aggregation), label,
                nb::str("holds {}: pandas {} fails on them (<i>{}</i>)")
                    .format(frw::steps::value_kinds::held_objects_text(series),
                            frw::import("pandas").attr("__version__"),
                            frw::escape(nb::str(e.value()).attr("strip")())),
                nb::str("choose another aggregation function, or change the column's data type "
                        "to <b>Float</b> first with \"Change data type\""));
        }
    }
}

} // namespace pivot_values
