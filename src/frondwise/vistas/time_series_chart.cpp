// The time-series charts of the exploration view: the rows per period of a
// datetime column as bars (UnivariateTimeSeriesChart), and chosen
// aggregations of a target column per period as lines
// (BivariateTimeSeriesChart). Before resampling, a chart estimates the number
// of periods from the column's span and asks before drawing 5000 or more.
//
// Calculations run on the background worker and may overlap: each takes a
// render id, and only the newest one writes the chart area.
#include "figure_widgets.hpp"
#include "frw.hpp"
#include "../transformations/frequency_aliases.hpp"

#include <cmath>

namespace {

using frw::module_attr;
using frw::truthy;

frw::ClassRef UnivariateTimeSeriesChart, BivariateTimeSeriesChart;

nb::object widgets() { return module_attr("widgets"); }

// ---------------------------------------------------------------- tables

// Seconds per unit, by label, for the estimate. A month is a twelfth of a
// year of 365.25 days, as in default_frequency; the start and end rows of a
// unit agree.
struct UnitSeconds {
    // Must equal the label the frequency select shows, because get_result_rows looks the row up by
    // this label.
    const char *label;
    double seconds;
    // Decides whether the seconds reach Python as an int (86400) or as a float (the business day
    // and the sub-second units).
    bool whole;
};

// A business day counts as 1.4 calendar days, so a 14-day span is estimated at 10 business days.
// The sub-second units are fractions of a second.
const UnitSeconds FREQUENCY_SECONDS[] = {
    {"Day(s)", 86400, true},
    {"Business day(s) (weekday)", 86400 * 1.4, false},
    {"Hour(s)", 3600, true},
    {"Minute(s)", 60, true},
    {"Second(s)", 1, true},
    {"Week(s)", 604800, true},
    {"Month(s) (start)", 2629800, true},
    {"Month(s) (end date)", 2629800, true},
    {"Semi month(s) (start)", 1314900, true},
    {"Semi month(s) (end date)", 1314900, true},
    {"Quarter(s) (start)", 7889400, true},
    {"Quarter(s) (end date)", 7889400, true},
    {"Year(s) (start)", 31557600, true},
    {"Year(s) (end date)", 31557600, true},
    {"Millisecond(s)", 0.001, false},
    {"Microsecond(s)", 0.000001, false},
    {"Nanosecond(s)", 0.000000001, false},
};

// Turns the table into (label, seconds) pairs, published as FREQUENCY_SECONDS and read back by
// get_result_rows.
nb::list frequency_seconds() {
    nb::list out;
    for (const UnitSeconds &u : FREQUENCY_SECONDS)
        out.append(nb::make_tuple(u.label, u.whole ? nb::object(nb::int_((long long) u.seconds))
                                                   : nb::object(nb::float_(u.seconds))));
    return out;
}

struct Aggregation {
    // label is what the select shows; name is what pandas' agg receives, except mad, which
    // aggregation_functions swaps for a function.
    const char *label, *name;
};

// The first entry, median, is the aggregation a numeric target starts with.
const Aggregation NUMERIC_AGGREGATIONS[] = {
    {"Median", "median"},
    {"Mean/average", "mean"},
    {"Min", "min"},
    {"Max", "max"},
    {"Sum", "sum"},
    {"Count (size)", "size"},
    {"Count (excl. missings)", "count"},
    {"Number of unique values", "nunique"},
    {"Standard deviation - std", "std"},
    {"Variance", "var"},
    {"Standard error of the mean - sem", "sem"},
    {"Mean absolute deviation - mad", "mad"},
    {"Skew", "skew"},
};

// Non-numeric targets get only counts, with nunique selected first.
const Aggregation CATEGORIC_AGGREGATIONS[] = {
    {"Number of unique values", "nunique"},
    {"Count (size)", "size"},
    {"Count (excl. missings)", "count"},
};

template <size_t N> nb::list aggregation_options(const Aggregation (&table)[N]) {
    nb::list out;
    for (const Aggregation &a : table)
        out.append(nb::make_tuple(a.label, a.name));
    return out;
}

// A result with more rows than this still draws its bars, but adds a note that they are hard to
// see.
const long THRESHOLD_FOR_THIN_BARS = 500;
// An estimate of this many periods or more shows the warning and its button instead of drawing.
const long THRESHOLD_FOR_TOO_MANY_BARS = 5000;

// pandas dropped "mad": the mean absolute deviation around the mean, under
// that name, so that its line is still called <target>_mad.
nb::object mad(nb::object values) {
    // Example: 1, 2, 3 and 6 have mean 3 and deviations 2, 1, 0 and 3, so the mad is 1.5.
    nb::object deviation = values - values.attr("mean")();
    return deviation.attr("abs")().attr("mean")();
}

// ---------------------------------------------------------------- estimates

double span_seconds(nb::object series) {
    // The Timedelta between the latest and earliest value, returned in seconds as a float.
    nb::object span = series.attr("max")() - series.attr("min")();
    return nb::cast<double>(nb::float_(span.attr("total_seconds")()));
}

// Tries years, months, days and hours in turn and takes the first that gives more than n units. A
// 10-year span gives 10 years, which is not more than 20, then 120 months, so MS. A 3-day span
// gives 72 hours, so h.
nb::object default_frequency(nb::object series, nb::object min_n_data_points) {
    double span = span_seconds(series);
    double n = nb::cast<double>(nb::float_(min_n_data_points));
    const std::pair<double, const char *> rules[] = {
        {31557600, "YS"}, {2629800, "MS"}, {86400, "D"}, {3600, "h"}};
    for (const auto &rule : rules)
        if (span / rule.first > n)
            return nb::str(rule.second);
    return nb::str("min");
}

nb::object get_result_rows(nb::object series, nb::object frequency_amount,
                           nb::object frequency_label) {
    // Example: a 30-day span at 1 Hour(s) is 2592000 / 3600, which is 720 rows; int drops any
    // partial period.
    nb::object span = nb::float_(span_seconds(series));
    nb::list matches;
    for (nb::handle row : module_attr("FREQUENCY_SECONDS"))
        if (row[0].equal(frequency_label))
            matches.append(row[1]);
    // An unknown label raises IndexError, as indexing the empty list of matches does.
    nb::object seconds = matches.attr("__getitem__")(0);
    return frw::builtin("int")(span / (frequency_amount * seconds));
}

// ---------------------------------------------------------------- shared steps

nb::dict state(nb::handle self) { return nb::borrow<nb::dict>(self.attr("state")); }

bool is_newest(nb::handle self, nb::handle render_id) {
    // Each calculation carries the id it took, and only the one matching the stored id may still
    // write.
    return state(self)["render_id"].equal(render_id);
}

// The outlet `name` of the chart shows `children`: what it showed and the
// chart keeps no longer (the loading line, a note, the warning and its
// button) is closed. The figure it showed stays in the chart's result until
// a new figure takes its place there (keep_result).
void show_in(nb::handle self, const char *name, nb::handle children) {
    frw::figures::replace_children(self.attr(name), children, self);
}

// The chart's result `key` ("figure_output", "notification_output")
// becomes `widgets`; what it held and the chart keeps no longer is closed, a
// figure widget once no page shows it (frw::figures::close_dropped).
void keep_result(nb::handle self, const char *key, nb::list widgets) {
    // The earlier result is read before it is replaced, so that it can be closed after the new one
    // is stored.
    nb::dict s = state(self);
    nb::object before = s[key];
    frw::figures::close_retired(self);
    s[key] = widgets;
    frw::figures::close_dropped(before, self);
}

nb::object notification(nb::object html, const char *type) {
    return module_attr("notification")(html, "type"_a = type);
}

// The second widget is optional: a default-constructed object marks it as absent. The ten spacers
// are the same widgets every time, made once in init_embeddable.
nb::list with_spacers(nb::handle self, nb::object first, nb::object second = nb::object()) {
    nb::list children;
    children.append(first);
    if (second.is_valid())
        children.append(second);
    for (nb::handle spacer : self.attr("spacer_list"))
        children.append(spacer);
    return children;
}

nb::list spacers() {
    nb::list out;
    for (int i = 0; i < 10; ++i)
        out.append(widgets().attr("HTML")("<br>"));
    return out;
}

// The amount of units per period: anything but a whole number of at least
// one is reset to "1".
long read_amount(nb::object self) {
    // Examples: '3' gives 3. '0' and '-2' fail the check, and int rejects the string '2.5'; each
    // of these resets the field to '1' and uses 1.
    nb::object field = self.attr("frequency_amount");
    try {
        nb::object amount = frw::builtin("int")(field.attr("value"));
        if (amount >= nb::int_(1))
            return nb::cast<long>(amount);
    } catch (nb::python_error &) {
        // Not a number: the user gets the reset field instead of a message.
    }
    field.attr("value") = "1";
    return 1;
}

// The datetime column as resampling needs it: a column held in a unit
// coarser than the chosen frequency is converted to nanoseconds first.
nb::object resampling_index(nb::object self, nb::object column, nb::object alias) {
    nb::object series = self.attr("df")[column];
    if (frw::steps::needs_nanoseconds(series.attr("dt").attr("unit"), alias))
        series = series.attr("dt").attr("as_unit")("ns");
    return series;
}

nb::object datetime_column_of(nb::object self) {
    // The univariate chart keeps its datetime column in the state, while the bivariate chart keeps
    // it as an attribute.
    return nb::hasattr(self, "datetime_column") ? nb::object(self.attr("datetime_column"))
                                                : nb::object(state(self)["datetime_column"]);
}

// A failed calculation says why in place of the loading line, unless a newer
// one took over the chart area.
void show_failure(nb::object self, nb::object render_id, nb::python_error &e) {
    if (!is_newest(self, render_id))
        return;
    show_in(self, "figure_outlet",
            nb::make_tuple(frw::from("frondwise.helper.gui_outlets", "error_widget")(e.value())));
}

void _request_calculation(nb::object self, nb::object) {
    // The widget argument is ignored; every change starts a whole new calculation on the worker.
    module_attr("execute_asynchronously")(self.attr("_start_calculation"));
}

void _start_calculation(nb::object self) {
    nb::dict s = state(self);
    // Taken and stored without running Python code in between (the GIL is
    // held throughout), so two overlapping runs never share an id.
    nb::object render_id = nb::borrow(s["render_id"]) + nb::int_(1);
    s["render_id"] = render_id;
    // The previous run's note is cleared before any check, so a stale note never sits above a new
    // result or warning.
    show_in(self, "notification_outlet", nb::list());
    // Only the bivariate chart has aggregations. With none chosen, it asks for one and draws
    // nothing.
    if (nb::hasattr(self, "aggregations") &&
        nb::len(nb::object(self.attr("aggregations").attr("value"))) == 0) {
        show_in(self, "figure_outlet",
                with_spacers(self, notification(nb::str("Please choose at least 1 aggregation "
                                                        "e.g. 'mean' for <b>{}</b>")
                                                    .format(frw::escape(self.attr("target_column"))),
                                                "info")));
        return;
    }
    // The loading line stays in the figure outlet until _finish_calculation or _update_outlets
    // replaces it.
    show_in(self, "figure_outlet", with_spacers(self, module_attr("get_loading_widget")()));
    s["aborted_calculation"] = false;
    try {
        long amount = read_amount(self);
        // An estimate from the span alone, without resampling. A label missing from
        // FREQUENCY_SECONDS raises IndexError, which the handler below shows.
        nb::object rows = module_attr("get_result_rows")(
            "series"_a = self.attr("df")[datetime_column_of(self)],
            "frequency_amount"_a = amount,
            "frequency_label"_a = self.attr("frequency_type").attr("label"));
        // Below 5000, the calculation finishes right away under the same id; otherwise the warning
        // waits for the user.
        if (rows < nb::int_(THRESHOLD_FOR_TOO_MANY_BARS)) {
            self.attr("_finish_calculation")(render_id);
            return;
        }
        s["aborted_calculation"] = true;
        self.attr("_update_outlets")(render_id);
    } catch (nb::python_error &e) {
        show_failure(self, render_id, e);
    }
}

// The button's partial binds the id of the run that warned, so a click after a newer run has
// started computes a result but shows nothing.
void calculate_anyway(nb::object self, nb::object render_id, nb::object) {
    state(self)["aborted_calculation"] = false;
    self.attr("_finish_calculation")(render_id);
}

// With a render id: the warning of that run, unless a newer run started.
void _update_outlets(nb::object self, nb::object render_id) {
    nb::dict s = state(self);
    // Called without an id after a calculation, it shows the stored result. Called with an id, it
    // does nothing once a newer run has started.
    if (!render_id.is_none() && !is_newest(self, render_id))
        return;
    // Only a run stopped by the estimate shows the warning; its button carries that run's id to
    // _calculate_anyway.
    if (truthy(s["aborted_calculation"]) && !render_id.is_none()) {
        show_in(self, "notification_outlet", nb::list());
        nb::object warning = notification(
            nb::str("\n                The frequency is very high. Therefore, the calculation "
                    "will take some time and the resulting graph might freeze your browser "
                    "window.<br>\n                You can either adjust the frequency, filter "
                    "the data or calculate the result anyway.\n                "),
            "warning");
        nb::object button = module_attr("Button")(
            "description"_a = "Calculate result anyway - let's see what my browser can handle",
            "on_click"_a = frw::partial(self.attr("_calculate_anyway"), render_id));
        show_in(self, "figure_outlet", with_spacers(self, warning, button));
        return;
    }
    // Otherwise the stored note and figure lists are shown.
    show_in(self, "notification_outlet", s["notification_output"]);
    show_in(self, "figure_outlet", s["figure_output"]);
}

nb::object frequency_select(nb::object self, nb::object value) {
    // Every choice restarts the calculation through _request_calculation.
    return module_attr("Singleselect")(
        "placeholder"_a = "Choose frequency", "options"_a = module_attr("FREQUENCY_OPTIONS"),
        "value"_a = value, "set_soft_value"_a = true, "width"_a = "md",
        "on_change"_a = self.attr("_request_calculation"));
}

nb::object amount_field(nb::object self) {
    // Starts at '1'; the calculation restarts when the user submits the field.
    return module_attr("Text")("value"_a = "1", "placeholder"_a = "Amount of frequency",
                               "width"_a = "xxs",
                               "on_submit"_a = self.attr("_request_calculation"));
}

nb::object label(nb::object html) {
    nb::object w = widgets().attr("HTML")(html);
    w.attr("add_class")("frondwise-element-next-to-dropdown-select");
    return w;
}

nb::object row(nb::object children) {
    nb::object box = widgets().attr("HBox")(children);
    box.attr("add_class")("frondwise-overflow-visible");
    return box;
}

nb::object of_column(nb::object column) {
    // Column names are escaped before they go into HTML.
    return label(nb::str("of <b>{}</b>").format(frw::escape(column)));
}

nb::dict new_state() {
    // render_id starts at 0, so the first _start_calculation takes 1.
    nb::dict s;
    s["render_id"] = 0;
    s["aborted_calculation"] = false;
    s["figure_output"] = nb::list();
    s["notification_output"] = nb::list();
    return s;
}

// ---------------------------------------------------------------- univariate

namespace univariate {

void _init_gui(nb::object self) {
    nb::dict s = state(self);
    s["rendering"] = true;
    nb::object column = self.attr("column");
    self.attr("notification_outlet") = widgets().attr("VBox")();
    self.attr("figure_outlet") = widgets().attr("VBox")();
    self.attr("frequency_amount") = amount_field(self);
    self.attr("frequency_type") = frequency_select(self, s["default_frequency"]);
    nb::object frequency_row = row(nb::make_tuple(label(nb::str("Count per")),
                                                  self.attr("frequency_amount"),
                                                  self.attr("frequency_type"), of_column(column)));
    // The minimum, the maximum and their difference are read once from the whole column, when the
    // chart is built.
    nb::object values = self.attr("df")[column];
    nb::object low = values.attr("min")(), high = values.attr("max")();
    nb::object HTML = widgets().attr("HTML");
    auto stat = [&](const char *name, nb::object value) {
        return HTML(nb::str("<b>{}:</b> {}").format(name, frw::escape(value)));
    };
    const char *gap = "<div style='width: 24px'></div>";
    nb::object stats = widgets().attr("HBox")(
        nb::make_tuple(stat("Minimum", low), HTML(gap), stat("Maximum", high), HTML(gap),
                       stat("Difference", high - low)));
    self.attr("set_content")(
        HTML(nb::str("<h3>Distribution of '{}'</h3>").format(frw::escape(column))), stats,
        module_attr("VSpace")("xl"), frequency_row, self.attr("notification_outlet"),
        self.attr("figure_outlet"));
}

void _finish_calculation(nb::object self, nb::object render_id) {
    nb::dict s = state(self);
    try {
        // The univariate chart reads its datetime column from the state.
        nb::object column = s["datetime_column"];
        long amount = read_amount(self);
        nb::object alias = self.attr("frequency_type").attr("value");
        // The pandas rule puts the amount before the alias: 2 and 'h' make '2h'.
        nb::object rule = nb::str(nb::int_(amount)) + nb::str(alias);
        nb::object index = resampling_index(self, column, alias);
        // The empty column selection keeps only the index. Resampling that and taking size counts
        // the rows of each period, with empty periods as 0. reset_index then turns the index back
        // into the datetime column, next to count.
        nb::object temp_df = self.attr("df")[nb::list()]
                                 .attr("set_index")(index)
                                 .attr("resample")(rule)
                                 .attr("size")()
                                 .attr("to_frame")("name"_a = "count")
                                 .attr("reset_index")();
        // Checked after the resampling, the costly step, and again before showing, since a newer
        // run may start while the figure is being built.
        if (!is_newest(self, render_id))
            return;
        // The amount appears in the title only when it is above 1: 'Count per 2 Hour(s) of ts',
        // but 'Count per Hour(s) of ts'.
        nb::str prefix = amount == 1 ? nb::str("") : nb::str("{} ").format(amount);
        nb::object title = nb::str("Count per ") + prefix +
                           nb::str(self.attr("frequency_type").attr("label")) + nb::str(" of ") +
                           nb::str(column);
        nb::object figure =
            module_attr("px").attr("bar")(temp_df, "x"_a = column, "y"_a = "count", "title"_a = title);
        nb::list figure_output;
        figure_output.append(frw::figures::widget_of(figure));
        keep_result(self, "figure_output", figure_output);
        nb::list notes;
        // Above 500 periods the bars are still drawn, with a note that they are hard to see.
        if (nb::len(temp_df) > (size_t) THRESHOLD_FOR_THIN_BARS)
            notes.append(notification(
                nb::str("The bars are hardly visible because the frequency is too high. Please "
                        "zoom in the chart or lower the frequency."),
                "info"));
        keep_result(self, "notification_output", notes);
        if (!is_newest(self, render_id))
            return;
        // Called without an id, so it shows the stored lists rather than a warning.
        self.attr("_update_outlets")();
    } catch (nb::python_error &e) {
        show_failure(self, render_id, e);
    }
}

void init_embeddable(nb::object self, nb::object df, nb::object column, nb::kwargs) {
    self.attr("df") = df;
    self.attr("column") = column;
    self.attr("spacer_list") = spacers();
    nb::dict s = new_state();
    nb::dict ordered;
    // Besides the shared keys, the univariate state holds the datetime column and the starting
    // frequency, which _init_gui reads.
    ordered["render_id"] = s["render_id"];
    ordered["datetime_column"] = column;
    ordered["default_frequency"] = module_attr("default_frequency")(df[column]);
    for (const char *key : {"aborted_calculation", "figure_output", "notification_output"})
        ordered[key] = s[key];
    self.attr("state") = ordered;
    self.attr("_init_gui")();
    // The first calculation runs right away, on the thread that builds the chart, with no user
    // action.
    self.attr("_start_calculation")();
}

} // namespace univariate

// ---------------------------------------------------------------- bivariate

namespace bivariate {

void _init_gui(nb::object self) {
    nb::dict s = state(self);
    s["rendering"] = true;
    self.attr("notification_outlet") = widgets().attr("VBox")();
    self.attr("figure_outlet") = widgets().attr("VBox")();
    nb::object options = self.attr("aggregations_options");
    nb::list first;
    // The first option's name is selected: median for numeric targets, nunique for all others.
    first.append(options[0][1]);
    self.attr("aggregations") = module_attr("Multiselect")(
        "placeholder"_a = "Choose aggregation", "options"_a = options, "value"_a = first,
        "width"_a = "xl", "on_change"_a = self.attr("_request_calculation"));
    self.attr("frequency_amount") = amount_field(self);
    self.attr("frequency_type") = frequency_select(self, self.attr("default_frequency"));
    nb::object aggregation_line =
        row(nb::make_tuple(self.attr("aggregations"), of_column(self.attr("target_column"))));
    nb::object frequency_line = row(nb::make_tuple(
        label(nb::str("per")), self.attr("frequency_amount"), self.attr("frequency_type"),
        of_column(self.attr("datetime_column"))));
    self.attr("set_content")(aggregation_line, frequency_line, self.attr("notification_outlet"),
                             self.attr("figure_outlet"));
}

// The chosen aggregations as pandas takes them: "mad" is the callable above.
nb::list aggregation_functions(nb::object chosen) {
    nb::list out;
    // Every name except mad goes to pandas as a string.
    for (nb::handle name : chosen)
        out.append(nb::str(name).equal(nb::str("mad")) ? module_attr("mad") : nb::borrow(name));
    return out;
}

void _finish_calculation(nb::object self, nb::object render_id) {
    nb::dict s = state(self);
    try {
        nb::object column = self.attr("datetime_column");
        nb::object target = self.attr("target_column");
        long amount = read_amount(self);
        nb::object alias = self.attr("frequency_type").attr("value");
        nb::object rule = nb::str(nb::int_(amount)) + nb::str(alias);
        nb::dict spec;
        // One target with a list of functions produces two-level columns, such as (price, median).
        spec[target] = aggregation_functions(self.attr("aggregations").attr("value"));
        nb::list only_target;
        only_target.append(target);
        nb::object temp_df = self.attr("df")[only_target]
                                 .attr("set_index")(resampling_index(self, column, alias))
                                 .attr("resample")(rule)
                                 .attr("agg")(spec);
        nb::list names;
        // The levels are joined with underscores: (price, median) becomes price_median, and the
        // mad function becomes price_mad.
        for (nb::handle pair : temp_df.attr("columns").attr("to_flat_index")())
            names.append(nb::str("_").attr("join")(frw::builtin("map")(frw::builtin("str"), pair)));
        temp_df.attr("columns") = names;
        // dropna removes every period in which any aggregation is missing, such as periods whose
        // mean had no values.
        temp_df = temp_df.attr("reset_index")().attr("dropna")();
        if (!is_newest(self, render_id))
            return;
        // The result frame is kept on the chart as temp_df.
        self.attr("temp_df") = temp_df;
        nb::list columns;
        // Every column except the datetime one becomes a line.
        for (nb::handle name : temp_df.attr("columns"))
            if (!nb::str(name).equal(nb::str(column)))
                columns.append(name);
        nb::object figure = module_attr("px").attr("line")(temp_df, "x"_a = column, "y"_a = columns);
        nb::list figure_output;
        figure_output.append(frw::figures::widget_of(figure));
        keep_result(self, "figure_output", figure_output);
        if (!is_newest(self, render_id))
            return;
        self.attr("_update_outlets")();
    } catch (nb::python_error &e) {
        show_failure(self, render_id, e);
    }
}

void init_embeddable(nb::object self, nb::object df, nb::object datetime_column,
                     nb::object target_column, nb::kwargs) {
    self.attr("df") = df;
    self.attr("datetime_column") = datetime_column;
    self.attr("target_column") = target_column;
    self.attr("spacer_list") = spacers();
    // Numeric targets get the full list of aggregations; other targets get only the counts.
    bool numeric = truthy(module_attr("is_numeric_dtype")(df[target_column].attr("dtype")));
    self.attr("aggregations_options") = module_attr(numeric ? "NUMERIC_AGGREGATION_OPTIONS"
                                                            : "CATEGORIC_AGGREGATION_OPTIONS");
    self.attr("default_frequency") = module_attr("default_frequency")(df[datetime_column]);
    self.attr("state") = new_state();
    self.attr("_init_gui")();
    self.attr("_start_calculation")();
}

} // namespace bivariate

template <typename Init>
void define_chart(nb::module_ &m, const char *name, const char *doc, frw::ClassRef *ref,
                  void (*init_gui)(nb::object), void (*finish)(nb::object, nb::object),
                  Init init) {
    // Both charts share the base AsyncEmbeddable and every method except init_embeddable. Init
    // adds each chart's own init_embeddable with its own signature.
    frw::ClassBuilder builder(m, name, module_attr("AsyncEmbeddable"), doc);
    // _update_outlets takes None as its default render_id, which is how the finishing step calls
    // it.
    builder.def("_init_gui", init_gui)
        .def("_request_calculation", &_request_calculation, "widget"_a.none())
        .def("_start_calculation", &_start_calculation)
        .def("_finish_calculation", finish, "render_id"_a.none())
        .def("_update_outlets", &_update_outlets, "render_id"_a.none() = nb::none())
        .def("_calculate_anyway", &calculate_anyway, "render_id"_a.none(), "button"_a.none());
    init(builder);
    builder.finish(ref);
}

} // namespace

NB_MODULE(time_series_chart, m) {
    frw::init_module(m);
    m.attr("widgets") = frw::import("ipywidgets");
    m.attr("pd") = frw::import("pandas");
    m.attr("is_numeric_dtype") = frw::from("pandas.api.types", "is_numeric_dtype");
    m.attr("go") = frw::import("plotly.graph_objs");
    m.attr("px") = frw::import("plotly.express");
    nb::object outlets = frw::import("frondwise.helper.gui_outlets");
    m.attr("notification") = outlets.attr("notification");
    m.attr("VSpace") = outlets.attr("VSpace");
    m.attr("execute_asynchronously") =
        frw::from("frondwise.helper.executor", "execute_asynchronously");
    m.attr("Singleselect") = frw::from("frondwise.widgets.dropdown_select", "Singleselect");
    m.attr("Multiselect") = frw::from("frondwise.widgets.dropdown_select", "Multiselect");
    m.attr("Button") = frw::from("frondwise.widgets.button", "Button");
    m.attr("Text") = frw::from("frondwise.widgets.text", "Text");
    m.attr("AsyncEmbeddable") = frw::from("frondwise.vistas.base", "AsyncEmbeddable");
    m.attr("get_loading_widget") = frw::from("frondwise.vistas.base", "get_loading_widget");

    m.attr("FREQUENCY_OPTIONS") = frw::steps::frequency_options();
    // Published on the module because get_result_rows reads it back through module_attr.
    m.attr("FREQUENCY_SECONDS") = frequency_seconds();
    m.attr("THRESHOLD_FOR_THIN_BARS") = THRESHOLD_FOR_THIN_BARS;
    m.attr("THRESHOLD_FOR_TOO_MANY_BARS") = THRESHOLD_FOR_TOO_MANY_BARS;
    // min_n_data_points defaults to 20 units.
    m.def("default_frequency", &default_frequency, "series"_a, "min_n_data_points"_a = 20,
          "The frequency a chart starts with: the coarsest of years, months, days and hours "
          "that gives more than `min_n_data_points` units over the column's span, else "
          "minutes.");
    m.def("get_result_rows", &get_result_rows, "series"_a, "frequency_amount"_a,
          "frequency_label"_a,
          "The number of whole periods of `frequency_amount` units of `frequency_label` in the "
          "column's span: an estimate without resampling.");
    m.def("mad", &mad, "values"_a, "The mean absolute deviation around the mean.");

    define_chart(m, "UnivariateTimeSeriesChart",
                 "Creates a (univariate) histogram for a datetime column.",
                 &UnivariateTimeSeriesChart, &univariate::_init_gui,
                 &univariate::_finish_calculation, [](frw::ClassBuilder &b) {
                     b.def("init_embeddable", &univariate::init_embeddable, "df"_a.none(),
                           "column"_a.none(), "kwargs"_a);
                 });
    m.attr("NUMERIC_AGGREGATION_OPTIONS") = aggregation_options(NUMERIC_AGGREGATIONS);
    m.attr("CATEGORIC_AGGREGATION_OPTIONS") = aggregation_options(CATEGORIC_AGGREGATIONS);
    define_chart(m, "BivariateTimeSeriesChart",
                 "A Plot object where x is a datetime and y is not a datetime (e.g. numeric or "
                 "categorical).",
                 &BivariateTimeSeriesChart, &bivariate::_init_gui,
                 &bivariate::_finish_calculation, [](frw::ClassBuilder &b) {
                     b.def("init_embeddable", &bivariate::init_embeddable, "df"_a.none(),
                           "datetime_column"_a.none(), "target_column"_a.none(), "kwargs"_a);
                 });
}
