// The edges pandas computes from the chosen column's values: the quantiles
// pd.qcut takes and the range a number of bins spreads over, and the
// refusals of edges that repeat, each with its true reason. Read once per
// Execute.
#pragma once

#include "column_binning_values.hpp"

#include <utility>

namespace binning {

// Whether the chosen column holds a value that is not missing.
inline bool has_values(nb::handle self) {
    nb::object series = self.attr("get_df")()[chosen_column(self)];
    if (holds_objects(series))
        return object_cells(self, series).values > 0;
    return truthy(series.attr("notna")().attr("any")());
}

// The values pd.qcut takes the quantiles of: the chosen column as the bins
// read it, pandas' own nullable numbers as floats, where a NaN is missing as
// well (pandas 2 keeps it apart from <NA> in them).
inline nb::object quantile_values(nb::handle self) {
    nb::object values = self.attr("get_series")();
    nb::object types = frw::import("pandas").attr("api").attr("types");
    nb::object dtype = values.attr("dtype");
    if (truthy(types.attr("is_extension_array_dtype")(dtype)) &&
        truthy(types.attr("is_numeric_dtype")(dtype)))
        values = frw::from("pandas", "Series")(values.attr("to_numpy")(
            "dtype"_a = "float64", "na_value"_a = frw::import("numpy").attr("nan")));
    return values;
}

// The levels of `count` quantiles as pd.qcut takes them: k/count, which
// pandas 3 rounds up where a float holds no k/count (its quantile then falls
// at or just past the k/count-th value, where floats can tell).
inline nb::object quantile_levels(nb::handle count) {
    nb::object np = frw::import("numpy");
    nb::object op = frw::import("operator");
    nb::object levels = np.attr("linspace")(0, 1, op.attr("add")(count, 1));
    if (frw::pandas_major() >= 3)
        np.attr("putmask")(levels,
                           op.attr("ne")(op.attr("mul")(count, levels),
                                         np.attr("arange")(op.attr("add")(count, 1))),
                           np.attr("nextafter")(levels, 1));
    return levels;
}

// The quantiles of `values` at `levels`, as pd.qcut computes its edges. An
// infinite value gives an edge NaN, without numpy's warning.
inline nb::object quantile_edges(nb::handle values, nb::handle levels) {
    nb::object np = frw::import("numpy");
    nb::object settings = np.attr("seterr")("invalid"_a = "ignore");
    nb::object edges;
    try {
        edges = values.attr("dropna")().attr("quantile")(levels);
    } catch (nb::python_error &) {
        np.attr("seterr")(**nb::borrow<nb::dict>(settings));
        throw;
    }
    np.attr("seterr")(**nb::borrow<nb::dict>(settings));
    return edges;
}

// Whether `values` are dates or time spans.
inline bool holds_times(nb::handle values) {
    using frw::steps::DtypeGroup;
    DtypeGroup group = frw::steps::classify_dtype(values.attr("dtype"));
    return group == DtypeGroup::Datetime || group == DtypeGroup::Timedelta;
}

// The unit of the dates or time spans `values`, in words ("nanoseconds").
inline nb::object time_unit_words(nb::handle values) {
    const std::pair<const char *, const char *> UNITS[] = {
        {"s", "seconds"}, {"ms", "milliseconds"}, {"us", "microseconds"}, {"ns", "nanoseconds"}};
    nb::object unit = values.attr("dt").attr("unit");
    for (const auto &[name, words] : UNITS)
        if (unit.equal(nb::str(name)))
            return nb::str(words);
    return unit;
}

const char *const FLOAT_PRECISION = "as floats, to about 16 significant digits";

// pandas' cut spreads a number of bins evenly from the column's smallest to
// its largest value, numbers in floats (about 16 significant digits) and
// dates and time spans in whole units of their data type: where that range
// is too narrow for so many bins (large whole numbers a few apart, such as
// ids near 2**53), edges fall on the same value and pandas fails. pandas'
// own cut of those two values, cut as the code cuts the column, tells; a
// failure of another kind is left to the code, which tells it itself.
// Decimal numbers and fractions, which the bins compare as they are, were
// asked of pandas before (refuse_equal_widths_pandas_cannot_make).
inline void refuse_equal_widths_too_narrow(nb::handle self, const Form &form) {
    nb::object values = self.attr("get_series")();
    if (holds_objects(values))
        return;
    nb::object pd = frw::import("pandas");
    Py_ssize_t low = nb::cast<Py_ssize_t>(values.attr("argmin")());
    Py_ssize_t high = nb::cast<Py_ssize_t>(values.attr("argmax")());
    nb::object iloc = values.attr("iloc");
    nb::object ends = pd.attr("Series")(nb::make_tuple(iloc[nb::int_(low)], iloc[nb::int_(high)]),
                                        "dtype"_a = values.attr("dtype"));
    nb::dict names;
    names["pd"] = pd;
    nb::object cut = frw::builtin("eval")(
        nb::str("lambda values, count: pd.cut(values, bins=count{})")
            .format(self.attr("get_bin_cut_kwargs")("consider_lowest"_a = false)),
        names);
    try {
        cut(ends, form.count);
        return;
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ValueError))
            return;
    }
    bool dated = holds_times(values);
    nb::object precision = dated ? nb::str("in whole {}").format(time_unit_words(values))
                                 : nb::str(FLOAT_PRECISION);
    frw::raise_frondwise_error(
        nb::str("The column {} runs from {} to {}, too narrow a range for <b>{:,}</b> bins of "
                "equal width: pandas computes their edges {}, and some of them fall on the same "
                "{}.<br>Please {}choose fewer bins")
            .format(column_text(self), value_at_text(self, iloc[nb::int_(low)], low),
                    value_at_text(self, iloc[nb::int_(high)], high), form.count, precision,
                    dated ? "time" : "number",
                    dated ? nb::str("") : nb::str(TYPE_EDGES) + nb::str(", or ")));
}

// Quantiles repeat an edge where many rows hold that value, or where the
// floats pandas computes them in (about 16 significant digits) cannot tell
// apart quantiles of values that differ: large whole numbers a few apart
// (ids near 2**53), dates nanoseconds apart. Linear interpolation places the
// quantile at level p of n sorted values between the values at
// floor(p (n - 1)) and ceil(p (n - 1)), so the quantiles at p < p' are one
// value exactly where the values at floor(p (n - 1)) and ceil(p' (n - 1))
// are. Those two are compared as the column holds them, at the levels the
// form means (k/q, or as typed), for each two neighbouring quantiles with
// one edge: the first edge that many rows hold is refused for them, else the
// first edge that comes again for the floats. pandas takes a single quantile
// whose two edges are one value.
inline void refuse_repeated_quantile_edges(nb::handle self, nb::handle values, nb::handle count,
                                           nb::handle edges) {
    nb::list edge_list = nb::borrow<nb::list>(edges.attr("tolist")());
    Py_ssize_t edge_count = nb::len(edge_list);
    if (edge_count == 2)
        return;
    // The first edge that comes again (at j), and where it came first (i).
    nb::dict first_at;
    Py_ssize_t i = -1, j = -1;
    for (Py_ssize_t k = 0; k < edge_count && j < 0; ++k) {
        nb::object edge = edge_list[k];
        if (first_at.contains(edge)) {
            i = nb::cast<Py_ssize_t>(first_at[edge]);
            j = k;
        } else {
            first_at[edge] = nb::int_(k);
        }
    }
    if (j < 0)
        return;
    nb::object np = frw::import("numpy");
    nb::object math = frw::import("math");
    nb::object op = frw::import("operator");
    nb::object Fraction = frw::from("fractions", "Fraction");
    nb::object series = self.attr("get_series")();
    nb::object kept = np.attr("asarray")(values.attr("notna")());
    nb::object rows = np.attr("flatnonzero")(kept);
    nb::object order =
        np.attr("asarray")(series.attr("iloc")[kept].attr("argsort")("kind"_a = "stable"));
    nb::object sorted_rows = rows[order];
    Py_ssize_t last = nb::len(rows) - 1;
    bool typed = nb::isinstance<nb::list>(count);
    // The row of the value a quantile falls at or beyond (floor) or at or
    // before (ceil).
    auto row_at = [&](Py_ssize_t k, const char *round) {
        // A typed level as its text reads (0.3 is 3/10).
        nb::object level = typed ? Fraction(frw::builtin("str")(nb::borrow<nb::list>(count)[k]))
                                 : Fraction(nb::int_(k), count);
        return nb::cast<Py_ssize_t>(
            sorted_rows[math.attr(round)(op.attr("mul")(level, nb::int_(last)))]);
    };
    nb::object column = column_text(self);
    nb::object iloc = series.attr("iloc");
    // Quantiles that are one value exactly are neighbours, and so are their
    // edges, whatever the floats do beside them.
    for (Py_ssize_t k = 1; k < edge_count; ++k)
        if (truthy(op.attr("eq")(edge_list[k - 1], edge_list[k])) &&
            truthy(op.attr("eq")(iloc[nb::int_(row_at(k - 1, "floor"))],
                                 iloc[nb::int_(row_at(k, "ceil"))])))
            frw::raise_frondwise_error(
                nb::str("The quantiles of {} have the edge <b>{}</b> more than once: so many "
                        "rows hold that value that several quantiles end on it.<br>Please "
                        "choose fewer quantiles")
                    .format(column, frw::escape(edge_list[k])));
    Py_ssize_t low = row_at(i, "floor"), high = row_at(j, "ceil");
    bool dated = holds_times(series);
    nb::object precision = nb::str(FLOAT_PRECISION);
    if (dated)
        precision = nb::str("of {} as floats of {}, to about 16 significant digits")
                        .format(frw::steps::classify_dtype(series.attr("dtype")) ==
                                        frw::steps::DtypeGroup::Datetime
                                    ? "dates"
                                    : "time spans",
                                time_unit_words(series));
    frw::raise_frondwise_error(
        nb::str("The quantiles of {} have the edge <b>{}</b> more than once, though the values "
                "they fall between differ: pandas computes quantiles {}, and those between {} "
                "and {} come out as the same {}.<br>Please choose fewer quantiles")
            .format(column, frw::escape(edge_list[j]), precision,
                    value_at_text(self, iloc[nb::int_(low)], low),
                    value_at_text(self, iloc[nb::int_(high)], high), dated ? "time" : "number"));
}

// pd.cut and pd.qcut need edges that differ. The quantiles of a column
// repeat where many rows hold one value or where floats cannot tell them
// apart (refuse_repeated_quantile_edges), and a column without values has
// no edges at all: each is refused with what to change (typed edges are
// refused as they are read, count_or_list). A quantile that falls on an
// infinite value has no edge (pandas fails on it).
inline void refuse_repeated_edges(nb::handle self, const Form &form) {
    bool quantiles = form.shape == Shape::Quantiles;
    if (!quantiles && form.count.is_none())
        return;
    nb::object column = column_text(self);
    bool typed = nb::isinstance<nb::list>(form.count);
    if ((quantiles || !typed) && !has_values(self))
        frw::raise_frondwise_error(
            nb::str("The column {} has no values to bin: all of them are missing.<br>"
                    "Please choose a column with values")
                .format(column));
    if (!quantiles) {
        if (form.shape == Shape::Count)
            refuse_equal_widths_too_narrow(self, form);
        return;
    }
    nb::object levels = typed ? nb::object(form.count) : quantile_levels(form.count);
    nb::object values = quantile_values(self);
    nb::object edges;
    try {
        edges = quantile_edges(values, levels);
    } catch (nb::python_error &e) {
        // A column without an order of its values has no quantiles; pd.qcut
        // says so in its own words.
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError))
            throw;
        return;
    }
    if (truthy(edges.attr("isna")().attr("any")())) {
        nb::object series = self.attr("get_df")()[chosen_column(self)];
        frw::raise_frondwise_error(
            nb::str("{}, and pandas cannot place a quantile's edge on it.<br>Please choose "
                    "fixed-interval or custom bins, or {}")
                .format(infinite_value_text(self, series, first_infinite(self, series)),
                        REPLACE_INFINITE));
    }
    refuse_repeated_quantile_edges(self, values, form.count, edges);
}

} // namespace binning
