// The package's one error class for problems the user can act on.
#include "frw.hpp"

NB_MODULE(error, m) {
    frw::init_module(m);
    frw::ClassBuilder(m, "FrondwiseError", nb::handle(PyExc_Exception),
                      "A problem the user can act on. The message is one HTML text, shown to "
                      "the user as it is: values from the user's data in it are escaped.")
        .finish();
}
