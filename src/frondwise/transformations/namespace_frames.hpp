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

// The notice of a form whose code names `names`: those of them that the
// step's notebook cell cannot read when it runs from the top ("Restart Kernel
// and Run All Cells"), because they were defined after the cell ran. None
// when there is no such frame.
inline nb::object later_frames_notice(nb::handle step, nb::handle names) {
    nb::object fm = nb::getattr(step, "frame_manager", nb::none());
    if (fm.is_none() || !nb::hasattr(fm, "defined_after_cell"))
        return nb::none();
    nb::list later;
    for (nb::handle name : names)
        if (frw::truthy(fm.attr("defined_after_cell")(name)))
            later.append(nb::str("<b>{}</b>").format(frw::escape(name)));
    size_t n = nb::len(later);
    if (n == 0)
        return nb::none();
    // "a", "a and b", "a, b and c"
    nb::object listed = later[0];
    for (size_t i = 1; i < n; ++i)
        listed = listed + nb::str(i + 1 < n ? ", " : " and ") + later[i];
    nb::object text =
        n == 1 ? nb::str("The dataframe {0} did not exist when this notebook cell ran. For "
                         "\"Run All\" to repeat this step, define {0} before this cell.")
                     .format(listed)
               : nb::str("The dataframes {0} did not exist when this notebook cell ran. For "
                         "\"Run All\" to repeat this step, define them before this cell.")
                     .format(listed);
    return frw::from("frondwise.helper.gui_outlets", "notification")(text, "type"_a = "warning");
}

// Shows the notice of `names` in `outlet` (nothing when there is none).
inline void show_later_frames_notice(nb::handle step, nb::handle names, nb::handle outlet) {
    nb::object notice = later_frames_notice(step, names);
    nb::list children;
    if (!notice.is_none())
        children.append(notice);
    outlet.attr("children") = children;
}

} // namespace frw::steps
