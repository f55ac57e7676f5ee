// "Set values by conditions": one column gets a value in the rows where the
// row filter's conditions hold and, with the "else" part, another value in
// every other row. The frame keeps its name.
#include "dtype_groups.hpp"
#include "step_helpers.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

frw::ClassRef ValueAssignment;

const char *const NO_COLUMNS =
    "The dataframe has no columns.<br>Please choose a dataframe with a column to set values "
    "in";

// The name the code keeps the condition under, with the "else" part.
const char *const CONDITION_HELPER = "frondwise_condition";

nb::object html(const char *text) { return module_attr("widgets").attr("HTML")(text); }

bool has_form(nb::handle self) { return !self.attr("condition_section").is_none(); }

// The checkbox's observer, bound to its step with functools.partial.
void else_toggled(nb::object self, nb::object) {
    self.attr("_update_else_section")();
    self.attr("_maybe_update_code_preview")();
}

namespace value_assignment {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(ValueAssignment, self).attr("__init__")(*args, **kwargs);
    self.attr("column") = nb::none();
    nb::object df = self.attr("df");
    nb::object names = frw::builtin("list")(df.attr("columns"));
    // Every widget below needs a column: a frame without columns gets a
    // message instead of a form.
    if (nb::len(names) == 0) {
        for (const char *name : {"condition_section", "target_column_dropdown",
                                 "positive_value_box", "negative_value_box", "add_else_checkbox",
                                 "else_section", "positive_value_selector",
                                 "negative_value_selector"})
            self.attr(name) = nb::none();
        return;
    }
    self.attr("condition_section") = module_attr("ConditionSection")(
        self, df, self.attr("column"), "focus_after_init"_a = true);
    self.attr("target_column_dropdown") = module_attr("SingleColumnSelector")(
        "options"_a = names, "set_soft_value"_a = true, "width"_a = "md",
        "on_change"_a = self.attr("_update_value_selectors"));
    nb::object VBox = module_attr("widgets").attr("VBox");
    self.attr("positive_value_box") = VBox(nb::list());
    self.attr("negative_value_box") = VBox(nb::list());
    nb::object checkbox = frw::steps::checkbox("add 'else' value");
    checkbox.attr("observe")(frw::partial(module_attr("_else_toggled"), self), "names"_a = "value");
    self.attr("add_else_checkbox") = checkbox;
    self.attr("else_section") = VBox(nb::list());
    self.attr("_update_value_selectors")();
}

// The input frame, read through the step at each use, so that a step in the
// history does not keep it alive.
nb::object df(nb::object self) { return self.attr("get_df")(); }

void _update_value_selectors(nb::object self, nb::args, nb::kwargs) {
    nb::object df = self.attr("df");
    nb::object series = df[self.attr("target_column_dropdown").attr("value")];
    nb::object names = frw::builtin("list")(df.attr("columns"));
    nb::object ValueSelector = module_attr("ValueSelector");
    self.attr("positive_value_selector") =
        ValueSelector(self, "series"_a = series, "columns"_a = names);
    self.attr("positive_value_box").attr("children") =
        nb::make_tuple(self.attr("positive_value_selector"));
    self.attr("negative_value_selector") =
        ValueSelector(self, "series"_a = series, "columns"_a = names);
    self.attr("negative_value_box").attr("children") =
        nb::make_tuple(self.attr("negative_value_selector"));
    self.attr("_maybe_update_code_preview")();
}

void render(nb::object self) {
    self.attr("set_title")("Set values by conditions");
    if (!has_form(self)) {
        self.attr("set_content")(module_attr("notification")(NO_COLUMNS, "warning"));
        return;
    }
    self.attr("set_content")(html("<h4>If</h4>"), self.attr("condition_section"),
                             html("<h4>Set value of column</h4>"),
                             self.attr("target_column_dropdown"), html("<h4>To</h4>"),
                             self.attr("positive_value_box"), self.attr("add_else_checkbox"),
                             self.attr("else_section"));
}

void _update_else_section(nb::object self) {
    nb::list children;
    if (truthy(self.attr("add_else_checkbox").attr("value"))) {
        children.append(html("<h4>and otherwise to</h4>"));
        children.append(self.attr("negative_value_box"));
    }
    self.attr("else_section").attr("children") = children;
}

bool with_else(nb::handle self) {
    return truthy(self.attr("add_else_checkbox").attr("value"));
}

// pandas 2.2 gives a column another data type when a value of another type
// is set in it, and warns with this text that it will stop doing so; the
// step's run raises it as an error, so that both lines refuse such a value
// (pandas 3 raises a TypeError). A missing value in an integer column makes
// it float on both lines, without either.
const char *const INCOMPATIBLE_VALUE_WARNING = "Setting an item of incompatible dtype";

// The name the code keeps the condition under, with the "else" part.
nb::object condition_name(nb::handle self) {
    return frw::steps::helper_name(self, CONDITION_HELPER);
}

// With the "else" part the code binds the condition before it reads the
// values, so a typed value may read it too.
nb::object _names_bound_before_values(nb::object self) {
    nb::list names;
    if (has_form(self) && with_else(self))
        names.append(condition_name(self));
    return names;
}

// The index among the statements of the step's code of the store into the
// frame that raised `error` while the code ran, or -1 when the error came
// from elsewhere (the condition, a typed value). The run executes the code
// as a module, the first frame the error passed through; a store calls the
// frame's (or its indexer's) `__setitem__` straight from there, while a
// value's evaluation fails in the code itself or in what it calls.
long failed_store(nb::handle self, nb::handle error) {
    nb::object entry = error.attr("__traceback__");
    if (entry.is_none() ||
        !entry.attr("tb_frame").attr("f_code").attr("co_name").equal(nb::str("<module>")))
        return -1;
    nb::object next = entry.attr("tb_next");
    if (next.is_none() ||
        !next.attr("tb_frame").attr("f_code").attr("co_name").equal(nb::str("__setitem__")))
        return -1;
    long line = nb::cast<long>(entry.attr("tb_lineno"));
    nb::object statements =
        frw::import("ast").attr("parse")(self.attr("get_final_code")()).attr("body");
    long index = 0;
    for (nb::handle statement : statements) {
        if (nb::cast<long>(statement.attr("lineno")) <= line &&
            line <= nb::cast<long>(statement.attr("end_lineno")))
            return index;
        ++index;
    }
    return -1;
}

// Whether the text `text` reads as a number literal that a column of
// `group` holds: a whole number for integers, any number for other numbers.
bool number_for(nb::handle text, frw::steps::DtypeGroup group) {
    nb::object tree = frw::steps::parse_tree(nb::str(text).attr("strip")(), "eval");
    if (tree.is_none())
        return false;
    nb::object ast = frw::import("ast");
    nb::object body = tree.attr("body");
    if (frw::is_instance(body, ast.attr("UnaryOp")) &&
        (frw::is_instance(body.attr("op"), ast.attr("USub")) ||
         frw::is_instance(body.attr("op"), ast.attr("UAdd"))))
        body = body.attr("operand");
    if (!frw::is_instance(body, ast.attr("Constant")))
        return false;
    nb::handle kind = body.attr("value").type();
    if (kind.is(frw::builtin("int")))
        return true;
    return kind.is(frw::builtin("float")) && group != frw::steps::DtypeGroup::Integer;
}

// Refuses the value of `selector`, which the target column cannot hold,
// naming the column, its data type and the value (the empty text by those
// words). A number typed as a "string value" for a column of numbers is
// text there: the other value type takes it as a number.
[[noreturn]] void refuse_unfit_value(nb::handle self, nb::handle selector) {
    nb::object column = self.attr("target_column_dropdown").attr("value");
    nb::object dtype = self.attr("df")[column].attr("dtype");
    nb::object described = selector.attr("get_value_description")();
    nb::object value = nb::len(nb::str(described)) == 0
                           ? nb::object(nb::str("The empty text"))
                           : nb::object(nb::str("<b>{}</b>").format(described));
    nb::object text = selector.attr("value_input").attr("value");
    frw::steps::DtypeGroup group = frw::steps::classify_dtype(dtype);
    nb::object hint = nb::str("Please enter a value of that type, or change the column's data "
                              "type first with \"Change data type\"");
    if (selector.attr("type_dropdown").attr("value").equal(module_attr("STRING_VALUE")) &&
        frw::steps::is_number_group(group) && number_for(text, group))
        hint = nb::str("Please choose the value type <b>non-string value</b>, which takes "
                       "<b>{}</b> as a number")
                   .format(frw::escape(text));
    frw::raise_frondwise_error(
        nb::str("{} does not fit the column <b>{}</b>, whose data type is <b>{}</b>.<br>{}")
            .format(value, frw::escape(column), frw::escape(nb::str(dtype)), hint));
}

// Values in order (a list, a tuple, an array) set one value per row, each
// row in order: a store of another number of values than the rows it sets
// fails. Its rows and values are those of the indexer's `__setitem__` that
// raised `error`, which the message counts; returns when the store did not
// set a list of another length.
void refuse_values_of_another_length(nb::handle self, nb::handle error, nb::handle selector,
                                     bool other) {
    nb::object entry = error.attr("__traceback__").attr("tb_next");
    nb::object locals = entry.attr("tb_frame").attr("f_locals");
    nb::object key = locals.attr("get")("key"), value = locals.attr("get")("value");
    if (!nb::isinstance<nb::tuple>(key) || nb::len(key) != 2 || nb::isinstance<nb::str>(value) ||
        nb::isinstance<nb::bytes>(value) || nb::isinstance<nb::dict>(value) ||
        !truthy(frw::from("pandas.api.types", "is_list_like")(value)) ||
        !nb::hasattr(value, "__len__"))
        return;
    long rows = nb::cast<long>(frw::builtin("int")(
        frw::import("numpy").attr("count_nonzero")(nb::object(key[0]))));
    long values = nb::cast<long>(frw::builtin("len")(value));
    if (values == rows)
        return;
    nb::object count = nb::str("{:,} {}").format(values, values == 1 ? "value" : "values");
    nb::object column = frw::escape(self.attr("target_column_dropdown").attr("value"));
    if (rows == 0)
        frw::raise_frondwise_error(
            nb::str("<b>{}</b> has {}, and the condition holds in {} row of the column <b>{}</b>, "
                    "so no row takes a list's values.<br>Please type one value, or change the "
                    "condition")
                .format(selector.attr("get_value_description")(), count, other ? "every" : "no",
                        column));
    nb::object where = nb::str(other ? "the condition does not hold in {:,} {}"
                                     : "the condition holds in {:,} {}")
                           .format(rows, rows == 1 ? "row" : "rows");
    frw::raise_frondwise_error(
        nb::str("<b>{}</b> has {}, and {} of the column <b>{}</b>: a list gives each of these "
                "rows one value, in order.<br>Please type a list of {:,} values, or one value for "
                "all of them")
            .format(selector.attr("get_value_description")(), count, where, column, rows));
}

// The step's code runs once per Execute, the condition and the typed values
// with it, as the exported code does. A value that the target column cannot
// hold fails its store (pandas refuses a value of another type), and is
// refused with the value's name; any other failure goes through as it is.
nb::object get_result_df(nb::object self) {
    nb::object warnings = frw::import("warnings");
    nb::object guard = warnings.attr("catch_warnings")();
    guard.attr("__enter__")();
    nb::object result;
    try {
        warnings.attr("filterwarnings")("error", "message"_a = INCOMPATIBLE_VALUE_WARNING,
                                        "category"_a = frw::builtin("FutureWarning"));
        result = frw::super(ValueAssignment, self).attr("get_result_df")();
    } catch (nb::python_error &e) {
        guard.attr("__exit__")(nb::none(), nb::none(), nb::none());
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError) &&
            !e.matches(PyExc_FutureWarning))
            throw;
        long store = failed_store(self, e.value());
        if (store < 0)
            throw;
        // Without the "else" part the code is one store; with it, the
        // condition, the store of the value, then that of the other value.
        bool other = with_else(self) && store == 2;
        nb::object selector =
            self.attr(other ? "negative_value_selector" : "positive_value_selector");
        if (e.matches(PyExc_ValueError))
            refuse_values_of_another_length(self, e.value(), selector, other);
        refuse_unfit_value(self, selector);
    }
    guard.attr("__exit__")(nb::none(), nb::none(), nb::none());
    return result;
}

nb::object is_valid_transformation(nb::object self) {
    if (!has_form(self))
        frw::raise_frondwise_error(NO_COLUMNS);
    return self.attr("condition_section").attr("is_valid_condition")();
}

nb::object get_description(nb::object self) {
    nb::object conditions = self.attr("condition_section").attr("get_description")();
    nb::object name = frw::escape(self.attr("target_column_dropdown").attr("value"));
    nb::object value = self.attr("positive_value_selector").attr("get_value_description")();
    nb::object text = nb::str("<b>Set values</b> of {} to {} where {}")
                          .format(name, value, conditions);
    if (with_else(self))
        text = text + nb::str(" and otherwise to ") +
               nb::str(self.attr("negative_value_selector").attr("get_value_description")());
    return text;
}

nb::object get_code(nb::object self) {
    nb::object mask = nb::str(self.attr("condition_section").attr("get_code")());
    nb::object target = frw::to_code(self.attr("target_column_dropdown").attr("value"));
    nb::object value = nb::str(self.attr("positive_value_selector").attr("get_value_code")());
    nb::object df_old = module_attr("DF_OLD");
    if (!with_else(self))
        return nb::str("{}.loc[{}, {}] = {}").format(df_old, mask, target, value);
    nb::object other = nb::str(self.attr("negative_value_selector").attr("get_value_code")());
    // Rows where a nullable condition is missing count as "other" rows, so
    // that every row gets one of the two values. The condition is taken once,
    // before the first assignment can change what it reads, under a helper
    // name that the code deletes again.
    return nb::str("{5} = ({1}).fillna(False)\n"
                   "{0}.loc[{5}, {2}] = {3}\n"
                   "{0}.loc[~{5}, {2}] = {4}\n"
                   "del {5}")
        .format(df_old, mask, target, value, other, condition_name(self));
}

// The step's code failed: a condition whose comparison fails on the value
// its typed code gives says so, as in Filter rows.
void _explain_failure(nb::object self, nb::object exception) {
    if (has_form(self))
        self.attr("condition_section").attr("_explain_failure")(exception);
}

} // namespace value_assignment

void define_ValueAssignment(nb::module_ &m) {
    namespace c = value_assignment;
    frw::ClassBuilder(m, "ValueAssignment", module_attr("Transformation"),
                      "Update column values based on boolean condition.")
        .property("df", &c::df, "The step's input frame.")
        .def("__init__", &c::__init__)
        .def("_update_value_selectors", &c::_update_value_selectors)
        .def("render", &c::render)
        .def("_update_else_section", &c::_update_else_section)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("_names_bound_before_values", &c::_names_bound_before_values)
        .def("get_result_df", &c::get_result_df)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .def("_explain_failure", &c::_explain_failure, "exception"_a.none(),
             "Refuses a condition whose comparison fails on the value its typed code gives.")
        .finish(&ValueAssignment);
}

void define_functions(nb::module_ &m) {
    m.def("_else_toggled", &else_toggled, "step"_a.none(), "change"_a.none());
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "string_to_code"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification"});
    bind_from(m, "frondwise.transformations.step_components",
              {"ValueSelector", "SingleColumnSelector", "STRING_VALUE"});
    bind_from(m, "frondwise.transformations.row_filter", {"ConditionSection"});
}

} // namespace

NB_MODULE(value_assignment, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_functions(m);
    define_ValueAssignment(m);
}
