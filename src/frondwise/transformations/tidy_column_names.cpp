// "Clean column names": strips, snake-cases and lower-cases every column name
// and removes punctuation, in one fixed chain of the names' str methods.
#include "step_helpers.hpp"

namespace {

using frw::module_attr;

frw::ClassRef TidyColumnNames;

const char *const EXPLANATION =
    "Remove leading and trailing whitespaces, convert to\n"
    "                <code>snake_case</code>, and remove any punctuation.";

const char *const FEEDBACK =
    "<b>Like this feature?</b><br>Tell us which other cleaning of column names would help "
    "you, and we may add it.";

// The chain, below its first line: each replacement is a regular
// expression, said explicitly, since pandas no longer assumes it.
const char *const CHAIN =
    "\n"
    "    .str.strip()\n"
    R"code(    .str.replace('((?<=[a-z0-9])[A-Z]|(?!^)[A-Z](?=[a-z]))', r'_\1', regex=True))code"
    "\n"
    "    .str.lower()\n"
    "    .str.replace('[ _-]+', '_', regex=True)\n"
    R"code(    .str.replace('[}{)(><.!?\\\\:;,-]', '', regex=True))code"
    "\n)";

// ---------------------------------------------------------------- TidyColumnNames

namespace tidy_column_names {

// Keywords only: a positional argument fails here, before the base sees it.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::no_positional("TidyColumnNames.__init__", args);
    frw::super(TidyColumnNames, self).attr("__init__")(**kwargs);
}

void render(nb::object self) {
    self.attr("set_title")("Clean column names");
    self.attr("set_content")(module_attr("widgets").attr("HTML")(EXPLANATION),
                             module_attr("VSpace")("xl"),
                             module_attr("notification")(FEEDBACK, "type"_a = "info"));
}

nb::object get_description(nb::object) { return nb::str("<b>Clean column names</b>"); }

nb::object is_valid_transformation(nb::object self) {
    frw::steps::require_columns(self, "clean the names of");
    return nb::bool_(true);
}

// One assignment of the cleaned names, so that no name of the step outlives it.
nb::object get_code(nb::object) {
    nb::object df = frw::steps::df_old();
    return df + nb::str(".columns = (\n    ") + df + nb::str(".columns") + nb::str(CHAIN);
}

} // namespace tidy_column_names

void define_TidyColumnNames(nb::module_ &m) {
    namespace c = tidy_column_names;
    frw::ClassBuilder(m, "TidyColumnNames", m.attr("Transformation"),
                      "Cleans the column names (make them lower case / snake_case, remove "
                      "punctuation, etc.)")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("get_description", &c::get_description)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("get_code", &c::get_code)
        .finish(&TidyColumnNames);
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification", "VSpace"});
}

} // namespace

NB_MODULE(tidy_column_names, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_TidyColumnNames(m);
}
