// Helpers shared by the views and the frame manager: the frame-name
// placeholders of generated code and their replacement, the writer of Python
// literals, finding the variable names of a frame in the user's namespace, and
// the local recorder of usage events.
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

PyObject *g_module = nullptr;

nb::handle module() { return nb::handle(g_module); }

// ---------------------------------------------------------------- placeholders

nb::object replace_code_placeholder(nb::object code, nb::object old_df_name,
                                    nb::object new_df_name) {
    if (!nb::isinstance<nb::str>(code))
        frw::raise_type_error("replace_code_placeholder() takes the code as a str, not " +
                              frw::type_name(code));
    frw::require_str_or_none(old_df_name, "old_df_name");
    frw::require_str_or_none(new_df_name, "new_df_name");
    nb::object df_old = module().attr("DF_OLD");
    nb::object df_new = module().attr("DF_NEW");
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

// ---------------------------------------------------------------- literals

std::string literal(nb::handle value);

std::string sequence_literal(nb::handle value, const char *open, const char *close,
                             bool is_tuple) {
    std::string out = open;
    size_t n = 0;
    for (nb::handle item : value) {
        if (n++)
            out += ", ";
        out += literal(item);
    }
    if (is_tuple && n == 1)
        out += ",";
    return out + close;
}

// The first candidate that gives back `value` when it is evaluated with pd and
// np: the readable forms first, an exact one last.
std::string first_that_evaluates_to(nb::handle value, std::initializer_list<std::string> candidates,
                                    bool compare_tz) {
    nb::dict ns;
    ns["pd"] = frw::import("pandas");
    ns["np"] = frw::import("numpy");
    std::string last;
    for (const std::string &code : candidates) {
        if (code.empty())
            continue;
        last = code;
        try {
            nb::object back = frw::import("builtins").attr("eval")(nb::str(code.c_str()), ns);
            int equal = PyObject_RichCompareBool(back.ptr(), value.ptr(), Py_EQ);
            if (equal < 0)
                throw nb::python_error();
            if (!equal)
                continue;
            if (compare_tz && !nb::str(nb::getattr(back, "tz", nb::none()))
                                   .equal(nb::str(nb::getattr(value, "tz", nb::none()))))
                continue;
            return code;
        } catch (nb::python_error &) {
        }
    }
    return last;
}

std::string literal(nb::handle value);

// pandas and numpy time values, intervals and the missing-value markers, as
// code that rebuilds them with `pd` and `np`. "" for any other value.
std::string time_literal(nb::handle value) {
    nb::object pd = frw::import("pandas");
    nb::object np = frw::import("numpy");
    if (value.is(pd.attr("NaT")))
        return "pd.NaT";
    if (value.is(pd.attr("NA")))
        return "pd.NA";
    auto call = [](const char *f, std::initializer_list<std::string> args) {
        std::string out = std::string(f) + "(";
        bool first = true;
        for (const std::string &a : args) {
            if (!first)
                out += ", ";
            out += a;
            first = false;
        }
        return out + ")";
    };
    if (is_instance(value, pd.attr("Timestamp"))) {
        std::string iso = literal(value.attr("isoformat")());
        std::string plain = call("pd.Timestamp", {iso});
        nb::object tz = value.attr("tz");
        if (tz.is_none())
            return plain;
        std::string converted = plain + ".tz_convert(" + literal(nb::str(tz)) + ")";
        return first_that_evaluates_to(value, {converted, plain}, true);
    }
    if (is_instance(value, pd.attr("Timedelta"))) {
        std::string exact = call("pd.Timedelta", {literal(value.attr("value")), "unit='ns'"});
        return first_that_evaluates_to(value, {call("pd.Timedelta", {literal(nb::str(value))}), exact},
                                       false);
    }
    if (is_instance(value, pd.attr("Period"))) {
        std::string freq = "freq=" + literal(value.attr("freqstr"));
        nb::object start = value.attr("start_time").attr("isoformat")();
        return first_that_evaluates_to(value, {call("pd.Period", {literal(nb::str(value)), freq}),
                                               call("pd.Period", {literal(start), freq})},
                                       false);
    }
    if (is_instance(value, pd.attr("Interval")))
        return call("pd.Interval", {literal(value.attr("left")), literal(value.attr("right")),
                                    "closed=" + literal(value.attr("closed"))});
    bool is_datetime64 = is_instance(value, np.attr("datetime64"));
    if (is_datetime64 || is_instance(value, np.attr("timedelta64"))) {
        std::string unit = literal(np.attr("datetime_data")(value.attr("dtype"))[0]);
        if (truthy(np.attr("isnat")(value)))
            return call(is_datetime64 ? "np.datetime64" : "np.timedelta64", {"'NaT'", unit});
        if (is_datetime64)
            return call("np.datetime64", {literal(nb::str(value)), unit});
        return call("np.timedelta64", {literal(value.attr("astype")("int64").attr("item")()), unit});
    }
    return std::string();
}

std::string literal(nb::handle value) {
    if (value.is_none())
        return "None";
    if (PyBool_Check(value.ptr()))
        return value.ptr() == Py_True ? "True" : "False";
    nb::object builtins = frw::import("builtins");
    if (nb::isinstance<nb::str>(value))
        // str's own repr, also for a subclass that writes another one.
        return nb::cast<std::string>(builtins.attr("str").attr("__repr__")(value));
    // numpy's bool is no number.
    if (nb::hasattr(value, "dtype") && nb::hasattr(value.attr("dtype"), "kind") &&
        nb::cast<std::string>(nb::str(value.attr("dtype").attr("kind"))) == "b" &&
        nb::hasattr(value, "item"))
        return truthy(value) ? "True" : "False";
    // Before the numbers: numpy's timedelta64 counts as an integer.
    std::string time_code = time_literal(value);
    if (!time_code.empty())
        return time_code;
    nb::object numbers = frw::import("numbers");
    if (is_instance(value, numbers.attr("Integral")))
        return frw::repr(builtins.attr("int")(value));
    if (is_instance(value, numbers.attr("Real"))) {
        nb::object f = builtins.attr("float")(value);
        nb::object math = frw::import("math");
        if (truthy(math.attr("isnan")(f)))
            return "float('nan')";
        if (truthy(math.attr("isinf")(f)))
            return nb::cast<double>(f) > 0 ? "float('inf')" : "-float('inf')";
        return frw::repr(f);
    }
    if (nb::isinstance<nb::list>(value))
        return sequence_literal(value, "[", "]", false);
    if (nb::isinstance<nb::tuple>(value))
        return sequence_literal(value, "(", ")", true);
    if (PyComplex_Check(value.ptr()) || is_instance(value, numbers.attr("Complex"))) {
        nb::object c = builtins.attr("complex")(value);
        return "complex(" + literal(c.attr("real")) + ", " + literal(c.attr("imag")) + ")";
    }
    frw::raise_type_error("string_to_code() cannot write a value of type " +
                          frw::type_name(value) + " as Python code");
}

// The values as text for a step description: HTML-escaped, separated by
// ", "; with `quoted`, each as its Python literal.
nb::object list_to_string(nb::object values, nb::object quoted) {
    nb::object escape = frw::import("html").attr("escape");
    nb::list parts;
    for (nb::handle v : values) {
        nb::object text;
        if (truthy(quoted)) {
            try {
                text = nb::str(literal(v).c_str());
            } catch (nb::python_error &) {
                text = nb::repr(v);
            }
        } else {
            text = nb::str(v);
        }
        parts.append(escape(text));
    }
    return nb::str(", ").attr("join")(parts);
}

// ---------------------------------------------------------------- names

// Names that IPython binds itself (output cache, input history, folders).
bool is_ipython_cache_name(nb::handle name) {
    nb::object re = frw::import("re");
    nb::object m = re.attr("fullmatch")("_+|_[0-9]+|_i+|_i[0-9]+|_ih|_oh|_dh|In|Out", name);
    return !m.is_none();
}

bool is_variable_name(nb::handle name) {
    if (!nb::isinstance<nb::str>(name))
        return false;
    if (!truthy(name.attr("isidentifier")()))
        return false;
    return !truthy(frw::import("keyword").attr("iskeyword")(name));
}

nb::list get_dataframe_variable_names(nb::object df, nb::object symbols) {
    nb::list public_names, private_names;
    if (symbols.is_none())
        return public_names;
    for (nb::handle item : symbols.attr("items")()) {
        nb::handle name = item[0];
        nb::object value = item[1];
        if (!value.is(df) || !is_variable_name(name) || is_ipython_cache_name(name))
            continue;
        if (nb::cast<std::string>(name).rfind("_", 0) == 0)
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
    auto free = [&](const std::string &candidate) {
        if (symbols.is_none())
            return true;
        nb::str key(candidate.c_str());
        return !truthy(symbols.attr("__contains__")(key)) ||
               nb::object(symbols[key]).is(df);
    };
    std::string name = "df";
    for (int i = 2; !free(name); ++i)
        name = "df_" + std::to_string(i);
    return nb::str(name.c_str());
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
    return nb::str(frw::type_name(value).c_str());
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
                    is_field = is_field || (nb::isinstance<nb::str>(key) &&
                                            nb::cast<std::string>(key) == field);
                if (!is_field)
                    details[key] = plain(value);
            }
            event["details"] = details;
        }
        nb::list events = nb::borrow<nb::list>(module().attr("_events"));
        events.append(event);
        long excess = (long) nb::len(events) - MAX_EVENTS;
        if (excess > 0)
            events.attr("__delitem__")(
                frw::import("builtins").attr("slice")(nb::int_(0), nb::int_(excess)));
    } catch (nb::python_error &) {
        // Recording usage must never disturb the user's work.
    } catch (...) {
    }
}

} // namespace

NB_MODULE(utils, m) {
    frw::init_module(m);
    Py_INCREF(m.ptr());
    g_module = m.ptr();

    m.attr("DF_OLD") = nb::str(DF_OLD_TOKEN);
    m.attr("DF_NEW") = nb::str(DF_NEW_TOKEN);
    m.attr("_events") = nb::list();

    m.def("replace_code_placeholder", &replace_code_placeholder, "code"_a.none(),
          "old_df_name"_a.none() = nb::none(), "new_df_name"_a.none() = nb::none(),
          "The code with DF_OLD replaced by old_df_name and DF_NEW by new_df_name; a name "
          "that is not given leaves its placeholder as it is.");
    m.def(
        "string_to_code",
        [](nb::object value) { return literal(value); }, "value"_a.none(),
        "The Python source of a literal whose value is `value`: str (as repr writes it), "
        "int, float, complex, bool, None, lists and tuples of these, and, as code that uses "
        "`pd` and `np`, pandas' Timestamp, Timedelta, Period, Interval, NaT and NA and numpy's "
        "datetime64 and timedelta64.");
    m.def("list_to_string", &list_to_string, "values"_a.none(), "quoted"_a.none() = false,
          "The values as HTML text for a step description, separated by ', ': escaped, and "
          "with quoted=True written as Python literals.");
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
            return frw::import("builtins").attr("list")(nb::handle(g_module).attr("_events"));
        },
        "The recorded usage events, oldest first, as a new list of dicts.");
    m.def(
        "clear_logged_events",
        []() { nb::handle(g_module).attr("_events").attr("clear")(); },
        "Forget all recorded usage events.");
}
