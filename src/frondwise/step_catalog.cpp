// The steps that come with the package, as the main window's "add step" menu
// offers them: menu label, module and class. Modules are imported when the
// menu is built, so that importing the package imports no transformation.
#include "frw.hpp"

namespace {

struct Step {
    const char *label, *module, *cls;
};

// One row per built-in step, in menu order.
const Step kSteps[] = {
    {"Change data type", "frondwise.transformations.type_converter", "TypeConverter"},
    {"New column from formula", "frondwise.transformations.formula_column", "FormulaColumn"},
    {"Filter rows", "frondwise.transformations.row_filter", "RowFilter"},
    {nullptr, nullptr, nullptr},
};

nb::object builtin_steps() {
    nb::list steps;
    for (const Step &s : kSteps)
        if (s.label)
            steps.append(nb::make_tuple(s.label, s.module, s.cls));
    return steps;
}

void define_functions(nb::module_ &m) {
    m.def("builtin_steps", &builtin_steps,
          "The package's own steps as (menu label, module, class name), in menu order.");
}

} // namespace

NB_MODULE(step_catalog, m) {
    frw::init_module(m);
    define_functions(m);
}
