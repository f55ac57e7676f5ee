// Reporting a failure that no caller sees: work in the background, or clean-up
// after an error that is already on its way to the user. It goes to the
// package's error log and to the error stream, so that it is never lost.
#pragma once

#include "frw.hpp"

namespace frw_helper {

inline void report_failure(nb::handle exception, const char *what, bool print = true) {
    nb::object logger = frw::import("logging").attr("getLogger")("frondwise.logging_setup");
    if (frw::truthy(logger.attr("hasHandlers")()))
        logger.attr("error")(what, "exc_info"_a = exception);
    nb::object stderr_ = frw::import("sys").attr("stderr");
    if (print && !stderr_.is_none())
        frw::import("traceback").attr("print_exception")(
            exception.type(), exception, exception.attr("__traceback__"), "file"_a = stderr_);
}

// The same while another error is being handled: a failing report must not
// replace that error, so it goes to sys.unraisablehook instead.
inline void report_failure_quietly(nb::python_error &error, const char *what) {
    try {
        report_failure(error.value(), what);
    } catch (nb::python_error &report_error) {
        report_error.discard_as_unraisable(what);
    }
}

} // namespace frw_helper
