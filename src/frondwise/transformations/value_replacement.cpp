// "Replace exact values": one exact cell value by another, in one column or
// in every column of the frame, which keeps its name.
//
// "[All columns]" is an option whose value is a marker tuple, never a column
// name, so a column that happens to be named like it (or like the constant)
// can still be chosen on its own.
#include "column_choice.hpp"
#include "typed_values.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

frw::ClassRef ValueReplacement;

const char *const REPLACE_IN_ALL_COLUMNS_STRING = "FROND_REPLACE_IN_ALL_COLUMNS";
const char *const ALL_COLUMNS_LABEL = "[All columns]";

const char *const HINT =
    "<b>Cannot do what you want?</b><br>\n"
    "    <ul>\n"
    "        <li>If you want to <b>replace substrings</b>, please use 'String "
    "manipulations'.</li>\n"
    "        <li>If you want to <b>change values based on a condition</b>, please use "
    "'Set/Update values'.</li>\n"
    "    </ul>";

nb::object html(const char *text) { return module_attr("widgets").attr("HTML")(text); }

nb::object all_columns_value() {
    return frw::steps::special_value(nb::str(REPLACE_IN_ALL_COLUMNS_STRING));
}

// The option label of a column: its name, marked when it reads like the
// all-columns entry.
nb::object column_label(nb::handle name) {
    return frw::steps::column_label(name, nb::str(name).equal(nb::str(ALL_COLUMNS_LABEL)));
}

// pandas 2.2's replace gives an object column whose values all become
// numbers, dates or truth values a new type, and renames the categories of a
// categorical column when it finds one of them; it warns that it will stop
// doing either, and pandas 3 does neither. Where this pandas does so, an
// object column is replaced under pandas' own opt-in to the coming
// behaviour, which keeps the column's type as pandas 3 does, and a
// categorical column gets the replacement written with mask, which keeps its
// categories. Either way replace itself finds the cells everywhere else: a
// missing value of any kind (np.nan, pd.NA, a variable holding NaN) finds
// every missing cell, a list or a tuple finds each of its values. A text put
// into an object column leaves text there, which no pandas converts, and a
// text that is no category changes no category: those stay a plain replace.
bool replace_converts_objects() {
    static int answer = -1;
    return frw::steps::fails_or_warns_once(
        answer, "lambda: pd.Series([None], dtype=object).replace(float('nan'), 0)");
}

bool replace_renames_categories() {
    static int answer = -1;
    return frw::steps::fails_or_warns_once(
        answer, "lambda: pd.Series(pd.Categorical(['a', 'b'])).replace('a', 'b')");
}

const char *const KEEPING_OBJECTS =
    "with pd.option_context('future.no_silent_downcasting', True):\n    ";

bool masks(nb::handle self, nb::handle series) {
    nb::object dtype = series.attr("dtype");
    if (!frw::is_instance(dtype, frw::from("pandas", "CategoricalDtype")) ||
        !replace_renames_categories())
        return false;
    nb::object find = self.attr("find_value");
    if (!truthy(find.attr("should_quote_value")()))
        return true;
    nb::object categories = series.attr("cat").attr("categories");
    return truthy(categories.attr("__contains__")(find.attr("value_input").attr("value")));
}

// Whether replacing in an object column needs the opt-in that keeps its type.
bool keeps_objects(nb::handle self, nb::handle series) {
    return replace_converts_objects() &&
           truthy(frw::from("pandas.api.types", "is_object_dtype")(series.attr("dtype"))) &&
           !truthy(self.attr("replace_value").attr("should_quote_value")());
}

// "<selection> = <selection>.replace(<find>, <replacement>)", under the
// opt-in that keeps object columns where `keeping` says so.
nb::object replace_code(nb::handle self, nb::handle selection, bool keeping) {
    nb::object line = nb::str("{0} = {0}{1}").format(selection, self.attr("get_code_suffix")());
    return keeping ? nb::object(nb::str(KEEPING_OBJECTS) + line) : line;
}

// A value as replace reads its code: one value, values in order (a list, or
// a tuple in parentheses), or a set, whose values have no order. Values in
// order come with the code of each value, unless one is unpacked (`*rest`):
// then the form cannot count them. A text is one value.
struct TypedValues {
    enum Kind { One, Ordered, Unordered } kind = One;
    bool counted = false;
    nb::list entries;
};

TypedValues typed_values(nb::handle selector) {
    TypedValues values;
    if (truthy(selector.attr("should_quote_value")()))
        return values;
    nb::object code = selector.attr("get_value_code")();
    nb::object tree = frw::steps::parse_tree(code, "eval");
    if (tree.is_none())
        return values;
    nb::object ast = frw::import("ast");
    nb::object body = tree.attr("body");
    if (frw::is_instance(body, ast.attr("Set"))) {
        values.kind = TypedValues::Unordered;
        return values;
    }
    if (!frw::is_instance(body, ast.attr("List")) && !frw::is_instance(body, ast.attr("Tuple")))
        return values;
    values.kind = TypedValues::Ordered;
    values.counted = true;
    for (nb::handle entry : body.attr("elts")) {
        if (frw::is_instance(entry, ast.attr("Starred"))) {
            values.counted = false;
            values.entries = nb::list();
            break;
        }
        values.entries.append(ast.attr("get_source_segment")(code, entry));
    }
    return values;
}

// "1 value", "3 values".
nb::object values_text(size_t n) {
    return nb::str("{} value{}").format(n, n == 1 ? "" : "s");
}

// Refuses values to find and replacements that replace cannot pair: several
// replacements for one value to find (pandas pairs the replacements with
// values to find, each at its place), a set on either side of such a
// pairing, or lists of different lengths. Several values to find with one
// replacement replace each of them.
// Several replacements are typed (a "non-string value"); a category that is
// a tuple is one replacement.
TypedValues replacements(nb::handle replace_value) {
    if (!replace_value.attr("type_dropdown").attr("value").equal(module_attr("NON_STRING_VALUE")))
        return TypedValues();
    return typed_values(replace_value);
}

void refuse_unpaired_values(nb::handle self) {
    nb::object find_value = self.attr("find_value"), replace_value = self.attr("replace_value");
    TypedValues with = replacements(replace_value);
    if (with.kind == TypedValues::One)
        return;
    TypedValues find = typed_values(find_value);
    nb::object find_text = find_value.attr("get_value_description")();
    nb::object with_text = replace_value.attr("get_value_description")();
    if (find.kind == TypedValues::One)
        frw::raise_frondwise_error(
            nb::str("The replacement <b>{}</b> is several values, and the value to find <b>{}</b> "
                    "is one: several replacements need a list of values to find of the same "
                    "length, each replaced by the replacement at its place.<br>Please type the "
                    "values to find as a list{}, or one value as the replacement")
                .format(with_text, find_text,
                        with.counted
                            ? nb::object(nb::str(" of ") + values_text(nb::len(with.entries)))
                            : nb::object(nb::str(""))));
    if (find.kind == TypedValues::Unordered || with.kind == TypedValues::Unordered) {
        bool find_is_set = find.kind == TypedValues::Unordered;
        frw::raise_frondwise_error(
            nb::str("<b>{}</b> is a set, whose values have no order, so they cannot be paired "
                    "with the {} <b>{}</b>.<br>Please type the {} as a list, in brackets")
                .format(find_is_set ? find_text : with_text,
                        find_is_set ? "replacements" : "values to find",
                        find_is_set ? with_text : find_text,
                        find_is_set ? "values to find" : "replacements"));
    }
    size_t finds = nb::len(find.entries), replacements = nb::len(with.entries);
    if (find.counted && with.counted && finds != replacements)
        frw::raise_frondwise_error(
            nb::str("The replacement <b>{}</b> has {}, and the values to find <b>{}</b> are {}: "
                    "each value to find is replaced by the replacement at its place.<br>Please "
                    "type {} as the replacement, or one value that replaces them all")
                .format(with_text, values_text(replacements), find_text, finds,
                        values_text(finds)));
}

// "<selection> = <selection>.mask(<cells that hold the value>, <replacement>)"
// for a categorical column or a list of such columns, the cells found as
// replace finds a category: missing cells by isna, several values by isin,
// one by equality. Values to find paired with replacements are masked one
// pair after the other, each finding its cells in the values as they were
// (as replace does).
nb::object mask_code(nb::handle self, nb::handle selection) {
    nb::object find = self.attr("find_value");
    TypedValues what = typed_values(find), with = replacements(self.attr("replace_value"));
    if (with.kind == TypedValues::Ordered) {
        refuse_unpaired_values(self);
        if (!what.counted || !with.counted)
            frw::raise_frondwise_error(
                "The values to find and the replacements are paired by their places, and a "
                "value unpacked with <b>*</b> has no place the form can see.<br>Please type the "
                "values one by one");
        nb::object chain = nb::borrow(selection);
        for (size_t i = 0; i < nb::len(what.entries); ++i)
            chain = chain + nb::str(".mask({}.isin([{}]), {})")
                                .format(selection, what.entries[i], with.entries[i]);
        return nb::str("{} = {}").format(selection, chain);
    }
    nb::object cells;
    if (find.attr("type_dropdown").attr("value").equal(module_attr("MISSING_VALUE")))
        cells = nb::str(selection) + nb::str(".isna()");
    else
        cells = nb::str(what.kind != TypedValues::One ? "{}.isin({})" : "{}.eq({})")
                    .format(selection, find.attr("get_value_code")());
    return nb::str("{0} = {0}.mask({1}, {2})")
        .format(selection, cells, self.attr("replace_value").attr("get_value_code")());
}

namespace value_replacement {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(ValueReplacement, self).attr("__init__")(*args, **kwargs);
    self.attr("column") = nb::none();
    nb::list options;
    options.append(nb::make_tuple(ALL_COLUMNS_LABEL, all_columns_value()));
    for (nb::handle name : self.attr("df").attr("columns"))
        options.append(nb::make_tuple(column_label(name), name));
    self.attr("column_dropdown") = module_attr("SingleColumnSelector")(
        "placeholder"_a = "Choose column(s)", "value"_a = nb::none(), "options"_a = options,
        "set_soft_value"_a = true, "focus_after_init"_a = true, "width"_a = "md",
        "on_change"_a = self.attr("_on_column_change"));
    nb::object VBox = module_attr("widgets").attr("VBox");
    self.attr("find_value_box") = VBox();
    self.attr("replace_value_box") = VBox();
    self.attr("_on_column_change")();
}

// The input frame, read through the step at each use, so that a step in the
// history does not keep it alive.
nb::object df(nb::object self) { return self.attr("get_df")(); }

void _update_value_selectors(nb::object self) {
    nb::object ValueSelector = module_attr("ValueSelector");
    if (truthy(self.attr("_replacing_in_all_columns")())) {
        self.attr("find_value") = ValueSelector(self);
        self.attr("replace_value") = ValueSelector(self);
    } else {
        nb::object series = self.attr("df")[self.attr("column")];
        self.attr("find_value") = ValueSelector(self, "series"_a = series);
        self.attr("replace_value") = ValueSelector(self, "series"_a = series);
    }
    // replace(None, ...) finds nothing: a missing value is its own value type.
    self.attr("find_value").attr("_frw_refuses_none") = true;
    self.attr("find_value_box").attr("children") = nb::make_tuple(self.attr("find_value"));
    self.attr("replace_value_box").attr("children") = nb::make_tuple(self.attr("replace_value"));
    self.attr("_maybe_update_code_preview")();
}

// The form lays out its own Execute button; the focus frame keeps key
// presses in it from reaching the notebook's shortcuts.
void render(nb::object self) {
    self.attr("set_title")("Replace exact values");
    nb::list children;
    children.append(html("<h4>In</h4>"));
    children.append(self.attr("column_dropdown"));
    children.append(html("<h4>Find the exact value</h4>"));
    children.append(self.attr("find_value_box"));
    children.append(html("<h4>And replace with</h4>"));
    children.append(self.attr("replace_value_box"));
    children.append(html("<br>"));
    // Like every form: whether Execute adds a step or edits the newest one.
    children.append(self.attr("_frw_edit_state_notice"));
    children.append(self.attr("execute_button"));
    children.append(html("<br>"));
    children.append(module_attr("notification")(HINT));
    self.attr("_show_edit_state")();
    nb::object box = module_attr("widgets").attr("VBox")(children);
    self.attr("outlet").attr("set_content")(module_attr("FocusFrame")(nb::make_tuple(box)));
}

nb::object _replacing_in_all_columns(nb::object self) {
    return nb::bool_(self.attr("column").equal(all_columns_value()));
}

void _on_column_change(nb::object self, nb::args, nb::kwargs) {
    self.attr("column") = self.attr("column_dropdown").attr("value");
    self.attr("_update_value_selectors")();
}

nb::object get_column_description(nb::object self) {
    if (truthy(self.attr("_replacing_in_all_columns")()))
        return nb::str("all columns");
    return nb::str("'{}'").format(frw::escape(self.attr("column")));
}

nb::object get_description(nb::object self) {
    return nb::str("<b>Replace</b> {} with {} in {}")
        .format(self.attr("find_value").attr("get_value_description")(),
                self.attr("replace_value").attr("get_value_description")(),
                self.attr("get_column_description")());
}

nb::object is_valid_transformation(nb::object self) {
    frw::steps::require_columns(self, "replace values in");
    refuse_unpaired_values(self);
    return nb::bool_(true);
}

// The typed text of a value selector, where it is typed code (a "non-string
// value"); None otherwise.
nb::object typed_text(nb::handle selector) {
    if (!selector.attr("type_dropdown").attr("value").equal(module_attr("NON_STRING_VALUE")))
        return nb::none();
    return selector.attr("value_input").attr("value");
}

// A dataframe is no value to find or to replace with: replace reads it as
// values by column label, and fails on a column or finds nothing in the
// frame's other columns.
[[noreturn]] void refuse_frame(nb::handle selector, nb::handle text, const char *why) {
    frw::steps::refuse_typed_value(
        text, selector.attr("_column"), nb::str(why),
        nb::str("Please type one value, such as <code>0</code> or <code>np.nan</code>, or a "
                "variable that holds one."));
}

// What a typed name holds is looked up, never run: a variable holding None
// as the value to find finds nothing (replace reads None as no value to find
// at all, and fails), as the typed None is refused; a dataframe, the frame's
// own or a variable's, is no one value on either side. Other code that gives
// None or a dataframe is refused when replace fails on it (_explain_failure).
void _check_before_running(nb::object self) {
    for (const char *side : {"find_value", "replace_value"}) {
        nb::object selector = self.attr(side);
        nb::object text = typed_text(selector);
        if (text.is_none())
            continue;
        nb::object held = frw::steps::named_value(self, text);
        if (!held.is_valid())
            continue;
        if (held.is_none() && nb::str(side).equal(nb::str("find_value")))
            frw::steps::refuse_none(text, selector.attr("_column"),
                                    frw::steps::CHOOSE_MISSING_VALUE);
        if (frw::is_instance(held, frw::from("pandas", "DataFrame")))
            refuse_frame(selector, text, "it is a dataframe, not one value");
    }
}

// pandas refuses to put a value of another type into a column of nullable
// truth values or numbers ("Invalid value '0' for dtype 'boolean'"), or a
// value that is no text into a text column of pandas 2.2 ("Cannot set
// non-string value '0' into a StringArray."): the failed step names the
// value and the column instead. A value to find that turned out to be None
// fails replace (its pattern is then the `regex` argument): it gets the
// refusal of a typed None. Code that gives a dataframe (or another mapping:
// a Series, a dict) as the value to find or the replacement fails replace in
// a column, which reads it as values by column label: it gets the refusal
// of a typed frame.
void _explain_failure(nb::object self, nb::object exception) {
    nb::object text = nb::str(exception);
    if (frw::is_instance(exception, frw::builtin("ValueError"))) {
        bool finds = truthy(text.attr("__contains__")("dict-like"));
        if (!finds && !truthy(text.attr("__contains__")("dict-value")))
            return;
        nb::object selector = self.attr(finds ? "find_value" : "replace_value");
        nb::object typed = typed_text(selector);
        if (!typed.is_none())
            refuse_frame(selector, typed,
                         "it gives a dataframe, a Series or a dict, which replace reads as "
                         "values by label, not one value");
        return;
    }
    if (!frw::is_instance(exception, frw::builtin("TypeError")))
        return;
    nb::object find_text = typed_text(self.attr("find_value"));
    if (!find_text.is_none() && truthy(text.attr("startswith")("'regex' must be")))
        frw::steps::refuse_none(find_text, self.attr("find_value").attr("_column"),
                                frw::steps::CHOOSE_MISSING_VALUE);
    bool not_text = truthy(text.attr("startswith")("Cannot set non-string value"));
    if (!not_text && !truthy(text.attr("startswith")("Invalid value")))
        return;
    nb::object value = self.attr("replace_value").attr("get_value_description")();
    const char *ask = not_text ? "Please choose the value type <b>string value</b> for a text, "
                                 "or change the column's data type first with \"Change data "
                                 "type\""
                               : "Please enter a value of that type, or change the column's data "
                                 "type first with \"Change data type\"";
    if (truthy(self.attr("_replacing_in_all_columns")()))
        frw::raise_frondwise_error(
            nb::str("<b>{}</b> does not fit every column of the dataframe (pandas: <i>{}</i>).<br>{}, "
                    "or choose the column to replace in")
                .format(value, frw::escape(text), ask));
    nb::object column = self.attr("column");
    frw::raise_frondwise_error(
        nb::str("<b>{}</b> does not fit the column <b>{}</b>, whose data type is <b>{}</b>.<br>{}")
            .format(value, frw::escape(column),
                    frw::escape(nb::str(self.attr("df")[column].attr("dtype"))), ask));
}

nb::object get_code_suffix(nb::object self) {
    return nb::str(".replace({}, {})")
        .format(self.attr("find_value").attr("get_value_code")(),
                self.attr("replace_value").attr("get_value_code")());
}

nb::object get_code(nb::object self) {
    nb::object df = self.attr("df");
    if (!truthy(self.attr("_replacing_in_all_columns")())) {
        nb::object column = self.attr("column");
        nb::object selection = frw::steps::column_access_code(column);
        nb::object series = df[column];
        if (masks(self, series))
            return mask_code(self, selection);
        return replace_code(self, selection, keeps_objects(self, series));
    }
    nb::list masked, replaced;
    bool keeping = false;
    for (nb::handle column : df.attr("columns")) {
        nb::object series = df[column];
        if (masks(self, series)) {
            masked.append(column);
            continue;
        }
        replaced.append(column);
        keeping = keeping || keeps_objects(self, series);
    }
    if (nb::len(masked) == 0)
        return replace_code(self, module_attr("DF_OLD"), keeping);
    nb::object code = mask_code(self, frw::steps::column_access_code(masked));
    if (nb::len(replaced) == 0)
        return code;
    return code + nb::str("\n") +
           replace_code(self, frw::steps::column_access_code(replaced), keeping);
}

} // namespace value_replacement

void define_ValueReplacement(nb::module_ &m) {
    namespace c = value_replacement;
    frw::ClassBuilder(m, "ValueReplacement", module_attr("Transformation"),
                      "Substitute *exact* cell values in one or all columns.")
        .property("df", &c::df, "The step's input frame.")
        .def("__init__", &c::__init__)
        .def("_update_value_selectors", &c::_update_value_selectors)
        .def("render", &c::render)
        .def("_replacing_in_all_columns", &c::_replacing_in_all_columns)
        .def("_on_column_change", &c::_on_column_change)
        .def("get_column_description", &c::get_column_description)
        .def("get_description", &c::get_description)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("_check_before_running", &c::_check_before_running,
             "Refuses a typed name that holds None as the value to find, or a dataframe.")
        .def("_explain_failure", &c::_explain_failure, "exception"_a.none(),
             "Names a replacement that does not fit the column, a value to find that is "
             "None, or a dataframe typed as a value.")
        .def("get_code_suffix", &c::get_code_suffix)
        .def("get_code", &c::get_code)
        .finish(&ValueReplacement);
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    m.attr("REPLACE_IN_ALL_COLUMNS_STRING") = REPLACE_IN_ALL_COLUMNS_STRING;
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "string_to_code"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification"});
    bind_from(m, "frondwise.widgets.focus_frame", {"FocusFrame"});
    bind_from(m, "frondwise.transformations.step_components",
              {"ValueSelector", "SingleColumnSelector", "MISSING_VALUE", "NON_STRING_VALUE"});
}

} // namespace

NB_MODULE(value_replacement, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_ValueReplacement(m);
}
