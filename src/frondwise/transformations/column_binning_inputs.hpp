// What the binning form reads from its text inputs: the typed limits (a
// restricted evaluator over Python's own syntax tree), the number of bins or
// quantiles, the whole numbers of the label options, and the edges of
// fixed-interval bins. Typed text is never run: a tree with any node outside
// the small allowed set is refused with a FrondwiseError that names the
// field, and the values then enter code through the literal writer.
#pragma once

#include "step_helpers.hpp"

namespace binning {

using frw::is_instance;
using frw::truthy;

const char *const LIMIT_EXAMPLES =
    "a number such as 10, -2.5, 1e3 or 2*5, <code>np.inf</code>, "
    "<code>pd.Timestamp(\"2024-01-31\")</code> or <code>pd.Timedelta(\"1 day\")</code>";

// The field's name and the typed text, escaped, for a message.
inline nb::object field_and_text(const char *field, nb::handle text) {
    return nb::str("The <b>{}</b> value <code>{}</code>").format(field, frw::escape(text));
}

[[noreturn]] inline void refuse_limit(const char *field, nb::handle text) {
    frw::raise_frondwise_error(
        nb::str("{} cannot be read.<br>Please type {}").format(field_and_text(field, text),
                                                               LIMIT_EXAMPLES));
}

struct NotAllowed {};

inline bool is_node(nb::handle node, const char *kind) {
    return is_instance(node, frw::import("ast").attr(kind));
}

// A number written as a literal: int or float, never bool or complex.
inline bool is_number_literal(nb::handle node) {
    if (!is_node(node, "Constant"))
        return false;
    nb::handle value = node.attr("value");
    return !PyBool_Check(value.ptr()) && (PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()));
}

inline bool is_name(nb::handle node, const char *id) {
    return is_node(node, "Name") && node.attr("id").equal(nb::str(id));
}

// `pd.Timestamp("...")` or `pd.Timedelta("...")`: one string literal, no keywords.
inline nb::object time_call(nb::handle node) {
    nb::object func = node.attr("func");
    if (!is_node(func, "Attribute") || !is_name(func.attr("value"), "pd"))
        throw NotAllowed{};
    nb::object which = func.attr("attr");
    if (!which.equal(nb::str("Timestamp")) && !which.equal(nb::str("Timedelta")))
        throw NotAllowed{};
    nb::object args = node.attr("args");
    if (nb::len(args) != 1 || nb::len(nb::object(node.attr("keywords"))) != 0)
        throw NotAllowed{};
    nb::object arg = args[0];
    if (!is_node(arg, "Constant") || !nb::isinstance<nb::str>(arg.attr("value")))
        throw NotAllowed{};
    return frw::import("pandas").attr(which)(arg.attr("value"));
}

struct BinaryOperator {
    const char *node, *function;
};

const BinaryOperator BINARY_OPERATORS[] = {
    {"Add", "add"}, {"Sub", "sub"}, {"Mult", "mul"}, {"Div", "truediv"}, {"Pow", "pow"},
};

// The value of `np.inf`, or of `float('inf')` (a text that float() reads
// as infinite: 'inf', '-inf', 'Infinity'); an invalid object for any other
// node.
inline nb::object infinite_literal(nb::handle node) {
    if (is_node(node, "Attribute") && is_name(node.attr("value"), "np") &&
        node.attr("attr").equal(nb::str("inf")))
        return frw::import("numpy").attr("inf");
    if (!is_node(node, "Call") || !is_name(node.attr("func"), "float") ||
        nb::len(nb::object(node.attr("args"))) != 1 ||
        nb::len(nb::object(node.attr("keywords"))) != 0)
        return nb::object();
    nb::object arg = node.attr("args")[0];
    if (!is_node(arg, "Constant") || !nb::isinstance<nb::str>(arg.attr("value")))
        return nb::object();
    nb::object value;
    try {
        value = frw::builtin("float")(arg.attr("value"));
    } catch (nb::python_error &e) {
        // A text that is no number is no infinite value.
        if (!e.matches(PyExc_ValueError))
            throw;
        return nb::object();
    }
    return truthy(frw::import("math").attr("isinf")(value)) ? value : nb::object();
}

inline nb::object value_of(nb::handle node) {
    if (is_node(node, "Expression"))
        return value_of(node.attr("body"));
    if (is_number_literal(node))
        return nb::borrow(node.attr("value"));
    nb::object op = frw::import("operator");
    if (is_node(node, "UnaryOp") && is_node(node.attr("op"), "USub"))
        return op.attr("neg")(value_of(node.attr("operand")));
    if (is_node(node, "BinOp")) {
        for (const BinaryOperator &b : BINARY_OPERATORS)
            if (is_node(node.attr("op"), b.node))
                return op.attr(b.function)(value_of(node.attr("left")),
                                           value_of(node.attr("right")));
        throw NotAllowed{};
    }
    nb::object infinite = infinite_literal(node);
    if (infinite.is_valid())
        return infinite;
    if (is_node(node, "Call"))
        return time_call(node);
    throw NotAllowed{};
}

// Python's syntax tree of the typed text as one expression; None when it
// does not parse.
inline nb::object expression_tree(nb::handle text) {
    try {
        return frw::import("ast").attr("parse")(nb::str(text).attr("strip")(), "mode"_a = "eval");
    } catch (nb::python_error &e) {
        // Text that is no expression is refused by the caller with a message
        // that names the field.
        if (!e.matches(PyExc_SyntaxError) && !e.matches(PyExc_ValueError))
            throw;
        return nb::none();
    }
}

// The value of a typed limit: numbers, + - * / **, unary minus, parentheses,
// np.inf, pd.Timestamp("...") and pd.Timedelta("..."). Anything else, and an
// expression that fails (1/0, a date pandas cannot read), is refused.
inline nb::object evaluate_limit(nb::handle text, const char *field) {
    nb::object tree = expression_tree(text);
    if (tree.is_none())
        refuse_limit(field, text);
    try {
        return value_of(tree);
    } catch (NotAllowed &) {
        refuse_limit(field, text);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ArithmeticError) && !e.matches(PyExc_ValueError) &&
            !e.matches(PyExc_TypeError) && !e.matches(PyExc_OverflowError))
            throw;
        refuse_limit(field, text);
    }
}

// ---------------------------------------------------------------- counts and numbers

// The input of a number of bins or of quantiles, and what a list typed
// into it holds.
struct CountInput {
    const char *field, *examples;
    // Bin edges, which may be infinite and must increase; else quantiles,
    // fractions from 0 to 1 that increase.
    bool edges;
};

const CountInput BINS_INPUT{"Number of bins",
                            "a whole number of bins such as 10, or a list of bin edges such as "
                            "[0, 10, 20] (<code>-np.inf</code> and <code>np.inf</code> for "
                            "open ends)",
                            true};
const CountInput QUANTILES_INPUT{"Number of quantiles",
                                 "a whole number of quantiles such as 4, or a list of quantiles "
                                 "such as [0, 0.5, 1]",
                                 false};

// A typed list whose values do not increase cannot be the edges or the
// quantiles of bins: pandas fails on it.
inline void refuse_unordered_list(nb::handle text, const CountInput &input, const nb::list &values) {
    nb::object op = frw::import("operator");
    Py_ssize_t n = (Py_ssize_t) nb::len(values);
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::object value = values[i];
        if (!input.edges && (truthy(op.attr("lt")(value, 0)) || truthy(op.attr("gt")(value, 1))))
            frw::raise_frondwise_error(
                nb::str("{} cannot be used: the quantile <b>{}</b> is not between 0 and "
                        "1.<br>Please type quantiles from 0 to 1 in increasing order, such as "
                        "[0, 0.5, 1]")
                    .format(field_and_text(input.field, text), frw::escape(value)));
        if (i + 1 == n || truthy(op.attr("lt")(value, values[i + 1])))
            continue;
        const char *what = input.edges ? "bin edge" : "quantile";
        if (truthy(op.attr("eq")(value, values[i + 1])))
            frw::raise_frondwise_error(
                nb::str("The {} <b>{}</b> comes more than once.<br>Please type each {} once, in "
                        "increasing order")
                    .format(what, frw::escape(value), what));
        frw::raise_frondwise_error(
            nb::str("{} cannot be used: the {}s <b>{}</b> and <b>{}</b> do not "
                    "increase.<br>Please type each {} once, in increasing order")
                .format(field_and_text(input.field, text), what,
                        frw::escape(value),
                        frw::escape(values[i + 1]), what));
    }
}

// A number of bins or quantiles: a whole number of at least 1, or a list of
// at least two numbers in increasing order (bin edges, which may be
// infinite, or quantiles from 0 to 1). The value, for the literal writer.
inline nb::object count_or_list(nb::handle text, const CountInput &input) {
    auto refuse = [&]() {
        if (!truthy(nb::str(text).attr("strip")()))
            frw::raise_frondwise_error(nb::str("The <b>{}</b> is empty.<br>Please type {}")
                                           .format(input.field, input.examples));
        frw::raise_frondwise_error(nb::str("{} cannot be used.<br>Please type {}")
                                       .format(field_and_text(input.field, text), input.examples));
    };
    nb::object tree = expression_tree(text);
    if (tree.is_none())
        refuse();
    nb::object body = tree.attr("body");
    if (is_number_literal(body)) {
        nb::object value = body.attr("value");
        if (PyLong_Check(value.ptr()) && truthy(frw::import("operator").attr("ge")(value, 1)))
            return value;
        refuse();
    }
    if (!is_node(body, "List") || nb::len(nb::object(body.attr("elts"))) < 2)
        refuse();
    nb::list values;
    for (nb::handle item : body.attr("elts")) {
        bool negative = is_node(item, "UnaryOp") && is_node(item.attr("op"), "USub");
        nb::object literal = negative ? nb::object(item.attr("operand")) : nb::borrow(item);
        nb::object value = is_number_literal(literal) ? nb::object(literal.attr("value"))
                           : input.edges              ? infinite_literal(literal)
                                                      : nb::object();
        if (!value.is_valid())
            refuse();
        values.append(negative ? frw::import("operator").attr("neg")(value) : value);
    }
    refuse_unordered_list(text, input, values);
    return values;
}

// A whole number typed into a label option (blanks around it allowed).
inline nb::object whole_number(nb::handle text, const char *field) {
    try {
        return frw::builtin("int")(nb::str(text));
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ValueError))
            throw;
        frw::raise_frondwise_error(nb::str("{} is not a whole number.<br>Please type a whole "
                                           "number such as 1")
                                       .format(field_and_text(field, text)));
    }
}

// ---------------------------------------------------------------- fixed-interval edges

// More bins than this are refused: arange would fill the memory while the
// preview is being written.
const long long MAX_FIXED_INTERVAL_BINS = 100000;

// The edges from `minimum` to `maximum` in steps of `width`, the maximum
// last. An edge of arange within rounding of the maximum (width 0.1 from 1
// to 1.3 gives 1.3000000000000003) is dropped, so the edges increase.
inline nb::list fixed_interval_edges(nb::object width, nb::object minimum, nb::object maximum) {
    nb::object np = frw::import("numpy");
    nb::object op = frw::import("operator");
    try {
        if (!truthy(op.attr("gt")(width, 0)))
            frw::raise_frondwise_error(
                nb::str("The <b>Bin width</b> {} is not above 0.<br>Please type a positive "
                        "width such as 10")
                    .format(frw::escape(frw::to_code(width))));
        if (!truthy(op.attr("lt")(minimum, maximum)))
            frw::raise_frondwise_error(
                nb::str("The min value {} is not below the max value {}.<br>Please type a min "
                        "value below the max value, or leave both empty for the column's own "
                        "range")
                    .format(frw::escape(frw::to_code(minimum)), frw::escape(frw::to_code(maximum))));
        nb::object count = frw::import("math").attr("ceil")((maximum - minimum) / width);
        if (truthy(op.attr("gt")(count, MAX_FIXED_INTERVAL_BINS)))
            frw::raise_frondwise_error(
                nb::str("A <b>Bin width</b> of {} makes {:,} bins.<br>Please type a larger "
                        "width: at most {:,} bins")
                    .format(frw::escape(frw::to_code(width)), count, MAX_FIXED_INTERVAL_BINS));
        nb::object steps = np.attr("arange")(minimum, maximum, width).attr("tolist")();
        nb::object tolerance = frw::builtin("abs")(width) * nb::float_(1e-9);
        nb::list edges;
        for (nb::handle edge : steps) {
            nb::object gap = maximum - nb::borrow(edge);
            if (truthy(op.attr("gt")(gap, tolerance)))
                edges.append(edge);
        }
        edges.append(maximum);
        return edges;
    } catch (nb::python_error &e) {
        if (e.matches(frw::from("frondwise.helper.error", "FrondwiseError")))
            throw;
        frw::raise_frondwise_error(
            nb::str("The bins cannot be made from the bin width {}, the min value {} and the "
                    "max value {}: {}.<br>Please type numbers, or leave min and max empty for "
                    "a numeric column's own range")
                .format(frw::escape(frw::builtin("repr")(width)),
                        frw::escape(frw::builtin("repr")(minimum)),
                        frw::escape(frw::builtin("repr")(maximum)), frw::escape(e.value())));
    }
}

} // namespace binning
