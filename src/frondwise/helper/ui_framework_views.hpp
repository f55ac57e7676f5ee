// Viewable (a view that renders into a window) and TabViewable (a view in a
// tab of a TabSection, rendered again lazily after the frame changed).
#pragma once

#include "leading_argument.hpp"
#include "widget_release.hpp"
#include "ui_framework_base.hpp"
#include "ui_framework_tabs.hpp"

namespace ui_framework {

// ---------------------------------------------------------------- Viewable

namespace viewable {

// Takes keyword arguments only: any positional one raises a ValueError that names the concrete
// class, so a subclass Foo called as Foo(df) gets "Foo only accepts keyword arguments, e.g.
// Foo(df=df)". The keywords frame_manager, df and symbols are popped, and every other keyword is
// kept in `kwargs` for the subclass.
inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    if (nb::len(args) != 0) {
        nb::object cls = nb::str(self.type().attr("__name__"));
        frw::raise_value_error(
            nb::str("{0} only accepts keyword arguments, e.g. {0}(df=df)").format(cls));
    }
    nb::dict rest = frw::fresh_dict(kwargs);
    nb::object frame_manager = pop(rest, "frame_manager", nb::none());
    nb::object df = pop(rest, "df", nb::none());
    nb::object symbols = pop(rest, "symbols", nb::none());
    // Absent or None symbols become an empty dict; they are only used when a df is given.
    if (symbols.is_none())
        symbols = nb::dict();
    // A df wins over a passed frame_manager: with df set, a new FrameManager over df and symbols
    // replaces it. With df None the passed frame_manager stays, and it may be None too; get_df and
    // own_frame_manager then raise.
    if (!df.is_none()) {
        if (!nb::isinstance(df, module_attr("pd").attr("DataFrame")))
            frw::raise_value_error(
                nb::str("The df keyword-argument needs to be a pandas.DataFrame or None but it "
                        "is a {}")
                    .format(nb::str(df.type())));
        nb::object FrameManager = frw::from("frondwise.frame_manager", "FrameManager");
        frame_manager = FrameManager(df, "symbols"_a = symbols);
    }
    self.attr("frame_manager") = frame_manager;
    self.attr("kwargs") = rest;
    self.attr("spacer") = module_attr("VSpace")("lg");
    // Called with the view after every render by _start_render_lifecycle; on_did_render adds and
    // removes its callbacks.
    self.attr("_did_render_callbacks") = frw::callback_dispatcher();
}

// The base render only raises: each subclass builds its own widgets here.
inline void render(nb::object, nb::args, nb::kwargs) { frw::raise_not_implemented(); }

// None asks for the default message for `exception`.
inline nb::object get_exception_message(nb::object, nb::object) { return nb::none(); }

// The order is render, then the log entry, then the did-render callbacks; a render that raises
// skips both the log and the callbacks.
inline void _start_render_lifecycle(nb::object self, nb::args args, nb::kwargs kwargs) {
    self.attr("render")(*args, **kwargs);
    module_attr("log_view")("views", self, "render view");
    self.attr("_did_render_callbacks")(self);
}

// _setup_outlet(self, outlet, *args, push=False, **kwargs)
inline void _setup_outlet(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The outlet is either the first positional argument or the `outlet` keyword. The remaining
    // positional arguments and keywords, with push taken out, are passed on to render.
    auto call = frw_helper::split_leading_argument("Viewable._setup_outlet", "outlet", args,
                                                   kwargs);
    nb::object outlet = call.first;
    nb::dict kw = call.kwargs;
    // push decides between push_view, which puts the view on top of the outlet's views (add_to),
    // and show_view, which replaces what the outlet shows (render_in).
    nb::object push = pop(kw, "push", nb::bool_(false));
    // A view that left its window for good closed its widgets: shown again,
    // it opens them again.
    if (truthy(nb::getattr(self, "_frw_released", nb::bool_(false)))) {
        // The flag is cleared right after reopening, so a later showing does not reopen the
        // widgets again.
        frw::widget_release::reopen(self);
        self.attr("_frw_released") = false;
    }
    // The outlet is set before render runs, because render reaches set_title and set_content
    // through self.outlet.
    self.attr("outlet") = outlet;
    if (truthy(push))
        self.attr("outlet").attr("push_view")(self);
    else
        self.attr("outlet").attr("show_view")(self);
    self.attr("_start_render_lifecycle")(*call.rest, **kw);
    // The window is shown only after render and the callbacks have run.
    self.attr("outlet").attr("show")();
}

inline void on_did_render(nb::object self, nb::object callback, nb::object remove) {
    self.attr("_did_render_callbacks").attr("register_callback")(callback, "remove"_a = remove);
}

inline void render_in(nb::object self, nb::args args, nb::kwargs kwargs) {
    self.attr("_setup_outlet")(*args, **kwargs);
}

// add_to is render_in with push forced to True; a push the caller passes is overwritten.
inline void add_to(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    kw["push"] = true;
    self.attr("_setup_outlet")(*args, **kw);
}

// A view that is not displayed is left as it is. A displayed one renders again with no arguments,
// so a render that relies on the arguments of render_in receives none here.
inline void update(nb::object self) {
    if (truthy(self.attr("is_displayed")()))
        self.attr("_start_render_lifecycle")();
}

// Keyword arguments are ignored; the positional widgets go, in order, into one VBox that becomes
// the window's content.
inline void set_content(nb::object self, nb::args embeddables, nb::kwargs) {
    nb::object box = widgets().attr("VBox")(nb::list(embeddables));
    self.attr("outlet").attr("set_content")(box);
}

inline void set_title(nb::object self, nb::object title) {
    self.attr("outlet").attr("set_title")(title);
}

inline void hide(nb::object self) { self.attr("outlet").attr("hide")(); }

// The outlet decides. Before render_in, self.outlet resolves to the class attribute defined below.
inline nb::object is_displayed(nb::object self) {
    return self.attr("outlet").attr("does_display")(self);
}

// A view that is not displayed returns is_displayed's falsy result unchanged; a displayed one asks
// the outlet whether it is visible.
inline nb::object is_visible(nb::object self) {
    nb::object displayed = self.attr("is_displayed")();
    if (!truthy(displayed))
        return displayed;
    return self.attr("outlet").attr("is_visible")();
}

// A view built with neither df nor frame_manager has no frame manager, so this raises.
inline nb::object get_df(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    if (fm.is_none())
        frw::raise_frondwise_error(
            "get_df() is not available because this viewable does not have a DataframeManager");
    return fm.attr("get_current_df")();
}

} // namespace viewable

// The class attribute `outlet` is one WindowToBeOverriden instance, created once and shared by
// every Viewable until _setup_outlet gives an instance its own outlet.
inline void define_Viewable(nb::module_ &m) {
    frw::ClassBuilder(m, "Viewable", frw::builtin("object"),
                      "Base class of every view.\n\n"
                      "- You have to override the `render` method to define the visual "
                      "output.\n"
                      "- You have to call the `render_in` or `add_to` method to add the "
                      "Viewable to a displayed Window.\n"
                      "- Additionally, you might want to override the "
                      "`get_exception_message` method.\n"
                      "- Methods that you can use: `set_content`, `set_title`, "
                      "`on_did_render`, `update`, `hide`, `is_displayed`, `is_visible`, "
                      "`get_df`.")
        .attr("outlet", module_attr("WindowToBeOverriden")())
        .def("render", &viewable::render,
             "TO BE OVERRIDEN: build the view's widgets and hand them to set_title and "
             "set_content.")
        .def("get_exception_message", &viewable::get_exception_message, "exception"_a.none(),
             "CAN BE OVERRIDEN: return a widget that explains `exception` to the user, or "
             "None for the default message.")
        .def("__init__", &viewable::init)
        .def("_start_render_lifecycle", &viewable::_start_render_lifecycle)
        .def("_setup_outlet", &viewable::_setup_outlet)
        .def("on_did_render", &viewable::on_did_render, "callback"_a.none(),
             "remove"_a.none() = false,
             "Register (or with remove=True unregister) a callback that is called with the "
             "view after every render.")
        .def("render_in", &viewable::render_in,
             "Show the view in `outlet` instead of what it showed.")
        .def("add_to", &viewable::add_to, "Show the view on top of the views of `outlet`.")
        .def("update", &viewable::update, "Render the view again if it is displayed.")
        .def("set_content", &viewable::set_content,
             "Make the given widgets, in a vertical box, the content of the window.")
        .def("set_title", &viewable::set_title, "title"_a.none())
        .def("hide", &viewable::hide)
        .def("is_displayed", &viewable::is_displayed)
        .def("is_visible", &viewable::is_visible)
        .def("get_df", &viewable::get_df, "The current dataframe of the frame manager.")
        .finish(&Viewable);
}

// ---------------------------------------------------------------- TabViewable

// The frame manager of a view that is displayed on its own. A frame manager
// that already serves an interface keeps serving it: the new interface gets
// a frame manager of its own, over the same frame, name and namespace, so
// that neither interface takes the other's updates and cell.
inline nb::object own_frame_manager(nb::object view) {
    nb::object fm = view.attr("frame_manager");
    if (fm.is_none())
        frw::raise_frondwise_error(
            "This view cannot be displayed on its own because it has no dataframe. "
            "Create it with a dataframe, for example <code>View(df=df)</code>.");
    // A frame manager counts as taken when tab_section or wrangler is set to anything but None; a
    // missing attribute counts as unset.
    bool taken = !nb::getattr(fm, "tab_section", nb::none()).is_none() ||
                 !nb::getattr(fm, "wrangler", nb::none()).is_none();
    if (!taken)
        return fm;
    nb::object FrameManager = frw::from("frondwise.frame_manager", "FrameManager");
    // The new manager gets the old one's current df, symbols and df name. Pointing the view at it
    // means the view's later get_df reads from the new manager.
    nb::object fresh_fm =
        FrameManager(fm.attr("get_current_df")(), "symbols"_a = fm.attr("symbols"),
                     "df_name"_a = fm.attr("get_current_df_name")());
    view.attr("frame_manager") = fresh_fm;
    return fresh_fm;
}

// A new interface (tab section with its main window) for a view shown alone.
// `shown` is the view that the caller adds to the section itself.
inline nb::object new_interface(nb::object fm, nb::object shown, nb::object *wrangler = nullptr) {
    // The order is: a section over fm, then the Wrangler as a non-closable first tab that add_tab
    // activates, then the exploration tab behind it. The exploration tab is skipped when `shown`
    // is a FrameVisualization. The caller adds `shown` after these.
    nb::object tab_section = TabSection.get()(fm);
    nb::object main_window = frw::from("frondwise.wrangler", "Wrangler")(
        "frame_manager"_a = fm, "parent_tabs"_a = tab_section);
    tab_section.attr("add_tab")(main_window, "closable"_a = false);
    add_exploration_tab(tab_section, shown);
    // The main window is handed out only to a caller that passes a place for it.
    if (wrangler)
        *wrangler = main_window;
    return tab_section;
}

namespace tab_viewable {

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    // parent_tabs is popped before Viewable.__init__ runs; otherwise it would end up among the
    // kept `kwargs`.
    nb::object parent_tabs = pop(kw, "parent_tabs", nb::none());
    frw::super(TabViewable, self).attr("__init__")(*args, **kw);
    self.attr("parent_tabs") = parent_tabs;
    // A new view starts current: its first render comes from render_in, not from tab selection.
    self.attr("_df_is_outdated") = false;
}

// Only a flag: any number of changes before the next selection cost one render, done in
// tab_got_selected.
inline void df_did_change(nb::object self) { self.attr("_df_is_outdated") = true; }

inline void tab_got_selected(nb::object self) {
    if (truthy(self.attr("_df_is_outdated"))) {
        // The flag is cleared before render, so a render that raises still leaves the view marked
        // current.
        self.attr("_df_is_outdated") = false;
        self.attr("render")();
    }
}

// A Window gets the view directly. Anything else is treated as a TabSection: add_tab makes a tab
// window and, since it activates by default, calls this method again with that window.
inline void render_in(nb::object self, nb::object outlet) {
    if (nb::isinstance(outlet, module_attr("Window")))
        frw::super(TabViewable, self).attr("render_in")(outlet);
    else
        outlet.attr("add_tab")(self);
}

inline void set_content(nb::object self, nb::args embeddables, nb::kwargs) {
    nb::object box = widgets().attr("VBox")(nb::list(embeddables));
    // The only difference from Viewable.set_content is this CSS class on the box.
    box.attr("add_class")("frondwise-min-height-for-tab-viewables");
    self.attr("outlet").attr("set_content")(box);
}

// A TabViewable displayed alone gets a whole interface: its own frame manager, and a new section
// with the Wrangler and, unless this view is a FrameVisualization, the exploration tab. This view
// is then added as another non-closable, active tab.
inline void _ipython_display_(nb::object self, nb::args, nb::kwargs) {
    nb::object tab_section = new_interface(own_frame_manager(self), self);
    // A parent_tabs set earlier is kept; only a view without one adopts the new section.
    if (self.attr("parent_tabs").is_none())
        self.attr("parent_tabs") = tab_section;
    // add_tab activates by default, so the view renders in its tab before the section is
    // displayed.
    tab_section.attr("add_tab")(self, "closable"_a = false);
    frw::from("IPython.display", "display")(tab_section);
}

} // namespace tab_viewable

inline void define_TabViewable(nb::module_ &m) {
    frw::ClassBuilder(m, "TabViewable", Viewable,
                      "Base class for Viewables that can be shown within a TabSection.\n\n"
                      "In contrast to a Viewable, a TabViewable also receives the events "
                      "`df_did_change` and `tab_got_selected`: after a change of the dataframe "
                      "it is marked outdated and renders again when its tab is selected.\n\n"
                      "Attention: the outlet should always be a `TabWindow`")
        .def("__init__", &tab_viewable::init)
        .def("df_did_change", &tab_viewable::df_did_change,
             "Call this method when the DataFrame did change")
        .def("tab_got_selected", &tab_viewable::tab_got_selected,
             "Call this method when the tab of this TabViewable got selected")
        .def("render_in", &tab_viewable::render_in, "outlet"_a.none(),
             "Show the view in a Window, or in a new tab of a TabSection.")
        .def("set_content", &tab_viewable::set_content)
        .def("_ipython_display_", &tab_viewable::_ipython_display_)
        .finish(&TabViewable);
}

} // namespace ui_framework
