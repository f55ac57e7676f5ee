// A value typed into a form as code (the filter's numeric comparison, the
// "non-string value" of "Set/Update values" and "Replace exact values") is
// read without running it: parsed with Python's own parser and its names
// looked up. Text that cannot stand for one value (it does not parse, it is
// several values, it names what nothing defines) is refused before any code
// is written, with what the text would have to be; the words other
// languages and spreadsheets use for infinity, missing values and truth
// values get Python's own spelling.
#pragma once

#include "dtype_groups.hpp"
#include "step_helpers.hpp"

namespace frw::steps {

// The names that the parsed code `tree` reads and that nothing defines: not
// pd or np, not a builtin, not one of the `defined` names (those the step's
// code has bound where it reads the value, see defined_names_of), not the
// frame placeholder, nor bound inside the code itself (a lambda's parameter,
// a comprehension's variable).
inline nb::list unknown_names(nb::handle tree, nb::handle defined) {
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
                     frw::truthy(defined.attr("__contains__")(name));
        if (!known && !frw::truthy(unknown.attr("__contains__")(name)))
            unknown.append(name);
    }
    return unknown;
}

// The names that the code of `step` has bound where it reads a typed value:
// the user's variables, with which it runs; the name of its input frame,
// which the placeholder DF_OLD becomes and which the run binds to the frame
// (also where no variable holds it: a frame that a cell displayed as its
// value, or one that a step made while live export is off); and the names
// that the step's code binds before it reads its typed values, which a step
// lists in `_names_bound_before_values()`. A form outside a step has none.
// The mapping answers `in` without copying the user's namespace.
inline nb::object defined_names_of(nb::handle step) {
    nb::object fm = step.is_none() ? nb::none() : nb::getattr(step, "frame_manager", nb::none());
    if (fm.is_none())
        return nb::dict();
    nb::dict bound;
    nb::object frame_name = nb::getattr(step, "_get_old_df_name", nb::none());
    if (!frame_name.is_none())
        bound[frame_name()] = nb::none();
    nb::object more = nb::getattr(step, "_names_bound_before_values", nb::none());
    if (!more.is_none())
        for (nb::handle name : more())
            bound[name] = nb::none();
    nb::object symbols = nb::getattr(fm, "symbols", nb::none());
    if (symbols.is_none())
        symbols = nb::dict();
    return frw::from("collections", "ChainMap")(bound, symbols);
}

// The value that the typed `text`, a bare name, holds where the code of
// `step` reads it: the input frame for the frame's own name, else the user's
// variable of that name. A null object where the text is no bare name, or
// names nothing the form can look up (a name the step's code binds itself,
// one no variable holds). The text is never run.
inline nb::object named_value(nb::handle step, nb::handle text) {
    nb::object name = nb::str(text).attr("strip")();
    if (!frw::truthy(name.attr("isidentifier")()) ||
        frw::truthy(frw::import("keyword").attr("iskeyword")(name)))
        return nb::object();
    nb::object fm = nb::getattr(step, "frame_manager", nb::none());
    if (fm.is_none())
        return nb::object();
    if (name.equal(step.attr("_get_old_df_name")()))
        return step.attr("get_df")();
    nb::object more = nb::getattr(step, "_names_bound_before_values", nb::none());
    if (!more.is_none() && frw::truthy(more().attr("__contains__")(name)))
        return nb::object();
    nb::object symbols = nb::getattr(fm, "symbols", nb::none());
    if (symbols.is_none() || !frw::truthy(symbols.attr("__contains__")(name)))
        return nb::object();
    return symbols[name];
}

// The value of `node`, an expression of the parsed typed code, where the
// code of `step` reads it and the form can read it without running
// anything: a name (see named_value; pd and np are pandas and numpy), or an
// attribute of a module reached so (`pd.NA`, `np.nan`, `math.nan` where a
// variable holds the module math). A null object for anything else.
inline nb::object value_read_without_running(nb::handle step, nb::handle node) {
    nb::object ast = frw::import("ast");
    if (frw::is_instance(node, ast.attr("Name"))) {
        nb::object name = node.attr("id");
        for (auto [short_name, module] : {std::pair{"pd", "pandas"}, std::pair{"np", "numpy"}})
            if (name.equal(nb::str(short_name)))
                return frw::import(module);
        return named_value(step, name);
    }
    if (!frw::is_instance(node, ast.attr("Attribute")))
        return nb::object();
    nb::object owner = value_read_without_running(step, node.attr("value"));
    if (!owner.is_valid() || !frw::is_instance(owner, frw::from("types", "ModuleType")))
        return nb::object();
    nb::object name = node.attr("attr");
    if (!frw::truthy(frw::builtin("hasattr")(owner, name)))
        return nb::object();
    return owner.attr(name);
}

// What a column holds, in the words a refused value is answered with: truth
// values (bools, or objects that are all truth values), numbers, anything
// else, or Unknown for a value meant for every column.
enum class ValueTarget { Unknown, TruthValues, Numbers, Other };

inline ValueTarget column_holds(nb::handle series) {
    if (series.is_none())
        return ValueTarget::Unknown;
    DtypeGroup group = classify_dtype(series.attr("dtype"));
    if (group == DtypeGroup::Bool)
        return ValueTarget::TruthValues;
    if (is_number_group(group))
        return ValueTarget::Numbers;
    if (group == DtypeGroup::Object &&
        frw::from("pandas.api.types", "infer_dtype")(series.attr("head")(10000), "skipna"_a = true)
            .equal(nb::str("boolean")))
        return ValueTarget::TruthValues;
    return ValueTarget::Other;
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

// What a typed value of a value selector (step_components) does for a
// missing value.
inline const char *const CHOOSE_MISSING_VALUE =
    "Please choose the value type <b>missing value</b>.";

// A form that refuses None (Python's missing object) as a typed value, also
// where typed code turns out to be None when it runs: the message names the
// typed text and what to choose instead (`missing`).
[[noreturn]] inline void refuse_none(nb::handle text, nb::handle column, const char *missing) {
    refuse_typed_value(text, column, nb::str("<b>None</b> stands for a missing value here"),
                       nb::str(missing));
}

// How a form takes typed values: what the text has to be, why a name that
// nothing defines cannot be read there, what to do for a missing value,
// whether None, Python's missing object, is refused as well, whether a list
// (or a tuple in parentheses) counts as one value, and what the column
// holds.
struct TypedValueForm {
    const char *hint;
    const char *unknown_name; // str.format text whose {} is the escaped name
    const char *missing;
    bool refuses_none;
    bool takes_lists;
    ValueTarget holds = ValueTarget::Unknown;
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

// Whether `text` is one expression in parentheses: its first token opens a
// bracket that its last one closes, as in (2.0, 0.5), unlike (2.0), 0.5.
// Text that Python cannot split into tokens is not.
inline bool in_parentheses(nb::handle text) {
    nb::object tokenize = frw::import("tokenize");
    nb::object readline = frw::import("io").attr("StringIO")(nb::str(text).attr("strip")())
                              .attr("readline");
    nb::object tokens;
    try {
        tokens = frw::builtin("list")(tokenize.attr("generate_tokens")(readline));
    } catch (nb::python_error &e) {
        if (!e.matches(tokenize.attr("TokenError")) && !e.matches(PyExc_SyntaxError))
            throw;
        return false;
    }
    nb::list significant;
    for (nb::handle token : tokens) {
        nb::object type = token.attr("type");
        bool layout = false;
        for (const char *kind : {"COMMENT", "NL", "NEWLINE", "ENDMARKER", "INDENT", "DEDENT"})
            layout = layout || type.equal(tokenize.attr(kind));
        if (!layout)
            significant.append(token);
    }
    size_t n = nb::len(significant);
    if (n == 0 || !significant[0].attr("string").equal(nb::str("(")))
        return false;
    long depth = 0;
    for (size_t i = 0; i < n; ++i) {
        nb::handle token = significant[i];
        if (!token.attr("type").equal(tokenize.attr("OP")))
            continue;
        nb::object op = token.attr("string");
        if (frw::truthy(nb::str("([{").attr("__contains__")(op)))
            ++depth;
        else if (frw::truthy(nb::str(")]}").attr("__contains__")(op)) && --depth == 0)
            return i + 1 == n;
    }
    return false;
}

// A truth value written as other languages write it (true, FALSE). Where the
// column holds truth values, or for every column, Python's spelling. In a
// column of numbers, True would be the number 1, so a number is asked for;
// in any other column, the text.
[[noreturn]] inline void refuse_truth_word(nb::handle text, nb::handle column, nb::handle name,
                                           const TypedValueForm &form) {
    switch (form.holds) {
    case ValueTarget::Numbers:
        refuse_typed_value(text, column, nb::str("the column holds numbers"),
                           nb::str("Please type a number: <code>1</code> for true, "
                                   "<code>0</code> for false."));
    case ValueTarget::Other:
        refuse_typed_value(text, column, nb::str("the column holds no truth values"),
                           nb::str("Please choose the value type <b>string value</b> for the "
                                   "text <b>{}</b>.")
                               .format(frw::escape(name)));
    case ValueTarget::TruthValues:
    case ValueTarget::Unknown:
        break;
    }
    const char *python = foreign_spelling(name) == Spelling::True ? "True" : "False";
    refuse_typed_value(text, column, nb::str("Python writes truth values with a capital letter"),
                       nb::str("Please type <code>{}</code>.").format(python));
}

// Refuses the typed `text` of a value for `column` (None: every column),
// where `code` is the text as the step's code would hold it (the filter
// rewrites column names into the frame). Nothing is run: the code is parsed
// and its names are looked up in `defined` (see defined_names_of).
inline void check_typed_value(nb::handle text, nb::handle code, nb::handle column,
                              nb::handle defined, const TypedValueForm &form) {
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
    // Values separated by commas are several values: a slip for one number
    // (1,5), or, where the form takes lists, a tuple without its parentheses.
    nb::object body = tree.attr("body");
    bool tuple = frw::is_instance(body, ast.attr("Tuple"));
    bool several = form.takes_lists
                       ? tuple && !in_parentheses(text)
                       : tuple || frw::is_instance(body, ast.attr("List")) ||
                             frw::is_instance(body, ast.attr("Set"));
    if (several)
        refuse(nb::str("it is several values, not one"), nb::str(form.hint));
    if (form.refuses_none && frw::is_instance(body, ast.attr("Constant")) &&
        body.attr("value").is_none())
        refuse_none(text, column, form.missing);
    nb::list unknown = unknown_names(tree, defined);
    if (nb::len(unknown) == 0)
        return;
    nb::object name = unknown[0];
    nb::object word = frw::escape(name);
    switch (foreign_spelling(name)) {
    case Spelling::Infinity:
        refuse(nb::str("Python writes infinity as <code>np.inf</code>"),
               nb::str("Please type <code>np.inf</code>, or <code class=\"frondwise-unbroken\">"
                       "-np.inf</code> for minus "
                       "infinity."));
    case Spelling::Missing:
        refuse(nb::str("<b>{}</b> stands for a missing value, which Python writes "
                       "<code>np.nan</code>")
                   .format(word),
               nb::str(form.missing));
    case Spelling::True:
    case Spelling::False:
        refuse_truth_word(text, column, name, form);
    case Spelling::None:
        break;
    }
    refuse(nb::str(form.unknown_name).format(word), nb::str(form.hint));
}

} // namespace frw::steps
