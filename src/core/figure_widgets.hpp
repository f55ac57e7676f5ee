// plotly figure widgets as the interface shows them: built to fit the box
// that shows them, and edited in place so that a page which loads them anew
// draws them as last edited. The chart builder and the exploration charts
// include this header.
#pragma once

#include "frw.hpp"

#include <optional>

namespace frw::figures {

// The style class of a figure that takes the width of its box. The browser
// side draws such a figure anew whenever that width changes: plotly itself
// sizes a figure when it draws it (the widget draws before its box is on the
// page) and then follows the window's width alone, not the file browser
// opening beside the notebook.
inline constexpr const char FITS_ITS_BOX[] = "frondwise-figure";

// Whether plotly sizes a figure of `layout` to its box: the layout sets no
// width and leaves autosize on. A width or autosize=False of the chart's own
// code is kept as the user asked, and the box scrolls sideways where it is
// narrower.
inline bool fits_its_box(nb::handle layout) {
    return layout.attr("width").is_none() && !layout.attr("autosize").is(nb::handle(Py_False));
}

// The widget's record of the layout of the figure it shows, as the figure's
// code made it: lay_out_anew compares the next figure's layout with it. The
// widget's own layout also takes what the browser changes (its size, a zoom).
inline constexpr const char CODE_LAYOUT[] = "_frondwise_code_layout";

// The figure widget that shows `figure` (a figure or its dict). One that fits
// its box is drawn with plotly's "responsive" setting and carries the class
// above. The figure itself, and so the code that draws it, stays as it is.
inline nb::object widget_of(nb::handle figure) {
    nb::object widget = import("plotly.graph_objs").attr("FigureWidget")(figure);
    nb::setattr(widget, CODE_LAYOUT, widget.attr("layout").attr("to_plotly_json")());
    if (fits_its_box(widget.attr("layout"))) {
        nb::dict config;
        config["responsive"] = true;
        widget.attr("_config") = config;
        widget.attr("add_class")(FITS_ITS_BOX);
    }
    return widget;
}

// The widget's synced copies follow its figure: a page that loads the
// widget anew (a reload, another browser tab) draws it from them, and plotly
// sets them only when the widget is built. The layout's copy always follows;
// the traces' copy, which holds every point, only with `traces` true, for an
// edit that changed a trace. A page that shows the widget keeps the copies
// and draws nothing for them.
inline void sync_copies(nb::handle widget, bool traces) {
    widget.attr("_widget_layout") = widget.attr("layout").attr("to_plotly_json")();
    if (traces) {
        nb::list data;
        for (nb::handle trace : widget.attr("data"))
            data.append(trace.attr("to_plotly_json")());
        widget.attr("_widget_data") = data;
    }
}

namespace detail {

// plotly_update as the end of a batch of layout edits calls it: the edits go
// as plotly's relayout message. Its update message would have the widget's
// view, once it has drawn them, compare every point of every trace with its
// copy of them (a tenth of a second on 336,776 points), for edits that
// change no trace. Any other call (one with a restyle, from the browser
// meanwhile) goes to plotly_update itself.
inline void relayout_only(nb::handle widget, nb::args args, nb::kwargs update) {
    nb::object restyle = update.contains("restyle_data") ? nb::object(update["restyle_data"])
                                                          : nb::none();
    if (nb::len(args) > 0 || (!restyle.is_none() && nb::len(restyle) > 0)) {
        widget.type().attr("plotly_update")(widget, *args, **update);
        return;
    }
    nb::object relayout = update.contains("relayout_data") ? nb::object(update["relayout_data"])
                                                            : nb::none();
    if (relayout.is_none())
        return;
    nb::dict from; // the view that made the edit, for one from the browser
    if (update.contains("source_view_id"))
        from["source_view_id"] = update["source_view_id"];
    widget.attr("plotly_relayout")(relayout, **from);
}

// While it lives, the widget's plotly_update is relayout_only.
class RelayoutOnly {
  public:
    explicit RelayoutOnly(nb::handle widget) : widget_(nb::borrow(widget)) {
        nb::setattr(widget_, "plotly_update",
                    frw::partial(nb::cpp_function(&relayout_only), widget_));
    }
    ~RelayoutOnly() {
        nb::error_scope kept; // an error on its way out stays as it is
        if (PyObject_DelAttrString(widget_.ptr(), "plotly_update") != 0)
            PyErr_Clear();
    }
    RelayoutOnly(const RelayoutOnly &) = delete;
    RelayoutOnly &operator=(const RelayoutOnly &) = delete;

  private:
    nb::object widget_;
};

} // namespace detail

// Runs `edit()` on the shown figure widget `widget` inside one batch_update,
// which the browser applies as one update; then the synced copies follow
// (sync_copies). An edit of the layout alone (`traces` false) goes as a
// relayout, which the browser draws without looking at the traces.
template <typename Edit> void edit_in_place(nb::handle widget, Edit &&edit, bool traces) {
    std::optional<detail::RelayoutOnly> layout_alone;
    if (!traces)
        layout_alone.emplace(widget);
    nb::object batch = widget.attr("batch_update")();
    batch.attr("__enter__")();
    try {
        edit();
    } catch (nb::python_error &e) {
        batch.attr("__exit__")(e.type(), e.value(), e.traceback());
        throw;
    }
    batch.attr("__exit__")(nb::none(), nb::none(), nb::none());
    layout_alone.reset();
    sync_copies(widget, traces);
}

namespace detail {

inline bool same_arrays(nb::handle a, nb::handle b) {
    nb::object np = import("numpy");
    if (!nb::object(a.attr("shape")).equal(b.attr("shape")) ||
        !nb::object(a.attr("dtype")).equal(b.attr("dtype")))
        return false;
    nb::str kind = nb::str(a.attr("dtype").attr("kind"));
    try {
        // Floats, complex numbers, dates and durations: NaN and NaT in the
        // same places are equal.
        if (truthy(nb::str("fcmM").attr("__contains__")(kind)))
            return truthy(np.attr("array_equal")(a, b, "equal_nan"_a = true));
        if (!kind.equal(nb::str("O")))
            return truthy(np.attr("array_equal")(a, b));
        // Objects: the missing ones in the same places, the others equal.
        nb::object isna = import("pandas").attr("isna");
        nb::object missing = isna(a);
        if (!truthy(np.attr("array_equal")(missing, isna(b))))
            return false;
        if (!truthy(missing.attr("any")()))
            return truthy(np.attr("array_equal")(a, b));
        nb::object present = missing.attr("__invert__")();
        return truthy(np.attr("array_equal")(a[present], b[present]));
    } catch (nb::python_error &e) {
        // Objects that do not compare (a comparison that raises, or gives
        // no truth value) are taken as different: the figure is drawn anew.
        if (!e.matches(PyExc_Exception))
            throw;
        return false;
    }
}

inline bool same_scalars(nb::handle a, nb::handle b) {
    try {
        if (a.equal(b))
            return true;
        nb::object isna = import("pandas").attr("isna");
        return truthy(isna(a)) && truthy(isna(b));
    } catch (nb::python_error &e) {
        // A comparison that raises, or gives no truth value (pd.NA == x),
        // leaves the values different: the figure is drawn anew.
        if (!e.matches(PyExc_Exception))
            throw;
        return false;
    }
}

} // namespace detail

// Whether two values of a figure's properties are equal, as plotly keeps
// them: numbers, texts, lists, dicts and numpy arrays (of numbers, dates,
// texts or objects). Missing values (NaN, NaT, None, pd.NA) equal each
// other where both values hold one in the same place: the traces of a frame
// with missing values are the same traces when its code runs again. Arrays
// are compared whole by numpy, so a trace of 336,776 points costs a few
// milliseconds.
inline bool same_values(nb::handle a, nb::handle b) {
    nb::object ndarray = import("numpy").attr("ndarray");
    bool a_array = is_instance(a, ndarray), b_array = is_instance(b, ndarray);
    if (a_array || b_array)
        return a_array && b_array && detail::same_arrays(a, b);
    if (nb::isinstance<nb::dict>(a) || nb::isinstance<nb::dict>(b)) {
        if (!nb::isinstance<nb::dict>(a) || !nb::isinstance<nb::dict>(b) || nb::len(a) != nb::len(b))
            return false;
        nb::dict right = nb::borrow<nb::dict>(b);
        for (auto [key, value] : nb::borrow<nb::dict>(a))
            if (!right.contains(key) || !same_values(value, right[key]))
                return false;
        return true;
    }
    auto sequence = [](nb::handle x) {
        return nb::isinstance<nb::list>(x) || nb::isinstance<nb::tuple>(x);
    };
    if (sequence(a) || sequence(b)) {
        if (!sequence(a) || !sequence(b) || nb::len(a) != nb::len(b))
            return false;
        for (size_t i = 0, n = nb::len(a); i < n; ++i)
            if (!same_values(a[i], b[i]))
                return false;
        return true;
    }
    return detail::same_scalars(a, b);
}

namespace detail {

// Whether `key` names an axis whose range plotly computes when the figure
// sets none: an x, y or z axis (2-D and 3-D) or a polar radial axis.
inline bool is_axis(nb::handle key) {
    return !import("re").attr("fullmatch")("[xyz]axis[0-9]*|radialaxis", key).is_none();
}

inline nb::str joined(nb::handle prefix, nb::handle key) {
    return prefix.is_none() ? nb::str(key) : nb::str(nb::str(prefix) + nb::str(".") + nb::str(key));
}

// Adds to `changes`, under plotly's property paths ("yaxis.title.text"),
// what the layout `now` changes of the layout `before` (both as plotly's
// JSON): a changed value, a property that `now` adds, and None for one that
// it lacks. Dicts are entered; a list (annotations, shapes) and the template
// are one value each. A dict that `now` drops goes as the dict that holds
// it, whole: plotly would send the dropped one as an empty dict, which the
// browser takes as present with its defaults (a range slider stays drawn).
inline void collect_changes(nb::dict before, nb::dict now, nb::handle prefix, nb::dict changes) {
    if (!prefix.is_none())
        for (auto [key, value] : before)
            if (!now.contains(key) && nb::isinstance<nb::dict>(value)) {
                changes[prefix] = now;
                return;
            }
    for (auto [key, value] : before)
        if (!now.contains(key))
            changes[joined(prefix, key)] = nb::none();
    for (auto [key, value] : now) {
        nb::str path = joined(prefix, key);
        if (!before.contains(key)) {
            changes[path] = value;
            continue;
        }
        nb::object old = before[key];
        bool template_ = prefix.is_none() && nb::str(key).equal(nb::str("template"));
        if (nb::isinstance<nb::dict>(old) && nb::isinstance<nb::dict>(value) && !template_)
            collect_changes(nb::borrow<nb::dict>(old), nb::borrow<nb::dict>(value), path, changes);
        else if (!same_values(old, value))
            changes[path] = value;
    }
}

// Whether the layout `layout` (plotly's JSON) holds the property `path`.
inline bool holds(nb::handle layout, nb::handle path) {
    nb::object level = nb::borrow(layout);
    for (nb::handle part : nb::str(path).attr("split")(".")) {
        if (!nb::isinstance<nb::dict>(level) || !nb::borrow<nb::dict>(level).contains(part))
            return false;
        level = level[part];
    }
    return true;
}

// The path in `changes` of the dict that holds the property `path` and that
// `changes` sends whole, or None.
inline nb::object sent_whole(nb::dict changes, nb::handle path) {
    nb::object prefix = nb::none();
    for (nb::handle part : nb::str(path).attr("split")(".")) {
        prefix = joined(prefix, part);
        if (prefix.equal(path))
            break;
        if (changes.contains(prefix))
            return nb::isinstance<nb::dict>(changes[prefix]) ? prefix : nb::none();
    }
    return nb::none();
}

// A copy of the dict `container` with `value` at the path `parts[from:]`.
inline nb::dict with_value(nb::handle container, nb::list parts, size_t from, nb::handle value) {
    nb::dict copy = nb::isinstance<nb::dict>(container)
                        ? nb::borrow<nb::dict>(frw::builtin("dict")(container))
                        : nb::dict();
    nb::object key = parts[from];
    if (from + 1 == nb::len(parts))
        copy[key] = value;
    else
        copy[key] = with_value(copy.contains(key) ? nb::object(copy[key]) : nb::none(), parts,
                               from + 1, value);
    return copy;
}

// The ranges of the axes that `changes` (made by collect_changes) touches
// beyond their titles, as a new figure of the layout `now` has them. A drawn
// figure holds the ranges plotly computed for it (with autorange on), or a
// zoom, and a change of an axis's type or of what its range follows must not
// leave them in force: such an axis gets its range from `now` where that
// sets one (a range the user chose, kept as written also when the axis type
// changes), and otherwise autorange, so that plotly computes the range anew;
// a zoom that the widget's layout `shown` holds leaves it. So do the axis's
// range slider, where it has one, and each of a facet plot's axes, whose
// ranges match. A title edit leaves the drawn ranges (and a zoom) be.
// Adds the zoom's removal to `changes`, fills `edits` (property path to
// value) and lists in `drawn_only` the paths of those that `now` lacks.
inline void range_edits(nb::dict changes, nb::dict now, nb::handle shown, nb::dict edits,
                        nb::list drawn_only) {
    nb::str dot(".");
    nb::dict axes; // the path of each such axis, to its settings in `now`
    for (auto [path, value] : changes) {
        nb::list parts = nb::borrow<nb::list>(nb::str(path).attr("split")(dot));
        size_t n = nb::len(parts), axis = n;
        nb::object prefix = nb::none(), container = now;
        for (size_t i = 0; i < n && axis == n; ++i) {
            nb::object part = parts[i];
            prefix = joined(prefix, part);
            container = nb::isinstance<nb::dict>(container) &&
                                nb::borrow<nb::dict>(container).contains(part)
                            ? nb::object(container[part])
                            : nb::none();
            if (is_axis(part))
                axis = i;
        }
        if (axis == n || (axis + 1 < n && nb::str(parts[axis + 1]).equal(nb::str("title"))))
            continue;
        // The axis is gone when `now` lacks it: nothing of it is drawn.
        if (nb::isinstance<nb::dict>(container))
            axes[prefix] = container;
    }
    for (auto [prefix, container] : axes) {
        nb::dict settings = nb::borrow<nb::dict>(container);
        auto key = [&](const char *name) { return nb::str(nb::str(prefix) + nb::str(name)); };
        for (const char *name : {"range", "autorange"}) {
            nb::str path = nb::str(nb::str(prefix) + nb::str(".") + nb::str(name));
            if (settings.contains(name))
                edits[path] = settings[name];
            else if (holds(shown, path) && sent_whole(changes, path).is_none())
                changes[path] = nb::none();
        }
        if (!settings.contains("range") && !settings.contains("autorange")) {
            edits[key(".autorange")] = true;
            drawn_only.append(key(".autorange"));
        }
        nb::object slider = settings.contains("rangeslider") ? nb::object(settings["rangeslider"])
                                                             : nb::none();
        if (nb::isinstance<nb::dict>(slider) && !nb::borrow<nb::dict>(slider).contains("range") &&
            !nb::borrow<nb::dict>(slider).contains("autorange")) {
            edits[key(".rangeslider.autorange")] = true;
            drawn_only.append(key(".rangeslider.autorange"));
        }
    }
}

// plotly's relayout of the widget's own layout, without a message to the
// browser: `paths` are removed from it.
inline void drop_silently(nb::handle widget, nb::handle paths) {
    nb::dict unset;
    for (nb::handle path : paths)
        unset[path] = nb::none();
    if (nb::len(unset) > 0)
        widget.attr("_perform_plotly_relayout")(unset);
}

} // namespace detail

// Gives the shown figure widget `widget` the layout of `figure` in one
// update of the properties that the figure's code changed since the figure
// the widget shows (its CODE_LAYOUT), by their paths: the drawn figure keeps
// the rest, so an edit of a title redraws no point, and what the browser
// changed (the figure's size, a zoom) stays. The axes' ranges follow as
// detail::range_edits says. plotly sends only what changes the widget's
// layout, so the range edits that it holds already leave it first, and those
// for the drawn figure alone leave it after. The synced copy follows.
// Returns false when plotly refuses a property (ValueError): a new widget
// must then show the figure.
inline bool lay_out_anew(nb::handle widget, nb::handle figure) {
    nb::object shown = widget.attr("layout").attr("to_plotly_json")();
    nb::object recorded = nb::getattr(widget, CODE_LAYOUT, nb::none());
    nb::dict before = nb::borrow<nb::dict>(recorded.is_none() ? shown : recorded);
    nb::dict now = nb::borrow<nb::dict>(figure.attr("layout").attr("to_plotly_json")());
    nb::dict changes, edits;
    nb::list drawn_only, held;
    detail::collect_changes(before, now, nb::none(), changes);
    if (nb::len(changes) == 0)
        return true;
    detail::range_edits(changes, now, shown, edits, drawn_only);
    // plotly.js refuses a property and one that holds it in one update: an
    // edit inside a dict that goes whole goes in a copy of that dict.
    nb::dict separate;
    for (auto [path, value] : edits) {
        nb::object whole = detail::sent_whole(changes, path);
        if (whole.is_none()) {
            separate[path] = value;
            if (detail::holds(shown, path))
                held.append(path);
            continue;
        }
        nb::list parts = nb::borrow<nb::list>(nb::str(path).attr("split")("."));
        size_t depth = nb::len(nb::str(whole).attr("split")("."));
        changes[whole] = detail::with_value(changes[whole], parts, depth, value);
    }
    edits = separate;
    try {
        detail::drop_silently(widget, held);
        edit_in_place(
            widget,
            [&] {
                nb::object layout = widget.attr("layout");
                for (auto [path, value] : changes)
                    layout[path] = value;
                for (auto [path, value] : edits)
                    layout[path] = value;
            },
            false);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ValueError))
            throw;
        return false;
    }
    detail::drop_silently(widget, drawn_only);
    sync_copies(widget, false);
    nb::setattr(widget, CODE_LAYOUT, now);
    return true;
}

} // namespace frw::figures
