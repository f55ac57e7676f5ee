// The main window of one frame's interface: the frame's name, a grid with the
// first rows, a toolbar (undo, redo, history, export, add a step), a
// searchable menu over the registered transformations and the side window in
// which step forms, their loader, error modal and insight show. The grid is
// in the header beside this file.
#include "wrangler_column_view.hpp"
#include "wrangler_grid.hpp"
#include "widget_release.hpp"

namespace wrangler {

using frw::escape;
using frw::module_attr;
using frw::truthy;

frw::ClassRef SideWindow, HistoryView, Wrangler;

nb::object widgets() { return module_attr("widgets"); }
nb::object partial(nb::handle fn, nb::handle a) { return frw::partial(fn, a); }
nb::object partial2(nb::handle fn, nb::handle a, nb::handle b) {
    return frw::import("functools").attr("partial")(fn, a, b);
}

bool has_class(nb::handle widget, const char *name) {
    return truthy(widget.attr("_dom_classes").attr("__contains__")(name));
}

// ---------------------------------------------------------------- SideWindow

namespace side_window {

void close_clicked(nb::object window, nb::object) { window.attr("close_views")(); }
void back_clicked(nb::object window, nb::object) { window.attr("pop_view")(); }

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(SideWindow, self).attr("__init__")(*args, **kwargs);
    self.attr("add_class")("frondwise-side-window");
    self.attr("add_class")("frondwise-hidden");
}

void _compose(nb::object self) {
    nb::object glyphs = frw::import("frondwise.widgets.glyph_button");
    if (!nb::hasattr(self, "back_button")) {
        nb::object back = glyphs.attr("BackButton")();
        back.attr("add_class")("frondwise-side-window-back");
        back.attr("on_click")(partial(nb::cpp_function(&back_clicked), self));
        self.attr("back_button") = back;
        nb::object close = glyphs.attr("CloseButton")();
        close.attr("add_class")("frondwise-side-window-close");
        close.attr("on_click")(partial(nb::cpp_function(&close_clicked), self));
        self.attr("close_button") = close;
    }
    nb::object header = widgets().attr("HBox")(
        nb::make_tuple(self.attr("back_button"), self.attr("title_html"),
                       self.attr("close_button")));
    header.attr("add_class")("frondwise-side-window-header");
    self.attr("children") = nb::make_tuple(header, self.attr("loader"), self.attr("error_modal"),
                                           self.attr("content_box"));
}

// What the inputs of a form hold, in the order they show: the value of each
// input, the chosen labels of each dropdown. Texts shown to the user (HTML,
// labels) are no inputs.
void collect_form_values(nb::handle widget, nb::list &values) {
    nb::object w = widgets();
    if (truthy(widget.attr("has_trait")("itemsDropdownSelect")))
        values.append(widget.attr("itemsDropdownSelect"));
    else if (truthy(widget.attr("has_trait")("value")) &&
             !frw::is_instance(widget, nb::make_tuple(w.attr("HTML"), w.attr("HTMLMath"),
                                                      w.attr("Label"))))
        values.append(widget.attr("value"));
    for (nb::handle child : nb::getattr(widget, "children", nb::tuple()))
        collect_form_values(child, values);
}

nb::list form_values(nb::handle widget) {
    nb::list values;
    if (!widget.is_none())
        collect_form_values(widget, values);
    return values;
}

// A step's form comes with its code preview and, below it, its insight.
// The inputs of each view are noted as they first show, so that Esc can tell
// a form that holds what the user typed or chose from one left as it came.
void set_content(nb::object self, nb::object widget) {
    nb::list children;
    children.append(widget);
    nb::object view = self.attr("current_view")();
    if (!view.is_none()) {
        for (const char *name : {"code_preview_group", "_frw_transformation_insight_outlet"}) {
            nb::object extra = nb::getattr(view, name, nb::none());
            if (!extra.is_none())
                children.append(extra);
        }
        nb::dict noted;
        nb::dict before = nb::borrow<nb::dict>(nb::getattr(self, "_first_values", nb::dict()));
        for (nb::handle v : nb::list(self.attr("_views")))
            if (before.contains(v))
                noted[v] = before[v];
        if (!noted.contains(view))
            noted[view] = form_values(widget);
        self.attr("_first_values") = noted;
    }
    nb::object box = self.attr("content_box");
    nb::object shown_before = box.attr("children");
    box.attr("children") = children;
    module_attr("_release_left_behind")(self, shown_before);
}

// Whether the view on top holds input of the user's: its inputs differ from
// what they held when the view first showed.
bool holds_user_input(nb::object self) {
    nb::object view = self.attr("current_view")();
    nb::dict noted = nb::borrow<nb::dict>(nb::getattr(self, "_first_values", nb::dict()));
    nb::tuple shown = nb::tuple(self.attr("content_box").attr("children"));
    if (view.is_none() || !noted.contains(view) || nb::len(shown) == 0)
        return false;
    return !form_values(shown[0]).equal(noted[view]);
}

// A view shown in place of all others starts from what it holds now (an
// edited step opens with the values it ran with).
void show_view(nb::object self, nb::object view) {
    self.attr("_first_values") = nb::dict();
    frw::super(SideWindow, self).attr("show_view")(view);
}

void show(nb::object self) {
    self.attr("remove_class")("frondwise-hidden");
    size_t n = nb::len(nb::object(self.attr("_views")));
    nb::object back = self.attr("back_button");
    if (n > 1)
        back.attr("remove_class")("frondwise-hidden");
    else
        back.attr("add_class")("frondwise-hidden");
}

// Back to the view below: the back button shows only while there is one
// more below it.
void pop_view(nb::object self) {
    frw::super(SideWindow, self).attr("pop_view")();
    if (nb::len(nb::object(self.attr("_views"))) == 0)
        self.attr("close_views")();
    else
        self.attr("show")();
}

// The views leave the window: a form closed without Execute releases its
// widgets.
void close_views(nb::object self) {
    self.attr("_views") = nb::list();
    self.attr("_first_values") = nb::dict();
    nb::object box = self.attr("content_box");
    nb::object shown_before = box.attr("children");
    box.attr("children") = nb::tuple();
    self.attr("hide_error")();
    module_attr("_release_left_behind")(self, shown_before);
    self.attr("hide")();
}

} // namespace side_window

void define_SideWindow(nb::module_ &m) {
    namespace s = side_window;
    // A focus frame: typing in a form reaches no notebook shortcut, Esc can
    // close the window and a form that opens can be scrolled into view.
    frw::ClassBuilder(m, "SideWindow",
                      nb::make_tuple(module_attr("FocusFrame"),
                                     module_attr("WindowWithLoaderAndErrorModal")),
                      "The main window's side window: step forms with their code preview and "
                      "insight, the history and the export; a back and a close button.")
        .def("__init__", &s::init)
        .def("_compose", &s::_compose)
        .def("set_content", &s::set_content, "widget"_a.none())
        .def("holds_user_input", &s::holds_user_input,
             "Whether the shown view's inputs hold what the user typed or chose.")
        .def("show_view", &s::show_view, "view"_a.none())
        .def("show", &s::show)
        .def("pop_view", &s::pop_view)
        .def("close_views", &s::close_views, "Close every view and hide the window.")
        .finish(&SideWindow);
}

// ---------------------------------------------------------------- HistoryView

namespace history_view {

void render(nb::object self) {
    self.attr("set_title")("History");
    self.attr("set_content")(self.attr("frame_manager").attr("render_steps")());
}

} // namespace history_view

void define_HistoryView(nb::module_ &m) {
    frw::ClassBuilder(m, "HistoryView", module_attr("Viewable"), "The list of executed steps.")
        .def("render", &history_view::render)
        .finish(&HistoryView);
}

// ---------------------------------------------------------------- the step registry

nb::dict registry() { return nb::borrow<nb::dict>(module_attr("_transformations")); }

void register_transformation(nb::object name, nb::object cls) {
    if (!nb::isinstance<nb::str>(name))
        frw::raise_type_error(nb::str("The name of a transformation has to be a str, not {}")
                                  .format(name.type().attr("__name__")));
    if (nb::len(nb::str(name).attr("strip")()) == 0)
        frw::raise_value_error("The name of a transformation must not be empty");
    nb::object Transformation = module_attr("Transformation");
    if (!nb::isinstance(cls, frw::builtin("type")) ||
        !truthy(frw::builtin("issubclass")(cls, Transformation)))
        frw::raise_type_error(
            nb::str("register_transformation() needs a subclass of Transformation, not {!r}")
                .format(cls));
    registry()[name] = cls;
}

bool unregister_transformation(nb::object name) {
    nb::dict r = registry();
    if (!r.contains(name))
        return false;
    nb::del(r[name]);
    return true;
}

nb::object registered_transformations() { return frw::builtin("dict")(registry()); }

// The subclasses of `base`, at any depth, that declare a `name` of their
// own, as (name, class) pairs; `package` (the package's own plug-ins) is
// imported first, so that its classes exist.
nb::list named_subclasses(const char *package, const char *base) {
    try {
        frw::import(package);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ImportError))
            throw;
    }
    nb::list found;
    nb::list pending = nb::list(frw::from("frondwise.plugins", base).attr("__subclasses__")());
    nb::set seen;
    while (nb::len(pending)) {
        nb::object cls = pending.attr("pop")(0);
        if (seen.contains(cls))
            continue;
        seen.add(cls);
        for (nb::handle sub : cls.attr("__subclasses__")())
            pending.append(sub);
        nb::object name = cls.attr("__dict__").attr("get")("name");
        if (nb::isinstance<nb::str>(name) && nb::len(name) > 0 &&
            !name.equal(nb::str("TO BE OVERRIDEN")))
            found.append(nb::make_tuple(name, cls));
    }
    return found;
}

// Transformation plug-ins, listed by the `name` they declare: the package's
// own (frondwise.transformation_plugins) and every subclass of
// TransformationPlugin defined outside the package, e.g. in a notebook cell.
// A class that derives from Transformation directly is no plug-in.
nb::dict plugin_steps() {
    nb::dict entries;
    for (nb::handle entry :
         named_subclasses("frondwise.transformation_plugins", "TransformationPlugin")) {
        nb::object module = nb::str(entry[1].attr("__module__"));
        bool own_plugin = truthy(module.attr("startswith")("frondwise.transformation_plugins."));
        bool outside = !truthy(module.attr("startswith")("frondwise.")) &&
                       !module.equal(nb::str("frondwise"));
        if (own_plugin || outside)
            entries[entry[0]] = entry[1];
    }
    return entries;
}

// The steps the menu offers, label to source: the package's own steps (a
// (module, class name) pair, imported when opened), then the registered
// classes; a registered label replaces a built-in one.
nb::dict menu_entries() {
    nb::dict entries;
    nb::object catalog;
    try {
        catalog = frw::from("frondwise.step_catalog", "builtin_steps")();
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ImportError))
            throw;
        catalog = nb::list();
    }
    for (nb::handle row : catalog)
        entries[row[0]] = nb::make_tuple(row[1], row[2]);
    // Read through the module, so that it can be replaced (tests do).
    nb::dict plugins = nb::borrow<nb::dict>(module_attr("plugin_steps")());
    for (auto [name, cls] : plugins)
        entries[name] = cls;
    for (auto [name, cls] : registry())
        entries[name] = cls;
    return entries;
}

// Groups of the step menu: the steps whose class derives from `base` stand
// together under `label`, below the steps of no group.
struct StepGroup {
    const char *label, *module, *base;
};

const StepGroup kStepGroups[] = {
    {"String manipulations", "frondwise.transformation_plugins.text_operations",
     "StringTransformation"},
};

// The label of the group of a menu entry's source, or None.
nb::object group_of(nb::handle source) {
    if (!nb::isinstance(source, frw::builtin("type")))
        return nb::none();
    for (const StepGroup &g : kStepGroups) {
        nb::object base;
        try {
            base = frw::from(g.module, g.base);
        } catch (nb::python_error &e) {
            if (!e.matches(PyExc_ImportError))
                throw;
            continue;
        }
        if (truthy(frw::builtin("issubclass")(source, base)))
            return nb::str(g.label);
    }
    return nb::none();
}

// The menu's labels that hold every word of the search (in the label or in
// its group's label), as (group or None, label) in menu order: the steps of
// no group first, then each group's steps.
nb::list matching_entries(nb::object self) {
    nb::object query =
        nb::str(self.attr("step_search").attr("value")).attr("lower")().attr("split")();
    nb::list loose, grouped;
    for (auto [name, source] : menu_entries()) {
        nb::object group = group_of(source);
        nb::object text = nb::str(name).attr("lower")();
        if (!group.is_none())
            text = text + nb::str(" ") + group.attr("lower")();
        bool ok = true;
        for (nb::handle word : query)
            if (!truthy(text.attr("__contains__")(word))) {
                ok = false;
                break;
            }
        if (ok)
            (group.is_none() ? loose : grouped).append(nb::make_tuple(group, name));
    }
    for (const StepGroup &g : kStepGroups)
        for (nb::handle entry : grouped)
            if (entry[0].equal(nb::str(g.label)))
                loose.append(entry);
    return loose;
}

nb::list matching_steps(nb::object self) {
    nb::list names;
    for (nb::handle entry : matching_entries(self))
        names.append(entry[1]);
    return names;
}

// Loader plug-ins, listed by the `name` they declare: the package's own
// (frondwise.loaders) and those defined elsewhere, e.g. in a notebook cell.
nb::dict loader_plugins() {
    nb::dict entries;
    for (nb::handle entry : named_subclasses("frondwise.loaders", "LoaderPlugin"))
        entries[entry[0]] = entry[1];
    return entries;
}

void define_registry(nb::module_ &m) {
    m.attr("_transformations") = nb::dict();
    m.def("register_transformation", &register_transformation, "name"_a.none(), "cls"_a.none(),
          "Offer the Transformation subclass `cls` under `name` in the main window's step "
          "menu; a name registered again gets the new class.");
    m.def("unregister_transformation", &unregister_transformation, "name"_a.none(),
          "Remove `name` from the step menu; returns whether it was registered.");
    m.def("registered_transformations", &registered_transformations,
          "A copy of the registry: name to Transformation subclass, in registration order.");
    m.def("plugin_steps", &plugin_steps,
          "The transformation plug-ins the step menu offers, by the `name` they declare: "
          "the package's own and those defined outside the package.");
    m.def("loader_plugins", &loader_plugins,
          "The loader plug-ins the \"Load data\" menu offers, by the `name` they declare.");
}

// ---------------------------------------------------------------- Wrangler

// A failure of a control's action is shown in the side window instead of
// being lost in the widget's callback machinery.
void show_failure(nb::object wrangler, nb::python_error &e) {
    nb::object side = wrangler.attr("side_window_outlet");
    side.attr("show")();
    side.attr("show_error")(module_attr("error_widget")(e.value()));
}

void run_shown(nb::object wrangler, const char *method, nb::object arg = nb::object()) {
    try {
        if (arg.is_valid())
            wrangler.attr(method)(arg);
        else
            wrangler.attr(method)();
    } catch (nb::python_error &e) {
        show_failure(wrangler, e);
    }
}

// Asks the widget's view for the keyboard focus.
void focus_widget(nb::object widget) {
    nb::dict msg;
    msg["type"] = "focus";
    widget.attr("send")(msg);
}

void run_shown_with(nb::object wrangler, const char *method, nb::object a, nb::object b) {
    try {
        wrangler.attr(method)(a, b);
    } catch (nb::python_error &e) {
        show_failure(wrangler, e);
    }
}

void undo_clicked(nb::object w, nb::object) { run_shown(w, "_undo"); }
void redo_clicked(nb::object w, nb::object) { run_shown(w, "_redo"); }
void history_clicked(nb::object w, nb::object) { run_shown(w, "show_history"); }
void export_clicked(nb::object w, nb::object) { run_shown(w, "show_export"); }
void pivot_clicked(nb::object w, nb::object) { run_shown(w, "show_pivot_grid"); }
void summary_clicked(nb::object w, nb::object) { run_shown(w, "show_summary"); }
void wish_clicked(nb::object w, nb::object) { run_shown(w, "open_wish_form"); }
void chart_clicked(nb::object w, nb::object) { run_shown(w, "open_chart_builder"); }
void add_step_clicked(nb::object w, nb::object) { run_shown(w, "toggle_step_menu"); }
void step_clicked(nb::object w, nb::object name, nb::object) { run_shown(w, "open_step", name); }
void search_changed(nb::object w, nb::object) { run_shown(w, "_update_step_menu"); }
void search_submitted(nb::object w, nb::object) { run_shown(w, "_open_first_step"); }
// A click on a column of the overview opens the column's own view.
void glimpse_column_clicked(nb::object w, nb::object column) {
    try {
        w.attr("display_transformation")(ColumnView.get()(
            "frame_manager"_a = w.attr("frame_manager"), "column"_a = column));
    } catch (nb::python_error &e) {
        show_failure(w, e);
    }
}
// Esc closes the step menu, then the side window; the focus stays in the
// main window, so that the next Esc is heard too.
void step_menu_escaped(nb::object w, nb::object) {
    w.attr("step_menu").attr("add_class")("frondwise-hidden");
    nb::object side = w.attr("side_window_outlet");
    if (truthy(side.attr("is_visible")()))
        side.attr("focus")();
    else
        focus_widget(w.attr("add_step_button"));
}
// Esc never throws typed or chosen input away: a form that holds some stays
// open, and closing it is a click on its close button.
void side_window_escaped(nb::object w, nb::object) {
    nb::object side = w.attr("side_window_outlet");
    if (truthy(side.attr("holds_user_input")()))
        return;
    side.attr("close_views")();
    focus_widget(w.attr("add_step_button"));
}
void initial_code_received(nb::object w, nb::object code) {
    w.attr("_set_initial_user_code")(code);
}
void text_highlighted(nb::object w, nb::object column_index, nb::object text) {
    run_shown_with(w, "show_text_hints", column_index, text);
}
void load_data_clicked(nb::object w, nb::object) { run_shown(w, "toggle_load_menu"); }
void loader_clicked(nb::object w, nb::object name, nb::object) {
    run_shown(w, "open_loader", name);
}

namespace main_window {

const char *const WISH_LABEL = "Not found what you're looking for?";

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(Wrangler, self).attr("__init__")(*args, **kwargs);
    nb::object fm = self.attr("frame_manager");
    if (fm.is_none())
        frw::raise_frondwise_error(
            "The main window needs a dataframe: create it with <code>df=...</code> or "
            "<code>frame_manager=...</code>.");
    nb::object w = widgets();
    nb::object Button = frw::from("frondwise.widgets.button", "Button");
    nb::object Text = frw::from("frondwise.widgets.text", "Text");

    nb::object grid = Grid.get()();
    grid.attr("on_initial_user_code")(partial(nb::cpp_function(&initial_code_received), self));
    grid.attr("on_text_highlight")(partial(nb::cpp_function(&text_highlighted), self));
    self.attr("grid") = grid;
    self.attr("side_window_outlet") = SideWindow.get()();
    self.attr("_history_view") = HistoryView.get()("frame_manager"_a = fm);
    self.attr("_shown_state") = nb::none();

    nb::object title = w.attr("HTML")();
    title.attr("add_class")("frondwise-wrangler-title");
    self.attr("title_html") = title;
    auto button = [&](const char *description, const char *icon, void (*fn)(nb::object, nb::object),
                      const char *css) {
        nb::object b = Button("description"_a = description, "icon"_a = icon,
                              "tooltip"_a = description,
                              "on_click"_a = partial(nb::cpp_function(fn), self));
        b.attr("add_class")(css);
        return b;
    };
    self.attr("undo_button") = button("Undo", "undo", &undo_clicked, "frondwise-undo-button");
    self.attr("redo_button") = button("Redo", "repeat", &redo_clicked, "frondwise-redo-button");
    self.attr("history_button") =
        button("History", "history", &history_clicked, "frondwise-history-button");
    self.attr("export_button") =
        button("Export", "download", &export_clicked, "frondwise-export-button");
    self.attr("pivot_button") =
        button("Pivot table", "th", &pivot_clicked, "frondwise-pivot-button");
    self.attr("summary_button") =
        button("Summary", "table", &summary_clicked, "frondwise-summary-button");
    self.attr("chart_button") =
        button("Chart", "bar-chart", &chart_clicked, "frondwise-chart-button");
    nb::object add = button("Add step", "plus", &add_step_clicked, "frondwise-add-step-button");
    add.attr("remove_class")("frondwise-button-secondary");
    add.attr("add_class")("frondwise-button-primary");
    self.attr("add_step_button") = add;
    self.attr("load_data_button") =
        button("Load data", "database", &load_data_clicked, "frondwise-load-data-button");
    nb::object load_menu = w.attr("VBox")();
    load_menu.attr("add_class")("frondwise-load-menu");
    load_menu.attr("add_class")("frondwise-hidden");
    self.attr("load_menu") = load_menu;

    nb::object search = Text("placeholder"_a = "Search steps",
                             "on_change"_a = partial(nb::cpp_function(&search_changed), self),
                             "on_submit"_a = partial(nb::cpp_function(&search_submitted), self));
    search.attr("add_class")("frondwise-step-search");
    self.attr("step_search") = search;
    nb::object items = w.attr("VBox")();
    items.attr("add_class")("frondwise-step-menu-items");
    self.attr("step_menu_items") = items;
    nb::object menu = module_attr("FocusFrame")(nb::make_tuple(search, items));
    menu.attr("add_class")("frondwise-step-menu");
    menu.attr("add_class")("frondwise-hidden");
    menu.attr("handles_escape") = true;
    menu.attr("escape_discards_text") = true; // a search is quickly typed again
    menu.attr("on_escape")(partial(nb::cpp_function(&step_menu_escaped), self));
    self.attr("step_menu") = menu;
    nb::object side = self.attr("side_window_outlet");
    side.attr("handles_escape") = true;
    side.attr("on_escape")(partial(nb::cpp_function(&side_window_escaped), self));

    // The menu hangs below its button and floats over what follows.
    nb::object add_group = w.attr("VBox")(nb::make_tuple(add, menu));
    add_group.attr("add_class")("frondwise-step-menu-anchor");
    nb::object load_group =
        w.attr("VBox")(nb::make_tuple(self.attr("load_data_button"), load_menu));
    load_group.attr("add_class")("frondwise-load-menu-anchor");
    nb::list tools;
    tools.append(title);
    tools.append(add_group);
    tools.append(load_group);
    for (const char *name :
         {"undo_button", "redo_button", "history_button", "export_button", "pivot_button"})
        tools.append(self.attr(name));
    tools.append(self.attr("summary_button"));
    tools.append(self.attr("chart_button"));
    nb::object toolbar = w.attr("HBox")(tools);
    toolbar.attr("add_class")("frondwise-toolbar");
    self.attr("toolbar") = toolbar;
    nb::object body = w.attr("HBox")(nb::make_tuple(grid, self.attr("side_window_outlet")));
    body.attr("add_class")("frondwise-wrangler-body");
    self.attr("body") = body;
    // Column overview below the grid and the side window: a row per column
    // of the current frame, updated in df_did_change.
    self.attr("glimpse") =
        frw::from("frondwise.widgets.glimpse", "GlimpsePanel")("frame_manager"_a = fm);
    self.attr("glimpse").attr("on_column_click")(
        partial(nb::cpp_function(&glimpse_column_clicked), self));

    fm.attr("register_wrangler")(self);
    self.attr("_refresh")();
}

void render(nb::object self) {
    self.attr("_shown_state") = nb::none();
    self.attr("_refresh")();
    self.attr("set_content")(self.attr("toolbar"), self.attr("body"), self.attr("glimpse"));
}

// Brings title, grid and buttons to the frame manager's state; nothing is
// sent when that state did not change since the last refresh.
void _refresh(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    nb::object df = fm.attr("get_current_df")();
    nb::object name = nb::str(fm.attr("get_current_df_name")());
    bool undo = truthy(fm.attr("undo_is_possible")());
    bool redo = truthy(fm.attr("redo_is_possible")());
    nb::object state = nb::make_tuple(df, name, undo, redo);
    nb::object shown = self.attr("_shown_state");
    if (!shown.is_none() && shown[0].is(df) && shown[1].equal(name) &&
        truthy(shown[2]) == undo && truthy(shown[3]) == redo)
        return;
    self.attr("_shown_state") = state;
    self.attr("grid").attr("set_frame")(df);
    nb::object size = nb::str("");
    if (!df.is_none()) {
        nb::object shape = df.attr("shape");
        size = nb::str("{:,} rows &times; {:,} columns").format(shape[0], shape[1]);
    }
    self.attr("title_html").attr("value") =
        nb::str("<b>{}</b> <span class=\"frondwise-wrangler-size\">{}</span>")
            .format(escape(name), size);
    self.attr("undo_button").attr("disabled") = !undo;
    self.attr("redo_button").attr("disabled") = !redo;
    self.attr("set_title")(name);
}

void df_did_change(nb::object self) {
    self.attr("_refresh")();
    // The column overview counts values; it follows the step in the
    // background instead of holding the step up, a newer frame replacing an
    // older one still waiting.
    self.attr("glimpse").attr("update_in_background")();
    self.attr("_history_view").attr("update")();
    // Column views in the side window follow their column.
    nb::list views = nb::list(nb::getattr(self.attr("side_window_outlet"), "_views", nb::list()));
    for (nb::handle view : views)
        if (nb::isinstance(view, ColumnView.get()))
            view.attr("frame_did_change")();
}

// The form opens where the user sees it, e.g. after a click far below in
// the column overview.
void display_transformation(nb::object self, nb::object transformation) {
    transformation.attr("render_in")(self.attr("side_window_outlet"));
    self.attr("side_window_outlet").attr("reveal")();
}

void _undo(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    if (truthy(fm.attr("undo_is_possible")()))
        fm.attr("undo")();
}

void _redo(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    if (truthy(fm.attr("redo_is_possible")()))
        fm.attr("redo")();
}

void show_history(nb::object self) {
    self.attr("_history_view").attr("render_in")(self.attr("side_window_outlet"));
}

// The chart builder opens in a tab of its own; its module loads plotly, so
// it is imported on the first click.
void open_chart_builder(nb::object self) {
    nb::object tabs = self.attr("parent_tabs");
    nb::object chart = frw::from("frondwise.views.plot_creator", "PlotCreator")(
        "frame_manager"_a = self.attr("frame_manager"), "parent_tabs"_a = tabs);
    tabs.attr("add_tab")(chart);
}

// The export choices open their views on top of themselves in the side
// window, so that the back button returns to the choices.
void show_export(nb::object self) {
    nb::object side = self.attr("side_window_outlet");
    nb::object choices = frw::from("frondwise.views.export_choices", "ExportChoicesView")(
        "full_parent_modal_outlet"_a = side, "side_window_outlet"_a = side,
        "frame_manager"_a = self.attr("frame_manager"));
    choices.attr("render_in")(side);
}

// describe(include="all") of the current frame; a frame without columns has
// nothing to describe. The summary travels as pandas' own HTML table (labels
// escaped): a frame itself would be displayed as an interface of its own.
void show_summary(nb::object self) {
    nb::object df = self.attr("frame_manager").attr("get_current_df")();
    if (nb::len(nb::object(df.attr("columns"))) == 0)
        frw::raise_frondwise_error(
            "The dataframe has no columns, so there is nothing to summarize.");
    nb::object table = df.attr("describe")("include"_a = "all").attr("to_html")();
    nb::object summary = frw::from("IPython.display", "HTML")(table);
    nb::object view = frw::from("frondwise.views.output_display", "OutputDisplay")(
        summary, "frame_manager"_a = self.attr("frame_manager"));
    view.attr("render_in")(self.attr("side_window_outlet"));
}

// The note that asks for a missing step, in a closable tab of the interface.
void open_wish_form(nb::object self) {
    self.attr("step_menu").attr("add_class")("frondwise-hidden");
    nb::object form = frw::from("frondwise.views.wish_form", "WishForm")(
        "frame_manager"_a = self.attr("frame_manager"));
    self.attr("parent_tabs").attr("add_tab")(form, "closable"_a = true);
}

// A new "Pivot Table" tab beside the main window; several may be open.
void show_pivot_grid(nb::object self) {
    nb::object section = self.attr("parent_tabs");
    nb::object PivotGrid = frw::from("frondwise.views.pivot_grid", "PivotGrid");
    section.attr("add_tab")(
        PivotGrid("frame_manager"_a = self.attr("frame_manager"), "parent_tabs"_a = section));
}

void toggle_step_menu(nb::object self) {
    nb::object menu = self.attr("step_menu");
    if (has_class(menu, "frondwise-hidden")) {
        // Each time empty, and typed into at once: keys pressed now must not
        // reach the notebook's command-mode shortcuts.
        nb::object search = self.attr("step_search");
        if (nb::len(nb::str(search.attr("value"))))
            search.attr("value") = ""; // its on_change redraws the menu
        else
            self.attr("_update_step_menu")();
        menu.attr("remove_class")("frondwise-hidden");
        focus_widget(search.attr("_input"));
    } else {
        menu.attr("add_class")("frondwise-hidden");
    }
}

// The menu's widgets are made once, the first time they show, and shown
// again by every later opening and search: a label gets its button (and a
// group its heading) under the key ("step", group, label) or ("group",
// group). The buttons of steps that the menu no longer offers (a step
// unregistered, or registered under another group) are closed.
nb::object menu_widget(nb::object self, nb::dict &made, nb::dict &used, nb::object key,
                       nb::object (*make)(nb::object, nb::handle), nb::handle arg) {
    nb::object widget = made.contains(key) ? nb::object(made[key]) : make(self, arg);
    made[key] = widget;
    used[key] = widget;
    return widget;
}

nb::object make_group_heading(nb::object, nb::handle group) {
    nb::object label = widgets().attr("HTML")(escape(group));
    label.attr("add_class")("frondwise-step-menu-group");
    return label;
}

nb::object make_step_button(nb::object self, nb::handle entry) {
    nb::object group = entry[0], name = entry[1];
    nb::object b = frw::from("frondwise.widgets.button", "Button")(
        "description"_a = name, "style"_a = nb::none(),
        "on_click"_a = partial2(nb::cpp_function(&step_clicked), self, name));
    b.attr("add_class")("frondwise-step-menu-item");
    if (!group.is_none())
        b.attr("add_class")("frondwise-step-menu-grouped");
    return b;
}

nb::object make_no_match(nb::object, nb::handle) {
    nb::object none = widgets().attr("HTML")("No matching step");
    none.attr("add_class")("frondwise-step-menu-empty");
    return none;
}

nb::object make_wish_button(nb::object self, nb::handle) {
    nb::object wish = frw::from("frondwise.widgets.button", "Button")(
        "description"_a = WISH_LABEL, "style"_a = nb::none(),
        "on_click"_a = partial(nb::cpp_function(&wish_clicked), self));
    wish.attr("add_class")("frondwise-step-menu-item");
    wish.attr("add_class")("frondwise-step-menu-wish");
    return wish;
}

void _update_step_menu(nb::object self) {
    nb::dict made = nb::borrow<nb::dict>(nb::getattr(self, "_step_menu_widgets", nb::dict()));
    nb::dict used;
    nb::list items;
    nb::object heading = nb::none();
    for (nb::handle entry : matching_entries(self)) {
        nb::object group = entry[0];
        if (!group.is_none() && (heading.is_none() || !heading.equal(group))) {
            items.append(menu_widget(self, made, used, nb::make_tuple("group", group),
                                     &make_group_heading, group));
            heading = group;
        }
        items.append(menu_widget(self, made, used, nb::make_tuple("step", group, entry[1]),
                                 &make_step_button, entry));
    }
    if (nb::len(items) == 0)
        items.append(menu_widget(self, made, used, nb::make_tuple("none"), &make_no_match,
                                 nb::none()));
    // Always last, also below "No matching step".
    items.append(
        menu_widget(self, made, used, nb::make_tuple("wish"), &make_wish_button, nb::none()));
    self.attr("step_menu_items").attr("children") = items;

    // What a search hides is kept; what the menu no longer offers is closed.
    nb::set offered;
    for (auto [name, source] : menu_entries()) {
        nb::object group = group_of(source);
        offered.add(nb::make_tuple("step", group, name));
        offered.add(nb::make_tuple("group", group));
    }
    offered.add(nb::make_tuple("none"));
    offered.add(nb::make_tuple("wish"));
    nb::dict kept;
    nb::list stale;
    for (auto [key, widget] : made) {
        if (offered.contains(key))
            kept[key] = widget;
        else
            stale.append(widget);
    }
    self.attr("_step_menu_widgets") = kept;
    frw::widget_release::close_dropped(stale, self);
}

void open_step(nb::object self, nb::object name) {
    self.attr("step_menu").attr("add_class")("frondwise-hidden");
    nb::dict entries = menu_entries();
    if (!entries.contains(name))
        frw::raise_frondwise_error(
            nb::str("The step <b>{}</b> is not available any more.").format(escape(name)));
    nb::object cls = entries[name];
    if (nb::isinstance<nb::tuple>(cls))
        cls = frw::import("importlib").attr("import_module")(cls[0]).attr(nb::str(cls[1]));
    nb::object step = cls("frame_manager"_a = self.attr("frame_manager"));
    self.attr("display_transformation")(step);
}

void _open_first_step(nb::object self) {
    nb::list names = matching_steps(self);
    if (nb::len(names))
        self.attr("open_step")(names[0]);
}

void toggle_load_menu(nb::object self) {
    nb::object menu = self.attr("load_menu");
    if (!has_class(menu, "frondwise-hidden")) {
        menu.attr("add_class")("frondwise-hidden");
        return;
    }
    nb::object Button = frw::from("frondwise.widgets.button", "Button");
    nb::list items;
    for (auto [name, cls] : nb::borrow<nb::dict>(module_attr("loader_plugins")())) {
        nb::object b = Button(
            "description"_a = name, "style"_a = nb::none(),
            "on_click"_a = partial2(nb::cpp_function(&loader_clicked), self, nb::borrow(name)));
        b.attr("add_class")("frondwise-load-menu-item");
        items.append(b);
    }
    if (nb::len(items) == 0) {
        nb::object none = widgets().attr("HTML")("No loader available");
        none.attr("add_class")("frondwise-step-menu-empty");
        items.append(none);
    }
    // The items the menu showed before are closed.
    frw::widget_release::replace_children(menu, items, self);
    menu.attr("remove_class")("frondwise-hidden");
}

// A loader opened here reads into the user's namespace and opens the new
// frame's interface as a new tab beside this one.
void open_loader(nb::object self, nb::object name) {
    self.attr("load_menu").attr("add_class")("frondwise-hidden");
    nb::dict loaders = nb::borrow<nb::dict>(module_attr("loader_plugins")());
    if (!loaders.contains(name))
        frw::raise_frondwise_error(
            nb::str("The loader <b>{}</b> is not available any more.").format(escape(name)));
    nb::object loader =
        loaders[name]("symbols"_a = self.attr("frame_manager").attr("symbols"),
                      "parent_outlet"_a = self.attr("parent_tabs"));
    self.attr("display_transformation")(loader);
}

// Text highlighted in a cell of the grid: suggestions for it in the side
// window. A position outside the current frame (the frame changed in the
// meantime) or an empty text is ignored.
void show_text_hints(nb::object self, nb::object column_index, nb::object text) {
    if (nb::len(text) == 0)
        return;
    nb::object fm = self.attr("frame_manager");
    nb::object columns = fm.attr("get_current_df")().attr("columns");
    long i = nb::cast<long>(column_index);
    if (i < 0 || i >= (long) nb::len(columns))
        return;
    nb::object column = columns[nb::int_(i)];
    nb::object hints = frw::from("frondwise.views.text_operation_hints", "TextOperationHints")(
        self.attr("side_window_outlet"), column, text, "frame_manager"_a = fm);
    self.attr("display_transformation")(hints);
}

// The cell's code reaches the kernel from the browser after the interface
// was drawn, possibly after the first step was written into the cell. A
// frame whose name the cell's code must bind (see FrameManager's
// cell_result) then has its code written again, now with the binding.
void _set_initial_user_code(nb::object self, nb::object code) {
    nb::object fm = self.attr("frame_manager");
    nb::object known = fm.attr("get_initial_user_code")();
    if (!known.is_none() && truthy(known))
        return;
    fm.attr("set_initial_user_code")(code);
    // A block already in the cell is written again with the cell's binding.
    if (truthy(nb::getattr(fm, "cell_result", nb::bool_(false))) &&
        (truthy(fm.attr("_user_added_transformations")()) ||
         truthy(nb::getattr(fm, "_cell_code", nb::str("")))))
        fm.attr("_update_jupyter_cell")();
}

void _ipython_display_(nb::object self, nb::args, nb::kwargs) {
    nb::object section = self.attr("parent_tabs");
    if (section.is_none()) {
        section = module_attr("TabSection")(self.attr("frame_manager"));
        self.attr("parent_tabs") = section;
        section.attr("add_tab")(self, "closable"_a = false);
        frw::from("frondwise.helper.ui_framework", "add_exploration_tab")(section);
    }
    frw::from("IPython.display", "display")(section);
}

} // namespace main_window

void define_Wrangler(nb::module_ &m) {
    namespace w = main_window;
    frw::ClassBuilder(m, "Wrangler", module_attr("TabViewable"),
                      "The main window of a dataframe's interface.")
        .def("__init__", &w::init)
        .def("render", &w::render)
        .def("_refresh", &w::_refresh)
        .def("df_did_change", &w::df_did_change, "Show the frame manager's current dataframe.")
        .def("display_transformation", &w::display_transformation, "transformation"_a.none(),
             "Show a transformation's form in the side window.")
        .def("_undo", &w::_undo)
        .def("_redo", &w::_redo)
        .def("show_history", &w::show_history)
        .def("show_export", &w::show_export)
        .def("show_pivot_grid", &w::show_pivot_grid,
             "Open a new Pivot Table tab for the current dataframe.")
        .def("show_summary", &w::show_summary)
        .def("open_wish_form", &w::open_wish_form)
        .def("open_chart_builder", &w::open_chart_builder)
        .def("toggle_step_menu", &w::toggle_step_menu)
        .def("_update_step_menu", &w::_update_step_menu)
        .def("open_step", &w::open_step, "name"_a.none(),
             "Open the form of the registered transformation `name` in the side window.")
        .def("_open_first_step", &w::_open_first_step)
        .def("toggle_load_menu", &w::toggle_load_menu)
        .def("open_loader", &w::open_loader, "name"_a.none(),
             "Open the loader plug-in `name` in the side window; its frame opens in a new "
             "tab.")
        .def("show_text_hints", &w::show_text_hints, "column_index"_a.none(), "text"_a.none(),
             "Show suggestions for `text`, highlighted in the column at `column_index`.")
        .def("_set_initial_user_code", &w::_set_initial_user_code, "code"_a.none())
        .def("_ipython_display_", &w::_ipython_display_)
        .finish(&Wrangler);
}

nb::object create_dataframe_ui(nb::object df, nb::object symbols, nb::object origin,
                               nb::object df_name, nb::object cell_result,
                               nb::object cell_frames, nb::kwargs) {
    nb::object pd = frw::import("pandas");
    if (!nb::isinstance(df, pd.attr("DataFrame")) && !nb::isinstance(df, pd.attr("Series")))
        frw::raise_value_error(nb::str("create_dataframe_ui() needs a pandas.DataFrame, not {}")
                                   .format(df.type().attr("__name__")));
    if (symbols.is_none())
        symbols = nb::dict();
    nb::object FrameManager = frw::from("frondwise.frame_manager", "FrameManager");
    nb::object fm = FrameManager(df, "symbols"_a = symbols, "df_name"_a = df_name,
                                 "cell_result"_a = cell_result, "cell_frames"_a = cell_frames);
    nb::object section = module_attr("TabSection")(fm);
    nb::object wrangler = Wrangler.get()("frame_manager"_a = fm, "parent_tabs"_a = section);
    section.attr("add_tab")(wrangler, "closable"_a = false);
    frw::from("frondwise.helper.ui_framework", "add_exploration_tab")(section);
    return section;
}

} // namespace wrangler


NB_MODULE(wrangler, m) {
    namespace w = wrangler;
    frw::init_module(m);
    m.attr("widgets") = frw::import("ipywidgets");
    nb::object framework = frw::import("frondwise.helper.ui_framework");
    for (const char *name : {"Viewable", "TabViewable", "TabSection", "Transformation"})
        m.attr(name) = framework.attr(name);
    nb::object outlets = frw::import("frondwise.helper.gui_outlets");
    for (const char *name :
         {"WindowWithLoaderAndErrorModal", "error_widget", "notification", "_release_left_behind"})
        m.attr(name) = outlets.attr(name);
    m.attr("FocusFrame") = frw::from("frondwise.widgets.focus_frame", "FocusFrame");
    w::define_Grid(m);
    w::define_SideWindow(m);
    w::define_HistoryView(m);
    w::define_ColumnView(m);
    w::define_Wrangler(m);
    w::define_registry(m);
    m.def("create_dataframe_ui", &w::create_dataframe_ui, "df"_a.none(),
          "symbols"_a.none() = nb::none(), "origin"_a.none() = nb::none(),
          "df_name"_a.none() = nb::none(), "cell_result"_a.none() = false,
          "cell_frames"_a.none() = nb::none(), nb::arg("kwargs"),
          "The interactive interface of `df`: a TabSection whose first tab is the main "
          "window. cell_result: `df` is the value the notebook cell displayed, held by no "
          "variable (the cell's code then binds `df_name` to it). cell_frames: the frames "
          "the namespace held when the cell ran (frondwise.frame_manager.cell_frames).");
}
