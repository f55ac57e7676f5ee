// What the join form checks before pandas runs: key pairs whose columns hold
// the same kind of values, frames whose column labels come once, and the
// size of the result, estimated from how often each key occurs on each side
// (a key that repeats on both sides multiplies rows).
#pragma once

#include "dtype_groups.hpp"
#include "namespace_frames.hpp"
#include "result_size.hpp"

namespace table_join {

// ---------------------------------------------------------------- kinds of keys

enum class KeyKind { Unknown, Number, Bool, Text, Datetime, Timedelta, Interval };

inline const char *kind_text(KeyKind kind) {
    switch (kind) {
    case KeyKind::Number:
        return "numbers";
    case KeyKind::Bool:
        return "truth values";
    case KeyKind::Text:
        return "text";
    case KeyKind::Datetime:
        return "dates and times";
    case KeyKind::Timedelta:
        return "time spans";
    case KeyKind::Interval:
        return "intervals";
    case KeyKind::Unknown:
        break;
    }
    return "values of several kinds";
}

// What the values of a column are: by its data type, a category by its
// categories, a column of Python objects by the values it holds.
inline KeyKind key_kind(nb::handle column) {
    nb::object pd = frw::import("pandas");
    nb::object dtype = column.attr("dtype");
    if (frw::is_instance(dtype, pd.attr("CategoricalDtype")))
        return key_kind(pd.attr("Series")(dtype.attr("categories")));
    if (frw::is_instance(dtype, pd.attr("IntervalDtype")))
        return KeyKind::Interval;
    using frw::steps::DtypeGroup;
    DtypeGroup group = frw::steps::classify_dtype(dtype);
    if (frw::steps::is_number_group(group))
        return KeyKind::Number;
    switch (group) {
    case DtypeGroup::Bool:
        return KeyKind::Bool;
    case DtypeGroup::Text:
        return KeyKind::Text;
    case DtypeGroup::Datetime:
        return KeyKind::Datetime;
    case DtypeGroup::Timedelta:
        return KeyKind::Timedelta;
    case DtypeGroup::Object:
        break;
    default:
        return KeyKind::Unknown;
    }
    nb::object inferred =
        pd.attr("api").attr("types").attr("infer_dtype")(column, "skipna"_a = true);
    auto is = [&](const char *name) { return inferred.equal(nb::str(name)); };
    if (is("string"))
        return KeyKind::Text;
    if (is("integer") || is("floating") || is("mixed-integer-float") || is("decimal"))
        return KeyKind::Number;
    if (is("boolean"))
        return KeyKind::Bool;
    if (is("interval"))
        return KeyKind::Interval;
    return KeyKind::Unknown;
}

// pandas matches numbers with numbers (truth values among them) and each
// other kind only with itself; a column of mixed values is left to pandas.
inline bool kinds_match(KeyKind a, KeyKind b) {
    if (a == KeyKind::Unknown || b == KeyKind::Unknown || a == b)
        return true;
    auto numeric = [](KeyKind k) { return k == KeyKind::Number || k == KeyKind::Bool; };
    return numeric(a) && numeric(b);
}

inline void refuse_mismatched_keys(nb::handle left, nb::handle right, nb::handle left_keys,
                                   nb::handle right_keys, nb::handle right_name) {
    for (size_t i = 0; i < nb::len(left_keys) && i < nb::len(right_keys); ++i) {
        nb::object lk = left_keys[i], rk = right_keys[i];
        KeyKind a = key_kind(left[lk]), b = key_kind(right[rk]);
        if (kinds_match(a, b))
            continue;
        frw::raise_frondwise_error(
            nb::str("The key <b>{}</b> of the current dataframe holds {}, and the key <b>{}</b> "
                    "of <b>{}</b> holds {}: their values can never match.<br>Please pair columns "
                    "that hold the same kind of values, or change the data type of one of them "
                    "first with \"Change data type\"")
                .format(frw::escape(lk), kind_text(a), frw::escape(rk), frw::escape(right_name),
                        kind_text(b)));
    }
}

// ---------------------------------------------------------------- the size of the result

struct JoinSize {
    double rows = 0;
    // Some key occurs more than once on each side: its rows multiply.
    bool repeats_on_both_sides = false;
};

// The rows of pd.merge(left, right, left_on=left_keys, right_on=right_keys,
// how=how), counted from the keys alone: each key combination is numbered
// across both frames (a missing value matches a missing value, as in pandas'
// merge), its rows counted on each side, and matched rows multiplied.
inline JoinSize join_size(nb::handle left, nb::handle right, nb::handle left_keys,
                          nb::handle right_keys, nb::handle how) {
    nb::object pd = frw::import("pandas"), np = frw::import("numpy");
    JoinSize size;
    size_t nl = nb::len(left), nr = nb::len(right);
    if (nl + nr == 0 || nb::len(left_keys) == 0)
        return size;
    // The codes of the key columns so far, and how many combinations they can
    // number; they are numbered afresh only when the next column could take
    // them beyond 64 bits.
    nb::object codes = nb::none();
    double combinations = 1;
    for (size_t i = 0; i < nb::len(left_keys) && i < nb::len(right_keys); ++i) {
        nb::list pair;
        pair.append(left[left_keys[i]]);
        pair.append(right[right_keys[i]]);
        nb::object values = pd.attr("concat")(pair, "ignore_index"_a = true);
        nb::object key = pd.attr("factorize")(values, "use_na_sentinel"_a = false)[0];
        nb::object distinct = key.attr("max")() + nb::int_(1);
        double count = nb::cast<double>(frw::builtin("float")(distinct));
        if (codes.is_none()) {
            codes = key;
            combinations = count;
            continue;
        }
        if (combinations * count >= 4e18) {
            codes = pd.attr("factorize")(codes)[0];
            combinations = nb::cast<double>(frw::builtin("float")(codes.attr("max")())) + 1;
        }
        codes = codes * distinct + key;
        combinations *= count;
    }
    codes = pd.attr("factorize")(codes)[0];
    nb::object number = codes.attr("max")() + nb::int_(1);
    nb::object split = nb::int_(nl);
    nb::object on_left = np.attr("bincount")(codes[nb::slice(nb::none(), split, nb::none())],
                                             "minlength"_a = number);
    nb::object on_right = np.attr("bincount")(codes[nb::slice(split, nb::none(), nb::none())],
                                              "minlength"_a = number);
    auto as_float = [](nb::handle value) {
        return nb::cast<double>(frw::builtin("float")(value));
    };
    nb::object l = on_left.attr("astype")("float64"), r = on_right.attr("astype")("float64");
    size.rows = as_float(np.attr("dot")(l, r));
    if (how.equal(nb::str("left")) || how.equal(nb::str("outer")))
        size.rows += as_float(on_left[on_right.attr("__eq__")(0)].attr("sum")());
    if (how.equal(nb::str("right")) || how.equal(nb::str("outer")))
        size.rows += as_float(on_right[on_left.attr("__eq__")(0)].attr("sum")());
    nb::object both = on_left.attr("__gt__")(1).attr("__and__")(on_right.attr("__gt__")(1));
    size.repeats_on_both_sides = frw::truthy(both.attr("any")());
    return size;
}

// The bytes of the result: a row of each side per result row, and the two
// row positions pandas computes for each.
inline double join_bytes(nb::handle left, nb::handle right, const JoinSize &size) {
    return size.rows * (frw::steps::bytes_per_row(left) + frw::steps::bytes_per_row(right) + 16);
}

} // namespace table_join
