// "Join dataframes": the current frame merged with another frame of the
// user's namespace (pd.merge). The form reads as one sentence: the join type,
// the right frame (TableSelector), the key pairs (KeyPair, KeyPairSection in
// table_join_keys.hpp) and the columns taken from the right frame
// (ColumnPicker). The right frame enters the code by its variable name, so
// the code reads the variable when it runs.
#include "once_per_execute.hpp"
#include "table_join_checks.hpp"
#include "table_join_keys.hpp"

namespace table_join {
namespace {

frw::ClassRef TableSelector, ColumnPicker, TableJoin;

const char *const CURRENT_DATAFRAME = "Current dataframe";
const char *const KEEP_ALL_COLUMNS = "Keep all columns";
const char *const SELECT_SOME_COLUMNS = "Select some columns";
const char *const DROP_SOME_COLUMNS = "Drop some columns";

const char *const NO_OTHER_FRAME =
    "There is no dataframe in the notebook to join with.<br>Please define one (under a name "
    "that does not begin with \"_\"), then open \"Join dataframes\" again.";

const char *const NO_CURRENT_COLUMNS =
    "The current dataframe has no columns, so it has no keys to join on.<br>Please join a "
    "dataframe with columns.";

const char *const DTYPE_HINT =
    "It seems like the columns of the two dataframes do not have the same data "
    "types.<br><br>\n"
    "                Please make sure that the columns have the same or compatible data types. "
    "You might want to use <b>Change data type</b> for this";

const char *const KEY_HINT =
    "It seems like one of the key columns does not exist any more in one of the dataframes. "
    "This can happen if you changed the dataframes while the user interface was still "
    "open.<br><br>\n"
    "                Please close the \"Join dataframes\" window and open it again in order to "
    "refresh the user interface.";

nb::object join_types() {
    nb::list types;
    types.append(nb::make_tuple("Inner Join", "inner"));
    types.append(nb::make_tuple("Left Join", "left"));
    types.append(nb::make_tuple("Right Join", "right"));
    types.append(nb::make_tuple("Outer Join", "outer"));
    return types;
}

// ---------------------------------------------------------------- TableSelector

void right_df_changed(nb::object selector, nb::object dropdown) {
    nb::object frame = selector.attr("df_dict").attr("get")(dropdown.attr("value"));
    // A frame released since the form opened offers no columns; Execute says
    // why (check_form).
    if (frame.is_none())
        return;
    selector.attr("change_df")("right", frame);
    selector.attr("transformation").attr("update_column_picker")();
}

namespace table_selector {

void __init__(nb::object self, nb::object transformation, nb::object symbols) {
    frw::super(TableSelector, self).attr("__init__")();
    self.attr("transformation") = transformation;
    // A frame without columns has no keys to offer.
    nb::dict frames;
    for (auto [name, frame] : frw::steps::namespace_frames(symbols, nb::none()))
        if (nb::len(nb::object(frame.attr("columns"))) > 0)
            frames[name] = frame;
    nb::dict refs;
    for (auto [name, frame] : frames)
        refs[name] = frw::steps::weak_frame(frame);
    self.attr("_frame_refs") = refs;
    nb::list current;
    current.append(CURRENT_DATAFRAME);
    self.attr("left_df_dropdown") = module_attr("Singleselect")(
        "options"_a = current, "value"_a = CURRENT_DATAFRAME, "set_soft_value"_a = true,
        "enabled"_a = false, "width"_a = "sm");
    // Without a frame to offer the dropdown stays empty, and the step shows
    // why instead of its form.
    self.attr("right_df_dropdown") = module_attr("Singleselect")(
        "options"_a = frw::builtin("list")(frames), "set_soft_value"_a = nb::len(frames) > 0,
        "width"_a = "sm", "on_change"_a = frw::partial(module_attr("_right_df_changed"), self));
    nb::list pair;
    pair.append(self.attr("left_df_dropdown"));
    pair.append(html_widget(nb::str(" and ")));
    pair.append(self.attr("right_df_dropdown"));
    nb::list children;
    children.append(html_widget(nb::str("Between the dataframes")));
    children.append(widgets().attr("HBox")(pair));
    self.attr("children") = children;
}

// The current frame, read through the step at each use (see KeyPairSection).
nb::object df(nb::object self) { return self.attr("transformation").attr("get_df")(); }

// The frames offered, as the namespace held them when the form was built;
// one that is no longer held anywhere is left out.
nb::object df_dict(nb::object self) {
    nb::dict frames;
    for (auto [name, ref] : nb::borrow<nb::dict>(self.attr("_frame_refs"))) {
        nb::object frame = ref();
        if (!frame.is_none())
            frames[name] = frame;
    }
    return frames;
}

nb::object get_dataframes(nb::object self) {
    nb::object name = self.attr("right_df_dropdown").attr("value");
    nb::list frames;
    frames.append(self.attr("df"));
    frames.append(name.is_none() ? nb::none() : nb::object(self.attr("df_dict").attr("get")(name)));
    return frames;
}

nb::object get_name_of_right_dataframe(nb::object self) {
    return self.attr("right_df_dropdown").attr("value");
}

void set_change_df_callback(nb::object self, nb::object callback) {
    self.attr("change_df") = callback;
}

} // namespace table_selector

void define_TableSelector(nb::module_ &m) {
    namespace c = table_selector;
    frw::ClassBuilder(m, "TableSelector", widgets().attr("VBox"),
                      "Manages the table selection section (\"Merge between X and Y\").")
        .def("__init__", &c::__init__, "transformation"_a.none(), "symbols"_a.none())
        .property("df", &c::df, "The current frame (the left one), read through the step.")
        .property("df_dict", &c::df_dict, "The frames offered, by name, in namespace order.")
        .def("get_dataframes", &c::get_dataframes, "[current frame, chosen right frame]")
        .def("get_name_of_right_dataframe", &c::get_name_of_right_dataframe)
        .def("set_change_df_callback", &c::set_change_df_callback, "callback"_a.none())
        .finish(&TableSelector);
}

// ---------------------------------------------------------------- ColumnPicker

void column_choice_changed(nb::object picker, nb::object) {
    refresh_preview(picker.attr("transformation"));
}

nb::list chosen_columns(nb::handle picker) {
    return nb::borrow<nb::list>(frw::builtin("list")(picker.attr("columns").attr("value")));
}

bool contains(nb::handle list, nb::handle value) { return frw::find_label(list, value) >= 0; }

// The right frame's columns the code takes, by the picker's mode: all of
// them; a selection of the needed columns and the chosen ones (`labels` are
// those kept); or a drop of the chosen ones that are not needed (`labels`
// are those dropped).
struct RightSubset {
    enum Mode { All, Select, Drop } mode = All;
    nb::list labels;
};

// Whether a list of the labels selects their columns as written: each is a
// text or a number. pandas reads other lists otherwise: None and pd.NA as
// NaN beside texts (pandas 3), and a list of truth values or of missing
// values alone as a mask of columns; those are selected by an Index of
// objects, with reindex, which never reads a mask.
bool selects_by_list(nb::handle labels) {
    nb::object real = frw::from("numbers", "Real");
    for (nb::handle label : labels)
        if (!nb::isinstance<nb::str>(label) &&
            (PyBool_Check(label.ptr()) || !frw::is_instance(label, real)))
            return false;
    return true;
}

RightSubset right_subset(nb::handle picker, nb::handle needed_columns) {
    nb::object mode = picker.attr("type").attr("value");
    nb::list chosen = chosen_columns(picker);
    RightSubset subset;
    if (mode.equal(nb::str(SELECT_SOME_COLUMNS))) {
        subset.mode = RightSubset::Select;
        for (nb::handle column : needed_columns)
            if (!contains(chosen, column))
                subset.labels.append(column);
        for (nb::handle column : chosen)
            subset.labels.append(column);
    } else if (mode.equal(nb::str(DROP_SOME_COLUMNS))) {
        subset.mode = RightSubset::Drop;
        for (nb::handle column : chosen)
            if (!contains(needed_columns, column))
                subset.labels.append(column);
    }
    return subset;
}

namespace column_picker {

void __init__(nb::object self, nb::object transformation, nb::object df) {
    frw::super(ColumnPicker, self).attr("__init__")();
    self.attr("transformation") = transformation;
    self.attr("_df_ref") = frw::steps::weak_frame(df);
    nb::list modes;
    for (const char *mode : {KEEP_ALL_COLUMNS, SELECT_SOME_COLUMNS, DROP_SOME_COLUMNS})
        modes.append(mode);
    self.attr("type") = module_attr("Singleselect")("options"_a = modes, "set_soft_value"_a = true,
                                                    "width"_a = "lg",
                                                    "on_change"_a = self.attr("update_layout"));
    self.attr("columns_outlet") = widgets().attr("HBox")();
    self.attr("_create_columns")();
    nb::list children;
    children.append(self.attr("type"));
    children.append(self.attr("columns_outlet"));
    self.attr("children") = children;
}

nb::object df(nb::object self) { return frw::steps::strong_frame(self.attr("_df_ref")); }

void _create_columns(nb::object self) {
    self.attr("columns") = module_attr("Multiselect")(
        "options"_a = column_options(self.attr("df")), "focus_after_init"_a = true,
        "width"_a = "lg", "on_change"_a = frw::partial(module_attr("_column_choice_changed"), self));
}

void update_layout(nb::object self, nb::args) {
    nb::list children;
    if (!self.attr("type").attr("value").equal(nb::str(KEEP_ALL_COLUMNS)))
        children.append(self.attr("columns"));
    self.attr("columns_outlet").attr("children") = children;
    refresh_preview(self.attr("transformation"));
}

nb::object get_subset_code(nb::object self, nb::object needed_columns) {
    RightSubset subset = right_subset(self, needed_columns);
    if (subset.mode == RightSubset::Select) {
        nb::object labels = frw::to_code(subset.labels);
        if (selects_by_list(subset.labels))
            return nb::str("[") + labels + nb::str("]");
        return nb::str(".reindex(columns=pd.Index({}, dtype=object))").format(labels);
    }
    if (subset.mode == RightSubset::Drop)
        return nb::str(".drop(columns=") + frw::to_code(subset.labels) + nb::str(")");
    return nb::str("");
}

} // namespace column_picker

void define_ColumnPicker(nb::module_ &m) {
    namespace c = column_picker;
    frw::ClassBuilder(m, "ColumnPicker", widgets().attr("VBox"),
                      "Allows selecting a few columns of the right dataframe.")
        .def("__init__", &c::__init__, "transformation"_a.none(), "df"_a.none())
        .property("df", &c::df, "The right frame (None once it is released).")
        .def("_create_columns", &c::_create_columns)
        .def("update_layout", &c::update_layout, "args"_a)
        .def("get_subset_code", &c::get_subset_code, "needed_columns"_a.none(),
             "The code that follows the right frame's name: nothing, a selection of "
             "columns or a drop of columns; the needed columns always stay.")
        .finish(&ColumnPicker);
}

// ---------------------------------------------------------------- TableJoin

bool has_right_frame(nb::handle self) {
    return nb::len(nb::object(self.attr("table_selector").attr("_frame_refs"))) > 0;
}

bool has_current_columns(nb::handle self) {
    return nb::len(nb::object(self.attr("get_df")().attr("columns"))) > 0;
}

// Why the form cannot be shown, or nullptr when it can.
const char *no_form_reason(nb::handle self) {
    if (!has_current_columns(self))
        return NO_CURRENT_COLUMNS;
    if (!has_right_frame(self))
        return NO_OTHER_FRAME;
    return nullptr;
}

nb::object right_name(nb::handle self) {
    return self.attr("table_selector").attr("get_name_of_right_dataframe")();
}

nb::object keys(nb::handle self, const char *side) {
    return self.attr("key_selector").attr("get_keys")(side);
}

// The right frame as the step's code reads it (see frame_the_code_reads).
nb::object code_right_frame(nb::handle self) {
    return frame_the_code_reads(self, right_name(self));
}

// The columns the code names in the right frame: its keys and the columns
// chosen in the column subset.
nb::list named_right_columns(nb::handle self) {
    nb::list named = nb::borrow<nb::list>(frw::builtin("list")(keys(self, "right")));
    nb::object picker = self.attr("column_picker");
    if (!picker.is_none() && !picker.attr("type").attr("value").equal(nb::str(KEEP_ALL_COLUMNS)))
        for (nb::handle column : chosen_columns(picker))
            if (!contains(named, column))
                named.append(column);
    return named;
}

// The right keys as code, a list of their labels; a key whose label pandas
// reads otherwise (label_read_otherwise) is given as its column,
// `name[label]`, whose values pd.merge pairs by position as it pairs a
// labelled key's.
nb::object right_keys_code(nb::handle self) {
    nb::object right = keys(self, "right"), name = right_name(self);
    nb::list parts;
    bool labels_only = true;
    for (nb::handle key : right) {
        bool otherwise = label_read_otherwise(key);
        labels_only = labels_only && !otherwise;
        parts.append(otherwise ? nb::str("{}[{}]").format(name, frw::to_code(key))
                               : frw::to_code(key));
    }
    if (labels_only)
        return frw::to_code(right);
    return nb::str("[{}]").format(nb::str(", ").attr("join")(parts));
}

// The labels of the right frame's columns as pd.merge labels them: those
// the code takes, less each right key whose pair has one label on both
// sides (pandas takes that column once, from the current frame).
nb::object merged_right_labels(nb::handle self, nb::handle right) {
    nb::object right_keys = keys(self, "right"), left_keys = keys(self, "left");
    RightSubset subset = right_subset(self.attr("column_picker"), right_keys);
    nb::object head = right.attr("iloc")[nb::slice(0, 0, 1)];
    if (subset.mode == RightSubset::Select)
        head = head.attr("reindex")(
            "columns"_a = frw::from("pandas", "Index")(subset.labels, "dtype"_a = "object"));
    else if (subset.mode == RightSubset::Drop)
        head = head.attr("drop")("columns"_a = subset.labels);
    nb::list taken_once;
    for (size_t i = 0; i < nb::len(left_keys) && i < nb::len(right_keys); ++i) {
        nb::object key = right_keys[i];
        if (!label_read_otherwise(key) && frw::same_label(left_keys[i], key))
            taken_once.append(key);
    }
    nb::object labels = head.attr("columns");
    return nb::len(taken_once) > 0 ? nb::object(labels.attr("drop")(taken_once)) : labels;
}

// pd.merge refuses a key that is both a column and a level name of the
// frame's index as ambiguous. A join on columns does not use the right
// frame's index, so the code drops it where a key is named like one of its
// levels.
nb::object right_index_code(nb::handle self) {
    nb::object levels = code_right_frame(self).attr("index").attr("names");
    for (nb::handle key : keys(self, "right"))
        if (!label_read_otherwise(key) && contains(levels, key))
            return nb::str(".reset_index(drop=True)");
    return nb::str("");
}

// What must hold before the form's code is written: a right frame whose
// columns have one level and hold every column the code names, and key
// pairs that pair each column once.
void check_form(nb::handle self) {
    if (const char *reason = no_form_reason(self))
        frw::raise_frondwise_error(reason);
    nb::object name = right_name(self);
    nb::object right = code_right_frame(self);
    if (frw::steps::is_multi_index(right.attr("columns")))
        frw::steps::refuse_multi_index(name, true);
    refuse_missing_columns(right, name, named_right_columns(self));
    check_key_pairs(self.attr("key_selector"), name);
}

// What the estimate depends on: the two frames the code reads, the keys and
// the join type. The preview also follows the typed frame name, which
// changes none of them.
nb::object size_inputs(nb::handle self) {
    nb::object id = frw::builtin("id");
    return nb::make_tuple(id(self.attr("get_df")()), id(code_right_frame(self)),
                          nb::tuple(keys(self, "left")), nb::tuple(keys(self, "right")),
                          self.attr("join_type_dropdown").attr("value"));
}

// The estimated size of the result the form describes, counted afresh from
// the frames the code reads. The count is kept with what it depends on, so
// that the form's notice, refreshed right after the preview has made this
// check, does not count again.
JoinSize estimated_size(nb::handle self) {
    nb::object inputs = size_inputs(self);
    nb::object counted = module_attr("_join_result_size")(
        self.attr("get_df")(), code_right_frame(self), keys(self, "left"), keys(self, "right"),
        self.attr("join_type_dropdown").attr("value"));
    JoinSize size;
    size.rows = nb::cast<double>(frw::builtin("float")(counted[0]));
    size.repeats_on_both_sides = truthy(counted[1]);
    self.attr("_frw_size_count") = nb::make_tuple(inputs, size.rows, size.repeats_on_both_sides);
    return size;
}

// The last count while `inputs` are those it was made for, else a new one.
JoinSize kept_or_estimated_size(nb::handle self, nb::handle inputs) {
    nb::object kept = nb::getattr(self, "_frw_size_count", nb::none());
    if (kept.is_none() || !frw::same_label(kept[0], inputs))
        return estimated_size(self);
    JoinSize size;
    size.rows = nb::cast<double>(kept[1]);
    size.repeats_on_both_sides = nb::cast<bool>(kept[2]);
    return size;
}

// A notification kept hidden while it has nothing to say.
nb::object size_notice() {
    nb::object notice = widgets().attr("HTML")();
    for (const char *css : {"frondwise-notification", "frondwise-notification-info",
                            "frondwise-join-size", "frondwise-hidden"})
        notice.attr("add_class")(css);
    return notice;
}

namespace table_join_step {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    frw::pop(kw, "column", nb::none());
    frw::super(TableJoin, self).attr("__init__")(*args, **kw);
    self.attr("symbols") = self.attr("frame_manager").attr("symbols");
    self.attr("join_type_dropdown") = module_attr("Singleselect")(
        "options"_a = module_attr("_JOIN_TYPES"), "placeholder"_a = "Join type",
        "focus_after_init"_a = true, "set_soft_value"_a = true, "width"_a = "md",
        "on_change"_a = self.attr("_maybe_update_code_preview"));
    self.attr("table_selector") = TableSelector.get()(self, self.attr("symbols"));
    self.attr("column_picker_outlet") = widgets().attr("VBox")();
    self.attr("size_notice") = size_notice();
    if (no_form_reason(self)) {
        self.attr("key_selector") = nb::none();
        self.attr("column_picker") = nb::none();
        return;
    }
    nb::object frames = self.attr("table_selector").attr("get_dataframes")();
    self.attr("key_selector") = KeyPairSection.get()(frames[0], frames[1], "transformation"_a = self);
    self.attr("table_selector").attr("set_change_df_callback")(
        self.attr("key_selector").attr("change_df"));
    self.attr("update_column_picker")();
}

void update_column_picker(nb::object self) {
    nb::object right = self.attr("table_selector").attr("get_dataframes")()[1];
    self.attr("column_picker") = ColumnPicker.get()(self, right);
    nb::list children;
    nb::list names;
    names.append(right_name(self));
    nb::object notice = frw::steps::later_frames_notice(self, names);
    if (!notice.is_none())
        children.append(notice);
    children.append(html_widget(nb::str("and, from ") + frw::escape(right_name(self))));
    children.append(self.attr("column_picker"));
    self.attr("column_picker_outlet").attr("children") = children;
    refresh_preview(self);
}

void render(nb::object self) {
    self.attr("set_title")("Join dataframes");
    if (const char *reason = no_form_reason(self)) {
        frw::steps::show_message_instead_of_form(self, reason, "warning");
        return;
    }
    self.attr("set_content")(html_widget(nb::str("Perform")), self.attr("join_type_dropdown"),
                             self.attr("table_selector"), self.attr("key_selector"),
                             self.attr("size_notice"), self.attr("column_picker_outlet"),
                             self.attr("rename_df_group"));
}

nb::object is_valid_transformation(nb::object self) {
    check_form(self);
    frw::steps::OncePerExecute once(self, [&] { return size_inputs(self); });
    if (once.checked())
        return nb::bool_(true);
    nb::object left = self.attr("get_df")(), right = code_right_frame(self);
    nb::object name = right_name(self);
    const char *unique = "a join needs each column label once";
    frw::steps::refuse_repeated_labels(left, nb::str("The current dataframe"), unique);
    frw::steps::refuse_repeated_labels(right, nb::str("<b>{}</b>").format(frw::escape(name)),
                                       unique);
    refuse_clashing_suffixes(left.attr("columns"), merged_right_labels(self, right), name);
    refuse_mismatched_keys(left, right, keys(self, "left"), keys(self, "right"), name,
                           self.attr("join_type_dropdown").attr("value"));
    JoinSize size = estimated_size(self);
    double bytes = join_bytes(left, right, size);
    frw::steps::refuse_results_beyond_memory(
        nb::str("This join would make"), size.rows, -1, bytes, join_needs(left, bytes),
        nb::str("choose keys that tell the rows apart, for example by adding key pairs, so "
                "that each key repeats less"));
    once.passed();
    return nb::bool_(true);
}

// Execute checks the form once and counts the result once (once_per_execute.hpp).
nb::object _execute_internal(nb::object self, nb::args args, nb::kwargs kwargs) {
    return frw::steps::execute_checking_once(TableJoin, self, args, kwargs);
}

// The form's code preview and its estimate of the result follow every edit.
void _maybe_update_code_preview(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(TableJoin, self).attr("_maybe_update_code_preview")(*args, **kwargs);
    self.attr("_update_size_notice")();
}

// Shows the estimated rows of the result while the chosen keys repeat on
// both sides (a join that multiplies rows); hidden otherwise.
void _update_size_notice(nb::object self) {
    nb::object notice = nb::getattr(self, "size_notice", nb::none());
    if (notice.is_none())
        return;
    nb::object text = nb::str("");
    bool fits = true;
    try {
        if (!no_form_reason(self)) {
            nb::object inputs = size_inputs(self);
            if (frw::same_label(inputs, nb::getattr(self, "_frw_size_inputs", nb::none())))
                return;
            self.attr("_frw_size_inputs") = inputs;
            JoinSize size = kept_or_estimated_size(self, inputs);
            if (size.repeats_on_both_sides) {
                nb::object left = self.attr("get_df")();
                double bytes = join_bytes(left, code_right_frame(self), size);
                fits = frw::steps::fits_in_memory(join_needs(left, bytes));
                text = nb::str("Some keys repeat on both sides, so their rows multiply: this "
                               "join makes about <b>{} rows</b> (about {}){}.")
                           .format(frw::steps::rows_text(size.rows), frw::steps::size_text(bytes),
                                   fits ? nb::object(nb::str(""))
                                        : frw::steps::more_than_available() +
                                              nb::str(", so it cannot run"));
            }
        }
    } catch (nb::python_error &) {
        // An incomplete form (a key not chosen, a name that no longer holds a
        // frame) has no estimate yet; Execute says what is missing.
    }
    notice.attr("value") = text;
    // A join that cannot run is a warning; one that can, information.
    notice.attr("remove_class")(fits ? "frondwise-notification-warning"
                                     : "frondwise-notification-info");
    notice.attr("add_class")(fits ? "frondwise-notification-info"
                                  : "frondwise-notification-warning");
    if (truthy(text))
        notice.attr("remove_class")("frondwise-hidden");
    else
        notice.attr("add_class")("frondwise-hidden");
}

nb::object _join_on_single_key(nb::object self) {
    return nb::bool_(frw::same_label(keys(self, "left"), keys(self, "right")));
}

nb::object _get_key_code(nb::object self) {
    nb::object left = keys(self, "left"), right = keys(self, "right");
    if (truthy(self.attr("_join_on_single_key")()))
        return nb::str("on=") + frw::to_code(left);
    return nb::str("left_on={}, right_on={}").format(frw::to_code(left), right_keys_code(self));
}

nb::object get_code(nb::object self) {
    check_form(self);
    nb::object name = right_name(self);
    nb::object subset = self.attr("column_picker").attr("get_subset_code")(
        "needed_columns"_a = keys(self, "right"));
    nb::object join = self.attr("join_type_dropdown").attr("value");
    nb::object key_code = self.attr("_get_key_code")();
    return nb::str("{} = pd.merge({}, {}{}{}, how='{}', {})")
        .format(module_attr("DF_NEW"), module_attr("DF_OLD"), name, right_index_code(self),
                subset, join, key_code);
}

nb::object get_description(nb::object self) {
    nb::object left = keys(self, "left"), right = keys(self, "right");
    nb::list pairs;
    for (size_t i = 0; i < nb::len(left) && i < nb::len(right); ++i)
        pairs.append(nb::str("{}={}").format(frw::escape(left[i]), frw::escape(right[i])));
    return nb::str("<b>{}</b> with {} where {}")
        .format(frw::escape(self.attr("join_type_dropdown").attr("label")),
                frw::escape(right_name(self)), nb::str(", ").attr("join")(pairs));
}

// pandas' merge errors are ValueErrors; the hint comes first, then what
// pandas says, since the hint alone hides a cause that is not a data type.
nb::object get_exception_message(nb::object, nb::object exception) {
    nb::object notification = module_attr("notification");
    if (frw::is_instance(exception, PyExc_ValueError))
        return notification(nb::str("{}<br><br>pandas reports: {}")
                                .format(DTYPE_HINT, frw::escape(exception)),
                            "type"_a = "error");
    if (frw::is_instance(exception, PyExc_KeyError))
        return notification(KEY_HINT, "type"_a = "error");
    return nb::none();
}

nb::object reset_preview_columns_selection(nb::object) { return nb::bool_(true); }

} // namespace table_join_step

void define_TableJoin(nb::module_ &m) {
    namespace c = table_join_step;
    frw::ClassBuilder(m, "TableJoin", module_attr("Transformation"), "Join two dataframes.")
        .def("__init__", &c::__init__)
        .def("update_column_picker", &c::update_column_picker,
             "A new column subset for the chosen right frame.")
        .def("render", &c::render)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("_execute_internal", &c::_execute_internal)
        .def("_maybe_update_code_preview", &c::_maybe_update_code_preview)
        .def("_update_size_notice", &c::_update_size_notice)
        .def("_join_on_single_key", &c::_join_on_single_key)
        .def("_get_key_code", &c::_get_key_code)
        .def("get_code", &c::get_code)
        .def("get_description", &c::get_description)
        .def("get_exception_message", &c::get_exception_message, "exception"_a.none())
        .def("reset_preview_columns_selection", &c::reset_preview_columns_selection)
        .finish(&TableJoin);
}

// ---------------------------------------------------------------- module content

void define_constants(nb::module_ &m) {
    m.attr("KEEP_ALL_COLUMNS") = KEEP_ALL_COLUMNS;
    m.attr("SELECT_SOME_COLUMNS") = SELECT_SOME_COLUMNS;
    m.attr("DROP_SOME_COLUMNS") = DROP_SOME_COLUMNS;
    m.attr("_JOIN_TYPES") = join_types();
    // The dtype groups of the key columns seen so far (key_dtype_group).
    m.attr("_KEY_DTYPE_GROUPS") = nb::dict();
}

// The rows of the join of `left` with `right` on the key lists and the join
// type `how`, counted from the keys: (rows, whether some key repeats on both
// sides).
nb::object join_result_size(nb::object left, nb::object right, nb::object left_keys,
                            nb::object right_keys, nb::object how) {
    JoinSize size = join_size(left, right, left_keys, right_keys, how);
    return nb::make_tuple(size.rows, size.repeats_on_both_sides);
}

void define_functions(nb::module_ &m) {
    m.def("_join_result_size", &join_result_size, "left"_a.none(), "right"_a.none(),
          "left_keys"_a.none(), "right_keys"_a.none(), "how"_a.none(),
          "The rows of the join and whether some key repeats on both sides, counted from "
          "the keys.");
    m.def("_left_key_changed", &left_key_changed, "row"_a.none(), "dropdown"_a.none());
    m.def("_right_key_changed", &right_key_changed, "row"_a.none(), "dropdown"_a.none());
    m.def("_right_df_changed", &right_df_changed, "selector"_a.none(), "dropdown"_a.none());
    m.def("_column_choice_changed", &column_choice_changed, "picker"_a.none(),
          "dropdown"_a.none());
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("pd") = frw::import("pandas");
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "DF_NEW"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Singleselect", "Multiselect"});
    bind_from(m, "frondwise.transformations.step_components",
              {"SelectorGroupMixin", "SelectorMixin", "SingleColumnSelector"});
}

} // namespace
} // namespace table_join

NB_MODULE(table_join, m) {
    using namespace table_join;
    frw::init_module(m);
    import_building_blocks(m);
    define_functions(m);
    define_KeyPair(m);
    define_KeyPairSection(m);
    define_TableSelector(m);
    define_constants(m);
    define_ColumnPicker(m);
    define_TableJoin(m);
}
