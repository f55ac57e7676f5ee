// The column picker of the transformation forms: a dropdown of the frame's
// columns and of special selections ("[All columns]", data-type groups, names
// by regular expression or by a string test), and the entries that turn a
// special selection into pandas code.
//
// A special selection is an option whose value is a marker tuple, never a
// column name, so a column that happens to be named like a special entry can
// still be chosen as a column.
#include "frw.hpp"

#include <vector>

namespace {

using frw::truthy;
using frw::raise_not_implemented;
using frw::pop;

frw::ClassRef SpecialSelector, DropdownItemSpecialSelector, ColumnsWithDtype, ColumnsByRegex,
    ColumnsByStringOperation, ColumnPicker;

const char *const SPECIAL_MARKER = "frondwise special selection";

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

const char *const TOP_OPTIONS[] = {COLUMNS_WITH_DTYPE, COLUMNS_BY_REGEX};
const char *const BOTTOM_OPTIONS[] = {
    NUMERIC_COLUMNS,      STRING_OR_OBJECT_COLUMNS, STRING_COLUMNS,          OBJECT_COLUMNS,
    CATEGORY_COLUMNS,     INTEGER_COLUMNS,          FLOAT_COLUMNS,           BOOLEAN_COLUMNS,
    DATETIME_COLUMNS,     TIMEDELTA_COLUMNS,        COLUMNS_THAT_START_WITH, COLUMNS_THAT_END_WITH,
    COLUMNS_THAT_CONTAIN,
};

// The data-type groups: class name, label and the select_dtypes call. Every
// integer and float width counts, nullable types included; timedelta is no
// number; tz-aware datetimes are datetimes; "object only" leaves out the str
// columns that pandas 3 would otherwise add with a warning.
struct DtypeGroup {
    const char *cls, *label, *code;
};
const DtypeGroup DTYPE_GROUPS[] = {
    {"NumericColumns", NUMERIC_COLUMNS, ".select_dtypes(include='number', exclude='timedelta')"},
    {"StringOrObjectColumns", STRING_OR_OBJECT_COLUMNS, ".select_dtypes(['string', 'object'])"},
    {"StringColumns", STRING_COLUMNS, ".select_dtypes('string')"},
    {"ObjectColumns", OBJECT_COLUMNS, ".select_dtypes(include='object', exclude='string')"},
    {"CategoryColumns", CATEGORY_COLUMNS, ".select_dtypes('category')"},
    {"IntegerColumns", INTEGER_COLUMNS, ".select_dtypes(include='integer', exclude='timedelta')"},
    {"FloatColumns", FLOAT_COLUMNS, ".select_dtypes('floating')"},
    {"BooleanColumns", BOOLEAN_COLUMNS, ".select_dtypes('bool')"},
    {"DatetimeColumns", DATETIME_COLUMNS, ".select_dtypes(['datetime', 'datetimetz'])"},
    {"TimedeltaColumns", TIMEDELTA_COLUMNS, ".select_dtypes('timedelta')"},
};

// The "Data type" dropdown: label, dtype names to include, to exclude.
struct DtypeOption {
    const char *label;
    std::vector<const char *> include, exclude;
};
const DtypeOption DTYPE_OPTIONS[] = {
    {"Numeric", {"number"}, {"timedelta"}},
    {"String/Text or Object", {"string", "object"}, {}},
    {"String only", {"string"}, {}},
    {"Object only", {"object"}, {"string"}},
    {"Categoric/Factor", {"category"}, {}},
    {"Integer", {"integer"}, {"timedelta"}},
    {"Float", {"floating"}, {}},
    {"Boolean", {"bool"}, {}},
    {"Datetime", {"datetime", "datetimetz"}, {}},
    {"Timedelta", {"timedelta"}, {}},
};

nb::object this_module() { return frw::import("frondwise.transformations.column_picker"); }
nb::object mod_attr(const char *name) { return this_module().attr(name); }
nb::object builtins() { return frw::import("builtins"); }

nb::str df_old() { return nb::str(mod_attr("DF_OLD")); }
nb::object literal(nb::handle value) { return mod_attr("string_to_code")(value); }

nb::object special_value(nb::handle label) { return nb::make_tuple(SPECIAL_MARKER, label); }

bool is_special_value(nb::handle value) {
    if (!nb::isinstance<nb::tuple>(value) || nb::len(value) != 2)
        return false;
    nb::object first = value[0];
    return nb::isinstance<nb::str>(first) && nb::cast<std::string>(first) == SPECIAL_MARKER;
}

bool is_special_label(nb::handle value) {
    if (!nb::isinstance<nb::str>(value))
        return false;
    return truthy(mod_attr("SELECTOR_OPTIONS").attr("__contains__")(value));
}

nb::object do_nothing(nb::args, nb::kwargs) { return nb::none(); }

// ---------------------------------------------------------------- entries

void special_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("SpecialSelector.__init__", args, kwargs,
                  {{"manager", nb::none()}, {"on_change", mod_attr("_do_nothing")}}, 2);
    self.attr("manager") = p["manager"];
    self.attr("on_change") = p["on_change"];
    frw::super(SpecialSelector, self).attr("__init__")(**p.rest());
}

nb::object special_columns(nb::object self) {
    return self.attr("manager").attr("transformation").attr("eval_code")(
        self.attr("get_columns_code")());
}

nb::object special_columns_code(nb::object self) {
    return nb::str(self.attr("get_df_code")()) + nb::str(".columns");
}

nb::object abstract_df_code(nb::object) { raise_not_implemented(); }

// Keyword-only constructors of the entries with an input.
nb::dict keywords_only(const char *qualname, nb::args args, nb::kwargs kwargs) {
    frw::no_positional(qualname, args);
    return frw::fresh_dict(kwargs);
}

void dtype_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = keywords_only("ColumnsWithDtype.__init__", args, kwargs);
    frw::super(ColumnsWithDtype, self).attr("__init__")(**kw);
    nb::list labels;
    for (const DtypeOption &o : DTYPE_OPTIONS)
        labels.append(o.label);
    self.attr("data_type") = mod_attr("Singleselect")(
        "options"_a = labels, "placeholder"_a = "Data type", "focus_after_init"_a = true,
        "set_soft_value"_a = true, "width"_a = "md", "on_change"_a = self.attr("on_change"));
    nb::list children;
    children.append(self.attr("data_type"));
    self.attr("children") = children;
}

std::string names_list(const std::vector<const char *> &names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i)
        out += std::string(i ? ", '" : "'") + names[i] + "'";
    return out + "]";
}

nb::object dtype_df_code(nb::object self) {
    nb::object chosen = self.attr("data_type").attr("value");
    for (const DtypeOption &o : DTYPE_OPTIONS) {
        if (!nb::isinstance<nb::str>(chosen) || nb::cast<std::string>(chosen) != o.label)
            continue;
        std::string call = o.exclude.empty()
                               ? names_list(o.include)
                               : "include=" + names_list(o.include) +
                                     ", exclude=" + names_list(o.exclude);
        return df_old() + nb::str((".select_dtypes(" + call + ")").c_str());
    }
    frw::raise_value_error("Unknown data type: " + frw::repr(chosen));
}

nb::object text_input(nb::object self, const char *placeholder) {
    return mod_attr("Text")("placeholder"_a = placeholder, "focus_after_init"_a = true,
                            "width"_a = "sm",
                            "execute"_a = self.attr("manager").attr("transformation"),
                            "on_change"_a = self.attr("on_change"));
}

void regex_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = keywords_only("ColumnsByRegex.__init__", args, kwargs);
    frw::super(ColumnsByRegex, self).attr("__init__")(**kw);
    self.attr("text") = text_input(self, "Regex, e.g. e$");
    nb::list children;
    children.append(self.attr("text"));
    self.attr("children") = children;
}

nb::object regex_df_code(nb::object self) {
    nb::object pattern = self.attr("text").attr("value");
    if (!truthy(pattern))
        pattern = nb::str("^$");
    return df_old() + nb::str(".filter(regex=") + literal(pattern) + nb::str(")");
}

void string_operation_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = keywords_only("ColumnsByStringOperation.__init__", args, kwargs);
    frw::super(ColumnsByStringOperation, self).attr("__init__")(**kw);
    self.attr("text") = text_input(self, "String, e.g. foo");
    nb::list children;
    children.append(self.attr("text"));
    self.attr("children") = children;
}

// DF_OLD.columns.str.<method>(<literal>), the method read from the class.
nb::object string_test(nb::object self) {
    nb::object method = nb::str(nb::object(self.type().attr("string_operation")));
    return df_old() + nb::str(".columns.str.") + method + nb::str("(") +
           literal(self.attr("text").attr("value")) + nb::str(")");
}

nb::object string_operation_df_code(nb::object self) {
    return df_old() + nb::str(".loc[:, ") + string_test(self) + nb::str("]");
}

nb::object string_operation_columns_code(nb::object self) {
    return df_old() + nb::str(".columns[") + string_test(self) + nb::str("]");
}

// ---------------------------------------------------------------- ColumnPicker

// The option label of a column: its name, unless that reads like a special
// entry.
nb::object column_label(nb::handle name) {
    nb::object label = nb::str(name);
    if (is_special_label(label))
        label = label + nb::str(" (column)");
    return label;
}

// What the caller gave as a selection, as option values: special labels
// become their selection unless the frame has a column of that name.
nb::object to_option_value(nb::handle self, nb::handle item) {
    if (is_special_label(item)) {
        nb::object columns = self.attr("_column_names");
        if (!truthy(columns.attr("__contains__")(item)))
            return special_value(item);
    }
    return nb::borrow(item);
}

nb::object to_option_values(nb::handle self, nb::handle items) {
    nb::list out;
    for (nb::handle item : items)
        out.append(to_option_value(self, item));
    return out;
}

bool is_plain_mode(nb::handle self) {
    return self.attr("_main_selector").type().is(mod_attr("Multiselect"));
}

void picker_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("ColumnPicker.__init__", args, kwargs,
                  {{"transformation", nb::none()},
                   {"show_all_columns", nb::bool_(true)},
                   {"set_all_columns_as_default", nb::bool_(false)},
                   {"width", nb::str("md")},
                   {"focus_after_init", nb::bool_(false)},
                   {"css_classes", nb::list()},
                   {"on_change", mod_attr("_do_nothing")}},
                  -1, /*accepts_rest=*/false);
    frw::super(ColumnPicker, self).attr("__init__")();
    nb::object transformation = p["transformation"];
    self.attr("transformation") = transformation;
    self.attr("width") = p["width"];

    bool all_default = truthy(p["set_all_columns_as_default"]);
    nb::list options, names;
    if (truthy(p["show_all_columns"]) || all_default)
        options.append(nb::make_tuple(ALL_COLUMNS, special_value(nb::str(ALL_COLUMNS))));
    for (const char *label : TOP_OPTIONS)
        options.append(nb::make_tuple(label, special_value(nb::str(label))));
    // The frame is read once: the picker keeps its names, not the frame.
    nb::object columns = transformation.attr("get_df")().attr("columns");
    for (nb::handle name : columns) {
        options.append(nb::make_tuple(column_label(name), name));
        names.append(name);
    }
    for (const char *label : BOTTOM_OPTIONS)
        options.append(nb::make_tuple(label, special_value(nb::str(label))));
    self.attr("_options") = options;
    self.attr("_column_names") = names;
    self.attr("on_change") = p["on_change"];

    if (all_default)
        self.attr("_set_special_selector")("special_name"_a = ALL_COLUMNS,
                                           "set_soft_value"_a = true,
                                           "css_classes"_a = p["css_classes"]);
    else
        self.attr("_create_multi_select")("focus_after_init"_a = p["focus_after_init"],
                                          "css_classes"_a = p["css_classes"]);
}

nb::object picker_get_value(nb::object self) {
    if (is_plain_mode(self))
        return builtins().attr("list")(self.attr("_main_selector").attr("value"));
    return builtins().attr("list")(self.attr("_special_selector").attr("columns"));
}

void picker_set_value(nb::object self, nb::args args) {
    nb::object value = args[0];
    bool is_list = nb::isinstance<nb::list>(value) || nb::isinstance<nb::tuple>(value);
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
        self.attr("_main_selector").attr("value") = to_option_value(self, value);
    }
    self.attr("_selection_changed")();
}

nb::object picker_current_values(nb::object self) {
    nb::object selector = self.attr("_main_selector");
    if (is_plain_mode(self))
        return builtins().attr("list")(selector.attr("value"));
    nb::list one;
    one.append(selector.attr("value"));
    return one;
}

nb::object picker_has_special(nb::object self) {
    for (nb::handle v : self.attr("_get_current_values")())
        if (is_special_value(v))
            return nb::bool_(true);
    return nb::bool_(false);
}

nb::object picker_has_column_names(nb::object self) {
    return nb::bool_(!truthy(self.attr("has_special_selector")()));
}

nb::object picker_columns_code(nb::object self) {
    if (is_plain_mode(self))
        return literal(builtins().attr("list")(self.attr("_main_selector").attr("value")));
    return self.attr("_special_selector").attr("get_columns_code")();
}

nb::object picker_df_code(nb::object self) {
    if (is_plain_mode(self)) {
        nb::object names = builtins().attr("list")(self.attr("_main_selector").attr("value"));
        if (nb::len(names) == 0)
            frw::raise(frw::from("frondwise.helper.error", "FrondwiseError"),
                       "No columns are selected.<br>Please select one or multiple columns");
        return df_old() + nb::str("[") + literal(names) + nb::str("]");
    }
    return self.attr("_special_selector").attr("get_df_code")();
}

void picker_selection_changed(nb::object self, nb::args, nb::kwargs) {
    if (truthy(self.attr("has_special_selector")()))
        self.attr("_set_special_selector")();
    else if (!is_plain_mode(self))
        self.attr("_create_multi_select")("value"_a = self.attr("_get_current_values")());
    self.attr("on_change")();
}

void picker_create_multi_select(nb::object self, nb::object value, nb::object focus_after_init,
                                nb::object css_classes) {
    if (value.is_none())
        value = nb::list();
    if (css_classes.is_none())
        css_classes = nb::list();
    nb::object selector = mod_attr("Multiselect")(
        "placeholder"_a = "Choose column(s)", "options"_a = self.attr("_options"),
        "value"_a = value, "focus_after_init"_a = focus_after_init, "width"_a = self.attr("width"),
        "on_change"_a = self.attr("_selection_changed"), "css_classes"_a = css_classes);
    self.attr("_main_selector") = selector;
    nb::list children;
    children.append(selector);
    self.attr("children") = children;
}

void picker_set_special_selector(nb::object self, nb::object special_name,
                                 nb::object set_soft_value, nb::object css_classes) {
    if (special_name.is_none()) {
        for (nb::handle v : self.attr("_get_current_values")()) {
            if (is_special_value(v)) {
                special_name = v[1];
                break;
            }
        }
    } else if (is_special_value(special_name)) {
        special_name = special_name[1];
    }
    if (css_classes.is_none())
        css_classes = nb::list();
    nb::object entry = mod_attr("SELECTOR_OPTIONS")[special_name](
        "manager"_a = self, "on_change"_a = self.attr("on_change"));
    self.attr("_special_selector") = entry;
    nb::list classes;
    classes.append("frondwise-column-picker-special");
    for (nb::handle c : css_classes)
        classes.append(c);
    nb::object selector = mod_attr("Singleselect")(
        "placeholder"_a = "Choose column(s)", "options"_a = self.attr("_options"),
        "value"_a = special_value(special_name),
        "focus_after_init"_a = entry.attr("focus_dropdown")(), "set_soft_value"_a = set_soft_value,
        "width"_a = self.attr("width"), "on_change"_a = self.attr("_selection_changed"),
        "css_classes"_a = classes);
    self.attr("_main_selector") = selector;
    nb::list children;
    children.append(selector);
    children.append(entry);
    self.attr("children") = children;
}

} // namespace

NB_MODULE(column_picker, m) {
    frw::init_module(m);
    nb::object ipywidgets = frw::import("ipywidgets");
    nb::object fw = frw::import("frondwise.widgets");
    nb::object helper = frw::import("frondwise.helper");
    m.attr("widgets") = ipywidgets;
    for (const char *name : {"Multiselect", "Singleselect", "Text"})
        m.attr(name) = fw.attr(name);
    m.attr("DF_OLD") = helper.attr("DF_OLD");
    m.attr("string_to_code") = helper.attr("string_to_code");
    m.attr("FrondwiseError") = helper.attr("FrondwiseError");
    m.def("_do_nothing", &do_nothing, "Accepts any arguments and does nothing.");

    struct Label {
        const char *name, *text;
    };
    const Label labels[] = {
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
    for (const Label &l : labels)
        m.attr(l.name) = l.text;
    nb::list top, bottom;
    for (const char *l : TOP_OPTIONS)
        top.append(l);
    for (const char *l : BOTTOM_OPTIONS)
        bottom.append(l);
    m.attr("TOP_OPTIONS") = top;
    m.attr("BOTTOM_OPTIONS") = bottom;

    nb::list dtype_options;
    nb::dict dtype_excludes;
    for (const DtypeOption &o : DTYPE_OPTIONS) {
        nb::list include, exclude;
        for (const char *n : o.include)
            include.append(n);
        for (const char *n : o.exclude)
            exclude.append(n);
        dtype_options.append(nb::make_tuple(o.label, include));
        if (!o.exclude.empty())
            dtype_excludes[o.label] = exclude;
    }
    m.attr("DTYPE_OPTIONS") = dtype_options;
    m.attr("DTYPE_EXCLUDES") = dtype_excludes;

    // ------------------------------------------------------------ entries
    frw::ClassBuilder(m, "SpecialSelector", ipywidgets.attr("VBox"),
                      "Base of the special entries of the ColumnPicker: the code that selects "
                      "the entry's columns (`get_df_code`, `get_columns_code`) and the names "
                      "it selects now (`columns`).")
        .def("__init__", &special_init)
        .property("columns", &special_columns,
                  "The selected column names, evaluated against the step's input frame.")
        .def("focus_dropdown", [](nb::object) -> nb::object { return nb::bool_(false); },
             "Whether the picker's dropdown keeps the focus (the entry needs no input).")
        .def("get_columns_code", &special_columns_code)
        .def("get_df_code", &abstract_df_code, "TO BE OVERRIDEN: the code of the sub-frame.")
        .finish(&SpecialSelector);

    frw::ClassBuilder(m, "DropdownItemSpecialSelector", SpecialSelector,
                      "A special entry that needs no input of its own.")
        .def("focus_dropdown", [](nb::object) -> nb::object { return nb::bool_(true); })
        .finish(&DropdownItemSpecialSelector);

    nb::dict selector_options;
    selector_options[ALL_COLUMNS] =
        frw::ClassBuilder(m, "AllColumns", DropdownItemSpecialSelector, "All columns.")
            .def("get_df_code", [](nb::object) -> nb::object { return df_old(); })
            .finish();
    for (const DtypeGroup &g : DTYPE_GROUPS) {
        const char *code = g.code;
        selector_options[g.label] =
            frw::ClassBuilder(m, g.cls, DropdownItemSpecialSelector, g.label)
                .def("get_df_code",
                     [code](nb::object) -> nb::object { return df_old() + nb::str(code); })
                .finish();
    }

    selector_options[COLUMNS_WITH_DTYPE] =
        frw::ClassBuilder(m, "ColumnsWithDtype", SpecialSelector,
                          "The columns of the data type chosen in its dropdown.")
            .def("__init__", &dtype_init)
            .def("get_df_code", &dtype_df_code)
            .finish(&ColumnsWithDtype);
    selector_options[COLUMNS_BY_REGEX] =
        frw::ClassBuilder(m, "ColumnsByRegex", SpecialSelector,
                          "The columns whose names match the typed regular expression; an "
                          "empty expression matches none.")
            .def("__init__", &regex_init)
            .def("get_df_code", &regex_df_code)
            .finish(&ColumnsByRegex);
    frw::ClassBuilder(m, "ColumnsByStringOperation", SpecialSelector,
                      "The columns whose names pass the string method `string_operation` "
                      "with the typed text.")
        .attr("string_operation", nb::str("TO BE OVERRIDEN"))
        .def("__init__", &string_operation_init)
        .def("get_df_code", &string_operation_df_code)
        .def("get_columns_code", &string_operation_columns_code)
        .finish(&ColumnsByStringOperation);
    struct StringEntry {
        const char *cls, *label, *method;
    };
    const StringEntry string_entries[] = {
        {"ColumnsThatStartWith", COLUMNS_THAT_START_WITH, "startswith"},
        {"ColumnsThatEndWith", COLUMNS_THAT_END_WITH, "endswith"},
        {"ColumnsThatContain", COLUMNS_THAT_CONTAIN, "contains"},
    };
    for (const StringEntry &e : string_entries)
        selector_options[e.label] = frw::ClassBuilder(m, e.cls, ColumnsByStringOperation, e.label)
                                        .attr("string_operation", nb::str(e.method))
                                        .finish();
    m.attr("SELECTOR_OPTIONS") = selector_options;

    // ------------------------------------------------------------ ColumnPicker
    frw::ClassBuilder(m, "ColumnPicker", ipywidgets.attr("VBox"),
                      "Choose columns by name, or by a special selection (all columns, a "
                      "data type, a regular expression, a string test on the names).\n\n"
                      "`value` gives the chosen names, `get_columns_code` code that yields "
                      "them and `get_df_code` code that yields their sub-frame, both written "
                      "against DF_OLD.")
        .def("__init__", &picker_init)
        .property("value", &picker_get_value, &picker_set_value,
                  "The chosen column names; a special selection is evaluated at each read.")
        .def("has_special_selector", &picker_has_special)
        .def("has_column_names", &picker_has_column_names)
        .def("get_columns_code", &picker_columns_code)
        .def("get_df_code", &picker_df_code)
        .def("_get_current_values", &picker_current_values)
        .def("_selection_changed", &picker_selection_changed)
        .def("_create_multi_select", &picker_create_multi_select, "value"_a.none() = nb::none(),
             "focus_after_init"_a.none() = true, "css_classes"_a.none() = nb::none())
        .def("_set_special_selector", &picker_set_special_selector,
             "special_name"_a.none() = nb::none(), "set_soft_value"_a.none() = false,
             "css_classes"_a.none() = nb::none())
        .finish(&ColumnPicker);
}
