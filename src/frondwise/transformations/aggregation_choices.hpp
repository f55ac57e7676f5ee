// The aggregation functions a user can pick, as (label, pandas name) pairs,
// shared by the grouping step and the pivot grid.
#pragma once

#include "frw.hpp"

namespace aggregation_choices {

struct Aggregation {
    const char *label, *value;
    // Only a grouping can number its groups; a pivot cell cannot.
    bool grouping_only;
};

inline constexpr Aggregation kAggregations[] = {
    {"Count (size)", "size", false},
    {"Count (excl. missings)", "count", false},
    {"Sum", "sum", false},
    {"Mean/Average", "mean", false},
    {"Median", "median", false},
    {"Min", "min", false},
    {"Max", "max", false},
    {"First value", "first", false},
    {"Last value", "last", false},
    {"Number of unique values", "nunique", false},
    {"Standard deviation - std", "std", false},
    {"Variance", "var", false},
    {"Standard error of the mean - sem", "sem", false},
    {"Mean absolute deviation - mad", "mad", false},
    {"Skew", "skew", false},
    {"Group number - 0 to n", "ngroup", true},
    {"All (boolean operator)", "all", false},
    {"Any (boolean operator)", "any", false},
    {"Index of max value", "idxmax", false},
    {"Index of min value", "idxmin", false},
    {"Product of all values", "prod", false},
};

// The dropdown options, in the order above.
inline nb::list options(bool for_grouping) {
    nb::list out;
    for (const Aggregation &a : kAggregations)
        if (for_grouping || !a.grouping_only)
            out.append(nb::make_tuple(a.label, a.value));
    return out;
}

// The label of the function `fn` (a pandas name) as the dropdowns show it;
// the name itself for one they do not offer.
inline nb::object label_of(nb::handle fn) {
    for (const Aggregation &a : kAggregations)
        if (fn.equal(nb::str(a.value)))
            return nb::str(a.label);
    return nb::str(fn);
}

// What pandas calculates of complex numbers: it counts and adds them,
// averages them, tells their truth and the mean absolute deviation (of
// their distances). Any other calculation fails ("No matching signature
// found") or drops their imaginary part with a warning (median, std, sem,
// skew), in a grouping as in a pivot table.
inline bool calculates_complex_numbers(nb::handle fn) {
    for (const char *name : {"size", "count", "sum", "mean", "nunique", "ngroup", "mad", "all",
                             "any"})
        if (fn.equal(nb::str(name)))
            return true;
    return false;
}

// "<b>Max</b> cannot be calculated for the column <b>k</b>, which holds
// complex numbers.<br>Please ...": `label` is the calculation's label,
// `holds` and `advice` HTML that says what the column holds and what to do.
[[noreturn]] inline void refuse_calculation(nb::handle label, nb::handle column, nb::handle holds,
                                            nb::handle advice) {
    frw::raise_frondwise_error(
        nb::str("<b>{}</b> cannot be calculated for the column <b>{}</b>, which {}.<br>Please {}")
            .format(frw::escape(label), frw::escape(column), holds, advice));
}

} // namespace aggregation_choices
