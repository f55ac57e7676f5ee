// The user's namespace: the live namespace of the running IPython shell, or,
// outside IPython, one dict of this module that stands in for it.
#include "frw.hpp"

namespace {

nb::object get_user_symbols() {
    // A running shell has imported IPython; without it there is no shell.
    nb::object modules = frw::import("sys").attr("modules");
    nb::object ipython = modules.attr("get")("IPython");
    if (!ipython.is_none() && nb::hasattr(ipython, "get_ipython")) {
        nb::object shell = ipython.attr("get_ipython")();
        if (!shell.is_none() && nb::hasattr(shell, "user_ns"))
            return shell.attr("user_ns");
    }
    return frw::module_attr("_fallback_symbols");
}

} // namespace

NB_MODULE(user_symbols, m) {
    frw::init_module(m);
    m.attr("_fallback_symbols") = nb::dict();
    m.def("get_user_symbols", &get_user_symbols,
          "The user's live namespace dict (IPython's user_ns), not a copy. Outside IPython, "
          "one dict of this module that stands in for it.");
}
