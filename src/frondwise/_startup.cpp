// What importing the package does beyond defining it: DataFrames displayed
// in the notebook get the interface, and a missing IPython start-up file is
// created. Importing this module does it once per process.
#include "frw.hpp"

NB_MODULE(_startup, m) {
    frw::init_module(m);
    frw::from("frondwise.setup.notebook_display", "extend_pandas_notebook_display")();
    frw::from("frondwise.setup.import_", "_maybe_add_autostartup_file")();
}
