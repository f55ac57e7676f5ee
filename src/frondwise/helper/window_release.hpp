// What a window closes once it no longer shows it: the widgets that a view
// drew and that were replaced (a form drawn anew, an error box hidden, a
// tab's view drawn anew), and
// every widget of a view that left the window for good (a form closed, or
// replaced by another view, without Execute). An executed step stays in the
// history, where it can be edited again: its form keeps its widgets, one set
// of them however often it is opened. A view whose widgets were closed opens
// them again when it is shown again (Viewable._setup_outlet).
//
// Part of the gui_outlets module (included by gui_outlets.cpp only).
#pragma once

#include "failure_report.hpp"
#include "frw.hpp"
#include "widget_release.hpp"

namespace window_release {

using frw::truthy;
namespace wr = frw::widget_release;

inline bool stands_in(nb::handle items, nb::handle item) {
    for (nb::handle entry : items)
        if (entry.is(item))
            return true;
    return false;
}

inline nb::object history_of(nb::handle fm, const char *name) {
    nb::object steps = nb::getattr(fm, name, nb::none());
    return nb::isinstance<nb::list>(steps) ? steps : nb::list();
}

// Whether the history of the view's frame manager holds the view: an
// executed step (undone ones included) stays editable.
inline bool kept_by_history(nb::handle view) {
    nb::object fm = nb::getattr(view, "frame_manager", nb::none());
    if (fm.is_none())
        return false;
    return stands_in(history_of(fm, "transformations"), view) ||
           stands_in(history_of(fm, "redo_transformations"), view);
}

// The widgets that stay: what the window shows now and the widgets of the
// views it keeps (shown, still running, or kept by the history); the pieces
// that the classes of the views it showed share, the widgets held by the
// user's variables of their frames and the package's own pieces.
inline void reach_kept(wr::Reach &kept, nb::handle window, nb::handle views) {
    for (const char *part : {"content_box", "error_modal"}) {
        nb::object box = nb::getattr(window, part, nb::none());
        if (!box.is_none())
            kept.add(box.attr("children"));
    }
    for (nb::handle view : views)
        kept.add_attributes(view);
    for (nb::handle cls : nb::getattr(window, "_frw_view_classes", nb::list()))
        kept.add_class_widgets(cls);
    for (nb::handle symbols : nb::getattr(window, "_frw_namespaces", nb::list()))
        kept.add_names(symbols);
    kept.add_package_widgets();
}

// Notes the class and the user's namespace of a view the window shows (its
// frame manager's, or its own, as a loader holds it): what they hold stays
// open, also once the view is gone.
inline void note_shared_places(nb::handle window, nb::handle view) {
    nb::object classes = nb::getattr(window, "_frw_view_classes", nb::none());
    if (classes.is_none()) {
        classes = nb::list();
        window.attr("_frw_view_classes") = classes;
        window.attr("_frw_namespaces") = nb::list();
    }
    if (!stands_in(classes, view.type()))
        classes.attr("append")(view.type());
    nb::object fm = nb::getattr(view, "frame_manager", nb::none());
    nb::object namespaces = window.attr("_frw_namespaces");
    for (nb::handle symbols : {fm.is_none() ? nb::none() : nb::getattr(fm, "symbols", nb::none()),
                               nb::getattr(view, "symbols", nb::none())})
        if (nb::isinstance<nb::dict>(symbols) && !stands_in(namespaces, symbols))
            namespaces.attr("append")(symbols);
}

// A walk that never enters the noted namespaces.
inline void skip_namespaces(wr::Reach &reach, nb::handle window) {
    for (nb::handle symbols : nb::getattr(window, "_frw_namespaces", nb::list()))
        reach.skip(symbols);
}

// Called after the window's content or error box changed: `shown_before` is
// what it showed there before, which it closes unless something still shows
// or keeps it. The window knows the views it showed: a view that is no
// longer among its views has left it. One that shows in another window now
// is not its to close (nor is what it drew); a step still running, or one the history keeps, keeps
// its widgets (the window knows it on, so that a later change closes nothing
// of it either, until the history lets it go); any other releases them.
inline void release_left_behind(nb::object window, nb::object shown_before) {
    try {
        nb::object list = frw::builtin("list");
        nb::list views = nb::borrow<nb::list>(list(nb::getattr(window, "_views", nb::list())));
        nb::list known = nb::borrow<nb::list>(list(views)), released, elsewhere;
        for (nb::handle view : nb::getattr(window, "_frw_known_views", nb::list())) {
            if (stands_in(views, view))
                continue;
            if (!nb::getattr(view, "outlet", nb::none()).is(window))
                elsewhere.append(view);
            else if (truthy(nb::getattr(view, "_frw_is_running", nb::bool_(false))) ||
                kept_by_history(view))
                known.append(view);
            else
                released.append(view);
        }
        window.attr("_frw_known_views") = known;
        for (nb::handle view : known)
            note_shared_places(window, view);
        for (nb::handle view : released)
            note_shared_places(window, view);

        wr::Reach candidates;
        skip_namespaces(candidates, window);
        candidates.add(shown_before);
        for (nb::handle view : released)
            candidates.add_attributes(view);
        if (nb::len(candidates.widgets()) > 0) {
            wr::Reach kept;
            skip_namespaces(kept, window);
            reach_kept(kept, window, known);
            for (nb::handle view : elsewhere)
                kept.add_attributes(view);
            wr::close_unkept(candidates, kept);
        }
        for (nb::handle view : released)
            view.attr("_frw_released") = true;
    } catch (nb::python_error &e) {
        // Closing is clean-up: the window shows what it should either way, and
        // a widget left open only takes room.
        frw_helper::report_failure(e.value(), "frondwise: closing the widgets of a view failed");
    }
}

// Called after a tab's window showed `content` in place of `shown_before`
// (its view drew anew: the Exploration after a change of the frame, a Pivot
// Table reset): what the page showed before is closed, but what the new
// content, the views of the window and the pieces their classes and the
// package share still hold.
inline void release_replaced_content(nb::object window, nb::object shown_before,
                                     nb::object content) {
    if (shown_before.is_none() || shown_before.is(content))
        return;
    try {
        wr::Reach candidates;
        candidates.add(shown_before);
        if (nb::len(candidates.widgets()) == 0)
            return;
        wr::Reach kept;
        kept.add(content);
        nb::list views = nb::borrow<nb::list>(frw::builtin("list")(nb::getattr(window, "_views", nb::list())));
        views.append(window.attr("viewable"));
        for (nb::handle view : views) {
            kept.add_attributes(view);
            kept.add_class_widgets(view.type());
        }
        kept.add_package_widgets();
        wr::close_unkept(candidates, kept);
    } catch (nb::python_error &e) {
        // Closing is clean-up: the tab shows what it should either way, and a
        // widget left open only takes room.
        frw_helper::report_failure(e.value(), "frondwise: closing the widgets of a tab failed");
    }
}

} // namespace window_release
