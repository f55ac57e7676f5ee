// The frame manager's normalisation: a frame the interface can work on has
// a plain integer row index, one level of str column names and no duplicate
// names. The initial frame is normalised once (the `_maybe_*` methods, which
// set a flag each); a step's result frame is normalised in its record (the
// `_maybe_*_new` methods), and its code gets the lines that repeat it.
#pragma once

#include "frame_manager_base.hpp"

namespace frame_manager {

inline const char *const NORMALIZED_SUFFIX = " and, afterwards, normalized dataframe";

inline nb::list flattened_column_names(nb::handle df) {
    nb::list names;
    nb::object to_str = frw::builtin("str");
    for (nb::handle multi_index : df.attr("columns").attr("ravel")()) {
        nb::list parts;
        for (nb::handle level_value : multi_index)
            parts.append(to_str(level_value));
        names.append(nb::str("_").attr("join")(parts));
    }
    return names;
}

inline nb::list string_column_names(nb::handle df) {
    nb::list names;
    nb::object to_str = frw::builtin("str");
    for (nb::handle label : df.attr("columns"))
        names.append(to_str(label));
    return names;
}

// A copy of the frame with other column names.
inline nb::object with_columns(nb::handle df, nb::handle names) {
    nb::object copy = df.attr("copy")();
    copy.attr("columns") = names;
    return copy;
}

inline nb::object reset_index(nb::handle df) {
    // A column may already carry the index's name ("index", "level_0", or the
    // name itself): keep both, the unique-name rule renames the later one.
    return df.attr("reset_index")("allow_duplicates"_a = true);
}

// The user's own labels of the rows of the frames whose row index the
// normalisation replaced with row numbers, for the messages that name a row:
// id(frame) -> (a weak reference to the frame, the labels). An entry goes
// with its frame.
inline const char *const REPLACED_ROW_LABELS = "_replaced_row_labels";

inline void keep_user_row_labels(nb::handle frame, nb::handle labels) {
    nb::object kept = module_attr(REPLACED_ROW_LABELS);
    nb::object key = frw::builtin("id")(frame);
    nb::object forget = frw::partial(kept.attr("pop"), key);
    kept[key] = nb::make_tuple(frw::import("weakref").attr("ref")(frame, forget), labels);
}

// The labels of the rows of `frame` as the user's own frame gives them.
inline nb::object user_row_labels(nb::object frame) {
    nb::object entry = module_attr(REPLACED_ROW_LABELS).attr("get")(frw::builtin("id")(frame));
    if (!entry.is_none() && entry[0]().is(frame))
        return entry[1];
    return frame.attr("index");
}

// The code lines that repeat a normalisation. `step` lines continue a step's
// code and name the result frame; initial lines name the user's frame. Each
// line binds a new frame: the user's own object, which other names may hold,
// keeps its labels.
enum class Change { ToFrame, Flatten, Reset, ToStr, Rename };

inline nb::object change_line(Change change, bool step, nb::handle names = nb::handle()) {
    nb::object df = module_attr(step ? "DF_NEW" : "DF_OLD");
    nb::object line = df + nb::str(" = ") + df;
    switch (change) {
    case Change::ToFrame:
        line = line + nb::str(".to_frame()");
        break;
    case Change::Flatten:
        line = line +
               nb::str(step ? ".set_axis(['_'.join([str(index) for index in multi_index]) "
                              "for multi_index in "
                            : ".set_axis([\"_\".join([str(index) for index in multi_index]) "
                              "for multi_index in ") +
               df + nb::str(".columns.ravel()], axis=1)");
        break;
    case Change::Reset:
        line = line + nb::str(".reset_index(allow_duplicates=True)");
        break;
    case Change::ToStr:
        line = line + nb::str(".set_axis([str(column) for column in ") + df +
               nb::str(".columns], axis=1)");
        break;
    case Change::Rename:
        line = line + nb::str(".set_axis(") + frw::to_code(nb::list(names)) + nb::str(", axis=1)");
        break;
    }
    return step ? nb::str("\n") + line : line + nb::str("\n");
}

// A step's record: its frame replaced, its code continued. The step's own
// code is made flat first: the lines that follow it start in the first
// column, and an indented text joined to them would no longer dedent.
inline void set_step_frame(nb::handle record, nb::handle df, Change change,
                           nb::handle names = nb::handle()) {
    record["result_df"] = df;
    record["code"] = flat_step_code(record["code"]) + change_line(change, true, names);
}

namespace methods {

inline bool _is_valid_df_index(nb::object, nb::object df) {
    nb::object index = df.attr("index");
    nb::object types = pd().attr("api").attr("types");
    nb::object dtype = index.attr("dtype");
    bool named = !index.attr("name").is_none();
    bool multi = is_instance(index, pd().attr("MultiIndex"));
    bool datetime = truthy(types.attr("is_datetime64_any_dtype")(dtype));
    bool invalid = named || multi || datetime;
    bool range = is_instance(index, pd().attr("RangeIndex"));
    // A plain integer index (what pandas once called Int64Index): numpy's
    // signed integers, not the nullable extension type, which may hold <NA>.
    bool integer = !multi && truthy(types.attr("is_signed_integer_dtype")(dtype)) &&
                   !truthy(types.attr("is_extension_array_dtype")(dtype));
    return (range || integer) && !invalid;
}

inline bool _all_columns_are_strings(nb::object, nb::object df) {
    bool all = true;
    for (nb::handle label : df.attr("columns"))
        all = nb::isinstance<nb::str>(label) && all;
    return all;
}

inline bool has_duplicate_list_entries(nb::object, nb::object list_) {
    return length(list_) != length(nb::set(list_));
}

inline nb::object create_unique_column_names(nb::object, nb::object duplicate_columns) {
    nb::list unique_columns;
    nb::set placed;
    for (nb::handle old_column : duplicate_columns) {
        long fudge = 1;
        nb::object new_column = nb::borrow(old_column);
        while (placed.contains(new_column)) {
            ++fudge;
            new_column = nb::str("{}_{}").format(old_column, fudge);
        }
        unique_columns.append(new_column);
        placed.add(new_column);
    }
    return unique_columns;
}

inline bool _df_needs_normalization(nb::object self, nb::object df) {
    if (is_series(df))
        return true;
    if (is_instance(df.attr("columns"), pd().attr("MultiIndex")))
        return true;
    if (!truthy(self.attr("_is_valid_df_index")(df)))
        return true;
    if (!truthy(self.attr("_all_columns_are_strings")(df)))
        return true;
    return truthy(self.attr("has_duplicate_list_entries")(df.attr("columns")));
}

// ------------------------------------------------ the initial frame

inline nb::object _maybe_convert_series_to_frame(nb::object self, nb::object df) {
    bool convert = is_series(df);
    self.attr("_converted_to_frame") = convert;
    return convert ? nb::object(df.attr("to_frame")()) : df;
}

inline nb::object _maybe_flatten_columns(nb::object self, nb::object df) {
    bool flatten = is_instance(df.attr("columns"), pd().attr("MultiIndex"));
    self.attr("_flattened_columns") = flatten;
    if (flatten)
        df.attr("columns") = flattened_column_names(df);
    return df;
}

inline nb::object _maybe_reset_index(nb::object self, nb::object df) {
    bool reset = !truthy(self.attr("_is_valid_df_index")(df));
    self.attr("_did_reset_index") = reset;
    return reset ? reset_index(df) : df;
}

inline nb::object _maybe_turn_column_names_into_strings(nb::object self, nb::object df) {
    bool turn = !truthy(self.attr("_all_columns_are_strings")(df));
    self.attr("_turned_column_names_into_strings") = turn;
    if (turn)
        df.attr("columns") = string_column_names(df);
    return df;
}

inline nb::object _maybe_rename_duplicate_column_names(nb::object self, nb::object df) {
    bool rename = truthy(self.attr("has_duplicate_list_entries")(df.attr("columns")));
    self.attr("_renamed_duplicate_columns") = rename;
    if (rename) {
        nb::object names = self.attr("create_unique_column_names")(df.attr("columns"));
        self.attr("_renamed_column_names") = names;
        df.attr("columns") = names;
    }
    return df;
}

inline nb::object _maybe_perform_normalization(nb::object self, nb::object df) {
    df = self.attr("_maybe_convert_series_to_frame")(df);
    df = self.attr("_maybe_flatten_columns")(df);
    df = self.attr("_maybe_reset_index")(df);
    df = self.attr("_maybe_turn_column_names_into_strings")(df);
    df = self.attr("_maybe_rename_duplicate_column_names")(df);
    return df;
}

inline nb::object _df_was_normalized(nb::object self) {
    nb::object value = nb::bool_(false);
    for (const char *name : FLAGS) {
        value = self.attr(name);
        if (truthy(value))
            return value;
    }
    return value;
}

inline nb::object _maybe_add_initial_normalization_code(nb::object self, nb::object code) {
    auto flag = [&](const char *name) {
        return truthy(nb::getattr(self, name, nb::bool_(false)));
    };
    if (flag("_converted_to_frame"))
        code = code + change_line(Change::ToFrame, false);
    if (flag("_flattened_columns"))
        code = code + change_line(Change::Flatten, false);
    if (flag("_did_reset_index"))
        code = code + change_line(Change::Reset, false);
    if (flag("_turned_column_names_into_strings"))
        code = code + change_line(Change::ToStr, false);
    if (flag("_renamed_duplicate_columns"))
        code = code + change_line(Change::Rename, false, self.attr("_renamed_column_names"));
    return code;
}

// ------------------------------------------------ the current frame as code

// Code that the user's namespace turns into the current frame, and the frame
// that code reads under its name. After a step the current name holds the
// current frame itself (the steps' code bound it, already normalised). Before
// any step the name holds the user's own object, which may differ from what
// the interface shows: the normalisation then follows the name as a method
// chain that leaves that object alone (`df.reset_index().rename(columns=str)`),
// so that code written with the shown column names runs on it as copied.
inline nb::object get_current_df_source(nb::object self) {
    nb::object current = self.attr("get_current_df")();
    nb::object name = self.attr("get_current_df_name")();
    if (user_added_transformations(self))
        return nb::make_tuple(name, current);
    auto flag = [&](const char *f) { return truthy(nb::getattr(self, f, nb::bool_(false))); };
    nb::object code = name;
    if (flag("_converted_to_frame"))
        code = code + nb::str(".to_frame()");
    bool renamed = flag("_renamed_duplicate_columns");
    if (flag("_did_reset_index"))
        code = code + nb::str(renamed ? ".reset_index(allow_duplicates=True)" : ".reset_index()");
    // Flattened or de-duplicated names cannot be derived from the labels one
    // by one: they are written out.
    if (renamed || flag("_flattened_columns"))
        code = code + nb::str(".set_axis(") +
               frw::to_code(frw::builtin("list")(current.attr("columns"))) +
               nb::str(", axis=1)");
    else if (flag("_turned_column_names_into_strings"))
        code = code + nb::str(".rename(columns=str)");
    return nb::make_tuple(code, self.attr("_original_df"));
}

// ------------------------------------------------ a step's result frame

inline nb::object _maybe_convert_series_to_frame_new(nb::object, nb::object record) {
    nb::object df = record["result_df"];
    if (!is_series(df))
        return nb::bool_(false);
    set_step_frame(record, df.attr("to_frame")(), Change::ToFrame);
    return nb::bool_(true);
}

inline nb::object _maybe_flatten_columns_new(nb::object, nb::object record) {
    nb::object df = record["result_df"];
    if (!is_instance(df.attr("columns"), pd().attr("MultiIndex")))
        return nb::bool_(false);
    set_step_frame(record, with_columns(df, flattened_column_names(df)), Change::Flatten);
    return nb::bool_(true);
}

inline nb::object _maybe_reset_index_new(nb::object self, nb::object record) {
    nb::object df = record["result_df"];
    if (truthy(self.attr("_is_valid_df_index")(df)))
        return nb::bool_(false);
    set_step_frame(record, reset_index(df), Change::Reset);
    return nb::bool_(true);
}

inline nb::object _maybe_turn_column_names_into_strings_new(nb::object self, nb::object record) {
    nb::object df = record["result_df"];
    if (truthy(self.attr("_all_columns_are_strings")(df)))
        return nb::bool_(false);
    set_step_frame(record, with_columns(df, string_column_names(df)), Change::ToStr);
    return nb::bool_(true);
}

inline nb::object _maybe_rename_duplicate_column_names_new(nb::object self, nb::object record) {
    nb::object df = record["result_df"];
    if (!truthy(self.attr("has_duplicate_list_entries")(df.attr("columns"))))
        return nb::bool_(false);
    nb::object names = self.attr("create_unique_column_names")(df.attr("columns"));
    set_step_frame(record, with_columns(df, names), Change::Rename, names);
    return nb::bool_(true);
}

inline void _maybe_normalize_transformation(nb::object self, nb::object record) {
    bool changed = false;
    for (const char *op :
         {"_maybe_convert_series_to_frame_new", "_maybe_flatten_columns_new",
          "_maybe_reset_index_new", "_maybe_turn_column_names_into_strings_new",
          "_maybe_rename_duplicate_column_names_new"})
        changed = truthy(self.attr(op)(record)) || changed;
    if (changed)
        record["description"] = record["description"] + nb::str(NORMALIZED_SUFFIX);
}

} // namespace methods

} // namespace frame_manager
