// The configuration store: options read with get_option(key) and changed
// with set_option(key, value), each checked against its kind; and the flag
// SHOW_FRONDWISE_UI, which remembers whether displayed frames start with the
// interface or the static table.
#include "frw.hpp"

#include <map>

namespace {

enum class Kind { Bool, NonNegativeInt, PositiveInt, Int };

struct Option {
    Kind kind;
};

const std::map<std::string, Option> &options() {
    static const std::map<std::string, Option> table = {
        {"global.show_live_code_export",
         {Kind::Bool}},
        {"global.undo_levels", {Kind::NonNegativeInt}},
        {"global.export_transformation_descriptions",
         {Kind::Bool}},
        {"global.log_errors", {Kind::Bool}},
        {"global.random_seed", {Kind::Int}},
        {"plotly.row_limit", {Kind::PositiveInt}},
    };
    return table;
}

const Option &lookup(const std::string &key) {
    auto it = options().find(key);
    if (it == options().end()) {
        std::string known;
        for (const auto &[name, _] : options())
            known += (known.empty() ? "" : ", ") + name;
        frw::raise(PyExc_KeyError, "Unknown option '" + key + "'. Known options: " + known);
    }
    return it->second;
}

nb::object checked(const std::string &key, nb::handle value) {
    const Option &option = lookup(key);
    bool is_bool = PyBool_Check(value.ptr());
    bool is_int = !is_bool && nb::isinstance<nb::int_>(value);
    switch (option.kind) {
    case Kind::Bool:
        if (!is_bool)
            frw::raise_type_error("The option '" + key + "' takes True or False, not " +
                                  frw::repr(value));
        break;
    case Kind::Int:
        if (!is_int)
            frw::raise_type_error("The option '" + key + "' takes an integer, not " +
                                  frw::repr(value));
        break;
    case Kind::NonNegativeInt:
    case Kind::PositiveInt: {
        if (!is_int)
            frw::raise_type_error("The option '" + key + "' takes an integer, not " +
                                  frw::repr(value));
        long long v = nb::cast<long long>(value);
        long long low = option.kind == Kind::PositiveInt ? 1 : 0;
        if (v < low)
            frw::raise_value_error("The option '" + key + "' must be at least " +
                                   std::to_string(low) + ", not " + std::to_string(v));
        break;
    }
    }
    return nb::borrow(value);
}

} // namespace

NB_MODULE(config, m) {
    frw::init_module(m);
    nb::dict values;
    values["global.show_live_code_export"] = true;
    values["global.undo_levels"] = 5;
    values["global.export_transformation_descriptions"] = true;
    values["global.log_errors"] = true;
    values["global.random_seed"] = 42;
    values["plotly.row_limit"] = 10000;
    // The current values live in the module, so that there is one store per
    // process whatever module reads it.
    m.attr("_options") = values;
    m.attr("SHOW_FRONDWISE_UI") = true;

    m.def(
        "get_option",
        [](const std::string &key) -> nb::object {
            lookup(key);
            return nb::module_::import_("frondwise.config").attr("_options")[key.c_str()];
        },
        "key"_a, "The current value of the option `key`.");
    m.def(
        "set_option",
        [](const std::string &key, nb::object value) {
            nb::object v = checked(key, value);
            nb::module_::import_("frondwise.config").attr("_options")[key.c_str()] = v;
        },
        "key"_a, "value"_a.none(), "Set the option `key`; the value is checked against its kind.");
}
