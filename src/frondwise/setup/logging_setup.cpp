// The error log file: the logger "frondwise.logging_setup" appends to
// FRONDWISE_LIBRARY_CONFIG_PATH / "ERROR_LOGS", one entry per record, and
// print_log_contents() shows the file.
//
// Set-up runs once, at import. A home folder that is read-only, missing or
// otherwise unusable leaves the logger without a file; the import itself
// never fails because of it.
#include "frw.hpp"

namespace {

const char *const LOG_FORMAT = "%(asctime)s %(levelname)s %(message)s";

void print_log_contents() {
    nb::object file = frw::builtin("open")(frw::module_attr("ERROR_LOG_FILE"), "r",
                                           "encoding"_a = "utf-8", "errors"_a = "replace");
    nb::object text;
    try {
        text = file.attr("read")();
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    frw::builtin("print")(text);
}

// The file handler already attached to `logger` for `path`, or None. A module
// set up a second time in one process must not write each record twice.
nb::object existing_handler(nb::handle logger, nb::handle path) {
    nb::object logging = frw::import("logging");
    nb::object wanted = frw::import("os").attr("path").attr("abspath")(path);
    for (nb::handle h : logger.attr("handlers")) {
        if (nb::isinstance(h, logging.attr("FileHandler")) &&
            h.attr("baseFilename").equal(wanted))
            return nb::borrow(h);
    }
    return nb::none();
}

// Attaches the file handler to the logger "frondwise.logging_setup". A folder
// that cannot hold the file leaves the logger without one; the failure is
// logged (to the error stream, the logger having no file) unless the user
// switched error logging off.
void attach_file_handler(nb::module_ &m) {
    nb::object logging = frw::import("logging");
    nb::object config_path = frw::from("frondwise._path", "FRONDWISE_LIBRARY_CONFIG_PATH");
    nb::object get_option = frw::from("frondwise.config", "get_option");
    m.attr("FRONDWISE_LIBRARY_CONFIG_PATH") = config_path;
    m.attr("get_option") = get_option;

    nb::object log_file = config_path / nb::str("ERROR_LOGS");
    m.attr("ERROR_LOG_FILE") = log_file;

    nb::object logger = logging.attr("getLogger")("frondwise.logging_setup");
    logger.attr("setLevel")(logging.attr("DEBUG"));
    m.attr("logging_setup") = logger;

    try {
        config_path.attr("mkdir")("parents"_a = true, "exist_ok"_a = true);
        nb::object handler = existing_handler(logger, log_file);
        if (handler.is_none()) {
            handler = logging.attr("FileHandler")(log_file, "encoding"_a = "utf-8");
            nb::object formatter = logging.attr("Formatter")(LOG_FORMAT);
            handler.attr("setFormatter")(formatter);
            logger.attr("addHandler")(handler);
        }
        m.attr("handler") = handler;
        m.attr("formatter") = handler.attr("formatter");
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_OSError))
            throw;
        if (frw::truthy(get_option("global.log_errors"))) {
            logger.attr("error")(nb::str("{} when trying to set the FileHandler for the "
                                         "logging_setupp")
                                     .format(e.value().type().attr("__name__")),
                                 "exc_info"_a = e.value());
        }
    }
}

void define_functions(nb::module_ &m) {
    m.def("print_log_contents", &print_log_contents,
          "Prints all the contents of the frondwise log file.\n\n"
          "Use it during error diagnosis:\n\n"
          "    import frondwise as frw\n"
          "    frw.setup.logging_setup.print_log_contents()\n\n"
          "Without importing frondwise, the file can be read directly; it is ERROR_LOGS in "
          "the folder .frondwise of your home folder:\n\n"
          "    from pathlib import Path\n"
          "    print((Path.home() / \".frondwise\" / \"ERROR_LOGS\").read_text())\n");
}

} // namespace

NB_MODULE(logging_setup, m) {
    frw::init_module(m);
    attach_file_handler(m);
    define_functions(m);
}
