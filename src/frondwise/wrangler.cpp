// The main window of one frame's interface: the frame's name, a grid with the
// first rows, a toolbar (undo, redo, history, export, add a step), a
// searchable menu over the registered transformations and the side window in
// which step forms, their loader, error modal and insight show. The grid, the
// column's view, the side window and the menus (with the step registry) are
// in the headers beside this file.
#include "wrangler_column_view.hpp"
#include "wrangler_grid.hpp"
#include "wrangler_menus.hpp"
#include "wrangler_side_window.hpp"

namespace wrangler {

// ---------------------------------------------------------------- Wrangler

void undo_clicked(nb::object w, nb::object) { run_shown(w, "_undo"); }
void redo_clicked(nb::object w, nb::object) { run_shown(w, "_redo"); }
void history_clicked(nb::object w, nb::object) { run_shown(w, "show_history"); }
void export_clicked(nb::object w, nb::object) { run_shown(w, "show_export"); }
void pivot_clicked(nb::object w, nb::object) { run_shown(w, "show_pivot_grid"); }
void summary_clicked(nb::object w, nb::object) { run_shown(w, "show_summary"); }
void chart_clicked(nb::object w, nb::object) { run_shown(w, "open_chart_builder"); }
// A click on a column of the overview opens the column's own view.
void glimpse_column_clicked(nb::object w, nb::object column) {
    try {
        w.attr("display_transformation")(ColumnView.get()(
            "frame_manager"_a = w.attr("frame_manager"), "column"_a = column));
    } catch (nb::python_error &e) {
        show_failure(w, e);
    }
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

namespace main_window {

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
