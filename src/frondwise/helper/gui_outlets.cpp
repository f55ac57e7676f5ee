// Windows that views render into, the decorator that runs a view's work in
// the background under a loader and shows failures in an error modal, and
// small layout widgets (vertical space, notifications).
//
// A window keeps a stack of views; the view on top is the one it displays.
// Windows that are widgets (WindowWithLoaderAndErrorModal) hold a title, a
// loader line, an error modal and the content; a TabWindow fills one page of
// a tab section and shows its view's title in the tab.
#include "failure_report.hpp"
#include "frw.hpp"
#include "window_release.hpp"

namespace {

using frw::escape;
using frw::truthy;

frw::ClassRef VSpace, Window, WindowToBeOverriden, TabWindow, WindowWithLoaderAndErrorModal,
    LoaderAndErrorModalMethod;

nb::object widgets() { return frw::module_attr("widgets"); }

void call_if_present(nb::handle obj, const char *name) {
    nb::object fn = nb::getattr(obj, name, nb::none());
    if (!fn.is_none())
        fn();
}

bool has_class(nb::handle widget, const char *name) {
    nb::object classes = nb::getattr(widget, "_dom_classes", nb::tuple());
    return truthy(classes.attr("__contains__")(name));
}

// ---------------------------------------------------------------- VSpace

namespace vspace {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("VSpace.__init__", args, kwargs, {{"size", nb::str("lg")}}, 1);
    frw::require_str_or_none(p["size"], "size");
    frw::super(VSpace, self).attr("__init__")(**p.rest());
    self.attr("add_class")("frondwise-vspace");
    if (!p["size"].is_none())
        self.attr("add_class")(nb::str("frondwise-vspace-{}").format(p["size"]));
}

} // namespace vspace

void define_VSpace(nb::module_ &m) {
    frw::ClassBuilder(m, "VSpace", widgets().attr("Box"),
                      "Vertical space between widgets; `size` is one of \"xs\", \"sm\", "
                      "\"md\", \"lg\", \"xl\".")
        .def("__init__", &vspace::init)
        .finish(&VSpace);
}

// ---------------------------------------------------------------- notifications

// The CSS class of a notification type; ValueError for an unknown type. A
// "refusal" says why something cannot run and what to do: a notice, not an
// alarm.
nb::object notification_class(nb::handle type) {
    frw::require_str_or_none(type, "type");
    nb::object t = type.is_none() ? nb::str("info") : nb::borrow(type);
    for (const char *known : {"info", "success", "warning", "error", "refusal"})
        if (t.equal(nb::str(known)))
            return nb::str("frondwise-notification-") + t;
    frw::raise_value_error(nb::str("The 'type' argument has to be one of 'info', 'success', "
                                   "'warning', 'error', 'refusal', not {!r}")
                               .format(type));
}

// The class that marks the widget of a refusal; the error boxes take their
// title and look from it.
const char *const REFUSAL_CLASS = "frondwise-notification-refusal";

// The titles of an error box: a refusal (a FrondwiseError, which says what to
// do) and any other failure, which is unexpected. A view may name what cannot
// run in `_frw_refusal_title` (a step: "This step cannot run").
const char *const REFUSAL_TITLE = "This cannot be done";
const char *const FAILURE_TITLE = "Something went wrong";

// A coloured message box. `message` is HTML written by the caller, who
// escapes any user value in it.
nb::object notification(nb::object message, nb::object type) {
    nb::object css = notification_class(type);
    nb::object box = widgets().attr("HTML")("value"_a = nb::str(message));
    box.attr("add_class")("frondwise-notification");
    box.attr("add_class")(css);
    return box;
}

void toggle_details(nb::object body, nb::object button, nb::object) {
    bool hidden = has_class(body, "frondwise-hidden");
    if (hidden)
        body.attr("remove_class")("frondwise-hidden");
    else
        body.attr("add_class")("frondwise-hidden");
    button.attr("description") = hidden ? "Hide details" : "Show details";
}

// A notification with a title line and a body that opens and closes with a
// "Show details" button. Both texts are HTML written by the caller.
nb::object collapsible_notification(nb::object title, nb::object body, nb::object type,
                                    nb::object collapsed) {
    nb::object css = notification_class(type);
    nb::object w = widgets();
    nb::object head = w.attr("HTML")("value"_a = nb::str(title));
    nb::object details = w.attr("HTML")("value"_a = nb::str(body));
    details.attr("add_class")("frondwise-notification-details");
    nb::object button = frw::from("frondwise.widgets.button", "Button")(
        "description"_a = truthy(collapsed) ? "Show details" : "Hide details",
        "style"_a = nb::none());
    button.attr("add_class")("frondwise-link-button");
    if (truthy(collapsed))
        details.attr("add_class")("frondwise-hidden");
    nb::object partial = frw::import("functools").attr("partial");
    button.attr("on_click")(partial(nb::cpp_function(&toggle_details), details, button));
    nb::object box = w.attr("VBox")(nb::make_tuple(head, button, details));
    box.attr("add_class")("frondwise-notification");
    box.attr("add_class")(css);
    return box;
}

bool is_refusal(nb::handle exception) {
    return nb::isinstance(exception, frw::from("frondwise.helper.error", "FrondwiseError"));
}

// The widget that tells the user why an operation failed: the message of a
// FrondwiseError (HTML written for the user) as a refusal, otherwise the
// exception's type and text, escaped, with the traceback behind "Show
// details".
nb::object error_widget(nb::object exception) {
    if (is_refusal(exception)) {
        nb::object args = exception.attr("args");
        nb::object message = nb::len(args) ? nb::str(args[0]) : nb::str("");
        return notification(message, nb::str("refusal"));
    }
    nb::object title = nb::str("<b>{}</b>: {}").format(
        escape(exception.type().attr("__name__")), escape(nb::str(exception)));
    nb::object lines = frw::import("traceback").attr("format_exception")(
        exception.type(), exception, exception.attr("__traceback__"));
    nb::object body = nb::str("<pre>{}</pre>").format(escape(nb::str("").attr("join")(lines)));
    return collapsible_notification(title, body, nb::str("error"), nb::bool_(true));
}

void define_notifications(nb::module_ &m) {
    m.def("notification", &notification, "message"_a, "type"_a.none() = "info",
          "A message box; `message` is HTML whose user values the caller has escaped. "
          "`type` is \"info\", \"success\", \"warning\", \"error\" or \"refusal\" (why "
          "something cannot run, and what to do).");
    m.def("collapsible_notification", &collapsible_notification, "title"_a, "body"_a,
          "type"_a.none() = "error", "collapsed"_a = true,
          "A message box with a title and a body behind \"Show details\".");
    m.def("error_widget", &error_widget, "exception"_a,
          "The widget that tells the user why an operation failed.");
}

// ---------------------------------------------------------------- error boxes

// The head line of an error box: `title`, or when None the title of what the
// widget shows (a refusal or an unexpected failure). The box takes the look
// of a refusal (a notice in the theme's colours) or of a failure (the alarm).
nb::object error_head(nb::object box, nb::object widget, nb::object title) {
    bool refusal = has_class(widget, REFUSAL_CLASS);
    if (title.is_none())
        title = nb::str(refusal ? REFUSAL_TITLE : FAILURE_TITLE);
    if (refusal)
        box.attr("add_class")("frondwise-error-modal-refusal");
    else
        box.attr("remove_class")("frondwise-error-modal-refusal");
    nb::object head = widgets().attr("HTML")(
        "value"_a = nb::str("<b>{}</b>").format(escape(nb::str(title))));
    head.attr("add_class")("frondwise-error-modal-title");
    return head;
}

// ---------------------------------------------------------------- Window

// The stack of views is created on first use, so that widget windows need
// no constructor of Window's own in their method resolution order.
nb::list view_stack(nb::object self) {
    nb::object views = nb::getattr(self, "_views", nb::none());
    if (views.is_none()) {
        views = nb::list();
        self.attr("_views") = views;
    }
    return nb::borrow<nb::list>(views);
}

void noop(nb::object) {}
void noop1(nb::object, nb::object) {}
bool always_false(nb::object) { return false; }
bool always_false1(nb::object, nb::object) { return false; }
void not_implemented(nb::object, nb::object) { frw::raise_not_implemented(); }

namespace window {

void show_view(nb::object self, nb::object view) {
    nb::list views;
    views.append(view);
    self.attr("_views") = views;
}

void push_view(nb::object self, nb::object view) {
    nb::list kept;
    for (nb::handle v : view_stack(self))
        if (!v.is(view))
            kept.append(v);
    kept.append(view);
    self.attr("_views") = kept;
}

nb::object current_view(nb::object self) {
    nb::list views = view_stack(self);
    if (nb::len(views) == 0)
        return nb::none();
    return views[nb::len(views) - 1];
}

bool does_display(nb::object self, nb::object view) { return current_view(self).is(view); }

// Takes the view on top off the stack; false when there was none.
bool drop_top_view(nb::object self) {
    nb::list views = view_stack(self);
    size_t n = nb::len(views);
    if (n == 0)
        return false;
    nb::list kept;
    for (size_t i = 0; i + 1 < n; ++i)
        kept.append(views[i]);
    self.attr("_views") = kept;
    return true;
}

// Draws the view on top again, if there is one.
void redraw_top_view(nb::object self) {
    nb::object view = current_view(self);
    if (view.is_none())
        return;
    view.attr("outlet") = self;
    view.attr("_start_render_lifecycle")();
}

// Drops the view on top and redraws the one below it, if any.
void pop_view(nb::object self) {
    if (drop_top_view(self))
        redraw_top_view(self);
}

// A window that cannot display anything reports an error it is asked to show.
void show_error(nb::object, nb::object widget, nb::object) {
    nb::object text = nb::getattr(widget, "value", nb::str(widget));
    nb::object stderr_ = frw::import("sys").attr("stderr");
    if (!stderr_.is_none())
        stderr_.attr("write")(nb::str("frondwise: {}\n").format(text));
}

} // namespace window

void define_Window(nb::module_ &m) {
    frw::ClassBuilder(m, "Window", frw::builtin("object"),
                      "Base class of the places a Viewable is shown in.\n\n"
                      "A window keeps a stack of views; the view on top is displayed. "
                      "Subclasses implement set_title, set_content, show, hide, is_visible.")
        .def("show_view", &window::show_view, "view"_a.none(),
             "Make `view` the only view of the window.")
        .def("push_view", &window::push_view, "view"_a.none(),
             "Put `view` on top of the window's views.")
        .def("pop_view", &window::pop_view, "Drop the view on top and show the one below.")
        .def("current_view", &window::current_view, "The view on top, or None.")
        .def("does_display", &window::does_display, "view"_a.none(),
             "Whether `view` is the view the window shows.")
        .def("set_title", &not_implemented, "title"_a.none())
        .def("set_content", &not_implemented, "widget"_a.none())
        .def("show", &noop)
        .def("hide", &noop)
        .def("is_visible", &always_false)
        .def("show_loader", &noop)
        .def("hide_loader", &noop)
        .def("show_error", &window::show_error, "widget"_a.none(), "title"_a.none() = nb::none(),
             "Show `widget`, which says why an operation failed, under `title` (by default "
             "that of a refusal or of an unexpected failure, as the widget tells).")
        .def("hide_error", &noop)
        .finish(&Window);
}

void define_WindowToBeOverriden(nb::module_ &m) {
    frw::ClassBuilder(m, "WindowToBeOverriden", Window,
                      "The window of a view that was not shown yet: it displays nothing.")
        .def("show_view", &noop1, "view"_a.none())
        .def("push_view", &noop1, "view"_a.none())
        .def("pop_view", &noop)
        .def("current_view", [](nb::object) -> nb::object { return nb::none(); })
        .def("does_display", &always_false1, "view"_a.none())
        .def("set_title", &noop1, "title"_a.none())
        .def("set_content", &noop1, "widget"_a.none())
        .finish(&WindowToBeOverriden);
}

// ---------------------------------------------------------------- TabWindow

// The loader line shared by the windows.
nb::object loader_line() {
    nb::object line = widgets().attr("HTML")(
        "value"_a = "<span class=\"frondwise-spinner\"></span> Running ...");
    line.attr("add_class")("frondwise-loader");
    return line;
}

namespace tab_window {

void init(nb::object self, nb::object tab_section, nb::object viewable, nb::object tab,
          nb::object outlet, bool activate) {
    self.attr("_views") = nb::list();
    self.attr("tab_section") = tab_section;
    self.attr("viewable") = viewable;
    self.attr("tab") = tab;
    self.attr("outlet") = outlet;
    self.attr("content") = nb::none();
    nb::object status = widgets().attr("VBox")();
    status.attr("add_class")("frondwise-window-status");
    self.attr("_status") = status;
    self.attr("_render_on_selection") = !activate;
    // The page is taken from now on, also while its view waits for its first
    // render: the pool hands out only pages without children, so an empty
    // page would go to the next tab as well, and the two tabs would show
    // whichever view rendered into it last.
    outlet.attr("children") = nb::make_tuple(status);
    tab_section.attr("register_window")(self);
    if (activate) {
        tab_section.attr("activate_tab")(self);
        return;
    }
    // A tab added in the background stays hidden and its view unrendered until
    // the user selects it: showing an interface costs no extra view.
    outlet.attr("add_class")("frondwise-hidden");
}

void set_title(nb::object self, nb::object title) {
    self.attr("tab").attr("title") = nb::str(title);
}

void set_content(nb::object self, nb::object widget) {
    nb::object before = self.attr("content");
    self.attr("content") = widget;
    nb::list children;
    if (!widget.is_none())
        children.append(widget);
    children.append(self.attr("_status"));
    self.attr("outlet").attr("children") = children;
    window_release::release_replaced_content(self, before, widget);
}

void show(nb::object self) {
    nb::object section = self.attr("tab_section");
    if (!section.attr("active_window").is(self))
        section.attr("activate_tab")(self);
}

bool is_visible(nb::object self) { return self.attr("tab_section").attr("active_window").is(self); }

void tab_got_selected(nb::object self) {
    nb::object viewable = self.attr("viewable");
    if (!truthy(self.attr("_render_on_selection"))) {
        call_if_present(viewable, "tab_got_selected");
        return;
    }
    self.attr("_render_on_selection") = false;
    // The first render shows the current frame: a change reported before it is
    // already seen.
    if (nb::hasattr(viewable, "_df_is_outdated"))
        viewable.attr("_df_is_outdated") = false;
    viewable.attr("outlet") = self;
    self.attr("show_view")(viewable);
    viewable.attr("_start_render_lifecycle")();
}

void df_did_change(nb::object self) { call_if_present(self.attr("viewable"), "df_did_change"); }

// The status line below the content: the loader, an error, or nothing.
void set_status(nb::object self, nb::object widget) {
    nb::list children;
    if (!widget.is_none())
        children.append(widget);
    self.attr("_status").attr("children") = children;
}

void show_loader(nb::object self) { set_status(self, loader_line()); }

void hide_loader(nb::object self) {
    nb::object children = self.attr("_status").attr("children");
    // Only the loader line is removed; an error shown meanwhile stays.
    if (nb::len(children) == 1 && has_class(children[0], "frondwise-loader"))
        set_status(self, nb::none());
}

void show_error(nb::object self, nb::object widget, nb::object title) {
    nb::object box = widgets().attr("VBox")();
    box.attr("add_class")("frondwise-error-modal");
    box.attr("children") = nb::make_tuple(error_head(box, widget, title), widget);
    set_status(self, box);
}

void hide_error(nb::object self) { set_status(self, nb::none()); }

} // namespace tab_window

void define_TabWindow(nb::module_ &m) {
    frw::ClassBuilder(m, "TabWindow", Window,
                      "The window of one tab of a TabSection: the view's content fills the "
                      "tab's page and its title is the tab's title.")
        .def("__init__", &tab_window::init, "tab_section"_a.none(), "viewable"_a.none(),
             "tab"_a.none(), "outlet"_a.none(), "activate"_a = true)
        .def("set_title", &tab_window::set_title, "title"_a.none())
        .def("set_content", &tab_window::set_content, "widget"_a.none())
        .def("show", &tab_window::show)
        .def("hide", &noop)
        .def("is_visible", &tab_window::is_visible)
        .def("tab_got_selected", &tab_window::tab_got_selected)
        .def("df_did_change", &tab_window::df_did_change)
        .def("show_loader", &tab_window::show_loader)
        .def("hide_loader", &tab_window::hide_loader)
        .def("show_error", &tab_window::show_error, "widget"_a.none(),
             "title"_a.none() = nb::none())
        .def("hide_error", &tab_window::hide_error)
        .finish(&TabWindow);
}

// ---------------------------------------------------------------- WindowWithLoaderAndErrorModal

namespace window_with_loader {

void hide_error_clicked(nb::object window, nb::object) { window.attr("hide_error")(); }

nb::object box_with_classes(nb::object cls, std::initializer_list<const char *> classes) {
    nb::object box = cls();
    for (const char *css : classes)
        box.attr("add_class")(css);
    return box;
}

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(WindowWithLoaderAndErrorModal, self).attr("__init__")(*args, **kwargs);
    self.attr("_views") = nb::list();
    self.attr("add_class")("frondwise-window");
    self.attr("title_html") =
        box_with_classes(widgets().attr("HTML"), {"frondwise-window-title", "frondwise-hidden"});
    nb::object loader = loader_line();
    loader.attr("add_class")("frondwise-hidden");
    self.attr("loader") = loader;
    // A frame, so that an error can be scrolled into view when it comes.
    self.attr("error_modal") =
        box_with_classes(frw::from("frondwise.widgets.focus_frame", "FocusFrame"),
                         {"frondwise-error-modal", "frondwise-hidden"});
    self.attr("content_box") = box_with_classes(widgets().attr("VBox"), {"frondwise-window-content"});
    self.attr("_compose")();
}

void _compose(nb::object self) {
    self.attr("children") = nb::make_tuple(self.attr("title_html"), self.attr("loader"),
                                           self.attr("error_modal"), self.attr("content_box"));
}

// An empty title hides; the title's text changes while it is hidden.
void show_title(nb::object self, nb::object title) {
    nb::object html = self.attr("title_html");
    nb::object text = title.is_none() ? nb::str("") : nb::str(title);
    if (!nb::len(text))
        html.attr("add_class")("frondwise-hidden");
    html.attr("value") = nb::str("<h3>{}</h3>").format(escape(text));
    if (nb::len(text))
        html.attr("remove_class")("frondwise-hidden");
}

// A view that takes the window shows its title together with its content:
// the title it sets as it draws waits for the content (leave_view).
void set_title(nb::object self, nb::object title) {
    if (truthy(nb::getattr(self, "_frw_title_waits", nb::bool_(false))))
        self.attr("_frw_waiting_title") = title;
    else
        show_title(self, title);
}

// The content of the view that took the window is in place: the title it
// set shows now.
void _show_title_with_content(nb::object self) {
    if (!truthy(nb::getattr(self, "_frw_title_waits", nb::bool_(false))))
        return;
    self.attr("_frw_title_waits") = false;
    nb::object title = nb::getattr(self, "_frw_waiting_title", nb::none());
    self.attr("_frw_waiting_title") = nb::none();
    show_title(self, title);
}

void set_content(nb::object self, nb::object widget) {
    nb::object box = self.attr("content_box");
    nb::object shown_before = box.attr("children");
    box.attr("children") = nb::make_tuple(widget);
    window_release::release_left_behind(self, shown_before);
    self.attr("_show_title_with_content")();
}

void show(nb::object self) { self.attr("remove_class")("frondwise-hidden"); }
void hide(nb::object self) { self.attr("add_class")("frondwise-hidden"); }
bool is_visible(nb::object self) { return !has_class(self, "frondwise-hidden"); }

void show_loader(nb::object self) {
    self.attr("loader").attr("remove_class")("frondwise-hidden");
    self.attr("content_box").attr("add_class")("frondwise-busy");
}

void hide_loader(nb::object self) {
    self.attr("loader").attr("add_class")("frondwise-hidden");
    self.attr("content_box").attr("remove_class")("frondwise-busy");
}

// The refusal the box shows (its HTML message), or None, is noted for the
// view on top, whose code preview says the same where its form cannot run.
void note_refusal_shown(nb::object self, nb::object message) {
    self.attr("_frw_refusal_shown") = message;
    nb::object view = self.attr("current_view")();
    if (!view.is_none())
        call_if_present(view, "_place_refusal_in_preview");
}

void show_error(nb::object self, nb::object widget, nb::object title) {
    nb::object w = widgets();
    nb::object modal = self.attr("error_modal");
    nb::object head = error_head(modal, widget, title);
    nb::object close = frw::from("frondwise.widgets.button", "Button")(
        "description"_a = "Close", "style"_a = nb::none());
    close.attr("add_class")("frondwise-error-modal-close");
    close.attr("on_click")(frw::partial(nb::cpp_function(&hide_error_clicked), self));
    nb::object shown_before = modal.attr("children");
    modal.attr("children") = nb::make_tuple(w.attr("HBox")(nb::make_tuple(head, close)), widget);
    modal.attr("remove_class")("frondwise-hidden");
    modal.attr("reveal")();
    window_release::release_left_behind(self, shown_before);
    note_refusal_shown(self, has_class(widget, REFUSAL_CLASS)
                                 ? nb::getattr(widget, "value", nb::none())
                                 : nb::none());
}

void hide_error(nb::object self) {
    nb::object modal = self.attr("error_modal");
    modal.attr("add_class")("frondwise-hidden");
    nb::object shown_before = modal.attr("children");
    modal.attr("children") = nb::tuple();
    window_release::release_left_behind(self, shown_before);
    note_refusal_shown(self, nb::none());
}

// An error, a title and a content belong to the view they came from: when
// another view takes the window, they go with the view that leaves, at once
// and before the next view draws, so that a title never stands above the
// parts of another view and a click cannot land on a form that is going
// away. The next view's title then waits for its content (set_title): the
// window shows a view whole or not at all.
void leave_view(nb::object self) {
    show_title(self, nb::none());
    self.attr("_frw_title_waits") = true;
    self.attr("_frw_waiting_title") = nb::none();
    nb::object box = self.attr("content_box");
    nb::object shown_before = box.attr("children");
    box.attr("children") = nb::tuple();
    window_release::release_left_behind(self, shown_before);
    self.attr("hide_error")();
}

void change_view(nb::object self, const char *how, nb::args args) {
    nb::object before = self.attr("current_view")();
    frw::super(WindowWithLoaderAndErrorModal, self).attr(how)(*args);
    if (!self.attr("current_view")().is(before))
        leave_view(self);
}

void show_view(nb::object self, nb::args args) { change_view(self, "show_view", args); }
void push_view(nb::object self, nb::args args) { change_view(self, "push_view", args); }

// The view below is drawn again once the one on top has left.
void pop_view(nb::object self) {
    if (!window::drop_top_view(self))
        return;
    leave_view(self);
    window::redraw_top_view(self);
}

} // namespace window_with_loader

void define_WindowWithLoaderAndErrorModal(nb::module_ &m) {
    namespace w = window_with_loader;
    frw::ClassBuilder(m, "WindowWithLoaderAndErrorModal",
                      nb::make_tuple(widgets().attr("VBox"), Window.get()),
                      "A stand-alone window: a box with a title, a loader line, an error modal "
                      "and the content of its view.")
        .def("__init__", &w::init)
        .def("_compose", &w::_compose)
        .def("set_title", &w::set_title, "title"_a.none())
        .def("set_content", &w::set_content, "widget"_a.none())
        .def("_show_title_with_content", &w::_show_title_with_content,
             "Shows the title that the view which took the window set, once its content "
             "is in place.")
        .def("show", &w::show)
        .def("hide", &w::hide)
        .def("is_visible", &w::is_visible)
        .def("show_loader", &w::show_loader)
        .def("hide_loader", &w::hide_loader)
        .def("show_error", &w::show_error, "widget"_a.none(), "title"_a.none() = nb::none())
        .def("hide_error", &w::hide_error)
        .def("_leave_view", &w::leave_view,
             "The view shown leaves the window: its title, content and error go with it, "
             "and the title of the next view waits for that view's content.")
        .def("show_view", &w::show_view)
        .def("push_view", &w::push_view)
        .def("pop_view", &w::pop_view)
        .finish(&WindowWithLoaderAndErrorModal);
}

// ---------------------------------------------------------------- LoaderAndErrorModalMethod

// Runs in the background: the decorated function, then the window's loader
// is hidden again, a failure is shown in the window's error modal.
void run_decorated(nb::object function, nb::object owner, nb::object outlet, nb::tuple args,
                   nb::dict kwargs) {
    nb::object failure;
    try {
        function(owner, *args, **kwargs);
    } catch (nb::python_error &e) {
        failure = nb::borrow(e.value());
    }
    owner.attr("_frw_is_running") = false;
    try {
        call_if_present(outlet, "hide_loader");
    } catch (nb::python_error &e) {
        frw_helper::report_failure(e.value(), "frondwise: hiding the loader failed");
    }
    if (!failure.is_valid())
        return;
    nb::object show_error = nb::getattr(outlet, "show_error", nb::none());
    // Shown in the window, the failure goes to the error log only.
    frw_helper::report_failure(failure, "frondwise: a background operation failed",
                               show_error.is_none());
    if (show_error.is_none())
        return;
    nb::object widget = nb::none();
    try {
        widget = owner.attr("get_exception_message")(failure);
    } catch (nb::python_error &e) {
        frw_helper::report_failure(e.value(), "frondwise: get_exception_message failed");
        widget = nb::none();
    }
    if (widget.is_none())
        widget = error_widget(failure);
    if (!is_refusal(failure)) {
        show_error(widget);
        return;
    }
    // A refusal in the view's own words is still a refusal; its title names
    // what cannot run.
    if (!has_class(widget, REFUSAL_CLASS) && nb::hasattr(widget, "add_class"))
        widget.attr("add_class")(REFUSAL_CLASS);
    nb::object title = nb::getattr(owner, "_frw_refusal_title", nb::str(REFUSAL_TITLE));
    show_error(widget, "title"_a = title);
}

namespace method {

void init(nb::object self, nb::object function) {
    self.attr("__wrapped__") = function;
    for (const char *name : {"__name__", "__qualname__", "__doc__", "__module__"}) {
        nb::object value = nb::getattr(function, name, nb::none());
        if (!value.is_none())
            self.attr(name) = value;
    }
}

nb::object get(nb::object self, nb::object owner, nb::object) {
    if (owner.is_none())
        return self;
    return frw::import("types").attr("MethodType")(self, owner);
}

// The call: at most one run per owner at a time (a second Execute while one
// runs is ignored); the loader shows at once and the work is queued.
nb::object call(nb::object self, nb::args args, nb::kwargs kwargs) {
    if (nb::len(args) == 0)
        frw::raise_type_error("a decorated method needs the object it belongs to");
    nb::object owner = args[0];
    if (truthy(nb::getattr(owner, "_frw_is_running", nb::bool_(false))))
        return nb::none();
    nb::tuple rest = nb::tuple(nb::object(args)[nb::slice(nb::int_(1), nb::none(), nb::none())]);
    nb::object outlet = owner.attr("outlet");
    owner.attr("_frw_is_running") = true;
    try {
        call_if_present(outlet, "hide_error");
        call_if_present(outlet, "show_loader");
        frw::from("frondwise.helper.executor", "execute_asynchronously")(
            nb::cpp_function(&run_decorated), self.attr("__wrapped__"), owner, outlet, rest,
            nb::dict(kwargs));
    } catch (...) {
        owner.attr("_frw_is_running") = false;
        throw;
    }
    return nb::none();
}

} // namespace method

void define_LoaderAndErrorModalMethod(nb::module_ &m) {
    frw::ClassBuilder(m, "LoaderAndErrorModalMethod", frw::builtin("object"),
                      "A method that runs in the background while its object's window shows "
                      "a loader; a failure is shown in the window's error modal.")
        .def("__init__", &method::init, "function"_a.none())
        .def("__get__", &method::get, "owner"_a.none(), "owner_type"_a.none() = nb::none())
        .def("__call__", &method::call)
        .finish(&LoaderAndErrorModalMethod);
    m.def(
        "show_loader_and_maybe_error_modal",
        [](nb::object function) -> nb::object { return LoaderAndErrorModalMethod.get()(function); },
        "function"_a,
        "Decorator for a method of a view: a call returns at once and the method runs in "
        "the background while the view's window shows a loader; an exception is shown in "
        "the window's error modal, with the widget that the view's "
        "get_exception_message(exception) returns, or a default message.");
}

} // namespace

NB_MODULE(gui_outlets, m) {
    frw::init_module(m);
    m.attr("widgets") = frw::import("ipywidgets");
    define_VSpace(m);
    define_notifications(m);
    define_Window(m);
    define_WindowToBeOverriden(m);
    define_TabWindow(m);
    define_WindowWithLoaderAndErrorModal(m);
    define_LoaderAndErrorModalMethod(m);
    m.def("_release_left_behind", &window_release::release_left_behind, "window"_a,
          "shown_before"_a.none(),
          "Close what `window` showed before (`shown_before`) and no longer shows or keeps, "
          "and the widgets of the views that left it for good.");
}
