// Whether the frame a step would make fits in the memory the machine has
// left: a step whose result would not fit is refused before anything is
// allocated, since running out of memory ends the kernel and loses the
// user's whole session.
#pragma once

#include "step_helpers.hpp"

#include <cstdint>
#include <fstream>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace frw::steps {

// The first number of a line "<key> <number> ..." of a /proc or cgroup
// file; -1 when the file or the key is missing or holds no number ("max").
inline long long number_in_file(const char *path, const std::string &key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        try {
            return std::stoll(line.substr(key.size()));
        } catch (const std::exception &) {
            return -1;
        }
    }
    return -1;
}

// The bytes the process can still allocate: the memory the system has
// available, less where a control group (a container) allows less. -1 when
// the system does not say.
inline long long available_memory() {
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof(status);
    if (GlobalMemoryStatusEx(&status))
        return (long long) status.ullAvailPhys;
    return -1;
#else
    long long available = number_in_file("/proc/meminfo", "MemAvailable:");
    if (available >= 0)
        available *= 1024;
#if defined(_SC_AVPHYS_PAGES)
    if (available < 0) {
        long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        if (pages > 0 && size > 0)
            available = (long long) pages * size;
    }
#endif
    long long limit = number_in_file("/sys/fs/cgroup/memory.max", "");
    long long used = number_in_file("/sys/fs/cgroup/memory.current", "");
    if (limit > 0 && used >= 0) {
        long long left = limit > used ? limit - used : 0;
        if (available < 0 || left < available)
            available = left;
    }
    return available;
#endif
}

// The bytes one row of `frame` takes in memory as it is laid out: the text of
// an object column is shared, not copied, when rows are repeated or combined.
inline double bytes_per_row(nb::handle frame) {
    double rows = (double) nb::len(frame);
    if (rows == 0)
        return 0;
    nb::object total =
        frame.attr("memory_usage")("index"_a = false, "deep"_a = false).attr("sum")();
    return nb::cast<double>(frw::builtin("float")(total)) / rows;
}

// "1.5 GiB", "300 MiB": a size for people.
inline nb::object size_text(double bytes) {
    const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 6) {
        bytes /= 1024;
        ++unit;
    }
    return nb::str(unit == 0 ? "{:.0f} {}" : "{:.1f} {}").format(bytes, units[unit]);
}

// "12,345": a count of rows for people (a float count is rounded).
inline nb::object rows_text(double rows) {
    return nb::str("{:,}").format(frw::builtin("round")(rows));
}

// Whether `bytes` fit in the available memory (when the system does not say,
// they are taken to fit).
inline bool fits_in_memory(double bytes) {
    long long available = available_memory();
    return available < 0 || bytes <= (double) available;
}

// ", more than the 3.2 GiB of memory available": the end of a refusal.
inline nb::object more_than_available() {
    return nb::str(", more than the {} of memory available")
        .format(size_text((double) available_memory()));
}

} // namespace frw::steps
