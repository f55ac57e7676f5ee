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

} // namespace aggregation_choices
