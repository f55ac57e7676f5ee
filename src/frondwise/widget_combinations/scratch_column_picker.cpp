// A frame-bound column picker: the user picks columns by name (a
// Multiselect) or one special entry, "[All columns]", "[First 100 columns]"
// or "[Last 100 columns]" (a Singleselect with the entry's empty box below).
// It writes the code of the chosen labels and of the sub-frame against
// DF_OLD, evaluates the chosen columns of its own frame, and saves and
// restores its choice as a plain record ({"type": ..., "value": ...}).
//
// The special entries are classes of their own, listed in SELECTOR_OPTIONS;
// the picker builds a new entry whenever a special label becomes the choice.
#include "frw.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

// Class handles filled in by each ClassBuilder's finish call while the module loads; the super
// calls in the __init__ functions read them, so the classes must be defined before any instance is
// built.
frw::ClassRef SpecialSelector, DropdownItemSpecialSelector, AllColumns, First100Columns,
    Last100Columns, ScratchColumnPicker;

// Each special label is both a dropdown option and a key of SELECTOR_OPTIONS, so a label counts as
// special only if its text matches a key exactly.
const char *const ALL_COLUMNS = "[All columns]";
const char *const FIRST_100_COLUMNS = "[First 100 columns]";
const char *const LAST_100_COLUMNS = "[Last 100 columns]";
// Shared by the Multiselect of names mode and the Singleselect of special mode.
const char *const PLACEHOLDER = "Choose column(s)";

nb::object widgets() { return frw::import("ipywidgets"); }
// DF_OLD is looked up on the module at each call (NB_MODULE sets it) and turned into text so that
// the code strings can be joined to it.
nb::str df_old() { return nb::str(module_attr("DF_OLD")); }

// This is a key test on the SELECTOR_OPTIONS dict, so a frame column whose label equals a special
// label is also treated as special.
bool is_special_label(nb::handle value) {
    return truthy(module_attr("SELECTOR_OPTIONS").attr("__contains__")(value));
}

// ---------------------------------------------------------------- special entries

namespace special_selector {

// Takes `manager` out of the arguments before the VBox init, which gets only the remaining
// keywords; every entry reads its columns through this manager.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("SpecialSelector.__init__", args, kwargs, {{"manager", nb::none()}});
    self.attr("manager") = p["manager"];
    frw::super(SpecialSelector, self).attr("__init__")(**p.rest());
}

// Abstract: raises through frw::raise_not_implemented, so each concrete entry supplies its own
// `columns`.
nb::object columns(nb::object) { frw::raise_not_implemented(); }
// The base entry is not a dropdown item; DropdownItemSpecialSelector answers true instead.
bool focus_dropdown(nb::object) { return false; }
// Abstract like `columns`: each concrete entry writes its own column code.
nb::object get_columns_code(nb::object) { frw::raise_not_implemented(); }

// The default sub-frame code indexes DF_OLD with the entry's column code; with DF_OLD as df,
// First100Columns gives df[df.columns[0:100]].
nb::object get_df_code(nb::object self) {
    return df_old() + nb::str("[") + nb::str(self.attr("get_columns_code")()) + nb::str("]");
}

} // namespace special_selector

// The manager is the picker, whose `df` is set in its __init__, so an entry built without a
// manager fails here.
nb::object manager_columns(nb::handle self) {
    return self.attr("manager").attr("df").attr("columns");
}

// A positional slice of the manager's columns; the code writes the same slice.
nb::object column_slice(nb::handle self, long start, long stop) {
    // Python slice bounds clamp: on a 30-column frame, (0, 100) gives all 30 columns and (-101,
    // -1) gives the first 29.
    return manager_columns(self)[frw::builtin("slice")(start, stop)];
}

// Registers the entry classes and the label-to-class dict; SELECTOR_OPTIONS is read at call time
// by is_special_label and _set_special_selector.
void define_special_entries(nb::module_ &m) {
    namespace s = special_selector;
    frw::ClassBuilder(m, "SpecialSelector", widgets().attr("VBox"),
                      "A set of columns chosen by a rule instead of by name.\n\n"
                      "`manager` is the owner whose `df` the entry reads.")
        .def("__init__", &s::__init__)
        .property("columns", &s::columns, "The columns of manager.df that the entry denotes.")
        .def("focus_dropdown", &s::focus_dropdown)
        .def("get_columns_code", &s::get_columns_code)
        .def("get_df_code", &s::get_df_code)
        .finish(&SpecialSelector);

    frw::ClassBuilder(m, "DropdownItemSpecialSelector", SpecialSelector,
                      "A special entry that is chosen as an item of the dropdown.")
        .def("focus_dropdown", [](nb::object) { return true; })
        .finish(&DropdownItemSpecialSelector);

    // Overrides the base get_df_code so that the code is DF_OLD itself rather than
    // DF_OLD[DF_OLD.columns].
    frw::ClassBuilder(m, "AllColumns", DropdownItemSpecialSelector, "All columns of the frame.")
        .def("get_df_code", [](nb::object) -> nb::object { return df_old(); })
        .def("get_columns_code",
             [](nb::object) -> nb::object { return df_old() + nb::str(".columns"); })
        .property("columns", [](nb::object self) { return manager_columns(self); })
        .finish(&AllColumns);

    frw::ClassBuilder(m, "First100Columns", DropdownItemSpecialSelector,
                      "The first 100 columns of the frame.")
        .def("get_columns_code",
             [](nb::object) -> nb::object { return df_old() + nb::str(".columns[0:100]"); })
        .property("columns", [](nb::object self) { return column_slice(self, 0, 100); })
        .finish(&First100Columns);

    // The slice stops before the last column: a frame's last column is never
    // part of this entry, and a one-column frame gives none.
    frw::ClassBuilder(m, "Last100Columns", DropdownItemSpecialSelector,
                      "The 100 columns before the frame's last column.")
        .def("get_columns_code",
             [](nb::object) -> nb::object { return df_old() + nb::str(".columns[-101:-1]"); })
        .property("columns", [](nb::object self) { return column_slice(self, -101, -1); })
        .finish(&Last100Columns);

    m.attr("ALL_COLUMNS") = ALL_COLUMNS;
    m.attr("FIRST_100_COLUMNS") = FIRST_100_COLUMNS;
    m.attr("LAST_100_COLUMNS") = LAST_100_COLUMNS;
    // The dict maps labels to classes, not instances; the picker builds a fresh entry from the
    // class each time.
    nb::dict options;
    options[ALL_COLUMNS] = AllColumns.get();
    options[FIRST_100_COLUMNS] = First100Columns.get();
    options[LAST_100_COLUMNS] = Last100Columns.get();
    m.attr("SELECTOR_OPTIONS") = options;
}

// ---------------------------------------------------------------- ScratchColumnPicker

namespace picker {

// Callers always get a list: the Multiselect's value is copied into one, and the Singleselect's
// single value becomes a one-element list.
nb::object _get_current_values(nb::object self) {
    nb::object main = self.attr("_main_selector");
    if (main.type().is(module_attr("Multiselect")))
        return frw::builtin("list")(main.attr("value"));
    nb::list values;
    values.append(main.attr("value"));
    return values;
}

// Names mode can hold a special label as well, because the special labels are among the
// Multiselect's options; that is how a pick of one is detected.
bool has_special_selector(nb::object self) {
    for (nb::handle value : self.attr("_get_current_values")())
        if (is_special_label(value))
            return true;
    return false;
}

// An empty Multiselect counts as column names, which is why get_df_code has to check for an empty
// selection itself.
bool has_column_names(nb::object self) { return !truthy(self.attr("has_special_selector")()); }

// Builds a new Multiselect and makes it the only child, which takes the special entry widget out
// of the layout; the Multiselect uses multi_select_width and reports changes to
// _selection_changed.
void _set_names_selector(nb::object self, nb::object value, nb::object focus_after_init,
                         nb::object css_classes) {
    self.attr("_main_selector") = module_attr("Multiselect")(
        "placeholder"_a = PLACEHOLDER, "options"_a = self.attr("_options"),
        "value"_a = frw::builtin("list")(value), "focus_after_init"_a = focus_after_init,
        "width"_a = self.attr("multi_select_width"),
        "on_change"_a = self.attr("_selection_changed"),
        "css_classes"_a = frw::builtin("list")(css_classes));
    self.attr("children") = nb::make_tuple(self.attr("_main_selector"));
}

// The label is resolved in one of two ways: with None, the first special label among the current
// values is used; a label that is not an option falls back to the default. For example, a picker
// without show_first_and_last has no FIRST_100_COLUMNS option, so asking for it gives ALL_COLUMNS.
void _set_special_selector(nb::object self, nb::object special_name, nb::object set_soft_value,
                           nb::object css_classes, nb::object /*no_focus*/) {
    nb::object name = special_name;
    if (name.is_none()) {
        for (nb::handle value : self.attr("_get_current_values")())
            if (is_special_label(value)) {
                name = nb::borrow(value);
                break;
            }
    } else if (!truthy(self.attr("_options").attr("__contains__")(name))) {
        name = self.attr("default_special_selector");
    }
    // A new entry is built on each call, with the picker as its manager, so the entry reads this
    // picker's df.
    nb::object entry_class = module_attr("SELECTOR_OPTIONS")[name];
    self.attr("_special_selector") = entry_class("manager"_a = self);
    nb::list classes;
    // The picker's special-mode class always comes first, followed by the caller's classes.
    classes.append("frondwise-column-picker-special");
    for (nb::handle c : css_classes)
        classes.append(c);
    // The Singleselect never takes the focus on init, and it uses `width`, not multi_select_width.
    self.attr("_main_selector") = module_attr("Singleselect")(
        "placeholder"_a = PLACEHOLDER, "options"_a = self.attr("_options"), "value"_a = name,
        "focus_after_init"_a = false, "set_soft_value"_a = set_soft_value,
        "width"_a = self.attr("width"), "on_change"_a = self.attr("_selection_changed"),
        "css_classes"_a = classes);
    // In special mode the dropdown sits above the entry widget.
    self.attr("children") =
        nb::make_tuple(self.attr("_main_selector"), self.attr("_special_selector"));
}

// Switches mode to follow the user. If a special label is picked in the Multiselect, the picker
// rebuilds as a Singleselect holding only that label and drops the names. If a column name is
// picked in the Singleselect, the picker rebuilds as a focused Multiselect holding that name. The
// user callback runs afterwards and gets the picker.
void _selection_changed(nb::object self, nb::args) {
    if (truthy(self.attr("has_special_selector")()))
        self.attr("_set_special_selector")();
    else if (!self.attr("_main_selector").type().is(module_attr("Multiselect")))
        self.attr("_set_names_selector")("value"_a = self.attr("_get_current_values")(),
                                         "focus_after_init"_a = true);
    nb::object on_change = self.attr("on_change");
    if (!on_change.is_none())
        on_change(self);
}

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("ScratchColumnPicker.__init__", args, kwargs,
                  {{"df", nb::none()},
                   {"width", nb::str("md")},
                   {"selection", nb::none()},
                   {"show_all_columns", nb::bool_(true)},
                   {"show_first_and_last", nb::bool_(false)},
                   {"multi_select_width", nb::none()},
                   {"focus_after_init", nb::bool_(false)},
                   {"css_classes", nb::list()},
                   {"on_change", nb::none()}},
                  -1, /*accepts_rest=*/false);
    // VBox is initialised with no arguments; every keyword was consumed by the Params above.
    frw::super(ScratchColumnPicker, self).attr("__init__")();
    self.attr("add_class")("frondwise-overflow-visible");
    self.attr("df") = p["df"];
    self.attr("width") = p["width"];
    nb::object multi = p["multi_select_width"];
    // multi_select_width falls back to width when it is not given.
    self.attr("multi_select_width") = multi.is_none() ? p["width"] : multi;
    bool show_all = truthy(p["show_all_columns"]);
    bool show_first_and_last = truthy(p["show_first_and_last"]);
    // At least one special label has to be offered, because default_special_selector and the
    // fallbacks are taken from them.
    if (!show_all && !show_first_and_last)
        frw::raise_value_error("Either show_all_columns or show_first_and_last must be True");
    self.attr("on_change") = p["on_change"];

    // The options run in this order: special labels, TOP_OPTIONS, the frame's columns,
    // BOTTOM_OPTIONS. The columns are read only once here.
    nb::list options;
    if (show_all)
        options.append(ALL_COLUMNS);
    if (show_first_and_last) {
        options.append(FIRST_100_COLUMNS);
        options.append(LAST_100_COLUMNS);
    }
    for (nb::handle item : module_attr("TOP_OPTIONS"))
        options.append(item);
    for (nb::handle column : self.attr("df").attr("columns"))
        options.append(column);
    for (nb::handle item : module_attr("BOTTOM_OPTIONS"))
        options.append(item);
    self.attr("_options") = options;
    // With both flags set, FIRST_100_COLUMNS offered and so it becomes the default.
    self.attr("default_special_selector") = show_first_and_last ? FIRST_100_COLUMNS : ALL_COLUMNS;

    // Without a saved selection the picker starts in special mode on the default label, set as a
    // soft value.
    if (p["selection"].is_none())
        self.attr("_set_special_selector")(
            "special_name"_a = self.attr("default_special_selector"), "set_soft_value"_a = true,
            "css_classes"_a = p["css_classes"], "no_focus"_a = true);
    else
        self.attr("set_selection")(p["selection"]);
}

// The returned type depends on the mode: in special mode it is the entry's columns of df, in names
// mode it is the Multiselect's list of labels.
nb::object get_value(nb::object self) {
    if (truthy(self.attr("has_special_selector")()))
        return self.attr("_special_selector").attr("columns");
    return self.attr("_main_selector").attr("value");
}

// Takes the value as *args: a property setter's None reaches it that way.
void set_value(nb::object self, nb::args args) {
    // Writes straight into whichever dropdown is current, without changing the mode.
    self.attr("_main_selector").attr("value") = args[0];
}

// The chosen labels as a list literal: every label through the literal
// writer, so that a label never turns into live code.
nb::object names_code(nb::object self) {
    return frw::to_code(frw::builtin("list")(self.attr("_main_selector").attr("value")));
}

nb::object get_df_code(nb::object self) {
    if (truthy(self.attr("has_special_selector")()))
        return self.attr("_special_selector").attr("get_df_code")();
    // An empty name selection raises an error before any code is written.
    if (nb::len(nb::object(self.attr("_main_selector").attr("value"))) == 0)
        frw::raise_frondwise_error(
            "No columns are selected.<br>Please select one or multiple columns");
    // The list literal inside the brackets selects those columns of DF_OLD as a sub-frame.
    return df_old() + nb::str("[") + names_code(self) + nb::str("]");
}

nb::object get_columns_code(nb::object self) {
    if (truthy(self.attr("has_special_selector")()))
        return self.attr("_special_selector").attr("get_columns_code")();
    return names_code(self);
}

// A special-mode record holds only "type", which is the label itself; a names record holds "type"
// == "column_names" plus "value".
nb::object get_selection(nb::object self) {
    nb::dict record;
    if (truthy(self.attr("has_special_selector")())) {
        // In special mode the dropdown is a Singleselect, so its only value is the label.
        record["type"] = self.attr("_get_current_values")()[0];
    } else {
        record["type"] = "column_names";
        record["value"] = self.attr("_main_selector").attr("value");
    }
    return record;
}

// A "column_names" record that holds a special label (the dropdown keeps it,
// as it is an option) enters special mode on it, as the user's pick of that
// label would; the names beside it are dropped.
void set_selection(nb::object self, nb::object selection) {
    // Any type other than "column_names" is taken as a special label; _set_special_selector
    // replaces a label that is not offered with the default.
    nb::object type = selection["type"];
    if (!type.equal(nb::str("column_names"))) {
        self.attr("_set_special_selector")("special_name"_a = type);
        return;
    }
    nb::object names = selection["value"];
    nb::object options = self.attr("_options");
    nb::object special = nb::none();
    bool any_option = false;
    // The first name that is both an option and special wins. Names that are not options are
    // skipped in this scan, but if any option is found, all the names, including unknown ones, go
    // to the Multiselect unchanged.
    for (nb::handle name : names) {
        if (!truthy(options.attr("__contains__")(name)))
            continue;
        any_option = true;
        if (is_special_label(name)) {
            special = nb::borrow(name);
            break;
        }
    }
    if (!special.is_none())
        self.attr("_set_special_selector")("special_name"_a = special);
    else if (any_option)
        self.attr("_set_names_selector")("value"_a = names, "focus_after_init"_a = false);
    else
        self.attr("_set_special_selector")(
            "special_name"_a = self.attr("default_special_selector"));
}

const char *const doc =
    "\n"
    "    Attention: This class is meant to be refactored and changed before using it in more "
    "places.\n"
    "    Please check if the `ColumnPicker` already supports what you are looking for.\n"
    "    Most likely, the usages of ScratchColumnPicker should be replaced by `ColumnPicker`.\n"
    "\n"
    "    A widget to select columns.\n"
    "    The widget goes beyond just selecting multiple columns by name but also allows "
    "selectors like:\n"
    "    All columns, First 100 columns, Last 100 columns\n"
    "    ";

} // namespace picker

// The keyword defaults of the private builders are declared here, so callers may leave any of them
// out.
void define_ScratchColumnPicker(nb::module_ &m) {
    namespace c = picker;
    frw::ClassBuilder(m, "ScratchColumnPicker", widgets().attr("VBox"), c::doc)
        .def("__init__", &c::__init__)
        .def("has_special_selector", &c::has_special_selector)
        .def("has_column_names", &c::has_column_names)
        .def("_get_current_values", &c::_get_current_values)
        .def("_selection_changed", &c::_selection_changed)
        .def("_set_names_selector", &c::_set_names_selector, "value"_a.none() = nb::list(),
             "focus_after_init"_a.none() = true, "css_classes"_a.none() = nb::list())
        .def("_set_special_selector", &c::_set_special_selector,
             "special_name"_a.none() = nb::none(), "set_soft_value"_a.none() = false,
             "css_classes"_a.none() = nb::list(), "no_focus"_a.none() = false)
        .property("value", &c::get_value, &c::set_value,
                  "The chosen column labels; in special mode the entry's columns of the frame.")
        .def("get_df_code", &c::get_df_code, "The code of the chosen sub-frame of DF_OLD.")
        .def("get_columns_code", &c::get_columns_code, "The code of the chosen column labels.")
        .def("get_selection", &c::get_selection, "The choice as a selection record.")
        .def("set_selection", &c::set_selection, "selection"_a.none(),
             "Restore a selection record taken with get_selection().")
        .finish(&ScratchColumnPicker);
}

} // namespace

// The module attributes read at call time (DF_OLD, the two dropdown classes and the option lists)
// are set before the classes are defined.
NB_MODULE(scratch_column_picker, m) {
    frw::init_module(m);
    m.attr("DF_OLD") = frw::from("frondwise.helper.utils", "DF_OLD");
    m.attr("Multiselect") = frw::from("frondwise.widgets.dropdown_select", "Multiselect");
    m.attr("Singleselect") = frw::from("frondwise.widgets.dropdown_select", "Singleselect");
    m.attr("TOP_OPTIONS") = nb::list();
    m.attr("BOTTOM_OPTIONS") = nb::list();
    define_special_entries(m);
    define_ScratchColumnPicker(m);
}
