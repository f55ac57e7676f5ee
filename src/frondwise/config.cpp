// The configuration store: options read with get_option(key) and changed
// with set_option(key, value), each checked against its kind; and the flag
// SHOW_FRONDWISE_UI, which remembers whether displayed frames start with the
// interface or the static table.
//
// Keys and values stay Python objects: a key that is no option is the user's
// text and is shown back as it was typed.
#include "frw.hpp"

namespace {

enum class Kind { Bool, NonNegativeInt, PositiveInt, Int };

struct Option {
    const char *key;
    Kind kind;
};

// In the order in which unknown keys list them.
const Option OPTIONS[] = {
    {"global.export_transformation_descriptions", Kind::Bool},
    {"global.log_errors", Kind::Bool},
    {"global.random_seed", Kind::Int},
    {"global.show_live_code_export", Kind::Bool},
    {"global.undo_levels", Kind::NonNegativeInt},
    {"plotly.row_limit", Kind::PositiveInt},
};

const Option &lookup(nb::handle key) {
    for (const Option &option : OPTIONS)
        if (key.equal(nb::str(option.key)))
            return option;
    nb::list known;
    for (const Option &option : OPTIONS)
        known.append(nb::str(option.key));
    frw::raise(PyExc_KeyError, nb::str("Unknown option '{}'. Known options: {}")
                                   .format(key, nb::str(", ").attr("join")(known)));
}

void check(const Option &option, nb::handle value) {
    bool is_bool = PyBool_Check(value.ptr());
    bool is_int = !is_bool && nb::isinstance<nb::int_>(value);
    switch (option.kind) {
    case Kind::Bool:
        if (!is_bool)
            frw::raise_type_error(nb::str("The option '{}' takes True or False, not {}")
                                      .format(option.key, nb::repr(value)));
        break;
    case Kind::Int:
        if (!is_int)
            frw::raise_type_error(nb::str("The option '{}' takes an integer, not {}")
                                      .format(option.key, nb::repr(value)));
        break;
    case Kind::NonNegativeInt:
    case Kind::PositiveInt: {
        if (!is_int)
            frw::raise_type_error(nb::str("The option '{}' takes an integer, not {}")
                                      .format(option.key, nb::repr(value)));
        nb::int_ low(option.kind == Kind::PositiveInt ? 1 : 0);
        if (value < low)
            frw::raise_value_error(nb::str("The option '{}' must be at least {}, not {}")
                                       .format(option.key, low, value));
        break;
    }
    }
}

nb::object get_option(nb::str key) {
    const Option &option = lookup(key);
    return frw::module_attr("_options")[option.key];
}

void set_option(nb::str key, nb::object value) {
    const Option &option = lookup(key);
    check(option, value);
    frw::module_attr("_options")[option.key] = value;
}

// The current values live in the module, so that there is one store per
// process whatever module reads it.
void define_store(nb::module_ &m) {
    nb::dict values;
    values["global.show_live_code_export"] = true;
    values["global.undo_levels"] = 5;
    values["global.export_transformation_descriptions"] = true;
    values["global.log_errors"] = true;
    values["global.random_seed"] = 42;
    values["plotly.row_limit"] = 10000;
    m.attr("_options") = values;
    m.attr("SHOW_FRONDWISE_UI") = true;
}

void define_functions(nb::module_ &m) {
    m.def("get_option", &get_option, "key"_a, "The current value of the option `key`.");
    m.def("set_option", &set_option, "key"_a, "value"_a.none(),
          "Set the option `key`; the value is checked against its kind.");
}

} // namespace

NB_MODULE(config, m) {
    frw::init_module(m);
    define_store(m);
    define_functions(m);
}
