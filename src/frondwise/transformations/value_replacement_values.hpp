// The values of "Replace exact values" as its code reads them: a value
// typed as code is read without running it (parsed, its names looked up),
// one value or several, and a missing value typed to find is written as the
// code finds it in every kind of column.
#pragma once

#include "typed_values.hpp"

namespace replacement {

using frw::module_attr;
using frw::truthy;

// A value as replace reads its code: one value, values in order (a list, or
// a tuple in parentheses), or a set, whose values have no order. Values in
// order come with the code of each value, unless one is unpacked (`*rest`):
// then the form cannot count them. A text is one value.
struct TypedValues {
    enum Kind { One, Ordered, Unordered } kind = One;
    bool counted = false;
    nb::list entries;
};

inline TypedValues typed_values(nb::handle selector, nb::handle code) {
    TypedValues values;
    if (truthy(selector.attr("should_quote_value")()))
        return values;
    nb::object tree = frw::steps::parse_tree(code, "eval");
    if (tree.is_none())
        return values;
    nb::object ast = frw::import("ast");
    nb::object body = tree.attr("body");
    if (frw::is_instance(body, ast.attr("Set"))) {
        values.kind = TypedValues::Unordered;
        return values;
    }
    if (!frw::is_instance(body, ast.attr("List")) && !frw::is_instance(body, ast.attr("Tuple")))
        return values;
    values.kind = TypedValues::Ordered;
    values.counted = true;
    for (nb::handle entry : body.attr("elts")) {
        if (frw::is_instance(entry, ast.attr("Starred"))) {
            values.counted = false;
            values.entries = nb::list();
            break;
        }
        values.entries.append(ast.attr("get_source_segment")(code, entry));
    }
    return values;
}

// The typed text of a value selector, where it is typed code (a "non-string
// value"); None otherwise.
inline nb::object typed_text(nb::handle selector) {
    if (!selector.attr("type_dropdown").attr("value").equal(module_attr("NON_STRING_VALUE")))
        return nb::none();
    return selector.attr("value_input").attr("value");
}

// Whether `value` is one missing value (np.nan, pd.NA, pd.NaT). None is no
// value to find at all (refused on its own).
inline bool is_missing_value(nb::handle value) {
    return !value.is_none() && truthy(frw::from("pandas.api.types", "is_scalar")(value)) &&
           truthy(frw::from("pandas", "isna")(value));
}

// Whether `value` is a missing value by which pandas finds no missing number
// in a column of numbers (float64, float32, complex), where it finds them by
// a float NaN alone: pd.NA, pd.NaT, np.datetime64('NaT').
inline bool missing_but_no_nan(nb::handle value) {
    nb::object floats = nb::make_tuple(frw::builtin("float"), frw::from("numpy", "floating"));
    return is_missing_value(value) && !frw::is_instance(value, floats);
}

// The code of the value to find. A missing value typed as code that pandas
// would find in a column of numbers by no spelling but a float NaN (pd.NA,
// pd.NaT, a variable holding one), alone or among the values of a list, a
// tuple or a set, is written np.nan, as the value type "missing value"
// writes it: np.nan finds the missing values of every kind of column, and
// either finds them in every other kind. The form reads such a value
// without running the typed code (a name's value, a module's attribute);
// code that gives one only when it runs is checked at Execute
// (refuse_missing_values_left).
inline nb::object find_code(nb::handle self) {
    nb::object find = self.attr("find_value");
    nb::object code = find.attr("get_value_code")();
    if (typed_text(find).is_none())
        return code;
    nb::object tree = frw::steps::parse_tree(code, "eval");
    if (tree.is_none())
        return code;
    auto no_nan = [&](nb::handle node) {
        nb::object value = frw::steps::value_read_without_running(self, node);
        return value.is_valid() && missing_but_no_nan(value);
    };
    nb::object body = tree.attr("body");
    if (no_nan(body))
        return nb::str("np.nan");
    nb::object ast = frw::import("ast");
    const char *open = nullptr, *close = nullptr;
    struct Brackets {
        const char *node, *open, *close;
    };
    for (const Brackets &b : {Brackets{"List", "[", "]"}, Brackets{"Tuple", "(", ")"},
                              Brackets{"Set", "{", "}"}})
        if (frw::is_instance(body, ast.attr(b.node))) {
            open = b.open;
            close = b.close;
        }
    if (!open)
        return code;
    nb::list entries;
    bool rewritten = false;
    for (nb::handle entry : body.attr("elts")) {
        bool missing = no_nan(entry);
        rewritten = rewritten || missing;
        entries.append(missing ? nb::object(nb::str("np.nan"))
                               : nb::object(ast.attr("get_source_segment")(code, entry)));
    }
    if (!rewritten)
        return code;
    // A tuple of one value keeps its comma.
    bool one_in_a_tuple = *open == '(' && nb::len(entries) == 1;
    return nb::str("{}{}{}{}").format(open, nb::str(", ").attr("join")(entries),
                                      one_in_a_tuple ? "," : "", close);
}

// The value to find typed as code, as the form reads it without running it
// (a name's value, a module's attribute); a null object where it cannot.
inline nb::object find_read_without_running(nb::handle self) {
    if (typed_text(self.attr("find_value")).is_none())
        return nb::object();
    nb::object tree = frw::steps::parse_tree(find_code(self), "eval");
    if (tree.is_none())
        return nb::object();
    return frw::steps::value_read_without_running(self, tree.attr("body"));
}

// Whether the value to find is a missing value, as the form reads it: the
// value type "missing value", or typed code that is one (np.nan, pd.NA, a
// variable holding one).
inline bool finds_missing(nb::handle self) {
    if (self.attr("find_value").attr("type_dropdown").attr("value").equal(
            module_attr("MISSING_VALUE")))
        return true;
    nb::object value = find_read_without_running(self);
    return value.is_valid() && is_missing_value(value);
}

// Whether the value to find is a pattern (re.compile), as the form reads it
// without running the typed code: a name or an attribute that holds one, or
// a call of re.compile, which gives one whatever it is given.
inline bool finds_pattern(nb::handle self) {
    if (typed_text(self.attr("find_value")).is_none())
        return false;
    nb::object tree = frw::steps::parse_tree(find_code(self), "eval");
    if (tree.is_none())
        return false;
    nb::object body = tree.attr("body");
    bool call = frw::is_instance(body, frw::import("ast").attr("Call"));
    nb::object value =
        frw::steps::value_read_without_running(self, call ? body.attr("func") : body);
    if (!value.is_valid())
        return false;
    if (call)
        return value.is(frw::from("re", "compile"));
    return truthy(frw::from("pandas.api.types", "is_re")(value));
}

// Whether `value` holds several values to find, each found by replace: a
// list, a tuple or a set.
inline bool is_collection(nb::handle value) {
    return frw::is_instance(value, nb::make_tuple(frw::builtin("list"), frw::builtin("tuple"),
                                                  frw::builtin("set"), frw::builtin("frozenset")));
}

// Whether the value to find, typed as one name, holds several values (a
// variable holding a list).
inline bool finds_values_held(nb::handle self) {
    nb::object value = find_read_without_running(self);
    return value.is_valid() && is_collection(value);
}

// The values of `value`: those of a list, a tuple or a set, else the value.
inline nb::object values_of(nb::handle value) {
    return is_collection(value) ? nb::borrow(value) : nb::object(nb::make_tuple(value));
}

} // namespace replacement
