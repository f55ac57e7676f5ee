// Whether the frame a step would make fits in the memory the process has
// left: a step whose result would not fit is refused before anything is
// allocated, since running out of memory ends the kernel (or fails inside
// pandas with a MemoryError under a limit) and loses the user's work.
#pragma once

#include "step_helpers.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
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

// The smaller of two byte counts, where -1 stands for "no limit known".
inline long long tighter(long long a, long long b) {
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

// The bytes a control group (a container) still allows: its limit less what
// it uses, in the layout of cgroup v2 or else v1. -1 without a limit.
inline long long container_memory_left() {
    const char *const FILES[][2] = {
        {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory.current"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes",
         "/sys/fs/cgroup/memory/memory.usage_in_bytes"},
    };
    for (const auto &files : FILES) {
        long long limit = number_in_file(files[0], ""), used = number_in_file(files[1], "");
        if (limit > 0 && used >= 0)
            return limit > used ? limit - used : 0;
    }
    return -1;
}

// The bytes the process may still map under its own address-space limit
// (RLIMIT_AS, `ulimit -v`): the limit less its current virtual size. -1
// without a limit, or where the size is not known.
inline long long address_space_left() {
#if defined(_WIN32)
    return -1;
#else
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    long long size = number_in_file("/proc/self/status", "VmSize:");
    if (size < 0)
        return -1;
    long long cap = (long long) limit.rlim_cur;
    size *= 1024;
    return cap > size ? cap - size : 0;
#endif
}

// The bytes the process can still allocate: the tightest of the memory the
// system has available, what a container allows, and what the process's own
// address-space limit leaves. -1 when none of them is known.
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
    return tighter(tighter(available, container_memory_left()), address_space_left());
#endif
}

// The bytes one row of `frame` takes in memory as it is laid out, leaving out
// the columns named in `left_out` (the frame is not copied to leave them
// out): the text of an object column is shared, not copied, when rows are
// repeated or combined.
inline double bytes_per_row_without(nb::handle frame, nb::handle left_out) {
    double rows = (double) nb::len(frame);
    if (rows == 0)
        return 0;
    nb::object usage = frame.attr("memory_usage")("index"_a = false, "deep"_a = false);
    nb::object kept = usage.attr("drop")(frw::builtin("list")(left_out), "errors"_a = "ignore");
    return nb::cast<double>(frw::builtin("float")(kept.attr("sum")())) / rows;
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

// Codes from 0 and how many numbers they may take (their largest, plus one).
struct Combinations {
    nb::object codes;
    double count = 0;
};

// The `n` arrays of codes that `part(i)` gives (equally long, each with its
// count) combined into one number per row: each array in turn as
// combination * count + codes, in place in the first array (an int64 array
// of the caller's own; the others may be narrower). The numbers are numbered
// afresh by pandas' factorize, in order of first appearance, where the next
// array could take them beyond 64 bits, and once at the end when they are
// more than `keep_up_to` (as few numbers as there are combinations). Each
// array is combined before the next is asked for: a long frame holds two of
// them at once, and those after the first may share one.
template <class Part>
inline Combinations combine_codes(size_t n, Part &&part, double keep_up_to = 0) {
    nb::object factorize = frw::from("pandas", "factorize");
    auto renumber = [&](Combinations &c) {
        c.codes = factorize(c.codes)[0];
        c.count = nb::len(c.codes) == 0
                      ? 0.0
                      : nb::cast<double>(frw::builtin("float")(c.codes.attr("max")())) + 1;
    };
    Combinations out;
    for (size_t i = 0; i < n; ++i) {
        Combinations next = part(i);
        if (i == 0) {
            out = next;
            continue;
        }
        if (out.count * next.count >= 4e18)
            renumber(out);
        out.codes.attr("__imul__")(nb::int_((long long) next.count));
        out.codes.attr("__iadd__")(next.codes);
        out.count *= next.count;
    }
    if (n > 1 && out.count > keep_up_to)
        renumber(out);
    return out;
}

// Each row's combination of values in `columns` (equally long Series) as a
// number from 0, in order of first appearance, a missing value matching a
// missing value as in pandas' grouping and merging; and how many
// combinations there are. Each column is numbered by pandas' factorize (a
// categorical one by its codes).
inline Combinations combination_codes(nb::handle columns) {
    nb::object factorize = frw::from("pandas", "factorize");
    return combine_codes(nb::len(columns), [&](size_t i) {
        nb::object numbered = factorize(columns[i], "use_na_sentinel"_a = false);
        return Combinations{numbered[0], (double) nb::len(nb::object(numbered[1]))};
    });
}

// The bytes of `frame` as laid out, its index included: what the copy takes
// that a step makes of its input before its code runs.
inline double frame_bytes(nb::handle frame) {
    nb::object total =
        frame.attr("memory_usage")("index"_a = true, "deep"_a = false).attr("sum")();
    return nb::cast<double>(frw::builtin("float")(total));
}

// The bytes a step needs to make a result of `result_bytes` from `input`:
// the copy of the input it runs on, the result, and the one copy of the
// result its code makes on the way (the frame built around pandas' array, a
// reset index).
inline double bytes_to_make(double result_bytes, nb::handle input) {
    return frame_bytes(input) + 2 * result_bytes;
}

// Refuses a step whose result does not fit in the memory available, before
// anything is allocated. `what` begins the sentence with the step and its
// verb ("This pivot would make", "The frequency <b>1h</b> makes"); the result
// has about `rows` rows and `columns` columns (left unsaid where negative)
// taking `result_bytes`; the step needs `needed` bytes, which `needs` tells
// what they count (by default the result with the copy of the data the step
// works on); `advice` says what to do instead (HTML, after "Please ").
// The steps count what they need where they know how they make the result:
// the pivot, one-hot encoding and resampling by `bytes_to_make` (their result
// twice, the frame built around pandas' array being a copy), the join by
// `join_needs` (its result once: pd.merge makes it once, and the row
// numbers it pairs the rows by are already in its bytes).
inline void refuse_results_beyond_memory(
    nb::handle what, double rows, double columns, double result_bytes, double needed,
    nb::handle advice, const char *needs = "with the copy of the data the step works on it needs") {
    if (fits_in_memory(needed))
        return;
    nb::object size = columns < 0 ? nb::object(nb::str("{} rows").format(rows_text(rows)))
                                  : nb::object(nb::str("{} rows and {} columns")
                                                   .format(rows_text(rows), rows_text(columns)));
    frw::raise_frondwise_error(
        nb::str("{} about {} (about {}); {} about {}{}.<br>Please {}")
            .format(what, size, size_text(result_bytes), needs, size_text(needed),
                    more_than_available(), advice));
}

} // namespace frw::steps
