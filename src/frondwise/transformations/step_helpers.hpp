// Building blocks that every step shares: the user's formula as code (its
// column names rewritten, one expression, inside parentheses when it spans
// lines), the "nothing chosen" refusal and the form's checkbox.
//
// User text stays a Python object here from end to end: names and formulas
// are read as code points for the scanner and cut with Python's own slices.
#pragma once

#include "frw.hpp"
#include "formula_scan.hpp"
#include "widget_release.hpp"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace frw::steps {

// ---------------------------------------------------------------- imports

// Binds `names` of `module` in `m` (from module import names). Steps take
// their building blocks from the modules that define them, never from a
// package __init__ that may import the step back.
inline void bind_from(nb::module_ &m, const char *module,
                      std::initializer_list<const char *> names) {
    nb::object source = frw::import(module);
    for (const char *name : names)
        m.attr(name) = source.attr(name);
}

// ---------------------------------------------------------------- formulas

// The code points of a str, lone surrogates included, so that positions
// agree with Python's indices.
inline std::u32string code_points(nb::handle text) {
    nb::object raw = nb::str(text).attr("encode")("utf-32-le", "surrogatepass");
    const char *data = PyBytes_AsString(raw.ptr());
    if (!data)
        throw nb::python_error();
    size_t n = (size_t) PyBytes_Size(raw.ptr()) / 4;
    std::u32string out(n, U'\0');
    if (n)
        std::memcpy(&out[0], data, n * 4);
    return out;
}

// A non-ASCII character is a letter or digit of a name when Python would
// take it inside an identifier.
inline bool python_word_char(char32_t c) {
    nb::object ch = frw::builtin("chr")((unsigned long) c);
    return frw::truthy(ch.attr("isidentifier")()) ||
           frw::truthy((nb::str("a") + ch).attr("isidentifier")());
}

inline nb::object df_old() { return frw::from("frondwise.helper.utils", "DF_OLD"); }
inline nb::object df_new() { return frw::from("frondwise.helper.utils", "DF_NEW"); }

// DF_OLD[<literal of name>], for a name or a list of names.
inline nb::object column_access_code(nb::handle name) {
    return df_old() + nb::str("[") + frw::to_code(name) + nb::str("]");
}

inline const char *unplaceable_reason(frw::formula::Unplaceable why) {
    using frw::formula::Unplaceable;
    switch (why) {
    case Unplaceable::Blank:
        return "it is blank, and a formula cannot tell it from its own blanks";
    case Unplaceable::Keyword:
        return "it is a Python keyword, and a formula cannot tell it from the keyword";
    case Unplaceable::TripleQuote:
        return "it begins with three quotes, which a formula reads as the start of a text";
    case Unplaceable::Backslash:
        return "it begins with a backslash, which a formula reads as an escape";
    case Unplaceable::No:
        break;
    }
    return "";
}

// The formula with every reference to a column name replaced by
// DF_OLD[<literal>]. A name that the formula holds but that cannot be told
// from the formula's own text is refused, never left as code.
inline nb::object replace_column_names(nb::object formula, nb::object column_names) {
    if (!nb::isinstance<nb::str>(formula))
        frw::raise_type_error(nb::str("The formula has to be a str, not {}")
                                  .format(formula.type().attr("__name__")));
    // A copy: the caller's list keeps its order.
    nb::list names = nb::borrow<nb::list>(frw::builtin("list")(column_names));
    std::vector<std::u32string> wide;
    for (nb::handle name : names)
        wide.push_back(code_points(nb::str(name)));
    std::u32string text = code_points(formula);
    frw::formula::Refusal refusal = frw::formula::refused_name(text, wide, &python_word_char);
    if (refusal.why != frw::formula::Unplaceable::No)
        frw::raise_frondwise_error(
            nb::str("The column <b>{}</b> cannot be used in a formula: {}.<br>Please rename "
                    "the column first.")
                .format(frw::escape(names[refusal.name]), unplaceable_reason(refusal.why)));
    std::vector<frw::formula::Reference> refs =
        frw::formula::find_references(text, wide, &python_word_char);
    if (refs.empty())
        return formula;
    nb::list parts;
    size_t last = 0;
    for (const frw::formula::Reference &r : refs) {
        parts.append(formula[nb::slice(nb::int_(last), nb::int_(r.begin), nb::none())]);
        parts.append(column_access_code(names[r.name]));
        last = r.end;
    }
    parts.append(formula[nb::slice(nb::int_(last), nb::none(), nb::none())]);
    return nb::str("").attr("join")(parts);
}

// The name the frame placeholder reads as while code is parsed.
inline const char *const PARSED_FRAME_NAME = "__frondwise_frame__";

// Python's syntax tree of `code` in `mode` ("eval" or "exec"), with the frame
// placeholder read as PARSED_FRAME_NAME; None when it does not parse, and
// then, where `error` is given, the SyntaxError or ValueError in it.
inline nb::object parse_tree(nb::handle code, const char *mode, nb::object *error = nullptr) {
    nb::object probe = nb::str(code).attr("replace")(df_old(), PARSED_FRAME_NAME);
    try {
        return frw::import("ast").attr("parse")(probe, "mode"_a = mode);
    } catch (nb::python_error &e) {
        // Without `error` only the answer matters: a formula that does not
        // parse is run as written and its SyntaxError reaches the user then.
        if (!e.matches(PyExc_SyntaxError) && !e.matches(PyExc_ValueError))
            throw;
        if (error)
            *error = nb::borrow(e.value());
        return nb::none();
    }
}

inline bool parses(nb::handle code, const char *mode) {
    return !parse_tree(code, mode).is_none();
}

// A rewritten formula as the one expression that the step's code puts on
// the right of `=` or of a comparison. A formula over several lines, or one
// that ends in a comment, stands on lines of its own inside parentheses, so
// that its line breaks need no backslashes and the code around it stays
// intact. Statements (`age = 3`, `a; import os`) are refused.
inline nb::object formula_expression(nb::handle rewritten) {
    nb::object code = nb::str(rewritten);
    bool own_lines = false;
    for (const char *mark : {"\n", "\r", "#"})
        own_lines = own_lines || frw::truthy(code.attr("__contains__")(mark));
    nb::object expression = own_lines ? nb::object(nb::str("(\n") + code + nb::str("\n)")) : code;
    if (!parses(expression, "eval") && parses(code, "exec"))
        frw::raise_frondwise_error(
            "The formula is not one expression.<br>Please write a formula that gives the "
            "values, without assignments or other statements, for example <code>price * "
            "2</code>");
    return expression;
}

// The user's formula over the frame's columns as one expression of code.
inline nb::object formula_code(nb::object formula, nb::object column_names) {
    return formula_expression(replace_column_names(formula, column_names));
}

// ---------------------------------------------------------------- rows

// The end of code that keeps some of a frame's rows (or drops some of its
// columns): pandas 2 marks the result as a possible view of its input and
// warns at the next assignment to one of its columns while the input lives
// on (under another name, or held by the notebook that displayed it). A copy
// makes it a frame of its own on every version.
inline const char *const ROWS_OF_THEIR_OWN = ".copy()";

// ---------------------------------------------------------------- helper names

// The name under which a step's code keeps a value or function for a few
// lines and deletes it again at its end: `base`, or else the first of
// base_2, base_3, ... that the user's namespace (the frame manager's
// symbols) does not hold and that is neither of the step's frame names.
// It is chosen when the code is written, so the code never overwrites or
// deletes a variable the user had. `step` may be None (a form row outside a
// step): `base` then.
inline nb::object helper_name(nb::handle step, const char *base) {
    nb::object fm = step.is_none() ? nb::none() : nb::getattr(step, "frame_manager", nb::none());
    if (fm.is_none())
        return nb::str(base);
    nb::object symbols = nb::getattr(fm, "symbols", nb::none());
    nb::object frames = nb::make_tuple(step.attr("_get_old_df_name")(),
                                       step.attr("_get_new_df_name")());
    auto taken = [&](nb::handle name) {
        return frw::truthy(frames.attr("__contains__")(name)) ||
               (!symbols.is_none() && frw::truthy(symbols.attr("__contains__")(name)));
    };
    nb::object name = nb::str(base);
    for (long n = 2; taken(name); ++n)
        name = nb::str("{}_{}").format(base, n);
    return name;
}

// ---------------------------------------------------------------- grouping

// ".groupby(<keys>)" for the columns `keys` of `df`. A categorical key keeps
// the groups of unused categories, as pandas did before 3 changed the
// default: observed=False, written on every version so the code means the
// same everywhere (and pandas 2 does not warn about the change).
inline nb::object groupby_code(nb::handle df, nb::handle keys) {
    nb::object CategoricalDtype = frw::from("pandas", "CategoricalDtype");
    bool categorical = false;
    for (nb::handle key : keys)
        categorical = categorical || frw::is_instance(df[key].attr("dtype"), CategoricalDtype);
    nb::object code = nb::str(".groupby(") + frw::to_code(keys);
    if (categorical)
        code = code + nb::str(", observed=False");
    return code + nb::str(")");
}

// `df` grouped by `keys` as the code of groupby_code groups it.
inline nb::object grouped_as_code(nb::handle df, nb::handle keys) {
    nb::dict names;
    names["df"] = df;
    return frw::builtin("eval")(nb::str("df") + groupby_code(df, keys), names);
}

// ---------------------------------------------------------------- pandas' behaviour

// The warnings that `call()` gives (warnings.WarningMessage objects), each
// recorded whatever the filters say; `failed` is set to whether it raised
// an Exception, which ends it (any other exception passes through).
inline nb::list warnings_of(nb::handle call, bool &failed) {
    nb::object warnings = frw::import("warnings");
    nb::object catcher = warnings.attr("catch_warnings")("record"_a = true);
    nb::list caught = nb::borrow<nb::list>(catcher.attr("__enter__")());
    failed = false;
    try {
        warnings.attr("simplefilter")("always");
        call();
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_Exception)) {
            catcher.attr("__exit__")(nb::none(), nb::none(), nb::none());
            throw;
        }
        failed = true;
    }
    catcher.attr("__exit__")(nb::none(), nb::none(), nb::none());
    return caught;
}

// Whether `probe()`, a call of pandas, raises an Exception or warns: a check
// learns so what the pandas at hand does with some values, rather than
// reading its version. `probe` is the Python source of a function without
// arguments ("lambda: pd.Series(...).median()"), read with `pd` and the
// `names` given bound.
inline bool fails_or_warns(nb::handle probe,
                           std::initializer_list<std::pair<const char *, nb::handle>> names = {}) {
    nb::dict bound;
    bound["pd"] = frw::import("pandas");
    for (const auto &[name, value] : names)
        bound[name] = value;
    bool failed = false;
    nb::list caught = warnings_of(frw::builtin("eval")(probe, bound), failed);
    return failed || nb::len(caught) > 0;
}

inline bool fails_or_warns(const char *probe) { return fails_or_warns(nb::str(probe)); }

// The same, asked once into `answer` (-1 until asked): the pandas at hand
// does not change while it runs.
inline bool fails_or_warns_once(
    int &answer, const char *probe,
    std::initializer_list<std::pair<const char *, nb::handle>> names = {}) {
    if (answer < 0)
        answer = fails_or_warns(nb::str(probe), names) ? 1 : 0;
    return answer == 1;
}

// ---------------------------------------------------------------- form checks

// Whether a chosen value is missing: None or an empty collection or text.
inline bool nothing_chosen(nb::handle value) {
    return value.is_none() || nb::len(value) == 0;
}

// The refusal of a form where nothing is chosen: "<what>.<br>Please <ask>".
[[noreturn]] inline void refuse_nothing_chosen(const char *what, const char *ask) {
    frw::raise_frondwise_error(nb::str("{}.<br>Please {}").format(what, ask));
}

// Refuses `value` when nothing is chosen (see nothing_chosen).
inline void require_chosen(nb::handle value, const char *what, const char *ask) {
    if (nothing_chosen(value))
        refuse_nothing_chosen(what, ask);
}

// Refuses a step on a frame without columns, where it has nothing to do:
// `what` is the step's verb ("clean the names of").
inline void require_columns(nb::handle step, const char *what) {
    if (nb::len(nb::object(step.attr("get_df")().attr("columns"))) == 0)
        frw::raise_frondwise_error(
            nb::str("The dataframe has no columns, so there is nothing to {}.<br>Please use "
                    "this step on a dataframe with columns")
                .format(what));
}

// Refuses a new column name that is empty or blank: the result would go to
// a column whose name reads as nothing. The message names the input
// (`field`) and says what to enter in this form (`hint`); a form whose
// empty name has a message of its own gives it as `empty`.
inline void require_column_name(nb::handle name, const char *field, const char *hint,
                                const char *empty = nullptr) {
    if (nb::isinstance<nb::str>(name) && frw::truthy(name.attr("strip")()))
        return;
    bool blank = frw::truthy(name);
    if (!blank && empty != nullptr)
        frw::raise_frondwise_error(empty);
    frw::raise_frondwise_error(nb::str("The <b>{}</b> {}.<br>{}")
                                   .format(field, blank ? "is blank" : "is empty", hint));
}

// The hint of a step that writes its result to one column, which may be the
// column it reads.
inline const char *const RESULT_COLUMN_HINT =
    "Please enter the name of the column that receives the result, for example the name of "
    "the column itself.";

// The same for the step's "New column name" field.
inline void require_new_column_name(nb::handle step, const char *hint = RESULT_COLUMN_HINT,
                                    const char *empty = nullptr) {
    require_column_name(step.attr("new_column_name_input").attr("value"), "New column name",
                        hint, empty);
}

// ---------------------------------------------------------------- widgets

// The code preview of the step that owns a form, brought up to date.
inline void refresh_preview(nb::handle transformation) {
    if (transformation.is_none())
        return;
    nb::object refresh = nb::getattr(transformation, "_maybe_update_code_preview", nb::none());
    if (!refresh.is_none())
        refresh();
}

inline void refresh_preview_of(nb::object transformation, nb::object) {
    refresh_preview(transformation);
}

// A form that cannot be filled (the frame holds no column it works on, there
// is no frame to join; the step tells once, when it is built): the window
// shows `message` alone, a notification of `type`, under the form's title,
// without the code preview, which has no code to show.
inline void show_message_instead_of_form(nb::handle step, const char *message,
                                         const char *type) {
    step.attr("code_preview_group").attr("add_class")("frondwise-hidden");
    step.attr("outlet").attr("set_content")(
        frw::from("frondwise.helper.gui_outlets", "notification")(message, "type"_a = type));
}


// An unticked checkbox in the forms' style: flush with the form's other
// inputs and as wide as the form, so that its text is not cut short.
inline nb::object checkbox(const char *description) {
    nb::dict layout;
    layout["width"] = "auto";
    nb::object box = frw::from("ipywidgets", "Checkbox")(
        "value"_a = false, "description"_a = description, "indent"_a = false,
        "layout"_a = layout);
    box.attr("add_class")("frondwise-checkbox");
    return box;
}

} // namespace frw::steps
