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
    if (is_node(node, "Attribute") && is_name(node.attr("value"), "np") &&
        node.attr("attr").equal(nb::str("inf")))
        return frw::import("numpy").attr("inf");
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

// A number of bins or quantiles: a whole number of at least 1, or a list of
// at least two numbers (bin edges, quantile fractions). The value, for the
// literal writer.
inline nb::object count_or_list(nb::handle text, const char *field, const char *examples) {
    auto refuse = [&]() {
        if (!truthy(nb::str(text).attr("strip")()))
            frw::raise_frondwise_error(
                nb::str("The <b>{}</b> is empty.<br>Please type {}").format(field, examples));
        frw::raise_frondwise_error(nb::str("{} cannot be used.<br>Please type {}")
                                       .format(field_and_text(field, text), examples));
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
        if (!is_number_literal(literal))
            refuse();
        nb::object value = literal.attr("value");
        values.append(negative ? frw::import("operator").attr("neg")(value) : value);
    }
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
