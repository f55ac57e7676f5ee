// The writers of generated code: literals of values, the body of a quoted
// literal, filling templates, and the check of names that enter code bare.
// Every text here is a Python str from start to end, so that any str a
// user gives (a lone surrogate included) is written the way repr() writes it.
#include "frw.hpp"

namespace frw {

namespace {

nb::str join(const char *sep, nb::handle parts) {
    return nb::borrow<nb::str>(nb::str(sep).attr("join")(parts));
}

nb::str cat(std::initializer_list<nb::handle> parts) {
    nb::list l;
    for (nb::handle p : parts)
        l.append(p);
    return join("", l);
}

// `f(arg, ...)`
nb::str call(const char *f, std::initializer_list<nb::handle> args) {
    nb::list l;
    for (nb::handle a : args)
        l.append(a);
    return cat({nb::str(f), nb::str("("), join(", ", l), nb::str(")")});
}

// Guards the writers of containers against a container that holds itself:
// RecursionError instead of a crash.
class RecursionGuard {
  public:
    RecursionGuard() {
        if (Py_EnterRecursiveCall(" while writing a value as code"))
            throw nb::python_error();
    }
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
    RecursionGuard(const RecursionGuard &) = delete;
    RecursionGuard &operator=(const RecursionGuard &) = delete;
};

nb::str sequence_code(nb::handle value, const char *open, const char *close, bool is_tuple) {
    RecursionGuard guard;
    nb::list items;
    for (nb::handle item : value)
        items.append(to_code(item));
    nb::str body = join(", ", items);
    if (is_tuple && nb::len(items) == 1)
        body = cat({body, nb::str(",")});
    return cat({nb::str(open), body, nb::str(close)});
}

nb::str dict_code(nb::handle value) {
    RecursionGuard guard;
    nb::list items;
    for (auto [key, item] : nb::borrow<nb::dict>(value))
        items.append(cat({to_code(key), nb::str(": "), to_code(item)}));
    return cat({nb::str("{"), join(", ", items), nb::str("}")});
}

// The first candidate that gives back `value` when it is evaluated with pd and
// np: the readable forms first, an exact one last.
nb::str first_that_evaluates_to(nb::handle value, std::initializer_list<nb::handle> candidates,
                                bool compare_tz) {
    nb::dict ns;
    ns["pd"] = import("pandas");
    ns["np"] = import("numpy");
    nb::object eval = builtin("eval");
    nb::str last;
    for (nb::handle code : candidates) {
        last = nb::borrow<nb::str>(code);
        try {
            nb::object back = eval(code, ns);
            if (!back.equal(value))
                continue;
            if (compare_tz && !nb::str(nb::getattr(back, "tz", nb::none()))
                                   .equal(nb::str(nb::getattr(value, "tz", nb::none()))))
                continue;
            return last;
        } catch (nb::python_error &) {
            // A candidate that does not evaluate or compare is not the one;
            // the last candidate is the exact form and is written regardless.
        }
    }
    return last;
}

// pandas and numpy time values, intervals and the missing-value markers, as
// code that rebuilds them with `pd` and `np`. A null str for any other value.
nb::str time_code(nb::handle value) {
    nb::object pd = import("pandas");
    nb::object np = import("numpy");
    if (value.is(pd.attr("NaT")))
        return nb::str("pd.NaT");
    if (value.is(pd.attr("NA")))
        return nb::str("pd.NA");
    if (is_instance(value, pd.attr("Timestamp"))) {
        nb::str plain = call("pd.Timestamp", {to_code(value.attr("isoformat")())});
        nb::object tz = value.attr("tz");
        if (tz.is_none())
            return plain;
        nb::str converted = cat({plain, call(".tz_convert", {to_code(nb::str(tz))})});
        return first_that_evaluates_to(value, {converted, plain}, true);
    }
    if (is_instance(value, pd.attr("Timedelta"))) {
        nb::str exact = call("pd.Timedelta", {to_code(value.attr("value")), nb::str("unit='ns'")});
        return first_that_evaluates_to(
            value, {call("pd.Timedelta", {to_code(nb::str(value))}), exact}, false);
    }
    if (is_instance(value, pd.attr("Period"))) {
        nb::str freq = cat({nb::str("freq="), to_code(value.attr("freqstr"))});
        nb::object start = value.attr("start_time").attr("isoformat")();
        return first_that_evaluates_to(value,
                                       {call("pd.Period", {to_code(nb::str(value)), freq}),
                                        call("pd.Period", {to_code(start), freq})},
                                       false);
    }
    if (is_instance(value, pd.attr("Interval")))
        return call("pd.Interval", {to_code(value.attr("left")), to_code(value.attr("right")),
                                    cat({nb::str("closed="), to_code(value.attr("closed"))})});
    bool is_datetime64 = is_instance(value, np.attr("datetime64"));
    if (is_datetime64 || is_instance(value, np.attr("timedelta64"))) {
        const char *f = is_datetime64 ? "np.datetime64" : "np.timedelta64";
        nb::str unit = to_code(np.attr("datetime_data")(value.attr("dtype"))[0]);
        if (truthy(np.attr("isnat")(value)))
            return call(f, {nb::str("'NaT'"), unit});
        if (is_datetime64)
            return call(f, {to_code(nb::str(value)), unit});
        return call(f, {to_code(value.attr("astype")("int64").attr("item")()), unit});
    }
    return nb::str();
}

bool is_numpy_bool(nb::handle value) {
    if (!nb::hasattr(value, "dtype") || !nb::hasattr(value, "item"))
        return false;
    nb::object kind = nb::getattr(value.attr("dtype"), "kind", nb::none());
    return nb::str(kind).equal(nb::str("b"));
}

} // namespace

nb::object with_import_lines(nb::handle frame_manager, nb::handle code) {
    nb::object symbols = frame_manager.is_none()
                             ? nb::none()
                             : nb::getattr(frame_manager, "symbols", nb::none());
    return from("frondwise.helper.utils", "import_lines")(code, symbols) + code;
}

nb::str to_code(nb::handle value) {
    if (value.is_none())
        return nb::str("None");
    if (PyBool_Check(value.ptr()))
        return nb::str(value.ptr() == Py_True ? "True" : "False");
    if (nb::isinstance<nb::str>(value))
        // str's own repr, also for a subclass that writes another one.
        return nb::borrow<nb::str>(builtin("str").attr("__repr__")(value));
    // numpy's bool is no number.
    if (is_numpy_bool(value))
        return nb::str(truthy(value) ? "True" : "False");
    // Before the numbers: numpy's timedelta64 counts as an integer.
    nb::str time = time_code(value);
    if (time.is_valid())
        return time;
    nb::object numbers = import("numbers");
    if (is_instance(value, numbers.attr("Integral")))
        return nb::repr(builtin("int")(value));
    if (is_instance(value, numbers.attr("Real"))) {
        nb::object f = builtin("float")(value);
        nb::object math = import("math");
        if (truthy(math.attr("isnan")(f)))
            return nb::str("float('nan')");
        if (truthy(math.attr("isinf")(f)))
            return nb::str(nb::cast<double>(f) > 0 ? "float('inf')" : "-float('inf')");
        return nb::repr(f);
    }
    if (nb::isinstance<nb::list>(value))
        return sequence_code(value, "[", "]", false);
    if (nb::isinstance<nb::tuple>(value))
        return sequence_code(value, "(", ")", true);
    if (nb::isinstance<nb::dict>(value))
        return dict_code(value);
    if (PyComplex_Check(value.ptr()) || is_instance(value, numbers.attr("Complex"))) {
        nb::object c = builtin("complex")(value);
        return call("complex", {to_code(c.attr("real")), to_code(c.attr("imag"))});
    }
    raise_type_error(nb::str("string_to_code() cannot write a value of type {} as Python code")
                         .format(value.type().attr("__name__")));
}

nb::str quoted_body(nb::handle text) {
    // repr() writes a str that holds a double quote between single quotes,
    // so repr('"' + text) is '"<body>'.
    nb::object written = builtin("repr")(nb::str("\"") + nb::str(text));
    return nb::borrow<nb::str>(written[nb::slice(2, -1)]);
}

nb::str fill(nb::handle tmpl, std::initializer_list<nb::handle> values) {
    nb::list items;
    for (nb::handle v : values)
        items.append(v);
    return nb::borrow<nb::str>(nb::str(tmpl).attr("__mod__")(nb::tuple(items)));
}

bool is_shell_name(nb::handle name) {
    // Output cache, input history, folders.
    return nb::isinstance<nb::str>(name) &&
           !from("re", "fullmatch")("_+|_[0-9]+|_i+|_i[0-9]+|_ih|_oh|_dh|In|Out", name)
                .is_none();
}

bool is_output_cache_name(nb::handle name) {
    // `_{1,3}|_[0-9]+`, read from the code points: a namespace holds one
    // `_i<n>` and one `_<n>` for each cell run.
    PyObject *p = name.ptr();
    if (!PyUnicode_Check(p))
        return false;
    Py_ssize_t length = PyUnicode_GET_LENGTH(p);
    if (length == 0 || PyUnicode_READ_CHAR(p, 0) != '_')
        return false;
    bool underscores = length <= 3, digits = length > 1;
    for (Py_ssize_t i = 1; i < length; ++i) {
        Py_UCS4 c = PyUnicode_READ_CHAR(p, i);
        underscores = underscores && c == '_';
        digits = digits && c >= '0' && c <= '9';
    }
    return underscores || digits;
}

bool is_code_name(nb::handle name) {
    if (!nb::isinstance<nb::str>(name) || !truthy(name.attr("isidentifier")()))
        return false;
    if (truthy(from("keyword", "iskeyword")(name)))
        return false;
    return !is_shell_name(name);
}

bool shadows_code_names(nb::handle name) {
    return nb::isinstance<nb::str>(name) &&
           (name.equal(nb::str("pd")) || name.equal(nb::str("np")));
}

} // namespace frw
