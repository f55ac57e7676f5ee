// A value typed into a form as code (the filter's numeric comparison, the
// "non-string value" of "Set/Update values" and "Replace exact values") is
// read without running it: parsed with Python's own parser and its names
// looked up. Text that cannot stand for one value (it does not parse, it is
// several values, it names what nothing defines) is refused before any code
// is written, with what the text would have to be; the words other
// languages and spreadsheets use for infinity, missing values and truth
// values get Python's own spelling.
#pragma once

#include "step_helpers.hpp"

namespace frw::steps {

// The names that the parsed code `tree` reads and that nothing defines: not
// pd or np, not a builtin, not one of the user's `symbols` (the step's code
// runs with them), not the frame placeholder, nor bound inside the code
// itself (a lambda's parameter, a comprehension's variable).
inline nb::list unknown_names(nb::handle tree, nb::handle symbols) {
    nb::object ast = frw::import("ast");
    nb::object builtins = frw::import("builtins");
    nb::set bound;
    nb::list read;
    for (nb::handle node : ast.attr("walk")(tree)) {
        if (frw::is_instance(node, ast.attr("arg")))
            bound.add(node.attr("arg"));
        else if (frw::is_instance(node, ast.attr("Name"))) {
            if (frw::is_instance(node.attr("ctx"), ast.attr("Load")))
                read.append(node.attr("id"));
            else
                bound.add(node.attr("id"));
        }
    }
    nb::list unknown;
    for (nb::handle name : read) {
        bool known = bound.contains(name) || name.equal(nb::str(PARSED_FRAME_NAME)) ||
                     name.equal(nb::str("pd")) || name.equal(nb::str("np")) ||
                     frw::truthy(frw::builtin("hasattr")(builtins, name)) ||
                     frw::truthy(symbols.attr("__contains__")(name));
        if (!known && !frw::truthy(unknown.attr("__contains__")(name)))
            unknown.append(name);
    }
    return unknown;
}

// The user's variables, with which the code of `step` runs; none for a form
// outside a step.
inline nb::object user_symbols_of(nb::handle step) {
    nb::object fm = step.is_none() ? nb::none() : nb::getattr(step, "frame_manager", nb::none());
    nb::object symbols = fm.is_none() ? nb::none() : nb::getattr(fm, "symbols", nb::none());
    return symbols.is_none() ? nb::object(nb::dict()) : symbols;
}

// "<b>inf</b> is not a valid value for the column <b>a</b>: <why>.<br><hint>";
// without a column (a value for every column) the column is left out.
[[noreturn]] inline void refuse_typed_value(nb::handle text, nb::handle column, nb::handle why,
                                            nb::handle hint) {
    nb::object where =
        column.is_none()
            ? nb::object(nb::str(""))
            : nb::object(nb::str(" for the column <b>{}</b>").format(frw::escape(column)));
    frw::raise_frondwise_error(nb::str("<b>{}</b> is not a valid value{}: {}.<br>{}")
                                   .format(frw::escape(text), where, why, hint));
}

// How a form takes typed values: what the text has to be, why a name that
// nothing defines cannot be read there, what to do for a missing value, and
// whether None, Python's missing object, is refused as well.
struct TypedValueForm {
    const char *hint;
    const char *unknown_name; // str.format text whose {} is the escaped name
    const char *missing;
    bool refuses_none;
};

enum class Spelling { None, Infinity, Missing, True, False };

// The word of another language for a value Python writes otherwise.
inline Spelling foreign_spelling(nb::handle name) {
    nb::object lower = nb::str(name).attr("lower")();
    auto is = [&](std::initializer_list<const char *> words) {
        for (const char *word : words)
            if (lower.equal(nb::str(word)))
                return true;
        return false;
    };
    if (is({"inf", "infinity"}))
        return Spelling::Infinity;
    if (is({"nan", "na", "nat", "null", "none", "nil", "missing"}))
        return Spelling::Missing;
    if (is({"true"}))
        return Spelling::True;
    if (is({"false"}))
        return Spelling::False;
    return Spelling::None;
}

// Refuses the typed `text` of a value for `column` (None: every column),
// where `code` is the text as the step's code would hold it (the filter
// rewrites column names into the frame). Nothing is run: the code is parsed
// and its names are looked up in `symbols`.
inline void check_typed_value(nb::handle text, nb::handle code, nb::handle column,
                              nb::handle symbols, const TypedValueForm &form) {
    auto refuse = [&](nb::handle why, nb::handle hint) {
        refuse_typed_value(text, column, why, hint);
    };
    nb::object ast = frw::import("ast");
    nb::object error;
    nb::object tree = parse_tree(nb::str(code).attr("strip")(), "eval", &error);
    if (tree.is_none()) {
        nb::object reason = nb::getattr(error, "msg", nb::str(error));
        refuse(nb::str("Python cannot read it ({})").format(frw::escape(reason)),
               nb::str(form.hint));
    }
    nb::object body = tree.attr("body");
    if (frw::is_instance(body, ast.attr("Tuple")))
        refuse(nb::str("it is several values, not one"), nb::str(form.hint));
    if (form.refuses_none && frw::is_instance(body, ast.attr("Constant")) &&
        body.attr("value").is_none())
        refuse(nb::str("<b>None</b> stands for a missing value here"), nb::str(form.missing));
    nb::list unknown = unknown_names(tree, symbols);
    if (nb::len(unknown) == 0)
        return;
    nb::object name = unknown[0];
    nb::object word = frw::escape(name);
    switch (foreign_spelling(name)) {
    case Spelling::Infinity:
        refuse(nb::str("Python writes infinity as <code>np.inf</code>"),
               nb::str("Please type <code>np.inf</code>, or <code>-np.inf</code> for minus "
                       "infinity."));
    case Spelling::Missing:
        refuse(nb::str("<b>{}</b> stands for a missing value, which Python writes "
                       "<code>np.nan</code>")
                   .format(word),
               nb::str(form.missing));
    case Spelling::True:
    case Spelling::False: {
        const char *python = foreign_spelling(name) == Spelling::True ? "True" : "False";
        refuse(nb::str("Python writes truth values with a capital letter"),
               nb::str("Please type <code>{}</code>.").format(python));
    }
    case Spelling::None:
        break;
    }
    refuse(nb::str(form.unknown_name).format(word), nb::str(form.hint));
}

} // namespace frw::steps
