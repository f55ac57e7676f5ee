// LiveHistogram: the distribution of one numeric column, with typed limits, a
// bin width (slider or number), drag-to-zoom with undo and reset, and code to
// copy that draws the same chart. Large data (many values or a very wide
// range) is drawn as a static SVG image instead of an interactive figure.
//
// The state lives in `_state`; every handler runs through
// `triggers_rendering`, which ignores events while the state is written into
// the widgets (`rendering`), numbers each accepted change (`rendering_id`),
// rebuilds the code and refreshes the widgets. Drawing runs in the
// background and gives up once a newer change exists.
#include "figure_widgets.hpp"
#include "frw.hpp"
#include "widget_release.hpp"

#include <cmath>

namespace {

using frw::module_attr;
using frw::truthy;

// Handed to finish() when the class is built.
frw::ClassRef LiveHistogram;

// Looked up on the module at each call, so every helper uses the ipywidgets module bound in
// NB_MODULE.
nb::object widgets() { return module_attr("widgets"); }

// ---------------------------------------------------------------- width rules

// ceil(log10(x)) as ln(x) / ln(10): 1000 gives 3, 0.1 gives 0 (not -1).
long power_of_ten(double x) { return (long) std::ceil(std::log(x) / std::log(10.0)); }

// 1, 2.5 or 5 times a power of ten: the range holds at least 5 and fewer than
// 12.5 widths of it.
nb::object _get_max_bin_width(nb::object, double range_size) {
    // Example: range 37 gives power 2, so onesy is 10. 37/10 is 3.7 widths, too few, but 37/5 is
    // 7.4, so the width is 5.0. Range 0.3 gives power 0, onesy 0.1 and width 0.05.
    long power = power_of_ten(range_size);
    // Python's pow keeps the type that the widgets and the exported code print: an int from power
    // 1 upward (10), a float below that (0.1).
    nb::object onesy = frw::builtin("pow")(10, power - 1);
    double ones = nb::cast<double>(onesy);
    // The candidates go from coarsest to finest, so the first one that fits at least 5 times is
    // the widest such width.
    for (double candidate : {ones, 0.5 * ones, 0.25 * ones})
        if (range_size / candidate >= 5)
            return candidate == ones ? onesy : nb::float_(candidate);
    // Reached when the range lies just above a power of ten. Range 11 holds 1.1, 2.2 and 4.4
    // widths of 10, 5 and 2.5, so the width drops to 10/10, which is 1.0 and fits 11 times.
    return onesy / nb::int_(10);
}

nb::object _get_min_bin_width(nb::object self, double range_size) {
    // A tenth of the widest width, called through the instance so that an override of
    // _get_max_bin_width applies. Range 37 gives 0.5. The value serves as both the slider's
    // minimum and its step.
    return self.attr("_get_max_bin_width")(range_size) / nb::int_(10);
}

// `target` rounded to `precision` digits relative to the magnitude of
// `relative` (default: `target` itself), through Python's round.
nb::object round_relatively(nb::object, nb::object target, nb::object relative,
                            long precision) {
    // Without a reference, the target sets its own precision. 123.456 has magnitude 3, so the
    // default precision 2 rounds to -1 digits, giving 120.0.
    if (relative.is_none())
        relative = target;
    double r = std::fabs(nb::cast<double>(nb::float_(relative)));
    // Zero is kept out of the logarithm, so a zero reference rounds to plain `precision` digits.
    long magnitude = r == 0 ? 0 : power_of_ten(r);
    // With a reference: low 3.14159 against a zoom range of 2.5 has magnitude 1, so round(3.14159,
    // 1) gives 3.1.
    return frw::builtin("round")(target, precision - magnitude);
}

// ---------------------------------------------------------------- state

nb::dict state(nb::handle self) { return nb::borrow<nb::dict>(self.attr("_state")); }
// Accepts any value Python's float accepts, numpy scalars included, and reads it as a C++ double.
double num(nb::handle value) { return nb::cast<double>(nb::float_(nb::borrow(value))); }

// A value of the column as a Python number: numpy's fixed-width integers
// would overflow in `maximum + 1` (uint8 255).
nb::object plain(nb::object value) {
    // Values without item(), such as plain Python ints, pass through unchanged.
    return nb::hasattr(value, "item") ? value.attr("item")() : value;
}

// The bins needed to cover the limits at this width, at least 1. Limits 0 to 37 at width 5 give
// ceil(7.4), which is 8 bins. Every caller keeps the width above zero.
nb::object _calculate_new_number_of_bins(nb::object self, double new_bin_width) {
    nb::dict s = state(self);
    double range_ = std::fabs(num(s["limit_max"]) - num(s["limit_min"]));
    double bins = std::ceil(range_ / new_bin_width);
    return nb::int_((long long) std::max(1.0, bins));
}

// Records the current limits on top of the zoom history. A pair equal to the top is not pushed
// again, so construction and undo, whose limits already sit on top, add nothing.
void _update_zoom_stack(nb::object self) {
    nb::dict s = state(self);
    nb::list history = nb::borrow<nb::list>(s["zoom_history"]);
    nb::list pair;
    pair.append(s["limit_min"]);
    pair.append(s["limit_max"]);
    if (nb::len(history) > 0 && history[nb::len(history) - 1].equal(pair))
        return;
    history.append(pair);
    // Only enables undo; _undo_zoom and _reset_zoom are what disable it again.
    if (nb::len(history) >= 2)
        s["undo_zoom_disabled"] = false;
}

// Recomputes the bin width after the limits change, keeping about the previous number of bins.
// Example: limits 0 to 37 with the seed of 20 bins give step 0.5 and a rough width of 1.85. That
// rounds up to 4 steps, 2.0. The slider then spans 0.5 to 5, and the bin count becomes ceil(18.5),
// which is 19.
void _calculate_and_set_new_derived_state(nb::object self) {
    nb::dict s = state(self);
    // Read before it is overwritten at the end, so the old count steers the new width.
    double old_number_of_bins = num(s["number_of_bins"]);
    double range_ = std::fabs(num(s["limit_max"]) - num(s["limit_min"]));
    nb::object step_size = self.attr("_get_min_bin_width")(range_);
    double step = num(step_size);
    double rough = range_ / old_number_of_bins;
    // Rounding up to a whole number of steps, at least one, keeps the width on the slider's grid
    // and never lets it reach zero.
    double rounded = std::max(1.0, std::ceil(rough / step)) * step;
    nb::object new_bin_width = self.attr("round_relatively")(nb::float_(rounded));
    // Pushes the new limits before the width fields are set; the history holds limits only.
    self.attr("_update_zoom_stack")();
    s["bin_width_value"] = new_bin_width;
    s["bin_width_min"] = step_size;
    s["bin_width_max"] = self.attr("_get_max_bin_width")(range_);
    s["bin_width_step"] = step_size;
    s["number_of_bins"] = self.attr("_calculate_new_number_of_bins")(new_bin_width);
}

// ---------------------------------------------------------------- handlers

// triggers_rendering(handler): the handler as the widgets call it.
void rendering_call(nb::object self, nb::object handler, nb::args args, nb::kwargs kwargs) {
    // While _init_gui or _update_gui write the state into the widgets, the resulting change events
    // arrive here and are dropped. Writing a value back therefore never counts as a user's change.
    nb::dict s = state(self);
    if (truthy(s["rendering"]))
        return;
    // Each accepted change takes the next id, and _update_gui only schedules drawing for the id
    // that is still the newest.
    nb::object rendering_id = nb::borrow(s["rendering_id"]) + nb::int_(1);
    s["rendering_id"] = rendering_id;
    // An exception from the handler propagates and skips both the code rebuild and the widget
    // refresh.
    handler(self, *args, **kwargs);
    // The code is rebuilt before the widgets refresh, so _update_figure_widget hands the new code
    // to the copy button.
    self.attr("_update_code_export")();
    self.attr("_update_gui")(rendering_id);
}

nb::object triggers_rendering(nb::object handler) {
    nb::object call = nb::cpp_function(&rendering_call, nb::name("rendering_call"));
    // partialmethod binds like a method: instance.handler(args) becomes rendering_call(instance,
    // handler, args), with the undecorated handler as the second argument.
    nb::object wrapped = frw::import("functools").attr("partialmethod")(call, handler);
    return wrapped;
}

void _change_limits(nb::object self, nb::object) {
    nb::object low = self.attr("min_value_input").attr("value");
    nb::object high = self.attr("max_value_input").attr("value");
    // When Min is not below Max, the change is ignored. The refresh that rendering_call still runs
    // writes the stored limits back into both fields, so a Max typed below Min snaps back.
    if (!(low < high))
        return;
    nb::dict s = state(self);
    s["limit_min"] = low;
    s["limit_max"] = high;
    self.attr("_calculate_and_set_new_derived_state")();
}

void _change_bin_width(nb::object self, nb::object change) {
    nb::object width = change["new"];
    // Zero or negative widths are ignored, and the refresh resets the fields to the stored width.
    // This also keeps the bin count away from a division by zero.
    if (!(width > nb::int_(0)))
        return;
    nb::dict s = state(self);
    s["bin_width_value"] = width;
    // A typed width changes only the bins; the limits, the zoom history and the slider's range
    // stay as they are. Width 3 over 0 to 37 gives 13 bins.
    s["number_of_bins"] = self.attr("_calculate_new_number_of_bins")(width);
}

// Reached through _zoom_histogram, which filters the figure's events before this decorated handler
// takes a rendering id.
void _apply_zoom(nb::object self, nb::object, nb::object xrange) {
    nb::object low = xrange[0], high = xrange[1];
    nb::object range_ = frw::builtin("abs")(high - low);
    nb::dict s = state(self);
    // Both ends are rounded relative to the zoomed span, not their own size. 1.2345 to 7.8912
    // spans 6.66, magnitude 1, so the limits become 1.2 and 7.9.
    s["limit_min"] = self.attr("round_relatively")(low, range_);
    s["limit_max"] = self.attr("round_relatively")(high, range_);
    self.attr("_calculate_and_set_new_derived_state")();
}

// The figure reports its x range after every update, also the one that
// shows the current limits: that echo, and a range without a width, are no
// zoom of the user's.
void _zoom_histogram(nb::object self, nb::object xaxis, nb::object xrange) {
    // Left undecorated so that a rejected event takes no rendering id and redraws nothing.
    if (xrange.is_none() || nb::len(xrange) != 2 || xrange[0].is_none() || xrange[1].is_none())
        return;
    double low = num(xrange[0]), high = num(xrange[1]);
    if (!std::isfinite(low) || !std::isfinite(high) || low == high)
        return;
    nb::dict s = state(self);
    // Exact comparison catches the echo because _update_figure_widget hands the stored limits
    // themselves to the figure as its range.
    if (low == num(s["limit_min"]) && high == num(s["limit_max"]))
        return;
    self.attr("_apply_zoom")(xaxis, xrange);
}

void _undo_zoom(nb::object self, nb::object) {
    nb::dict s = state(self);
    nb::list history = nb::borrow<nb::list>(s["zoom_history"]);
    // The single remaining entry is the starting view; with nothing above it there is nothing to
    // undo.
    if (nb::len(history) < 2)
        return;
    // The popped entry is the current view, and the new top becomes the limits; _update_zoom_stack
    // then finds those limits on top and does not push them again. Example: [[0,37],[5,20],[8,12]]
    // returns to 5..20 with undo still enabled.
    history.attr("pop")();
    nb::object last_range = history[nb::len(history) - 1];
    s["limit_min"] = last_range[0];
    s["limit_max"] = last_range[1];
    if (nb::len(history) <= 1)
        s["undo_zoom_disabled"] = true;
    self.attr("_calculate_and_set_new_derived_state")();
}

void _reset_zoom(nb::object self, nb::object) {
    nb::dict s = state(self);
    nb::list history = nb::borrow<nb::list>(s["zoom_history"]);
    // The first entry, stored at construction, is held before the history is cleared and then put
    // back as its only entry.
    nb::object first_range = history[0];
    s["limit_min"] = first_range[0];
    s["limit_max"] = first_range[1];
    history.attr("clear")();
    history.append(first_range);
    s["undo_zoom_disabled"] = true;
    self.attr("_calculate_and_set_new_derived_state")();
}

// ---------------------------------------------------------------- construction

void init_embeddable(nb::object self, nb::object df, nb::object column, nb::kwargs) {
    self.attr("df") = df;
    self.attr("column") = column;
    // Missing values are dropped before the checks, so a column holding only NaN counts as empty.
    nb::object series = df[column].attr("dropna")();
    nb::object np = frw::import("numpy");
    // The length is checked first, because a column with no values has no limits to start from;
    // the values are tested as float64 so integer columns pass the same test.
    bool finite = nb::len(series) > 0 &&
                  truthy(np.attr("isfinite")(series.attr("to_numpy")("dtype"_a = "float64"))
                             .attr("all")());
    if (!finite)
        frw::raise_frondwise_error(
            nb::str("The column <b>{}</b> has no histogram: it holds no values, or infinite "
                    "ones.")
                .format(frw::escape(column)));
    nb::object default_min = plain(series.attr("min")());
    nb::object default_max = plain(series.attr("max")());
    // A constant column would give a zero range, which power_of_ten cannot take, so 5 to 5 becomes
    // 5 to 6.
    if (default_max.equal(default_min))
        default_max = default_min + nb::int_(1);
    // More than 100000 values, or a range above 1e9, switch the chart to a static seaborn image
    // instead of the interactive plotly figure.
    bool use_seaborn = nb::len(series) > 100000 ||
                       std::fabs(num(default_max) - num(default_min)) > 1000000000.0;
    nb::list first_pair;
    first_pair.append(default_min);
    first_pair.append(default_max);
    nb::list history;
    history.append(first_pair);
    // The width fields and the 20 bins are seeds. The derived state below replaces the widths and
    // uses the 20 bins as the count to keep. code_export is filled in before _init_gui hands it to
    // the copy button.
    nb::dict s;
    s["series"] = series;
    s["plotting_backend"] = use_seaborn ? "seaborn" : "plotly";
    s["rendering_id"] = 0;
    s["undo_zoom_disabled"] = true;
    s["zoom_history"] = history;
    s["limit_min"] = default_min;
    s["limit_max"] = default_max;
    s["bin_width_value"] = 1;
    s["bin_width_min"] = 0;
    s["bin_width_max"] = 10;
    s["bin_width_step"] = 1;
    s["number_of_bins"] = 20;
    s["code_export"] = "";
    // Set before anything can fire, so handlers called during construction are dropped until
    // _init_gui clears the flag.
    s["rendering"] = true;
    self.attr("_state") = s;
    self.attr("_calculate_and_set_new_derived_state")();
    self.attr("_update_code_export")();
    self.attr("_init_gui")();
}

// ---------------------------------------------------------------- interface

nb::object float_text(nb::object self, const char *description, nb::object value,
                      const char *handler) {
    nb::object input = widgets().attr("FloatText")("value"_a = value, "description"_a = description);
    // The handler is looked up by name on the instance, so the input calls the decorated method.
    input.attr("observe")(self.attr(handler), "names"_a = "value");
    for (const char *c : {"frondwise-input", "frondwise-float-text", "frondwise-input-md"})
        input.attr("add_class")(c);
    return input;
}

void _init_gui(nb::object self) {
    nb::dict s = state(self);
    s["rendering"] = true;
    self.attr("min_value_input") = float_text(self, "Min:", s["limit_min"], "_change_limits");
    self.attr("max_value_input") = float_text(self, "Max:", s["limit_max"], "_change_limits");
    self.attr("bin_width_input") =
        float_text(self, "Bin width:", s["bin_width_value"], "_change_bin_width");
    nb::object slider = widgets().attr("FloatSlider")(
        "description"_a = "Bin width:", "continuous_update"_a = false,
        "orientation"_a = "horizontal", "readout"_a = false, "value"_a = s["bin_width_value"],
        "min"_a = s["bin_width_min"], "max"_a = s["bin_width_max"],
        "step"_a = s["bin_width_step"]);
    slider.attr("observe")(self.attr("_change_bin_width"), "names"_a = "value");
    slider.attr("add_class")("frondwise-input-md");
    slider.attr("add_class")("frondwise-hide-label");
    self.attr("bin_width_slider") = slider;
    self.attr("copy_code_button") = module_attr("ClipboardButton")();
    // trigger and loader_outlet exist before _init_fig_widget runs, because the seaborn path draws
    // at once and writes its loading line into loader_outlet.
    self.attr("trigger") = module_attr("UiThreadRelay")();
    self.attr("loader_outlet") = widgets().attr("VBox")();
    self.attr("_init_fig_widget")();
    nb::object Button = module_attr("Button");
    // Starts disabled, taken from the state, since the history holds only the first range.
    self.attr("undo_zoom_button") =
        Button("description"_a = "Undo zoom", "disabled"_a = s["undo_zoom_disabled"],
               "on_click"_a = self.attr("_undo_zoom"));
    self.attr("reset_zoom_button") =
        Button("description"_a = "Reset zoom", "on_click"_a = self.attr("_reset_zoom"));
    self.attr("top_buttons") = widgets().attr("HBox")(
        nb::make_tuple(self.attr("copy_code_button"), self.attr("undo_zoom_button"),
                       self.attr("reset_zoom_button")),
        "layout"_a = widgets().attr("Layout")("margin"_a = "0 0 0 42px"));
    self.attr("limit_box") = widgets().attr("VBox")(
        nb::make_tuple(self.attr("min_value_input"), self.attr("max_value_input")));
    self.attr("bin_width_box") = widgets().attr("VBox")(
        nb::make_tuple(self.attr("bin_width_input"), self.attr("bin_width_slider")));
    // The code is there to copy before the first change.
    self.attr("copy_code_button").attr("copy_string") = s["code_export"];
    self.attr("set_content")(
        widgets().attr("HTML")("<h4>Histogram</h4>"), self.attr("top_buttons"),
        self.attr("trigger"), self.attr("loader_outlet"), self.attr("fig_widget"),
        widgets().attr("HBox")(nb::make_tuple(self.attr("limit_box"), self.attr("bin_width_box"))));
    // From here on, the widgets' events reach the handlers.
    s["rendering"] = false;
}

bool seaborn_backend(nb::handle self) {
    return nb::str(state(self)["plotting_backend"]).equal(nb::str("seaborn"));
}

nb::dict bins_of(nb::dict s, nb::object start, nb::object end) {
    nb::dict bins;
    bins["start"] = start;
    bins["end"] = end;
    bins["size"] = s["bin_width_value"];
    return bins;
}

void _init_fig_widget(nb::object self) {
    if (seaborn_backend(self)) {
        self.attr("fig_widget") = widgets().attr("Output")();
        // Id 0 equals the starting rendering_id, so the first image is drawn at once, on the
        // thread that builds the chart.
        self.attr("_update_figure_widget")(0);
        return;
    }
    nb::dict s = state(self);
    nb::object go = module_attr("go");
    nb::object w = s["bin_width_value"];
    // The first bins reach one width past each limit; later updates set them to the limits
    // exactly.
    nb::object trace = go.attr("Histogram")(
        "x"_a = s["series"],
        "xbins"_a = bins_of(s, nb::borrow(s["limit_min"]) - w, nb::borrow(s["limit_max"]) + w));
    nb::dict yaxis;
    yaxis["title"] = "Count";
    // fixedrange keeps drag-zoom on the x axis alone, which is the only axis _zoom_histogram
    // follows.
    yaxis["fixedrange"] = true;
    nb::object layout = go.attr("Layout")(
        "yaxis"_a = yaxis, "bargap"_a = 0.05, "width"_a = 500, "height"_a = 300,
        "margin"_a = go.attr("layout").attr("Margin")("l"_a = 0, "r"_a = 0, "b"_a = 0, "t"_a = 0));
    nb::object fig = frw::figures::figure_widget_class()("data"_a = nb::make_tuple(trace),
                                                         "layout"_a = layout);
    self.attr("fig_widget") = fig;
    // Every change of the x range, whether a drag-zoom or a range set by _update_figure_widget,
    // calls _zoom_histogram with the axis and the new range.
    fig.attr("layout").attr("xaxis").attr("on_change")(self.attr("_zoom_histogram"), "range");
    // The trace as held by the figure widget, which is the object whose xbins later updates must
    // change.
    self.attr("histogram_trace") = fig.attr("data")[0];
}

void _update_figure_widget(nb::object self, nb::object rendering_id) {
    nb::dict s = state(self);
    // Plotly updates edit the figure already shown. The seaborn image is drawn anew, and
    // _create_seaborn_svg abandons it once a newer id exists.
    if (seaborn_backend(self)) {
        self.attr("_create_seaborn_svg")(rendering_id);
    } else {
        nb::object fig = self.attr("fig_widget");
        // The range and the bins change: a reloaded page draws both.
        frw::figures::edit_in_place(
            fig,
            [&] {
                fig.attr("layout").attr("xaxis").attr("range") =
                    nb::make_tuple(s["limit_min"], s["limit_max"]);
                self.attr("histogram_trace").attr("xbins") =
                    bins_of(s, nb::borrow(s["limit_min"]), nb::borrow(s["limit_max"]));
            },
            true);
    }
    self.attr("copy_code_button").attr("copy_string") = s["code_export"];
}

void _update_gui(nb::object self, nb::object rendering_id) {
    nb::dict s = state(self);
    if (truthy(s["rendering"]))
        return;
    // Writing the widgets fires their observers; with this flag set, rendering_call drops those
    // events.
    s["rendering"] = true;
    try {
        self.attr("min_value_input").attr("value") = s["limit_min"];
        self.attr("max_value_input").attr("value") = s["limit_max"];
        self.attr("bin_width_input").attr("value") = s["bin_width_value"];
        nb::object slider = self.attr("bin_width_slider");
        // The order of min and max below matters. Example: with the slider at 0.5 to 5 and a new
        // range of 10 to 100, setting min to 10 first would pass max 5, so max goes first. For a
        // lower range, min goes first.
        slider.attr("step") = s["bin_width_step"];
        // The slider never holds a minimum above its maximum.
        if (nb::borrow(s["bin_width_min"]) > slider.attr("max")) {
            slider.attr("max") = s["bin_width_max"];
            slider.attr("min") = s["bin_width_min"];
        } else {
            slider.attr("min") = s["bin_width_min"];
            slider.attr("max") = s["bin_width_max"];
        }
        slider.attr("value") = s["bin_width_value"];
        self.attr("undo_zoom_button").attr("disabled") = s["undo_zoom_disabled"];
        // Drawing is queued on the background worker only when no newer change has arrived
        // meanwhile.
        if (s["rendering_id"].equal(rendering_id))
            module_attr("execute_asynchronously")(self.attr("_update_figure_widget"), rendering_id);
    } catch (...) {
        // The flag is cleared on failure too; otherwise every later event would be dropped.
        s["rendering"] = false;
        throw;
    }
    s["rendering"] = false;
}

// ---------------------------------------------------------------- code and image

// The frame's name as the code names it; a name that cannot stand bare in
// code (it never can for a frame the user bound) is written as df.
nb::object frame_name(nb::object self) {
    nb::object name = self.attr("frame_manager").attr("get_current_df_name")();
    return frw::is_code_name(name) ? nb::str(name) : nb::str("df");
}

// The number as Python's format writes it: 2.0 stays 2.0 and 37 stays 37, so the exported code
// carries the same values as the chart.
nb::str text(nb::handle value) { return nb::str(frw::builtin("format")(value, "")); }

bool selects_rows(nb::dict s) {
    // True once the limits differ from the column's own minimum and maximum, as after a zoom or
    // typed limits. The starting limits of a constant column (min to min + 1) count as well.
    nb::object series = s["series"];
    return !(series.attr("min")().equal(s["limit_min"]) &&
             series.attr("max")().equal(s["limit_max"]));
}

void _update_code_export(nb::object self) {
    nb::dict s = state(self);
    nb::str df_name = nb::str(frame_name(self));
    nb::str column = frw::to_code(self.attr("column"));
    nb::str start = text(s["limit_min"]), end = text(s["limit_max"]);
    nb::str width = text(s["bin_width_value"]);
    if (seaborn_backend(self)) {
        // Example: start 0, width 2 and 19 bins give range(20), so the edges run from 0 to 38, the
        // same edges bin_edges draws with.
        long nbins = nb::cast<long>(frw::builtin("int")(s["number_of_bins"]));
        nb::str filter("");
        // The filter is written only when the limits cut rows, matching data_in_limits; both of
        // its bounds are inclusive, like between.
        if (selects_rows(s))
            filter = nb::str(".loc[({0}[{1}] >= {2}) & ({0}[{1}] <= {3})]")
                         .format(df_name, column, start, end);
        s["code_export"] = frw::with_import_lines(
            self.attr("frame_manager"),
            nb::str("sns.histplot({0}{1}[{2}],\n"
                    "             bins=[{3} + i*{4} for i in range({5})])")
                .format(df_name, filter, column, start, width, nbins + 1));
        return;
    }
    nb::object title = frw::to_code(nb::str("Histogram of ") + nb::str(self.attr("column")));
    // Doubled braces are literal braces in str.format, so the xbins dict appears in the code with
    // start, end and size filled in.
    s["code_export"] = frw::with_import_lines(
        self.attr("frame_manager"),
        nb::str("go.Figure(\n"
                "    data=[go.Histogram(x={0}[{1}], xbins={{\"start\": {2}, \"end\": {3}, "
                "\"size\": {4}}})],\n"
                "    layout=go.Layout(title={5}, yaxis={{\"title\": \"Count\"}}, bargap=0.05),\n"
                "    )")
            .format(df_name, column, start, end, width, title));
}

// The values drawn: the whole column, or its rows within the limits.
nb::object data_in_limits(nb::object self, nb::dict s) {
    if (!selects_rows(s))
        return s["series"];
    // Selected from the frame's column, not the stored series. between is inclusive at both ends
    // and gives False for missing values, so NaN rows stay out.
    nb::object values = self.attr("df")[self.attr("column")];
    return values[values.attr("between")(s["limit_min"], s["limit_max"])];
}

// Builds nbins + 1 edges from limit_min in steps of the width. The last edge may pass limit_max: 0
// to 37 at width 2 with 19 bins ends at 38.
nb::list bin_edges(nb::dict s) {
    long nbins = nb::cast<long>(frw::builtin("int")(s["number_of_bins"]));
    nb::list edges;
    nb::object start = s["limit_min"], width = s["bin_width_value"];
    for (long i = 0; i <= nbins; ++i)
        edges.append(start + nb::int_(i) * width);
    return edges;
}

// The line above the figure: the loading line, the reason the image failed,
// or nothing. The line it showed before is closed.
void show_above_figure(nb::object self, nb::object children) {
    frw::widget_release::replace_children(self.attr("loader_outlet"), children, self);
}

void show_loading(nb::object self) {
    // The same spinner markup that get_loading_widget builds, as a fresh widget on each call.
    show_above_figure(self, nb::make_tuple(widgets().attr("HTML")(
                                nb::str(module_attr("css_spinner")()) + nb::str(" Loading ..."))));
}

// A histogram on a figure of its own: pyplot's current figure is shared by
// every thread.
nb::object draw(nb::dict s, nb::object data, nb::object figure) {
    module_attr("sns").attr("histplot")(data, "bins"_a = bin_edges(s),
                                        "ax"_a = figure.attr("subplots")());
    return figure;
}

void _create_seaborn_svg(nb::object self, nb::object rendering_id) {
    nb::dict s = state(self);
    // The id is checked before the work, after the data is selected and after the SVG is written,
    // which are the costly steps. A stale run returns and leaves the loading line to the newer
    // run.
    if (!s["rendering_id"].equal(rendering_id))
        return;
    show_loading(self);
    try {
        nb::object data = data_in_limits(self, s);
        if (!s["rendering_id"].equal(rendering_id))
            return;
        // A fresh Figure of 5.12 by 3.84 inches.
        nb::object figure = draw(s, data, module_attr("Figure")("figsize"_a = nb::make_tuple(5.12, 3.84)));
        figure.attr("tight_layout")();
        nb::object buffer = frw::import("io").attr("BytesIO")();
        figure.attr("savefig")(buffer, "format"_a = "svg");
        nb::object svg = buffer.attr("getvalue")().attr("decode")("utf-8");
        if (!s["rendering_id"].equal(rendering_id))
            return;
        nb::object out = self.attr("fig_widget");
        // clear_output with wait defers the clearing until new output arrives; the outputs are
        // then set directly to one display_data entry holding the SVG text.
        out.attr("clear_output")("wait"_a = true);
        nb::dict data_bundle, output;
        data_bundle["image/svg+xml"] = svg;
        output["output_type"] = "display_data";
        output["data"] = data_bundle;
        output["metadata"] = nb::dict();
        out.attr("outputs") = nb::make_tuple(output);
        // The empty tuple removes the loading line once the image is shown.
        show_above_figure(self, nb::tuple());
    } catch (nb::python_error &e) {
        // The image cannot be drawn: the reason replaces the loading line.
        show_above_figure(self, nb::make_tuple(frw::from("frondwise.helper.gui_outlets",
                                                         "error_widget")(e.value())));
    }
}

void _create_seaborn_plot(nb::object self) {
    nb::dict s = state(self);
    // The drawn figure is kept in seaborn_figure, which _maybe_render_seaborn displays; the
    // relay's trigger is called after that.
    show_loading(self);
    nb::object data = data_in_limits(self, s);
    self.attr("seaborn_figure") = draw(s, data, module_attr("Figure")());
    self.attr("trigger").attr("trigger")();
}

void _maybe_render_seaborn(nb::object self) {
    if (!seaborn_backend(self))
        return;
    nb::object out = self.attr("fig_widget");
    out.attr("clear_output")("wait"_a = true);
    // The Output is entered and left by hand, so it is also left when display raises, before the
    // error propagates.
    out.attr("__enter__")();
    try {
        module_attr("display")(self.attr("seaborn_figure"));
    } catch (...) {
        out.attr("__exit__")(nb::none(), nb::none(), nb::none());
        throw;
    }
    out.attr("__exit__")(nb::none(), nb::none(), nb::none());
    show_above_figure(self, nb::tuple());
}

void define_LiveHistogram(nb::module_ &m) {
    // This is the module's triggers_rendering, bound before this function runs. Each def_decorated
    // method is wrapped by it, so those five handlers all go through rendering_call.
    nb::object wrap = m.attr("triggers_rendering");
    frw::ClassBuilder(m, "LiveHistogram", frw::from("frondwise.vistas.base", "AsyncEmbeddable"),
                      "The histogram of one numeric column, with editable limits, bin width "
                      "and zoom, and code to copy.")
        .def("_get_max_bin_width", &_get_max_bin_width, "range_size"_a)
        .def("_get_min_bin_width", &_get_min_bin_width, "range_size"_a)
        .def("round_relatively", &round_relatively, "target"_a.none(),
             "relative"_a.none() = nb::none(), "precision"_a = 2)
        .def_decorated("_change_limits", wrap, &_change_limits, "change"_a.none())
        .def_decorated("_change_bin_width", wrap, &_change_bin_width, "change"_a.none())
        .def("_zoom_histogram", &_zoom_histogram, "xaxis"_a.none(), "xrange"_a.none())
        .def_decorated("_apply_zoom", wrap, &_apply_zoom, "xaxis"_a.none(), "xrange"_a.none())
        .def_decorated("_undo_zoom", wrap, &_undo_zoom, "button"_a.none())
        .def_decorated("_reset_zoom", wrap, &_reset_zoom, "button"_a.none())
        .def("_init_gui", &_init_gui)
        .def("_init_fig_widget", &_init_fig_widget)
        .def("_update_code_export", &_update_code_export)
        .def("_maybe_render_seaborn", &_maybe_render_seaborn)
        .def("_create_seaborn_svg", &_create_seaborn_svg, "rendering_id"_a.none())
        .def("_create_seaborn_plot", &_create_seaborn_plot)
        .def("_update_figure_widget", &_update_figure_widget, "rendering_id"_a.none())
        .def("_update_gui", &_update_gui, "rendering_id"_a.none())
        .def("init_embeddable", &init_embeddable, "df"_a.none(), "column"_a.none(), "kwargs"_a)
        .def("_calculate_new_number_of_bins", &_calculate_new_number_of_bins,
             "new_bin_width"_a)
        .def("_update_zoom_stack", &_update_zoom_stack)
        .def("_calculate_and_set_new_derived_state", &_calculate_and_set_new_derived_state)
        .finish(&LiveHistogram);
}

} // namespace

NB_MODULE(live_histogram, m) {
    frw::init_module(m);
    // module_attr reads these bindings at call time, so every helper above finds them.
    m.attr("widgets") = frw::import("ipywidgets");
    m.attr("go") = frw::import("plotly.graph_objs");
    m.attr("sns") = frw::import("seaborn");
    m.attr("Figure") = frw::from("matplotlib.figure", "Figure");
    m.attr("AsyncEmbeddable") = frw::from("frondwise.vistas.base", "AsyncEmbeddable");
    m.attr("css_spinner") = frw::from("frondwise.vistas.base", "css_spinner");
    m.attr("ClipboardButton") = frw::from("frondwise.widgets.clipboard_button", "ClipboardButton");
    m.attr("UiThreadRelay") = frw::from("frondwise.widgets.ui_thread_relay", "UiThreadRelay");
    m.attr("Button") = frw::from("frondwise.widgets.button", "Button");
    m.attr("display") = frw::from("IPython.display", "display");
    m.attr("execute_asynchronously") =
        frw::from("frondwise.helper.executor", "execute_asynchronously");
    m.def("triggers_rendering", &triggers_rendering, "handler"_a,
          "Wraps a state-changing handler: ignored while the chart writes its state into the "
          "widgets; otherwise numbered, then the code is rebuilt and the widgets refreshed.");
    define_LiveHistogram(m);
}
