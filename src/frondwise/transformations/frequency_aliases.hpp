// The time frequencies a form offers (label and pandas offset alias), in
// menu order, with the aliases current pandas reads ("h", "s", "ME", "SME",
// "QE", "YS", "YE", "ns"; the older spellings warn or fail), and the
// sub-second units a datetime column can hold.
#pragma once

#include "frw.hpp"

#include <cstring>

namespace frw::steps {

struct Frequency {
    const char *label, *alias;
};

inline const Frequency FREQUENCIES[] = {
    {"Day(s)", "D"},
    {"Business day(s) (weekday)", "B"},
    {"Hour(s)", "h"},
    {"Minute(s)", "min"},
    {"Second(s)", "s"},
    {"Week(s)", "W"},
    {"Month(s) (start)", "MS"},
    {"Month(s) (end date)", "ME"},
    {"Semi month(s) (start)", "SMS"},
    {"Semi month(s) (end date)", "SME"},
    {"Quarter(s) (start)", "QS"},
    {"Quarter(s) (end date)", "QE"},
    {"Year(s) (start)", "YS"},
    {"Year(s) (end date)", "YE"},
    {"Millisecond(s)", "ms"},
    {"Microsecond(s)", "us"},
    {"Nanosecond(s)", "ns"},
};

// The table as a list of (label, alias) pairs, the options of a dropdown.
inline nb::list frequency_options() {
    nb::list out;
    for (const Frequency &f : FREQUENCIES)
        out.append(nb::make_tuple(f.label, f.alias));
    return out;
}

// How fine a unit is: "s" 0, "ms" 1, "us" 2, "ns" 3; -1 for any other text.
inline int unit_fineness(nb::handle unit) {
    static const char *const UNITS[] = {"s", "ms", "us", "ns"};
    for (int i = 0; i < 4; ++i)
        if (nb::str(unit).equal(nb::str(UNITS[i])))
            return i;
    return -1;
}

// Whether resampling a column held in `unit` to `alias` needs the column in
// nanoseconds first: pandas cannot cut a column into periods finer than its
// own unit ("integer modulo by zero").
inline bool needs_nanoseconds(nb::handle unit, nb::handle alias) {
    int column = unit_fineness(unit), frequency = unit_fineness(alias);
    return column >= 0 && frequency > column;
}

} // namespace frw::steps
