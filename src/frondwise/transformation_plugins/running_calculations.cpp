// Running calculations as plug-ins: the percentage change from row to row,
// the cumulative product and the cumulative sum of a number column, over the
// whole column or within groups of rows, written to one new column. The base
// NumericTransformation finds the frame's number columns once (the number
// group, so durations stay out) and shows a form only when there is one.
#include "../transformations/dtype_groups.hpp"
#include "column_family.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

// Filled by finish() in define_NumericTransformation. init uses it for super(), and
// define_calculations uses it as the first base, so that definition must run before the
// calculations are defined.
frw::ClassRef NumericTransformation;

// Gives column_family the attribute names it works through. find_columns stores the eligible
// columns under numeric_columns, asks has_numeric_columns, and then calls the init hook. render
// calls the render hook or shows the message.
const column_family::Family NUMBER_FAMILY = {
    "numeric_columns", "has_numeric_columns", "init_numeric_transformation",
    "render_numeric_transformation",
    "<b>Error:</b> Currently, the dataframe contains no numeric columns."};

// ---------------------------------------------------------------- NumericTransformation

namespace numeric_transformation {

// The default for both hooks does nothing, so a subclass that overrides neither still builds and
// renders without failing.
void hook(nb::object) {}

// The base constructor must run first, because find_columns reads the frame through get_df. The
// init hook then runs only when at least one column of the Number group was found.
void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(NumericTransformation, self).attr("__init__")(*args, **kwargs);
    auto [include, exclude] = frw::steps::select_dtypes_lists({frw::steps::DtypeGroup::Number});
    column_family::find_columns(self, NUMBER_FAMILY, include, exclude);
}

void render(nb::object self) { column_family::render(self, NUMBER_FAMILY); }

// Returns a Python bool that is true when numeric_columns is non-empty. find_columns and render
// both use it to choose between the form and the error message.
nb::object has_numeric_columns(nb::object self) {
    return column_family::has_columns(self, NUMBER_FAMILY);
}

// Suggests a new column name of the form column_suffix: column "price" with suffix "cumsum" gives
// "price_cumsum". A None column, meaning nothing is picked, gives the empty string and clears the
// field.
void user_changed_column_input(nb::object self, nb::object column, nb::object suffix) {
    nb::object name = nb::str("");
    if (!column.is_none())
        name = nb::str("{}_{}").format(column, suffix);
    self.attr("set_column")(name);
}

} // namespace numeric_transformation

void define_NumericTransformation(nb::module_ &m) {
    namespace n = numeric_transformation;
    frw::ClassBuilder(
        m, "NumericTransformation", m.attr("Transformation"),
        "\n    Acts like a decorator for Transformation plugins. It makes sure that the decorated\n"
        "    Transformation plugin is only rendered if there are numeric columns the data.\n\n"
        "    Attention: NumericTransformation _must_ come before TransformationPlugin when\n"
        "    inheriting from both.\n    ")
        .def("init_numeric_transformation", &n::hook, "TO BE OVERIDDEN by any child")
        .def("render_numeric_transformation", &n::hook, "TO BE OVERIDDEN by any child")
        .def("__init__", &n::init)
        .def("render", &n::render)
        .def("has_numeric_columns", &n::has_numeric_columns)
        .def("user_changed_column_input", &n::user_changed_column_input, "column"_a.none(),
             "suffix"_a.none() = nb::str(""),
             "\n        Whenever the user picks a column, we make sure that the \"new column "
             "name\"\n        textfield value is filled with \"<column>_<suffix>\"\n        ")
        .finish(&NumericTransformation);
}

// ---------------------------------------------------------------- the three calculations

struct Calculation {
    // cls is also stored on the class as _calculation, which is how calculation_of finds this row.
    // name is the menu label.
    const char *cls, *name, *description;
    // suffix builds the suggested new column name, title becomes _form_title, and label is the
    // text shown above the value column picker.
    const char *suffix, *title, *label;
    // The code after the column: a missing value stays missing, and the
    // calculation goes on after it.
    const char *ending;
    // The words put into the error raised when no column is chosen, for example "calculate the
    // cumulative sum".
    const char *calculation;
    // The code after the column within groups of complex numbers, for which
    // pandas' grouped calculation has no version ("No matching signature
    // found"): the column's own calculation on each group; nullptr where
    // `ending` takes them.
    const char *complex_grouped_ending;
};

// There is one generated class per row. PercentageChange has no complex grouped ending, so its
// grouped code always ends in .pct_change(fill_method=None).
const Calculation CALCULATIONS[] = {
    {"PercentageChange", "Percentage change",
     "Window function: calculate the percentage change of a column, optionally within groups.",
     "pct_change", "Calculate percentage change", "Calculate percentage change of",
     ".pct_change(fill_method=None)", "percentage change", nullptr},
    {"CumulativeProduct", "Cumulative product",
     "Window function: calculate the cumulative product, optionally within groups.", "cumprod",
     "Calculate cumulative product", "Calculate cumulative product of", ".cumprod()",
     "cumulative product", ".transform(lambda values: values.cumprod())"},
    {"CumulativeSum", "Cumulative sum",
     "Window function: calculate the cumulative sum, optionally within groups.", "cumsum",
     "Calculate cumulative sum", "Calculate cumulative sum of", ".cumsum()", "cumulative sum",
     ".transform(lambda values: values.cumsum())"},
};

// Matches the class attribute _calculation against cls. A subclass inherits that attribute and so
// gets its parent's row. A name that matches no row raises RuntimeError.
const Calculation &calculation_of(nb::handle step) {
    std::string name = nb::cast<std::string>(nb::str(step.attr("_calculation")));
    for (const Calculation &c : CALCULATIONS)
        if (name == c.cls)
            return c;
    frw::raise(PyExc_RuntimeError, "frondwise: unknown running calculation");
}

namespace calculation {

// Registered as a module function and bound to the step with partial. The dropdown's change
// handler passes the widget, whose current value becomes the base of the suggested name.
void column_changed(nb::object step, nb::object dropdown) {
    step.attr("user_changed_column_input")(dropdown.attr("value"),
                                           calculation_of(step).suffix);
}

// The group picker offers every column of the frame, of any dtype, while the value picker offers
// only the numeric columns that were found.
void init_numeric_transformation(nb::object self) {
    nb::object columns = frw::builtin("list")(self.attr("get_df")().attr("columns"));
    self.attr("value_column_input") = module_attr("Singleselect")(
        "options"_a = self.attr("numeric_columns"), "placeholder"_a = "Choose column",
        "focus_after_init"_a = true,
        "on_change"_a = frw::partial(module_attr("_column_changed"), self));
    self.attr("groupby_columns_input") = module_attr("Multiselect")(
        "options"_a = columns, "placeholder"_a = "Choose column(s) - optional",
        "on_change"_a = self.attr("_maybe_update_code_preview"));
    // Fills in the suggested name at once from the dropdown's starting value. When that value is
    // None, the field starts empty.
    self.attr("user_changed_column_input")(self.attr("value_column_input").attr("value"),
                                           calculation_of(self).suffix);
}

// form_title prefers _form_title, so the form reads "Calculate cumulative sum" instead of the menu
// label "Cumulative sum".
void render_numeric_transformation(nb::object self) {
    const Calculation &c = calculation_of(self);
    nb::object HTML = module_attr("widgets").attr("HTML");
    self.attr("set_title")(column_family::form_title(self));
    self.attr("set_content")(HTML(c.label), self.attr("value_column_input"),
                             HTML("For each group in - optional"),
                             self.attr("groupby_columns_input"),
                             self.attr("column_renaming_group"));
}

// The code after the column: within groups of complex numbers, where pandas
// has no grouped version, the calculation of each group on its own.
const char *ending(nb::handle self, bool grouped) {
    // The special ending is used only when grouping is on and the row has one. Every other case
    // uses the plain ending.
    const Calculation &c = calculation_of(self);
    if (!grouped || !c.complex_grouped_ending)
        return c.ending;
    nb::object df = self.attr("get_df")();
    nb::object column = self.attr("value_column_input").attr("value");
    // If the chosen column is not in the frame, the dtype check is skipped and the plain ending is
    // used.
    if (!truthy(df.attr("columns").attr("__contains__")(column)))
        return c.ending;
    // Kind "c" is NumPy's complex kind. For example, a grouped cumsum on a complex column ends in
    // .transform(lambda values: values.cumsum()), while on a float column it ends in .cumsum().
    nb::object kind = nb::getattr(df[column].attr("dtype"), "kind", nb::none());
    return kind.equal(nb::str("c")) ? c.complex_grouped_ending : c.ending;
}

// Builds the line <old>[<new>] = <old><grouping>[<column>]<ending>. With no groups and a cumsum on
// column price, the middle is empty, giving <old>[<new>] = <old>[<price>].cumsum(). With groups,
// groupby_code's text goes between the frame and the column selection.
nb::object get_code(nb::object self) {
    nb::object groups = self.attr("groupby_columns_input").attr("value");
    nb::object grouping = nb::str("");
    if (nb::len(groups) > 0)
        grouping = frw::steps::groupby_code(self.attr("get_df")(), frw::builtin("list")(groups));
    nb::object df_old = module_attr("DF_OLD");
    return nb::str("{old}[{new}] = {old}{grouping}[{column}]{ending}")
        .format("old"_a = df_old,
                "new"_a = frw::to_code(self.attr("new_column_name_input").attr("value")),
                "grouping"_a = grouping,
                "column"_a = frw::to_code(self.attr("value_column_input").attr("value")),
                "ending"_a = ending(self, nb::len(groups) > 0));
}

// The checks run in order: value column chosen, group keys neither 16-bit floats nor unhashable,
// then a new column name. The first check that fails raises, and the later ones do not run.
nb::object is_valid_transformation(nb::object self) {
    if (self.attr("value_column_input").attr("value").is_none())
        frw::raise_frondwise_error(
            nb::str("\n                You haven't specified the column for which you want to "
                    "calculate the {}.\n                Please select a column.\n            ")
                .format(calculation_of(self).calculation));
    nb::object groups = self.attr("groupby_columns_input").attr("value");
    frw::steps::refuse_16_bit_float_keys(self.attr("get_df")(), groups, "form groups");
    frw::steps::refuse_unhashable_columns(self.attr("get_df")(), groups, "form groups");
    frw::steps::require_new_column_name(self);
    return nb::bool_(true);
}

} // namespace calculation

// Each class lists NumericTransformation before TransformationPlugin, the order the base's
// docstring requires. finish() keeps no reference because nothing here refers back to these
// classes.
void define_calculations(nb::module_ &m) {
    namespace c = calculation;
    for (const Calculation &calc : CALCULATIONS)
        frw::ClassBuilder(m, calc.cls,
                          nb::make_tuple(NumericTransformation.get(),
                                         m.attr("TransformationPlugin")))
            .attr("name", nb::str(calc.name))
            .attr("description", nb::str(calc.description))
            .attr("_calculation", nb::str(calc.cls))
            .attr("_form_title", nb::str(calc.title))
            .def("init_numeric_transformation", &c::init_numeric_transformation)
            .def("render_numeric_transformation", &c::render_numeric_transformation)
            .def("get_code", &c::get_code)
            .def("is_valid_transformation", &c::is_valid_transformation)
            .finish();
    // Classes look up _column_changed through module_attr only when a step is built, so
    // registering it after the classes is enough.
    m.def("_column_changed", &c::column_changed, "step"_a.none(), "dropdown"_a.none());
}

// Binds the names that the definitions and methods look up on the module. It must run before
// define_NumericTransformation, which reads Transformation from m.
void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.plugins.base", {"TransformationPlugin"});
    bind_from(m, "frondwise.plugins._adapters", {"Singleselect", "Multiselect"});
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "string_to_code"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
}

} // namespace

// The order matters: the building blocks first, then the base class, then the calculations that
// inherit from it.
NB_MODULE(running_calculations, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_NumericTransformation(m);
    define_calculations(m);
}
