// The edges pandas computes from the chosen column's values: the quantiles
// pd.qcut takes and the range a number of bins spreads over, and the
// refusals of edges that repeat, each with its true reason. Read once per
// Execute.
#pragma once

#include "column_binning_values.hpp"

namespace binning {

// Whether the chosen column holds a value that is not missing.
inline bool has_values(nb::handle self) {
    nb::object series = self.attr("get_df")()[chosen_column(self)];
    if (holds_objects(series))
        return object_cells(self, series).values > 0;
    return truthy(series.attr("notna")().attr("any")());
}

// The quantiles of the column's values at `levels`, as pd.qcut computes its
// edges: pandas' own nullable numbers as floats, where a NaN is missing as
// well (pandas 2 keeps it apart from <NA> in them). An infinite value gives
// an edge NaN, without numpy's warning.
inline nb::object quantile_edges(nb::handle self, nb::handle levels) {
    nb::object np = frw::import("numpy");
    nb::object values = self.attr("get_series")();
    nb::object types = frw::import("pandas").attr("api").attr("types");
    nb::object dtype = values.attr("dtype");
    if (truthy(types.attr("is_extension_array_dtype")(dtype)) &&
        truthy(types.attr("is_numeric_dtype")(dtype)))
        values = frw::from("pandas", "Series")(
            values.attr("to_numpy")("dtype"_a = "float64", "na_value"_a = np.attr("nan")));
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
    using frw::steps::DtypeGroup;
    DtypeGroup group = frw::steps::classify_dtype(values.attr("dtype"));
    bool dated = group == DtypeGroup::Datetime || group == DtypeGroup::Timedelta;
    nb::object precision = nb::str("as floats, to about 16 significant digits");
    if (dated) {
        const std::pair<const char *, const char *> UNITS[] = {
            {"s", "seconds"}, {"ms", "milliseconds"}, {"us", "microseconds"},
            {"ns", "nanoseconds"}};
        nb::object unit = values.attr("dt").attr("unit");
        for (const auto &[name, words] : UNITS)
            if (unit.equal(nb::str(name)))
                precision = nb::str("in whole {}").format(words);
    }
    frw::raise_frondwise_error(
        nb::str("The column {} runs from {} to {}, too narrow a range for <b>{:,}</b> bins of "
                "equal width: pandas computes their edges {}, and some of them fall on the same "
                "{}.<br>Please {}choose fewer bins")
            .format(column_text(self), value_at_text(self, iloc[nb::int_(low)], low),
                    value_at_text(self, iloc[nb::int_(high)], high), form.count, precision,
                    dated ? "time" : "number",
                    dated ? nb::str("") : nb::str(TYPE_EDGES) + nb::str(", or ")));
}

// pd.cut and pd.qcut need edges that differ. The quantiles of a column
// repeat when many rows hold one value, and a column without values has no
// edges at all: each is refused with what to change (typed edges are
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
    nb::object levels = typed ? form.count
                              : nb::object(frw::import("numpy").attr("linspace")(
                                    0, 1, form.count + nb::int_(1)));
    nb::object edges;
    try {
        edges = quantile_edges(self, levels);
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
    nb::object index = frw::from("pandas", "Index")(edges.attr("tolist")());
    nb::object repeated = index[index.attr("duplicated")()];
    if (nb::len(repeated) == 0)
        return;
    frw::raise_frondwise_error(
        nb::str("The quantiles of {} have the edge <b>{}</b> more than once: so many rows hold "
                "that value that several quantiles end on it.<br>Please choose fewer quantiles")
            .format(column, frw::escape(nb::object(repeated.attr("tolist")())[0])));
}

} // namespace binning
