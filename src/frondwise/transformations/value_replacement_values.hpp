// The values of "Replace exact values" as its code reads them: a value
// typed as code is read without running it (parsed, its names looked up),
// one value or several, and a missing value typed to find is written as the
// code finds it in every kind of column.
#pragma once

#include "typed_values.hpp"

#include <vector>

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

// How pandas' replace reads a value to find, in the order it asks: values by
// column label (a dict-like: a dict, a Series), several values (a
// list-like: a list, a tuple, a set, an array, an Index), or one value,
// which may be a pattern (re.compile) that replace runs on the values.
enum class Finds { One, Several, ByColumn, Pattern };

inline Finds finds_by(nb::handle value) {
    nb::object types = frw::import("pandas.api.types");
    if (truthy(types.attr("is_dict_like")(value)))
        return Finds::ByColumn;
    if (truthy(types.attr("is_list_like")(value)))
        return Finds::Several;
    return truthy(types.attr("is_re")(value)) ? Finds::Pattern : Finds::One;
}

// Whether replace takes `value`, one of several values to find, as one plain
// value: hashable and no list-like (a list, a tuple, a set, an array, a
// dict, a Series), which pandas compares with a column item by item, or
// not at all, as the column's data type and the pandas line have it.
inline bool is_plain_value(nb::handle value) {
    nb::object types = frw::import("pandas.api.types");
    return !truthy(types.attr("is_list_like")(value)) && truthy(types.attr("is_hashable")(value));
}

// The first value to find among the several values of `value` (or among
// those that values by column label give a column) that is no plain value
// (is_plain_value); a null object where all are.
inline nb::object first_value_not_plain(nb::handle value) {
    auto first_in = [](nb::handle values) {
        for (nb::handle entry : values)
            if (!is_plain_value(entry))
                return nb::borrow(entry);
        return nb::object();
    };
    Finds kind = finds_by(value);
    if (kind == Finds::Several)
        return first_in(value);
    if (kind == Finds::ByColumn)
        for (nb::handle label : value.attr("keys")()) {
            nb::object values = value[label];
            if (finds_by(values) != Finds::Several)
                continue;
            nb::object found = first_in(values);
            if (found.is_valid())
                return found;
        }
    return nb::object();
}

// What typed code calls, as the form reads it without running: a name or
// an attribute as value_read_without_running reads it, and a builtin (dict,
// frozenset) by its own name where nothing the step's code defines takes
// that name.
inline nb::object callee_read_without_running(nb::handle self, nb::handle func) {
    nb::object callee = frw::steps::value_read_without_running(self, func);
    if (callee.is_valid() || !frw::is_instance(func, frw::import("ast").attr("Name")))
        return callee;
    nb::object name = func.attr("id");
    nb::object builtins = frw::import("builtins");
    if (truthy(frw::steps::defined_names_of(self).attr("__contains__")(name)) ||
        !truthy(frw::builtin("hasattr")(builtins, name)))
        return nb::object();
    return builtins.attr(name);
}

// How replace reads what a call of `callee` gives: a pattern from
// re.compile, values by label from a dict or a Series (or a frame), several
// values from a list-like class (a list, a tuple, a set, numpy's and
// pandas' arrays, an Index) or numpy's and pandas' array makers; one value,
// as far as the form knows, from anything else.
inline Finds finds_by_call(nb::handle callee) {
    if (callee.is(frw::from("re", "compile")))
        return Finds::Pattern;
    for (auto [module, name] : {std::pair{"numpy", "array"}, std::pair{"numpy", "asarray"},
                                std::pair{"pandas", "array"}})
        if (callee.is(frw::from(module, name)))
            return Finds::Several;
    if (!frw::is_instance(callee, frw::builtin("type")))
        return Finds::One;
    nb::object issubclass = frw::builtin("issubclass");
    nb::object pd = frw::import("pandas");
    if (truthy(issubclass(callee, nb::make_tuple(frw::from("collections.abc", "Mapping"),
                                                 pd.attr("Series"), pd.attr("DataFrame")))))
        return Finds::ByColumn;
    nb::object list_likes = nb::make_tuple(
        frw::builtin("list"), frw::builtin("tuple"), frw::builtin("set"),
        frw::builtin("frozenset"), frw::from("numpy", "ndarray"), pd.attr("Index"),
        frw::from("pandas.api.extensions", "ExtensionArray"));
    return truthy(issubclass(callee, list_likes)) ? Finds::Several : Finds::One;
}

// How replace reads the value that the typed expression `node` gives, as
// the form reads it without running: by its brackets or braces, by what a
// name holds, or by what it calls. One value where the form cannot tell
// (what the code then gives is checked when Execute runs it).
inline Finds finds_by_node(nb::handle self, nb::handle node) {
    nb::object ast = frw::import("ast");
    auto is = [&](std::initializer_list<const char *> kinds) {
        for (const char *kind : kinds)
            if (frw::is_instance(node, ast.attr(kind)))
                return true;
        return false;
    };
    if (is({"List", "Tuple", "Set", "ListComp", "SetComp"}))
        return Finds::Several;
    if (is({"Dict", "DictComp"}))
        return Finds::ByColumn;
    if (is({"Call"})) {
        nb::object callee = callee_read_without_running(self, node.attr("func"));
        return callee.is_valid() ? finds_by_call(callee) : Finds::One;
    }
    nb::object value = frw::steps::value_read_without_running(self, node);
    return value.is_valid() ? finds_by(value) : Finds::One;
}

// The syntax tree of the value to find typed as code; None where it is no
// typed code or does not parse.
inline nb::object find_tree(nb::handle self) {
    if (typed_text(self.attr("find_value")).is_none())
        return nb::none();
    return frw::steps::parse_tree(find_code(self), "eval");
}

// Whether the value to find is a pattern (re.compile), as the form reads it
// without running the typed code: a name or an attribute that holds one, or
// a call of re.compile, which gives one whatever it is given.
inline bool finds_pattern(nb::handle self) {
    nb::object tree = find_tree(self);
    return !tree.is_none() && finds_by_node(self, tree.attr("body")) == Finds::Pattern;
}

// The value to find as the form reads it without running the typed code
// (finds_by_node), and for values by column label, what the form reads
// each label to find: the labels and values of a dict in braces, or of
// dict(...) with keywords, or those a variable holding a dict or a Series
// holds. A dict whose labels the form cannot read (`**` in it, a label
// typed as code) is read as values by label with none read.
class FindReading {
  public:
    explicit FindReading(nb::handle self) {
        nb::object tree = find_tree(self);
        if (tree.is_none())
            return;
        code_ = find_code(self);
        nb::object body = tree.attr("body");
        kind = finds_by_node(self, body);
        if (kind != Finds::ByColumn)
            return;
        nb::object ast = frw::import("ast");
        auto entry = [&](nb::handle label, nb::handle value) {
            labels_.append(label);
            codes_.append(ast.attr("get_source_segment")(code_, value));
            kinds_.push_back(finds_by_node(self, value));
        };
        if (frw::is_instance(body, ast.attr("Dict"))) {
            nb::list labels;
            for (nb::handle key : body.attr("keys")) {
                nb::object label;
                if (frw::is_instance(key, ast.attr("Constant")))
                    label = key.attr("value");
                else if (!key.is_none())
                    label = frw::steps::value_read_without_running(self, key);
                if (!label.is_valid())
                    return;
                labels.append(label);
            }
            nb::object values = body.attr("values");
            for (size_t i = 0; i < nb::len(labels); ++i)
                entry(labels[i], values[i]);
            return;
        }
        if (frw::is_instance(body, ast.attr("Call"))) {
            nb::object callee = callee_read_without_running(self, body.attr("func"));
            if (!callee.is_valid() || !callee.is(frw::builtin("dict")) ||
                nb::len(nb::object(body.attr("args"))) > 0)
                return;
            for (nb::handle keyword : body.attr("keywords"))
                if (keyword.attr("arg").is_none())
                    return;
            for (nb::handle keyword : body.attr("keywords"))
                entry(keyword.attr("arg"), keyword.attr("value"));
            return;
        }
        held_ = frw::steps::value_read_without_running(self, body);
    }

    Finds kind = Finds::One;

    // What the values by column label find in `column`: the code of the
    // values and how replace reads them; a null code where no label the form
    // reads is the column (of equal labels in braces the last, as Python
    // keeps it).
    struct Entry {
        nb::object code;
        Finds kind = Finds::One;
    };
    Entry entry(nb::handle column) const {
        Entry found;
        if (held_.is_valid()) {
            if (frw::find_label(held_.attr("keys")(), column) < 0)
                return found;
            found.code = nb::str("{}[{}]").format(code_, frw::to_code(column));
            found.kind = finds_by(held_[column]);
            return found;
        }
        for (size_t i = 0; i < nb::len(labels_); ++i)
            if (frw::same_label(labels_[i], column)) {
                found.code = codes_[i];
                found.kind = kinds_[i];
            }
        return found;
    }

  private:
    nb::object code_;
    nb::list labels_, codes_;
    std::vector<Finds> kinds_;
    nb::object held_;
};

// Whether `value` holds several values to find, each found by replace: a
// list, a tuple or a set.
inline bool is_collection(nb::handle value) {
    return frw::is_instance(value, nb::make_tuple(frw::builtin("list"), frw::builtin("tuple"),
                                                  frw::builtin("set"), frw::builtin("frozenset")));
}

// The values of `value`: those of a list, a tuple or a set, else the value.
inline nb::object values_of(nb::handle value) {
    return is_collection(value) ? nb::borrow(value) : nb::object(nb::make_tuple(value));
}

} // namespace replacement
