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
// peak of the address space the view's evaluation and the table's code take,
// pandas 2.2 and 3.1), rounded up.
#pragma once

#include "pivot_grid_rows.hpp"
#include "../transformations/dtype_groups.hpp"
#include "../transformations/result_size.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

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
// single key of text takes more of both; a categorical key is grouped by
// its own codes, without hashing its values, and spares the codes of one
// key among several. Counting the distinct values of each group (nunique)
// sorts them; the median sorts a copy of the values.
inline constexpr double GROUP_BYTES_PER_ROW = 25, GROUP_BYTES_PER_ROW_AND_KEY = 8,
                        GROUP_HASH_BYTES_PER_ROW = 34, HASHED_ROWS_BOUND = 1 << 20;
inline constexpr double ONE_KEY_BYTES_PER_ROW = 16, ONE_KEY_HASH_BYTES_PER_ROW = 26,
                        TEXT_KEY_BYTES_PER_ROW = 32, TEXT_KEY_HASH_BYTES_PER_ROW = 51,
                        CATEGORY_KEY_BYTES_PER_ROW = 10, CATEGORY_KEYS_SPARE_PER_ROW = 7;
inline constexpr double NUNIQUE_BYTES_PER_ROW = 44, MEDIAN_BYTES_PER_ROW_AND_VALUE = 8;
// While pandas makes the table and its margins it holds the group numbers
// and the codes of every key.
inline constexpr double HELD_BYTES_PER_ROW_AND_KEY = 8;
// Per group, its aggregated values and keys, their order; pandas 3 takes
// more to unstack the groups of several keys into the table.
inline constexpr double GROUP_ITEM_BYTES = 8, UNSTACK_BYTES_PER_GROUP = 16;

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

// The aggregations whose result keeps the type of the column they
// aggregate. pandas fills the missing cells of such a pivot in that type.
inline const char *const TYPE_KEEPING_AGGREGATIONS[] = {"sum",   "min",  "max",
                                                         "first", "last", "prod"};

template <size_t N>
inline bool is_one_of(nb::handle aggregation, const char *const (&names)[N]) {
    for (const char *name : names)
        if (aggregation.equal(nb::str(name)))
            return true;
    return false;
}

// The properties of the form the table's size depends on. The keys are those
// among the frame's columns (a column gone since the form was filled is left
// to pandas' own error).
struct Form {
    nb::list rows, columns;
    nb::object values = nb::none();
    nb::object aggregation = nb::str("mean"); // pandas' default
    bool margins = false, precision = false, fill = false, dropna = true;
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
        else if (nb::isinstance(row, pivot_rows::Dropna.get()))
            form.dropna = truthy(row.attr("dropdown").attr("value"));
        else if (nb::isinstance(row, pivot_rows::FillValue.get()))
            form.fill = true;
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

// The bytes of the columns of `frame` of each numpy type that more than one
// column holds: a dict from the type to its bytes. Without copy-on-write,
// pandas copies a frame by gathering the columns of each such type into one
// block: twice their bytes at once, one type after the other.
inline nb::dict bytes_of_shared_types(nb::handle frame) {
    nb::object numpy_type = frw::import("numpy").attr("dtype");
    nb::object usage = frame.attr("memory_usage")("index"_a = false, "deep"_a = false);
    nb::dict counts, bytes;
    for (nb::handle item : frame.attr("dtypes").attr("items")()) {
        nb::handle dtype = item[1];
        if (!nb::isinstance(dtype, numpy_type))
            continue; // a column of an extension type stays a block of its own
        nb::object column = frw::builtin("float")(usage[item[0]]);
        bool seen = counts.contains(dtype);
        counts[dtype] = seen ? nb::object(counts[dtype]) + nb::int_(1) : nb::object(nb::int_(1));
        bytes[dtype] = seen ? nb::object(bytes[dtype]) + column : column;
    }
    nb::dict shared;
    for (auto [dtype, count] : counts)
        if (nb::cast<long>(count) > 1)
            shared[dtype] = bytes[dtype];
    return shared;
}

// What gathering the columns of `frame` into blocks copies at most at once
// (none where they are gathered already).
inline double gathering_bytes(nb::handle frame) {
    if (truthy(frame.attr("_mgr").attr("is_consolidated")()))
        return 0;
    double most = 0;
    for (auto [dtype, bytes] : bytes_of_shared_types(frame))
        most = std::max(most, nb::cast<double>(bytes));
    return most;
}

// Without copy-on-write, a row index moved into columns (the first `levels`
// columns of `df`) is copied again where the frame is relabelled, and
// gathered with the other columns of its type on the way: what that takes
// at once besides the copy.
inline double moved_index_gathering_bytes(nb::handle df, double levels) {
    double most = 0;
    nb::dict shared = bytes_of_shared_types(df);
    nb::object dtypes = df.attr("dtypes");
    for (long level = 0; level < (long) levels; ++level) {
        nb::object dtype = dtypes.attr("iloc")[nb::int_(level)];
        if (shared.contains(dtype))
            most = std::max(most, nb::cast<double>(shared[dtype]));
    }
    return most;
}

// What the code does to the user's frame before it pivots it, where the
// frame manager shows that frame relabelled (FrameManager.get_current_df_source
// writes the chain): `reset` moves a named, datetime or multi-level row index
// into columns (`index_levels` of them), `relabel` gives the columns other
// labels (str labels, repeated labels made unique, flattened levels).
// Without copy-on-write, each of them copies the frame, and the first
// gathers the user's frame's columns into blocks on the way (`gathered`).
struct Relabelling {
    bool reset = false, relabel = false;
    double index_levels = 1, gathered = 0;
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
    if ((out.reset || out.relabel) && !frw::copy_on_write())
        out.gathered = gathering_bytes(users_frame);
    return out;
}

// Key columns as pandas groups by them: how many, how many of them are
// categorical, whether one holds text, and the bytes per row they take.
struct Keys {
    double count = 0, categorical = 0, bytes_per_row = 0;
    bool text = false;
};

// What the frame brings to the count:
// - its rows; the columns the table aggregates, how many of them give text
//   (or other values that are no numbers, which the view escapes cell by
//   cell), how many hold numpy's whole numbers and fractions where both
//   occur (`numbers_apart`: their parts of the table are made apart and
//   gathered) and, with copy-on-write, in how many of pandas' blocks they
//   lie;
// - the bytes per row of the columns pivot_table reads and of its values
//   columns; its keys (all, and those of the Rows and of the Columns);
//   whether a key or values column misses a value (read only where the
//   margins drop such rows);
// - what the code's copies of the frame take: those that stay while pandas
//   pivots (`kept`), those made on the way (`relabelling`), and the columns
//   pivot_table selects.
struct Frame {
    double rows = 0, value_columns = 1, text_columns = 0, selected_bytes_per_row = 0,
           values_bytes_per_row = 0, numbers_apart = 0, value_blocks = 1;
    Keys keys, by_rows, by_columns;
    bool missing = false;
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

// What pandas copies with copy-on-write when it selects the columns `labels`
// of `frame` in that order: it takes a view of the columns of one block
// whose places in the block are evenly spaced, and copies those of a block
// where they are not.
inline double selection_copy_bytes(nb::handle frame, nb::handle labels) {
    nb::object manager = frame.attr("_mgr");
    nb::object block_numbers = manager.attr("blknos"), places = manager.attr("blklocs");
    nb::object columns = frame.attr("columns");
    nb::object usage = frame.attr("memory_usage")("index"_a = false, "deep"_a = false);
    std::map<long, std::vector<long>> places_in_block;
    std::map<long, double> bytes_in_block;
    for (nb::handle label : labels) {
        long position = nb::cast<long>(columns.attr("get_loc")(label));
        long block = nb::cast<long>(frw::builtin("int")(block_numbers[nb::int_(position)]));
        places_in_block[block].push_back(
            nb::cast<long>(frw::builtin("int")(places[nb::int_(position)])));
        bytes_in_block[block] += nb::cast<double>(frw::builtin("float")(usage[label]));
    }
    double copied = 0;
    for (const auto &[block, block_places] : places_in_block) {
        bool even = true;
        for (size_t i = 1; i < block_places.size() && even; ++i)
            even = block_places[i] != block_places[i - 1] &&
                   block_places[i] - block_places[i - 1] == block_places[1] - block_places[0];
        if (!even)
            copied += bytes_in_block[block];
    }
    return copied;
}

// How many of pandas' blocks hold the columns `labels` of `frame`.
inline double blocks_holding(nb::handle frame, nb::handle labels) {
    nb::object block_numbers = frame.attr("_mgr").attr("blknos");
    nb::object columns = frame.attr("columns");
    nb::set blocks;
    for (nb::handle label : labels)
        blocks.add(frw::builtin("int")(block_numbers[columns.attr("get_loc")(label)]));
    return (double) nb::len(blocks);
}

inline Frame frame_of(const Form &form, nb::handle df, const Relabelling &relabelling) {
    Frame frame;
    frame.rows = (double) nb::len(df);
    nb::object category = module_attr("pd").attr("CategoricalDtype");
    bool counting = is_one_of(form.aggregation, COUNTING_AGGREGATIONS);
    nb::object types = module_attr("pd").attr("api").attr("types");
    nb::object numpy_type = frw::import("numpy").attr("dtype");
    double values = 0, texts = 0, selected = 0, values_bytes = 0, columns = 0;
    double whole_numbers = 0, fractions = 0;
    nb::object usage = df.attr("memory_usage")("index"_a = false, "deep"_a = false);
    // The columns pivot_table reads, in the order it selects them: the keys
    // of the Rows, then of the Columns, then the values.
    nb::list read, values_columns;
    for (nb::handle label : form.rows)
        read.append(label);
    for (nb::handle label : form.columns)
        read.append(label);
    for (nb::handle item : df.attr("dtypes").attr("items")()) {
        columns += 1;
        double bytes = nb::cast<double>(frw::builtin("float")(usage[item[0]]));
        if (is_key(form, item[0])) {
            bool in_rows = frw::find_label(form.rows, item[0]) >= 0;
            for (Keys *keys : {&frame.keys, in_rows ? &frame.by_rows : &frame.by_columns}) {
                keys->count += 1;
                keys->categorical += nb::isinstance(item[1], category) ? 1 : 0;
                keys->text = keys->text || hashes_text(item[1]);
                keys->bytes_per_row += frame.rows > 0 ? bytes / frame.rows : 0;
            }
            selected += bytes;
            continue;
        }
        if (!is_values_column(form, item[0]))
            continue;
        read.append(item[0]);
        values_columns.append(item[0]);
        selected += bytes;
        values_bytes += bytes;
        values += 1;
        if (!counting && !truthy(types.attr("is_numeric_dtype")(item[1])))
            texts += 1;
        if (nb::isinstance(item[1], numpy_type)) {
            whole_numbers += truthy(types.attr("is_integer_dtype")(item[1])) ? 1 : 0;
            fractions += truthy(types.attr("is_float_dtype")(item[1])) ? 1 : 0;
        }
    }
    frame.value_columns = std::max(1.0, values);
    frame.text_columns = texts;
    if (whole_numbers > 0 && fractions > 0)
        frame.numbers_apart = whole_numbers + fractions;
    frame.selected_bytes_per_row = frame.rows > 0 ? selected / frame.rows : 0;
    frame.values_bytes_per_row = frame.rows > 0 ? values_bytes / frame.rows : 0;
    if (form.margins && form.dropna)
        for (nb::handle label : read)
            frame.missing = frame.missing || truthy(df[label].attr("hasnans"));
    // pivot_table selects the keys and the chosen values column, where they
    // are not all of the frame's columns.
    bool selects = !form.values.is_none() && frame.keys.count + 1 < columns;
    // The code's copies of the user's frame. With copy-on-write, the
    // columns of a frame relabelled or selected are shared, and only a row
    // index moved into columns (and the numbers of a range it was) and the
    // columns selected out of the places they keep in their block take new
    // memory.
    double index_bytes = relabelling.reset ? 16 * relabelling.index_levels * frame.rows : 0;
    if (frw::copy_on_write()) {
        frame.kept = frame.relabelling = index_bytes;
        if (selects)
            frame.selection = selection_copy_bytes(df, read);
        frame.value_blocks = blocks_holding(df, values_columns);
        return frame;
    }
    if (relabelling.reset || relabelling.relabel) {
        // `df` already holds the moved index as columns.
        double copy = frw::steps::frame_bytes(df) + index_bytes / 2;
        frame.kept = copy;
        frame.relabelling = copy + 2 * relabelling.gathered;
        if (relabelling.reset && relabelling.relabel)
            frame.relabelling =
                std::max(frame.relabelling, 2 * copy + 2 * moved_index_gathering_bytes(
                                                               df, relabelling.index_levels));
    }
    if (selects)
        frame.selection = frame.rows * frame.selected_bytes_per_row;
    return frame;
}

// What the aggregation takes beyond the grouping.
inline double aggregating_bytes(const Form &form, const Frame &frame) {
    if (form.aggregation.equal(nb::str("nunique")))
        return frame.rows * NUNIQUE_BYTES_PER_ROW;
    if (form.aggregation.equal(nb::str("median")))
        return frame.rows * MEDIAN_BYTES_PER_ROW_AND_VALUE * frame.value_columns;
    return 0;
}

// Grouping the `rows` of the frame by `keys`.
inline double grouping_bytes(double rows, const Keys &keys) {
    if (keys.count <= 1 && keys.categorical > 0)
        return rows * CATEGORY_KEY_BYTES_PER_ROW;
    double per_row = GROUP_BYTES_PER_ROW + GROUP_BYTES_PER_ROW_AND_KEY * keys.count -
                     (keys.categorical > 0 ? CATEGORY_KEYS_SPARE_PER_ROW : 0);
    double hashed = GROUP_HASH_BYTES_PER_ROW;
    if (keys.count <= 1) {
        per_row = keys.text ? TEXT_KEY_BYTES_PER_ROW : ONE_KEY_BYTES_PER_ROW;
        hashed = keys.text ? TEXT_KEY_HASH_BYTES_PER_ROW : ONE_KEY_HASH_BYTES_PER_ROW;
    }
    return rows * per_row + std::min(rows, HASHED_ROWS_BOUND) * hashed;
}

// The margins: with the group numbers and codes of all keys still held,
// pandas keeps the rows it reads without a missing key or value (a copy of
// them, and a mask and the positions it keeps; with copy-on-write no copy
// where every row is kept), then groups them by the Rows, and by the Columns
// (without copy-on-write, each grouping copies the columns it reads first),
// each aggregated as the table is. Without Columns, only the margin of all
// rows is computed.
inline double margins_bytes(const Form &form, const Frame &frame) {
    bool shared = frw::copy_on_write();
    double per_row = HELD_BYTES_PER_ROW_AND_KEY * (frame.keys.count + 1);
    if (form.dropna && (frame.missing || !shared))
        per_row += frame.selected_bytes_per_row + 1 + (frame.missing ? 8 : 0);
    auto grouped_by = [&](const Keys &keys) {
        if (keys.count == 0)
            return 0.0;
        double copied = shared ? 0 : keys.bytes_per_row + frame.values_bytes_per_row;
        return frame.rows * copied + grouping_bytes(frame.rows, keys) +
               aggregating_bytes(form, frame);
    };
    double grouping =
        frame.by_columns.count == 0
            ? 0
            : std::max(grouped_by(frame.by_rows), grouped_by(frame.by_columns));
    return frame.rows * per_row + grouping;
}

// How many times the table pandas' pivot takes at its peak (measured by
// bench/pivot_grid_memory.py). pandas 3 sorts the table made by unstacking
// the groups and drops its empty columns without a copy: it takes the table
// and the masks of its missing cells, a table of text a copy more, and the
// margins, which set the table into pieces and join them, about two copies
// more. pandas 2 copies the table to sort it (and keeps the masks besides
// with copy-on-write), and the margins copy it some five times without
// copy-on-write (its pieces turned and joined, then joined with the
// margins' row), a count of sizes more. Missing cells filled with a value
// take a copy and a mask: pandas' pivot fills a copy, and pandas' `where`,
// which fills them after it, makes one.
inline constexpr double PANDAS_3_TABLE_COPIES = 1.3, PANDAS_3_TEXT_TABLE_COPIES = 2.35,
                        PANDAS_3_MARGINS_TABLE_COPIES = 2.3;
inline constexpr double TABLE_COPIES = 2.05, COPY_ON_WRITE_TABLE_COPIES = 2.3,
                        MARGINS_TABLE_COPIES = 5.1, SIZES_MARGINS_TABLE_COPIES = 5.5,
                        FILLED_TABLE_COPIES = 2.2;
// A table that keeps its empty columns (dropna=False) of several Columns:
// pandas builds the labels of every combination and the positions it takes
// them from, per column; without copy-on-write a few times over.
inline constexpr double COPY_ON_WRITE_REINDEXED_COLUMN_BYTES = 8, REINDEXED_COLUMN_BYTES = 48;

inline double table_copies(const Form &form, const Frame &frame) {
    double copies;
    if (frw::pandas_major() >= 3) {
        double texts = frame.text_columns / frame.value_columns;
        copies = texts * PANDAS_3_TEXT_TABLE_COPIES + (1 - texts) * PANDAS_3_TABLE_COPIES;
        // The margins turn the table: one of several blocks is first
        // copied into one.
        if (form.margins)
            copies = std::max(copies, PANDAS_3_MARGINS_TABLE_COPIES +
                                          (frame.value_blocks > 1 ? 1 : 0));
    } else {
        copies = frw::copy_on_write() ? COPY_ON_WRITE_TABLE_COPIES : TABLE_COPIES;
        // Whole numbers kept as such get fractions where cells are missing:
        // the sort's copy gathers their columns with those of fractions.
        if (!frw::copy_on_write() && is_one_of(form.aggregation, TYPE_KEEPING_AGGREGATIONS))
            copies += 2 * frame.numbers_apart / frame.value_columns;
        if (form.margins)
            copies = form.aggregation.equal(nb::str("size")) ? SIZES_MARGINS_TABLE_COPIES
                                                              : MARGINS_TABLE_COPIES;
    }
    return form.fill ? std::max(copies, FILLED_TABLE_COPIES) : copies;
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
    double keys = frame.keys.count;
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
    // The cells and the labels of the columns, which pandas copies with
    // the table, and the labels of the rows, which it makes once.
    double cells = (cost.rows * cost.columns + cost.columns * column_levels) * 8;
    double row_labels = cost.rows * index_levels * 8;
    cost.table = cells + row_labels;
    double groups = std::min(frame.rows, row_combinations * column_combinations);
    double grouping = grouping_bytes(frame.rows, frame.keys) + aggregating_bytes(form, frame);
    if (form.margins)
        grouping = std::max(grouping, margins_bytes(form, frame));
    double per_group = GROUP_ITEM_BYTES * (values + keys + 3);
    if (keys > 1 && frw::pandas_major() >= 3)
        per_group += UNSTACK_BYTES_PER_GROUP;
    double reindexed = 0;
    if (!form.dropna && nb::len(form.columns) > 1)
        reindexed = cost.columns * (frw::copy_on_write() ? COPY_ON_WRITE_REINDEXED_COLUMN_BYTES
                                                         : REINDEXED_COLUMN_BYTES);
    cost.pivot = EVALUATION_BYTES + frame.kept + frame.selection + grouping + groups * per_group +
                 table_copies(form, frame) * cells + row_labels + reindexed;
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

// How many combinations of values the columns `labels` of `df` hold, how
// many they make when each value of each column is combined with each of
// the others (the table of pandas' pivot that keeps empty rows and
// columns), and which of them holds the most values itself (and how many).
struct KeyCombinations {
    double count = 1, every = 1, most = 0;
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
                    out.every *= count;
                    if (count > out.most) {
                        out.most = count;
                        out.widest = nb::borrow(labels[i]);
                    }
                    return frw::steps::Combinations{numbered[0], count};
                }).count;
    return out;
}

// The rows (or columns) the table makes of the combinations `keys`: where
// pandas keeps empty rows and columns (dropna=False), a table of several
// keys has one for each combination of their values, seen or not.
inline double table_combinations(const Form &form, const KeyCombinations &keys,
                                 nb::handle labels) {
    return !form.dropna && nb::len(labels) > 1 ? keys.every : keys.count;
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
    // frame often fits, and the Rows need not be counted (unless the table
    // keeps rows no row of the frame makes).
    KeyCombinations by_columns = key_combinations(df, form.columns);
    double columns = table_combinations(form, by_columns, form.columns);
    Cost longest = cost_of(form, frame, frame.rows, columns, by_rows);
    bool longer_than_the_frame = !form.dropna && nb::len(form.rows) > 1;
    if (!count_rows && !longer_than_the_frame && frw::steps::fits_in_memory(longest.needed()))
        return longest;
    KeyCombinations by_rows_keys = key_combinations(df, form.rows);
    double rows = table_combinations(form, by_rows_keys, form.rows);
    Cost cost = cost_of(form, frame, rows, columns, by_rows);
    if (frw::steps::fits_in_memory(cost.needed()))
        return cost;
    // The advice names the Columns where the table fits without them, the
    // Rows where it fits without those, and else both.
    bool without_columns =
        frw::steps::fits_in_memory(cost_of(form, frame, rows, 1, by_rows).needed());
    bool without_rows =
        frw::steps::fits_in_memory(cost_of(form, frame, 1, columns, false).needed());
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
