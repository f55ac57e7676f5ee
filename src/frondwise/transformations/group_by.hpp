// What the two group-by steps share: the aggregation functions as code (one
// has no pandas name any more and is written out, the group number is made
// from pandas' group sizes), the choice between keyword and dictionary syntax
// for result names, the group-by call, the merge of an aggregated table back
// into its frame, the checks before a run and the exact-type rule of the form
// setters.
//
// Included by group_aggregate.cpp and named_group_aggregate.cpp; each module
// defines its own classes.
#pragma once

#include "aggregation_choices.hpp"
#include "dtype_groups.hpp"
#include "step_helpers.hpp"

namespace group_by {

using frw::module_attr;
using frw::truthy;

inline nb::object widgets() { return frw::import("ipywidgets"); }

inline nb::object html_widget(const char *text) { return widgets().attr("HTML")(text); }

inline nb::list one(nb::handle widget) {
    nb::list l;
    l.append(widget);
    return l;
}

// ---------------------------------------------------------------- setters

// The form setters take exactly the annotated type (or None).
inline void require_list(nb::handle value, const char *name) {
    frw::require_exact_or_none(value, frw::builtin("list"), name);
}
inline void require_str(nb::handle value, const char *name) {
    frw::require_exact_or_none(value, frw::builtin("str"), name);
}

// ---------------------------------------------------------------- functions as code

// "mad" left pandas with version 2: a small function that the step's code
// defines first, under a helper name (frw::steps::helper_name: a user's
// `mad`, or a variable named like the helper, stays untouched), carrying the
// plain name as __name__, so that a list of functions names its result column
// <column>_mad as it does for every other function. "ngroup" is no
// aggregation: its column holds each group's row count, pandas' "size", which
// pandas takes from the grouping and never from the column's values (a
// function of the values would have its counts cast back to the column's
// data type, the categories of a categorical among them), and from which the
// code makes the group numbers afterwards. `step` is the step whose code it is
// (None for a form row outside a step).
inline const char *const MAD = "mad";
inline const char *const NGROUP = "ngroup";
inline const char *const MAD_HELPER = "frondwise_mad";

inline bool is_function(nb::handle fn, const char *name) { return fn.equal(nb::str(name)); }

inline nb::object mad_name(nb::handle step) { return frw::steps::helper_name(step, MAD_HELPER); }

// The code of one function inside .agg(...): its pandas name as a literal, or
// the name of the function the step defines.
inline nb::object function_code(nb::handle fn, nb::handle step) {
    if (is_function(fn, MAD))
        return mad_name(step);
    if (is_function(fn, NGROUP))
        return nb::str("'size'");
    return frw::to_code(fn);
}

// "[<function code>, ...]". A list that counts the group numbers names its
// items: "[('ngroup', 'size'), ('sum', 'sum')]" makes the columns
// <column>_ngroup and <column>_sum (pandas takes names for all items of a
// list or for none).
inline nb::object function_list_code(nb::handle functions, nb::handle step) {
    bool named = false;
    for (nb::handle fn : functions)
        named = named || is_function(fn, NGROUP);
    nb::list parts;
    for (nb::handle fn : functions)
        parts.append(named ? nb::str("({}, {})").format(frw::to_code(fn), function_code(fn, step))
                           : function_code(fn, step));
    return nb::str("[") + nb::str(", ").attr("join")(parts) + nb::str("]");
}

// The definition, {0} standing for the helper name.
inline const char *const MAD_DEFINITION =
    "def {0}(values):\n"
    "    return (values - values.mean()).abs().mean()\n"
    "{0}.__name__ = 'mad'\n";

// Whether `functions` (an iterable of names) uses the written-out function.
struct WrittenOut {
    bool mad = false;
    void add(nb::handle fn) { mad = mad || is_function(fn, MAD); }
};

// The definition that goes before the group-by statement.
inline nb::object definitions_code(const WrittenOut &used, nb::handle step) {
    if (!used.mad)
        return nb::str("");
    return nb::str(MAD_DEFINITION).format(mad_name(step));
}

// The line after the step's code that removes the definition again, so the
// exported code leaves no helper behind ("" when none was defined).
inline nb::object cleanup_code(const WrittenOut &used, nb::handle step) {
    if (!used.mad)
        return nb::str("");
    return nb::str("\ndel ") + mad_name(step);
}

// ".assign(**{<name>: lambda frame: ..., ...})": turns the row counts of the
// group-number columns of an aggregated table, whose rows are its groups in
// key order, into pandas' group numbers: the groups that have rows count
// from 0, and an empty group (an unused category of a categorical key) gets
// no number, as pandas' ngroup() gives it none; "" when there is none. A
// table merged back into the frame (`merged`) needs no such gap: an empty
// group meets no row there, so the numbers stay whole numbers, as ngroup()'s
// are wherever every row has one.
inline nb::object group_number_code(nb::handle names, bool merged) {
    if (nb::len(names) == 0)
        return nb::str("");
    nb::list entries;
    for (nb::handle name : names) {
        nb::str column = frw::to_code(name);
        nb::object entry = frw::fill(nb::str("%s: lambda frame: frame[%s].gt(0).cumsum().sub(1)"),
                                     {column, column});
        if (!merged)
            entry = entry + frw::fill(nb::str(".where(frame[%s].gt(0))"), {column});
        entries.append(entry);
    }
    return nb::str(".assign(**{") + nb::str(", ").attr("join")(entries) + nb::str("})");
}

// ---------------------------------------------------------------- result names

// A result name can stand as a keyword argument of .agg(...) when it could
// enter code bare and Python keeps it as typed: identifiers are NFKC
// normalised, so a keyword "ﬁ" would arrive as "fi".
inline bool is_keyword_name(nb::handle name) {
    if (!frw::is_code_name(name))
        return false;
    nb::object normal = frw::from("unicodedata", "normalize")("NFKC", name);
    return normal.equal(name);
}

// One named aggregation as a keyword argument, "<name>=(<column>, <function>)",
// and as an entry of the unpacked dictionary, "<name>: (<column>, <function>)".
inline nb::object keyword_code(nb::handle name, nb::handle column, nb::handle fn,
                               nb::handle step) {
    return nb::str(name) + nb::str("=(") + frw::to_code(column) + nb::str(", ") +
           function_code(fn, step) + nb::str(")");
}

inline nb::object entry_code(nb::handle name, nb::handle column, nb::handle fn,
                             nb::handle step) {
    return frw::to_code(name) + nb::str(": (") + frw::to_code(column) + nb::str(", ") +
           function_code(fn, step) + nb::str(")");
}

// "**{<entry>, ...}"
inline nb::object unpacked_dict_code(nb::handle entries) {
    return nb::str("**{") + nb::str(", ").attr("join")(entries) + nb::str("}");
}

// Refuses two calculations that make the same result column: pandas would
// keep one of them silently, or refuse the repeated keyword.
inline void refuse_repeated_names(nb::handle names) {
    nb::object seen = frw::builtin("set")();
    for (nb::handle name : names) {
        if (truthy(seen.attr("__contains__")(name)))
            frw::raise_frondwise_error(
                nb::str("Two calculations make the column <b>{}</b>.<br>Please give each "
                        "calculation its own column name")
                    .format(frw::escape(name)));
        seen.attr("add")(name);
    }
}

// ---------------------------------------------------------------- the group-by call

inline const char *const NO_GROUPBY_COLUMNS =
    "You did not select any columns to group by.<br>Please select some groupby column(s)";

// Refuses a form without keys, or with a key pandas cannot group by: one of
// 16-bit floats, or whose cells cannot be grouped.
inline void require_groupby_columns(nb::handle step) {
    nb::object keys = step.attr("groupby_columns").attr("value");
    if (frw::steps::nothing_chosen(keys))
        frw::raise_frondwise_error(NO_GROUPBY_COLUMNS);
    frw::steps::refuse_16_bit_float_keys(step.attr("get_df")(), keys, "form groups");
    frw::steps::refuse_unhashable_columns(step.attr("get_df")(), keys, "form groups");
}

// ".groupby(<keys>)" of the step's chosen keys.
inline nb::object groupby_call(nb::handle step) {
    return frw::steps::groupby_code(step.attr("get_df")(),
                                    step.attr("groupby_columns").attr("value"));
}

// "<DF_NEW> = <DF_OLD>.merge(<table>, on=<keys>, how='left')": every row of
// the frame stays, also one whose key is missing (it gets no values).
inline nb::object merge_code(nb::handle step, nb::handle table) {
    return nb::str("{} = {}.merge({}, on={}, how='left')")
        .format(module_attr("DF_NEW"), module_attr("DF_OLD"), table,
                frw::to_code(step.attr("groupby_columns").attr("value")));
}

// Refuses new columns whose name the frame already has: pandas would rename
// both to <name>_x and <name>_y.
inline void refuse_taken_names(nb::handle step, nb::handle names) {
    nb::object taken = frw::builtin("set")(step.attr("get_df")().attr("columns"));
    nb::object keys = frw::builtin("set")(step.attr("groupby_columns").attr("value"));
    for (nb::handle name : names)
        if (truthy(taken.attr("__contains__")(name)) && !truthy(keys.attr("__contains__")(name)))
            frw::raise_frondwise_error(
                nb::str("The new column <b>{}</b> has the name of a column of the "
                        "dataframe.<br>Please give the calculation another name, or store the "
                        "result as a \"New Table\"")
                    .format(frw::escape(name)));
}

// Refuses a result column named like a group key: the key comes back as a
// column of the result, and pandas cannot insert it twice.
inline void refuse_key_names(nb::handle step, nb::handle names) {
    nb::object keys = frw::builtin("set")(step.attr("groupby_columns").attr("value"));
    for (nb::handle name : names)
        if (truthy(keys.attr("__contains__")(name)))
            frw::raise_frondwise_error(
                nb::str("The new column <b>{}</b> has the name of a column the rows are grouped "
                        "by, which the result keeps.<br>Please give the calculation another "
                        "name")
                    .format(frw::escape(name)));
}

// ---------------------------------------------------------------- calculations a column cannot take

// Each step lists its calculations as (column, function) pairs with
// `_calculations()`.

// The label of a function as the form shows it ("Mean/Average").
inline nb::object function_label(nb::handle fn) {
    for (nb::handle option : module_attr("AGGREGATION_OPTIONS"))
        if (nb::object(option[1]).equal(fn))
            return option[0];
    return nb::str(fn);
}

[[noreturn]] inline void refuse_calculation(nb::handle column, nb::handle fn, nb::handle holds,
                                            nb::handle advice) {
    aggregation_choices::refuse_calculation(function_label(fn), column, holds, advice);
}

[[noreturn]] inline void refuse_calculation(nb::handle column, nb::handle fn, nb::handle holds,
                                            const char *advice) {
    refuse_calculation(column, fn, holds, nb::str(advice));
}

inline bool is_one_of(nb::handle fn, std::initializer_list<const char *> names) {
    for (const char *name : names)
        if (is_function(fn, name))
            return true;
    return false;
}

// Whether pandas warns on the median of a group of Python objects that holds
// only missing values (pandas 2 takes numpy's median of nothing there).
inline bool pandas_warns_on_median_of_nothing() {
    static int answer = -1;
    return frw::steps::fails_or_warns_once(
        answer, "lambda: pd.Series([None], dtype=object).groupby([0]).median()");
}

// The key of the first group whose rows all lack a value in `column`; None
// if none. Only groups that have rows count (not those of unused
// categories), so the rows are grouped by the categories they hold.
inline nb::object first_group_without_values(nb::handle step, nb::handle column) {
    nb::object df = step.attr("get_df")();
    if (!truthy(df[column].attr("isna")().attr("any")()))
        return nb::none();
    nb::object counts = df.attr("groupby")(step.attr("groupby_columns").attr("value"),
                                           "observed"_a = true)[column]
                            .attr("count")();
    nb::object keys = counts[counts.attr("eq")(0)].attr("index");
    return nb::len(keys) ? nb::object(keys[nb::int_(0)]) : nb::none();
}

// What pandas cannot calculate, or calculates only with a warning that it
// dropped something, refused before anything runs, by the data types of the
// columns (the form's edits and its code preview ask this):
// - the unique values of cells without a hash (lists, dicts);
// - complex numbers other than by counting, adding and averaging (pandas
//   fails, or drops the imaginary part);
// - the truth of dates and periods (pandas 3 fails, pandas 2 warns).
// What pandas refuses otherwise is named after the code failed
// (explain_failed_calculation).
inline void refuse_calculations_columns_cannot_take(nb::handle step) {
    nb::object df = step.attr("get_df")();
    nb::object pd = frw::import("pandas");
    for (nb::handle pair : step.attr("_calculations")()) {
        nb::object column = pair[0], fn = pair[1];
        if (!truthy(df.attr("columns").attr("__contains__")(column)))
            continue;
        nb::object series = df[column];
        if (!frw::is_instance(series, pd.attr("Series")))
            continue;
        nb::object dtype = series.attr("dtype");
        nb::object kind = nb::getattr(dtype, "kind", nb::none());
        if (is_function(fn, "nunique"))
            frw::steps::refuse_unhashable_cells(df, series, column, "count its unique values",
                                                "choose another calculation");
        if (kind.equal(nb::str("c")) && !aggregation_choices::calculates_complex_numbers(fn))
            refuse_calculation(column, fn, nb::str("holds complex numbers"),
                               frw::steps::another_or_real_parts("calculation"));
        bool dated = kind.equal(nb::str("M")) || frw::is_instance(dtype, pd.attr("PeriodDtype"));
        if (dated && is_one_of(fn, {"all", "any"}))
            refuse_calculation(column, fn, nb::str("holds dates, which have no truth value"),
                               "choose another calculation");
    }
}

// The step's `_check_before_running`, which Execute asks once: the median
// of Python objects in a group whose rows all lack a value, where pandas
// warns on it (pandas 2), refused before anything runs. It groups the rows
// by their values, so neither the form's edits nor its code preview ask it.
inline void refuse_medians_of_nothing(nb::object step) {
    if (!pandas_warns_on_median_of_nothing())
        return;
    nb::object df = step.attr("get_df")();
    nb::object pd = frw::import("pandas");
    for (nb::handle pair : step.attr("_calculations")()) {
        nb::object column = pair[0], fn = pair[1];
        bool held = truthy(df.attr("columns").attr("__contains__")(column));
        if (!is_function(fn, "median") || !held)
            continue;
        nb::object series = df[column];
        if (!frw::is_instance(series, pd.attr("Series")) ||
            !nb::getattr(series.attr("dtype"), "kind", nb::none()).equal(nb::str("O")))
            continue;
        nb::object group = first_group_without_values(step, column);
        if (!group.is_none())
            refuse_calculation(
                column, fn,
                nb::str("holds only missing values in the group <b>{}</b>")
                    .format(frw::escape(nb::str(group))),
                "choose another calculation, such as <b>Mean/Average</b>, or remove the rows "
                "without a value first with \"Drop rows with missing values\"");
    }
}

// The step's `_explain_failure`: after its code failed, each calculation is
// run on its own, and the first that fails is named with pandas' reason.
inline void explain_failed_calculation(nb::object step, nb::object) {
    nb::object df = step.attr("get_df")();
    // Grouped as the step's code groups.
    nb::object grouped =
        frw::steps::grouped_as_code(df, step.attr("groupby_columns").attr("value"));
    nb::object mad = frw::builtin("eval")("lambda values: (values - values.mean()).abs().mean()");
    for (nb::handle pair : step.attr("_calculations")()) {
        nb::object column = pair[0], fn = pair[1];
        if (!truthy(df.attr("columns").attr("__contains__")(column)))
            continue;
        nb::object applied = is_function(fn, MAD) ? mad
                             : is_function(fn, NGROUP) ? nb::object(nb::str("size"))
                                                        : nb::borrow(fn);
        try {
            grouped[column].attr("agg")(applied);
        } catch (nb::python_error &e) {
            if (!e.matches(PyExc_Exception))
                throw;
            nb::object reason = frw::escape(nb::str(e.value()).attr("strip")());
            refuse_calculation(
                column, fn,
                nb::str("has the data type <b>{}</b> (pandas: <i>{}</i>)")
                    .format(frw::escape(nb::str(df[column].attr("dtype"))), reason),
                "choose another calculation for this column, or change its data type first "
                "with \"Change data type\"");
        }
    }
}

inline bool merges(nb::handle step) { return truthy(step.attr("merge_result").attr("value")); }

// The result style dropdown: "New Table" (False) or "New Columns" (True).
inline nb::object merge_result_dropdown(nb::handle step, const char *width) {
    nb::list options;
    options.append(nb::make_tuple("New Table", false));
    options.append(nb::make_tuple("New Columns", true));
    return module_attr("Singleselect")("placeholder"_a = "Choose style", "options"_a = options,
                                       "set_soft_value"_a = true, "width"_a = width,
                                       "on_change"_a = step.attr("_maybe_update_code_preview"));
}

inline nb::object groupby_dropdown(nb::handle step) {
    return module_attr("Multiselect")(
        "options"_a = step.attr("get_df")().attr("columns").attr("tolist")(),
        "placeholder"_a = "Choose column(s)", "focus_after_init"_a = true, "width"_a = "lg",
        "on_change"_a = step.attr("_maybe_update_code_preview"));
}

inline nb::object groupby_metainfos(nb::handle step) {
    nb::dict info;
    info["groupby_type"] = step.attr("merge_result").attr("label");
    info["groupby_columns_count"] = nb::len(nb::object(step.attr("groupby_columns").attr("value")));
    return info;
}

inline nb::object last_row(nb::handle section) {
    nb::object rows = section.attr("get_selectors")();
    return rows[nb::int_(nb::len(rows) - 1)];
}

// The step's preview follows rows that come and go.
inline void refresh_step_preview(nb::handle section) {
    nb::object step = nb::getattr(section, "transformation", nb::none());
    if (!step.is_none() && nb::hasattr(step, "_maybe_update_code_preview"))
        step.attr("_maybe_update_code_preview")();
}

// The end of a section's __init__: a heading above its rows and add button.
inline void place_section(nb::handle section, const char *heading) {
    section.attr("init_selector_group")("add calculation");
    nb::list children = one(html_widget(heading));
    children.append(section.attr("selector_group"));
    children.append(section.attr("add_selector_button"));
    section.attr("children") = children;
}

// add_selector and remove_selector of a section made as `cls`: the mixin's,
// then the step's preview.
inline void add_row(nb::handle cls, nb::handle section) {
    frw::super(cls, section).attr("add_selector")();
    refresh_step_preview(section);
}

inline void remove_row(nb::handle cls, nb::handle section, nb::handle row) {
    frw::super(cls, section).attr("remove_selector")(row);
    refresh_step_preview(section);
}

} // namespace group_by
