// Helpers shared by the views and the frame manager: the frame-name
// placeholders of generated code and their replacement, the writer of Python
// literals, the import lines generated code needs, finding the variable names
// of a frame in the user's namespace, and the local recorder of usage events.
#include "frw.hpp"

#include <string>

namespace {

using frw::truthy;
using frw::is_instance;

// The placeholders hold characters of Unicode's private-use area. repr() of a
// str escapes every character that is not printable, these included, so no
// literal written by string_to_code can contain a placeholder, and no column
// name or typed text can be mistaken for one.
const char *const DF_OLD_TOKEN = "\xee\x80\x80" "DF_OLD" "\xee\x80\x81";
const char *const DF_NEW_TOKEN = "\xee\x80\x80" "DF_NEW" "\xee\x80\x81";

// Events kept in memory; the oldest are dropped beyond this count.
const long MAX_EVENTS = 1000;

// ---------------------------------------------------------------- placeholders

nb::object replace_code_placeholder(nb::object code, nb::object old_df_name,
                                    nb::object new_df_name) {
    if (!nb::isinstance<nb::str>(code))
        frw::raise_type_error(nb::str("replace_code_placeholder() takes the code as a str, not {}")
                                  .format(code.type().attr("__name__")));
    frw::require_str_or_none(old_df_name, "old_df_name");
    frw::require_str_or_none(new_df_name, "new_df_name");
    nb::object df_old = frw::module_attr("DF_OLD");
    nb::object df_new = frw::module_attr("DF_NEW");
    // One pass over the text: a name put in for one placeholder is never
    // searched for the other.
    nb::list parts;
    if (old_df_name.is_none())
        parts.append(code);
    else
        parts = nb::list(code.attr("split")(df_old));
    if (!new_df_name.is_none()) {
        nb::list replaced;
        for (nb::handle part : parts)
            replaced.append(part.attr("replace")(df_new, new_df_name));
        parts = replaced;
    }
    if (old_df_name.is_none())
        return parts[0];
    return old_df_name.attr("join")(parts);
}

// The values as text for a step description: HTML-escaped, separated by
// ", "; with `quoted`, each as its Python literal.
nb::object list_to_string(nb::object values, nb::object quoted) {
    nb::list parts;
    for (nb::handle v : values) {
        nb::object text;
        if (truthy(quoted)) {
            try {
                text = frw::to_code(v);
            } catch (nb::python_error &) {
                // A value that has no literal is described by its repr: the
                // text only describes, it never runs.
                text = nb::repr(v);
            }
        } else {
            text = nb::str(v);
        }
        parts.append(frw::escape(text));
    }
    return nb::str(", ").attr("join")(parts);
}

// ---------------------------------------------------------------- typed text

// A text the user typed as a value, as code. The text itself when it is one
// plain literal (a number, a quoted string, True, False or None) on one line
// without a comment, so that "0" stays the number 0 and "'x'" the string x;
// any other text becomes a string literal whose value is the text, so that
// nothing typed can add code of its own.
nb::str typed_text_to_code(nb::object text) {
    if (!nb::isinstance<nb::str>(text))
        frw::raise_type_error(nb::str("typed_text_to_code() takes a str, not {}")
                                  .format(text.type().attr("__name__")));
    nb::list lines = nb::borrow<nb::list>(text.attr("splitlines")());
    bool one_line = nb::len(lines) == 1 && lines[0].equal(text);
    if (one_line && !truthy(text.attr("__contains__")("#"))) {
        nb::object value;
        try {
            value = frw::from("ast", "literal_eval")(text);
        } catch (nb::python_error &e) {
            // Not a literal (a SyntaxError, a ValueError for a name or a
            // call, a RecursionError for deep nesting): written as a string.
            if (!e.matches(PyExc_Exception))
                throw;
        }
        // A tuple or list that literal_eval accepts ("1, 2") would change the
        // meaning of the code around it: only single plain values stay bare.
        if (value.is_valid() &&
            (value.is_none() || PyBool_Check(value.ptr()) || PyLong_CheckExact(value.ptr()) ||
             PyFloat_CheckExact(value.ptr()) || PyComplex_CheckExact(value.ptr()) ||
             PyUnicode_CheckExact(value.ptr())))
            return nb::borrow<nb::str>(text);
    }
    return frw::to_code(text);
}

// ---------------------------------------------------------------- imports

// The modules generated code reads under their usual aliases, with the line
// that imports each, in the order the lines are written. plotly's graph
// objects have two modules that give the same classes; either one under its
// alias serves the code.
struct ModuleAlias {
    const char *alias, *module, *line, *same = nullptr;
};

const ModuleAlias MODULE_ALIASES[] = {
    {"pd", "pandas", "import pandas as pd\n"},
    {"np", "numpy", "import numpy as np\n"},
    {"px", "plotly.express", "import plotly.express as px\n"},
    {"go", "plotly.graph_objs", "import plotly.graph_objs as go\n", "plotly.graph_objects"},
    {"pio", "plotly.io", "import plotly.io as pio\n"},
    {"sns", "seaborn", "import seaborn as sns\n"},
    {"plt", "matplotlib.pyplot", "import matplotlib.pyplot as plt\n"},
};

struct NamesOfCode {
    nb::set read;     // bare names the code reads
    nb::set imported; // names its own import statements bind
};

// The names as Python's parser sees them: a name after a dot, inside a
// string or in a comment is no name the code reads.
NamesOfCode names_of_code(nb::object code) {
    NamesOfCode names;
    nb::object ast = frw::import("ast");
    nb::object tree;
    try {
        tree = ast.attr("parse")(frw::from("textwrap", "dedent")(code));
    } catch (nb::python_error &e) {
        // Code that does not parse (a hand-edited snippet, a plug-in's
        // unfinished template) is read token by token below.
        if (!e.matches(PyExc_SyntaxError) && !e.matches(PyExc_ValueError))
            throw;
    }
    if (tree.is_valid()) {
        nb::object Name = ast.attr("Name"), Load = ast.attr("Load");
        nb::object imports = nb::make_tuple(ast.attr("Import"), ast.attr("ImportFrom"));
        for (nb::handle node : ast.attr("walk")(tree)) {
            if (is_instance(node, Name) && is_instance(node.attr("ctx"), Load)) {
                names.read.add(node.attr("id"));
            } else if (is_instance(node, imports)) {
                for (nb::handle alias : node.attr("names")) {
                    nb::object bound = alias.attr("asname");
                    if (bound.is_none())
                        bound = alias.attr("name").attr("partition")(".")[0];
                    names.imported.add(bound);
                }
            }
        }
        return names;
    }
    nb::object tokenize = frw::import("tokenize");
    nb::object NAME = tokenize.attr("NAME"), OP = tokenize.attr("OP");
    nb::object readline = frw::import("io").attr("StringIO")(code).attr("readline");
    bool after_dot = false;
    try {
        for (nb::handle token : tokenize.attr("generate_tokens")(readline)) {
            nb::object kind = token.attr("type"), text = token.attr("string");
            if (kind.equal(NAME) && !after_dot)
                names.read.add(text);
            after_dot = kind.equal(OP) && text.equal(nb::str("."));
        }
    } catch (nb::python_error &e) {
        // The tokenizer stops at what it cannot read (an open bracket at the
        // end); the names before it are known.
        if (!e.matches(PyExc_SyntaxError) && !e.matches(tokenize.attr("TokenError")))
            throw;
    }
    return names;
}

// The import lines `code` needs: one per module alias it reads as a bare
// name, left out where the code imports that name itself (the line stands in
// it, or a statement of it binds the name) or where `symbols` (the user's
// namespace, may be None) already holds that very module under that name.
nb::str import_lines(nb::object code, nb::object symbols) {
    if (!nb::isinstance<nb::str>(code))
        frw::raise_type_error(nb::str("import_lines() takes the code as a str, not {}")
                                  .format(code.type().attr("__name__")));
    NamesOfCode names = names_of_code(code);
    nb::object modules = frw::import("sys").attr("modules");
    nb::set code_lines;
    for (nb::handle line : code.attr("splitlines")())
        code_lines.add(line.attr("strip")());
    nb::str lines("");
    for (const ModuleAlias &m : MODULE_ALIASES) {
        nb::str alias(m.alias);
        if (!names.read.contains(alias) || names.imported.contains(alias) ||
            code_lines.contains(nb::str(m.line).attr("strip")()))
            continue;
        if (!symbols.is_none()) {
            nb::object bound = symbols.attr("get")(alias);
            bool held = false;
            for (const char *name : {m.module, m.same}) {
                nb::object module = name == nullptr ? nb::none() : modules.attr("get")(name);
                held = held || (!module.is_none() && bound.is(module));
            }
            if (held)
                continue;
        }
        lines = nb::str(lines + nb::str(m.line));
    }
    return lines;
}

// ---------------------------------------------------------------- casting

// `type_(value)`, or `default_value` when that conversion refuses the value
// (a text that is no whole number for int, None for float).
nb::object safe_cast(nb::object value, nb::object type_, nb::object default_value) {
    try {
        return type_(value);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError))
            throw;
        return default_value;
    }
}

// ---------------------------------------------------------------- names

nb::list get_dataframe_variable_names(nb::object df, nb::object symbols) {
    nb::list public_names, private_names;
    if (symbols.is_none())
        return public_names;
    for (nb::handle item : symbols.attr("items")()) {
        nb::handle name = item[0];
        nb::object value = item[1];
        if (!value.is(df) || !frw::is_code_name(name))
            continue;
        if (truthy(name.attr("startswith")("_")))
            private_names.append(name);
        else
            public_names.append(name);
    }
    for (nb::handle name : private_names)
        public_names.append(name);
    return public_names;
}

nb::object guess_dataframe_name(nb::object df, nb::object symbols) {
    nb::list names = get_dataframe_variable_names(df, symbols);
    if (nb::len(names) > 0)
        return names[0];
    // A name that holds nothing yet, so that code written for this frame
    // never refers to another object of the user.
    auto free = [&](const nb::str &candidate) {
        if (symbols.is_none())
            return true;
        return !truthy(symbols.attr("__contains__")(candidate)) ||
               nb::object(symbols[candidate]).is(df);
    };
    nb::str name("df");
    for (int i = 2; !free(name); ++i)
        name = nb::str("df_{}").format(i);
    return std::move(name);
}

// ---------------------------------------------------------------- usage events

// A value as it is kept in an event: plain values as they are; anything else
// by the name of its class, so that the log holds no widget or frame alive.
nb::object plain(nb::handle value) {
    if (value.is_none() || PyBool_Check(value.ptr()) || nb::isinstance<nb::str>(value) ||
        PyLong_CheckExact(value.ptr()) || PyFloat_CheckExact(value.ptr()))
        return nb::borrow(value);
    if (PyType_Check(value.ptr()))
        return nb::getattr(value, "__qualname__", nb::str("?"));
    return value.type().attr("__name__");
}

void record_event(const char *kind, std::initializer_list<const char *> fields, nb::args args,
                  nb::kwargs kwargs, bool with_details) {
    try {
        nb::dict event;
        event["kind"] = kind;
        size_t i = 0;
        for (const char *field : fields) {
            if (i < nb::len(args))
                event[field] = plain(args[i]);
            else if (kwargs.contains(field))
                event[field] = plain(kwargs[field]);
            else
                event[field] = nb::none();
            ++i;
        }
        if (with_details) {
            nb::dict details;
            for (auto [key, value] : kwargs) {
                bool is_field = false;
                for (const char *field : fields)
                    is_field = is_field || key.equal(nb::str(field));
                if (!is_field)
                    details[key] = plain(value);
            }
            event["details"] = details;
        }
        nb::list events = nb::borrow<nb::list>(frw::module_attr("_events"));
        events.append(event);
        long excess = (long) nb::len(events) - MAX_EVENTS;
        if (excess > 0)
            events.attr("__delitem__")(nb::slice(0L, excess));
    } catch (nb::python_error &) {
        // Recording usage must never disturb the user's work, and there is
        // no log to report to: the log is what failed.
    } catch (...) {
        // The same for any C++ error (an allocation that failed).
    }
}

} // namespace

NB_MODULE(utils, m) {
    frw::init_module(m);

    m.attr("DF_OLD") = nb::str(DF_OLD_TOKEN);
    m.attr("DF_NEW") = nb::str(DF_NEW_TOKEN);
    m.attr("_events") = nb::list();

    m.def("replace_code_placeholder", &replace_code_placeholder, "code"_a.none(),
          "old_df_name"_a.none() = nb::none(), "new_df_name"_a.none() = nb::none(),
          "The code with DF_OLD replaced by old_df_name and DF_NEW by new_df_name; a name "
          "that is not given leaves its placeholder as it is.");
    m.def(
        "string_to_code", [](nb::handle value) { return frw::to_code(value); }, "value"_a.none(),
        "The Python source of a literal whose value is `value`: str (as repr writes it), "
        "int, float, complex, bool, None, lists, tuples and dicts of these, and, as code that "
        "uses `pd` and `np`, pandas' Timestamp, Timedelta, Period, Interval, NaT and NA and "
        "numpy's datetime64 and timedelta64.");
    m.def("import_lines", &import_lines, "code"_a.none(), "symbols"_a.none() = nb::none(),
          "The import lines (each ending in a line feed) that `code` needs to run on its own: "
          "one for each module alias it reads as a bare name (pd, np, px, go, pio, sns, plt), "
          "unless the code imports that name itself or `symbols` (the user's namespace, or "
          "None) already holds that very module under that name (for go either "
          "plotly.graph_objs or plotly.graph_objects); '' when it needs none.");
    m.def("typed_text_to_code", &typed_text_to_code, "text"_a.none(),
          "The Python source for a value the user typed as text: the text itself when "
          "ast.literal_eval accepts it as one number, quoted string, True, False or None and "
          "it holds no '#' and no line break (\"0\" gives 0, \"'x'\" gives 'x'); any other "
          "text as a string literal whose value is the text.");
    m.def(
        "is_code_name", [](nb::handle name) { return frw::is_code_name(name); }, "name"_a.none(),
        "True when `name` can enter generated code bare: a str that is an identifier, not a "
        "keyword and not one of the names IPython binds itself (_, __, _5, _i3, In, Out, ...).");
    m.def(
        "shadows_code_names", [](nb::handle name) { return frw::shadows_code_names(name); },
        "name"_a.none(), "True for the names that exported code needs (pd, np).");
    m.def("list_to_string", &list_to_string, "values"_a.none(), "quoted"_a.none() = false,
          "The values as HTML text for a step description, separated by ', ': escaped, and "
          "with quoted=True written as Python literals.");
    m.def("safe_cast", &safe_cast, "value"_a.none(), "type_"_a.none(),
          "default"_a.none() = nb::none(),
          "type_(value), or `default` when the conversion raises ValueError or TypeError: "
          "safe_cast('3', int, 0) is 3, safe_cast('2.5', int, 0) is 0.");
    m.def("get_dataframe_variable_names", &get_dataframe_variable_names, "df"_a.none(),
          "symbols"_a.none(),
          "The names under which `df` itself is bound in `symbols`, public names first; "
          "IPython's own cache and history names are left out.");
    m.def("guess_dataframe_name", &guess_dataframe_name, "df"_a.none(), "symbols"_a.none(),
          "A variable name for `df`: the first name that holds it in `symbols`, else 'df' "
          "or, when that holds another object, the first free 'df_2', 'df_3', ...");

    m.def(
        "log_action",
        [](nb::args args, nb::kwargs kwargs) {
            record_event("action", {"category", "component", "action"}, args, kwargs, true);
        },
        "Record a usage event of a component. Never raises.");
    m.def(
        "log_view",
        [](nb::args args, nb::kwargs kwargs) {
            record_event("view", {"category", "view", "action"}, args, kwargs, false);
        },
        "Record a usage event of a view. Never raises.");
    m.def(
        "log_error",
        [](nb::args args, nb::kwargs kwargs) {
            record_event("error", {"category", "source", "message"}, args, kwargs, false);
        },
        "Record an error event. Never raises.");
    m.def(
        "log_jupyter_action",
        [](nb::args args, nb::kwargs kwargs) {
            record_event("jupyter", {"category", "place", "action"}, args, kwargs, false);
        },
        "Record a usage event of the notebook. Never raises.");
    m.def(
        "log_setup",
        [](nb::args args, nb::kwargs kwargs) {
            record_event("setup", {"category", "place", "action"}, args, kwargs, false);
        },
        "Record a usage event of the set-up. Never raises.");
    m.def(
        "get_logged_events",
        []() -> nb::object {
            return frw::builtin("list")(frw::module_attr("_events"));
        },
        "The recorded usage events, oldest first, as a new list of dicts.");
    m.def(
        "clear_logged_events",
        []() { frw::module_attr("_events").attr("clear")(); },
        "Forget all recorded usage events.");
}
