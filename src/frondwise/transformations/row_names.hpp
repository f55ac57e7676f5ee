// How a message names a row of a frame, and a value as the user writes it:
// every message of the steps and views that names a row calls row_text.
// A row is named by the label the user's own frame gives it. Where the
// interface replaced the row index of the user's frame with row numbers (a
// named index, dates, texts, several levels, ...), that is the label it
// replaced, not the row number the interface's copy carries.
#pragma once

#include "frw.hpp"

#include <cmath>

namespace frw::steps {

// Whether a text written as itself would read as another value, or not at
// all: empty, blank at an end, holding what Python writes with a backslash,
// or reading as a number, a truth value or a missing value. In a level of a
// label of several (`in_levels`), a comma or a parenthesis would also split
// the label where it does not split.
inline bool text_needs_quotes(nb::handle text, bool in_levels) {
    nb::str plain(frw::builtin("str")(text));
    if (nb::len(plain) == 0 || !plain.equal(plain.attr("strip")()))
        return true;
    nb::object written = nb::repr(plain);
    if (!plain.equal(written[nb::slice(nb::int_(1), nb::int_(-1), nb::none())]))
        return true;
    for (const char *word : {"None", "True", "False", "NaT", "<NA>"})
        if (plain.equal(nb::str(word)))
            return true;
    if (in_levels)
        for (const char *mark : {",", "(", ")"})
            if (frw::truthy(plain.attr("__contains__")(mark)))
                return true;
    try {
        frw::builtin("float")(plain);
        return true;
    } catch (nb::python_error &e) {
        // A text that float() does not read is no number: the answer.
        if (!e.matches(PyExc_ValueError))
            throw;
    }
    return false;
}

// A label or a value as the user writes it and the table shows it: a number
// as its value (12, never np.int64(12)), a date without a midnight time
// (2024-01-31, 2024-01-31 06:00:00), a time span of whole days without one,
// a text as itself, quoted where it would read as another value
// (text_needs_quotes), a missing value as NaN, the levels of a label of
// several as its parts in parentheses: (a, 1).
inline nb::object label_text(nb::handle label, bool in_levels = false) {
    if (nb::isinstance<nb::tuple>(label)) {
        nb::list levels;
        for (nb::handle level : label)
            levels.append(label_text(level, true));
        nb::object joined = nb::str(", ").attr("join")(levels);
        return nb::str(nb::len(levels) == 1 ? "({},)" : "({})").format(joined);
    }
    // numpy's texts are str too; repr of the plain str quotes it as Python does.
    if (nb::isinstance<nb::str>(label))
        return text_needs_quotes(label, in_levels) ? nb::repr(frw::builtin("str")(label))
                                                   : frw::builtin("str")(label);
    if (PyFloat_Check(label.ptr()) && std::isnan(PyFloat_AS_DOUBLE(label.ptr())))
        return nb::str("NaN");
    nb::object text = nb::str(label);
    // A date at midnight without a time zone, and a time span of whole days,
    // without their " 00:00:00", as pandas shows them.
    nb::object datetime = frw::import("datetime");
    bool day = (frw::is_instance(label, datetime.attr("datetime")) &&
                label.attr("tzinfo").is_none()) ||
               frw::is_instance(label, frw::from("pandas", "Timedelta"));
    nb::str midnight(" 00:00:00");
    if (day && frw::truthy(text.attr("endswith")(midnight)))
        return text[nb::slice(nb::none(), nb::int_(-(Py_ssize_t) nb::len(midnight)), nb::none())];
    return text;
}

// The labels of the rows of `frame` (a frame or a series) as the user's own
// frame gives them: the frame manager keeps those its normalised copy of the
// user's frame replaced with row numbers; any other frame's are its own.
inline nb::object user_row_labels(nb::handle frame) {
    return frw::from("frondwise.frame_manager", "user_row_labels")(frame);
}

// "1st", "2nd", "3rd", "4th", "11th", "1,002nd": the place of the row at
// `position` (from 0).
inline nb::object ordinal_text(Py_ssize_t position) {
    Py_ssize_t n = position + 1;
    const char *suffix = "th";
    if (n % 100 < 11 || n % 100 > 13) {
        const char *suffixes[] = {"th", "st", "nd", "rd"};
        if (n % 10 <= 3)
            suffix = suffixes[n % 10];
    }
    return nb::str("{:,}{}").format(nb::int_(n), suffix);
}

// The row at `position` of `frame` in a message: "row <b>9</b>", by its label
// as the user writes it (user_row_labels, label_text); where that label names
// other rows too, by its place as well: "the 2nd row, labelled <b>9</b>".
inline nb::object row_text(nb::handle frame, Py_ssize_t position) {
    nb::object labels = user_row_labels(frame);
    nb::object label = frw::escape(label_text(labels[nb::int_(position)]));
    if (frw::truthy(labels.attr("is_unique")) ||
        !frw::truthy(labels.attr("duplicated")("keep"_a = false)[nb::int_(position)]))
        return nb::str("row <b>{}</b>").format(label);
    return nb::str("the {} row, labelled <b>{}</b>").format(ordinal_text(position), label);
}

} // namespace frw::steps
