// plotly figure widgets as the interface shows them: built to fit the box
// that shows them, and edited in place so that a page which loads them anew
// draws them as last edited. The chart builder and the exploration charts
// include this header.
#pragma once

#include "frw.hpp"
#include "widget_release.hpp"

#include <algorithm>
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
// code made it: show_in_place compares the next figure's layout with it. The
// widget's own layout also takes what the browser changes (its size, a zoom).
inline constexpr const char CODE_LAYOUT[] = "_frondwise_code_layout";

namespace detail {

// The trace edit id of the message that asked the pages showing a figure
// widget to answer (probe_when_shown), while none has answered it.
inline constexpr const char UNANSWERED[] = "_frondwise_unanswered";

// A page displayed a view of the figure widget (its view count went up).
// A page that loads several figure widgets at once (a reload) may draw one
// and yet never take a message of the kernel for it: anywidget gives a
// widget's script two seconds to load and set up, and a widget that ran
// out of time (on a page busy loading an interface) drops every message
// after ("[anywidget] Failed to initialize model."). An empty update asks
// the page to answer, as plotly's view does after every update (its trace
// deltas); until a page answers, takes_edits() is false.
inline void probe_when_shown(nb::dict change) {
    nb::object before = change["old"], now = change["new"];
    if (now.is_none() || (!before.is_none() && nb::cast<long>(now) <= nb::cast<long>(before)))
        return;
    nb::object widget = change["owner"];
    widget.attr("_send_update_msg")(nb::dict(), nb::dict());
    nb::setattr(widget, UNANSWERED, widget.attr("_last_trace_edit_id"));
}

// A page's answer (plotly's trace deltas) to the updates up to its id.
inline void page_answered(nb::dict change) {
    nb::object message = change["new"];
    if (!nb::isinstance<nb::dict>(message) || !nb::borrow<nb::dict>(message).contains("trace_edit_id"))
        return;
    nb::object widget = change["owner"];
    nb::object asked = nb::getattr(widget, UNANSWERED, nb::none());
    if (!asked.is_none() && nb::object(message["trace_edit_id"]) >= asked)
        nb::setattr(widget, UNANSWERED, nb::none());
}

} // namespace detail

// Whether the pages that show the figure widget `widget` take its edits: the
// last page that displayed it answered (detail::probe_when_shown). A figure
// that a page draws but whose edits it drops is shown anew by a new widget.
inline bool takes_edits(nb::handle widget) {
    return nb::getattr(widget, detail::UNANSWERED, nb::none()).is_none();
}

// The class of the interface's figure widgets: plotly's FigureWidget, whose
// page loads plotly's script once for all of them
// (frondwise.helper.figure_widget). Its first use imports plotly's widget
// module, and with it nbformat and jsonschema: seconds.
inline nb::object figure_widget_class() {
    return from("frondwise.helper.figure_widget", "FigureWidget");
}

namespace detail {

// The import of the figure widgets' module, on a thread of its own. A
// failure is left to the first figure, whose render imports the module
// again and reports it in the figure's place.
inline void import_figure_module() {
    try {
        import("frondwise.helper.figure_widget");
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_Exception))
            throw;
    }
}

} // namespace detail

// Starts loading the class of the interface's figure widgets on a thread of
// its own, where no figure widget was made yet: a chart view that opens
// has it ready by the time its first figure is drawn. The interpreter's
// exit waits for the import (frondwise.helper.executor.start_thread).
inline void load_figure_widget_class_ahead() {
    if (truthy(import("sys").attr("modules").attr("__contains__")(
            "frondwise.helper.figure_widget")))
        return;
    from("frondwise.helper.executor", "start_thread")(
        nb::cpp_function(&detail::import_figure_module), "frondwise-figure-import");
}

// Whether `obj` is a plotly figure widget. plotly loads its widget class
// when it is first asked for it: until the class exists (its module not
// imported, or still importing on another thread), no figure widget does,
// and the answer is no, without the import.
inline bool is_figure_widget(nb::handle obj) {
    nb::object module = import("sys").attr("modules").attr("get")("plotly.basewidget");
    nb::object cls =
        module.is_none() ? nb::none() : nb::getattr(module, "BaseFigureWidget", nb::none());
    return !cls.is_none() && nb::isinstance(obj, cls);
}

// The figure widget that shows `figure` (a figure or its dict). One that fits
// its box is drawn with plotly's "responsive" setting and carries the class
// above. The figure itself, and so the code that draws it, stays as it is.
// Each page that displays it is asked to answer (takes_edits).
inline nb::object widget_of(nb::handle figure) {
    nb::object widget = figure_widget_class()(figure);
    nb::setattr(widget, CODE_LAYOUT, widget.attr("layout").attr("to_plotly_json")());
    widget.attr("observe")(nb::cpp_function(&detail::probe_when_shown), "names"_a = "_view_count");
    widget.attr("observe")(nb::cpp_function(&detail::page_answered),
                           "names"_a = "_js2py_traceDeltas");
    if (fits_its_box(widget.attr("layout"))) {
        nb::dict config;
        config["responsive"] = true;
        widget.attr("_config") = config;
        widget.attr("add_class")(FITS_ITS_BOX);
    }
    return widget;
}

namespace detail {

inline constexpr const char RETIRED[] = "_retired_figures";
inline constexpr const char RETIRED_AT[] = "_frondwise_retired_at";

inline nb::object now() { return from("time", "monotonic")(); }

// Closes `figure`, which no box shows any longer, as every close of the
// interface goes (frw::widget_release::close_in_order).
inline void close_alone(nb::handle figure) {
    nb::list alone;
    alone.append(figure);
    frw::widget_release::close_in_order(alone);
}

// A retired figure widget whose last view the browser removed: it closes and
// leaves the list `retired` of its owner.
inline void close_when_unseen(nb::handle retired, nb::dict change) {
    nb::object views = change["new"];
    if (!views.is_none() && nb::cast<long>(views) > 0)
        return;
    nb::object figure = change["owner"];
    close_alone(figure);
    if (truthy(retired.attr("__contains__")(figure)))
        retired.attr("remove")(figure);
}

// The list of the figure widgets that `owner` retired, or None.
inline nb::object retired_by(nb::handle owner) {
    nb::object retired = nb::getattr(owner, RETIRED, nb::none());
    return nb::isinstance<nb::list>(retired) ? retired : nb::none();
}

} // namespace detail

// Closes the figure widgets that `owner` retired (retire) and that are still
// open, where no page said within the grace (RETIRED_GRACE of
// frondwise.helper.figure_widget) that it removed their views: the page
// that showed them went away without a word (a reload, whose view count a
// widget keeps). One retired since waits for its page, or for a later
// change of its owner.
inline void close_retired(nb::handle owner) {
    nb::object retired = detail::retired_by(owner);
    if (retired.is_none() || nb::len(retired) == 0)
        return;
    nb::object grace = from("frondwise.helper.figure_widget", "RETIRED_GRACE");
    nb::object before = detail::now() - grace;
    for (nb::handle figure : frw::builtin("list")(retired)) {
        nb::object at = nb::getattr(figure, detail::RETIRED_AT, nb::none());
        if (!at.is_none() && at > before)
            continue;
        detail::close_alone(figure);
        retired.attr("remove")(figure);
    }
}

// Whether a page shows the figure widget `figure`: its view count, which
// the page reports, is above zero.
inline bool shown_by_a_page(nb::handle figure) {
    nb::object views = figure.attr("_view_count");
    return !views.is_none() && nb::cast<long>(views) > 0;
}

// Closes the figure widget `figure`, which `owner` showed and no longer
// shows: its points leave the kernel and the browser, and a page loaded
// later loads no widget that nothing shows. While a page still shows it,
// its view may still send to the kernel: the layout plotly drew it with
// and, once the view is removed, its view count. A message to a closed
// widget is lost and logged as "No such comm", so the widget closes when
// its view count reaches zero; one that no page shows closes at once.
// Meanwhile `owner` keeps it (an interface released with its owner closes
// it), and one whose page never says so closes at a change of the owner
// after the grace (close_retired).
inline void retire(nb::handle owner, nb::handle figure) {
    if (!shown_by_a_page(figure)) {
        detail::close_alone(figure);
        return;
    }
    nb::object retired = detail::retired_by(owner);
    if (retired.is_none()) {
        retired = nb::list();
        nb::setattr(owner, detail::RETIRED, retired);
    }
    nb::setattr(figure, detail::RETIRED_AT, detail::now());
    retired.attr("append")(figure);
    figure.attr("observe")(frw::partial(nb::cpp_function(&detail::close_when_unseen), retired),
                           "names"_a = "_view_count");
}

// Closes what `dropped` (a widget, or a container of widgets: a part of an
// interface that another took the place of) reaches and `holder` no longer
// does, nor `also_kept` where given (a block that a chart builder shows,
// whose own parts the builder may not hold), as
// frw::widget_release::close_dropped does: a plotly figure widget among it
// that a page still shows as `retire` closes it, `holder` its owner; one
// that none shows with the rest, after the boxes that name it.
inline void close_dropped(nb::handle dropped, nb::handle holder,
                          nb::handle also_kept = nb::handle()) {
    frw::widget_release::Reach candidates, kept;
    candidates.add(dropped);
    kept.add_attributes(holder);
    if (also_kept.is_valid())
        kept.add_attributes(also_kept);
    auto unkept = [&](nb::handle widget) {
        return !kept.reaches(widget) && !nb::getattr(widget, "comm", nb::none()).is_none();
    };
    bool any = false;
    for (nb::handle widget : candidates.widgets())
        any = any || unkept(widget);
    if (!any)
        return;
    kept.add_class_widgets(holder.type());
    if (also_kept.is_valid())
        kept.add_class_widgets(also_kept.type());
    kept.add_package_widgets();
    for (nb::handle widget : candidates.widgets())
        if (is_figure_widget(widget) && unkept(widget) && shown_by_a_page(widget)) {
            retire(holder, widget);
            kept.add(widget);
        }
    frw::widget_release::close_unkept(candidates, kept);
}

// `box.children = children`, in place of what the box showed: what it no
// longer shows and `holder` (nor `also_kept`, where given) no longer keeps
// is closed (close_dropped, a figure widget once no page shows it), and so
// are the figure widgets that `holder` retired before the grace
// (close_retired). The children that the box keeps showing are no part of
// what is dropped.
inline void replace_children(nb::handle box, nb::handle children, nb::handle holder,
                             nb::handle also_kept = nb::handle()) {
    close_retired(holder);
    nb::object before = box.attr("children");
    box.attr("children") = children;
    nb::list dropped;
    for (nb::handle shown : before) {
        bool stays = false;
        for (nb::handle child : children)
            stays = stays || child.is(shown);
        if (!stays)
            dropped.append(shown);
    }
    if (nb::len(dropped) > 0)
        close_dropped(dropped, holder, also_kept);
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

// The axes that `changes` (made by collect_changes) touches beyond their
// titles, by their paths, to their settings in the layout `now`. An axis
// that `now` lacks is gone: nothing of it is drawn.
inline nb::dict changed_axes(nb::dict changes, nb::dict now) {
    nb::str dot(".");
    nb::dict axes;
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
        if (nb::isinstance<nb::dict>(container))
            axes[prefix] = container;
    }
    return axes;
}

// Adds to `axes` every axis of the layout `layout` (plotly's JSON) below
// `prefix`, by its path, to its settings: the figure's own, and those of its
// 3-D scenes and polar plots. The template's axes are defaults, not axes.
inline void all_axes(nb::dict layout, nb::handle prefix, nb::dict axes) {
    for (auto [key, value] : layout) {
        if (!nb::isinstance<nb::dict>(value) ||
            (prefix.is_none() && nb::str(key).equal(nb::str("template"))))
            continue;
        nb::str path = joined(prefix, key);
        if (is_axis(key))
            axes[path] = value;
        else
            all_axes(nb::borrow<nb::dict>(value), path, axes);
    }
}

// The ranges of the axes `axes` (path to settings, from changed_axes or
// all_axes), as a new figure of the layout `now` has them. A drawn figure
// holds the ranges plotly computed for it (with autorange on), or a zoom,
// and a change of an axis's type, of what its range follows or of the
// traces it shows must not leave them in force: such an axis gets its range
// from `now` where that sets one (a range the user chose, kept as written
// also when the axis type changes), and otherwise autorange, so that plotly
// computes the range anew; a zoom that the widget's layout `shown` holds
// leaves it. So do the axis's range slider, where it has one, and each of a
// facet plot's axes, whose ranges match. A title edit leaves the drawn
// ranges (and a zoom) be. Adds the zoom's removal to `changes`, fills
// `edits` (property path to value) and lists in `drawn_only` the paths of
// those that `now` lacks.
inline void range_edits(nb::dict axes, nb::dict changes, nb::handle shown, nb::dict edits,
                        nb::list drawn_only) {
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

// The properties of the trace `trace` as plotly keeps them, without the id
// that a widget gives its traces.
inline nb::dict trace_properties(nb::handle trace) {
    nb::dict properties = nb::borrow<nb::dict>(frw::builtin("dict")(trace.attr("_props")));
    properties.attr("pop")("uid", nb::none());
    return properties;
}

// How many of the traces of the widget `widget`, from the first on, can
// take those of `figure` in their places property by property: those of
// the same types.
inline size_t same_kinds_of_traces(nb::handle widget, nb::handle figure) {
    nb::object shown = widget.attr("data"), now = figure.attr("data");
    size_t n = std::min(nb::len(shown), nb::len(now)), same = 0;
    while (same < n && shown[same].type().is(now[same].type()))
        ++same;
    return same;
}

// Inside a batch_update: each of the first `count` traces of `widget` takes
// the properties of the trace of `figure` in its place that differ from its
// own, by their paths (collect_changes); one that the figure's trace lacks
// is removed.
inline void restyle_traces(nb::handle widget, nb::handle figure, size_t count) {
    nb::object shown = widget.attr("data"), now = figure.attr("data");
    for (size_t i = 0; i < count; ++i) {
        nb::dict changes;
        collect_changes(trace_properties(shown[i]), trace_properties(now[i]), nb::none(), changes);
        nb::object trace = shown[i];
        for (auto [path, value] : changes)
            trace[path] = value;
    }
}

// The traces of `figure` past its first `kept` come after the widget's
// own, and then the widget's traces past its first `kept` go: the page draws
// the new ones before the old ones leave, never an empty figure.
inline void replace_traces_after(nb::handle widget, nb::handle figure, size_t kept) {
    nb::object traces = figure.attr("data");
    if (nb::len(traces) > kept)
        widget.attr("add_traces")(traces[nb::slice(nb::int_(kept), nb::none(), nb::none())]);
    nb::object shown = widget.attr("data");
    size_t before = nb::len(shown) - (nb::len(traces) - kept);
    if (before > kept)
        widget.attr("data") =
            shown[nb::slice(nb::none(), nb::int_(kept), nb::none())] +
            shown[nb::slice(nb::int_(before), nb::none(), nb::none())];
}

} // namespace detail

// Whether `figure` draws the same traces as the widget `shown`: the same
// properties with the same values, missing values in the same places
// included (same_values). The ids that the widget gives its traces are not
// compared.
inline bool same_traces(nb::handle shown, nb::handle figure) {
    nb::object old_traces = shown.attr("data"), new_traces = figure.attr("data");
    size_t n = nb::len(new_traces);
    if (nb::len(old_traces) != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!same_values(detail::trace_properties(old_traces[i]),
                         detail::trace_properties(new_traces[i])))
            return false;
    return true;
}

// Gives the shown figure widget `widget` the figure `figure` where it
// stands: the page that shows it draws it anew from what changed, without
// plotly's script of a new widget.
//
// The layout changes in the properties that the figure's code changed since
// the figure the widget shows (its CODE_LAYOUT), by their paths: the drawn
// figure keeps the rest, so an edit of a title redraws no point, and what
// the browser changed (the figure's size, a zoom) stays. The axes' ranges
// follow as detail::range_edits says, those of every axis where the traces
// change. plotly sends only what changes the widget's layout, so the range
// edits that it holds already leave it first, and those for the drawn
// figure alone leave it after.
//
// Traces that change (another column, another figure type) come with it:
// the widget's traces take the properties that changed where the figure's
// trace in their place is of the same type, in the one update that also
// lays the figure out; where traces of other types or more or fewer traces
// come, those of the figure come in first, and the widget's that they
// replace go. The synced copies follow (sync_copies).
//
// Returns false when the page that shows the widget takes no edits
// (takes_edits) or plotly refuses a property (ValueError): a new widget must
// then show the figure.
inline bool show_in_place(nb::handle widget, nb::handle figure) {
    if (!takes_edits(widget))
        return false;
    bool traces = !same_traces(widget, figure);
    nb::object shown = widget.attr("layout").attr("to_plotly_json")();
    nb::object recorded = nb::getattr(widget, CODE_LAYOUT, nb::none());
    nb::dict before = nb::borrow<nb::dict>(recorded.is_none() ? shown : recorded);
    nb::dict now = nb::borrow<nb::dict>(figure.attr("layout").attr("to_plotly_json")());
    nb::dict changes, edits, axes;
    nb::list drawn_only, held;
    detail::collect_changes(before, now, nb::none(), changes);
    if (nb::len(changes) == 0 && !traces)
        return true;
    if (traces)
        detail::all_axes(now, nb::none(), axes);
    else
        axes = detail::changed_axes(changes, now);
    detail::range_edits(axes, changes, shown, edits, drawn_only);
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
    size_t restyled = traces ? detail::same_kinds_of_traces(widget, figure) : 0;
    bool restyle = restyled > 0;
    try {
        if (traces)
            detail::replace_traces_after(widget, figure, restyled);
        detail::drop_silently(widget, held);
        edit_in_place(
            widget,
            [&] {
                if (restyle)
                    detail::restyle_traces(widget, figure, restyled);
                nb::object layout = widget.attr("layout");
                for (auto [path, value] : changes)
                    layout[path] = value;
                for (auto [path, value] : edits)
                    layout[path] = value;
            },
            restyle);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ValueError))
            throw;
        return false;
    }
    detail::drop_silently(widget, drawn_only);
    // The traces' copy, where edit_in_place left it behind.
    sync_copies(widget, traces && !restyle);
    nb::setattr(widget, CODE_LAYOUT, now);
    return true;
}

} // namespace frw::figures
