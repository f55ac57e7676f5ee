// "Create new column from formula": the user writes Python over bare column
// names; the names become frame-column code (DF_OLD[<literal>]) and the value
// is assigned to the new column.
#include "step_helpers.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

// Handle filled in by finish(). Both __init__ and execute pass it to frw::super.
frw::ClassRef FormulaColumn;

// Help text that render shows in a notification beneath the formula input.
const char *const HELP_HTML =
    "\n"
    "    <p>Write any valid python code (including lambdas). You can call columns directly by "
    "their name.</p><br>\n"
    "    <p><b>Example</b></p>\n"
    "    <ul>\n"
    "        <li><code>(num_col_1 + num_col_2) / (num_col_3 ** 2)</code></li>\n"
    "        <li><code>bool_col_1 & ~bool_col_2 | bool_col_3</code></li>\n"
    "        <li><code>str_col.apply(lambda x: x[:2])</code></li>\n"
    "        <li><code>str_col_1 + \"_\" + str_col_2</code></li>\n"
    "    </ul>\n"
    "    ";

// Enter in the formula input, bound to the step.
void submit(nb::object step, nb::object) { step.attr("execute")(); }

// ---------------------------------------------------------------- FormulaColumn

namespace formula_column {

// The column names are read once here from get_df(). Every later _parse_formula call matches
// against this stored list.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(FormulaColumn, self).attr("__init__")(*args, **kwargs);
    nb::object refresh = self.attr("_maybe_update_code_preview");
    nb::list classes;
    classes.append("frondwise-new-column-name");
    self.attr("new_column_input") =
        module_attr("Text")("focus_after_init"_a = true, "description"_a = "New column name",
                            "width"_a = "lg", "execute"_a = self, "css_classes"_a = classes,
                            "on_change"_a = refresh);
    self.attr("column_names") = self.attr("get_df")().attr("columns").attr("tolist")();
    // Starts as an empty string. execute, is_valid_transformation and get_code each parse again
    // before using it, so it never trails the current input.
    self.attr("parsed_formula") = "";
    self.attr("formula_input") = module_attr("FrwAutocompleteTextV1")(
        "column_names"_a = self.attr("column_names"),
        "frame_name"_a = self.attr("_get_old_df_name")());
    // The autocomplete widget is built without an on_change argument. The preview refresh is
    // therefore attached by observing changes to its value.
    self.attr("formula_input").attr("observe")(refresh, "names"_a = "value");
    // partial binds the step as submit's first argument. The widget passes itself as the second,
    // which submit ignores, so pressing Enter runs execute.
    self.attr("formula_input").attr("on_submit")(frw::partial(module_attr("_submit"), self));
}

// Parsing first makes parsed_formula match the current input before the base class's execute runs.
void execute(nb::object self) {
    self.attr("_parse_formula")();
    frw::super(FormulaColumn, self).attr("execute")();
}

void render(nb::object self) {
    nb::object VSpace = module_attr("VSpace");
    self.attr("set_title")("Create new column from formula");
    self.attr("set_content")(self.attr("new_column_input"), VSpace("sm"),
                             module_attr("widgets").attr("HTML")("Column formula"),
                             self.attr("formula_input"), VSpace("lg"),
                             module_attr("notification")(HELP_HTML));
}

// Extra positional arguments are accepted and ignored. Example: the formula "price * 2" with
// "price" among the columns becomes DF_OLD[<price literal>] * 2.
void _parse_formula(nb::object self, nb::args) {
    self.attr("parsed_formula") = module_attr("_replace_column_names")(
        self.attr("formula_input").attr("value"), self.attr("column_names"));
}

nb::object _transformation_code(nb::object self) {
    // Builds "<access to the new column> = <expression>". Naming an existing column assigns over
    // it.
    nb::object target = frw::steps::column_access_code(self.attr("new_column_input").attr("value"));
    return target + nb::str(" = ") + frw::steps::formula_expression(self.attr("parsed_formula"));
}

nb::object get_description(nb::object self) {
    // Both user values are escaped because the description is HTML (it contains <b>).
    return nb::str("<b>Create new column</b> {} from formula '{}'")
        .format(frw::escape(self.attr("new_column_input").attr("value")),
                frw::escape(self.attr("formula_input").attr("value")));
}

nb::object is_valid_transformation(nb::object self) {
    frw::steps::require_column_name(
        self.attr("new_column_input").attr("value"), "New column name",
        "Please enter the name of a new column, or of a column that the formula overwrites.",
        "The name for the new column is empty.<br>Please enter a 'New column name'");
    // The formula is parsed before the emptiness check, so the check sees the current input.
    self.attr("_parse_formula")();
    // strip() makes a formula of only whitespace count as empty.
    if (!truthy(nb::str(nb::object(self.attr("parsed_formula"))).attr("strip")()))
        frw::raise_frondwise_error("The formula is empty.<br>Please enter a 'Column formula'");
    // Called only so that any error it raises for the parsed formula appears during validation;
    // its result is thrown away.
    frw::steps::formula_expression(self.attr("parsed_formula"));
    return nb::bool_(true);
}

nb::object get_code(nb::object self) {
    // Parses afresh so the code preview always follows the current input.
    self.attr("_parse_formula")();
    return self.attr("_transformation_code")();
}

} // namespace formula_column

void define_FormulaColumn(nb::module_ &m) {
    namespace c = formula_column;
    frw::ClassBuilder(m, "FormulaColumn", m.attr("Transformation"),
                      "Create a new column (or overwrite one) from a Python formula over the "
                      "column names.")
        .def("__init__", &c::__init__)
        .def("execute", &c::execute)
        .def("render", &c::render)
        .def("_parse_formula", &c::_parse_formula)
        .def("_transformation_code", &c::_transformation_code)
        .def("get_description", &c::get_description)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("get_code", &c::get_code)
        .finish(&FormulaColumn);
}

void define_functions(nb::module_ &m) {
    // none() lets both arguments accept Python None.
    m.def("_replace_column_names", &frw::steps::replace_column_names, "formula"_a.none(),
          "column_names"_a.none(),
          "The formula with every reference to a column name replaced by DF_OLD[<name>].\n\n"
          "Longer names win over shorter ones, and a name is taken where it stands before "
          "a string or comment could begin there; a name counts only as a whole reference: "
          "not inside a string literal or comment, not as part of a longer identifier, a "
          "number or an attribute, not as a keyword argument or lambda parameter. A name "
          "that the formula holds but cannot be told from its text (blank, a keyword, "
          "beginning with three quotes or a backslash) raises FrondwiseError. The list of "
          "names is not changed.");
    // Bound at module level so that __init__ can find it through module_attr("_submit") and
    // partial can wrap it.
    m.def("_submit", &submit, "step"_a.none(), "widget"_a.none());
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    // The imported names become module attributes, where the methods find them through module_attr
    // when they are called.
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "string_to_code"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification", "VSpace"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
    bind_from(m, "frondwise.widgets.text", {"Text"});
    bind_from(m, "frondwise.widgets.autocomplete_text", {"FrwAutocompleteTextV1"});
}

} // namespace

// Set-up order: module init, imported names, helper functions, and finally the class that uses
// them.
NB_MODULE(formula_column, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_functions(m);
    define_FormulaColumn(m);
}
