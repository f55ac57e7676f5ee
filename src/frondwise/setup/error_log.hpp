// The package's error log (the logger "frondwise.logging_setup", whose file
// handler logging_setup attaches), for failures that the set-up code passes by
// on purpose so that the notebook keeps working.
#pragma once

#include "frw.hpp"

namespace error_log {

// Writes `message` with the traceback of `exception` at `level` ("error",
// "debug", ...). A log that cannot be written is itself a failure: it goes
// to sys.unraisablehook (the error stream by default), never nowhere.
inline void write(const char *level, const char *message, nb::handle exception) {
    try {
        frw::import("logging").attr("getLogger")("frondwise.logging_setup").attr(level)(
            message, "exc_info"_a = exception);
    } catch (nb::python_error &log_failure) {
        log_failure.discard_as_unraisable(message);
    }
}

} // namespace error_log
