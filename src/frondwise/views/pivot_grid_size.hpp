// How much memory the pivot table view needs to compute a table and show it,
// and its refusal of a table beyond the memory left.
//
// Showing a table costs far more than the table: pandas' Styler turns every
// row of the table into a tuple of Python objects before it trims what it
// writes to `styler.render.max_elements` cells, and it keeps a dict for each
// cell it writes or formats (a precision, the escaping of text). The figures
// below are what bench/pivot_grid_memory.py measured (the peak resident
// memory of the view's evaluation, pandas 2.2 and 3.1), rounded up.
#pragma once

#include "pivot_grid_rows.hpp"
#include "../transformations/dtype_groups.hpp"
#include "../transformations/result_size.hpp"

#include <algorithm>
#include <cmath>

namespace pivot_size {

using frw::module_attr;
using frw::truthy;

// Computing the table (pandas' pivot_table): per row of the frame, and per
// key again, the codes and hash tables of the keys, the group numbers and
// their order; per group, its aggregated values and keys; then the table a
// few times (unstacked, its empty columns dropped, filled).
inline constexpr double PIVOT_BYTES_PER_FRAME_ROW = 40, PIVOT_BYTES_PER_FRAME_ROW_AND_KEY = 20,
                        PIVOT_BYTES_PER_GROUP_ITEM = 8, PIVOT_TABLE_COPIES = 3;
// Showing it: per row, column and cell of the table; per cell and per label
// written into the HTML, the Styler's dict of it, the HTML text and the
// copies of that text the widget's message makes.
inline constexpr double DRAW_BYTES_PER_ROW = 750, DRAW_BYTES_PER_COLUMN = 3500,
                        DRAW_BYTES_PER_CELL = 42, DRAW_BYTES_PER_WRITTEN_CELL = 1200,
                        DRAW_BYTES_PER_WRITTEN_LABEL = 700;

// Per formatted cell (an entry of the Styler's formatters): pandas 2 takes
// about twice what pandas 3 does.
inline double draw_bytes_per_formatted_cell() { return frw::pandas_major() < 3 ? 380 : 180; }

// The aggregations whose table holds numbers whatever they aggregate: no
// text in it to escape.
inline const char *const COUNTING_AGGREGATIONS[] = {"size", "count", "nunique", "all", "any"};

// The properties of the form the table's size depends on. The keys are those
// among the frame's columns (a column gone since the form was filled is left
// to pandas' own error).
struct Form {
    nb::list rows, columns;
    nb::object values = nb::none();
    nb::object aggregation = nb::str("mean"); // pandas' default
    bool margins = false, precision = false;
};

inline Form chosen_form(nb::handle view, nb::handle df) {
    Form form;
    nb::object labels = df.attr("columns");
    for (nb::handle row : nb::list(view.attr("config_items"))) {
        bool is_rows = nb::isinstance(row, pivot_rows::Rows.get());
        if (is_rows || nb::isinstance(row, pivot_rows::Columns.get())) {
            for (nb::handle label : row.attr("columns_list").attr("value"))
                if (truthy(labels.attr("__contains__")(label)))
                    (is_rows ? form.rows : form.columns).append(label);
            continue;
        }
        if (!truthy(row.attr("is_valid")()))
            continue;
        if (nb::isinstance(row, pivot_rows::Values.get()))
            form.values = row.attr("dropdown").attr("value");
        else if (nb::isinstance(row, pivot_rows::AggFunc_AggregationFunction.get()))
            form.aggregation = row.attr("dropdown").attr("value");
        else if (nb::isinstance(row, pivot_rows::Margins.get()))
            form.margins = truthy(row.attr("dropdown").attr("value"));
        else if (nb::isinstance(row, pivot_rows::SetPrecision.get()))
            form.precision = true;
    }
    return form;
}

// Whether the table aggregates the frame's column `label`: the chosen values
// column, or else every column that is no key.
inline bool is_values_column(const Form &form, nb::handle label) {
    if (!form.values.is_none())
        return frw::same_label(label, form.values);
    return frw::find_label(form.rows, label) < 0 && frw::find_label(form.columns, label) < 0;
}

// What the frame brings to the count: its rows, the columns the table
// aggregates, how many of them give text (or other values that are no
// numbers, which the view escapes cell by cell), the bytes of the copies the
// code makes to relabel it and those pandas makes of the columns it selects.
struct Frame {
    double rows = 0, value_columns = 1, text_columns = 0, relabelling = 0, selection = 0;
};

inline Frame frame_of(const Form &form, nb::handle df, bool relabelled) {
    Frame frame;
    frame.rows = (double) nb::len(df);
    nb::object is_numeric = module_attr("pd").attr("api").attr("types").attr("is_numeric_dtype");
    bool counting = false;
    for (const char *name : COUNTING_AGGREGATIONS)
        counting = counting || form.aggregation.equal(nb::str(name));
    double values = 0, texts = 0;
    for (nb::handle item : df.attr("dtypes").attr("items")()) {
        if (!is_values_column(form, item[0]))
            continue;
        values += 1;
        if (!counting && !truthy(is_numeric(item[1])))
            texts += 1;
    }
    frame.value_columns = std::max(1.0, values);
    frame.text_columns = texts;
    // pandas without copy-on-write copies the columns of a frame it relabels
    // or selects; with it, they are shared.
    if (!frw::copy_on_write()) {
        // Relabelling takes two copies at once (a reset index, new names).
        if (relabelled)
            frame.relabelling = 2 * frw::steps::frame_bytes(df);
        // pivot_table selects the keys and the chosen values column.
        if (!form.values.is_none())
            frame.selection =
                frame.rows * 8 * (double) (nb::len(form.rows) + nb::len(form.columns) + 1);
    }
    return frame;
}

// The rows and columns of the table pandas' Styler writes into its HTML: it
// takes 80% of the longer side until the cells fit in its bound.
inline std::pair<double, double> written_shape(double rows, double columns) {
    nb::object option = module_attr("pd").attr("get_option");
    auto bound = [&](const char *name, double fallback) {
        nb::object value = option(name);
        return value.is_none() ? fallback : nb::cast<double>(frw::builtin("float")(value));
    };
    double cells = bound("styler.render.max_elements", 262144);
    rows = std::min(rows, bound("styler.render.max_rows", rows));
    columns = std::min(columns, bound("styler.render.max_columns", columns));
    while (rows * columns > cells) {
        if (columns >= rows)
            columns = std::floor(columns * 0.8);
        else
            rows = std::floor(rows * 0.8);
    }
    return {rows, columns};
}

struct Cost {
    double rows, columns, table, pivot, drawing;
    double needed() const { return std::max(pivot, drawing); }
};

// What computing and showing the table takes whose Rows make
// `row_combinations` and whose Columns make `column_combinations`; without
// Rows (`by_rows` false) the table has a row for each values column.
inline Cost cost_of(const Form &form, const Frame &frame, double row_combinations,
                    double column_combinations, bool by_rows) {
    double keys = (double) (nb::len(form.rows) + nb::len(form.columns));
    double values = frame.value_columns;
    Cost cost;
    cost.rows = by_rows ? row_combinations : values;
    cost.columns = by_rows ? column_combinations * values : column_combinations;
    if (form.margins) {
        cost.rows += 1;
        cost.columns += by_rows ? values : 1;
    }
    double cells = cost.rows * cost.columns;
    double index_levels = std::max(1.0, (double) nb::len(form.rows));
    double column_levels =
        std::max(1.0, (double) nb::len(form.columns) + (form.values.is_none() ? 1 : 0));
    cost.table = (cells + cost.rows * index_levels) * 8;
    double groups = std::min(frame.rows, row_combinations * column_combinations);
    double per_frame_row = PIVOT_BYTES_PER_FRAME_ROW + PIVOT_BYTES_PER_FRAME_ROW_AND_KEY * keys;
    // Margins group the frame again for each side, by its own keys.
    if (form.margins)
        per_frame_row += PIVOT_BYTES_PER_GROUP_ITEM * (keys + 2);
    cost.pivot = frame.rows * per_frame_row + frame.selection +
                 groups * PIVOT_BYTES_PER_GROUP_ITEM * (values + keys + 2) +
                 PIVOT_TABLE_COPIES * cost.table + frame.relabelling;
    // The median sorts a copy of the values.
    if (form.aggregation.equal(nb::str("median")))
        cost.pivot += frame.rows * values * 8;
    double formatted = form.precision ? cells : cells * frame.text_columns / values;
    auto [written_rows, written_columns] = written_shape(cost.rows, cost.columns);
    cost.drawing = cost.table + cost.rows * DRAW_BYTES_PER_ROW +
                   cost.columns * DRAW_BYTES_PER_COLUMN + cells * DRAW_BYTES_PER_CELL +
                   formatted * draw_bytes_per_formatted_cell() +
                   written_rows * written_columns * DRAW_BYTES_PER_WRITTEN_CELL +
                   (written_rows * index_levels + written_columns * column_levels) *
                       DRAW_BYTES_PER_WRITTEN_LABEL;
    return cost;
}

// How many combinations of values the columns `labels` of `df` hold, and
// which of them holds the most values itself (and how many).
struct KeyCombinations {
    double count = 1, most = 0;
    nb::object widest = nb::none();
};

inline KeyCombinations key_combinations(nb::handle df, nb::handle labels) {
    KeyCombinations out;
    if (nb::len(labels) == 0)
        return out;
    nb::object factorize = frw::from("pandas", "factorize");
    out.count = frw::steps::combine_codes(nb::len(labels), [&](size_t i) {
                    nb::object numbered = factorize(df[labels[i]], "use_na_sentinel"_a = false);
                    double count = (double) nb::len(nb::object(numbered[1]));
                    if (count > out.most) {
                        out.most = count;
                        out.widest = nb::borrow(labels[i]);
                    }
                    return frw::steps::Combinations{numbered[0], count};
                }).count;
    return out;
}

// "Columns with fewer distinct values (<b>k</b> has 30,000)"
inline nb::object fewer_values(const char *property, const KeyCombinations &keys) {
    return nb::str("{} with fewer distinct values (<b>{}</b> has {})")
        .format(property, frw::escape(nb::str(keys.widest)), frw::steps::rows_text(keys.most));
}

// A pivot table has a row for each combination of the values of its Rows
// and a column for each combination of the values of its Columns and each
// values column: keys with many values each make a table beyond any memory,
// and one the view cannot show long before. Such a table is refused before
// pandas computes it, with the figures and the text of the steps that make
// frames; first, a key whose cells hold lists or dicts, which pandas cannot
// tell apart. `df` is the frame as the view's code reads it (under the
// labels the form chose from); `relabelled` tells that the code relabels the
// user's own frame to read it so. Returns the figures of the table that fits
// (with `count_rows` false, for a table as long as the frame where that fits).
inline Cost refuse_tables_beyond_memory(nb::handle view, nb::handle df, bool relabelled,
                                        bool count_rows = false) {
    Form form = chosen_form(view, df);
    frw::steps::refuse_unhashable_columns(df, form.rows, "form the rows of a pivot table");
    frw::steps::refuse_unhashable_columns(df, form.columns, "form the columns of a pivot table");
    Frame frame = frame_of(form, df, relabelled);
    bool by_rows = nb::len(form.rows) > 0;
    // The Columns first: with them known, a table of as many rows as the
    // frame often fits, and the Rows need not be counted.
    KeyCombinations by_columns = key_combinations(df, form.columns);
    Cost longest = cost_of(form, frame, frame.rows, by_columns.count, by_rows);
    if (!count_rows && frw::steps::fits_in_memory(longest.needed()))
        return longest;
    KeyCombinations by_rows_keys = key_combinations(df, form.rows);
    Cost cost = cost_of(form, frame, by_rows_keys.count, by_columns.count, by_rows);
    if (frw::steps::fits_in_memory(cost.needed()))
        return cost;
    // The advice names the Columns where the table fits without them, the
    // Rows where it fits without those, and else both.
    bool without_columns =
        frw::steps::fits_in_memory(cost_of(form, frame, by_rows_keys.count, 1, by_rows).needed());
    bool without_rows =
        frw::steps::fits_in_memory(cost_of(form, frame, 1, by_columns.count, false).needed());
    nb::object advice;
    if (nb::len(form.columns) > 0 && (without_columns || nb::len(form.rows) == 0))
        advice = nb::str("choose ") + fewer_values("Columns", by_columns);
    else if (nb::len(form.columns) == 0 || without_rows)
        advice = nb::str("choose ") + fewer_values("Rows", by_rows_keys);
    else
        advice = nb::str("choose ") + fewer_values("Rows", by_rows_keys) + nb::str(" and ") +
                 fewer_values("Columns", by_columns);
    frw::steps::refuse_results_beyond_memory(
        nb::str("This pivot table would make"), cost.rows, cost.columns, cost.table,
        cost.needed(), advice, "to compute and show it the view needs");
    return cost;
}

} // namespace pivot_size
