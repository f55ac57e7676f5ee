// The frame manager: the state of one interactive frame. It keeps the frame as
// the user gave it and its normalised form, the frame's variable name, the
// user's namespace, the history of executed steps with bounded undo and redo,
// exports the code of all steps, sends that code live to the notebook cell,
// writes the steps' frames back into the namespace and renders the history.
#include "frw.hpp"
#include "helper/failure_report.hpp"

#include <string>

namespace {

using frw::truthy;
using frw::is_instance;
using frw::raise_frondwise_error;
using frw::escape;

PyObject *g_module = nullptr;
frw::ClassRef FrameManager;

// ---------------------------------------------------------------- small helpers

nb::handle module() { return nb::handle(g_module); }

// A module-level name, looked up at each use.
nb::object M(const char *name) { return nb::getattr(module(), name); }

nb::object S(const char *text) { return nb::str(text); }

// a + b with Python's semantics (str concatenation, surrogates and all).
nb::object add(nb::handle a, nb::handle b) {
    PyObject *r = PyNumber_Add(a.ptr(), b.ptr());
    if (!r)
        throw nb::python_error();
    return nb::steal(r);
}

template <typename... T> nb::object concat(nb::handle first, const T &...rest) {
    nb::object out = nb::borrow(first);
    ((out = add(out, rest)), ...);
    return out;
}

nb::object get(nb::handle obj, const char *name) { return nb::getattr(obj, name); }
nb::object item(nb::handle mapping, const char *key) { return mapping[key]; }
nb::object item(nb::handle seq, long index) {
    PyObject *r = PySequence_GetItem(seq.ptr(), index);
    if (!r)
        throw nb::python_error();
    return nb::steal(r);
}
long length(nb::handle obj) { return (long) nb::len(obj); }

nb::object pd() { return M("pd"); }
bool is_frame(nb::handle obj) { return is_instance(obj, pd().attr("DataFrame")); }
bool is_series(nb::handle obj) { return is_instance(obj, pd().attr("Series")); }

nb::list history(nb::handle self) { return nb::borrow<nb::list>(get(self, "transformations")); }
nb::list redo_list(nb::handle self) {
    return nb::borrow<nb::list>(get(self, "redo_transformations"));
}
nb::object record_of(nb::handle step) { return get(step, "result"); }

long undo_levels(nb::handle self) {
    // The store allows no negative depth; a value written around it counts as 0.
    long levels = nb::cast<long>(frw::import("operator").attr("index")(get(self, "undo_levels")));
    return levels < 0 ? 0 : levels;
}

// ---------------------------------------------------------------- module functions

nb::object remove_html_tags(nb::object raw_html) {
    if (!nb::isinstance<nb::str>(raw_html))
        frw::raise_type_error("remove_html_tags() takes a str, not " + frw::type_name(raw_html));
    nb::object pattern = M("re").attr("compile")("<.*?>");
    return pattern.attr("sub")("", raw_html);
}

// The decorated method: runs the method, then the live code export.
nb::object call_and_export(nb::object function, nb::object self, nb::args args,
                           nb::kwargs kwargs) {
    nb::object result = function(self, *args, **kwargs);
    self.attr("update_live_code_export")();
    return result;
}

nb::object updates_live_code_export(nb::object function) {
    nb::object scope = M("_decorator_scope");
    nb::object wrapper = nb::cpp_function(
        [function](nb::object self, nb::args args, nb::kwargs kwargs) {
            return call_and_export(function, self, args, kwargs);
        },
        nb::scope(scope), nb::name("function_that_updates_live_code_export"), nb::is_method());
    nb::delattr(scope, "function_that_updates_live_code_export");
    return wrapper;
}

// ---------------------------------------------------------------- construction

void fm_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("FrameManager.__init__", args, kwargs,
                  {{"df", nb::none()},
                   {"symbols", nb::dict()},
                   {"setup_code", nb::none()},
                   {"df_name", nb::none()},
                   {"initial_user_code", nb::none()}},
                  -1, /*accepts_rest=*/false);
    if (!p.given("df"))
        frw::raise_type_error(
            "FrameManager.__init__() missing 1 required positional argument: 'df'");
    nb::object df = p["df"], symbols = p["symbols"];
    nb::object setup_code = p["setup_code"], df_name = p["df_name"];
    nb::object initial_user_code = p["initial_user_code"];
    frw::require_str_or_none(setup_code, "setup_code");
    frw::require_str_or_none(df_name, "df_name");
    frw::require_str_or_none(initial_user_code, "initial_user_code");
    if (!is_frame(df) && !is_series(df))
        frw::raise_type_error("FrameManager needs a pandas DataFrame or Series, not " +
                              frw::type_name(df));
    nb::object mutable_mapping = frw::from("collections.abc", "MutableMapping");
    if (!symbols.is_none() && !is_instance(symbols, mutable_mapping))
        frw::raise_type_error("The 'symbols' argument has to be a dict of the user's "
                              "variables, not " + frw::type_name(symbols));

    frw::super(FrameManager, self).attr("__init__")();
    self.attr("_initial_user_code") = initial_user_code.is_none() ? S("") : initial_user_code;
    self.attr("_setup_code") =
        setup_code.is_none() ? S("") : add(setup_code.attr("strip")(), S("\n"));
    if (symbols.is_none() || length(symbols) == 0)
        symbols = frw::from("frondwise.setup.user_symbols", "get_user_symbols")();
    nb::object get_option = M("get_option");
    self.attr("show_live_code_export") = get_option("global.show_live_code_export");
    self.attr("undo_levels") = get_option("global.undo_levels");
    self.attr("wrangler") = nb::none();
    self.attr("tab_section") = nb::none();
    self.attr("_original_df") = df;
    self.attr("original_df_preview_columns_selection") = nb::none();
    nb::object frame = df;
    if (truthy(self.attr("_df_needs_normalization")(frame)))
        frame = frame.attr("copy")();
    self.attr("df") = self.attr("_maybe_perform_normalization")(frame);
    self.attr("symbols") = symbols;
    // The name is looked for on the caller's own object: a copy made for the
    // normalisation is bound to no name.
    self.attr("_original_df_name") =
        df_name.is_none() ? M("guess_dataframe_name")(df, symbols) : df_name;
    self.attr("transformations") = nb::list();
    self.attr("redo_transformations") = nb::list();
    // Step -> the record it was recorded with, for the steps in both lists.
    self.attr("_recorded_results") = nb::dict();
    // Name -> what the write-back last bound there (a weak reference, or None).
    self.attr("_written_symbols") = nb::dict();
}

// ---------------------------------------------------------------- normalisation

const char *const NORMALIZED_SUFFIX = " and, afterwards, normalized dataframe";

bool all_columns_are_strings(nb::handle df) {
    bool all = true;
    for (nb::handle label : get(df, "columns"))
        all = PyUnicode_Check(label.ptr()) && all;
    return all;
}

bool is_valid_df_index(nb::handle df) {
    nb::object index = get(df, "index");
    nb::object types = pd().attr("api").attr("types");
    nb::object dtype = get(index, "dtype");
    bool named = !get(index, "name").is_none();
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

bool has_duplicate_list_entries(nb::handle list_) {
    return length(list_) != length(nb::set(list_));
}

nb::list create_unique_column_names(nb::handle duplicate_columns) {
    nb::list unique_columns;
    nb::set placed;
    for (nb::handle old_column : duplicate_columns) {
        long fudge = 1;
        nb::object new_column = nb::borrow(old_column);
        while (placed.contains(new_column)) {
            ++fudge;
            new_column = S("{}_{}").attr("format")(old_column, fudge);
        }
        unique_columns.append(new_column);
        placed.add(new_column);
    }
    return unique_columns;
}

nb::list flattened_column_names(nb::handle df) {
    nb::list names;
    nb::object builtins = frw::import("builtins");
    for (nb::handle multi_index : get(df, "columns").attr("ravel")()) {
        nb::list parts;
        for (nb::handle level_value : multi_index)
            parts.append(builtins.attr("str")(level_value));
        names.append(S("_").attr("join")(parts));
    }
    return names;
}

nb::list string_column_names(nb::handle df) {
    nb::list names;
    nb::object to_str = frw::import("builtins").attr("str");
    for (nb::handle label : get(df, "columns"))
        names.append(to_str(label));
    return names;
}

nb::object reset_index(nb::handle df) {
    // A column may already carry the index's name ("index", "level_0", or the
    // name itself): keep both, the unique-name rule renames the later one.
    return df.attr("reset_index")("allow_duplicates"_a = true);
}

bool df_needs_normalization(nb::object self, nb::object df) {
    if (is_series(df))
        return true;
    if (is_instance(get(df, "columns"), pd().attr("MultiIndex")))
        return true;
    if (!truthy(self.attr("_is_valid_df_index")(df)))
        return true;
    if (!truthy(self.attr("_all_columns_are_strings")(df)))
        return true;
    return truthy(self.attr("has_duplicate_list_entries")(get(df, "columns")));
}

nb::object maybe_convert_series_to_frame(nb::object self, nb::object df) {
    bool convert = is_series(df);
    self.attr("_converted_to_frame") = convert;
    return convert ? nb::object(df.attr("to_frame")()) : df;
}

nb::object maybe_flatten_columns(nb::object self, nb::object df) {
    bool flatten = is_instance(get(df, "columns"), pd().attr("MultiIndex"));
    self.attr("_flattened_columns") = flatten;
    if (flatten)
        df.attr("columns") = flattened_column_names(df);
    return df;
}

nb::object maybe_reset_index(nb::object self, nb::object df) {
    bool reset = !truthy(self.attr("_is_valid_df_index")(df));
    self.attr("_did_reset_index") = reset;
    return reset ? reset_index(df) : df;
}

nb::object maybe_turn_column_names_into_strings(nb::object self, nb::object df) {
    bool turn = !truthy(self.attr("_all_columns_are_strings")(df));
    self.attr("_turned_column_names_into_strings") = turn;
    if (turn)
        df.attr("columns") = string_column_names(df);
    return df;
}

nb::object maybe_rename_duplicate_column_names(nb::object self, nb::object df) {
    bool rename = truthy(self.attr("has_duplicate_list_entries")(get(df, "columns")));
    self.attr("_renamed_duplicate_columns") = rename;
    if (rename) {
        nb::object names = self.attr("create_unique_column_names")(get(df, "columns"));
        self.attr("_renamed_column_names") = names;
        df.attr("columns") = names;
    }
    return df;
}

nb::object maybe_perform_normalization(nb::object self, nb::object df) {
    df = self.attr("_maybe_convert_series_to_frame")(df);
    df = self.attr("_maybe_flatten_columns")(df);
    df = self.attr("_maybe_reset_index")(df);
    df = self.attr("_maybe_turn_column_names_into_strings")(df);
    df = self.attr("_maybe_rename_duplicate_column_names")(df);
    return df;
}

// The code lines that repeat a normalisation. `step` lines continue a step's
// code and name the result frame; initial lines name the user's frame.
enum class Change { ToFrame, Flatten, Reset, ToStr, Rename };

nb::object change_line(Change change, bool step, nb::handle names = nb::handle()) {
    nb::object df = step ? M("DF_NEW") : M("DF_OLD");
    nb::object line;
    switch (change) {
    case Change::ToFrame:
        line = concat(df, S(" = "), df, S(".to_frame()"));
        break;
    case Change::Flatten:
        line = concat(df,
                      S(step ? ".columns = ['_'.join([str(index) for index in multi_index]) "
                               "for multi_index in "
                             : ".columns = [\"_\".join([str(index) for index in multi_index]) "
                               "for multi_index in "),
                      df, S(".columns.ravel()]"));
        break;
    case Change::Reset:
        line = concat(df, S(" = "), df, S(".reset_index(allow_duplicates=True)"));
        break;
    case Change::ToStr:
        line = concat(df, S(".columns = [str(column) for column in "), df, S(".columns]"));
        break;
    case Change::Rename:
        line = concat(df, S(".columns = "), M("string_to_code")(nb::list(names)));
        break;
    }
    return step ? add(S("\n"), line) : add(line, S("\n"));
}

void append_step_line(nb::handle record, Change change, nb::handle names = nb::handle()) {
    record["code"] = add(item(record, "code"), change_line(change, true, names));
}

nb::object convert_series_to_frame_new(nb::object, nb::object record) {
    nb::object df = item(record, "result_df");
    if (!is_series(df))
        return nb::bool_(false);
    record["result_df"] = df.attr("to_frame")();
    append_step_line(record, Change::ToFrame);
    return nb::bool_(true);
}

nb::object flatten_columns_new(nb::object, nb::object record) {
    nb::object df = item(record, "result_df");
    if (!is_instance(get(df, "columns"), pd().attr("MultiIndex")))
        return nb::bool_(false);
    df = df.attr("copy")();
    df.attr("columns") = flattened_column_names(df);
    record["result_df"] = df;
    append_step_line(record, Change::Flatten);
    return nb::bool_(true);
}

nb::object reset_index_new(nb::object self, nb::object record) {
    nb::object df = item(record, "result_df");
    if (truthy(self.attr("_is_valid_df_index")(df)))
        return nb::bool_(false);
    record["result_df"] = reset_index(df);
    append_step_line(record, Change::Reset);
    return nb::bool_(true);
}

nb::object turn_column_names_into_strings_new(nb::object self, nb::object record) {
    nb::object df = item(record, "result_df");
    if (truthy(self.attr("_all_columns_are_strings")(df)))
        return nb::bool_(false);
    df = df.attr("copy")();
    df.attr("columns") = string_column_names(df);
    record["result_df"] = df;
    append_step_line(record, Change::ToStr);
    return nb::bool_(true);
}

nb::object rename_duplicate_column_names_new(nb::object self, nb::object record) {
    nb::object df = item(record, "result_df");
    if (!truthy(self.attr("has_duplicate_list_entries")(get(df, "columns"))))
        return nb::bool_(false);
    df = df.attr("copy")();
    nb::object names = self.attr("create_unique_column_names")(get(df, "columns"));
    df.attr("columns") = names;
    record["result_df"] = df;
    append_step_line(record, Change::Rename, names);
    return nb::bool_(true);
}

void maybe_normalize_transformation(nb::object self, nb::object record) {
    bool changed = false;
    for (const char *op :
         {"_maybe_convert_series_to_frame_new", "_maybe_flatten_columns_new",
          "_maybe_reset_index_new", "_maybe_turn_column_names_into_strings_new",
          "_maybe_rename_duplicate_column_names_new"})
        changed = truthy(self.attr(op)(record)) || changed;
    if (changed)
        record["description"] = add(item(record, "description"), S(NORMALIZED_SUFFIX));
}

bool flag(nb::handle self, const char *name) {
    return truthy(nb::getattr(self, name, nb::bool_(false)));
}

const char *const FLAGS[] = {"_converted_to_frame", "_flattened_columns", "_did_reset_index",
                             "_turned_column_names_into_strings",
                             "_renamed_duplicate_columns"};

nb::object df_was_normalized(nb::object self) {
    nb::object value = nb::bool_(false);
    for (const char *name : FLAGS) {
        value = get(self, name);
        if (truthy(value))
            return value;
    }
    return value;
}

nb::object maybe_add_initial_normalization_code(nb::object self, nb::object code) {
    if (flag(self, "_converted_to_frame"))
        code = add(code, change_line(Change::ToFrame, false));
    if (flag(self, "_flattened_columns"))
        code = add(code, change_line(Change::Flatten, false));
    if (flag(self, "_did_reset_index"))
        code = add(code, change_line(Change::Reset, false));
    if (flag(self, "_turned_column_names_into_strings"))
        code = add(code, change_line(Change::ToStr, false));
    if (flag(self, "_renamed_duplicate_columns"))
        code = add(code, change_line(Change::Rename, false, get(self, "_renamed_column_names")));
    return code;
}

// ---------------------------------------------------------------- history

bool user_added_transformations(nb::handle self) { return length(history(self)) > 0; }

// Whether the frame before the newest step is still held: the newest step can
// then be edited (run again on that frame) and undone.
bool penultimate_frame_is_held(nb::handle self) {
    nb::list steps = history(self);
    long n = length(steps);
    if (n < 2)
        return true;
    return !item(record_of(item(steps, n - 2)), "result_df").is_none();
}

bool undo_is_possible(nb::object self) {
    return user_added_transformations(self) && undo_levels(self) > length(redo_list(self)) &&
           penultimate_frame_is_held(self);
}

bool redo_is_possible(nb::object self) { return length(redo_list(self)) > 0; }

nb::object get_current_df(nb::object self) {
    if (user_added_transformations(self))
        return item(record_of(item(history(self), -1)), "result_df");
    return get(self, "df");
}

nb::object get_penultimate_df(nb::object self) {
    nb::list steps = history(self);
    long n = length(steps);
    if (n >= 2)
        return item(record_of(item(steps, n - 2)), "result_df");
    return get(self, "df");
}

nb::object get_current_df_name(nb::object self) {
    if (user_added_transformations(self))
        return item(record_of(item(history(self), -1)), "new_df_name");
    return get(self, "_original_df_name");
}

nb::object get_penultimate_df_name(nb::object self) {
    nb::list steps = history(self);
    long n = length(steps);
    if (n >= 2)
        return item(record_of(item(steps, n - 2)), "new_df_name");
    return get(self, "_original_df_name");
}

void notify_df_did_change(nb::object self) {
    nb::object wrangler = get(self, "wrangler");
    if (!wrangler.is_none())
        wrangler.attr("df_did_change")();
    nb::object tab_section = get(self, "tab_section");
    if (!tab_section.is_none())
        tab_section.attr("df_did_change")();
}

// The frame manager lets go of a step's frame by clearing it in the step's
// record, which the step object shares: neither the history nor the step
// keeps it reachable.
void release_frame(nb::handle entry) { record_of(entry)["result_df"] = nb::none(); }

bool stands_in(nb::handle list, nb::handle step) {
    for (nb::handle entry : list)
        if (entry.is(step))
            return true;
    return false;
}

// A step is edited (replaces the newest entry) only when it is the newest entry
// and the frame it then runs on is still held; any other run is a new step.
bool is_new_transformation(nb::object self, nb::object transformation) {
    nb::list steps = history(self);
    if (length(steps) == 0)
        return true;
    if (!item(steps, -1).is(transformation))
        return true;
    return !penultimate_frame_is_held(self);
}

nb::object id_of(nb::handle obj) { return frw::import("builtins").attr("id")(obj); }

// The step record checked before anything is changed; a clear message for
// each fault.
void check_record(nb::handle transformation, nb::handle record) {
    if (!is_instance(record, frw::from("collections.abc", "MutableMapping")))
        raise_frondwise_error(S("This step has no result to record."));
    for (const char *key : {"result_df", "code", "description", "old_df_name", "new_df_name"})
        if (!truthy(record.attr("__contains__")(key)))
            raise_frondwise_error(concat(S("The result of this step lacks its entry <b>"),
                                         S(key), S("</b>.")));
    nb::object df = item(record, "result_df");
    if (!is_frame(df) && !is_series(df))
        raise_frondwise_error(concat(
            S("This step did not produce a dataframe: its result is of type <b>"),
            escape(nb::str(frw::type_name(df).c_str())),
            S("</b>. Please make the code produce a pandas DataFrame or Series.")));
    nb::object name = item(record, "new_df_name");
    bool valid_name = nb::isinstance<nb::str>(name) && truthy(name.attr("isidentifier")()) &&
                      !truthy(frw::import("keyword").attr("iskeyword")(name));
    if (!valid_name)
        raise_frondwise_error(concat(S("The new dataframe name <b>"), escape(nb::repr(name)),
                                     S("</b> is not a valid Python variable name.")));
    for (const char *key : {"code", "description", "old_df_name"})
        if (!nb::isinstance<nb::str>(item(record, key)))
            raise_frondwise_error(concat(S("The "), S(key),
                                         S(" of this step is not a text.")));
    (void) transformation;
}

void update_transformation(nb::object self, nb::object transformation) {
    nb::dict recorded = nb::borrow<nb::dict>(get(self, "_recorded_results"));
    nb::object previous = recorded.contains(id_of(transformation))
                              ? nb::object(recorded[id_of(transformation)])
                              : nb::none();
    nb::object record = nb::getattr(transformation, "result", nb::none());
    nb::object normalized;
    try {
        check_record(transformation, record);
        // Normalised on a copy: a failure leaves the record as it came.
        normalized = frw::import("builtins").attr("dict")(record);
        self.attr("_maybe_normalize_transformation")(normalized);
        check_record(transformation, normalized);
    } catch (...) {
        // The step keeps the record it was recorded with (None if it never was).
        bool listed = stands_in(history(self), transformation) ||
                      stands_in(redo_list(self), transformation);
        try {
            transformation.attr("result") = listed ? previous : nb::none();
        } catch (nb::python_error &e) {
            frw_helper::report_failure_quietly(e, "frondwise: a step's record could not be put back");
        }
        throw;
    }
    record.attr("update")(normalized);

    nb::list dropped = redo_list(self);
    self.attr("redo_transformations") = nb::list();
    nb::list steps = history(self);
    if (truthy(self.attr("is_new_transformation")(transformation))) {
        // An older entry of this step object keeps its own record: it stays in
        // the history as a frozen entry, so one step never stands twice.
        for (long i = 0, n = length(steps); i < n; ++i) {
            if (!item(steps, i).is(transformation))
                continue;
            nb::object frozen_record = previous.is_none() ? nb::object(record) : previous;
            nb::object frozen =
                frw::import("types").attr("SimpleNamespace")("result"_a = frozen_record);
            steps[i] = frozen;
            recorded[id_of(frozen)] = frozen_record;
        }
        long levels = undo_levels(self);
        if (length(steps) > levels)
            release_frame(item(steps, -(levels + 1)));
        steps.append(transformation);
    }
    // Undone steps that a new step pushed out of the redo list can never come
    // back; the step objects live on (their form may still be open), but not
    // their frames.
    for (nb::handle entry : dropped)
        if (!stands_in(steps, entry))
            release_frame(entry);
    recorded[id_of(transformation)] = record;
    // Forget the records of steps that left both lists.
    nb::set kept;
    for (nb::handle entry : steps)
        kept.add(id_of(entry));
    for (nb::handle entry : redo_list(self))
        kept.add(id_of(entry));
    for (nb::handle key : nb::list(recorded.attr("keys")()))
        if (!kept.contains(key))
            recorded.attr("pop")(key);
    self.attr("_notify_df_did_change")();
}

// An empty origin has nothing to move (undo or redo with nothing to undo or
// redo). The item is appended before it is removed: a failure loses nothing.
void try_to_move_last_item_to_another_list(nb::object, nb::object origin, nb::object target) {
    if (length(origin) == 0)
        return;
    target.attr("append")(item(origin, -1));
    origin.attr("__delitem__")(-1);
}

void undo(nb::object self) {
    // Never past the undo depth: the frame before it was released.
    if (truthy(self.attr("undo_is_possible")()))
        self.attr("_try_to_move_last_item_to_another_list")(
            "origin"_a = get(self, "transformations"),
            "target"_a = get(self, "redo_transformations"));
    self.attr("_notify_df_did_change")();
}

void redo(nb::object self) {
    self.attr("_try_to_move_last_item_to_another_list")(
        "origin"_a = get(self, "redo_transformations"),
        "target"_a = get(self, "transformations"));
    self.attr("_notify_df_did_change")();
}

// ---------------------------------------------------------------- namespace

// Whether the write-back may bind `name`: it is unbound, or still holds the
// initial frame, or what this manager wrote there last. A name the user bound
// to something else is theirs.
bool may_write(nb::handle self, nb::handle symbols, nb::handle name) {
    if (!truthy(symbols.attr("__contains__")(name)))
        return true;
    nb::object current = symbols[name];
    if (current.is(get(self, "_original_df")))
        return true;
    nb::dict written = nb::borrow<nb::dict>(get(self, "_written_symbols"));
    if (!written.contains(name))
        return false;
    nb::object mark = written[name];
    if (mark.is_none())
        return current.is_none();
    return mark().is(current);
}

void write_symbol(nb::handle self, nb::handle name, nb::handle value) {
    if (!nb::isinstance<nb::str>(name) || !truthy(name.attr("isidentifier")()))
        return;
    nb::object symbols = get(self, "symbols");
    if (!may_write(self, symbols, name))
        return;
    symbols[name] = value;
    nb::dict written = nb::borrow<nb::dict>(get(self, "_written_symbols"));
    if (value.is_none())
        written[name] = nb::none();
    else
        written[name] = frw::import("weakref").attr("ref")(value);
}

void maybe_update_user_symbols(nb::object self) {
    if (truthy(get(self, "show_live_code_export")) && user_added_transformations(self)) {
        for (nb::handle step : nb::list(history(self))) {
            nb::object record = record_of(step);
            write_symbol(self, item(record, "new_df_name"), item(record, "result_df"));
        }
    } else {
        write_symbol(self, get(self, "_original_df_name"), get(self, "_original_df"));
    }
}

bool user_imported(nb::object self, nb::object symbol) {
    for (nb::handle value : get(self, "symbols").attr("values")())
        if (value.is(symbol))
            return true;
    return false;
}

nb::object get_symbols_with_masked_df(nb::object self, nb::object df_mask) {
    if (df_mask.is_none())
        df_mask = self.attr("get_current_df")();
    nb::object copy = frw::import("builtins").attr("dict")(get(self, "symbols"));
    copy[self.attr("get_current_df_name")()] = df_mask;
    return copy;
}

// ---------------------------------------------------------------- code export

// A description as comment lines: tags stripped, entities unescaped, every
// line break of the text starting a new comment line, control characters
// written as escapes so that none can break the code around it.
nb::object description_comment(nb::handle description) {
    nb::object text = M("remove_html_tags")(description);
    text = frw::import("html").attr("unescape")(text);
    nb::dict table;
    for (int c = 0; c < 32; ++c)
        if (c != '\t') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            table[nb::int_(c)] = S(buf);
        }
    table[nb::int_(127)] = S("\\x7f");
    nb::list lines = nb::list(text.attr("splitlines")());
    nb::object comment = S("# Step: ");
    if (length(lines) == 0)
        return add(comment, S("\n"));
    bool first = true;
    for (nb::handle line : lines) {
        comment = concat(first ? comment : add(comment, S("# ")), line.attr("translate")(table),
                         S("\n"));
        first = false;
    }
    return comment;
}

nb::object get_transformations_code(nb::object self) {
    nb::object code = self.attr("_maybe_add_initial_normalization_code")(S(""));
    nb::object replace = M("replace_code_placeholder");
    code = replace(code, "old_df_name"_a = get(self, "_original_df_name"));
    for (nb::handle step : nb::list(history(self))) {
        nb::object record = record_of(step);
        nb::object new_code = add(item(record, "code"), S("\n"));
        new_code = replace(new_code, "old_df_name"_a = item(record, "old_df_name"),
                           "new_df_name"_a = item(record, "new_df_name"));
        if (truthy(M("get_option")("global.export_transformation_descriptions")))
            new_code = concat(description_comment(item(record, "description")), new_code,
                              S("\n"));
        code = add(code, new_code);
    }
    return code;
}

// ---------------------------------------------------------------- live code export

void update_live_code_export(nb::object self) {
    self.attr("_update_jupyter_cell")();
    self.attr("_maybe_update_user_symbols")();
}

void update_jupyter_cell(nb::object self) {
    nb::object code = S("");
    if (truthy(get(self, "show_live_code_export"))) {
        code = add(get(self, "_setup_code"), self.attr("get_transformations_code")());
        if (length(code) != 0)
            code = add(code, nb::str(self.attr("get_current_df_name")()));
    }
    nb::object wrangler = get(self, "wrangler");
    if (wrangler.is_none())
        return;
    nb::dict message;
    message["type"] = "frw_live_code_export";
    message["code_export"] = code;
    message["initial_user_code"] = get(self, "_initial_user_code");
    wrangler.attr("grid").attr("send")(message);
}

// ---------------------------------------------------------------- step history view

void log_edit_click(nb::object) {
    M("log_action")("general", "HistoryView", "click edit last transformation button");
}

nb::object render_steps(nb::object self) {
    nb::object widgets = M("widgets");
    if (user_added_transformations(self) || truthy(self.attr("_df_was_normalized")())) {
        nb::object descriptions = nb::list();
        descriptions = self.attr("_maybe_add_normalization_descriptions")(descriptions);
        descriptions = self.attr("_maybe_add_user_transformation_descriptions")(descriptions);
        return widgets.attr("VBox")(descriptions);
    }
    return widgets.attr("HTML")("Currently, there is nothing to show. Please add some "
                                "transformations");
}

nb::object maybe_add_user_transformation_descriptions(nb::object self, nb::object descriptions) {
    nb::object HTML = M("widgets").attr("HTML");
    nb::list added;
    if (truthy(self.attr("_df_was_normalized")()) && user_added_transformations(self))
        added.append(HTML("<b>Manual user transformations:</b>"));
    for (nb::handle step : nb::list(history(self)))
        added.append(HTML(item(record_of(step), "description")));
    if (truthy(self.attr("undo_is_possible")())) {
        nb::object edit_button =
            M("Button")("description"_a = "Edit last step", "icon"_a = "pencil",
                        "style"_a = "primary");
        edit_button.attr("on_click")(nb::cpp_function(&log_edit_click));
        edit_button.attr("on_click")(self.attr("_open_edit_last_transformation"));
        added.append(edit_button);
    }
    PyObject *r = PyNumber_InPlaceAdd(descriptions.ptr(), added.ptr());
    if (!r)
        throw nb::python_error();
    return nb::steal(r);
}

void open_edit_last_transformation(nb::object self, nb::args, nb::kwargs) {
    // A click on an outdated view: nothing to open, or nowhere to open it, or
    // the frame the newest step would run on again is no longer held.
    nb::object wrangler = get(self, "wrangler");
    if (wrangler.is_none() || !user_added_transformations(self) ||
        !penultimate_frame_is_held(self))
        return;
    item(history(self), -1).attr("add_to")(wrangler.attr("side_window_outlet"));
}

nb::object maybe_add_normalization_descriptions(nb::object self, nb::object descriptions) {
    nb::object HTML = M("widgets").attr("HTML");
    nb::list added;
    if (truthy(self.attr("_df_was_normalized")()))
        added.append(HTML("<b>Automatic dataframe normalization:</b>"));
    const char *lines[] = {"Normalize series via converting to dataframe",
                           "Normalize columns via flattening multi-index columns",
                           "Normalize row index via reset",
                           "Normalize column names via converting them into strings",
                           "Normalize column names via renaming duplicate names"};
    for (int i = 0; i < 5; ++i)
        if (truthy(get(self, FLAGS[i])))
            added.append(HTML(lines[i]));
    PyObject *r = PyNumber_InPlaceAdd(descriptions.ptr(), added.ptr());
    if (!r)
        throw nb::python_error();
    return nb::steal(r);
}

// ---------------------------------------------------------------- class

const char *const CLASS_DOC =
    "Manages events on the dataframe, e.g. the code export, name of the current df, "
    "dataframe normalizations, and the history of transformations (undo and redo).\n\n"
    ":param df: pandas DataFrame (or Series) that is managed; it is normalized.\n"
    ":param df_name: str, the variable name of df in the user's namespace. If None, it "
    "is guessed.\n"
    ":param setup_code: str, code that belongs in the notebook cell before the "
    "transformations, e.g. the code of a loader.\n"
    ":param initial_user_code: str, the code of the notebook cell before the UI took it "
    "over.\n";

// A method made for the class namespace and then wrapped by the decorator.
template <typename Func>
nb::object decorated(frw::ClassBuilder &builder, const char *name, Func &&f) {
    nb::object fn = nb::cpp_function(std::forward<Func>(f), nb::scope(builder.scope()),
                                     nb::name(name), nb::is_method());
    nb::delattr(builder.scope(), name);
    return updates_live_code_export(fn);
}

} // namespace

NB_MODULE(frame_manager, m) {
    frw::init_module(m);
    Py_INCREF(m.ptr());
    g_module = m.ptr();

    m.attr("re") = frw::import("re");
    m.attr("pd") = frw::import("pandas");
    m.attr("widgets") = frw::import("ipywidgets");
    nb::object utils = frw::import("frondwise.helper.utils");
    for (const char *name : {"DF_OLD", "DF_NEW", "replace_code_placeholder", "log_action",
                             "guess_dataframe_name", "string_to_code"})
        m.attr(name) = utils.attr(name);
    m.attr("Button") = frw::from("frondwise.widgets", "Button");
    m.attr("get_option") = frw::from("frondwise.config", "get_option");

    m.attr("LAST_LIST_ITEM") = -1;
    m.attr("_decorator_scope") = frw::import("types").attr("SimpleNamespace")(
        "__module__"_a = m.attr("__name__"), "__qualname__"_a = "updates_live_code_export.<locals>");
    m.def("updates_live_code_export", &updates_live_code_export, "function"_a.none(),
          "Decorates a FrameManager method so that the live code export runs after it.");
    m.def("remove_html_tags", &remove_html_tags, "raw_html"_a.none(),
          "raw_html with every match of '<.*?>' removed.");

    frw::ClassBuilder b(m, "FrameManager", frw::import("builtins").attr("object"), CLASS_DOC);
    b.def("__init__", &fm_init)
        .def(
            "register_wrangler",
            [](nb::object self, nb::object wrangler) { self.attr("wrangler") = wrangler; },
            "wrangler"_a.none())
        .def(
            "register_tab_section",
            [](nb::object self, nb::object tab_section) {
                self.attr("tab_section") = tab_section;
            },
            "tab_section"_a.none(), ":param tab_section: TabSection. Manages all tabs.\n")
        .def(
            "_maybe_normalize_transformation",
            [](nb::object self, nb::object t) { maybe_normalize_transformation(self, t); },
            "transformation"_a.none())
        .def("_df_needs_normalization", &df_needs_normalization, "df"_a.none())
        .def("_maybe_perform_normalization", &maybe_perform_normalization, "df"_a.none())
        .def("_maybe_convert_series_to_frame_new", &convert_series_to_frame_new,
             "transformation"_a.none())
        .def("_maybe_convert_series_to_frame", &maybe_convert_series_to_frame, "df"_a.none())
        .def("_maybe_flatten_columns_new", &flatten_columns_new, "transformation"_a.none())
        .def("_maybe_flatten_columns", &maybe_flatten_columns, "df"_a.none())
        .def(
            "_is_valid_df_index",
            [](nb::object, nb::object df) { return is_valid_df_index(df); }, "df"_a.none())
        .def("_maybe_reset_index", &maybe_reset_index, "df"_a.none())
        .def("_maybe_reset_index_new", &reset_index_new, "transformation"_a.none())
        .def(
            "_all_columns_are_strings",
            [](nb::object, nb::object df) { return all_columns_are_strings(df); },
            "df"_a.none())
        .def("_maybe_turn_column_names_into_strings_new", &turn_column_names_into_strings_new,
             "transformation"_a.none())
        .def("_maybe_turn_column_names_into_strings", &maybe_turn_column_names_into_strings,
             "df"_a.none())
        .def("_maybe_rename_duplicate_column_names_new", &rename_duplicate_column_names_new,
             "transformation"_a.none())
        .def("_maybe_rename_duplicate_column_names", &maybe_rename_duplicate_column_names,
             "df"_a.none())
        .def(
            "has_duplicate_list_entries",
            [](nb::object, nb::object list_) { return has_duplicate_list_entries(list_); },
            "list_"_a.none())
        .def(
            "create_unique_column_names",
            [](nb::object, nb::object columns) -> nb::object {
                return create_unique_column_names(columns);
            },
            "duplicate_columns"_a.none())
        .def("_df_was_normalized", &df_was_normalized)
        .def(
            "_user_added_transformations",
            [](nb::object self) { return user_added_transformations(self); })
        .def("undo_is_possible", &undo_is_possible,
             "Returns True if undo is possible. If it returns False, the undo button is "
             "disabled.")
        .def("redo_is_possible", &redo_is_possible)
        .def("get_current_df", &get_current_df)
        .def("get_penultimate_df", &get_penultimate_df)
        .def("render_steps", &render_steps,
             "Render the transformation steps. They're e.g. displayed in the Transformation "
             "history view.")
        .def("_maybe_add_user_transformation_descriptions",
             &maybe_add_user_transformation_descriptions, "descriptions"_a.none())
        .def("_open_edit_last_transformation", &open_edit_last_transformation)
        .def("_maybe_add_normalization_descriptions", &maybe_add_normalization_descriptions,
             "descriptions"_a.none())
        .def("_notify_df_did_change", &notify_df_did_change,
             "Notify all relevant components that the data has changed.");
    b.attr("update_transformation",
           decorated(b, "update_transformation",
                     [](nb::object self, nb::object transformation) {
                         update_transformation(self, transformation);
                     }));
    b.def("is_new_transformation", &is_new_transformation, "transformation"_a.none());
    b.attr("undo", decorated(b, "undo", [](nb::object self) { undo(self); }));
    b.attr("redo", decorated(b, "redo", [](nb::object self) { redo(self); }));
    b.def("_maybe_update_user_symbols", &maybe_update_user_symbols)
        .def("_try_to_move_last_item_to_another_list", &try_to_move_last_item_to_another_list,
             "origin"_a.none(), "target"_a.none(),
             "Helper to handle undo/redo transformation events.")
        .def("get_transformations_code", &get_transformations_code)
        .def("_maybe_add_initial_normalization_code", &maybe_add_initial_normalization_code,
             "code"_a.none())
        .def("update_live_code_export", &update_live_code_export)
        .def("_update_jupyter_cell", &update_jupyter_cell)
        .def(
            "set_initial_user_code",
            [](nb::object self, nb::object code) { self.attr("_initial_user_code") = code; },
            "code"_a.none())
        .def(
            "get_initial_user_code",
            [](nb::object self) -> nb::object { return get(self, "_initial_user_code"); })
        .def(
            "set_preview_columns_selection",
            [](nb::object self, nb::object selection) {
                if (user_added_transformations(self))
                    record_of(item(history(self), -1))["preview_columns_selection"] = selection;
                else
                    self.attr("original_df_preview_columns_selection") = selection;
            },
            "selection"_a.none())
        .def(
            "get_preview_columns_selection",
            [](nb::object self) -> nb::object {
                if (user_added_transformations(self))
                    return record_of(item(history(self), -1))
                        .attr("get")("preview_columns_selection");
                return get(self, "original_df_preview_columns_selection");
            })
        .def("get_current_df_name", &get_current_df_name)
        .def("get_penultimate_df_name", &get_penultimate_df_name)
        .def("user_imported", &user_imported, "symbol"_a.none(),
             "\nReturns True if the user imported a library, i.e. the very object is one of "
             "the values of the user's namespace.\n\n"
             ":param symbol: symbol to import, NOT string.\n\n"
             "Example: print \"import pandas as pd\" only if user_imported(pd) is False.\n")
        .def("get_symbols_with_masked_df", &get_symbols_with_masked_df,
             "df_mask"_a.none() = nb::none(),
             "Helper method used for the custom code transformation. ");
    b.finish(&FrameManager);
}
