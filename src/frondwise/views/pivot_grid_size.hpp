// How much memory the pivot table view needs to compute a table and show it,
// the window of the table it shows, and its refusal of a table beyond the
// memory left.
//
// The view computes the whole table and shows a window of it: pandas'
// Styler turns every row of a table into Python objects and keeps a dict for
// each cell it formats, which for a large table takes far more time and
// memory than the table, so only the window goes through it. What the view
// needs is then what pandas' pivot_table takes, which grows with the frame's
// rows (the grouping) and with the table, and the small cost of drawing the
// window. The figures below are what bench/pivot_grid_memory.py measured (the
// peak of the process's address space during the view's evaluation, pandas
// 2.2 and 3.1), rounded up.
#pragma once

#include "pivot_grid_rows.hpp"
#include "../transformations/dtype_groups.hpp"
#include "../transformations/result_size.hpp"

#include <algorithm>
#include <cmath>

namespace pivot_size {

using frw::module_attr;
using frw::truthy;

// The most rows and columns of a table the view draws: a window that a page
// holds well and that pandas' Styler writes in well under a second.
inline constexpr double WINDOW_ROWS = 200, WINDOW_COLUMNS = 50;

// Grouping the frame (pandas' groupby), per row of the frame: the group
// numbers and their order and the codes of each key; with several keys,
// their combination numbered afresh. The hash tables pandas numbers the
// values with are sized by the rows, up to about a million of them. A
// single key of text takes more of both. Counting the distinct values of
// each group (nunique) sorts them; the median sorts a copy of the values.
inline constexpr double GROUP_BYTES_PER_ROW = 25, GROUP_BYTES_PER_ROW_AND_KEY = 8,
                        GROUP_HASH_BYTES_PER_ROW = 34, HASHED_ROWS_BOUND = 1 << 20;
inline constexpr double ONE_KEY_BYTES_PER_ROW = 16, ONE_KEY_HASH_BYTES_PER_ROW = 26,
                        TEXT_KEY_BYTES_PER_ROW = 32, TEXT_KEY_HASH_BYTES_PER_ROW = 51;
inline constexpr double NUNIQUE_BYTES_PER_ROW = 44, MEDIAN_BYTES_PER_ROW_AND_VALUE = 8;
// Per group, its aggregated values and keys, their order; then the table a
// few times (unstacked, its empty columns dropped, sorted; a table of text
// half as much again), twice more with margins (the pieces the margins are
// set into, and their concatenation).
inline constexpr double GROUP_ITEM_BYTES = 8, TABLE_COPIES = 2, TEXT_TABLE_COPIES = 0.5,
                        MARGINS_TABLE_COPIES = 2;
// What any evaluation takes besides: Python's objects, the Styler's
// templates, the widgets and their messages.
inline constexpr double EVALUATION_BYTES = 32 << 20;
// Showing the window: per row, column and cell of it; per cell and per label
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

inline bool is_key(const Form &form, nb::handle label) {
    return frw::find_label(form.rows, label) >= 0 || frw::find_label(form.columns, label) >= 0;
}

// Whether the table aggregates the frame's column `label`: the chosen values
// column, or else every column that is no key.
inline bool is_values_column(const Form &form, nb::handle label) {
    if (!form.values.is_none())
        return frw::same_label(label, form.values);
    return !is_key(form, label);
}

// What the code does to the user's frame before it pivots it, where the
// frame manager shows that frame relabelled (FrameManager.get_current_df_source
// writes the chain): `reset` moves a named, datetime or multi-level row index
// into columns (`index_levels` of them), `relabel` gives the columns other
// labels (str labels, repeated labels made unique, flattened levels).
struct Relabelling {
    bool reset = false, relabel = false;
    double index_levels = 1;
};

inline Relabelling relabelling_of(nb::handle frame_manager, nb::handle users_frame) {
    auto flag = [&](const char *name) {
        return truthy(nb::getattr(frame_manager, name, nb::bool_(false)));
    };
    Relabelling out;
    out.reset = flag("_did_reset_index");
    out.relabel = flag("_turned_column_names_into_strings") ||
                  flag("_renamed_duplicate_columns") || flag("_flattened_columns");
    out.index_levels = (double) nb::cast<long>(users_frame.attr("index").attr("nlevels"));
    return out;
}

// What the frame brings to the count: its rows, the columns the table
// aggregates, how many of them give text (or other values that are no
// numbers, which the view escapes cell by cell), the bytes per row of the
// keys and values columns, whether a key holds text, and what the
// code's copies of it take: those that stay while pandas pivots (`kept`),
// those made on the way (`relabelling`), and the columns pivot_table selects.
struct Frame {
    double rows = 0, value_columns = 1, text_columns = 0, selected_bytes_per_row = 0;
    bool text_key = false;
    double kept = 0, relabelling = 0, selection = 0;
};

// Whether grouping by a column of `dtype` hashes its values as text.
inline bool hashes_text(nb::handle dtype) {
    nb::object types = module_attr("pd").attr("api").attr("types");
    return !truthy(types.attr("is_numeric_dtype")(dtype)) &&
           !truthy(types.attr("is_datetime64_any_dtype")(dtype)) &&
           !truthy(types.attr("is_timedelta64_dtype")(dtype)) &&
           !nb::isinstance(dtype, module_attr("pd").attr("CategoricalDtype"));
}

inline Frame frame_of(const Form &form, nb::handle df, const Relabelling &relabelling) {
    Frame frame;
    frame.rows = (double) nb::len(df);
    nb::object is_numeric = module_attr("pd").attr("api").attr("types").attr("is_numeric_dtype");
    bool counting = false;
    for (const char *name : COUNTING_AGGREGATIONS)
        counting = counting || form.aggregation.equal(nb::str(name));
    double values = 0, texts = 0, selected = 0, columns = 0;
    double keys = (double) (nb::len(form.rows) + nb::len(form.columns));
    nb::object usage = df.attr("memory_usage")("index"_a = false, "deep"_a = false);
    for (nb::handle item : df.attr("dtypes").attr("items")()) {
        columns += 1;
        bool key = is_key(form, item[0]);
        if (key && hashes_text(item[1]))
            frame.text_key = true;
        if (!key && !is_values_column(form, item[0]))
            continue;
        selected += nb::cast<double>(frw::builtin("float")(usage[item[0]]));
        if (key)
            continue;
        values += 1;
        if (!counting && !truthy(is_numeric(item[1])))
            texts += 1;
    }
    frame.value_columns = std::max(1.0, values);
    frame.text_columns = texts;
    frame.selected_bytes_per_row = frame.rows > 0 ? selected / frame.rows : 0;
    // The code's copies of the user's frame. pandas without copy-on-write
    // copies the columns of a frame it relabels or selects; with it, they are
    // shared, and only a row index moved into columns takes new memory.
    double index_bytes = relabelling.reset ? 16 * relabelling.index_levels * frame.rows : 0;
    if (frw::copy_on_write()) {
        frame.kept = frame.relabelling = index_bytes;
        return frame;
    }
    if (relabelling.reset || relabelling.relabel) {
        // `df` already holds the moved index as columns.
        double copy = frw::steps::frame_bytes(df) + index_bytes / 2;
        frame.kept = copy;
        // A reset index relabelled again is copied twice more at once: by
        // the relabelling, and by its gathering of the columns into blocks.
        frame.relabelling = relabelling.reset && relabelling.relabel ? 3 * copy : copy;
    }
    // pivot_table selects the keys and the chosen values column, where they
    // are not all of the frame's columns.
    if (!form.values.is_none() && keys + 1 < columns)
        frame.selection = frame.rows * frame.selected_bytes_per_row;
    return frame;
}

// Grouping the `rows` of the frame by `keys` of its columns; `text` tells
// that a key holds text.
inline double grouping_bytes(double rows, double keys, bool text) {
    double per_row = GROUP_BYTES_PER_ROW + GROUP_BYTES_PER_ROW_AND_KEY * keys;
    double hashed = GROUP_HASH_BYTES_PER_ROW;
    if (keys <= 1) {
        per_row = text ? TEXT_KEY_BYTES_PER_ROW : ONE_KEY_BYTES_PER_ROW;
        hashed = text ? TEXT_KEY_HASH_BYTES_PER_ROW : ONE_KEY_HASH_BYTES_PER_ROW;
    }
    return rows * per_row + std::min(rows, HASHED_ROWS_BOUND) * hashed;
}

// The margins: with the grouping by all keys still held, pandas copies the
// rows of the keys and values without a missing value (a mask of them, the
// positions it keeps), and groups that copy by the Rows, then by the
// Columns (without copy-on-write, each grouping copies the columns it reads
// first).
inline double margins_bytes(const Form &form, const Frame &frame) {
    double keys = (double) (nb::len(form.rows) + nb::len(form.columns));
    double side = (double) std::max(nb::len(form.rows), nb::len(form.columns));
    double selected_columns = keys + frame.value_columns;
    double per_row = GROUP_BYTES_PER_ROW_AND_KEY * (keys + 1) + frame.selected_bytes_per_row +
                     selected_columns + 8;
    if (!frw::copy_on_write())
        per_row += 8 * (side + frame.value_columns);
    return frame.rows * per_row + grouping_bytes(frame.rows, side, frame.text_key);
}

// The rows and columns of a table of `rows` x `columns` that the view draws:
// at most the window, within the bounds of pandas' Styler options (as the
// Styler trims, it takes 80% of the longer side until the cells fit in its
// bound of cells), so that the Styler writes all of it.
inline std::pair<double, double> window_shape(double rows, double columns) {
    nb::object option = module_attr("pd").attr("get_option");
    auto bound = [&](const char *name, double fallback) {
        nb::object value = option(name);
        return value.is_none() ? fallback : nb::cast<double>(frw::builtin("float")(value));
    };
    double cells = bound("styler.render.max_elements", 262144);
    rows = std::min({rows, WINDOW_ROWS, bound("styler.render.max_rows", rows)});
    columns = std::min({columns, WINDOW_COLUMNS, bound("styler.render.max_columns", columns)});
    while (rows * columns > cells) {
        if (columns >= rows)
            columns = std::floor(columns * 0.8);
        else
            rows = std::floor(rows * 0.8);
    }
    return {rows, columns};
}

struct Cost {
    double rows, columns, table, pivot, drawing, relabelling;
    double needed() const { return std::max({pivot, drawing, relabelling}); }
};

// What computing the table whose Rows make `row_combinations` and whose
// Columns make `column_combinations`, and showing its window, take; without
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
    double index_levels = std::max(1.0, (double) nb::len(form.rows));
    double column_levels =
        std::max(1.0, (double) nb::len(form.columns) + (form.values.is_none() ? 1 : 0));
    cost.table = (cost.rows * cost.columns + cost.rows * index_levels) * 8;
    double groups = std::min(frame.rows, row_combinations * column_combinations);
    double grouping = grouping_bytes(frame.rows, keys, frame.text_key);
    if (form.aggregation.equal(nb::str("nunique")))
        grouping += frame.rows * NUNIQUE_BYTES_PER_ROW;
    if (form.aggregation.equal(nb::str("median")))
        grouping += frame.rows * MEDIAN_BYTES_PER_ROW_AND_VALUE * values;
    double copies = TABLE_COPIES + (frame.text_columns > 0 ? TEXT_TABLE_COPIES : 0);
    if (form.margins) {
        grouping = std::max(grouping, margins_bytes(form, frame));
        copies += MARGINS_TABLE_COPIES;
    }
    cost.pivot = EVALUATION_BYTES + frame.kept + frame.selection + grouping +
                 groups * GROUP_ITEM_BYTES * (values + keys + 3) + copies * cost.table;
    cost.relabelling = EVALUATION_BYTES + frame.relabelling;
    auto [shown_rows, shown_columns] = window_shape(cost.rows, cost.columns);
    double shown = shown_rows * shown_columns;
    double formatted = form.precision ? shown : shown * frame.text_columns / values;
    cost.drawing = EVALUATION_BYTES + cost.table + shown_rows * DRAW_BYTES_PER_ROW +
                   shown_columns * DRAW_BYTES_PER_COLUMN + shown * DRAW_BYTES_PER_CELL +
                   formatted * draw_bytes_per_formatted_cell() +
                   shown * DRAW_BYTES_PER_WRITTEN_CELL +
                   (shown_rows * index_levels + shown_columns * column_levels) *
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

// A frame whose grouping alone does not fit, with the smallest table of the
// form's keys: no choice of keys with fewer values helps.
inline void refuse_frames_beyond_memory(const Frame &frame, const Cost &smallest) {
    if (frw::steps::fits_in_memory(smallest.needed()))
        return;
    frw::raise_frondwise_error(
        nb::str("The dataframe is too large for the memory left: however few values its Rows "
                "and Columns hold, a pivot table of its {} rows needs about {}{}.<br>Please "
                "pivot fewer rows (filter or sample the dataframe first), choose fewer Rows "
                "and Columns, or free memory (delete large variables you no longer need)")
            .format(frw::steps::rows_text(frame.rows), frw::steps::size_text(smallest.needed()),
                    frw::steps::more_than_available()));
}

// A pivot table has a row for each combination of the values of its Rows
// and a column for each combination of the values of its Columns and each
// values column: keys with many values each make a table beyond any memory.
// Such a table is refused before pandas computes it, with the figures and
// the text of the steps that make frames; first, a key whose cells hold
// lists or dicts, which pandas cannot tell apart, and a frame too large to
// group at all. `df` is the frame as the view's code reads it (under the
// labels the form chose from); `relabelling` tells what the code does to the
// user's own frame to read it so. Returns the figures of the table that fits
// (with `count_rows` false, for a table as long as the frame where that fits).
inline Cost refuse_tables_beyond_memory(nb::handle view, nb::handle df,
                                        const Relabelling &relabelling,
                                        bool count_rows = false) {
    Form form = chosen_form(view, df);
    frw::steps::refuse_16_bit_float_keys(df, form.rows, "form the rows of a pivot table");
    frw::steps::refuse_16_bit_float_keys(df, form.columns, "form the columns of a pivot table");
    frw::steps::refuse_unhashable_columns(df, form.rows, "form the rows of a pivot table");
    frw::steps::refuse_unhashable_columns(df, form.columns, "form the columns of a pivot table");
    Frame frame = frame_of(form, df, relabelling);
    bool by_rows = nb::len(form.rows) > 0;
    refuse_frames_beyond_memory(frame, cost_of(form, frame, 1, 1, by_rows));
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
