// The column picker of the transformation forms: a dropdown of the frame's
// columns and of special selections ("[All columns]", data-type groups, names
// by regular expression or by a string test), and the entries that turn a
// special selection into pandas code.
//
// A special selection is an option whose value is a marker tuple, never a
// column name, so a column that happens to be named like a special entry can
// still be chosen as a column.
#include "column_choice.hpp"
#include "dtype_groups.hpp"

#include <vector>

namespace {

using frw::module_attr;
using frw::truthy;
using frw::steps::DtypeGroup;
using frw::steps::is_special_value;
using frw::steps::special_value;

// Each reference is filled by the matching `finish(&...)`. They serve as `frw::super` targets in
// the constructors and as base classes of later entries.
frw::ClassRef SpecialSelector, DropdownItemSpecialSelector, ColumnsWithDtype, ColumnsByRegex,
    ColumnsByStringOperation, ColumnPicker;

// Each label is both the text shown in the dropdown and the key of its entry class in
// `SELECTOR_OPTIONS`. `is_special_label` decides what reads like a special entry by checking those
// keys.
const char *const ALL_COLUMNS = "[All columns]";
const char *const COLUMNS_WITH_DTYPE = "[Columns with data type]";
const char *const COLUMNS_BY_REGEX = "[Columns that match regex]";
const char *const NUMERIC_COLUMNS = "[Numeric columns]";
const char *const STRING_OR_OBJECT_COLUMNS = "[String/Text or Object columns]";
const char *const STRING_COLUMNS = "[String-only columns]";
const char *const OBJECT_COLUMNS = "[Object-only columns]";
const char *const CATEGORY_COLUMNS = "[Categoric/Factor columns]";
const char *const INTEGER_COLUMNS = "[Integer columns]";
const char *const FLOAT_COLUMNS = "[Float columns]";
const char *const BOOLEAN_COLUMNS = "[Boolean columns]";
const char *const DATETIME_COLUMNS = "[Datetime columns]";
const char *const TIMEDELTA_COLUMNS = "[Timedelta columns]";
const char *const COLUMNS_THAT_START_WITH = "[Columns that start with]";
const char *const COLUMNS_THAT_END_WITH = "[Columns that end with]";
const char *const COLUMNS_THAT_CONTAIN = "[Columns that contain]";

// Pairs the module attribute name with its label; `define_constants` exports each pair as
// `m.<name> = <label>`.
struct Label {
    const char *name, *text;
};
const Label LABELS[] = {
    {"ALL_COLUMNS", ALL_COLUMNS},
    {"COLUMNS_WITH_DTYPE", COLUMNS_WITH_DTYPE},
    {"COLUMNS_BY_REGEX", COLUMNS_BY_REGEX},
    {"NUMERIC_COLUMNS", NUMERIC_COLUMNS},
    {"STRING_OR_OBJECT_COLUMNS", STRING_OR_OBJECT_COLUMNS},
    {"STRING_COLUMNS", STRING_COLUMNS},
    {"OBJECT_COLUMNS", OBJECT_COLUMNS},
    {"CATEGORY_COLUMNS", CATEGORY_COLUMNS},
    {"INTEGER_COLUMNS", INTEGER_COLUMNS},
    {"FLOAT_COLUMNS", FLOAT_COLUMNS},
    {"BOOLEAN_COLUMNS", BOOLEAN_COLUMNS},
    {"DATETIME_COLUMNS", DATETIME_COLUMNS},
    {"TIMEDELTA_COLUMNS", TIMEDELTA_COLUMNS},
    {"COLUMNS_THAT_START_WITH", COLUMNS_THAT_START_WITH},
    {"COLUMNS_THAT_END_WITH", COLUMNS_THAT_END_WITH},
    {"COLUMNS_THAT_CONTAIN", COLUMNS_THAT_CONTAIN},
};

// Top entries are listed before the frame's column names and bottom entries after them.
// `ALL_COLUMNS` is in neither list: `ColumnPicker.__init__` puts it first, and only when one of
// its two flags asks for it.
const char *const TOP_OPTIONS[] = {COLUMNS_WITH_DTYPE, COLUMNS_BY_REGEX};
const char *const BOTTOM_OPTIONS[] = {
    NUMERIC_COLUMNS,      STRING_OR_OBJECT_COLUMNS, STRING_COLUMNS,          OBJECT_COLUMNS,
    CATEGORY_COLUMNS,     INTEGER_COLUMNS,          FLOAT_COLUMNS,           BOOLEAN_COLUMNS,
    DATETIME_COLUMNS,     TIMEDELTA_COLUMNS,        COLUMNS_THAT_START_WITH, COLUMNS_THAT_END_WITH,
    COLUMNS_THAT_CONTAIN,
};

// The data-type entries: class name, entry label, label in the "Data type"
// dropdown and the shared dtype groups it selects (dtype_groups.hpp).
struct PickerGroup {
    // `cls` is the Python class name of the entry, `label` its dropdown text and `option` its text
    // in the "Data type" dropdown.
    const char *cls, *label, *option;
    std::vector<DtypeGroup> groups;
};
// The order here sets the order of the "Data type" dropdown and of `DTYPE_OPTIONS`. An entry may
// combine groups, as String/Text or Object does with Text and Object.
const PickerGroup PICKER_GROUPS[] = {
    {"NumericColumns", NUMERIC_COLUMNS, "Numeric", {DtypeGroup::Number}},
    {"StringOrObjectColumns", STRING_OR_OBJECT_COLUMNS, "String/Text or Object",
     {DtypeGroup::Text, DtypeGroup::Object}},
    {"StringColumns", STRING_COLUMNS, "String only", {DtypeGroup::Text}},
    {"ObjectColumns", OBJECT_COLUMNS, "Object only", {DtypeGroup::Object}},
    {"CategoryColumns", CATEGORY_COLUMNS, "Categoric/Factor", {DtypeGroup::Category}},
    {"IntegerColumns", INTEGER_COLUMNS, "Integer", {DtypeGroup::Integer}},
    {"FloatColumns", FLOAT_COLUMNS, "Float", {DtypeGroup::Float}},
    {"BooleanColumns", BOOLEAN_COLUMNS, "Boolean", {DtypeGroup::Bool}},
    {"DatetimeColumns", DATETIME_COLUMNS, "Datetime", {DtypeGroup::Datetime}},
    {"TimedeltaColumns", TIMEDELTA_COLUMNS, "Timedelta", {DtypeGroup::Timedelta}},
};

struct StringEntry {
    const char *cls, *label, *method;
};
// `method` becomes the class attribute `string_operation` and is spliced into
// `.columns.str.<method>(...)`. It must therefore name a pandas string method.
const StringEntry STRING_ENTRIES[] = {
    {"ColumnsThatStartWith", COLUMNS_THAT_START_WITH, "startswith"},
    {"ColumnsThatEndWith", COLUMNS_THAT_END_WITH, "endswith"},
    {"ColumnsThatContain", COLUMNS_THAT_CONTAIN, "contains"},
};

// Returns the text of `DF_OLD`, the name under which generated code refers to the step's input
// frame.
nb::object df_old() { return frw::steps::df_old(); }

// DF_OLD.select_dtypes(...) of a data-type entry.
nb::object select_dtypes_code(const PickerGroup &g) {
    // For Numeric this gives `DF_OLD` followed by `.select_dtypes(` and the include/exclude
    // arguments that dtype_groups.hpp writes for the Number group.
    return df_old() + nb::str(".select_dtypes(") +
           frw::steps::select_dtypes_arguments(g.groups) + nb::str(")");
}

bool is_special_label(nb::handle value) {
    // Non-string values, such as an integer column name, are never special labels.
    if (!nb::isinstance<nb::str>(value))
        return false;
    // `SELECTOR_OPTIONS` is read at call time, so this only works once `define_entries` has
    // published the dict. It matches exact label text only.
    return nb::borrow<nb::dict>(module_attr("SELECTOR_OPTIONS")).contains(value);
}

// Default for every `on_change` keyword; it is bound as `_do_nothing` so that it can be looked up
// as a module attribute.
nb::object do_nothing(nb::args, nb::kwargs) { return nb::none(); }

// Keyword-only constructors of the entries with an input.
nb::dict keywords_only(const char *qualname, nb::args args, nb::kwargs kwargs) {
    // Positional arguments are refused under `qualname`; the keywords come back as a dict to pass
    // on to the base constructor.
    frw::no_positional(qualname, args);
    return frw::fresh_dict(kwargs);
}

nb::object text_input(nb::object self, const char *placeholder) {
    // The input notifies through the entry's own `on_change`, so typing reaches whoever listens to
    // the picker. `execute` receives the transformation of the entry's manager, which is the
    // `ColumnPicker` that built the entry.
    return module_attr("Text")("placeholder"_a = placeholder, "focus_after_init"_a = true,
                               "width"_a = "sm",
                               "execute"_a = self.attr("manager").attr("transformation"),
                               "on_change"_a = self.attr("on_change"));
}

// Declared ahead because `text_entry_init` uses it before its definition below.
nb::list one(nb::handle widget);

// The constructor of an entry with one text input: keyword arguments only.
void text_entry_init(nb::handle cls, const char *qualname, nb::object self, nb::args args,
                     nb::kwargs kwargs, const char *placeholder) {
    nb::dict kw = keywords_only(qualname, args, kwargs);
    // The base constructor must run first: it stores `manager` and `on_change`, and `text_input`
    // reads both.
    frw::super(cls, self).attr("__init__")(**kw);
    self.attr("text") = text_input(self, placeholder);
    // The entry shows only its text box; `ColumnPicker` places it under its dropdown.
    self.attr("children") = one(self.attr("text"));
}

nb::list one(nb::handle widget) {
    // A fresh one-element list, used as widget `children`.
    nb::list children;
    children.append(widget);
    return children;
}

// ---------------------------------------------------------------- SpecialSelector

namespace special_selector {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The default `on_change` is looked up at call time. Whatever keywords are left over go to
    // `VBox`.
    frw::Params p("SpecialSelector.__init__", args, kwargs,
                  {{"manager", nb::none()}, {"on_change", module_attr("_do_nothing")}}, 2);
    self.attr("manager") = p["manager"];
    self.attr("on_change") = p["on_change"];
    frw::super(SpecialSelector, self).attr("__init__")(**p.rest());
}

nb::object columns(nb::object self) {
    // The manager is the `ColumnPicker`, so this evaluates the entry's column code through the
    // picker's transformation. The names are computed anew at each read, against the current input
    // frame.
    return self.attr("manager").attr("transformation").attr("eval_code")(
        self.attr("get_columns_code")());
}

// `False` lets the entry's own input take the focus; entries without an input override this to
// keep it on the dropdown.
nb::object focus_dropdown(nb::object) { return nb::bool_(false); }

nb::object get_columns_code(nb::object self) {
    // For `AllColumns` this yields `DF_OLD` followed by `.columns`; a data-type entry adds
    // `.columns` after its `select_dtypes(...)` call.
    return nb::str(self.attr("get_df_code")()) + nb::str(".columns");
}

// Subclasses must override this; calling it on the base raises.
nb::object get_df_code(nb::object) { frw::raise_not_implemented(); }

} // namespace special_selector

void define_SpecialSelector(nb::module_ &m) {
    namespace c = special_selector;
    // Entries are `VBox`es so that they can hold their own input widgets as children.
    frw::ClassBuilder(m, "SpecialSelector", frw::from("ipywidgets", "VBox"),
                      "Base of the special entries of the ColumnPicker: the code that selects "
                      "the entry's columns (`get_df_code`, `get_columns_code`) and the names "
                      "it selects now (`columns`).")
        .def("__init__", &c::__init__)
        .property("columns", &c::columns,
                  "The selected column names, evaluated against the step's input frame.")
        .def("focus_dropdown", &c::focus_dropdown,
             "Whether the picker's dropdown keeps the focus (the entry needs no input).")
        .def("get_columns_code", &c::get_columns_code)
        .def("get_df_code", &c::get_df_code, "TO BE OVERRIDEN: the code of the sub-frame.")
        .finish(&SpecialSelector);
}

// ---------------------------------------------------------------- entries without input

// AllColumns and the data-type entries: the entry is the whole selection.
nb::object all_columns_df_code(nb::object) { return df_old(); }

// Every class built here is stored in `selector_options` under its label. `_set_special_selector`
// calls that class as a factory with `manager` and `on_change`.
void define_entries_without_input(nb::module_ &m, nb::dict &selector_options) {
    frw::ClassBuilder(m, "DropdownItemSpecialSelector", SpecialSelector,
                      "A special entry that needs no input of its own.")
        .def("focus_dropdown", [](nb::object) -> nb::object { return nb::bool_(true); })
        .finish(&DropdownItemSpecialSelector);
    // All columns is simply `DF_OLD` itself, written with no filter.
    selector_options[ALL_COLUMNS] =
        frw::ClassBuilder(m, "AllColumns", DropdownItemSpecialSelector, "All columns.")
            .def("get_df_code", &all_columns_df_code)
            .finish();
    for (const PickerGroup &g : PICKER_GROUPS) {
        // Points into the static `PICKER_GROUPS` array, which lives as long as the module, so each
        // lambda keeps its own group.
        const PickerGroup *group = &g;
        // Each data-type class is named by `cls`, documented by its label, and writes the
        // `select_dtypes` code of its groups.
        selector_options[g.label] =
            frw::ClassBuilder(m, g.cls, DropdownItemSpecialSelector, g.label)
                .def("get_df_code",
                     [group](nb::object) -> nb::object { return select_dtypes_code(*group); })
                .finish();
    }
}

// ---------------------------------------------------------------- ColumnsWithDtype

namespace columns_with_dtype {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = keywords_only("ColumnsWithDtype.__init__", args, kwargs);
    // The base constructor runs first because the dropdown below reads `self.on_change`.
    frw::super(ColumnsWithDtype, self).attr("__init__")(**kw);
    nb::list labels;
    for (const PickerGroup &g : PICKER_GROUPS)
        labels.append(g.option);
    // The options are the `option` texts of `PICKER_GROUPS`, in table order, so `get_df_code` can
    // map a chosen text back to its groups.
    self.attr("data_type") = module_attr("Singleselect")(
        "options"_a = labels, "placeholder"_a = "Data type", "focus_after_init"_a = true,
        "set_soft_value"_a = true, "width"_a = "md", "on_change"_a = self.attr("on_change"));
    self.attr("children") = one(self.attr("data_type"));
}

nb::object get_df_code(nb::object self) {
    nb::object chosen = self.attr("data_type").attr("value");
    // Finds the group whose dropdown text equals the current choice, e.g. "Integer" maps to the
    // Integer group.
    for (const PickerGroup &g : PICKER_GROUPS)
        if (chosen.equal(nb::str(g.option)))
            return select_dtypes_code(g);
    // A value that matches no option text, including no choice at all, raises a ValueError that
    // names the value.
    frw::raise_value_error(nb::str("Unknown data type: {}").format(nb::repr(chosen)));
}

} // namespace columns_with_dtype

void define_ColumnsWithDtype(nb::module_ &m, nb::dict &selector_options) {
    namespace c = columns_with_dtype;
    selector_options[COLUMNS_WITH_DTYPE] =
        frw::ClassBuilder(m, "ColumnsWithDtype", SpecialSelector,
                          "The columns of the data type chosen in its dropdown.")
            .def("__init__", &c::__init__)
            .def("get_df_code", &c::get_df_code)
            .finish(&ColumnsWithDtype);
}

// ---------------------------------------------------------------- ColumnsByRegex

namespace columns_by_regex {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The entry is built with keywords only and shows one text box with a regex hint.
    text_entry_init(ColumnsByRegex, "ColumnsByRegex.__init__", self, args, kwargs,
                    "Regex, e.g. e$");
}

nb::object get_df_code(nb::object self) {
    nb::object pattern = self.attr("text").attr("value");
    // An empty box becomes `^$`, a pattern that no non-empty name matches, so no typing means no
    // columns rather than all of them.
    if (!truthy(pattern))
        pattern = nb::str("^$");
    // `to_code` writes the pattern as a code literal, so any quotes or backslashes in it stay
    // inside the string.
    return df_old() + nb::str(".filter(regex=") + frw::to_code(pattern) + nb::str(")");
}

} // namespace columns_by_regex

void define_ColumnsByRegex(nb::module_ &m, nb::dict &selector_options) {
    namespace c = columns_by_regex;
    selector_options[COLUMNS_BY_REGEX] =
        frw::ClassBuilder(m, "ColumnsByRegex", SpecialSelector,
                          "The columns whose names match the typed regular expression; an "
                          "empty expression matches none.")
            .def("__init__", &c::__init__)
            .def("get_df_code", &c::get_df_code)
            .finish(&ColumnsByRegex);
}

// ---------------------------------------------------------------- ColumnsByStringOperation

namespace columns_by_string_operation {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    text_entry_init(ColumnsByStringOperation, "ColumnsByStringOperation.__init__", self, args,
                    kwargs, "String, e.g. foo");
}

// DF_OLD.columns.str.<method>(<literal>), the method read from the class.
nb::object string_test(nb::object self) {
    // Read from the instance's class, so each subclass's `string_operation` applies; the base
    // class only holds a placeholder.
    nb::object method = nb::str(nb::object(self.type().attr("string_operation")));
    // For `ColumnsThatEndWith` with "_id" typed, this gives `DF_OLD.columns.str.endswith(...)`
    // with the literal of "_id" inside: a boolean mask over the column names.
    return df_old() + nb::str(".columns.str.") + method + nb::str("(") +
           frw::to_code(self.attr("text").attr("value")) + nb::str(")");
}

nb::object get_df_code(nb::object self) {
    // `.loc[:, mask]` keeps every row and only the columns whose mask entry is true.
    return df_old() + nb::str(".loc[:, ") + string_test(self) + nb::str("]");
}

nb::object get_columns_code(nb::object self) {
    // Indexes the column index with the mask directly, so the names are produced without building
    // the sub-frame.
    return df_old() + nb::str(".columns[") + string_test(self) + nb::str("]");
}

} // namespace columns_by_string_operation

void define_ColumnsByStringOperation(nb::module_ &m, nb::dict &selector_options) {
    namespace c = columns_by_string_operation;
    // The base class only fixes the code shape; the subclasses built below differ only in their
    // `string_operation` attribute.
    frw::ClassBuilder(m, "ColumnsByStringOperation", SpecialSelector,
                      "The columns whose names pass the string method `string_operation` "
                      "with the typed text.")
        .attr("string_operation", nb::str("TO BE OVERRIDEN"))
        .def("__init__", &c::__init__)
        .def("get_df_code", &c::get_df_code)
        .def("get_columns_code", &c::get_columns_code)
        .finish(&ColumnsByStringOperation);
    // One subclass is made per `STRING_ENTRIES` row and registered under its label.
    for (const StringEntry &e : STRING_ENTRIES)
        selector_options[e.label] = frw::ClassBuilder(m, e.cls, ColumnsByStringOperation, e.label)
                                        .attr("string_operation", nb::str(e.method))
                                        .finish();
}

// ---------------------------------------------------------------- ColumnPicker

// The option label of a column: its name, unless that reads like a special
// entry.
nb::object column_label(nb::handle name) {
    // The name is compared as text, so a column named "[All columns]" gets the label "[All
    // columns] (column)", while its option value stays the plain name.
    return frw::steps::column_label(name, is_special_label(nb::str(name)));
}

// What the caller gave as a selection, as option values: special labels
// become their selection unless the frame has a column of that name.
nb::object to_option_value(nb::handle self, nb::handle item) {
    // A label counts as special only when the frame has no column of that name. With a column
    // named "[Numeric columns]", that string selects the column; without one, it becomes the
    // marker tuple of the Numeric entry.
    if (is_special_label(item) && !truthy(self.attr("_column_names").attr("__contains__")(item)))
        return special_value(item);
    return nb::borrow(item);
}

nb::object to_option_values(nb::handle self, nb::handle items) {
    // Maps each item in order; the result is always a list, even when the input is a tuple.
    nb::list out;
    for (nb::handle item : items)
        out.append(to_option_value(self, item));
    return out;
}

bool is_plain_mode(nb::handle self) {
    // This is an exact type check. The picker is in plain mode when its dropdown is the
    // `Multiselect`; special mode uses a `Singleselect`.
    return self.attr("_main_selector").type().is(module_attr("Multiselect"));
}

nb::object chosen_names(nb::handle self) {
    // Copies the dropdown's values into a list.
    return frw::builtin("list")(self.attr("_main_selector").attr("value"));
}

namespace column_picker {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // All options are keywords with these defaults; `accepts_rest` being false means unknown
    // keywords are not passed on.
    frw::Params p("ColumnPicker.__init__", args, kwargs,
                  {{"transformation", nb::none()},
                   {"show_all_columns", nb::bool_(true)},
                   {"set_all_columns_as_default", nb::bool_(false)},
                   {"width", nb::str("md")},
                   {"focus_after_init", nb::bool_(false)},
                   {"css_classes", nb::list()},
                   {"on_change", module_attr("_do_nothing")}},
                  -1, /*accepts_rest=*/false);
    // `VBox` is initialised bare; `children` is set later by `_create_multi_select` or
    // `_set_special_selector`.
    frw::super(ColumnPicker, self).attr("__init__")();
    nb::object transformation = p["transformation"];
    self.attr("transformation") = transformation;
    self.attr("width") = p["width"];

    bool all_default = truthy(p["set_all_columns_as_default"]);
    nb::list options, names;
    // Asking for All columns as the default also adds its entry, even when `show_all_columns` is
    // false.
    if (truthy(p["show_all_columns"]) || all_default)
        options.append(nb::make_tuple(ALL_COLUMNS, special_value(nb::str(ALL_COLUMNS))));
    for (const char *label : TOP_OPTIONS)
        options.append(nb::make_tuple(label, special_value(nb::str(label))));
    // The frame is read once: the picker keeps its names, not the frame.
    for (nb::handle name : transformation.attr("get_df")().attr("columns")) {
        // A column's value is its raw name, whatever its type, while its label is text.
        options.append(nb::make_tuple(column_label(name), name));
        names.append(name);
    }
    for (const char *label : BOTTOM_OPTIONS)
        options.append(nb::make_tuple(label, special_value(nb::str(label))));
    // Both dropdown kinds share `_options`. `_column_names` lets `to_option_value` tell a column
    // from a special label of the same text.
    self.attr("_options") = options;
    self.attr("_column_names") = names;
    // This must be set before the dropdown is built, because `_set_special_selector` hands
    // `self.on_change` to the entry.
    self.attr("on_change") = p["on_change"];

    // With `set_all_columns_as_default`, the picker starts in special mode on All columns with a
    // soft value; otherwise it starts as an empty multi-select.
    if (all_default)
        self.attr("_set_special_selector")("special_name"_a = ALL_COLUMNS,
                                           "set_soft_value"_a = true,
                                           "css_classes"_a = p["css_classes"]);
    else
        self.attr("_create_multi_select")("focus_after_init"_a = p["focus_after_init"],
                                          "css_classes"_a = p["css_classes"]);
}

nb::object get_value(nb::object self) {
    // Plain mode returns the chosen names; special mode evaluates the entry's code, so the result
    // follows the current frame.
    if (is_plain_mode(self))
        return chosen_names(self);
    return frw::builtin("list")(self.attr("_special_selector").attr("columns"));
}

void set_value(nb::object self, nb::args args) {
    // Only the first argument is used. A list or tuple means several names; `None` means none.
    nb::object value = args[0];
    bool is_list = nb::isinstance<nb::list>(value) || nb::isinstance<nb::tuple>(value);
    // In plain mode, a scalar becomes a one-item list. A special label in the items is left for
    // `_selection_changed` to act on.
    if (is_plain_mode(self)) {
        nb::list items;
        if (is_list)
            items = nb::borrow<nb::list>(to_option_values(self, value));
        else if (!value.is_none())
            items.append(to_option_value(self, value));
        self.attr("_main_selector").attr("value") = items;
    } else if (is_list) {
        // A list of names leaves the special selection for the names.
        self.attr("_create_multi_select")("value"_a = to_option_values(self, value));
    } else {
        // A scalar in special mode is set on the single dropdown as is, e.g. another special label
        // is turned into that entry's marker tuple.
        self.attr("_main_selector").attr("value") = to_option_value(self, value);
    }
    // Runs the same path as a user edit: it switches modes if the new values call for it, then
    // notifies `on_change`.
    self.attr("_selection_changed")();
}

nb::object has_special_selector(nb::object self) {
    // Looks for a marker tuple among the current values; one is enough.
    for (nb::handle v : self.attr("_get_current_values")())
        if (is_special_value(v))
            return nb::bool_(true);
    return nb::bool_(false);
}

nb::object has_column_names(nb::object self) {
    // Plain names are the opposite of having a special selection, so an empty plain choice counts
    // as names.
    return nb::bool_(!truthy(self.attr("has_special_selector")()));
}

nb::object get_columns_code(nb::object self) {
    // Plain mode writes the chosen names as a list literal; special mode delegates to the entry.
    if (is_plain_mode(self))
        return frw::to_code(chosen_names(self));
    return self.attr("_special_selector").attr("get_columns_code")();
}

nb::object get_df_code(nb::object self) {
    if (!is_plain_mode(self))
        return self.attr("_special_selector").attr("get_df_code")();
    nb::object names = chosen_names(self);
    // Only plain mode refuses an empty choice; a special selection that matches no columns passes.
    frw::steps::require_columns_chosen(names);
    // For `['a', 'b']` this gives `DF_OLD[...]` with the list literal of those names inside the
    // brackets.
    return df_old() + nb::str("[") + frw::to_code(names) + nb::str("]");
}

nb::object _get_current_values(nb::object self) {
    // Special mode's single value is wrapped in a list so that callers can always iterate.
    if (is_plain_mode(self))
        return chosen_names(self);
    return one(self.attr("_main_selector").attr("value"));
}

void _selection_changed(nb::object self, nb::args, nb::kwargs) {
    // Any special value, whether picked among names or swapped for another entry, rebuilds special
    // mode.
    if (truthy(self.attr("has_special_selector")()))
        self.attr("_set_special_selector")();
    else if (!is_plain_mode(self))
        self.attr("_create_multi_select")("value"_a = self.attr("_get_current_values")());
    // The listener is notified after the widgets are rebuilt, so it sees the new mode.
    self.attr("on_change")();
}

void _create_multi_select(nb::object self, nb::object value, nb::object focus_after_init,
                          nb::object css_classes) {
    // `None` defaults are turned into fresh empty lists here.
    nb::object selector = module_attr("Multiselect")(
        "placeholder"_a = "Choose column(s)", "options"_a = self.attr("_options"),
        "value"_a = value.is_none() ? nb::list() : value, "focus_after_init"_a = focus_after_init,
        "width"_a = self.attr("width"), "on_change"_a = self.attr("_selection_changed"),
        "css_classes"_a = css_classes.is_none() ? nb::list() : css_classes);
    self.attr("_main_selector") = selector;
    // Replacing `children` drops any special entry's widget from view.
    self.attr("children") = one(selector);
}

void _set_special_selector(nb::object self, nb::object special_name, nb::object set_soft_value,
                           nb::object css_classes) {
    // Without a name, the first special value among the current ones wins, and the other chosen
    // names are dropped.
    if (special_name.is_none()) {
        for (nb::handle v : self.attr("_get_current_values")()) {
            if (is_special_value(v)) {
                special_name = v[1];
                break;
            }
        }
    } else if (is_special_value(special_name)) {
        // A marker tuple is reduced to its label; a plain string is taken as the label itself.
        special_name = special_name[1];
    }
    // The label must be a key of `SELECTOR_OPTIONS`. The entry gets this picker as its manager and
    // shares the picker's `on_change`.
    nb::object entry = module_attr("SELECTOR_OPTIONS")[special_name](
        "manager"_a = self, "on_change"_a = self.attr("on_change"));
    self.attr("_special_selector") = entry;
    nb::list classes;
    // The special-mode class always comes first; the caller's classes follow.
    classes.append("frondwise-column-picker-special");
    if (!css_classes.is_none())
        for (nb::handle c : css_classes)
            classes.append(c);
    // `focus_after_init` comes from the entry, so input-free entries keep the focus on the
    // dropdown and others leave it to their own input.
    nb::object selector = module_attr("Singleselect")(
        "placeholder"_a = "Choose column(s)", "options"_a = self.attr("_options"),
        "value"_a = special_value(special_name),
        "focus_after_init"_a = entry.attr("focus_dropdown")(), "set_soft_value"_a = set_soft_value,
        "width"_a = self.attr("width"), "on_change"_a = self.attr("_selection_changed"),
        "css_classes"_a = classes);
    self.attr("_main_selector") = selector;
    nb::list children = one(selector);
    children.append(entry);
    // The dropdown is shown above the entry's widget.
    self.attr("children") = children;
}

} // namespace column_picker

// In these bindings, `_create_multi_select` focuses by default and `_set_special_selector` does
// not set a soft value.
void define_ColumnPicker(nb::module_ &m) {
    namespace c = column_picker;
    frw::ClassBuilder(m, "ColumnPicker", frw::from("ipywidgets", "VBox"),
                      "Choose columns by name, or by a special selection (all columns, a "
                      "data type, a regular expression, a string test on the names).\n\n"
                      "`value` gives the chosen names, `get_columns_code` code that yields "
                      "them and `get_df_code` code that yields their sub-frame, both written "
                      "against DF_OLD.")
        .def("__init__", &c::__init__)
        .property("value", &c::get_value, &c::set_value,
                  "The chosen column names; a special selection is evaluated at each read.")
        .def("has_special_selector", &c::has_special_selector)
        .def("has_column_names", &c::has_column_names)
        .def("get_columns_code", &c::get_columns_code)
        .def("get_df_code", &c::get_df_code)
        .def("_get_current_values", &c::_get_current_values)
        .def("_selection_changed", &c::_selection_changed)
        .def("_create_multi_select", &c::_create_multi_select, "value"_a.none() = nb::none(),
             "focus_after_init"_a.none() = true, "css_classes"_a.none() = nb::none())
        .def("_set_special_selector", &c::_set_special_selector,
             "special_name"_a.none() = nb::none(), "set_soft_value"_a.none() = false,
             "css_classes"_a.none() = nb::none())
        .finish(&ColumnPicker);
}

// ---------------------------------------------------------------- module content

void define_constants(nb::module_ &m) {
    // Each label is exported under its constant name, e.g. `ALL_COLUMNS`.
    for (const Label &l : LABELS)
        m.attr(l.name) = l.text;
    nb::list top, bottom;
    for (const char *l : TOP_OPTIONS)
        top.append(l);
    for (const char *l : BOTTOM_OPTIONS)
        bottom.append(l);
    m.attr("TOP_OPTIONS") = top;
    m.attr("BOTTOM_OPTIONS") = bottom;
    // The "Data type" dropdown as data: (label, dtypes to include), and the
    // dtypes to exclude where there are any.
    nb::list dtype_options;
    nb::dict dtype_excludes;
    for (const PickerGroup &g : PICKER_GROUPS) {
        // `select_dtypes_lists` splits a group set into the dtypes to include and the dtypes to
        // exclude.
        auto [include, exclude] = frw::steps::select_dtypes_lists(g.groups);
        dtype_options.append(nb::make_tuple(g.option, include));
        // Only groups with exclusions get a `DTYPE_EXCLUDES` entry, keyed by their dropdown text.
        if (nb::len(exclude) > 0)
            dtype_excludes[g.option] = exclude;
    }
    m.attr("DTYPE_OPTIONS") = dtype_options;
    m.attr("DTYPE_EXCLUDES") = dtype_excludes;
}

void define_entries(nb::module_ &m) {
    // `SpecialSelector` is built first because every entry derives from it. The dict is published
    // only after all entries are registered.
    nb::dict selector_options;
    define_SpecialSelector(m);
    define_entries_without_input(m, selector_options);
    define_ColumnsWithDtype(m, selector_options);
    define_ColumnsByRegex(m, selector_options);
    define_ColumnsByStringOperation(m, selector_options);
    m.attr("SELECTOR_OPTIONS") = selector_options;
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    // The whole ipywidgets module is exposed as `widgets` alongside the individual names.
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.widgets.dropdown_select", {"Multiselect", "Singleselect"});
    bind_from(m, "frondwise.widgets.text", {"Text"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "string_to_code"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
}

} // namespace

NB_MODULE(column_picker, m) {
    // Names are bound and `_do_nothing` is defined before the classes and constants are built;
    // `ColumnPicker` comes last, after the entries it creates.
    frw::init_module(m);
    import_building_blocks(m);
    m.def("_do_nothing", &do_nothing, "Accepts any arguments and does nothing.");
    define_constants(m);
    define_entries(m);
    define_ColumnPicker(m);
}
