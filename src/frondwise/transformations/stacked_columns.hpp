// What stacking frames below each other does to their columns, that the
// concatenation step writes its code by: the frames as pd.concat meets
// them, the data types pandas 2.2 gives the columns where it warns that a
// later version takes them otherwise, and the values that a stacked column
// cannot hold.
#pragma once

#include "once_per_execute.hpp"
#include "step_helpers.hpp"

#include <vector>

namespace frw::steps {

// ---------------------------------------------------------------- the columns stacked

// A frame as stacking below each other meets it: who it is in a message,
// and its columns under the labels the code gives them (texts), each with
// its position and data type. A label the frame holds twice is left out:
// only frames with the very same columns may hold one twice
// (check_labels_line_up), and pandas stacks those column by column.
struct StackedFrame {
    nb::object frame;
    nb::object who;
    nb::dict positions; // label -> position
    nb::list dtypes;    // by position
    // pandas leaves a frame without rows and columns out of the stacking.
    bool left_out;
};

inline nb::object column_of(const StackedFrame &s, nb::handle label) {
    return s.frame.attr("iloc")[nb::make_tuple(frw::builtin("slice")(nb::none()),
                                               s.positions[label])];
}

inline nb::object dtype_of(const StackedFrame &s, nb::handle label) {
    return s.dtypes[nb::cast<size_t>(s.positions[label])];
}

// The labels that the frames stacked hold in more than one data type, each
// with the frames that hold it (their places in `frames`).
inline nb::dict labels_in_several_types(const std::vector<StackedFrame> &frames) {
    nb::dict holders;
    for (size_t i = 0; i < frames.size(); ++i)
        for (auto [label, position] : frames[i].positions) {
            if (!holders.contains(label))
                holders[label] = nb::list();
            holders[label].attr("append")(i);
        }
    nb::dict several;
    for (auto [label, held] : holders) {
        nb::object first = dtype_of(frames[nb::cast<size_t>(held[0])], label);
        for (nb::handle i : held)
            if (!dtype_of(frames[nb::cast<size_t>(i)], label).equal(first)) {
                several[label] = held;
                break;
            }
    }
    return several;
}

// pandas' common data type of the column `label` of the frames `held`.
inline nb::object common_type(const std::vector<StackedFrame> &frames, nb::handle label,
                              nb::handle held) {
    nb::list dtypes;
    for (nb::handle i : held)
        dtypes.append(dtype_of(frames[nb::cast<size_t>(i)], label));
    return frw::from("pandas.core.dtypes.cast", "find_common_type")(dtypes);
}

// ---------------------------------------------------------------- data types on pandas 2.2

// Whether pandas warns where it stacks a column that is empty or misses
// every value in one frame beside another data type of it in another
// frame: pandas 2.2 leaves such a column's data type out of the result's
// and warns that a later version takes every frame's data type.
inline bool pandas_warns_on_empty_entries() {
    static int answer = -1;
    return fails_or_warns_once(
        answer, "lambda: pd.concat([pd.DataFrame({'a': [1.5]}), "
                "pd.DataFrame({'a': pd.Series([None], dtype=object)})])");
}

inline constexpr const char WARNING_OF_EMPTY_ENTRIES[] =
    "The behavior of DataFrame concatenation with empty or all-NA entries";

// Whether pandas gives that warning as it stacks `frames` (a list). Where
// it fails, the failure is its own, and stays for the step's code.
inline bool warns_of_empty_entries(nb::handle frames) {
    bool failed = false;
    nb::list caught =
        warnings_of(frw::partial(frw::from("pandas", "concat"), frames), failed);
    nb::handle future_warning(PyExc_FutureWarning);
    for (nb::handle warning : caught)
        if (truthy(frw::builtin("issubclass")(warning.attr("category"), future_warning)) &&
            truthy(frw::builtin("str")(warning.attr("message"))
                       .attr("startswith")(WARNING_OF_EMPTY_ENTRIES)))
            return true;
    return false;
}

// pandas judges a column empty or without a value by its rows; whether the
// first row holds a value tells for most columns. Those of `several` with
// more than one row whose first row holds none are the ones to read, keyed
// (place of the frame, label).
inline nb::list columns_to_read(const std::vector<StackedFrame> &frames, nb::dict several) {
    nb::list keys;
    for (auto [label, held] : several)
        for (nb::handle i : held) {
            nb::object column = column_of(frames[nb::cast<size_t>(i)], label);
            if (nb::len(column) > 1 &&
                truthy(column.attr("iloc")[nb::slice(0, 1, 1)].attr("isna")().attr("iloc")[0]))
                keys.append(nb::make_tuple(i, label));
        }
    return keys;
}

// The first row of each column of `keys` that holds a value (0 where none
// does): reads the columns.
inline nb::dict first_values(const std::vector<StackedFrame> &frames, nb::handle keys) {
    nb::dict rows;
    for (nb::handle key : keys) {
        nb::object column = column_of(frames[nb::cast<size_t>(key[0])], key[1]);
        rows[key] = frw::builtin("int")(column.attr("notna")().attr("to_numpy")().attr("argmax")());
    }
    return rows;
}

// The step's attribute that keeps its last reading: weak references to the
// frames read, the columns read, and what was read.
inline constexpr const char LAST_READ[] = "_frw_first_values_read";

// Whether the weak references `refs` reach `frames`, in their order.
inline bool same_frames(nb::handle refs, const std::vector<StackedFrame> &frames) {
    if (nb::len(refs) != frames.size())
        return false;
    for (size_t i = 0; i < frames.size(); ++i)
        if (!refs[i]().is(frames[i].frame))
            return false;
    return true;
}

// first_values, read once per Execute, and by the step's code asked outside
// the code preview. The code preview reads no column: it takes the last
// reading of the same frames, and where there is none it says that Execute
// reads them.
inline nb::dict first_values_read_once(nb::handle self,
                                       const std::vector<StackedFrame> &frames, nb::list keys) {
    auto read = [&] {
        nb::dict rows = first_values(frames, keys);
        nb::list refs;
        for (const auto &s : frames)
            refs.append(frw::import("weakref").attr("ref")(s.frame));
        self.attr(LAST_READ) = nb::make_tuple(nb::tuple(refs), nb::tuple(keys), rows);
        return nb::object(rows);
    };
    if (is_executing(self)) {
        auto inputs = [&] {
            nb::list ids;
            for (const auto &s : frames)
                ids.append(frw::builtin("id")(s.frame));
            return nb::make_tuple(nb::tuple(ids), nb::tuple(keys));
        };
        return nb::borrow<nb::dict>(
            made_once_per_execute(self, "first_values", inputs, read));
    }
    if (is_previewing(self)) {
        nb::object kept = nb::getattr(self, LAST_READ, nb::none());
        if (!kept.is_none() && same_frames(kept[0], frames) &&
            frw::same_label(kept[1], nb::tuple(keys)))
            return nb::borrow<nb::dict>(kept[2]);
        nb::handle key = keys[0];
        frw::raise_frondwise_error(
            nb::str("The column <b>{}</b> of {} starts with a missing value: Execute reads "
                    "whether it holds any value before it writes the code.")
                .format(frw::escape(key[1]), frames[nb::cast<size_t>(key[0])].who));
    }
    return nb::borrow<nb::dict>(read());
}

// The rows of the column `label` of `s` that pandas judges it by: none of
// a column without rows, the first row holding a value (`rows`, where it
// is not the first), else the first row.
inline nb::object judged_rows(const StackedFrame &s, nb::handle label, nb::handle key,
                              nb::dict rows) {
    nb::object column = column_of(s, label);
    if (nb::len(column) == 0)
        return column;
    if (rows.contains(key)) {
        nb::list row;
        row.append(rows[key]);
        return column.attr("iloc")[row];
    }
    return column.attr("iloc")[nb::slice(0, 1, 1)];
}

// The data types stacking below each other gives the columns where pandas
// warns as above (pandas 2.2; none elsewhere): the one pandas takes from
// every frame that holds the column, as it announces for its later
// versions. Every other column stacks as pandas stacks it, truth values
// beside numbers too (pandas' common data type of those, object, is not
// what its concat makes of them). pandas judges a frame's memory block by
// block, and a block may hold several columns; it is asked here column by
// column, on the rows it judges each frame's column by, and a column cast
// moves into a block of its own. By label, as the text of a data type (one
// that no text names stays as it is).
inline nb::dict stacked_types(nb::handle self, const std::vector<StackedFrame> &frames) {
    nb::dict targets;
    if (!pandas_warns_on_empty_entries())
        return targets;
    nb::dict several = labels_in_several_types(frames);
    if (nb::len(several) == 0)
        return targets;
    nb::list keys = columns_to_read(frames, several);
    nb::dict rows = nb::len(keys) == 0 ? nb::dict() : first_values_read_once(self, frames, keys);
    nb::object DataFrame = frw::from("pandas", "DataFrame");
    nb::object read = frw::from("pandas.api.types", "pandas_dtype");
    for (auto [label, held] : several) {
        nb::list judged;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].positions.contains(label))
                judged.append(judged_rows(frames[i], label, nb::make_tuple(i, label), rows)
                                  .attr("to_frame")(label));
            else if (!frames[i].left_out) // pandas gives it the column, missing
                judged.append(DataFrame("index"_a = frw::builtin("range")(1)));
        }
        if (!warns_of_empty_entries(judged))
            continue;
        nb::object target = common_type(frames, label, held);
        nb::object text = nb::str(target);
        try {
            if (read(text).equal(target))
                targets[label] = text;
        } catch (nb::python_error &e) {
            // A text that names no data type: the column stays as it is.
            if (!e.matches(PyExc_Exception))
                throw;
        }
    }
    return targets;
}

// ---------------------------------------------------------------- dates beyond the stacked unit

// The range of values of the data type `stacked` (of dates or time spans),
// as a message says it.
inline nb::object range_of(nb::handle stacked, nb::handle unit, bool dates) {
    nb::object np = frw::import("numpy");
    nb::int_ most(INT64_MAX);
    if (dates) {
        auto day = [&](nb::handle count) {
            return np.attr("datetime_as_string")(np.attr("datetime64")(count, unit),
                                                 "unit"_a = "D");
        };
        return nb::str("only dates from {} to {}").format(day(most.attr("__neg__")()), day(most));
    }
    return nb::str("only time spans of at most {} either way")
        .format(frw::from("pandas", "Timedelta")(np.attr("timedelta64")(most, unit)));
}

// Stacking below each other makes a column that the frames hold as dates
// (or time spans) in different units the finest of them: pandas' common
// data type of them all, which pandas 2.2 too takes from every frame here
// (stacked_types). pandas fails on a value that the finer unit cannot hold,
// such as a date after 2262-04-11 in nanoseconds: refused by name before
// the step runs, the latest (else the earliest) such value named. Reads the
// columns' values.
inline void refuse_values_beyond_the_stacked_unit(const std::vector<StackedFrame> &frames) {
    nb::object np = frw::import("numpy");
    nb::object isna = frw::from("pandas", "isna");
    for (auto [label, held] : labels_in_several_types(frames)) {
        nb::object stacked = common_type(frames, label, held);
        nb::object kind = stacked.attr("kind");
        bool dates = kind.equal(nb::str("M"));
        if (!dates && !kind.equal(nb::str("m")))
            continue;
        nb::object unit = np.attr("datetime_data")(nb::getattr(stacked, "base", stacked))[0];
        nb::object holder = nb::none();
        for (nb::handle i : held)
            if (holder.is_none() && dtype_of(frames[nb::cast<size_t>(i)], label).equal(stacked))
                holder = frames[nb::cast<size_t>(i)].who;
        for (nb::handle i : held) {
            const StackedFrame &s = frames[nb::cast<size_t>(i)];
            nb::object dtype = dtype_of(s, label);
            if (dtype.equal(stacked))
                continue;
            nb::object column = column_of(s, label);
            for (const char *end : {"max", "min"}) {
                nb::object value = column.attr(end)();
                if (truthy(isna(value)))
                    continue;
                try {
                    value.attr("as_unit")(unit);
                    continue;
                } catch (nb::python_error &e) {
                    if (!e.matches(frw::from("pandas.errors", "OutOfBoundsDatetime")) &&
                        !e.matches(frw::from("pandas.errors", "OutOfBoundsTimedelta")))
                        throw;
                }
                frw::raise_frondwise_error(
                    nb::str("The column <b>{3}</b> of {0} holds the {1} <b>{2}</b>, and stacking "
                            "below each other makes that column <b>{4}</b>{5}, which holds {6}."
                            "<br>Please give <b>{3}</b> of every dataframe the data type "
                            "<b>{7}</b> first (in code: <code>.astype({8})</code>), leave out the "
                            "{1}s beyond that range, or concatenate horizontally")
                        .format(s.who, dates ? "date" : "time span", frw::escape(nb::str(value)),
                                frw::escape(label), frw::escape(nb::str(stacked)),
                                holder.is_none() ? nb::str("")
                                                 : nb::str(" (as {} holds it)").format(holder),
                                range_of(stacked, unit, dates), frw::escape(nb::str(dtype)),
                                frw::escape(frw::to_code(nb::str(dtype)))));
            }
        }
    }
}

} // namespace frw::steps
