// "Encode as category codes": each chosen column gets an integer-coded twin
// named by a suffix. Missing values get a code the user types; the codes
// follow the values' frequency (most common value = 0, ties by first
// appearance) or, unticked, their sort order. The frame keeps its name.
#include "column_choice.hpp"
#include "dtype_groups.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

frw::ClassRef CategoryCodes;

nb::object html(const char *text) { return module_attr("widgets").attr("HTML")(text); }

void refresh(nb::object step, nb::args) { step.attr("_maybe_update_code_preview")(); }

// The typed code for missing values as Python reads it, or None when it is
// not an integer.
nb::object missing_value_code(nb::handle self) {
    nb::object text = self.attr("na_sentinel").attr("value");
    try {
        return frw::builtin("int")(text);
    } catch (nb::python_error &) {
        // Whatever int() refuses is answered with the same message.
        return nb::none();
    }
}

nb::object chosen_columns(nb::handle self) {
    try {
        return self.attr("columns").attr("value");
    } catch (nb::python_error &e) {
        frw::raise_frondwise_error(nb::str("The selection of columns cannot be evaluated:<br>") +
                                   frw::escape(nb::borrow(e.value())));
    }
}

// What a value is, in words: the kinds of values that a column of Python
// objects may mix (a truth value sorts among numbers).
nb::object kind_of(nb::handle value) {
    using namespace frw::steps::value_kinds;
    nb::object type = nb::borrow(value.type());
    unsigned kind = kind_of_type(type);
    if (kind == 0)
        return nb::str("values of type {}").format(frw::escape(type.attr("__name__")));
    if (kind == KIND_DATETIME)
        return nb::str("dates");
    return nb::str(kind_name(kind == KIND_BOOL ? unsigned(KIND_NUMBER) : kind));
}

// Sorted codes need values that sort together. pandas sorts text apart from
// the other values, and numbers among themselves, but it cannot order dates
// among numbers (or time spans, tuples, ...): such a column is refused
// naming two kinds it mixes.
void refuse_values_that_do_not_sort(nb::handle df, nb::handle column) {
    nb::object series = df[column];
    if (frw::steps::classify_dtype(series.attr("dtype")) != frw::steps::DtypeGroup::Object)
        return;
    nb::object pd = frw::import("pandas");
    nb::object distinct = pd.attr("Series")(pd.attr("unique")(series.attr("dropna")()),
                                            "dtype"_a = "object");
    try {
        distinct.attr("factorize")("sort"_a = true);
        return;
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_TypeError))
            throw;
    }
    nb::list kinds;
    for (nb::handle value : distinct) {
        if (nb::isinstance<nb::str>(value) || nb::isinstance<nb::bytes>(value))
            continue;
        nb::object kind = kind_of(value);
        if (!truthy(kinds.attr("__contains__")(kind)))
            kinds.append(kind);
        if (nb::len(kinds) == 2)
            break;
    }
    nb::object mix = nb::len(kinds) == 2
                         ? nb::object(nb::str("{} and {}").format(kinds[0], kinds[1]))
                         : nb::object(nb::str("values of several kinds"));
    frw::raise_frondwise_error(
        nb::str("The column <b>{}</b> holds {}, which cannot be sorted together.<br>Please tick "
                "<b>Sort label codes (most common value = 0)</b> to number the values by how "
                "often they occur, or change the column's data type first with \"Change data "
                "type\"")
            .format(frw::escape(column), mix));
}

namespace category_codes {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(CategoryCodes, self).attr("__init__")(*args, **kwargs);
    nb::object preview = frw::partial(module_attr("_refresh"), self);
    self.attr("columns") = module_attr("ColumnPicker")(
        "transformation"_a = self, "focus_after_init"_a = true,
        "set_all_columns_as_default"_a = false, "width"_a = nb::none(), "on_change"_a = preview);
    nb::object Text = module_attr("Text");
    self.attr("na_sentinel") = Text("value"_a = "-1", "description"_a = "Code for missing values:",
                                    "execute"_a = self, "on_change"_a = preview);
    self.attr("new_column_suffix") =
        Text("value"_a = "_label", "description"_a = "Suffix for new column name:",
             "execute"_a = self, "on_change"_a = preview);
    nb::object box = frw::steps::checkbox("Sort label codes (most common value = 0)");
    box.attr("value") = true;
    box.attr("observe")(preview, "names"_a = "value");
    self.attr("sort_label_codes") = box;
}

void render(nb::object self) {
    self.attr("set_title")("CategoryCodes");
    self.attr("set_content")(html("Encode the columns"), self.attr("columns"), html("<br>"),
                             self.attr("sort_label_codes"), self.attr("na_sentinel"),
                             self.attr("new_column_suffix"));
}

nb::object is_valid_transformation(nb::object self) {
    if (missing_value_code(self).is_none())
        frw::raise_frondwise_error(
            nb::str("The code for the missing values needs to be an integer (e.g. 0, 1, -1, "
                    "etc).<br>\n            It seems like the current value ({}) is not an "
                    "integer.<br>\n            Please adjust the value")
                .format(frw::escape(self.attr("na_sentinel").attr("value"))));
    // The codes are 64-bit integers: a code beyond them cannot be stored.
    nb::object limits = frw::import("numpy").attr("iinfo")("int64");
    nb::object code = missing_value_code(self);
    if (truthy(code.attr("__lt__")(limits.attr("min"))) ||
        truthy(code.attr("__gt__")(limits.attr("max"))))
        frw::raise_frondwise_error(
            nb::str("The code for the missing values, <b>{}</b>, is outside the range of 64-bit "
                    "integers, {:,} to {:,}.<br>Please type a smaller code such as -1")
                .format(frw::escape(self.attr("na_sentinel").attr("value")), limits.attr("min"),
                        limits.attr("max")));
    nb::object picker = self.attr("columns");
    nb::object columns = chosen_columns(self);
    bool by_name = !nb::hasattr(picker, "has_column_names") ||
                   truthy(picker.attr("has_column_names")());
    if (by_name)
        frw::steps::require_columns_chosen(columns);
    frw::steps::require_chosen(columns, "No columns match the selection",
                               "change the selection so that it contains at least one column.");
    nb::object df = self.attr("get_df")();
    frw::steps::refuse_unhashable_columns(df, columns, "encode them as codes");
    if (!truthy(self.attr("sort_label_codes").attr("value"))) {
        for (nb::handle column : columns)
            if (truthy(df.attr("columns").attr("__contains__")(column)))
                refuse_values_that_do_not_sort(df, column);
    }
    return nb::bool_(true);
}

nb::object get_description(nb::object) { return nb::str("CategoryCodes"); }

// Per column pandas' codes, -1 for a missing value: of the sorted values,
// or by frequency, where the codes by first appearance are numbered again
// by falling count (the stable sort keeps ties in order of first
// appearance; the codes are numbers, which every pandas hashes alike). A
// last line puts the chosen code in place of -1.
nb::object get_code(nb::object self) {
    nb::list lines;
    for (nb::handle column : chosen_columns(self)) {
        nb::object suffix = self.attr("new_column_suffix").attr("value");
        bool by_frequency = truthy(self.attr("sort_label_codes").attr("value"));
        nb::object code = missing_value_code(self);
        // Code that is not an integer is refused at Execute; the preview
        // shows it as text.
        nb::object missing = code.is_none()
                                 ? nb::object(frw::to_code(self.attr("na_sentinel").attr("value")))
                                 : nb::object(frw::builtin("str")(code));
        nb::object target = frw::steps::column_access_code(nb::str(column) + nb::str(suffix));
        nb::object source = frw::steps::column_access_code(column);
        lines.append(nb::str("{} = {}.factorize(sort={})[0]")
                         .format(target, source, by_frequency ? "False" : "True"));
        if (by_frequency)
            lines.append(nb::str("{0} = ({0}.value_counts().drop(-1, errors='ignore')\n"
                                 "    .sort_index().sort_values(ascending=False, kind='stable')\n"
                                 "    .index.get_indexer({0}))")
                             .format(target));
        if (!missing.equal(nb::str("-1")))
            lines.append(nb::str("{0} = {0}.replace(-1, {1})").format(target, missing));
    }
    return nb::str("\n").attr("join")(lines);
}

} // namespace category_codes

void define_CategoryCodes(nb::module_ &m) {
    namespace c = category_codes;
    frw::ClassBuilder(m, "CategoryCodes", module_attr("Transformation"),
                      "Turn a categoric column into numeric integer codes (factorize).")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&CategoryCodes);
}

void define_functions(nb::module_ &m) {
    m.def("_refresh", &refresh, "step"_a.none(), "args"_a);
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "string_to_code"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
    bind_from(m, "frondwise.widgets.text", {"Text"});
    bind_from(m, "frondwise.transformations.column_picker", {"ColumnPicker"});
}

} // namespace

NB_MODULE(category_codes, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_functions(m);
    define_CategoryCodes(m);
}
