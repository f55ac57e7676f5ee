// "Set values by conditions": one column gets a value in the rows where the
// row filter's conditions hold and, with the "else" part, another value in
// every other row. The frame keeps its name.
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

// Whether setting `value` in the `rows` of a copy of the column keeps its
// data type. pandas 3 refuses a value of another type with a TypeError;
// pandas 2.2 turns the column into another type with a FutureWarning, raised
// here as an error so that both lines answer alike. A missing value in an
// integer column makes it float without either, as it does in the step.
bool fits(nb::handle trial, nb::handle column, nb::handle rows, nb::handle value) {
    nb::object warnings = frw::import("warnings");
    nb::object guard = warnings.attr("catch_warnings")();
    guard.attr("__enter__")();
    bool ok = true;
    try {
        warnings.attr("simplefilter")("error", frw::builtin("FutureWarning"));
        trial.attr("loc")[nb::make_tuple(rows, column)] = value;
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError) &&
            !e.matches(PyExc_FutureWarning)) {
            guard.attr("__exit__")(nb::none(), nb::none(), nb::none());
            throw;
        }
        ok = false;
    }
    guard.attr("__exit__")(nb::none(), nb::none(), nb::none());
    return ok;
}

// Refuses a value that the target column cannot hold, before the step's code
// runs, naming the column, its data type and the value. The condition and
// the value are evaluated, so Execute asks this, never the preview.
void _check_before_running(nb::object self) {
    nb::object column = self.attr("target_column_dropdown").attr("value");
    nb::object df = self.attr("df");
    nb::object mask = self.attr("eval_code")(self.attr("condition_section").attr("get_code")());
    // A condition that gives no column of truth values fails in the step's
    // own code, with its own message.
    if (!frw::is_instance(mask, frw::from("pandas", "Series")))
        return;
    nb::object rows = mask.attr("fillna")(false).attr("astype")("bool");
    nb::list selectors;
    selectors.append(nb::make_tuple(self.attr("positive_value_selector"), rows));
    if (with_else(self))
        selectors.append(nb::make_tuple(self.attr("negative_value_selector"), ~rows));
    nb::list one;
    one.append(column);
    for (nb::handle entry : selectors) {
        nb::object selector = entry[0];
        nb::object value = self.attr("eval_code")(selector.attr("get_value_code")());
        nb::object trial = df[one].attr("copy")();
        if (fits(trial, column, entry[1], value))
            continue;
        frw::raise_frondwise_error(
            nb::str("<b>{}</b> does not fit the column <b>{}</b>, whose data type is "
                    "<b>{}</b>.<br>Please enter a value of that type, or change the column's "
                    "data type first with \"Change data type\"")
                .format(selector.attr("get_value_description")(), frw::escape(column),
                        frw::escape(nb::str(df[column].attr("dtype")))));
    }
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
        .format(df_old, mask, target, value, other,
                frw::steps::helper_name(self, CONDITION_HELPER));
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
        .def("_check_before_running", &c::_check_before_running)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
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
              {"ValueSelector", "SingleColumnSelector"});
    bind_from(m, "frondwise.transformations.row_filter", {"ConditionSection"});
}

} // namespace

NB_MODULE(value_assignment, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_functions(m);
    define_ValueAssignment(m);
}
