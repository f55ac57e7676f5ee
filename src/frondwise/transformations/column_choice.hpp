// How forms offer and read a choice of columns: special entries ("[All
// columns]" and the like) are options whose value is a marker tuple, never a
// column name, so a column that happens to be named like a special entry can
// still be chosen as itself; and the refusal and description text of a
// choice of names.
#pragma once

#include "step_helpers.hpp"

namespace frw::steps {

inline const char *const SPECIAL_MARKER = "frondwise special selection";

// The option value of the special entry `label`.
inline nb::object special_value(nb::handle label) {
    return nb::make_tuple(SPECIAL_MARKER, label);
}

inline bool is_special_value(nb::handle value) {
    if (!nb::isinstance<nb::tuple>(value) || nb::len(value) != 2)
        return false;
    return nb::object(value[0]).equal(nb::str(SPECIAL_MARKER));
}

// The option label of a column: its name, marked when it reads like a
// special entry, so that no two options read alike.
inline nb::object column_label(nb::handle name, bool reads_like_special) {
    nb::object label = nb::str(name);
    if (reads_like_special)
        label = label + nb::str(" (column)");
    return label;
}

// Refuses an empty choice of columns, in the column picker's words.
inline void require_columns_chosen(nb::handle names) {
    require_chosen(names, "No columns are selected", "select one or multiple columns");
}

// Chosen names for a description: "['a', 'b']", each name a literal, escaped.
inline nb::object bracketed_names(nb::handle names) {
    nb::object text = frw::from("frondwise.helper.utils", "list_to_string")(names, "quoted"_a = true);
    return nb::str("[") + text + nb::str("]");
}

} // namespace frw::steps
