// Where the package keeps its files.
//
// FRONDWISE_LIBRARY_ROOT_PATH is the installed package folder (assets,
// datasets). FRONDWISE_LIBRARY_CONFIG_PATH is the per-user folder ".frondwise"
// in the home folder (error log). The home folder is the user's home unless
// the environment variable FRONDWISE_HOME names another one; the IPython
// start-up folder is looked up under the same home, so a test run or a
// sandbox can point everything that frondwise writes somewhere else.
#include "frw.hpp"

namespace {

// The home folder as FRONDWISE_HOME (with "~" expanded) or Path.home(). A
// process without a home (no HOME and no user entry) gets a fresh private
// folder, so that importing the package still works.
nb::object home_folder() {
    nb::object os = frw::import("os");
    nb::object Path = frw::from("pathlib", "Path");
    nb::object value = os.attr("environ").attr("get")("FRONDWISE_HOME", "");
    if (nb::len(value) != 0)
        return Path(os.attr("path").attr("expanduser")(value));
    try {
        return Path.attr("home")();
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_RuntimeError) && !e.matches(PyExc_KeyError) &&
            !e.matches(PyExc_OSError))
            throw;
    }
    return Path(frw::import("tempfile").attr("mkdtemp")("prefix"_a = "frondwise-home-"));
}

} // namespace

NB_MODULE(_path, m) {
    frw::init_module(m);
    nb::object Path = frw::from("pathlib", "Path");

    m.attr("HOME_ENVIRONMENT_VARIABLE") = "FRONDWISE_HOME";
    m.def("home_folder", &home_folder,
          "The home folder under which frondwise keeps its files: the folder named by the "
          "environment variable FRONDWISE_HOME when it is set, else the user's home.");

    // The package is being imported when this module is: its __file__ is set.
    nb::object package = frw::import("frondwise");
    m.attr("FRONDWISE_LIBRARY_ROOT_PATH") =
        Path(package.attr("__file__")).attr("parent");

    nb::object home = home_folder();
    m.attr("HOME_PATH") = home;
    m.attr("FRONDWISE_LIBRARY_CONFIG_PATH") = home / nb::str(".frondwise");
}
