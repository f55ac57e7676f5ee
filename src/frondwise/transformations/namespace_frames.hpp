// What the steps that combine frames share: the other frames of the user's
// namespace that a form may offer, and the refusal of a frame whose columns
// or rows carry several index levels.
#pragma once

#include "step_helpers.hpp"

namespace frw::steps {

// The frames of `symbols` a step may name in its code, in namespace order:
// each value is a pandas DataFrame (a subclass counts), its name does not
// begin with "_" and can enter code bare, and it is not `excluded` (None
// excludes nothing). The names are taken from a copy of the mapping, made at
// once: the kernel may bind names while a form is being built.
inline nb::dict namespace_frames(nb::handle symbols, nb::handle excluded) {
    nb::dict frames;
    if (symbols.is_none())
        return frames;
    nb::object DataFrame = frw::from("pandas", "DataFrame");
    nb::dict snapshot = nb::borrow<nb::dict>(frw::builtin("dict")(symbols));
    for (auto [name, value] : snapshot) {
        if (!frw::is_instance(value, DataFrame) || !nb::isinstance<nb::str>(name))
            continue;
        if (frw::truthy(name.attr("startswith")("_")) || !frw::is_code_name(name))
            continue;
        if (!excluded.is_none() && name.equal(excluded))
            continue;
        frames[name] = value;
    }
    return frames;
}

// A join form keeps the frames it offers as weak references: a step stays in
// the history after it ran, and the frames of the namespace it saw (the
// current frame among them) must be released with the undo history.
inline nb::object weak_frame(nb::handle frame) {
    return frame.is_none() ? nb::none() : frw::import("weakref").attr("ref")(frame);
}

// The frame behind a weak reference, or None when it is gone (or no reference).
inline nb::object strong_frame(nb::handle ref) { return ref.is_none() ? nb::none() : ref(); }

// Refuses a frame that holds a column label more than once, naming the frame
// (`who`, escaped HTML) and the label: `reason` says what needs them unique.
inline void refuse_repeated_labels(nb::handle frame, nb::handle who, const char *reason) {
    nb::object columns = frame.attr("columns");
    nb::object repeated = columns[columns.attr("duplicated")()];
    if (nb::len(repeated) == 0)
        return;
    frw::raise_frondwise_error(
        nb::str("{} has the column <b>{}</b> more than once, and {}.<br>Please rename or drop "
                "the repeated columns first")
            .format(who, frw::escape(nb::repr(nb::object(repeated.attr("tolist")())[0])), reason));
}

// Whether an index (a frame's columns or rows) has several levels.
inline bool is_multi_index(nb::handle index) {
    return frw::is_instance(index, frw::from("pandas", "MultiIndex"));
}

// The refusal of the frame `name` because its columns (or, with
// `columns` false, its rows) are a MultiIndex.
[[noreturn]] inline void refuse_multi_index(nb::handle name, bool columns) {
    const char *const break_line = "\n                    ";
    nb::object who = frw::escape(name);
    nb::str link = nb::str("<a href='mailto:{}'>support team</a> for help.")
                       .format(frw::CONTACT_ADDRESS);
    nb::object message =
        columns ? nb::str("<b>{0}</b>'s column index is a multi-index which is why we cannot "
                          "combine{1}it with the other dataframes.<br>Please flatten <b>{0}</b>'s "
                          "columns.{1}Contact our {2}")
                      .format(who, break_line, link)
                : nb::str("<b>{0}</b>'s row index is a multi-index which is why we cannot "
                          "combine{1}it with the other dataframes.<br>Please reset the row index "
                          "first. Contact our{1}{2}")
                      .format(who, break_line, link);
    frw::raise_frondwise_error(message);
}

} // namespace frw::steps
