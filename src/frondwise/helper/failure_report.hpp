// Reporting a failure that no caller sees: work in the background, or clean-up
// after an error that is already on its way to the user. It goes to the
// package's error log (when logging is set up) and to the error stream; a
// report that fails itself goes to sys.unraisablehook. It is never lost, and
// reporting never raises.
#pragma once

#include "../setup/error_log.hpp"
#include "frw.hpp"

namespace frw_helper {

inline void report_failure(nb::handle exception, const char *what, bool print = true) {
    try {
        nb::object logger = frw::import("logging").attr("getLogger")("frondwise.logging_setup");
        if (frw::truthy(logger.attr("hasHandlers")()))
            error_log::write("error", what, exception);
        nb::object stderr_ = frw::import("sys").attr("stderr");
        if (print && !stderr_.is_none())
            frw::import("traceback").attr("print_exception")(
                exception.type(), exception, exception.attr("__traceback__"),
                "file"_a = stderr_);
    } catch (nb::python_error &report_error) {
        report_error.discard_as_unraisable(what);
    }
}

} // namespace frw_helper
