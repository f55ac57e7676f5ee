// "Replace exact values": one exact cell value by another, in one column or
// in every column of the frame, which keeps its name.
//
// "[All columns]" is an option whose value is a marker tuple, never a column
// name, so a column that happens to be named like it (or like the constant)
// can still be chosen on its own.
#include "column_choice.hpp"
#include "value_replacement_values.hpp"

namespace {

using namespace replacement;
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
// missing value finds every missing cell (written np.nan where pandas would
// find no missing number by it, see find_code), a list or a tuple finds each
// of its values. A text put into an object column leaves text there, which
// no pandas converts, and a text that is no category changes no category:
// those stay a plain replace. So does a pattern to find (re.compile) that
// the form reads as one: replace puts what it makes of the values the
// pattern finds into their cells, which keeps the categories (and fails on
// a value that is none of them).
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

// Whether replace renames categories on this pandas and `series` is a
// categorical column: a column whose categories the code keeps where replace
// finds values in it.
bool keeps_categories_of(nb::handle series) {
    return frw::is_instance(series.attr("dtype"), frw::from("pandas", "CategoricalDtype")) &&
           replace_renames_categories();
}

// Whether the code masks the column `column` (its values `series`): a
// categorical column where replace would rename categories and finds a
// value there as the form reads it: a text among its categories, a missing
// value, typed code other than a pattern, or, for values by column label,
// values that the form reads the column's label to find.
bool masks(nb::handle self, nb::handle column, nb::handle series) {
    if (!keeps_categories_of(series))
        return false;
    nb::object find = self.attr("find_value");
    if (truthy(find.attr("should_quote_value")())) {
        nb::object categories = series.attr("cat").attr("categories");
        return truthy(categories.attr("__contains__")(find.attr("value_input").attr("value")));
    }
    FindReading reading(self);
    if (reading.kind == Finds::Pattern)
        return false;
    if (reading.kind != Finds::ByColumn)
        return true;
    FindReading::Entry entry = reading.entry(column);
    return entry.code.is_valid() && entry.kind != Finds::Pattern;
}

// Whether replacing in an object column needs the opt-in that keeps its type.
bool keeps_objects(nb::handle self, nb::handle series) {
    return replace_converts_objects() &&
           truthy(frw::from("pandas.api.types", "is_object_dtype")(series.attr("dtype"))) &&
           !truthy(self.attr("replace_value").attr("should_quote_value")());
}

// "<selection> = <values>", under the opt-in that keeps object columns
// where `keeping` says so.
nb::object assignment(nb::handle selection, nb::handle values, bool keeping) {
    nb::object line = nb::str("{} = {}").format(selection, values);
    return keeping ? nb::object(nb::str(KEEPING_OBJECTS) + line) : line;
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
    if (typed_text(replace_value).is_none())
        return TypedValues();
    return typed_values(replace_value, replace_value.attr("get_value_code")());
}

void refuse_unpaired_values(nb::handle self) {
    nb::object find_value = self.attr("find_value"), replace_value = self.attr("replace_value");
    TypedValues with = replacements(replace_value);
    if (with.kind == TypedValues::One)
        return;
    TypedValues find = typed_values(find_value, find_code(self));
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

// "<selection>.mask(<cells that hold the value>, <replacement>)" for the
// categorical columns `columns` at `selection`, the cells found as replace
// finds a category: missing cells by isna, several values (a list-like,
// also one a typed name holds) by isin, a text or a category by equality,
// and a value typed as code by isin too, which finds the missing cells by
// any missing value (float('nan'), pd.NA) as replace does, where equality
// finds none. Values by column label find in each column the values of its
// label (a frame's isin takes them by column). Values to find paired with
// replacements are masked one pair after the other, each finding its cells
// in the values as they were (as replace does).
nb::object masked_expression(nb::handle self, nb::handle selection, nb::handle columns) {
    nb::object find = self.attr("find_value"), code = find_code(self);
    TypedValues what = typed_values(find, code), with = replacements(self.attr("replace_value"));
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
        return chain;
    }
    nb::object replacement = self.attr("replace_value").attr("get_value_code")();
    FindReading reading(self);
    if (reading.kind == Finds::ByColumn) {
        nb::list by_column;
        for (nb::handle column : columns) {
            FindReading::Entry entry = reading.entry(column);
            by_column.append(nb::str(entry.kind == Finds::Several ? "{}: {}" : "{}: [{}]")
                                 .format(frw::to_code(column), entry.code));
        }
        return nb::str("{}.mask({}.isin({{{}}}), {})")
            .format(selection, selection, nb::str(", ").attr("join")(by_column), replacement);
    }
    const char *cells = finds_missing(self)             ? "{}.isna()"
                        : reading.kind == Finds::Several ? "{}.isin({})"
                        : !typed_text(find).is_none()    ? "{}.isin([{}])"
                                                         : "{}.eq({})";
    return nb::str("{}.mask({}, {})")
        .format(selection, nb::str(cells).format(selection, code), replacement);
}

// What the code puts into the column `column` (its values `series`) at
// `selection`: its values replaced, or masked for a categorical column
// (masks).
nb::object replaced_expression(nb::handle self, nb::handle column, nb::handle selection,
                               nb::handle series) {
    if (masks(self, column, series))
        return masked_expression(self, selection, nb::make_tuple(column));
    return nb::str(selection) + self.attr("get_code_suffix")();
}

// The columns the step replaces in: every column of the frame, or the
// chosen one.
nb::list columns_replaced(nb::handle self) {
    nb::list columns;
    if (truthy(self.attr("_replacing_in_all_columns")()))
        for (nb::handle column : self.attr("df").attr("columns"))
            columns.append(column);
    else
        columns.append(self.attr("column"));
    return columns;
}

// "the column <b>a</b>", "the columns <b>a</b>, <b>b</b>".
nb::object columns_text(nb::handle columns) {
    nb::list names;
    for (nb::handle column : columns)
        names.append(nb::str("<b>{}</b>").format(frw::escape(column)));
    return nb::str(nb::len(names) == 1 ? "the column {}" : "the columns {}")
        .format(nb::str(", ").attr("join")(names));
}

// "whose data type is <b>string</b>" of `columns` of the step's frame
// ("whose data types are" for several).
nb::object whose_data_types(nb::handle self, nb::handle columns) {
    nb::list dtypes;
    for (nb::handle column : columns) {
        nb::object dtype = nb::str("<b>{}</b>").format(
            frw::escape(nb::str(self.attr("df")[column].attr("dtype"))));
        if (!truthy(dtypes.attr("__contains__")(dtype)))
            dtypes.append(dtype);
    }
    return nb::str("whose data type{} {}")
        .format(nb::len(dtypes) == 1 ? " is" : "s are", nb::str(", ").attr("join")(dtypes));
}

// Typed code that gives, once it runs, a missing value by which pandas finds
// no missing number (missing_but_no_nan), which the form could not read
// before (find_code writes the others np.nan), would leave the missing
// values of a column of numbers where they are: refused, naming the columns
// whose missing values it leaves as pandas' replace finds them (a column
// whose missing values all stay missing). A categorical column the code
// masks (masks) finds its missing cells with isin, by any missing value.
void refuse_missing_values_left(nb::handle self, nb::handle value, nb::handle text) {
    nb::object missing;
    for (nb::handle entry : values_of(value))
        if (missing_but_no_nan(entry)) {
            missing = nb::borrow(entry);
            break;
        }
    if (!missing.is_valid())
        return;
    nb::object df = self.attr("df"), marker = frw::builtin("object")();
    nb::list left;
    for (nb::handle column : columns_replaced(self)) {
        nb::object series = df[column];
        if (masks(self, column, series))
            continue;
        nb::object gaps = series.attr("isna")().attr("sum")();
        if (!truthy(gaps))
            continue;
        nb::object kept;
        try {
            kept = series.attr("replace")(missing, marker).attr("isna")().attr("sum")();
        } catch (nb::python_error &e) {
            // A column that takes no new value (categories, nullable truth
            // values) finds its missing values by pd.NA and pd.NaT too; it
            // fails on the step's own replacement, if at all.
            if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError))
                throw;
            continue;
        }
        if (kept.equal(gaps))
            left.append(column);
    }
    if (nb::len(left) == 0)
        return;
    frw::steps::refuse_typed_value(
        text, self.attr("find_value").attr("_column"),
        nb::str("it gives <b>{}</b>, by which pandas finds none of the missing values of {}")
            .format(frw::escape(nb::repr(missing)), columns_text(left)),
        nb::str("Please choose the value type <b>missing value</b>, or type "
                "<code>np.nan</code>."));
}

// pandas 2.2 gives a column of Python objects the type of its values (float64
// for numbers) once a pattern (re.compile) is among the values to find,
// whatever the pattern finds, also under the opt-in with which the code
// keeps the column's type everywhere else (keeps_objects); pandas 3 keeps
// it. Refused, naming the columns whose type the code's replace changes.
void refuse_objects_a_pattern_converts(nb::handle self, nb::handle value, nb::handle text) {
    if (!replace_converts_objects())
        return;
    nb::object is_re = frw::from("pandas.api.types", "is_re");
    bool pattern = false;
    for (nb::handle entry : values_of(value))
        pattern = pattern || truthy(is_re(entry));
    if (!pattern)
        return;
    nb::object df = self.attr("df");
    nb::object is_object_dtype = frw::from("pandas.api.types", "is_object_dtype");
    nb::list objects;
    for (nb::handle column : columns_replaced(self))
        if (truthy(is_object_dtype(df[column].attr("dtype"))))
            objects.append(column);
    if (nb::len(objects) == 0)
        return;
    nb::object selection = frw::steps::column_access_code(objects);
    nb::object keeping = frw::import("pandas").attr("option_context")(
        "future.no_silent_downcasting", true);
    keeping.attr("__enter__")();
    nb::object replaced;
    try {
        replaced = self.attr("eval_code")(selection + self.attr("get_code_suffix")());
    } catch (nb::python_error &) {
        keeping.attr("__exit__")(nb::none(), nb::none(), nb::none());
        throw;
    }
    keeping.attr("__exit__")(nb::none(), nb::none(), nb::none());
    nb::list changed, types;
    for (nb::handle column : objects) {
        nb::object dtype = frw::builtin("str")(replaced[column].attr("dtype"));
        if (dtype.equal(nb::str("object")))
            continue;
        changed.append(column);
        if (!truthy(types.attr("__contains__")(dtype)))
            types.append(dtype);
    }
    if (nb::len(changed) == 0)
        return;
    frw::steps::refuse_typed_value(
        text, self.attr("find_value").attr("_column"),
        nb::str("it gives a pattern (<code>re.compile</code>), and with a pattern to find this "
                "pandas changes the data type of {} from <b>object</b> (Python objects) to "
                "<b>{}</b>, whatever the pattern finds")
            .format(columns_text(changed), frw::escape(nb::str(", ").attr("join")(types))),
        nb::str("Please type the exact value to find, or change the column's data type first "
                "with \"Change data type\"."));
}

// Whether the pattern `pattern` finds a value that the categorical column
// `series` holds.
bool pattern_finds_in(nb::handle pattern, nb::handle series) {
    // The categories the column holds, as Python objects, each once.
    nb::object held = frw::from("pandas", "Series")(
        series.attr("cat").attr("remove_unused_categories")().attr("cat").attr("categories"),
        "dtype"_a = "object");
    nb::object marker = frw::builtin("object")();
    return truthy(held.attr("replace")(pattern, marker).attr("eq")(marker).attr("any")());
}

// Where pandas 2.2 would rename the categories a replace finds, the code
// keeps them with mask (masks), which finds exact values. A pattern to find
// that the form reads as one is replaced by replace itself; typed code that
// gives a pattern only when it runs (an item of a list, a function's result)
// is written into a mask, which finds nothing by it, where pandas' replace
// replaces the values the pattern matches. (Among the values of a list,
// pandas' replace too finds a pattern as an exact value.) Refused where a
// categorical column the code masks holds such a value; a pattern that finds
// none there runs.
void refuse_categories_a_pattern_misses(nb::handle self, nb::handle value, nb::handle text) {
    if (!truthy(frw::from("pandas.api.types", "is_re")(value)))
        return;
    nb::object df = self.attr("df");
    nb::list missed;
    for (nb::handle column : columns_replaced(self)) {
        nb::object series = df[column];
        if (masks(self, column, series) && pattern_finds_in(value, series))
            missed.append(column);
    }
    if (nb::len(missed) == 0)
        return;
    frw::steps::refuse_typed_value(
        text, self.attr("find_value").attr("_column"),
        nb::str("it gives a pattern (<code>re.compile</code>) only when it runs, and {} of "
                "data type <b>category</b> {} values the pattern finds, which this pandas would "
                "leave as they are: the code that keeps their categories, written before the "
                "value runs, finds exact values only")
            .format(columns_text(missed), nb::len(missed) == 1 ? "holds" : "hold"),
        nb::str("Please type the pattern as a call of <code>re.compile</code> or a variable "
                "that holds it, type the exact values to find, or change the data type first "
                "with \"Change data type\"."));
}

// Of the columns the step replaces in that `selects(series)` takes, those
// where the code's own replacement, tried in each column alone, fails with
// an error that `fails(error)` takes for the failure being explained. In
// all columns each is tried as a frame of one column, as the code replaces
// the frame (which reads a dict to find by column label).
template <class Selects, class Fails>
nb::list columns_where_code_fails(nb::handle self, Selects selects, Fails fails) {
    nb::object df = self.attr("df");
    bool all_columns = truthy(self.attr("_replacing_in_all_columns")());
    nb::list failing;
    for (nb::handle column : columns_replaced(self)) {
        nb::object series = df[column];
        if (!selects(series))
            continue;
        nb::object selection = nb::borrow(column);
        if (all_columns) {
            nb::list alone;
            alone.append(column);
            selection = alone;
        }
        try {
            self.attr("eval_code")(
                replaced_expression(self, column, frw::steps::column_access_code(selection),
                                    series));
        } catch (nb::python_error &e) {
            // Only the failure being explained names a column; the step's
            // code failed on it, and any other failure of one column alone
            // is not it.
            if (fails(e))
                failing.append(column);
        }
    }
    return failing;
}

// Whether the error `e` is a TypeError whose message begins with one of
// `failures`.
bool fails_with(nb::python_error &e, std::initializer_list<const char *> failures) {
    if (!e.matches(PyExc_TypeError))
        return false;
    nb::object text = nb::str(e.value());
    for (const char *failure : failures)
        if (truthy(text.attr("startswith")(failure)))
            return true;
    return false;
}

// The columns where the code's own replacement fails with a TypeError whose
// message begins with one of `failures` (columns_where_code_fails).
template <class Selects>
nb::list columns_failing(nb::handle self, Selects selects,
                         std::initializer_list<const char *> failures) {
    return columns_where_code_fails(self, selects,
                                    [&](nb::python_error &e) { return fails_with(e, failures); });
}

// A replacement that is none of a categorical column's categories fails
// pandas' replace (and the mask of pandas 2.2) in a column that holds a value
// to find: pandas puts no new category into a column. With a pattern to
// find, what fails is what the pattern makes of the values it finds (a text
// replacement replaces the part of each value that it matches). The failed
// step names the categorical columns where it fails.
const char *const NEW_CATEGORY = "Cannot setitem on a Categorical with a new category";
// A value of another type put into a column of nullable truth values or
// numbers, and a value that is no text into a text column of pandas 2.2,
// one at a time or all those a pattern finds at once.
const char *const INVALID_VALUE = "Invalid value";
const char *const NON_STRING_VALUE = "Cannot set non-string value";
const char *const NOT_STRINGS = "Must provide strings";

void refuse_new_categories(nb::handle self) {
    nb::object CategoricalDtype = frw::from("pandas", "CategoricalDtype");
    nb::list failing = columns_failing(
        self,
        [&](nb::handle series) { return frw::is_instance(series.attr("dtype"), CategoricalDtype); },
        {NEW_CATEGORY});
    if (nb::len(failing) == 0)
        return;
    bool one = nb::len(failing) == 1;
    bool all_columns = truthy(self.attr("_replacing_in_all_columns")());
    bool pattern = finds_pattern(self);
    frw::raise_frondwise_error(
        nb::str("<b>{}</b> does not fit {}, whose data type is <b>category</b>: {} none of {} "
                "categories, and replace adds no category to a column.<br>Please choose a "
                "replacement {} one of them, {}change the data type first with \"Change data "
                "type\"{}")
            .format(self.attr("replace_value").attr("get_value_description")(),
                    columns_text(failing),
                    pattern ? "with it the pattern makes values that are" : "it is",
                    one ? "the column's" : "their",
                    pattern ? "with which the pattern makes" : "that is",
                    all_columns ? "" : "or ", all_columns ? ", or choose the column to replace in"
                                                          : ""));
}

// pandas 2.2 compares a text column of its own (data type string) with
// each of several values to find (a list, a tuple, a set, or those a dict
// gives a column) and fails on a pattern (re.compile) among them, whatever
// the column holds; pandas 3, and pandas 2.2 in other columns, find such a
// pattern as an exact value, which no text is. The failed step names the
// columns where it fails and the ways that run: the pattern alone, which
// replace runs on the values it finds, or the values without it.
const char *const PATTERN_AMONG_VALUES = "object of type 're.Pattern' has no len()";

void refuse_patterns_among_values(nb::handle self) {
    nb::object find = self.attr("find_value");
    nb::object text = typed_text(find);
    if (text.is_none())
        return;
    nb::list failing =
        columns_failing(self, [](nb::handle) { return true; }, {PATTERN_AMONG_VALUES});
    if (nb::len(failing) == 0)
        return;
    bool all_columns = truthy(self.attr("_replacing_in_all_columns")());
    frw::steps::refuse_typed_value(
        text, find.attr("_column"),
        nb::str("it gives several values to find with a pattern (<code>re.compile</code>) "
                "among them, which this pandas fails to compare with {}, {}")
            .format(all_columns ? columns_text(failing) : nb::object(nb::str("the column")),
                    whose_data_types(self, failing)),
        nb::str("Please type the pattern alone to replace the values it finds, or the exact "
                "values to find without it (among several values pandas finds a pattern as an "
                "exact value, which no text is), {}or change the data type first with "
                "\"Change data type\".")
            .format(all_columns ? "choose the column to replace in, " : ""));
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

// A dataframe is no value to find or to replace with: replace reads it as
// values by column label, and fails on a column or finds nothing in the
// frame's other columns.
[[noreturn]] void refuse_frame(nb::handle selector, nb::handle text, const char *why) {
    frw::steps::refuse_typed_value(
        text, selector.attr("_column"), nb::str(why),
        nb::str("Please type one value, such as <code>0</code> or <code>np.nan</code>, or a "
                "variable that holds one."));
}

// What typed code that gives values by label where a column's value is due
// (a dataframe, a Series or a dict) gets from pandas' replace: a failure.
const char *const GIVES_VALUES_BY_LABEL =
    "it gives a dataframe, a Series or a dict, which replace reads as values by label, not one "
    "value";

// "one value (of type <b>str</b>)", "several values (of type
// <b>frozenset</b>)", "values by column label (of type <b>Series</b>)": what
// replace reads in `value`.
nb::object values_given(nb::handle value) {
    const char *what = "one value";
    switch (finds_by(value)) {
    case Finds::Several:
        what = "several values";
        break;
    case Finds::ByColumn:
        what = "values by column label";
        break;
    case Finds::One:
    case Finds::Pattern:
        break;
    }
    return nb::str("{} (of type <b>{}</b>)")
        .format(what, frw::escape(frw::builtin("type")(value).attr("__name__")));
}

// The code that keeps the categories of a categorical column on pandas 2.2
// (masks) is written before the typed value to find runs, as the form reads
// it (FindReading). Where replace reads what the value gives otherwise in
// such a column (several values where the form reads one or the other way
// round, values by column label where the form reads none or cannot read
// the labels, a pattern given only when it runs), the mask would fail or
// find other cells than replace, or the column would go to replace, which
// renames the categories it finds: refused, naming the columns where that
// happens and what the value gives. Values by label as a column's value
// fail pandas' replace itself, on both lines: refused as a frame is.
void refuse_values_read_otherwise(nb::handle self, nb::handle value, nb::handle text) {
    if (!replace_renames_categories())
        return;
    FindReading reading(self);
    Finds given = finds_by(value);
    if (reading.kind == Finds::Pattern || given == Finds::Pattern)
        return; // replace runs the pattern, or refuse_categories_a_pattern_misses
    bool by_column = given == Finds::ByColumn;
    nb::object df = self.attr("df");
    nb::list misread;
    bool pattern = false;
    for (nb::handle column : columns_replaced(self)) {
        nb::object series = df[column];
        if (!keeps_categories_of(series))
            continue;
        // What replace finds in the column.
        nb::object found = nb::borrow(value);
        if (by_column) {
            if (frw::find_label(value.attr("keys")(), column) < 0)
                found = nb::object();
            else
                found = value[column];
        }
        Finds how = found.is_valid() ? finds_by(found) : Finds::One;
        if (found.is_valid() && how == Finds::ByColumn)
            refuse_frame(self.attr("find_value"), text, GIVES_VALUES_BY_LABEL);
        bool right;
        if (!masks(self, column, series)) {
            // replace renames the categories it finds; values that isin
            // cannot look up (a list among them) it compares item by item,
            // where the form cannot tell what it finds
            right = !found.is_valid() || how == Finds::Pattern;
            if (!right)
                try {
                    right = !truthy(series.attr("isin")(how == Finds::Several
                                                            ? found
                                                            : nb::object(nb::make_tuple(found)))
                                        .attr("any")());
                } catch (nb::python_error &e) {
                    if (!e.matches(PyExc_TypeError))
                        throw;
                }
        } else if ((reading.kind == Finds::ByColumn) != by_column || !found.is_valid()) {
            right = false;
        } else {
            Finds written = by_column ? reading.entry(column).kind : reading.kind;
            right = how == written || (how == Finds::Pattern && !pattern_finds_in(found, series));
            pattern = pattern || (!right && how == Finds::Pattern);
        }
        if (!right)
            misread.append(column);
    }
    if (nb::len(misread) == 0)
        return;
    const char *way = pattern ? "the pattern as a call of <code>re.compile</code> or a variable "
                                "that holds it, "
                      : given == Finds::ByColumn
                          ? "the values by column label in braces, such as <code>{'a': "
                            "0}</code>, or a variable that holds them, "
                      : given == Finds::Several
                          ? "the values in brackets, such as <code>[0, 1]</code>, or a "
                            "variable that holds them, "
                          : "the value itself, or a variable that holds it, ";
    frw::steps::refuse_typed_value(
        text, self.attr("find_value").attr("_column"),
        nb::str("it gives {} only when it runs, and the code that keeps the categories of {} "
                "(data type <b>category</b>) on this pandas, written before the value runs, "
                "does not find in {} what replace finds")
            .format(values_given(value), columns_text(misread),
                    nb::len(misread) == 1 ? "it" : "them"),
        nb::str("Please type {}or change the data type first with \"Change data type\".")
            .format(way));
}

// What a typed name holds is looked up, never run: a variable holding None
// as the value to find finds nothing (replace reads None as no value to find
// at all, and fails), as the typed None is refused; a dataframe, the frame's
// own or a variable's, is no one value on either side. Other code that gives
// None or a dataframe is refused when replace fails on it (_explain_failure).
// Then the typed value to find is run, as the code will run it: a missing
// value by which pandas would find no missing number, and a pattern that
// would change the type of a column of Python objects, or find nothing in a
// categorical column where the form could not read it as one, are refused
// (refuse_missing_values_left,
// refuse_objects_a_pattern_converts, refuse_categories_a_pattern_misses).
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
    // The typed value to find, now that Execute runs typed code.
    nb::object text = typed_text(self.attr("find_value"));
    if (text.is_none())
        return;
    nb::object value = self.attr("eval_code")(find_code(self));
    refuse_missing_values_left(self, value, text);
    refuse_objects_a_pattern_converts(self, value, text);
    refuse_categories_a_pattern_misses(self, value, text);
    refuse_values_read_otherwise(self, value, text);
}

// Several values to find with a list-like or an unhashable value among them
// (a list of lists, a list holding a dict, a 2-D array), or values by
// column label that give a column such values, fail pandas' replace in a
// column whose values it compares with them item by item: a categorical
// column on pandas 3, pandas' own text, nullable numbers or truth values,
// as the pandas line has it, Python objects where such a value holds no
// item or several; where pandas 2.2 would rename categories, the mask that
// keeps them fails on an unhashable value. Which columns fail is pandas'
// to say: the failed step is refused naming the columns where the code
// fails alone (a replacement that does not fit one is explained first),
// and what the value to find holds. Where pandas compares a column with
// such a value and runs (a list of tuples in Python objects or categories),
// the step runs as pandas does.
void refuse_values_not_plain(nb::handle self) {
    nb::object find = self.attr("find_value");
    nb::object text = typed_text(find);
    if (text.is_none())
        return;
    nb::object value = self.attr("eval_code")(find_code(self));
    nb::object held = first_value_not_plain(value);
    if (!held.is_valid())
        return;
    bool all_columns = truthy(self.attr("_replacing_in_all_columns")());
    nb::list failing;
    if (all_columns)
        failing = columns_where_code_fails(
            self, [](nb::handle) { return true; },
            [](nb::python_error &e) {
                return (e.matches(PyExc_ValueError) || e.matches(PyExc_TypeError) ||
                        e.matches(PyExc_IndexError)) &&
                       !fails_with(e, {NEW_CATEGORY, INVALID_VALUE, NON_STRING_VALUE,
                                       NOT_STRINGS});
            });
    else
        failing.append(self.attr("column"));
    nb::object where =
        nb::len(failing) == 0
            ? nb::object(nb::str("the values of the dataframe"))
            : nb::object(nb::str("the values of {}, {}")
                             .format(all_columns ? columns_text(failing)
                                                 : nb::object(nb::str("the column")),
                                     whose_data_types(self, failing)));
    bool others_run = all_columns && nb::len(failing) > 0 &&
                      nb::len(failing) < nb::len(columns_replaced(self));
    frw::steps::refuse_typed_value(
        text, find.attr("_column"),
        nb::str("it gives {} with <b>{}</b> (of type <b>{}</b>) among them, which this pandas "
                "fails to compare with {}")
            .format(values_given(value), frw::escape(frw::from("reprlib", "repr")(held)),
                    frw::escape(frw::builtin("type")(held).attr("__name__")), where),
        nb::str("Please type the values to find as one list of plain values, such as "
                "<code>['a', 'b']</code>, or a variable that holds one{}.")
            .format(others_run ? ", or choose the column to replace in" : ""));
}

// The failures of pandas' replace that a TypeError of the step's code
// names: the explanations of _explain_failure, each refusing where the
// failure is its own.
void explain_type_error(nb::handle self, nb::handle text) {
    auto starts = [&](const char *failure) { return truthy(text.attr("startswith")(failure)); };
    if (starts(NEW_CATEGORY))
        refuse_new_categories(self);
    nb::object find_text = typed_text(self.attr("find_value"));
    if (!find_text.is_none() && starts("'regex' must be"))
        frw::steps::refuse_none(find_text, self.attr("find_value").attr("_column"),
                                frw::steps::CHOOSE_MISSING_VALUE);
    if (starts(PATTERN_AMONG_VALUES))
        refuse_patterns_among_values(self);
    bool not_text = starts(NON_STRING_VALUE) || starts(NOT_STRINGS);
    if (!not_text && !starts(INVALID_VALUE))
        return;
    nb::object value = self.attr("replace_value").attr("get_value_description")();
    const char *ask = not_text ? "Please choose the value type <b>string value</b> for a text, "
                                 "or change the column's data type first with \"Change data "
                                 "type\""
                               : "Please enter a value of that type, or change the column's data "
                                 "type first with \"Change data type\"";
    bool all_columns = truthy(self.attr("_replacing_in_all_columns")());
    nb::list columns;
    if (all_columns) {
        // Such columns are of pandas' own data types (not numpy's), and not
        // categories.
        nb::object np_dtype = frw::from("numpy", "dtype");
        nb::object CategoricalDtype = frw::from("pandas", "CategoricalDtype");
        auto selects = [&](nb::handle series) {
            nb::object dtype = series.attr("dtype");
            return !frw::is_instance(dtype, np_dtype) && !frw::is_instance(dtype, CategoricalDtype);
        };
        columns = not_text ? columns_failing(self, selects, {NON_STRING_VALUE, NOT_STRINGS})
                           : columns_failing(self, selects, {INVALID_VALUE});
        if (nb::len(columns) == 0)
            frw::raise_frondwise_error(
                nb::str("<b>{}</b> does not fit every column of the dataframe (pandas: "
                        "<i>{}</i>).<br>{}, or choose the column to replace in")
                    .format(value, frw::escape(text), ask));
    } else {
        columns.append(self.attr("column"));
    }
    frw::raise_frondwise_error(
        nb::str("<b>{}</b> does not fit {}, {}.<br>{}{}")
            .format(value, columns_text(columns), whose_data_types(self, columns), ask,
                    all_columns ? ", or choose the column to replace in" : ""));
}

// pandas refuses to put a value of another type into a column of nullable
// truth values or numbers ("Invalid value '0' for dtype 'boolean'"), or a
// value that is no text into a text column of pandas 2.2, one at a time
// ("Cannot set non-string value '0' into a StringArray.") or all those a
// pattern finds at once ("Must provide strings."): the failed step names the
// value and the columns where it fails instead. A value to find that turned
// out to be None fails replace (its pattern is then the `regex` argument):
// it gets the refusal of a typed None. Code that gives a dataframe (or
// another mapping: a Series, a dict) as the value to find or the
// replacement fails replace in a column, which reads it as values by column
// label: it gets the refusal of a typed frame. A replacement that is no
// category of a categorical column it goes into is refused naming the
// column (refuse_new_categories), and so are several values to find with a
// pattern among them where pandas 2.2 fails on it in a text column
// (refuse_patterns_among_values). Several values to find with a list or
// another value that is no plain value among them are refused naming the
// columns where they fail (refuse_values_not_plain).
void _explain_failure(nb::object self, nb::object exception) {
    nb::object text = nb::str(exception);
    if (frw::is_instance(exception, frw::builtin("ValueError"))) {
        bool finds = truthy(text.attr("__contains__")("dict-like"));
        if (finds || truthy(text.attr("__contains__")("dict-value"))) {
            nb::object selector = self.attr(finds ? "find_value" : "replace_value");
            nb::object typed = typed_text(selector);
            if (!typed.is_none())
                refuse_frame(selector, typed, GIVES_VALUES_BY_LABEL);
            return;
        }
    } else if (frw::is_instance(exception, frw::builtin("TypeError"))) {
        explain_type_error(self, text);
    } else if (!frw::is_instance(exception, frw::builtin("IndexError"))) {
        return;
    }
    refuse_values_not_plain(self);
}

nb::object get_code_suffix(nb::object self) {
    return nb::str(".replace({}, {})")
        .format(find_code(self), self.attr("replace_value").attr("get_value_code")());
}

nb::object get_code(nb::object self) {
    nb::object df = self.attr("df");
    if (!truthy(self.attr("_replacing_in_all_columns")())) {
        nb::object column = self.attr("column");
        nb::object selection = frw::steps::column_access_code(column);
        nb::object series = df[column];
        return assignment(selection, replaced_expression(self, column, selection, series),
                          keeps_objects(self, series));
    }
    nb::list masked, replaced;
    bool keeping = false;
    for (nb::handle column : df.attr("columns")) {
        nb::object series = df[column];
        if (masks(self, column, series)) {
            masked.append(column);
            continue;
        }
        replaced.append(column);
        keeping = keeping || keeps_objects(self, series);
    }
    nb::object suffix = self.attr("get_code_suffix")();
    if (nb::len(masked) == 0)
        return assignment(module_attr("DF_OLD"), module_attr("DF_OLD") + suffix, keeping);
    nb::object selection = frw::steps::column_access_code(masked);
    nb::object code = assignment(selection, masked_expression(self, selection, masked), false);
    if (nb::len(replaced) == 0)
        return code;
    selection = frw::steps::column_access_code(replaced);
    return code + nb::str("\n") + assignment(selection, selection + suffix, keeping);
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
             "Refuses a typed name that holds None as the value to find, or a dataframe; a "
             "value to find that would leave missing numbers, change the type of a column "
             "of Python objects or, a pattern given only when it runs, find nothing in a "
             "categorical column.")
        .def("_explain_failure", &c::_explain_failure, "exception"_a.none(),
             "Names a replacement that does not fit the columns or is none of their "
             "categories, a value to find that is None, several values to find with a pattern "
             "or a value that is no plain value among them that the columns cannot be compared "
             "with, or a dataframe typed as a value.")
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
