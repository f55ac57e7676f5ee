// Run-time switches of the package. Readers import this module and read the
// attribute at each use, so an assignment takes effect at the next read.
#include "frw.hpp"

NB_MODULE(_environment, m) {
    frw::init_module(m);
    // The module is not yet in sys.modules while it initialises: `this` is the
    // module object itself, which is what sys.modules will hold.
    m.attr("this") = m;
    m.attr("DEACTIVATE_ASYNC_CALLS") = false;
    m.attr("SHOW_RAW_EXCEPTIONS") = false;
    m.attr("LOG_USER_BEHAVIOR") = false;
}
