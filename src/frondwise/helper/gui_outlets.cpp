// Windows that views render into, the decorator that runs a view's work in
// the background under a loader and shows failures in an error modal, and
// small layout widgets (vertical space, notifications).
//
// A window keeps a stack of views; the view on top is the one it displays.
// Windows that are widgets (WindowWithLoaderAndErrorModal) hold a title, a
// loader line, an error modal and the content; a TabWindow fills one page of
// a tab section and shows its view's title in the tab.
#include "frw.hpp"
#include "failure_report.hpp"

namespace {

using frw::truthy;
using frw::escape;

frw::ClassRef VSpace, Window, WindowToBeOverriden, TabWindow, WindowWithLoaderAndErrorModal,
    LoaderAndErrorModalMethod;

nb::object widgets() { return frw::import("ipywidgets"); }
void call_if_present(nb::handle obj, const char *name) {
    nb::object fn = nb::getattr(obj, name, nb::none());
    if (!fn.is_none())
        fn();
}

// ---------------------------------------------------------------- layout widgets

void vspace_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("VSpace.__init__", args, kwargs, {{"size", nb::str("lg")}}, 1);
    frw::require_str_or_none(p["size"], "size");
    frw::super(VSpace, self).attr("__init__")(**p.rest());
    self.attr("add_class")("frondwise-vspace");
    if (!p["size"].is_none())
        self.attr("add_class")(nb::str("frondwise-vspace-{}").attr("format")(p["size"]));
}

const char *const NOTIFICATION_TYPES[] = {"info", "success", "warning", "error"};

std::string checked_notification_type(nb::handle type) {
    frw::require_str_or_none(type, "type");
    std::string t = type.is_none() ? "info" : nb::cast<std::string>(type);
    for (const char *known : NOTIFICATION_TYPES)
        if (t == known)
            return t;
    frw::raise_value_error("The 'type' argument has to be one of 'info', 'success', "
                           "'warning', 'error', not " + frw::repr(type));
}

// A coloured message box. `message` is HTML written by the caller, who
// escapes any user value in it.
nb::object notification(nb::object message, nb::object type) {
    std::string t = checked_notification_type(type);
    nb::object box = widgets().attr("HTML")("value"_a = nb::str(message));
    box.attr("add_class")("frondwise-notification");
    box.attr("add_class")(("frondwise-notification-" + t).c_str());
    return box;
}

void toggle_details(nb::object body, nb::object button, nb::object) {
    nb::object classes = body.attr("_dom_classes");
    bool hidden = nb::cast<bool>(classes.attr("__contains__")("frondwise-hidden"));
    if (hidden) {
        body.attr("remove_class")("frondwise-hidden");
        button.attr("description") = "Hide details";
    } else {
        body.attr("add_class")("frondwise-hidden");
        button.attr("description") = "Show details";
    }
}

// A notification with a title line and a body that opens and closes with a
// "Show details" button. Both texts are HTML written by the caller.
nb::object collapsible_notification(nb::object title, nb::object body, nb::object type,
                                    nb::object collapsed) {
    std::string t = checked_notification_type(type);
    nb::object w = widgets();
    nb::object head = w.attr("HTML")("value"_a = nb::str(title));
    nb::object details = w.attr("HTML")("value"_a = nb::str(body));
    details.attr("add_class")("frondwise-notification-details");
    nb::object button = frw::from("frondwise.widgets.button", "Button")(
        "description"_a = truthy(collapsed) ? "Show details" : "Hide details", "style"_a = nb::none());
    button.attr("add_class")("frondwise-link-button");
    if (truthy(collapsed))
        details.attr("add_class")("frondwise-hidden");
    nb::object toggle = frw::import("functools")
                            .attr("partial")(nb::cpp_function(&toggle_details), details, button);
    button.attr("on_click")(toggle);
    nb::list children;
    children.append(head);
    children.append(button);
    children.append(details);
    nb::object box = w.attr("VBox")(children);
    box.attr("add_class")("frondwise-notification");
    box.attr("add_class")(("frondwise-notification-" + t).c_str());
    return box;
}

// The widget that tells the user why an operation failed: the message of a
// FrondwiseError (HTML written for the user), otherwise the exception's type
// and text, escaped, with the traceback behind "Show details".
nb::object error_widget(nb::object exception) {
    nb::object FrondwiseError = frw::from("frondwise.helper.error", "FrondwiseError");
    if (nb::isinstance(exception, FrondwiseError)) {
        nb::object args = exception.attr("args");
        nb::object message = nb::len(args) ? nb::str(args[0]) : nb::str("");
        return notification(message, nb::str("error"));
    }
    nb::object title = nb::str("<b>{}</b>: {}").attr("format")(
        escape(nb::str(frw::type_name(exception).c_str())), escape(nb::str(exception)));
    nb::object lines = frw::import("traceback").attr("format_exception")(
        exception.type(), exception, exception.attr("__traceback__"));
    nb::object trace = nb::str("").attr("join")(lines);
    nb::object body = nb::str("<pre>{}</pre>").attr("format")(escape(trace));
    return collapsible_notification(title, body, nb::str("error"), nb::bool_(true));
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

void window_show_view(nb::object self, nb::object view) {
    nb::list views;
    views.append(view);
    self.attr("_views") = views;
}

void window_push_view(nb::object self, nb::object view) {
    nb::list views = view_stack(self);
    nb::list kept;
    for (nb::handle v : views)
        if (!v.is(view))
            kept.append(v);
    kept.append(view);
    self.attr("_views") = kept;
}

nb::object window_current_view(nb::object self) {
    nb::list views = view_stack(self);
    if (nb::len(views) == 0)
        return nb::none();
    return views[nb::len(views) - 1];
}

bool window_does_display(nb::object self, nb::object view) {
    return window_current_view(self).is(view);
}

// Drops the view on top and redraws the one below it, if any.
void window_pop_view(nb::object self) {
    nb::list views = view_stack(self);
    size_t n = nb::len(views);
    if (n == 0)
        return;
    nb::list kept;
    for (size_t i = 0; i + 1 < n; ++i)
        kept.append(views[i]);
    self.attr("_views") = kept;
    if (n > 1) {
        nb::object view = kept[n - 2];
        view.attr("outlet") = self;
        view.attr("_start_render_lifecycle")();
    }
}

nb::object not_implemented(nb::object) {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw nb::python_error();
}

void noop(nb::object) {}
void noop1(nb::object, nb::object) {}
bool always_false(nb::object) { return false; }
bool always_false1(nb::object, nb::object) { return false; }

// A window that cannot display anything reports an error it is asked to show.
void placeholder_show_error(nb::object, nb::object widget) {
    nb::object sys = frw::import("sys");
    nb::object text = nb::getattr(widget, "value", nb::str(widget));
    nb::object stderr_ = sys.attr("stderr");
    if (!stderr_.is_none())
        stderr_.attr("write")(nb::str("frondwise: {}\n").attr("format")(text));
}

// ---------------------------------------------------------------- TabWindow

void tab_window_init(nb::object self, nb::object tab_section, nb::object viewable, nb::object tab,
                     nb::object outlet) {
    self.attr("_views") = nb::list();
    self.attr("tab_section") = tab_section;
    self.attr("viewable") = viewable;
    self.attr("tab") = tab;
    self.attr("outlet") = outlet;
    self.attr("content") = nb::none();
    nb::object status = widgets().attr("VBox")();
    status.attr("add_class")("frondwise-window-status");
    self.attr("_status") = status;
    tab_section.attr("register_window")(self);
    tab_section.attr("activate_tab")(self);
}

void tab_window_set_title(nb::object self, nb::object title) {
    self.attr("tab").attr("title") = nb::str(title);
}

void tab_window_fill(nb::object self) {
    nb::list children;
    nb::object content = self.attr("content");
    if (!content.is_none())
        children.append(content);
    children.append(self.attr("_status"));
    self.attr("outlet").attr("children") = children;
}

void tab_window_set_content(nb::object self, nb::object widget) {
    self.attr("content") = widget;
    tab_window_fill(self);
}

void tab_window_show(nb::object self) {
    nb::object section = self.attr("tab_section");
    if (!section.attr("active_window").is(self))
        section.attr("activate_tab")(self);
}

bool tab_window_is_visible(nb::object self) {
    return self.attr("tab_section").attr("active_window").is(self);
}

void tab_window_tab_got_selected(nb::object self) {
    call_if_present(self.attr("viewable"), "tab_got_selected");
}

void tab_window_df_did_change(nb::object self) {
    call_if_present(self.attr("viewable"), "df_did_change");
}

void status_set(nb::object self, nb::object widget) {
    nb::list children;
    if (!widget.is_none())
        children.append(widget);
    self.attr("_status").attr("children") = children;
}

nb::object loader_line() {
    nb::object line = widgets().attr("HTML")(
        "value"_a = "<span class=\"frondwise-spinner\"></span> Running ...");
    line.attr("add_class")("frondwise-loader");
    return line;
}

void tab_window_show_loader(nb::object self) { status_set(self, loader_line()); }
void tab_window_hide_loader(nb::object self) {
    nb::object status = self.attr("_status");
    nb::object children = status.attr("children");
    // Only the loader line is removed; an error shown meanwhile stays.
    if (nb::len(children) == 1 &&
        nb::cast<bool>(children[0].attr("_dom_classes").attr("__contains__")("frondwise-loader")))
        status_set(self, nb::none());
}
void tab_window_show_error(nb::object self, nb::object widget) {
    nb::object box = widgets().attr("VBox")(nb::make_tuple(widget));
    box.attr("add_class")("frondwise-error-modal");
    status_set(self, box);
}
void tab_window_hide_error(nb::object self) { status_set(self, nb::none()); }

// ---------------------------------------------------------------- WindowWithLoaderAndErrorModal

void hide_error_clicked(nb::object window, nb::object) { window.attr("hide_error")(); }

void wwl_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(WindowWithLoaderAndErrorModal, self).attr("__init__")(*args, **kwargs);
    self.attr("_views") = nb::list();
    self.attr("add_class")("frondwise-window");
    nb::object w = widgets();
    nb::object title = w.attr("HTML")();
    title.attr("add_class")("frondwise-window-title");
    title.attr("add_class")("frondwise-hidden");
    self.attr("title_html") = title;
    nb::object loader = loader_line();
    loader.attr("add_class")("frondwise-hidden");
    self.attr("loader") = loader;
    nb::object modal = w.attr("VBox")();
    modal.attr("add_class")("frondwise-error-modal");
    modal.attr("add_class")("frondwise-hidden");
    self.attr("error_modal") = modal;
    nb::object content = w.attr("VBox")();
    content.attr("add_class")("frondwise-window-content");
    self.attr("content_box") = content;
    self.attr("_compose")();
}

void wwl_compose(nb::object self) {
    nb::list children;
    children.append(self.attr("title_html"));
    children.append(self.attr("loader"));
    children.append(self.attr("error_modal"));
    children.append(self.attr("content_box"));
    self.attr("children") = children;
}

void wwl_set_title(nb::object self, nb::object title) {
    nb::object html = self.attr("title_html");
    nb::object text = title.is_none() ? nb::str("") : nb::str(title);
    html.attr("value") = nb::str("<h3>{}</h3>").attr("format")(escape(text));
    if (nb::len(text))
        html.attr("remove_class")("frondwise-hidden");
    else
        html.attr("add_class")("frondwise-hidden");
}

void wwl_set_content(nb::object self, nb::object widget) {
    self.attr("content_box").attr("children") = nb::make_tuple(widget);
}

void wwl_show(nb::object self) { self.attr("remove_class")("frondwise-hidden"); }
void wwl_hide(nb::object self) { self.attr("add_class")("frondwise-hidden"); }
bool wwl_is_visible(nb::object self) {
    return !nb::cast<bool>(self.attr("_dom_classes").attr("__contains__")("frondwise-hidden"));
}

void wwl_show_loader(nb::object self) {
    self.attr("loader").attr("remove_class")("frondwise-hidden");
    self.attr("content_box").attr("add_class")("frondwise-busy");
}
void wwl_hide_loader(nb::object self) {
    self.attr("loader").attr("add_class")("frondwise-hidden");
    self.attr("content_box").attr("remove_class")("frondwise-busy");
}

void wwl_show_error(nb::object self, nb::object widget) {
    nb::object w = widgets();
    nb::object head = w.attr("HTML")("value"_a = "<b>Something went wrong</b>");
    head.attr("add_class")("frondwise-error-modal-title");
    nb::object close = frw::from("frondwise.widgets.button", "Button")(
        "description"_a = "Close", "style"_a = nb::none());
    close.attr("add_class")("frondwise-error-modal-close");
    close.attr("on_click")(frw::partial(nb::cpp_function(&hide_error_clicked), self));
    nb::list children;
    children.append(w.attr("HBox")(nb::make_tuple(head, close)));
    children.append(widget);
    nb::object modal = self.attr("error_modal");
    modal.attr("children") = children;
    modal.attr("remove_class")("frondwise-hidden");
}

void wwl_hide_error(nb::object self) {
    nb::object modal = self.attr("error_modal");
    modal.attr("add_class")("frondwise-hidden");
    modal.attr("children") = nb::tuple();
}

// ---------------------------------------------------------------- the decorator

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
        frw_helper::report_failure(nb::borrow(e.value()), "frondwise: hiding the loader failed");
    }
    if (!failure.is_valid())
        return;
    nb::object show_error = nb::getattr(outlet, "show_error", nb::none());
    // Shown in the window, the failure goes to the error log only.
    frw_helper::report_failure(failure, "frondwise: a background operation failed", show_error.is_none());
    if (show_error.is_none())
        return;
    nb::object widget = nb::none();
    try {
        widget = owner.attr("get_exception_message")(failure);
    } catch (nb::python_error &e) {
        frw_helper::report_failure(nb::borrow(e.value()), "frondwise: get_exception_message failed");
        widget = nb::none();
    }
    if (widget.is_none())
        widget = error_widget(failure);
    show_error(widget);
}

void method_init(nb::object self, nb::object function) {
    self.attr("__wrapped__") = function;
    for (const char *name : {"__name__", "__qualname__", "__doc__", "__module__"}) {
        nb::object value = nb::getattr(function, name, nb::none());
        if (!value.is_none())
            self.attr(name) = value;
    }
}

nb::object method_get(nb::object self, nb::object owner, nb::object) {
    if (owner.is_none())
        return self;
    return frw::import("types").attr("MethodType")(self, owner);
}

// The call: at most one run per owner at a time (a second Execute while one
// runs is ignored); the loader shows at once and the work is queued.
nb::object method_call(nb::object self, nb::args args, nb::kwargs kwargs) {
    if (nb::len(args) == 0)
        frw::raise_type_error("a decorated method needs the object it belongs to");
    nb::object owner = args[0];
    if (truthy(nb::getattr(owner, "_frw_is_running", nb::bool_(false))))
        return nb::none();
    nb::list rest;
    for (size_t i = 1; i < nb::len(args); ++i)
        rest.append(args[i]);
    nb::object outlet = owner.attr("outlet");
    owner.attr("_frw_is_running") = true;
    try {
        call_if_present(outlet, "hide_error");
        call_if_present(outlet, "show_loader");
        nb::object run = nb::cpp_function(&run_decorated);
        frw::from("frondwise.helper.executor", "execute_asynchronously")(
            run, self.attr("__wrapped__"), owner, outlet, nb::tuple(rest), nb::dict(kwargs));
    } catch (...) {
        owner.attr("_frw_is_running") = false;
        throw;
    }
    return nb::none();
}

nb::object show_loader_and_maybe_error_modal(nb::object function) {
    return LoaderAndErrorModalMethod.get()(function);
}

} // namespace

NB_MODULE(gui_outlets, m) {
    frw::init_module(m);
    nb::object ipywidgets = frw::import("ipywidgets");
    nb::object object = frw::import("builtins").attr("object");

    frw::ClassBuilder(m, "VSpace", ipywidgets.attr("Box"),
                      "Vertical space between widgets; `size` is one of \"xs\", \"sm\", "
                      "\"md\", \"lg\", \"xl\".")
        .def("__init__", &vspace_init)
        .finish(&VSpace);

    m.def("notification", &notification, "message"_a, "type"_a.none() = "info",
          "A message box; `message` is HTML whose user values the caller has escaped. "
          "`type` is \"info\", \"success\", \"warning\" or \"error\".");
    m.def("collapsible_notification", &collapsible_notification, "title"_a, "body"_a,
          "type"_a.none() = "error", "collapsed"_a = true,
          "A message box with a title and a body behind \"Show details\".");
    m.def("error_widget", &error_widget, "exception"_a,
          "The widget that tells the user why an operation failed.");

    frw::ClassBuilder(m, "Window", object,
                      "Base class of the places a Viewable is shown in.\n\n"
                      "A window keeps a stack of views; the view on top is displayed. "
                      "Subclasses implement set_title, set_content, show, hide, is_visible.")
        .def("show_view", &window_show_view, "view"_a.none(),
             "Make `view` the only view of the window.")
        .def("push_view", &window_push_view, "view"_a.none(),
             "Put `view` on top of the window's views.")
        .def("pop_view", &window_pop_view, "Drop the view on top and show the one below.")
        .def("current_view", &window_current_view, "The view on top, or None.")
        .def("does_display", &window_does_display, "view"_a.none(),
             "Whether `view` is the view the window shows.")
        .def("set_title", [](nb::object self, nb::object) { not_implemented(self); },
             "title"_a.none())
        .def("set_content", [](nb::object self, nb::object) { not_implemented(self); },
             "widget"_a.none())
        .def("show", &noop)
        .def("hide", &noop)
        .def("is_visible", &always_false)
        .def("show_loader", &noop)
        .def("hide_loader", &noop)
        .def("show_error", &placeholder_show_error, "widget"_a.none())
        .def("hide_error", &noop)
        .finish(&Window);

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

    frw::ClassBuilder(m, "TabWindow", Window,
                      "The window of one tab of a TabSection: the view's content fills the "
                      "tab's page and its title is the tab's title.")
        .def("__init__", &tab_window_init, "tab_section"_a.none(), "viewable"_a.none(),
             "tab"_a.none(), "outlet"_a.none())
        .def("set_title", &tab_window_set_title, "title"_a.none())
        .def("set_content", &tab_window_set_content, "widget"_a.none())
        .def("show", &tab_window_show)
        .def("hide", &noop)
        .def("is_visible", &tab_window_is_visible)
        .def("tab_got_selected", &tab_window_tab_got_selected)
        .def("df_did_change", &tab_window_df_did_change)
        .def("show_loader", &tab_window_show_loader)
        .def("hide_loader", &tab_window_hide_loader)
        .def("show_error", &tab_window_show_error, "widget"_a.none())
        .def("hide_error", &tab_window_hide_error)
        .finish(&TabWindow);

    frw::ClassBuilder(m, "WindowWithLoaderAndErrorModal",
                      nb::make_tuple(ipywidgets.attr("VBox"), Window.get()),
                      "A stand-alone window: a box with a title, a loader line, an error modal "
                      "and the content of its view.")
        .def("__init__", &wwl_init)
        .def("_compose", &wwl_compose)
        .def("set_title", &wwl_set_title, "title"_a.none())
        .def("set_content", &wwl_set_content, "widget"_a.none())
        .def("show", &wwl_show)
        .def("hide", &wwl_hide)
        .def("is_visible", &wwl_is_visible)
        .def("show_loader", &wwl_show_loader)
        .def("hide_loader", &wwl_hide_loader)
        .def("show_error", &wwl_show_error, "widget"_a.none())
        .def("hide_error", &wwl_hide_error)
        .finish(&WindowWithLoaderAndErrorModal);

    frw::ClassBuilder(m, "LoaderAndErrorModalMethod", object,
                      "A method that runs in the background while its object's window shows "
                      "a loader; a failure is shown in the window's error modal.")
        .def("__init__", &method_init, "function"_a.none())
        .def("__get__", &method_get, "owner"_a.none(), "owner_type"_a.none() = nb::none())
        .def("__call__", &method_call)
        .finish(&LoaderAndErrorModalMethod);

    m.def("show_loader_and_maybe_error_modal", &show_loader_and_maybe_error_modal, "function"_a,
          "Decorator for a method of a view: a call returns at once and the method runs in "
          "the background while the view's window shows a loader; an exception is shown in "
          "the window's error modal, with the widget that the view's "
          "get_exception_message(exception) returns, or a default message.");
}
