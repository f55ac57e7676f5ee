// What the join form checks before pandas runs: the right frame as the code
// will read it, key pairs whose columns hold values pandas can match, and the
// size of the result, counted from how often each key occurs on each side (a
// key that repeats on both sides multiplies rows).
#pragma once

#include "dtype_groups.hpp"
#include "namespace_frames.hpp"
#include "result_size.hpp"

#include <tuple>

namespace table_join {

// ---------------------------------------------------------------- the right frame

// The frame a join step's code reads under the right frame's `name`: the
// step's input when that is the current frame's name (the code binds the
// input under it), else what the name holds in the notebook now. A cell may
// have bound the name to another frame since the form was opened, so the
// checks read this frame, never the one the form was built with.
inline nb::object frame_the_code_reads(nb::handle step, nb::handle name) {
    if (name.equal(step.attr("_get_old_df_name")()))
        return step.attr("get_df")();
    nb::object symbols = step.attr("frame_manager").attr("symbols");
    nb::object frame = symbols.is_none() ? nb::none() : nb::object(symbols.attr("get")(name));
    if (!frw::is_instance(frame, frw::from("pandas", "DataFrame")))
        frw::raise_frondwise_error(
            nb::str("<b>{0}</b> no longer holds a dataframe: a cell bound the name to something "
                    "else, or deleted it, after the form was opened.<br>Please bind <b>{0}</b> "
                    "to the dataframe to join again, or open \"Join dataframes\" again and choose "
                    "another dataframe")
                .format(frw::escape(name)));
    return frame;
}

// Refuses the right frame `frame` (named `name`) when it lacks one of the
// `columns` the code names.
inline void refuse_missing_columns(nb::handle frame, nb::handle name, nb::handle columns) {
    nb::object held = frame.attr("columns");
    for (nb::handle column : columns)
        if (!frw::truthy(held.attr("__contains__")(column)))
            frw::raise_frondwise_error(
                nb::str("<b>{}</b> has no column <b>{}</b> now: the dataframe changed, or the "
                        "name was bound to another dataframe, after the form was opened.<br>"
                        "Please open \"Join dataframes\" again to choose among its columns")
                    .format(frw::escape(name), frw::escape(nb::repr(column))));
}

// ---------------------------------------------------------------- kinds of keys

// The kinds of values a key column holds, as a set of the bits of
// dtype_groups.hpp. A truth value counts as a number where values are matched
// (pandas matches True with 1).
using namespace frw::steps::value_kinds;

struct KeyValues {
    // The kinds of its values; none when every value is missing.
    unsigned kinds = 0;
    // Values of a kind the check does not know (periods, tuples, ...): the
    // pair is left to pandas.
    bool unknown = false;
    // The values are held in a data type of their kind (numbers, dates, time
    // spans, ...), not as Python objects or as categories.
    bool typed = false;
    // The values are Python objects (the data type object).
    bool objects = false;
    bool has_rows = false;
};

// "numbers", "values of several kinds (numbers, intervals)", "only missing
// values".
inline nb::object kinds_text(unsigned kinds) {
    nb::list names = kind_names(kinds);
    if (nb::len(names) == 0)
        return nb::str("only missing values");
    if (nb::len(names) == 1)
        return names[0];
    return nb::str("values of several kinds ({})").format(nb::str(", ").attr("join")(names));
}

inline size_t kind_count(unsigned kinds) {
    size_t n = 0;
    for (; kinds; kinds &= kinds - 1)
        ++n;
    return n;
}

// The dtype group of `dtype`, classified once per dtype: a key's checks run
// at every edit of the form, and a classification probes pandas' selection of
// each group in turn.
inline frw::steps::DtypeGroup key_dtype_group(nb::handle dtype) {
    nb::object seen = frw::module_attr("_KEY_DTYPE_GROUPS");
    nb::object known;
    try {
        known = seen.attr("get")(dtype);
    } catch (nb::python_error &e) {
        // An unhashable dtype is classified each time.
        if (!e.matches(PyExc_TypeError))
            throw;
        return frw::steps::classify_dtype(dtype);
    }
    if (!known.is_none())
        return static_cast<frw::steps::DtypeGroup>(nb::cast<int>(known));
    frw::steps::DtypeGroup group = frw::steps::classify_dtype(dtype);
    seen[dtype] = nb::int_(static_cast<int>(group));
    return group;
}

// The kinds of the values of a column of Python objects, read from their
// types (asked only when pandas finds them mixed).
inline KeyValues kinds_of_mixed_values(nb::handle column) {
    KeyValues key;
    nb::object types = frw::builtin("set")(
        frw::builtin("map")(frw::builtin("type"), column.attr("dropna")().attr("to_numpy")()));
    for (nb::handle type : types) {
        unsigned kind = kind_of_type(type);
        if (kind == 0)
            key.unknown = true;
        key.kinds |= kind;
    }
    return key;
}

// What the values of a column of Python objects are: pandas' reading of
// them, and for a column that mixes kinds, the kinds it mixes.
inline KeyValues kinds_of_objects(nb::handle column) {
    KeyValues key;
    nb::object inferred = frw::from("pandas.api.types", "infer_dtype")(column, "skipna"_a = true);
    auto is = [&](std::initializer_list<const char *> names) {
        for (const char *name : names)
            if (inferred.equal(nb::str(name)))
                return true;
        return false;
    };
    if (is({"empty"}))
        return key;
    if (is({"string"}))
        key.kinds = KIND_TEXT;
    else if (is({"integer", "floating", "mixed-integer-float", "decimal"}))
        key.kinds = KIND_NUMBER;
    else if (is({"boolean"}))
        key.kinds = KIND_BOOL;
    else if (is({"interval"}))
        key.kinds = KIND_INTERVAL;
    else if (is({"mixed", "mixed-integer"}))
        key = kinds_of_mixed_values(column);
    // pandas reads NaT as a date or a time span: a column of NaT alone holds
    // only missing values.
    else if (nb::cast<size_t>(column.attr("count")()) == 0)
        return key;
    else if (is({"datetime", "datetime64", "date"}))
        key.kinds = KIND_DATETIME;
    else if (is({"timedelta", "timedelta64"}))
        key.kinds = KIND_TIMEDELTA;
    else
        key.unknown = true;
    return key;
}

// What the values of a column are: by its data type, a category by its
// categories, a column of Python objects by the values it holds.
inline KeyValues key_values(nb::handle column) {
    nb::object pd = frw::import("pandas");
    nb::object dtype = column.attr("dtype");
    KeyValues key;
    if (frw::is_instance(dtype, pd.attr("CategoricalDtype"))) {
        nb::object categories = dtype.attr("categories");
        // A category without categories holds only missing values.
        if (nb::len(categories) > 0)
            key = key_values(pd.attr("Series")(categories));
        key.typed = false;
        key.objects = false;
    } else if (frw::is_instance(dtype, pd.attr("IntervalDtype"))) {
        key.kinds = KIND_INTERVAL;
        key.typed = true;
    } else {
        using frw::steps::DtypeGroup;
        DtypeGroup group = key_dtype_group(dtype);
        key.typed = true;
        if (frw::steps::is_number_group(group))
            key.kinds = KIND_NUMBER;
        else if (group == DtypeGroup::Bool)
            key.kinds = KIND_BOOL;
        else if (group == DtypeGroup::Text)
            key.kinds = KIND_TEXT;
        else if (group == DtypeGroup::Datetime)
            key.kinds = KIND_DATETIME;
        else if (group == DtypeGroup::Timedelta)
            key.kinds = KIND_TIMEDELTA;
        else if (group == DtypeGroup::Object) {
            key = kinds_of_objects(column);
            key.objects = true;
        } else
            key.unknown = true;
    }
    key.has_rows = nb::len(column) > 0;
    return key;
}

// Why pandas cannot join a key pair, as it checks the two columns before it
// merges:
// - keys whose values are of different kinds never match;
// - a column of dates or time spans in a data type of their own is joined
//   only with a column of such a data type, never with Python objects or
//   categories (of dates, or of nothing: all missing);
// - a column of numbers in a data type of their own is compared with Python
//   objects only when pandas reads those as numbers or truth values: not
//   when they mix in text, or missing values among truth values or
//   fractions, or are all missing (pandas' own reading decides);
// - an outer join sorts its keys: pandas sorts text apart from the other
//   values, and those (numbers, dates, time spans, intervals) only when they
//   are of one kind.
// A key whose values are of a kind the check does not know is left to
// pandas.
enum class KeyClash { None, Kinds, DataType, Unsortable };

// The kinds as pandas matches them: truth values with numbers.
inline unsigned matched_kinds(unsigned kinds) {
    return (kinds & KIND_BOOL) ? (kinds & ~unsigned(KIND_BOOL)) | KIND_NUMBER : kinds;
}

// The kinds an outer join sorts together: all but text, which pandas sorts
// apart.
inline unsigned unsortable_kinds(unsigned matched) { return matched & ~unsigned(KIND_TEXT); }

// Whether pandas refuses to compare the Python objects of `objects` with the
// column of numbers it is paired with.
inline bool objects_unlike_numbers(nb::handle objects) {
    nb::object read = frw::from("pandas.api.types", "infer_dtype")(objects, "skipna"_a = false);
    for (const char *name : {"string", "mixed", "bytes", "empty"})
        if (read.equal(nb::str(name)))
            return true;
    return false;
}

// The clash of the pair of columns (a, b) and their values, and which of the
// two (0 or 1) is the one to change when the data type is the cause.
inline std::pair<KeyClash, int> key_clash(nb::handle a_column, const KeyValues &a,
                                          nb::handle b_column, const KeyValues &b, bool outer) {
    if (a.unknown || b.unknown)
        return {KeyClash::None, 0};
    unsigned ma = matched_kinds(a.kinds), mb = matched_kinds(b.kinds);
    if (ma && mb && (ma & mb) == 0)
        return {KeyClash::Kinds, 0};
    if (a.has_rows && b.has_rows) {
        const KeyValues *keys[2] = {&a, &b};
        nb::handle columns[2] = {a_column, b_column};
        for (int i = 0; i < 2; ++i) {
            const KeyValues &key = *keys[i], &other = *keys[1 - i];
            if (!key.typed || (key.kinds != KIND_DATETIME && key.kinds != KIND_TIMEDELTA))
                continue;
            if (!other.typed)
                return {KeyClash::DataType, 1 - i};
        }
        for (int i = 0; i < 2; ++i) {
            const KeyValues &key = *keys[i], &other = *keys[1 - i];
            if (key.typed && key.kinds == KIND_NUMBER && other.objects &&
                objects_unlike_numbers(columns[1 - i]))
                return {KeyClash::DataType, 1 - i};
        }
    }
    if (outer && kind_count(unsortable_kinds(ma | mb)) > 1)
        return {KeyClash::Unsortable, 0};
    return {KeyClash::None, 0};
}

// Whether pandas' merge of `left` and `right` on the key pairs, joined
// `how`, makes an index of keys of 16-bit floats, which pandas cannot make
// (pandas_indexes_16_bit_floats). Where both sides have rows it matches the
// keys through an index of them; where a side has none it does so on some
// paths only, as the join type and the side of the 16-bit floats have it.
// Asked of pandas with frames of the same shape: a row on each side that
// has rows, the keys of 16-bit floats as such and the others as floats.
inline bool join_indexes_16_bit_floats(nb::handle left, nb::handle right, nb::handle left_keys,
                                       nb::handle right_keys, nb::handle how) {
    nb::object half = frw::import("numpy").attr("dtype")("float16");
    nb::object Series = frw::from("pandas", "Series");
    nb::dict left_probe, right_probe;
    nb::list keys;
    bool halves = false;
    for (size_t i = 0; i < nb::len(left_keys) && i < nb::len(right_keys); ++i) {
        nb::list probes;
        for (auto [frame, key, probe] : {std::tuple{left, left_keys, &left_probe},
                                         std::tuple{right, right_keys, &right_probe}}) {
            bool is_half = frame[key[i]].attr("dtype").equal(half);
            halves = halves || is_half;
            nb::list values;
            if (nb::len(frame) > 0)
                values.append(1.0);
            (*probe)[nb::int_(i)] = Series(values, "dtype"_a = is_half ? "float16" : "float64");
        }
        keys.append(nb::int_(i));
    }
    if (!halves)
        return false;
    nb::object DataFrame = frw::from("pandas", "DataFrame");
    return frw::steps::fails_or_warns(
        nb::str("lambda: pd.merge(left, right, how=how, left_on=keys, right_on=keys)"),
        {{"left", DataFrame(left_probe)}, {"right", DataFrame(right_probe)}, {"how", how},
         {"keys", keys}});
}

inline void refuse_mismatched_keys(nb::handle left, nb::handle right, nb::handle left_keys,
                                   nb::handle right_keys, nb::handle right_name, nb::handle how) {
    bool outer = how.equal(nb::str("outer"));
    bool indexed = join_indexes_16_bit_floats(left, right, left_keys, right_keys, how);
    for (size_t i = 0; i < nb::len(left_keys) && i < nb::len(right_keys); ++i) {
        nb::object lk = left_keys[i], rk = right_keys[i];
        nb::object lc = left[lk], rc = right[rk];
        const char *matching = "match the keys of a join";
        if (indexed) {
            frw::steps::refuse_16_bit_float_keys(left, nb::make_tuple(lk), matching,
                                                 "pair other columns");
            frw::steps::refuse_16_bit_float_keys(right, nb::make_tuple(rk), matching,
                                                 "pair other columns", right_name);
        }
        frw::steps::refuse_unhashable_cells(left, lc, lk, matching, "pair other columns");
        frw::steps::refuse_unhashable_cells(right, rc, rk, matching, "pair other columns",
                                            right_name);
        KeyValues a = key_values(lc), b = key_values(rc);
        auto [clash, to_change] = key_clash(lc, a, rc, b, outer);
        if (clash == KeyClash::None)
            continue;
        nb::object pair =
            nb::str("The key <b>{}</b> of the current dataframe holds {}, and the key <b>{}</b> "
                    "of <b>{}</b> holds {}")
                .format(frw::escape(lk), kinds_text(a.kinds), frw::escape(rk),
                        frw::escape(right_name), kinds_text(b.kinds));
        nb::object why;
        if (clash == KeyClash::DataType) {
            nb::object changed = to_change == 0 ? lk : rk, kept = to_change == 0 ? rk : lk;
            nb::object changed_type = (to_change == 0 ? lc : rc).attr("dtype");
            nb::object kept_type = (to_change == 0 ? rc : lc).attr("dtype");
            why = nb::str(": pandas cannot compare the values of <b>{}</b> (data type <b>{}</b>) "
                          "with those of <b>{}</b> (data type <b>{}</b>).<br>Please change the "
                          "data type of <b>{}</b> first with \"Change data type\", or pair other "
                          "columns")
                      .format(frw::escape(changed), frw::escape(nb::str(changed_type)),
                              frw::escape(kept), frw::escape(nb::str(kept_type)),
                              frw::escape(changed));
        } else if (clash == KeyClash::Unsortable) {
            nb::list names = kind_names(unsortable_kinds(matched_kinds(a.kinds | b.kinds)));
            why = nb::str(": an outer join sorts the values of its keys, and pandas cannot sort "
                          "{} together.<br>Please choose another join type, or make the values "
                          "of both keys one kind first, for example with \"Change data type\"")
                      .format(nb::str(" and ").attr("join")(names));
        } else {
            why = nb::str(": their values can never match.<br>Please pair columns that hold the "
                          "same kind of values, or change the data type of one of them first "
                          "with \"Change data type\"");
        }
        frw::raise_frondwise_error(pair + why);
    }
}

// ---------------------------------------------------------------- the labels of the result

// "<b>'k'</b> and <b>None</b>": labels as Python writes them, escaped.
inline nb::object bold_labels(nb::handle labels) {
    nb::list parts;
    for (nb::handle label : labels)
        parts.append(nb::str("<b>{}</b>").format(frw::escape(nb::repr(label))));
    return nb::str(" and ").attr("join")(parts);
}

// "<b>'k'</b> and <b>None</b> of the current dataframe".
inline nb::object labels_of(nb::handle labels, nb::handle frame) {
    return nb::str("{} of {}").format(bold_labels(labels), frame);
}

// Refuses a join whose result pandas cannot label. pd.merge adds "_x" and
// "_y" to the labels that both frames have (a key pair whose columns have
// one label is taken once and keeps it), and refuses a result in which that
// gives a label twice: two labels of one side that then read alike (a label
// and a renamed one; among texts, pandas 3 reads None, NaN and pd.NA as one
// missing label), or, on pandas 3, a renamed label that a column of the
// other side has. `left` and `right` are the labels of the columns as the
// code takes them, without the right keys taken once.
inline void refuse_clashing_suffixes(nb::handle left, nb::handle right, nb::handle right_name) {
    nb::object to_rename = left.attr("intersection")(right);
    if (nb::len(to_rename) == 0)
        return;
    nb::object pd = frw::import("pandas");
    auto renamed = [&](nb::handle labels, const char *suffix) {
        nb::list items;
        for (nb::handle label : labels)
            items.append(frw::truthy(to_rename.attr("__contains__")(label))
                             ? nb::object(nb::str("{}{}").format(label, suffix))
                             : nb::borrow(label));
        return pd.attr("Index")(items, "tupleize_cols"_a = false);
    };
    nb::object sides[2] = {nb::borrow(left), nb::borrow(right)};
    nb::object names[2] = {nb::str("the current dataframe"),
                           nb::str("<b>{}</b>").format(frw::escape(right_name))};
    nb::object labels[2] = {renamed(left, "_x"), renamed(right, "_y")};
    auto originals = [&](int side, nb::handle label) {
        nb::object now = labels[side];
        nb::object alike = frw::truthy(pd.attr("isna")(label)) ? now.attr("isna")()
                                                                 : now.attr("__eq__")(label);
        return labels_of(sides[side][alike].attr("tolist")(), names[side]);
    };
    nb::object clash, who;
    for (int side = 0; side < 2 && !clash.is_valid(); ++side) {
        nb::object repeated = labels[side][labels[side].attr("duplicated")()];
        if (nb::len(repeated) > 0) {
            clash = repeated[0];
            who = originals(side, clash);
        }
    }
    bool pandas_3 = nb::cast<int>(frw::builtin("int")(
                        nb::str(pd.attr("__version__")).attr("split")(".")[0])) >= 3;
    for (int side = 0; side < 2 && !clash.is_valid() && pandas_3; ++side) {
        nb::object taken =
            labels[side].attr("intersection")(sides[1 - side].attr("difference")(to_rename));
        if (nb::len(taken) > 0) {
            clash = taken[0];
            who = originals(side, clash) + nb::str(" and ") +
                  labels_of(nb::make_tuple(clash), names[1 - side]);
        }
    }
    if (!clash.is_valid())
        return;
    nb::object missing = frw::truthy(pd.attr("isna")(clash))
                             ? nb::object(nb::str(" (among texts pandas reads None, NaN and pd.NA "
                                                  "as one missing label)"))
                             : nb::object(nb::str(""));
    frw::raise_frondwise_error(
        nb::str("pandas cannot label the result of this join: it adds <b>_x</b> and <b>_y</b> "
                "to the labels that both dataframes have ({}), and then {} would have the same "
                "label <b>{}</b>{}.<br>Please rename one of these columns first, or leave one of "
                "the columns of {} out with \"Drop some columns\"")
            .format(bold_labels(to_rename.attr("tolist")()), who, frw::escape(nb::repr(clash)),
                    missing, names[1]));
}

// ---------------------------------------------------------------- the size of the result

struct JoinSize {
    double rows = 0;
    // Some key occurs more than once on each side: its rows multiply.
    bool repeats_on_both_sides = false;
};

// Numbers from 0 to the bound of `codes` a bincount may take as they are.
inline long long countable_bound(size_t rows) { return 2 * (long long) rows + 65536; }

// Integers of at most 32 bits (or signed 64), kept as numbers in a dtype of
// their own: their values, less the smallest, can serve as their numbers.
inline bool plain_integers(nb::handle dtype) {
    if (!frw::is_instance(dtype, frw::from("numpy", "dtype")))
        return false;
    nb::object kind = dtype.attr("kind");
    return kind.equal(nb::str("i")) ||
           (kind.equal(nb::str("u")) && nb::cast<long>(dtype.attr("itemsize")) < 8);
}

// A column's values numbered on their own, written into `out` (an array of
// integers as long as the column): codes from 1, with 0 for a missing value.
// Returns the values they number, as a Series. A category is numbered
// already; text held as Python objects is numbered fastest from its array.
inline nb::object numbered(nb::handle column, nb::handle out) {
    nb::object pd = frw::import("pandas"), np = frw::import("numpy");
    nb::object dtype = column.attr("dtype");
    nb::object codes, values;
    if (frw::is_instance(dtype, pd.attr("CategoricalDtype"))) {
        codes = column.attr("cat").attr("codes").attr("to_numpy")();
        values = pd.attr("Series")(dtype.attr("categories"));
    } else {
        nb::object held = nb::borrow(column);
        if (dtype.equal(nb::str("O")) ||
            nb::getattr(dtype, "storage", nb::none()).equal(nb::str("python")))
            held = column.attr("to_numpy")("dtype"_a = frw::builtin("object"));
        nb::object result = pd.attr("factorize")(held);
        codes = result[0];
        values = pd.attr("Series")(result[1]);
    }
    np.attr("add")(codes, 1, "out"_a = out, "dtype"_a = out.attr("dtype"),
                   "casting"_a = "unsafe");
    return values;
}

// The values of one key pair numbered alike on both sides (equal values, the
// same number; every missing value one number of its own, since pandas'
// merge matches a missing value with a missing value), written into `codes`
// (an array of integers as long as both sides, int32 or int64): the numbers
// of the left rows and then of the right rows. Returns how many numbers
// there are.
inline double pair_codes(nb::handle left, nb::handle right, nb::handle codes) {
    nb::object pd = frw::import("pandas"), np = frw::import("numpy");
    size_t rows = nb::len(left) + nb::len(right);
    nb::object split = nb::int_(nb::len(left));
    nb::object on_left = codes[nb::slice(nb::none(), split, nb::none())];
    nb::object on_right = codes[nb::slice(split, nb::none(), nb::none())];
    if (plain_integers(left.attr("dtype")) && plain_integers(right.attr("dtype"))) {
        nb::object l = left.attr("to_numpy")(), r = right.attr("to_numpy")();
        nb::list ends;
        for (const nb::object &side : {l, r})
            if (nb::len(side) > 0) {
                ends.append(frw::builtin("int")(side.attr("min")()));
                ends.append(frw::builtin("int")(side.attr("max")()));
            }
        nb::object low = frw::builtin("min")(ends);
        nb::object span = frw::builtin("max")(ends) - low + nb::int_(1);
        if (frw::truthy(span.attr("__le__")(countable_bound(rows)))) {
            // Subtracted in the column's own integers where they hold the
            // smallest value and the span (the differences, numbers below the
            // bound, then fit `codes`), else in 64 bits.
            for (auto [side, out] : {std::make_pair(l, on_left), std::make_pair(r, on_right)}) {
                nb::object dtype = side.attr("dtype"), limits = np.attr("iinfo")(dtype);
                bool own = frw::truthy(low.attr("__ge__")(limits.attr("min"))) &&
                           frw::truthy(span.attr("__le__")(limits.attr("max")));
                np.attr("subtract")(side, low, "out"_a = out,
                                    "dtype"_a = own ? dtype : nb::object(nb::str("int64")),
                                    "casting"_a = "unsafe");
            }
            return nb::cast<double>(frw::builtin("float")(span));
        }
    }
    nb::object left_values = numbered(left, on_left);
    nb::object right_values = numbered(right, on_right);
    // The values of both sides numbered together (a side without values adds
    // none), each side's numbers moved up by one: 0 is a missing value.
    nb::list both;
    for (const nb::object &values : {left_values, right_values})
        if (nb::len(values) > 0)
            both.append(values);
    nb::object together =
        nb::len(both) == 0
            ? np.attr("zeros")(0, "dtype"_a = "int64")
            : nb::object(pd.attr("factorize")(pd.attr("concat")(both, "ignore_index"_a = true))[0]);
    long long distinct =
        nb::len(together) ? nb::cast<long long>(frw::builtin("int")(together.attr("max")())) + 1
                          : 0;
    nb::object values_split = nb::int_(nb::len(left_values));
    nb::object zero = np.attr("zeros")(1, "dtype"_a = "int64");
    auto moved = [&](nb::object numbers) {
        return np.attr("concatenate")(nb::make_tuple(zero, numbers + nb::int_(1)));
    };
    nb::object to_left = together[nb::slice(nb::none(), values_split, nb::none())];
    nb::object to_right = together[nb::slice(values_split, nb::none(), nb::none())];
    // Each side's numbers are read anew in place (np.take buffers what it
    // writes over its indices). The left values come first, so they keep
    // their own numbers unless the values of both sides together made two of
    // them equal.
    if (!frw::truthy(np.attr("array_equal")(to_left, np.attr("arange")(nb::len(to_left)))))
        np.attr("take")(moved(to_left), on_left, "out"_a = on_left);
    np.attr("take")(moved(to_right), on_right, "out"_a = on_right);
    return (double) (distinct + 1);
}

// The rows of pd.merge(left, right, left_on=left_keys, right_on=right_keys,
// how=how), counted from the keys alone: the values of each key pair are
// numbered alike on both sides (a category by its codes, small integers by
// their values, other values once per side and then their distinct values
// together), the numbers of the pairs combined into one number per row (in
// place: the arrays are long), the rows of each number counted on each side,
// and matched rows multiplied.
inline JoinSize join_size(nb::handle left, nb::handle right, nb::handle left_keys,
                          nb::handle right_keys, nb::handle how) {
    nb::object np = frw::import("numpy");
    JoinSize size;
    size_t nl = nb::len(left), nr = nb::len(right);
    if (nl + nr == 0 || nb::len(left_keys) == 0)
        return size;
    // The numbers of the pairs combined, the left rows' and the right rows'
    // laid end to end: the first pair's in an int64 array that takes the
    // combinations, the others' in one array of 32-bit integers where their
    // numbers fit (each pair is combined before the next is numbered; adding
    // a narrow array is faster, and a fresh array of a long frame costs more
    // than its numbers).
    long long bound = countable_bound(nl + nr);
    const char *narrow = bound <= 2147483647LL ? "int32" : "int64";
    nb::object scratch;
    auto numbers = [&](size_t i) {
        if (i > 0 && !scratch.is_valid())
            scratch = np.attr("empty")(nl + nr, "dtype"_a = narrow);
        nb::object codes =
            i > 0 ? scratch : nb::object(np.attr("empty")(nl + nr, "dtype"_a = "int64"));
        double count = pair_codes(left[left_keys[i]], right[right_keys[i]], codes);
        return frw::steps::Combinations{codes, count};
    };
    frw::steps::Combinations rows =
        frw::steps::combine_codes(std::min(nb::len(left_keys), nb::len(right_keys)), numbers,
                                  (double) bound);
    nb::object split = nb::int_(nl);
    nb::object left_rows = rows.codes[nb::slice(nb::none(), split, nb::none())];
    nb::object right_rows = rows.codes[nb::slice(split, nb::none(), nb::none())];
    nb::object number = nb::int_((long long) rows.count);
    nb::object on_left = np.attr("bincount")(left_rows, "minlength"_a = number);
    nb::object on_right = np.attr("bincount")(right_rows, "minlength"_a = number);
    auto as_float = [](nb::handle value) {
        return nb::cast<double>(frw::builtin("float")(value));
    };
    // The matched rows, in floats (a count may pass 64 bits); multiplied and
    // summed rather than by np.dot, whose threads wait for each other on a
    // busy machine.
    nb::object l = on_left.attr("astype")("float64"), r = on_right.attr("astype")("float64");
    size.rows = as_float((l * r).attr("sum")());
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
    nb::tuple nothing = nb::make_tuple();
    return size.rows * (frw::steps::bytes_per_row_without(left, nothing) +
                        frw::steps::bytes_per_row_without(right, nothing) + 16);
}

// The bytes a join of `left` that makes `result_bytes` needs: the copy of
// the current frame the step runs on and the result.
inline double join_needs(nb::handle left, double result_bytes) {
    return frw::steps::frame_bytes(left) + result_bytes;
}

} // namespace table_join
