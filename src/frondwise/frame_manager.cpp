// The frame manager: the state of one interactive frame. It keeps the frame as
// the user gave it and its normalised form, the frame's variable name, the
// user's namespace, the history of executed steps with bounded undo and redo,
// exports the code of all steps, sends that code live to the notebook cell,
// writes the steps' frames back into the namespace and renders the history.
//
// The normalisation and the export (code, live export, history view) are in
// the headers beside this file; the history, the namespace and the class
// table are here.
#include "frame_manager_base.hpp"
#include "frame_manager_cell.hpp"
#include "frame_manager_export.hpp"
#include "frame_manager_normalization.hpp"
#include "helper/failure_report.hpp"

namespace frame_manager {

// ---------------------------------------------------------------- module functions

nb::object remove_html_tags(nb::object raw_html) {
    if (!nb::isinstance<nb::str>(raw_html))
        frw::raise_type_error(nb::str("remove_html_tags() takes a str, not {}")
                                  .format(raw_html.type().attr("__name__")));
    return frw::import("re").attr("sub")("<.*?>", "", raw_html);
}

// The decorated method: runs the method, then the live code export.
nb::object call_and_export(nb::object function, nb::object self, nb::args args,
                           nb::kwargs kwargs) {
    nb::object result = function(self, *args, **kwargs);
    self.attr("update_live_code_export")();
    return result;
}

nb::object updates_live_code_export(nb::object function) {
    nb::object scope = module_attr("_decorator_scope");
    nb::object wrapper = nb::cpp_function(
        [function](nb::object self, nb::args args, nb::kwargs kwargs) {
            return call_and_export(function, self, args, kwargs);
        },
        nb::scope(scope), nb::name("function_that_updates_live_code_export"), nb::is_method());
    nb::delattr(scope, "function_that_updates_live_code_export");
    return wrapper;
}

// ---------------------------------------------------------------- history helpers

long undo_levels(nb::handle self) {
    // The store allows no negative depth; a value written around it counts as 0.
    long levels = nb::cast<long>(frw::import("operator").attr("index")(self.attr("undo_levels")));
    return levels < 0 ? 0 : levels;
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

nb::object id_of(nb::handle obj) { return frw::builtin("id")(obj); }

// The step record checked before anything is changed; a clear message for
// each fault.
void check_record(nb::handle record) {
    if (!is_instance(record, frw::from("collections.abc", "MutableMapping")))
        frw::raise_frondwise_error("This step has no result to record.");
    for (const char *key : {"result_df", "code", "description", "old_df_name", "new_df_name"})
        if (!truthy(record.attr("__contains__")(key)))
            frw::raise_frondwise_error(
                nb::str("The result of this step lacks its entry <b>{}</b>.").format(key));
    nb::object df = record["result_df"];
    if (!is_frame(df) && !is_series(df))
        frw::raise_frondwise_error(
            nb::str("This step did not produce a dataframe: its result is of type <b>{}</b>. "
                    "Please make the code produce a pandas DataFrame or Series.")
                .format(escape(df.type().attr("__name__"))));
    nb::object name = record["new_df_name"];
    if (!frw::is_code_name(name))
        frw::raise_frondwise_error(
            nb::str("The new dataframe name <b>{}</b> is not a valid Python variable name.")
                .format(escape(nb::repr(name))));
    if (frw::shadows_code_names(name))
        frw::raise_frondwise_error(
            nb::str("The new dataframe name <b>{}</b> is not a valid name here: the exported "
                    "code needs it for pandas or numpy.")
                .format(escape(nb::repr(name))));
    for (const char *key : {"code", "description", "old_df_name"})
        if (!nb::isinstance<nb::str>(record[key]))
            frw::raise_frondwise_error(nb::str("The {} of this step is not a text.").format(key));
}

// ---------------------------------------------------------------- namespace helpers

// Whether the write-back may bind `name`: it is unbound, or still holds the
// initial frame, or what this manager wrote there last. A name the user bound
// to something else is theirs.
bool may_write(nb::handle self, nb::handle symbols, nb::handle name) {
    if (!truthy(symbols.attr("__contains__")(name)))
        return true;
    nb::object current = symbols[name];
    if (current.is(self.attr("_original_df")))
        return true;
    nb::dict written = nb::borrow<nb::dict>(self.attr("_written_symbols"));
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
    nb::object symbols = self.attr("symbols");
    if (!may_write(self, symbols, name))
        return;
    if (!truthy(symbols.attr("__contains__")(name)))
        self.attr("_created_symbols").attr("add")(name);
    symbols[name] = value;
    nb::dict written = nb::borrow<nb::dict>(self.attr("_written_symbols"));
    written[name] = value.is_none() ? nb::none() : frw::import("weakref").attr("ref")(value);
}

// An edit replaces the newest step's record. The name and frame of the
// record it replaced wait for the next write-back, which treats them as those
// of an undone step (kept weakly: the frame is no longer the history's).
void note_replaced(nb::handle self, nb::handle previous) {
    if (!nb::isinstance<nb::dict>(previous))
        return;
    nb::object frame = nb::borrow<nb::dict>(previous).contains("result_df")
                           ? nb::object(previous["result_df"])
                           : nb::none();
    if (frame.is_none())
        return;
    self.attr("_replaced_results")
        .attr("append")(nb::make_tuple(previous["new_df_name"],
                                       frw::import("weakref").attr("ref")(frame)));
}

// A name that only undone or replaced steps made goes from the namespace
// while it still holds the frame one of them made, so that nothing offers a
// frame the history no longer makes; Redo binds it again. The initial name,
// where a replaced step made it, gets the initial frame back. A name that was
// bound before the write-back first bound it, or that the user bound to
// something else since, stays.
void forget_undone_names(nb::handle self) {
    nb::set made; // the names the history's steps make
    for (nb::handle step : history(self))
        made.add(record_of(step)["new_df_name"]);
    nb::object original_name = self.attr("_original_df_name");
    nb::object symbols = self.attr("symbols");
    nb::dict written = nb::borrow<nb::dict>(self.attr("_written_symbols"));
    nb::object created = self.attr("_created_symbols");
    auto forgets = [&](nb::handle name, nb::handle frame) {
        if (made.contains(name) || nb::borrow(name).equal(original_name) ||
            !truthy(created.attr("__contains__")(name)) || frame.is_none() ||
            !truthy(symbols.attr("__contains__")(name)) || !symbols[name].is(frame))
            return;
        symbols.attr("__delitem__")(name);
        created.attr("discard")(name);
        if (written.contains(name))
            written.attr("pop")(name);
    };
    nb::list undone = redo_list(self);
    for (long i = 0, n = length(undone); i < n; ++i) {
        nb::object record = record_of(undone[i]);
        forgets(record["new_df_name"], record["result_df"]);
    }
    nb::list replaced = nb::borrow<nb::list>(self.attr("_replaced_results"));
    self.attr("_replaced_results") = nb::list();
    for (nb::handle entry : replaced) {
        nb::object name = entry[0], frame = entry[1]();
        if (nb::borrow(name).equal(original_name) && !made.contains(name) &&
            !frame.is_none() && truthy(symbols.attr("__contains__")(name)) &&
            symbols[name].is(frame))
            write_symbol(self, original_name, self.attr("_original_df"));
        else
            forgets(name, frame);
    }
}

namespace methods {

// ---------------------------------------------------------------- construction

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("FrameManager.__init__", args, kwargs,
                  {{"df", frw::required()},
                   {"symbols", nb::dict()},
                   {"setup_code", nb::none()},
                   {"df_name", nb::none()},
                   {"initial_user_code", nb::none()},
                   {"cell_result", nb::bool_(false)},
                   {"cell_of", nb::none()},
                   {"cell_frames", nb::none()}},
                  /*max_positional=*/5, /*accepts_rest=*/false);
    nb::object df = p["df"], symbols = p["symbols"];
    nb::object setup_code = p["setup_code"], df_name = p["df_name"];
    nb::object initial_user_code = p["initial_user_code"];
    frw::require_str_or_none(setup_code, "setup_code");
    frw::require_str_or_none(df_name, "df_name");
    frw::require_str_or_none(initial_user_code, "initial_user_code");
    if (!is_frame(df) && !is_series(df))
        frw::raise_type_error(nb::str("FrameManager needs a pandas DataFrame or Series, not {}")
                                  .format(df.type().attr("__name__")));
    if (!symbols.is_none() && !is_instance(symbols, frw::from("collections.abc", "MutableMapping")))
        frw::raise_type_error(nb::str("The 'symbols' argument has to be a dict of the user's "
                                      "variables, not {}")
                                  .format(symbols.type().attr("__name__")));

    frw::super(FrameManager, self).attr("__init__")();
    self.attr("_initial_user_code") = initial_user_code.is_none() ? nb::str("") : initial_user_code;
    self.attr("cell_result") = nb::bool_(truthy(p["cell_result"]));
    self.attr("_setup_code") = setup_code.is_none()
                                   ? nb::object(nb::str(""))
                                   : setup_code.attr("strip")() + nb::str("\n");
    if (symbols.is_none() || length(symbols) == 0)
        symbols = frw::from("frondwise.setup.user_symbols", "get_user_symbols")();
    nb::object get_option = module_attr("get_option");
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
    // Messages name a row of the frame by the label the user's frame gives it.
    if (truthy(nb::getattr(self, "_did_reset_index", nb::bool_(false))))
        keep_user_row_labels(self.attr("df"), df.attr("index"));
    self.attr("symbols") = symbols;
    // The name is looked for on the caller's own object: a copy made for the
    // normalisation is bound to no name.
    self.attr("_original_df_name") =
        df_name.is_none() ? module_attr("guess_dataframe_name")(df, symbols) : df_name;
    self.attr("transformations") = nb::list();
    self.attr("redo_transformations") = nb::list();
    // Step -> the record it was recorded with, for the steps in both lists.
    self.attr("_recorded_results") = nb::dict();
    // Name -> what the write-back last bound there (a weak reference, or None).
    self.attr("_written_symbols") = nb::dict();
    // Names the write-back bound where the namespace held nothing.
    self.attr("_created_symbols") = nb::set();
    // (name, weak reference to the frame) of records that edits replaced,
    // until the next write-back.
    self.attr("_replaced_results") = nb::list();
    join_cell(self, p["cell_of"], p["cell_frames"]);
}

void register_wrangler(nb::object self, nb::object wrangler) { self.attr("wrangler") = wrangler; }

void register_tab_section(nb::object self, nb::object tab_section) {
    self.attr("tab_section") = tab_section;
}

// ---------------------------------------------------------------- history

bool _user_added_transformations(nb::object self) { return user_added_transformations(self); }

bool undo_is_possible(nb::object self) {
    return user_added_transformations(self) && undo_levels(self) > length(redo_list(self)) &&
           penultimate_frame_is_held(self);
}

bool redo_is_possible(nb::object self) { return length(redo_list(self)) > 0; }

// The frame, or name, that the newest (`back` 1) or the one before (`back`
// 2) step made; the initial frame when there are not so many steps.
nb::object from_history(nb::object self, long back, const char *key, const char *initial) {
    nb::list steps = history(self);
    long n = length(steps);
    if (n >= back)
        return record_of(steps[n - back])[key];
    return self.attr(initial);
}

nb::object get_current_df(nb::object self) { return from_history(self, 1, "result_df", "df"); }
nb::object get_penultimate_df(nb::object self) {
    return from_history(self, 2, "result_df", "df");
}
nb::object get_current_df_name(nb::object self) {
    return from_history(self, 1, "new_df_name", "_original_df_name");
}
nb::object get_penultimate_df_name(nb::object self) {
    return from_history(self, 2, "new_df_name", "_original_df_name");
}

void _notify_df_did_change(nb::object self) {
    for (const char *listener : {"wrangler", "tab_section"}) {
        nb::object view = self.attr(listener);
        if (!view.is_none())
            view.attr("df_did_change")();
    }
    // A form left open shows whether running it again edits its step or adds
    // a new one; that changes only for the steps in the history and the redo
    // list (a step pushed out of both was already no longer the newest).
    for (const char *list : {"transformations", "redo_transformations"})
        for (nb::handle step : nb::list(self.attr(list))) {
            try {
                nb::object show = nb::getattr(step, "_show_edit_state", nb::none());
                if (!show.is_none())
                    show();
            } catch (nb::python_error &e) {
                // The history changed already; a form that cannot show it
                // reports itself and undoes nothing.
                frw_helper::report_failure(e.value(),
                                           "frondwise: a form could not show its step's state");
            }
        }
}

// A step is edited (replaces the newest entry) only when it is the newest entry
// and the frame it then runs on is still held; any other run is a new step.
bool is_new_transformation(nb::object self, nb::object transformation) {
    nb::list steps = history(self);
    if (length(steps) == 0 || !item(steps, -1).is(transformation))
        return true;
    return !penultimate_frame_is_held(self);
}

void update_transformation(nb::object self, nb::object transformation) {
    nb::dict recorded = nb::borrow<nb::dict>(self.attr("_recorded_results"));
    nb::object previous = recorded.contains(id_of(transformation))
                              ? nb::object(recorded[id_of(transformation)])
                              : nb::none();
    nb::object record = nb::getattr(transformation, "result", nb::none());
    nb::object normalized;
    try {
        check_record(record);
        // Normalised on a copy: a failure leaves the record as it came.
        normalized = frw::builtin("dict")(record);
        self.attr("_maybe_normalize_transformation")(normalized);
        check_record(normalized);
    } catch (...) {
        // The step keeps the record it was recorded with (None if it never was).
        bool listed = stands_in(history(self), transformation) ||
                      stands_in(redo_list(self), transformation);
        try {
            transformation.attr("result") = listed ? previous : nb::none();
        } catch (nb::python_error &e) {
            frw_helper::report_failure(e.value(),
                                       "frondwise: a step's record could not be put back");
        }
        throw;
    }
    record.attr("update")(normalized);

    nb::list dropped = redo_list(self);
    self.attr("redo_transformations") = nb::list();
    nb::list steps = history(self);
    bool is_new = truthy(self.attr("is_new_transformation")(transformation));
    if (!is_new) // an edit: the record it replaces leaves the history
        note_replaced(self, previous);
    if (is_new) {
        // An older entry of this step object keeps its own record: it stays in
        // the history as a frozen entry, so one step never stands twice.
        for (long i = 0, n = length(steps); i < n; ++i) {
            if (!steps[i].is(transformation))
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
void _try_to_move_last_item_to_another_list(nb::object, nb::object origin, nb::object target) {
    if (length(origin) == 0)
        return;
    target.attr("append")(item(origin, -1));
    origin.attr("__delitem__")(-1);
}

void undo(nb::object self) {
    // Never past the undo depth: the frame before it was released.
    if (truthy(self.attr("undo_is_possible")()))
        self.attr("_try_to_move_last_item_to_another_list")(
            "origin"_a = self.attr("transformations"),
            "target"_a = self.attr("redo_transformations"));
    self.attr("_notify_df_did_change")();
}

void redo(nb::object self) {
    self.attr("_try_to_move_last_item_to_another_list")(
        "origin"_a = self.attr("redo_transformations"),
        "target"_a = self.attr("transformations"));
    self.attr("_notify_df_did_change")();
}

void set_preview_columns_selection(nb::object self, nb::object selection) {
    if (user_added_transformations(self))
        record_of(item(history(self), -1))["preview_columns_selection"] = selection;
    else
        self.attr("original_df_preview_columns_selection") = selection;
}

nb::object get_preview_columns_selection(nb::object self) {
    if (user_added_transformations(self))
        return record_of(item(history(self), -1)).attr("get")("preview_columns_selection");
    return self.attr("original_df_preview_columns_selection");
}

// ---------------------------------------------------------------- namespace

void _maybe_update_user_symbols(nb::object self) {
    if (truthy(self.attr("show_live_code_export")) && user_added_transformations(self)) {
        for (nb::handle step : nb::list(history(self))) {
            nb::object record = record_of(step);
            write_symbol(self, record["new_df_name"], record["result_df"]);
        }
    } else {
        write_symbol(self, self.attr("_original_df_name"), self.attr("_original_df"));
    }
    forget_undone_names(self);
}

void set_initial_user_code(nb::object self, nb::object code) {
    self.attr("_initial_user_code") = code;
}

nb::object get_initial_user_code(nb::object self) { return self.attr("_initial_user_code"); }

bool user_imported(nb::object self, nb::object symbol) {
    for (nb::handle value : self.attr("symbols").attr("values")())
        if (value.is(symbol))
            return true;
    return false;
}

bool defined_after_cell(nb::object self, nb::object name) {
    return frame_manager::defined_after_cell(self, name);
}

nb::object get_symbols_with_masked_df(nb::object self, nb::object df_mask) {
    if (df_mask.is_none())
        df_mask = self.attr("get_current_df")();
    nb::object copy = frw::builtin("dict")(self.attr("symbols"));
    copy[self.attr("get_current_df_name")()] = df_mask;
    return copy;
}

} // namespace methods

const char *const CLASS_DOC =
    "Manages events on the dataframe, e.g. the code export, name of the current df, "
    "dataframe normalizations, and the history of transformations (undo and redo).\n\n"
    ":param df: pandas DataFrame (or Series) that is managed; it is normalized.\n"
    ":param df_name: str, the variable name of df in the user's namespace. If None, it "
    "is guessed.\n"
    ":param setup_code: str, code that belongs in the notebook cell before the "
    "transformations, e.g. the code of a loader.\n"
    ":param initial_user_code: str, the code of the notebook cell before the UI took it "
    "over.\n"
    ":param cell_result: bool, df is the value that the notebook cell displayed, held by no "
    "variable: the live export binds df_name to the cell's last expression.\n"
    ":param cell_of: FrameManager or None, the manager of the interface in whose notebook cell "
    "this frame's code goes too (a frame that \"Load data\" opened in a tab): its block "
    "stands above the blocks of the frames that interface displayed.\n"
    ":param cell_frames: the frames the namespace held when the notebook cell ran (from "
    "cell_frames()); None takes the namespace's frames now.\n";

void define_FrameManager(nb::module_ &m) {
    namespace f = methods;
    nb::object exports = module_attr("updates_live_code_export");
    frw::ClassBuilder(m, "FrameManager", frw::builtin("object"), CLASS_DOC)
        .def("__init__", &f::init)
        .def("register_wrangler", &f::register_wrangler, "wrangler"_a.none())
        .def("register_tab_section", &f::register_tab_section, "tab_section"_a.none(),
             ":param tab_section: TabSection. Manages all tabs.\n")
        // normalisation
        .def("_maybe_normalize_transformation", &f::_maybe_normalize_transformation,
             "transformation"_a.none())
        .def("_df_needs_normalization", &f::_df_needs_normalization, "df"_a.none())
        .def("_maybe_perform_normalization", &f::_maybe_perform_normalization, "df"_a.none())
        .def("_maybe_convert_series_to_frame_new", &f::_maybe_convert_series_to_frame_new,
             "transformation"_a.none())
        .def("_maybe_convert_series_to_frame", &f::_maybe_convert_series_to_frame, "df"_a.none())
        .def("_maybe_flatten_columns_new", &f::_maybe_flatten_columns_new,
             "transformation"_a.none())
        .def("_maybe_flatten_columns", &f::_maybe_flatten_columns, "df"_a.none())
        .def("_is_valid_df_index", &f::_is_valid_df_index, "df"_a.none())
        .def("_maybe_reset_index", &f::_maybe_reset_index, "df"_a.none())
        .def("_maybe_reset_index_new", &f::_maybe_reset_index_new, "transformation"_a.none())
        .def("_all_columns_are_strings", &f::_all_columns_are_strings, "df"_a.none())
        .def("_maybe_turn_column_names_into_strings_new",
             &f::_maybe_turn_column_names_into_strings_new, "transformation"_a.none())
        .def("_maybe_turn_column_names_into_strings", &f::_maybe_turn_column_names_into_strings,
             "df"_a.none())
        .def("_maybe_rename_duplicate_column_names_new",
             &f::_maybe_rename_duplicate_column_names_new, "transformation"_a.none())
        .def("_maybe_rename_duplicate_column_names", &f::_maybe_rename_duplicate_column_names,
             "df"_a.none())
        .def("has_duplicate_list_entries", &f::has_duplicate_list_entries, "list_"_a.none())
        .def("create_unique_column_names", &f::create_unique_column_names,
             "duplicate_columns"_a.none())
        .def("_df_was_normalized", &f::_df_was_normalized)
        // history
        .def("_user_added_transformations", &f::_user_added_transformations)
        .def("undo_is_possible", &f::undo_is_possible,
             "Returns True if undo is possible. If it returns False, the undo button is "
             "disabled.")
        .def("redo_is_possible", &f::redo_is_possible)
        .def("get_current_df", &f::get_current_df)
        .def("get_penultimate_df", &f::get_penultimate_df)
        // the step history view
        .def("render_steps", &f::render_steps,
             "Render the transformation steps. They're e.g. displayed in the Transformation "
             "history view.")
        .def("_maybe_add_user_transformation_descriptions",
             &f::_maybe_add_user_transformation_descriptions, "descriptions"_a.none())
        .def("_open_edit_last_transformation", &f::_open_edit_last_transformation)
        .def("_maybe_add_normalization_descriptions", &f::_maybe_add_normalization_descriptions,
             "descriptions"_a.none())
        .def("_notify_df_did_change", &f::_notify_df_did_change,
             "Notify all relevant components that the data has changed.")
        .def_decorated("update_transformation", exports, &f::update_transformation,
                       "transformation"_a.none())
        .def("is_new_transformation", &f::is_new_transformation, "transformation"_a.none())
        .def_decorated("undo", exports, &f::undo)
        .def_decorated("redo", exports, &f::redo)
        .def("_maybe_update_user_symbols", &f::_maybe_update_user_symbols)
        .def("_try_to_move_last_item_to_another_list",
             &f::_try_to_move_last_item_to_another_list, "origin"_a.none(), "target"_a.none(),
             "Helper to handle undo/redo transformation events.")
        // code export
        .def("get_transformations_code", &f::get_transformations_code)
        .def("_maybe_add_initial_normalization_code", &f::_maybe_add_initial_normalization_code,
             "code"_a.none())
        .def("update_live_code_export", &f::update_live_code_export)
        .def("_update_jupyter_cell", &f::_update_jupyter_cell)
        .def("set_initial_user_code", &f::set_initial_user_code, "code"_a.none())
        .def("get_initial_user_code", &f::get_initial_user_code)
        .def("set_preview_columns_selection", &f::set_preview_columns_selection,
             "selection"_a.none())
        .def("get_preview_columns_selection", &f::get_preview_columns_selection)
        .def("get_current_df_name", &f::get_current_df_name)
        .def("get_penultimate_df_name", &f::get_penultimate_df_name)
        .def("get_current_df_source", &f::get_current_df_source,
             "The current frame as code for the user's namespace, and the frame that code reads "
             "under its name: (code, frame). Before any step the code is the user's variable "
             "followed by the normalisation the interface applied, e.g. "
             "'df.reset_index().rename(columns=str)'.")
        // namespace
        .def("user_imported", &f::user_imported, "symbol"_a.none(),
             "\nReturns True if the user imported a library, i.e. the very object is one of "
             "the values of the user's namespace.\n\n"
             ":param symbol: symbol to import, NOT string.\n\n"
             "Example: print \"import pandas as pd\" only if user_imported(pd) is False.\n")
        .def("defined_after_cell", &f::defined_after_cell, "name"_a.none(),
             "Whether the frame that `name` holds in the namespace is one that this frame's "
             "notebook cell cannot read where its code stands when the cell runs from the "
             "top: it was bound after the cell ran, and the cell's own code does not make "
             "it before.")
        .def("get_symbols_with_masked_df", &f::get_symbols_with_masked_df,
             "df_mask"_a.none() = nb::none(),
             "Helper method used for the custom code transformation. ")
        .finish(&FrameManager);
}

void import_names(nb::module_ &m) {
    m.attr("re") = frw::import("re");
    m.attr("pd") = frw::import("pandas");
    m.attr("widgets") = frw::import("ipywidgets");
    nb::object utils = frw::import("frondwise.helper.utils");
    for (const char *name : {"DF_OLD", "DF_NEW", "replace_code_placeholder", "log_action",
                             "guess_dataframe_name", "string_to_code"})
        m.attr(name) = utils.attr(name);
    m.attr("Button") = frw::from("frondwise.widgets.button", "Button");
    m.attr("get_option") = frw::from("frondwise.config", "get_option");
    m.attr("LAST_LIST_ITEM") = -1;
}

} // namespace frame_manager

NB_MODULE(frame_manager, m) {
    namespace fm = frame_manager;
    frw::init_module(m);
    fm::import_names(m);
    m.attr("_decorator_scope") = frw::import("types").attr("SimpleNamespace")(
        "__module__"_a = m.attr("__name__"),
        "__qualname__"_a = "updates_live_code_export.<locals>");
    m.def("updates_live_code_export", &fm::updates_live_code_export, "function"_a.none(),
          "Decorates a FrameManager method so that the live code export runs after it.");
    m.def("remove_html_tags", &fm::remove_html_tags, "raw_html"_a.none(),
          "raw_html with every match of '<.*?>' removed.");
    m.def("cell_frames", &fm::cell_frames, "symbols"_a.none(),
          "The frames `symbols` holds now, as weak references by name: what the code of a "
          "cell that runs now can read. FrameManager takes it as `cell_frames`.");
    m.def("name_cell_result", &fm::name_cell_result, "code"_a.none(), "name"_a.none(),
          "The cell's code with its last expression bound to `name`, and that binding alone, "
          "as a pair; None where the cell ends in no expression.");
    m.attr(fm::REPLACED_ROW_LABELS) = nb::dict();
    m.def("user_row_labels", &fm::user_row_labels, "frame"_a.none(),
          "The labels of the rows of `frame` (a frame or a series) as the user's own frame "
          "gives them: where a frame manager's normalisation replaced the row index of the "
          "user's frame with row numbers, the labels it replaced; else the frame's own index.");
    fm::define_FrameManager(m);
}
