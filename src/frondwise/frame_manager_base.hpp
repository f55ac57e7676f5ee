// What the parts of the frame manager share: reading its history and the
// records of its steps. Included by frame_manager.cpp and its part headers.
#pragma once

#include "frw.hpp"

namespace frame_manager {

using frw::escape;
using frw::is_instance;
using frw::module_attr;
using frw::truthy;

inline frw::ClassRef FrameManager;

inline long length(nb::handle obj) { return (long) nb::len(obj); }

// seq[index], negative indices counted from the end as in Python.
inline nb::object item(nb::handle seq, long index) {
    PyObject *r = PySequence_GetItem(seq.ptr(), index);
    if (!r)
        throw nb::python_error();
    return nb::steal(r);
}

inline nb::object pd() { return module_attr("pd"); }
inline bool is_frame(nb::handle obj) { return is_instance(obj, pd().attr("DataFrame")); }
inline bool is_series(nb::handle obj) { return is_instance(obj, pd().attr("Series")); }

inline nb::list history(nb::handle self) {
    return nb::borrow<nb::list>(self.attr("transformations"));
}
inline nb::list redo_list(nb::handle self) {
    return nb::borrow<nb::list>(self.attr("redo_transformations"));
}
// A step's record (a dict with result_df, code, description, old_df_name,
// new_df_name, type, preview_columns_selection).
inline nb::object record_of(nb::handle step) { return step.attr("result"); }

// A step's code as it runs and is exported: a plug-in's template may be an
// indented triple-quoted text, which runs dedented; the blank lines such a
// template has around it are left out.
inline nb::object flat_step_code(nb::handle code) {
    return frw::from("textwrap", "dedent")(code).attr("strip")("\n");
}

inline bool user_added_transformations(nb::handle self) { return length(history(self)) > 0; }

// Whether the frame before the newest step is still held: the newest step can
// then be edited (run again on that frame) and undone.
inline bool penultimate_frame_is_held(nb::handle self) {
    nb::list steps = history(self);
    long n = length(steps);
    if (n < 2)
        return true;
    return !record_of(steps[n - 2])["result_df"].is_none();
}

// The normalisation flags, in the order the normalisations run.
inline const char *const FLAGS[] = {"_converted_to_frame", "_flattened_columns",
                                    "_did_reset_index", "_turned_column_names_into_strings",
                                    "_renamed_duplicate_columns"};

} // namespace frame_manager
