// "Bin column": sorts the values of one column into bins and writes each
// row's bin into a column. The form reads as one sentence: the column, "into"
// the bin type with its inputs (a strategy, made anew at each change of the
// bin type), "with" the label style, "and make" the cut style, then the new
// column name. Label style and cut style each add keyword arguments to the
// strategy's pd.cut / pd.qcut call (a fragment: empty or starting with ", ").
#include "column_binning_edges.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

using namespace binning;

// Each handle is filled by the `.finish` call of its class builder below. The handles then serve
// as `super()` targets and constructors: `Interval.get()` builds a row, and the `.get()` values
// fill `BIN_PROVIDERS`.
frw::ClassRef BinProvider, NumberOfBinsBinning, FixedIntervalBinning, Interval,
    CustomIntervalBinning, QuantileBinning, ColumnBinning;

// `name` becomes a module attribute whose value is `text`. `NB_MODULE` sets every attribute before
// `define_strategies` reads the four bin-type names back to key `BIN_PROVIDERS`.
struct Constant {
    const char *name, *text;
};

// Each text is at once a dropdown's label and its value.
const Constant CONSTANTS[] = {
    {"FIXED_NUMBER_OF_BINS", "A fixed number of bins"},
    {"FIXED_INTERVAL_BINS", "Fixed-interval bins"},
    {"CUSTOM_INTERVAL_BINS", "Custom, named intervals"},
    {"QUANTILE_BINS", "Quantile bins"},
    {"DEFAULT_LABELS", "Default labels"},
    {"RANGE_LABELS", "Custom Range labels, e.g. (0, 1]"},
    {"ASCENDING_COUNT_LABELS", "Ascending count, e.g. 1, 2, ..."},
    {"DESCENDING_COUNT_LABELS", "Descending count, e.g. 10, 9, ..."},
    {"LOWER_BOUND_INCLUSIVE", "Lower bound inclusive, e.g. [0, 1)"},
    {"UPPER_BOUND_INCLUSIVE", "Upper bound inclusive, e.g. (0, 1]"},
};

// ---------------------------------------------------------------- strategies

namespace bin_provider {

// Hands construction to the shared part initialiser, with `BinProvider` as the class and its
// qualified name for messages.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    transformation_part_init(self, BinProvider, "BinProvider.__init__", args, kwargs);
}

// Bound as both `get_code` and `get_bin_count` of the base class, so a strategy that does not bind
// its own version raises here.
nb::object not_implemented(nb::object) { frw::raise_not_implemented(); }

} // namespace bin_provider

// The count of a strategy whose input holds a number of bins or quantiles;
// counting labels need one whole number, not a list of edges.
nb::object count_of(nb::handle text, const binning::CountInput &input) {
    // `count_or_list` gives either one count or a list of edges. With a list, counting labels such
    // as 1, 2, ... have no single count to run to, so the list is refused.
    nb::object value = binning::count_or_list(text, input);
    if (nb::isinstance<nb::list>(value))
        frw::raise_frondwise_error(
            nb::str("Counting labels need the <b>{}</b> as one whole number.<br>Please type a "
                    "number such as 10, or choose other labels")
                .format(input.field));
    // The count is returned in whatever form `count_or_list` produced it.
    return value;
}

namespace number_of_bins {

// The base initialiser sets `transformation` and `focus_after_init`, both read just below.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(NumberOfBinsBinning, self).attr("__init__")(*args, **kwargs);
    nb::object t = self.attr("transformation");
    // `on_change` refreshes the owning step, so each edit of the count redraws the code preview.
    self.attr("number_of_bins") = module_attr("Text")(
        "value"_a = "", "placeholder"_a = "Number of bins, e.g. 10", "width"_a = "lg",
        "focus_after_init"_a = self.attr("focus_after_init"), "execute"_a = t,
        "on_change"_a = refresh_of(t));
    // `children_of` turns the widgets into the `VBox`'s children.
    self.attr("children") = children_of({self.attr("number_of_bins")});
}

// The text may give a count or a list of edges, and `to_code` writes either as code. With "10" and
// both keyword fragments empty, the result reads `pd.cut(<column>, bins=10)`.
nb::object get_code(nb::object self) {
    nb::object t = self.attr("transformation");
    nb::object bins =
        binning::count_or_list(self.attr("number_of_bins").attr("value"), binning::BINS_INPUT);
    // `consider_lowest=False` is passed through to the cut-style configuration; the fixed-interval
    // and custom strategies call it without that argument.
    nb::object cut = t.attr("get_bin_cut_kwargs")("consider_lowest"_a = false);
    nb::object labels = t.attr("label_config").attr("get_label_kwargs")();
    return nb::str("pd.cut({}, bins={}{}{})").format(source_code(t), frw::to_code(bins), cut, labels);
}

// Unlike `get_code`, this refuses a list of edges, through `count_of`.
nb::object get_bin_count(nb::object self) {
    return count_of(self.attr("number_of_bins").attr("value"), binning::BINS_INPUT);
}

} // namespace number_of_bins

namespace quantile {

// Unlike the number-of-bins input, this field always takes focus when it is made.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(QuantileBinning, self).attr("__init__")(*args, **kwargs);
    nb::object t = self.attr("transformation");
    self.attr("number_of_quantiles") = module_attr("Text")(
        "description"_a = "Number of quantiles", "placeholder"_a = "Quantiles, e.g. 10",
        "value"_a = "", "width"_a = "lg", "focus_after_init"_a = true, "execute"_a = t,
        "on_change"_a = refresh_of(t));
    self.attr("children") = children_of({self.attr("number_of_quantiles")});
}

// `pd.qcut` gets only the label keywords. `ColumnBinning` hides the cut style for quantile bins,
// so no cut keywords are added.
nb::object get_code(nb::object self) {
    nb::object t = self.attr("transformation");
    // As with bins, `count_or_list` reads either one number of quantiles or a list.
    nb::object q = binning::count_or_list(self.attr("number_of_quantiles").attr("value"),
                                          binning::QUANTILES_INPUT);
    nb::object labels = t.attr("label_config").attr("get_label_kwargs")();
    return nb::str("pd.qcut({}, q={}{})").format(source_code(t), frw::to_code(q), labels);
}

nb::object get_bin_count(nb::object self) {
    return count_of(self.attr("number_of_quantiles").attr("value"), binning::QUANTILES_INPUT);
}

} // namespace quantile

namespace fixed_interval {

// The three inputs are the bin width and two optional limits. An empty limit is taken from the
// column when the edges are built.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(FixedIntervalBinning, self).attr("__init__")(*args, **kwargs);
    nb::object t = self.attr("transformation");
    nb::object Text = module_attr("Text");
    self.attr("bin_width") = Text("description"_a = "Bin width", "value"_a = "",
                                  "placeholder"_a = "Bin width, e.g. 10",
                                  "focus_after_init"_a = true, "width"_a = "lg", "execute"_a = t,
                                  "on_change"_a = refresh_of(t));
    self.attr("min_value") = Text("description"_a = "Min value, empty for MIN(column)",
                                  "value"_a = "", "placeholder"_a = "Min value, optional",
                                  "execute"_a = t, "on_change"_a = refresh_of(t));
    self.attr("max_value") = Text("description"_a = "Max value, empty for MAX(column)",
                                  "value"_a = "", "placeholder"_a = "Max value, optional",
                                  "execute"_a = t, "on_change"_a = refresh_of(t));
    self.attr("children") = children_of(
        {self.attr("bin_width"), self.attr("min_value"), self.attr("max_value")});
}

// True when the input holds nothing but whitespace; for example "  " reads the limit from the
// column.
bool limit_from_column(nb::handle self, const char *input) {
    return !truthy(nb::str(self.attr(input).attr("value")).attr("strip")());
}

// The emptiness test uses the raw text; text of spaces only reaches `evaluate_limit`, which judges
// it.
nb::object bin_width(nb::object self) {
    nb::object width_text = self.attr("bin_width").attr("value");
    if (!truthy(width_text))
        frw::raise_frondwise_error("The bin width is empty.<br>Please specify the bin width");
    return binning::evaluate_limit(width_text, "Bin width");
}

// The width is read first, so an empty or unreadable width is reported before any limit.
nb::list edges(nb::object self) {
    nb::object width = bin_width(self);
    nb::object t = self.attr("transformation");
    // A typed limit, or the column's own minimum or maximum when it is empty.
    auto limit = [&](const char *input, const char *field, const char *reduce) {
        // A typed limit is evaluated as text; only an empty one reads the column.
        if (!limit_from_column(self, input))
            return binning::evaluate_limit(self.attr(input).attr("value"), field);
        // The column's own minimum or maximum is checked for infinity before it becomes an edge.
        nb::object value = binning::column_limit(t, reduce);
        binning::refuse_infinite_limit(t, t.attr("get_df")()[binning::chosen_column(t)], value,
                                       reduce);
        return value;
    };
    // The minimum is evaluated before the maximum, so its error comes first.
    nb::object minimum = limit("min_value", "Min value", "min");
    nb::object maximum = limit("max_value", "Max value", "max");
    // The edges are computed from the width and the two limits by `fixed_interval_edges`.
    return binning::fixed_interval_edges(width, minimum, maximum);
}

// This is exposed as a method; `get_code` calls it through `self`, so an override of it is
// honoured.
nb::object _get_range_code(nb::object self) { return frw::to_code(edges(self)); }

// The bins are written as the literal list of edges, not as a count.
nb::object get_code(nb::object self) {
    nb::object t = self.attr("transformation");
    nb::object bins = self.attr("_get_range_code")();
    nb::object cut = t.attr("get_bin_cut_kwargs")();
    nb::object labels = t.attr("label_config").attr("get_label_kwargs")();
    return nb::str("pd.cut({}, bins={}{}{})").format(source_code(t), bins, cut, labels);
}

// Edges bound the bins, so the count is one less. For example, edges [0, 10, 20, 30] give "3",
// returned as text.
nb::object get_bin_count(nb::object self) {
    return nb::str(nb::int_(nb::len(edges(self)) - 1));
}

} // namespace fixed_interval

// ---------------------------------------------------------------- Interval

namespace interval {

// `transformation` and `focus_after_init` are taken out before the base initialisers run, so
// `HBox` and `SelectorMixin` never receive them.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object t = frw::pop(kw, "transformation", nb::none());
    nb::object focus = frw::pop(kw, "focus_after_init", nb::bool_(false));
    frw::super(Interval, self).attr("__init__")(*args, **kw);
    nb::object Text = module_attr("Text");
    // A row made without a transformation has no preview to refresh.
    nb::object refresh = t.is_none() ? nb::object(nb::none()) : refresh_of(t);
    self.attr("transformation") = t;
    self.attr("from_") = Text("placeholder"_a = "From", "value"_a = "", "width"_a = "xxs",
                              "focus_after_init"_a = focus, "execute"_a = t,
                              "on_change"_a = refresh);
    self.attr("to_") = Text("placeholder"_a = "To", "value"_a = "", "width"_a = "xxs",
                            "execute"_a = t, "on_change"_a = refresh);
    self.attr("label") = Text("placeholder"_a = "Label", "value"_a = "", "width"_a = "sm",
                              "execute"_a = t, "on_change"_a = refresh);
    // `delete_selector_button` is read here, after the base initialisation that comes before it.
    self.attr("children") = children_of({self.attr("from_"), self.attr("to_"),
                                         self.attr("label"), self.attr("delete_selector_button")});
}

// Both limits must be typed. Each is then evaluated, and the pair (from, to) is returned in that
// order.
nb::object get_interval(nb::object self) {
    nb::object from = self.attr("from_").attr("value"), to = self.attr("to_").attr("value");
    if (!truthy(from) || !truthy(to))
        frw::raise_frondwise_error(
            "There is an empty interval limit.<br>Please specify all interval limits");
    return nb::make_tuple(binning::evaluate_limit(from, "From"),
                          binning::evaluate_limit(to, "To"));
}

// The label is returned as typed, without stripping; only an empty text is refused.
nb::object get_label(nb::object self) {
    nb::object label = self.attr("label").attr("value");
    if (!truthy(label))
        frw::raise_frondwise_error(
            "There is an empty interval label.<br>Please specify all interval labels");
    return label;
}

} // namespace interval

// Rows are `HBox` widgets that also take part in a selector group through `SelectorMixin`.
void define_Interval(nb::module_ &m) {
    namespace c = interval;
    frw::ClassBuilder(m, "Interval", nb::make_tuple(module_attr("SelectorMixin"),
                                                    widgets().attr("HBox")),
                      "Helper class for creating bin intervals.")
        .def("__init__", &c::__init__)
        .def("get_interval", &c::get_interval)
        .def("get_label", &c::get_label)
        .finish(&Interval);
}

// ---------------------------------------------------------------- CustomIntervalBinning

namespace custom_interval {

// `init_selector_group` makes `selector_group` and `add_selector_button`, which are read right
// after it.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(CustomIntervalBinning, self).attr("__init__")(*args, **kwargs);
    self.attr("init_selector_group")("add_button_text"_a = "add interval");
    self.attr("children") =
        children_of({self.attr("selector_group"), self.attr("add_selector_button")});
}

// Further keywords are accepted and left out.
nb::object create_selector(nb::object self, nb::args, nb::kwargs kwargs) {
    // A copy of the keywords is taken, so popping from it leaves the caller's dict unchanged.
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object show_delete_button = frw::pop(kw, "show_delete_button", nb::none());
    // Rows added after the first take focus by default.
    nb::object focus_after_init = frw::pop(kw, "focus_after_init", nb::bool_(true));
    // Every row shares the binning step, so its edits refresh that step's preview.
    return Interval.get()("transformation"_a = self.attr("transformation"),
                          "selector_group"_a = self, "show_delete_button"_a = show_delete_button,
                          "focus_after_init"_a = focus_after_init);
}

// A removed row takes its interval out of the code.
void remove_selector(nb::object self, nb::object selector) {
    // After the base class removes the row, the preview is redrawn so the code no longer holds its
    // interval.
    frw::super(CustomIntervalBinning, self).attr("remove_selector")(selector);
    frw::steps::refresh_preview(self.attr("transformation"));
}

// The labels are unique exactly when their set is as long as the list. For example, ["a", "b",
// "a"] gives a set of 2 against 3 labels and is refused.
void _ensure_labels_are_valid(nb::object, nb::object labels) {
    if (nb::len(frw::builtin("set")(labels)) != nb::len(labels))
        frw::raise_frondwise_error("There are currently duplicate interval labels.<br>Please "
                                   "make sure that all interval labels are unique");
}

// Whether each row ends where the next begins.
bool contiguous(const nb::list &pairs) {
    // Only neighbouring rows are compared, in the order typed: [(0, 10), (10, 20)] is contiguous,
    // [(0, 10), (15, 20)] is not. One row, or none, counts as contiguous.
    nb::object eq = frw::import("operator").attr("eq");
    for (size_t i = 0; i + 1 < nb::len(pairs); ++i) {
        try {
            if (!truthy(eq(pairs[i][1], pairs[i + 1][0])))
                return false;
        } catch (nb::python_error &e) {
            // Limits that cannot be compared are not one row of edges; the
            // interval form is written and pandas judges the intervals.
            if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError))
                throw;
            // Any limit pair that cannot be compared makes the whole row list non-contiguous.
            return false;
        }
    }
    return true;
}

// The row whose lower limit is the lowest, or -1 when the limits cannot be
// compared.
long lowest_row(const nb::list &pairs) {
    // The comparison is strict, so ties keep the earlier row. For example, lower limits 5, 0, 0
    // give row 1.
    nb::object lt = frw::import("operator").attr("lt");
    long lowest = 0;
    for (size_t i = 1; i < nb::len(pairs); ++i) {
        try {
            if (truthy(lt(pairs[i][0], pairs[lowest][0])))
                lowest = (long) i;
        } catch (nb::python_error &e) {
            if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError))
                throw;
            // One incomparable pair gives -1 for the whole list, and the caller then adds no
            // correction.
            return -1;
        }
    }
    return lowest;
}

// "<b>0 to 10</b> (label <b>a</b>)": an interval of the form for a message.
nb::object interval_text(nb::handle pair, nb::handle label) {
    // The limits are shown as code, so 0 and "0" read differently, and every part is escaped for
    // the HTML message.
    return nb::str("<b>{} to {}</b> (label <b>{}</b>)")
        .format(frw::escape(frw::to_code(pair[0])), frw::escape(frw::to_code(pair[1])),
                frw::escape(label));
}

// Each value goes to one bin: an interval must have a width, and no two may
// overlap (they may touch). Limits that cannot be compared (a date against a
// number) are left to pandas.
void refuse_intervals_that_cannot_bin(const nb::list &pairs, const nb::list &labels) {
    // Both loops run inside one try block, so a `TypeError` or `ValueError` at any comparison ends
    // all checking and the code goes to pandas as it stands.
    nb::object op = frw::import("operator");
    try {
        for (size_t i = 0; i < nb::len(pairs); ++i) {
            nb::object low = pairs[i][0], high = pairs[i][1];
            // A row whose From is below its To passes. Otherwise the equality test chooses the
            // wording: (5, 5) "has no width", (10, 5) "begins above its end".
            if (truthy(op.attr("lt")(low, high)))
                continue;
            frw::raise_frondwise_error(
                nb::str("The interval {} {}, so no value can fall in it.<br>Please type a "
                        "<b>From</b> value below its <b>To</b> value")
                    .format(interval_text(pairs[i], labels[i]),
                            truthy(op.attr("eq")(low, high)) ? "has no width"
                                                             : "begins above its end"));
        }
        // Two intervals overlap when each begins before the other ends; the
        // rows are typed by hand, so each pair is compared.
        for (size_t i = 0; i < nb::len(pairs); ++i)
            for (size_t j = i + 1; j < nb::len(pairs); ++j) {
                // Touching rows pass: with (0, 10) and (10, 20), the test 10 < 10 fails, so there
                // is no overlap. With (0, 10) and (5, 20), 0 < 20 and 5 < 10, so they overlap.
                if (!truthy(op.attr("lt")(pairs[i][0], pairs[j][1])) ||
                    !truthy(op.attr("lt")(pairs[j][0], pairs[i][1])))
                    continue;
                frw::raise_frondwise_error(
                    nb::str("The intervals {} and {} overlap, and each value goes to one bin "
                            "only.<br>Please let each interval end where the next one begins, "
                            "or before")
                        .format(interval_text(pairs[i], labels[i]),
                                interval_text(pairs[j], labels[j])));
            }
    } catch (nb::python_error &e) {
        // The step's own refusal raised in the loops is passed on; only comparison failures are
        // swallowed.
        if (e.matches(frw::from("frondwise.helper.error", "FrondwiseError")) ||
            (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)))
            throw;
    }
}

// The lists are parallel: `labels[i]` names the interval in `pairs[i]`.
struct Rows {
    nb::list pairs, labels;
};

// The intervals and labels of the rows: every limit, then every label, then
// the intervals together are checked.
Rows checked_rows(nb::object self) {
    // Every interval is read before any label, so an empty limit anywhere is reported ahead of an
    // empty label.
    Rows rows;
    nb::object selectors = self.attr("get_selectors")();
    for (nb::handle row : selectors)
        rows.pairs.append(row.attr("get_interval")());
    for (nb::handle row : selectors)
        rows.labels.append(row.attr("get_label")());
    // Called through `self`, so the bound method, and any override of it, applies.
    self.attr("_ensure_labels_are_valid")(rows.labels);
    // Once this passes, every row has From below To, unless the limits could not be compared.
    refuse_intervals_that_cannot_bin(rows.pairs, rows.labels);
    return rows;
}

// pd.cut ignores `right` and `include_lowest` for interval bins, so the cut
// style is kept by cutting at the edges when the rows touch, each bin
// labelled at once; otherwise the intervals are closed on the style's side,
// and with the upper bound inclusive a value on the lowest edge gets the
// lowest bin's label afterwards, whatever the order of the rows.
nb::object get_code(nb::object self) {
    // The rows are checked here again, so a preview never shows code for an incomplete or
    // overlapping form.
    nb::object t = self.attr("transformation");
    auto [pairs, labels] = checked_rows(self);
    nb::object cut = t.attr("get_bin_cut_kwargs")();
    // Rows already checked to rise from From to To and chained end to start make a strictly rising
    // list of edges. For example, (0, 10, "a") and (10, 20, "b") give `bins=[0, 10, 20]` and
    // `labels=['a', 'b']`.
    if (contiguous(pairs)) {
        nb::list edges;
        for (nb::handle pair : pairs)
            edges.append(pair[0]);
        edges.append(pairs[nb::len(pairs) - 1][1]);
        return nb::str("pd.cut({}, bins={}{}, labels={})")
            .format(source_code(t), frw::to_code(edges), cut, frw::to_code(labels));
    }
    // Every cut style but upper-bound-inclusive closes the intervals on the left.
    bool lower = !value_is(t.attr("cut_limits_config").attr("dropdown"), "UPPER_BOUND_INCLUSIVE");
    nb::object code = nb::str("pd.cut({}, bins=pd.IntervalIndex.from_tuples({}, closed={})).cat."
                              "rename_categories({})")
                          .format(source_code(t), frw::to_code(pairs),
                                  lower ? "'left'" : "'right'", frw::to_code(labels));
    // Only right-closed intervals need the correction; left-closed ones already hold their lower
    // edge.
    long lowest = lower ? -1 : lowest_row(pairs);
    if (lowest < 0)
        return code;
    // For example, rows (0, 5, "a") and (7, 9, "b") with the upper bound inclusive append
    // `.mask(<column> == 0, 'a')`. A value of exactly 0 falls outside (0, 5], and the mask labels
    // it "a".
    return code + nb::str(".mask({} == {}, {})")
                      .format(source_code(t), frw::to_code(pairs[lowest][0]),
                              frw::to_code(labels[lowest]));
}

} // namespace custom_interval

// `BinProvider` is finished first because the other four classes name it as their base.
void define_strategies(nb::module_ &m) {
    frw::ClassBuilder(m, "BinProvider", widgets().attr("VBox"),
                      "A bin type's inputs; get_code gives its pd.cut / pd.qcut expression.")
        .def("__init__", &bin_provider::__init__)
        .def("get_code", &bin_provider::not_implemented)
        .def("get_bin_count", &bin_provider::not_implemented)
        .finish(&BinProvider);
    frw::ClassBuilder(m, "NumberOfBinsBinning", BinProvider,
                      "Creates the final code when \"a fixed number of bins\" is selected.")
        .def("__init__", &number_of_bins::__init__)
        .def("get_code", &number_of_bins::get_code)
        .def("get_bin_count", &number_of_bins::get_bin_count)
        .finish(&NumberOfBinsBinning);
    frw::ClassBuilder(m, "FixedIntervalBinning", BinProvider,
                      "Creates the final code when \"fixed-interval bins\" is selected.")
        .def("__init__", &fixed_interval::__init__)
        .def("_get_range_code", &fixed_interval::_get_range_code)
        .def("get_code", &fixed_interval::get_code)
        .def("get_bin_count", &fixed_interval::get_bin_count)
        .finish(&FixedIntervalBinning);
    // `Interval` is defined before `CustomIntervalBinning`, whose `create_selector` builds its
    // rows.
    define_Interval(m);
    namespace c = custom_interval;
    // The mixin comes first among the bases, so its methods are looked up before `BinProvider`'s.
    frw::ClassBuilder(m, "CustomIntervalBinning",
                      nb::make_tuple(module_attr("SelectorGroupMixin"), BinProvider.get()),
                      "Creates the final code when \"Custom, named intervals\" is selected.")
        .def("__init__", &c::__init__)
        .def("create_selector", &c::create_selector)
        .def("remove_selector", &c::remove_selector, "selector"_a.none())
        .def("_ensure_labels_are_valid", &c::_ensure_labels_are_valid, "labels"_a.none())
        .def("get_code", &c::get_code)
        .finish(&CustomIntervalBinning);
    frw::ClassBuilder(m, "QuantileBinning", BinProvider,
                      "Creates the final code when \"quantile bins\" is selected.")
        .def("__init__", &quantile::__init__)
        .def("get_code", &quantile::get_code)
        .def("get_bin_count", &quantile::get_bin_count)
        .finish(&QuantileBinning);
    // The table maps each dropdown text to its strategy class. Its insertion order becomes the
    // order of the bin-type dropdown's options, which are built from `list(BIN_PROVIDERS)`.
    nb::dict table;
    table[module_attr("FIXED_NUMBER_OF_BINS")] = NumberOfBinsBinning.get();
    table[module_attr("FIXED_INTERVAL_BINS")] = FixedIntervalBinning.get();
    table[module_attr("CUSTOM_INTERVAL_BINS")] = CustomIntervalBinning.get();
    table[module_attr("QUANTILE_BINS")] = QuantileBinning.get();
    m.attr("BIN_PROVIDERS") = table;
}

// ---------------------------------------------------------------- ColumnBinning

const char *const NO_COLUMNS =
    "The dataframe has no columns, so there is no column to bin.<br>Please add a column first";

// Bound to a step through `partial`; the dropdown is the argument its change passes.
void column_chosen(nb::object step, nb::object dropdown) {
    step.attr("set_column")(dropdown.attr("value"));
}

// The bin type's call as the form gives it, read without the column: an
// incomplete or unreadable form is refused first, in the words of the
// strategy's code.
Form form_of(nb::handle self) {
    using binning::Shape;
    // This mirrors each strategy's `get_code`: it raises the same refusals but builds no code.
    Form form;
    nb::object provider = self.attr("bin_provider");
    nb::object type = self.attr("binning_type");
    if (value_is(type, "FIXED_NUMBER_OF_BINS") || value_is(type, "QUANTILE_BINS")) {
        bool quantiles = value_is(type, "QUANTILE_BINS");
        nb::object text =
            provider.attr(quantiles ? "number_of_quantiles" : "number_of_bins").attr("value");
        // The form keeps the count or the list itself, so later checks can see which one was
        // typed.
        form.count = binning::count_or_list(text, quantiles ? binning::QUANTILES_INPUT
                                                            : binning::BINS_INPUT);
        // Quantiles keep their own shape whether a count or a list was typed. Bins are `Edges`
        // when typed as a list and `Count` otherwise.
        form.shape = quantiles ? Shape::Quantiles
                               : nb::isinstance<nb::list>(form.count) ? Shape::Edges
                                                                      : Shape::Count;
    } else if (value_is(type, "FIXED_INTERVAL_BINS")) {
        // The width is read only so that an empty or unreadable width raises; its value is not
        // kept.
        fixed_interval::bin_width(provider);
        form.shape = Shape::Edges;
        // True when either limit is empty, which means the column's values feed the edges.
        form.limits_from_column = fixed_interval::limit_from_column(provider, "min_value") ||
                                  fixed_interval::limit_from_column(provider, "max_value");
    } else {
        // The remaining bin type, custom intervals, is fully checked row by row. Its shape follows
        // the same contiguity test `get_code` uses to choose `pd.cut` with edges or an
        // `IntervalIndex`.
        form.shape = custom_interval::contiguous(custom_interval::checked_rows(provider).pairs)
                         ? Shape::Edges
                         : Shape::Intervals;
    }
    return form;
}

namespace column_binning {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    // `column` is removed from the keywords before the base initialiser runs.
    nb::object column = frw::pop(kw, "column", nb::none());
    frw::super(ColumnBinning, self).attr("__init__")(*args, **kw);
    nb::object columns = frw::builtin("list")(self.attr("get_df")().attr("columns"));
    self.attr("_no_columns") = nb::bool_(nb::len(columns) == 0);
    // With no columns, none of the widgets below are made; `render` and `is_valid_transformation`
    // test `_no_columns` before they touch any of them.
    if (nb::len(columns) == 0)
        return;
    nb::object Singleselect = module_attr("Singleselect");
    // The column dropdown takes focus when no column was passed in; otherwise the bin-type
    // dropdown takes it.
    self.attr("column_selector") = Singleselect(
        "options"_a = columns, "placeholder"_a = "Choose column", "value"_a = column,
        "focus_after_init"_a = column.is_none(), "set_soft_value"_a = true, "width"_a = "lg",
        "on_change"_a = frw::partial(module_attr("_column_chosen"), self));
    self.attr("binning_type") = Singleselect(
        "options"_a = frw::builtin("list")(module_attr("BIN_PROVIDERS")),
        "placeholder"_a = "Choose bin type", "set_soft_value"_a = true,
        "focus_after_init"_a = !column.is_none(), "width"_a = "lg",
        "on_change"_a = self.attr("update_bin_provider"));
    self.attr("bin_outlet") = widgets().attr("HBox")();
    self.attr("label_outlet") = widgets().attr("VBox")();
    // Both configurations exist before `update_bin_provider` runs, because the outlet updates it
    // triggers place them.
    self.attr("label_config") = LabelConfiguration.get()(self);
    self.attr("cut_limits_outlet") = widgets().attr("VBox")();
    self.attr("cut_limits_config") = CutLimitsConfiguration.get()(self);
    // This is set before the first update, which replaces it with the chosen type's strategy.
    self.attr("bin_provider") = nb::none();
    // The first strategy is made without focus, so focus stays on one of the dropdowns.
    self.attr("update_bin_provider")("focus_after_init"_a = false);
    // The column is set only after the strategy and outlets exist.
    self.attr("set_column")(self.attr("column_selector").attr("value"));
}

// Keyword arguments pass straight through, such as `consider_lowest=False` from the fixed-number
// strategy.
nb::object get_bin_cut_kwargs(nb::object self, nb::kwargs kwargs) {
    return self.attr("cut_limits_config").attr("get_bin_cut_kwargs")(**kwargs);
}

// The chosen column as the bins read it: Python objects binned as numbers
// are those numbers, and truth values the numbers 0 and 1. Read once per
// Execute.
nb::object get_series(nb::object self) {
    return frw::steps::made_once_per_execute(
        self, "binned_series", [&] { return binning::column_inputs(self); },
        [&] {
            nb::object series = self.attr("get_df")()[binning::chosen_column(self)];
            // A column that the bins read as numbers is converted with `pd.to_numeric`.
            if (binning::binned_as_numbers(self, series))
                series = frw::import("pandas").attr("to_numeric")(series);
            // A boolean column with no missing value is binned as floats 0.0 and 1.0; with a
            // missing value it is returned unchanged.
            if (frw::steps::classify_dtype(series.attr("dtype")) ==
                    frw::steps::DtypeGroup::Bool &&
                !truthy(series.attr("isna")().attr("any")()))
                return series.attr("astype")("float64");
            return series;
        });
}

// The dropdown's change passes the dropdown; other arguments are ignored.
void update_bin_provider(nb::object self, nb::args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object focus_after_init = frw::pop(kw, "focus_after_init", nb::bool_(true));
    // The dropdown's current text is looked up in `BIN_PROVIDERS`.
    nb::object cls = module_attr("BIN_PROVIDERS")[self.attr("binning_type").attr("value")];
    // A new strategy is made at each change, so inputs typed for the previous bin type are
    // dropped.
    self.attr("bin_provider") = cls(self, "focus_after_init"_a = focus_after_init);
    self.attr("bin_outlet").attr("children") = children_of({self.attr("bin_provider")});
    // The outlets are updated before the preview refresh, so the preview sees the new bin type's
    // form.
    self.attr("_update_label_outlet")();
    self.attr("_update_cut_limits_outlet")();
    frw::steps::refresh_preview(self);
}

void _update_label_outlet(nb::object self) {
    nb::object children = nb::list();
    // Custom intervals carry their own label in each row, so the label style is hidden for them.
    if (!value_is(self.attr("binning_type"), "CUSTOM_INTERVAL_BINS"))
        children = children_of({html_widget("with"), self.attr("label_config")});
    self.attr("label_outlet").attr("children") = children;
}

void _update_cut_limits_outlet(nb::object self) {
    nb::object children = nb::list();
    // `pd.qcut` takes no cut-style keywords, so the cut style is hidden for quantile bins.
    if (!value_is(self.attr("binning_type"), "QUANTILE_BINS"))
        children = children_of({html_widget("and make"), self.attr("cut_limits_config")});
    self.attr("cut_limits_outlet").attr("children") = children;
}

void render(nb::object self) {
    self.attr("set_title")("Bin column");
    // With no columns, a message stands in for the form, whose widgets were never made.
    if (truthy(self.attr("_no_columns"))) {
        frw::steps::show_message_instead_of_form(self, NO_COLUMNS, "error");
        return;
    }
    self.attr("set_content")(self.attr("column_selector"), html_widget("into"),
                             self.attr("binning_type"), self.attr("bin_outlet"),
                             self.attr("label_outlet"), self.attr("cut_limits_outlet"),
                             self.attr("column_renaming_group"));
}

nb::object get_description(nb::object) { return nb::str("<b>Bin column</b>"); }

// The form, and the data type of the column, which alone refuses a column
// of other values: what the code preview shows at each edit. The values of
// the column are Execute's to read (_check_before_running).
nb::object is_valid_transformation(nb::object self) {
    // This is tested first, because every later check reads widgets that a step without columns
    // lacks.
    if (truthy(self.attr("_no_columns")))
        frw::raise_frondwise_error(NO_COLUMNS);
    // `False` keeps this check to the data type, without reading the values.
    refuse_values_without_ranges(self, false);
    frw::steps::require_new_column_name(self);
    // Called for its refusals only; the form it returns is not used here.
    form_of(self);
    return nb::bool_(true);
}

// The checks that read the column's values, once per Execute after the form
// is complete: neither the form's opening nor its edits nor its code preview
// ask them.
void _check_before_running(nb::object self) {
    // The form is read first, so an incomplete form is refused before any column value is read.
    Form form = form_of(self);
    // `True` lets this check read the values, unlike the call in `is_valid_transformation`.
    refuse_values_without_ranges(self, true);
    // The form is passed on, so these checks can follow the bin type's shape.
    refuse_values_pandas_cannot_bin(self, form);
    refuse_repeated_edges(self, form);
}

nb::object _execute_internal(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The class is passed so the shared helper can reach the base class's execution.
    return frw::steps::execute_checking_once(ColumnBinning, self, args, kwargs);
}

// The code preview reads no column of Python objects (object_cells).
nb::object _get_code_preview_value(nb::object self) {
    // The class is passed so the helper can call the base preview while keeping the column's
    // values unread.
    return frw::steps::preview_without_reading_values(ColumnBinning, self);
}

// The new column is assigned the strategy's expression. With the name "age_bins", the result is
// the code for accessing that column, then " = ", then for example `pd.cut(<column>, bins=10)`.
nb::object get_code(nb::object self) {
    nb::object target = self.attr("new_column_name_input").attr("value");
    return frw::steps::column_access_code(target) + nb::str(" = ") +
           nb::str(self.attr("bin_provider").attr("get_code")());
}

} // namespace column_binning

void define_ColumnBinning(nb::module_ &m) {
    namespace c = column_binning;
    frw::ClassBuilder(m, "ColumnBinning", module_attr("Transformation"),
                      "The actual transformation object that handles the whole binning process.")
        .def("__init__", &c::__init__)
        .def("get_bin_cut_kwargs", &c::get_bin_cut_kwargs)
        .def("get_series", &c::get_series)
        .def("update_bin_provider", &c::update_bin_provider)
        .def("_update_label_outlet", &c::_update_label_outlet)
        .def("_update_cut_limits_outlet", &c::_update_cut_limits_outlet)
        .def("render", &c::render)
        .def("get_description", &c::get_description)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("_check_before_running", &c::_check_before_running)
        .def("_execute_internal", &c::_execute_internal)
        .def("_get_code_preview_value", &c::_get_code_preview_value)
        .def("get_code", &c::get_code)
        .finish(&ColumnBinning);
}

// These bindings are module attributes that `module_attr` reads. They must exist before the
// classes that name `Transformation` or the mixins as bases are defined.
void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("pd") = frw::import("pandas");
    m.attr("np") = frw::import("numpy");
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "string_to_code"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Singleselect"});
    bind_from(m, "frondwise.widgets.text", {"Text"});
    bind_from(m, "frondwise.transformations.step_components",
              {"SelectorGroupMixin", "SelectorMixin"});
}

} // namespace

// The order matters: the building blocks and the constants come before `define_strategies`, which
// looks both up.
NB_MODULE(column_binning, m) {
    frw::init_module(m);
    import_building_blocks(m);
    // Each constant becomes a module attribute that holds its dropdown text.
    for (const Constant &c : CONSTANTS)
        m.attr(c.name) = c.text;
    // `.none()` lets either argument be `None`.
    m.def("_column_chosen", &column_chosen, "step"_a.none(), "dropdown"_a.none());
    define_label_options(m);
    define_LabelConfiguration(m);
    define_CutLimitsConfiguration(m);
    // This runs after the label and cut-style classes and before `ColumnBinning`, whose `__init__`
    // reads `BIN_PROVIDERS`.
    define_strategies(m);
    define_ColumnBinning(m);
}
