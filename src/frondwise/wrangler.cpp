// The main window of one frame's interface: the frame's name, a grid with the
// first rows, a toolbar (undo, redo, history, export, add a step), a
// searchable menu over the registered transformations and the side window in
// which step forms, their loader, error modal and insight show.
//
// The grid widget also carries the live code export to the browser, which
// writes it into the notebook cell that displayed the interface.
#include "frw.hpp"

#include <vector>
#include <string>
#include <cmath>

#include <algorithm>

namespace {

using frw::truthy;
using frw::escape;

frw::ClassRef Grid, SideWindow, HistoryView, ExportView, Wrangler;

nb::object this_module() { return frw::import("frondwise.wrangler"); }
nb::object widgets() { return frw::import("ipywidgets"); }
nb::object partial(nb::handle fn, nb::handle a) { return frw::partial(fn, a); }
nb::object partial2(nb::handle fn, nb::handle a, nb::handle b) {
    return frw::import("functools").attr("partial")(fn, a, b);
}

bool has_class(nb::handle widget, const char *name) {
    return nb::cast<bool>(widget.attr("_dom_classes").attr("__contains__")(name));
}

// ---------------------------------------------------------------- Grid

// The rows the grid shows: at most kGridRows, fewer for wide frames, so that
// what it sends grows neither with the frame's rows nor beyond kGridCells
// cells (but always at least kGridMinRows rows).
constexpr long kGridRows = 100;
constexpr long kGridMinRows = 5;
constexpr long kGridCells = 50000;

long grid_rows(long n_columns) {
    if (n_columns <= 0)
        return kGridRows;
    return std::max(kGridMinRows, std::min(kGridRows, kGridCells / n_columns));
}

void grid_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::no_positional("Grid.__init__", args);
    frw::super(Grid, self).attr("__init__")(**kwargs);
    self.attr("rows") = nb::list();
    self.attr("add_class")("frondwise-grid");
    self.attr("_initial_user_code_callbacks") = frw::callback_dispatcher();
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
}

nb::list strings(nb::handle values) {
    nb::list out;
    for (nb::handle v : values)
        out.append(nb::str(v));
    return out;
}

// Float cells as pandas shows a column of them: six decimals with the
// trailing zeros that every value has trimmed (keeping one), or scientific
// notation for the whole column when a value is 1e6 or more, or nonzero
// below 1e-6; missing values read `missing`.
nb::list float_texts(nb::handle values, nb::handle is_missing, const char *missing) {
    std::vector<double> v;
    std::vector<bool> na;
    for (nb::handle x : values)
        v.push_back(PyFloat_AsDouble(x.ptr()));
    if (PyErr_Occurred())
        throw nb::python_error();
    for (nb::handle m : is_missing)
        na.push_back(frw::truthy(m));
    bool scientific = false;
    for (size_t i = 0; i < v.size(); ++i) {
        double a = std::fabs(v[i]);
        if (!na[i] && std::isfinite(a) && (a >= 1e6 || (a > 0 && a < 1e-6)))
            scientific = true;
    }
    std::vector<std::string> texts(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        if (na[i])
            texts[i] = missing;
        else if (std::isnan(v[i]))
            texts[i] = "NaN";
        else if (std::isinf(v[i]))
            texts[i] = v[i] > 0 ? "inf" : "-inf";
        else {
            // Python's own float formatting, as format(value, ".6f") / ".6e".
            char *text = PyOS_double_to_string(v[i], scientific ? 'e' : 'f', 6, 0, nullptr);
            if (!text)
                throw nb::python_error();
            texts[i] = text;
            PyMem_Free(text);
        }
    }
    if (!scientific) {
        auto finite = [&](size_t i) { return !na[i] && std::isfinite(v[i]); };
        for (;;) {
            bool any = false, all_trimmable = true;
            for (size_t i = 0; i < v.size(); ++i) {
                if (!finite(i))
                    continue;
                any = true;
                const std::string &t = texts[i];
                if (t.size() < 3 || t.back() != '0' || t[t.size() - 2] == '.')
                    all_trimmable = false;
            }
            if (!any || !all_trimmable)
                break;
            for (size_t i = 0; i < v.size(); ++i)
                if (finite(i))
                    texts[i].pop_back();
        }
    }
    nb::list out;
    for (const std::string &t : texts)
        out.append(nb::str(t.c_str()));
    return out;
}

// The texts of a column's cells: floats as pandas shows them (a shared
// precision), everything else as str() of the value.
nb::list column_texts(nb::object column) {
    nb::object dtype = column.attr("dtype");
    if (nb::cast<std::string>(nb::str(dtype.attr("kind"))) == "f") {
        bool numpy_float = frw::is_instance(dtype, frw::from("numpy", "dtype"));
        nb::object values = column.attr("to_numpy")(
            "dtype"_a = "float64", "na_value"_a = frw::from("numpy", "nan"));
        return float_texts(values.attr("tolist")(), column.attr("isna")().attr("tolist")(),
                           numpy_float ? "NaN" : "<NA>");
    }
    return strings(column.attr("tolist")());
}

// Shows the first rows and every column of `df`. Cell values travel as
// text; the browser puts them into the table as text, never as markup.
void grid_set_frame(nb::object self, nb::object df) {
    nb::list columns, dtypes, index, rows;
    long row_count = 0;
    if (!df.is_none()) {
        row_count = (long) nb::len(nb::object(df.attr("index")));
        columns = strings(df.attr("columns"));
        dtypes = strings(df.attr("dtypes"));
        long shown = grid_rows((long) nb::len(columns));
        nb::object head = df.attr("iloc")[frw::import("builtins").attr("slice")(shown)];
        index = strings(head.attr("index"));
        long n_rows = (long) nb::len(index), n_columns = (long) nb::len(columns);
        std::vector<nb::list> texts;
        nb::object iloc = head.attr("iloc");
        nb::object all = frw::import("builtins").attr("slice")(nb::none());
        for (long j = 0; j < n_columns; ++j)
            texts.push_back(column_texts(iloc[nb::make_tuple(all, j)]));
        for (long i = 0; i < n_rows; ++i) {
            nb::list row;
            for (long j = 0; j < n_columns; ++j)
                row.append(texts[j][i]);
            rows.append(row);
        }
    }
    // The rows travel as one JSON text: cheaper to send than nested lists.
    nb::object rows_json = frw::import("json").attr("dumps")(rows, "ensure_ascii"_a = false);
    self.attr("rows") = rows;
    nb::object hold = self.attr("hold_sync")();
    hold.attr("__enter__")();
    try {
        self.attr("columns") = columns;
        self.attr("dtypes") = dtypes;
        self.attr("index") = index;
        self.attr("rows_json") = rows_json;
        self.attr("row_count") = row_count;
    } catch (...) {
        hold.attr("__exit__")(nb::none(), nb::none(), nb::none());
        throw;
    }
    hold.attr("__exit__")(nb::none(), nb::none(), nb::none());
}

void grid_handle_message(nb::object self, nb::object, nb::object content, nb::object) {
    if (frw::message_type(content) != "frw_initial_user_code")
        return;
    nb::object code = content.attr("get")("code", "");
    if (nb::isinstance<nb::str>(code))
        self.attr("_initial_user_code_callbacks")(code);
}

// ---------------------------------------------------------------- SideWindow

void side_close_clicked(nb::object window, nb::object) { window.attr("close_views")(); }
void side_back_clicked(nb::object window, nb::object) { window.attr("pop_view")(); }

void side_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(SideWindow, self).attr("__init__")(*args, **kwargs);
    self.attr("add_class")("frondwise-side-window");
    self.attr("add_class")("frondwise-hidden");
}

void side_compose(nb::object self) {
    nb::object glyphs = frw::import("frondwise.widgets.glyph_button");
    if (!nb::hasattr(self, "back_button")) {
        nb::object back = glyphs.attr("BackButton")();
        back.attr("add_class")("frondwise-side-window-back");
        back.attr("on_click")(partial(nb::cpp_function(&side_back_clicked), self));
        self.attr("back_button") = back;
        nb::object close = glyphs.attr("CloseButton")();
        close.attr("add_class")("frondwise-side-window-close");
        close.attr("on_click")(partial(nb::cpp_function(&side_close_clicked), self));
        self.attr("close_button") = close;
    }
    nb::object header = widgets().attr("HBox")(
        nb::make_tuple(self.attr("back_button"), self.attr("title_html"), self.attr("close_button")));
    header.attr("add_class")("frondwise-side-window-header");
    self.attr("children") = nb::make_tuple(header, self.attr("loader"), self.attr("error_modal"),
                                           self.attr("content_box"));
}

// A step's form comes with its code preview and, below it, its insight.
void side_set_content(nb::object self, nb::object widget) {
    nb::list children;
    children.append(widget);
    nb::object view = self.attr("current_view")();
    if (!view.is_none()) {
        for (const char *name : {"code_preview_group", "_frw_transformation_insight_outlet"}) {
            nb::object extra = nb::getattr(view, name, nb::none());
            if (!extra.is_none())
                children.append(extra);
        }
    }
    self.attr("content_box").attr("children") = children;
}

void side_show(nb::object self) {
    self.attr("remove_class")("frondwise-hidden");
    size_t n = nb::len(nb::object(self.attr("_views")));
    nb::object back = self.attr("back_button");
    if (n > 1)
        back.attr("remove_class")("frondwise-hidden");
    else
        back.attr("add_class")("frondwise-hidden");
}

void side_close_views(nb::object self) {
    self.attr("_views") = nb::list();
    self.attr("hide_error")();
    self.attr("content_box").attr("children") = nb::tuple();
    self.attr("hide")();
}

// ---------------------------------------------------------------- History and export views

void history_render(nb::object self) {
    self.attr("set_title")("History");
    self.attr("set_content")(self.attr("frame_manager").attr("render_steps")());
}

void export_render(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    nb::object code = fm.attr("get_transformations_code")();
    self.attr("set_title")("Export");
    nb::object w = widgets();
    if (nb::len(code) == 0) {
        self.attr("set_content")(w.attr("HTML")(
            "There is no code to export yet. Please add some transformations."));
        return;
    }
    nb::object listing = w.attr("HTML")(
        nb::str("<pre class=\"frondwise-code-listing\">{}</pre>").attr("format")(escape(code)));
    nb::object copy = frw::from("frondwise.widgets.clipboard_button", "ClipboardButton")(
        "description"_a = "Copy code", "copy_string"_a = code);
    self.attr("set_content")(copy, listing);
}

// ---------------------------------------------------------------- registry

nb::object registry() { return this_module().attr("_transformations"); }

void register_transformation(nb::object name, nb::object cls) {
    if (!nb::isinstance<nb::str>(name))
        frw::raise_type_error("The name of a transformation has to be a str, not " +
                              frw::type_name(name));
    if (nb::len(nb::str(name).attr("strip")()) == 0)
        frw::raise_value_error("The name of a transformation must not be empty");
    nb::object Transformation = frw::from("frondwise.helper.ui_framework", "Transformation");
    nb::object builtins = frw::import("builtins");
    if (!nb::isinstance(cls, builtins.attr("type")) ||
        !truthy(builtins.attr("issubclass")(cls, Transformation)))
        frw::raise_type_error("register_transformation() needs a subclass of Transformation, not " +
                              frw::repr(cls));
    registry()[name] = cls;
}

bool unregister_transformation(nb::object name) {
    nb::dict r = nb::borrow<nb::dict>(registry());
    if (!r.contains(name))
        return false;
    PyDict_DelItem(r.ptr(), name.ptr());
    return true;
}

nb::object registered_transformations() {
    return nb::steal(PyDict_Copy(registry().ptr()));
}

// ---------------------------------------------------------------- Wrangler

// Runs a control's action; a failure is shown in the side window instead of
// being lost in the widget's callback machinery.
void run_shown(nb::object wrangler, const char *method, nb::object arg = nb::object()) {
    try {
        if (arg.is_valid())
            wrangler.attr(method)(arg);
        else
            wrangler.attr(method)();
    } catch (nb::python_error &e) {
        nb::object error = nb::borrow(e.value());
        nb::object side = wrangler.attr("side_window_outlet");
        side.attr("show")();
        side.attr("show_error")(frw::from("frondwise.helper.gui_outlets", "error_widget")(error));
    }
}

void undo_clicked(nb::object w, nb::object) { run_shown(w, "_undo"); }
void redo_clicked(nb::object w, nb::object) { run_shown(w, "_redo"); }
void history_clicked(nb::object w, nb::object) { run_shown(w, "show_history"); }
void export_clicked(nb::object w, nb::object) { run_shown(w, "show_export"); }
void add_step_clicked(nb::object w, nb::object) { run_shown(w, "toggle_step_menu"); }
void step_clicked(nb::object w, nb::object name, nb::object) { run_shown(w, "open_step", name); }
void search_changed(nb::object w, nb::object) { run_shown(w, "_update_step_menu"); }
void search_submitted(nb::object w, nb::object) { run_shown(w, "_open_first_step"); }
// A click on a column of the overview opens "Filter rows" for that column.
void glimpse_column_clicked(nb::object w, nb::object column) {
    try {
        nb::object RowFilter = frw::from("frondwise.transformations.row_filter", "RowFilter");
        w.attr("display_transformation")(
            RowFilter("frame_manager"_a = w.attr("frame_manager"), "column"_a = column));
    } catch (nb::python_error &e) {
        nb::object error = nb::borrow(e.value());
        nb::object side = w.attr("side_window_outlet");
        side.attr("show")();
        side.attr("show_error")(frw::from("frondwise.helper.gui_outlets", "error_widget")(error));
    }
}
void initial_code_received(nb::object w, nb::object code) {
    w.attr("_set_initial_user_code")(code);
}

void wrangler_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(Wrangler, self).attr("__init__")(*args, **kwargs);
    nb::object fm = self.attr("frame_manager");
    if (fm.is_none())
        frw::raise(frw::from("frondwise.helper.error", "FrondwiseError"),
                   "The main window needs a dataframe: create it with <code>df=...</code> or "
                   "<code>frame_manager=...</code>.");
    nb::object w = widgets();
    nb::object Button = frw::from("frondwise.widgets.button", "Button");
    nb::object Text = frw::from("frondwise.widgets.text", "Text");

    nb::object grid = Grid.get()();
    grid.attr("on_initial_user_code")(partial(nb::cpp_function(&initial_code_received), self));
    self.attr("grid") = grid;
    self.attr("side_window_outlet") = SideWindow.get()();
    self.attr("_history_view") = HistoryView.get()("frame_manager"_a = fm);
    self.attr("_export_view") = ExportView.get()("frame_manager"_a = fm);
    self.attr("_shown_state") = nb::none();

    nb::object title = w.attr("HTML")();
    title.attr("add_class")("frondwise-wrangler-title");
    self.attr("title_html") = title;
    auto button = [&](const char *description, const char *icon, void (*fn)(nb::object, nb::object),
                      const char *css) {
        nb::object b = Button("description"_a = description, "icon"_a = icon,
                              "on_click"_a = partial(nb::cpp_function(fn), self));
        b.attr("add_class")(css);
        return b;
    };
    self.attr("undo_button") = button("Undo", "undo", &undo_clicked, "frondwise-undo-button");
    self.attr("redo_button") = button("Redo", "repeat", &redo_clicked, "frondwise-redo-button");
    self.attr("history_button") =
        button("History", "history", &history_clicked, "frondwise-history-button");
    self.attr("export_button") = button("Export", "download", &export_clicked, "frondwise-export-button");
    nb::object add = button("Add step", "plus", &add_step_clicked, "frondwise-add-step-button");
    add.attr("remove_class")("frondwise-button-secondary");
    add.attr("add_class")("frondwise-button-primary");
    self.attr("add_step_button") = add;

    nb::object search = Text("placeholder"_a = "Search steps",
                             "on_change"_a = partial(nb::cpp_function(&search_changed), self),
                             "on_submit"_a = partial(nb::cpp_function(&search_submitted), self));
    search.attr("add_class")("frondwise-step-search");
    self.attr("step_search") = search;
    nb::object items = w.attr("VBox")();
    items.attr("add_class")("frondwise-step-menu-items");
    self.attr("step_menu_items") = items;
    nb::object menu = frw::from("frondwise.widgets.focus_frame", "FocusFrame")(
        nb::make_tuple(search, items));
    menu.attr("add_class")("frondwise-step-menu");
    menu.attr("add_class")("frondwise-hidden");
    self.attr("step_menu") = menu;

    nb::list tools;
    tools.append(title);
    for (const char *name :
         {"add_step_button", "undo_button", "redo_button", "history_button", "export_button"})
        tools.append(self.attr(name));
    nb::object toolbar = w.attr("HBox")(tools);
    toolbar.attr("add_class")("frondwise-toolbar");
    self.attr("toolbar") = toolbar;
    nb::object body = w.attr("HBox")(nb::make_tuple(grid, self.attr("side_window_outlet")));
    body.attr("add_class")("frondwise-wrangler-body");
    self.attr("body") = body;
    // Column overview below the grid and the side window: one glimpse row per
    // column of the current frame, updated in df_did_change.
    self.attr("glimpse") =
        frw::from("frondwise.widgets.glimpse", "GlimpsePanel")("frame_manager"_a = fm);
    self.attr("glimpse").attr("on_column_click")(
        partial(nb::cpp_function(&glimpse_column_clicked), self));

    fm.attr("register_wrangler")(self);
    self.attr("_refresh")();
}

void wrangler_render(nb::object self) {
    self.attr("_shown_state") = nb::none();
    self.attr("_refresh")();
    self.attr("set_content")(self.attr("toolbar"), self.attr("step_menu"), self.attr("body"),
                             self.attr("glimpse"));
}

// Brings title, grid and buttons to the frame manager's state; nothing is
// sent when that state did not change since the last refresh.
void wrangler_refresh(nb::object self) {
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
    std::string size;
    if (!df.is_none()) {
        nb::object shape = df.attr("shape");
        size = nb::cast<std::string>(
            nb::str("{:,} rows &times; {:,} columns").attr("format")(shape[0], shape[1]));
    }
    self.attr("title_html").attr("value") =
        nb::str("<b>{}</b> <span class=\"frondwise-wrangler-size\">{}</span>")
            .attr("format")(escape(name), size.c_str());
    self.attr("undo_button").attr("disabled") = !undo;
    self.attr("redo_button").attr("disabled") = !redo;
    self.attr("set_title")(name);
}

void update_glimpse(nb::object wrangler) { wrangler.attr("glimpse").attr("update")(); }

void wrangler_df_did_change(nb::object self) {
    self.attr("_refresh")();
    // The column overview counts values; it follows the step in the
    // background instead of holding the step up.
    frw::from("frondwise.helper.executor", "execute_asynchronously")(
        nb::cpp_function(&update_glimpse), self);
    self.attr("_history_view").attr("update")();
    self.attr("_export_view").attr("update")();
}

void wrangler_display_transformation(nb::object self, nb::object transformation) {
    transformation.attr("render_in")(self.attr("side_window_outlet"));
}

void wrangler_undo(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    if (truthy(fm.attr("undo_is_possible")()))
        fm.attr("undo")();
}

void wrangler_redo(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    if (truthy(fm.attr("redo_is_possible")()))
        fm.attr("redo")();
}

void wrangler_show_history(nb::object self) {
    self.attr("_history_view").attr("render_in")(self.attr("side_window_outlet"));
}

void wrangler_show_export(nb::object self) {
    self.attr("_export_view").attr("render_in")(self.attr("side_window_outlet"));
}

void wrangler_toggle_step_menu(nb::object self) {
    nb::object menu = self.attr("step_menu");
    if (has_class(menu, "frondwise-hidden")) {
        self.attr("_update_step_menu")();
        menu.attr("remove_class")("frondwise-hidden");
    } else {
        menu.attr("add_class")("frondwise-hidden");
    }
}

// Transformation plug-ins, listed by the `name` they declare: the package's
// own (frondwise.transformation_plugins) and every plug-in class defined
// outside the package, e.g. in a notebook cell.
nb::dict plugin_steps() {
    nb::dict entries;
    try {
        frw::import("frondwise.transformation_plugins");
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ImportError))
            throw;
    }
    nb::object base = frw::from("frondwise.plugins", "TransformationPlugin");
    nb::list pending = nb::list(base.attr("__subclasses__")());
    nb::set seen;
    while (nb::len(pending)) {
        nb::object cls = pending.attr("pop")(0);
        if (seen.contains(cls))
            continue;
        seen.add(cls);
        for (nb::handle sub : cls.attr("__subclasses__")())
            pending.append(sub);
        nb::object name = cls.attr("__dict__").attr("get")("name");
        if (!nb::isinstance<nb::str>(name) || nb::len(name) == 0 ||
            nb::cast<std::string>(name) == "TO BE OVERRIDEN")
            continue;
        std::string module = nb::cast<std::string>(nb::str(cls.attr("__module__")));
        bool own_plugin = module.rfind("frondwise.transformation_plugins.", 0) == 0;
        bool outside = module.rfind("frondwise.", 0) != 0 && module != "frondwise";
        if (own_plugin || outside)
            entries[name] = cls;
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
    nb::dict plugins = nb::borrow<nb::dict>(this_module().attr("plugin_steps")());
    for (auto [name, cls] : plugins)
        entries[name] = cls;
    nb::dict r = nb::borrow<nb::dict>(registry());
    for (auto [name, cls] : r)
        entries[name] = cls;
    return entries;
}

// The menu's labels that hold every word of the search, in menu order.
nb::list matching_steps(nb::object self) {
    nb::object query = nb::str(self.attr("step_search").attr("value")).attr("lower")().attr("split")();
    nb::list names;
    nb::list all = nb::list(menu_entries().attr("keys")());
    for (nb::handle name : all) {
        nb::object lower = nb::str(name).attr("lower")();
        bool ok = true;
        for (nb::handle word : query)
            if (!truthy(lower.attr("__contains__")(word))) {
                ok = false;
                break;
            }
        if (ok)
            names.append(name);
    }
    return names;
}

void wrangler_update_step_menu(nb::object self) {
    nb::object Button = frw::from("frondwise.widgets.button", "Button");
    nb::list items;
    for (nb::handle name : matching_steps(self)) {
        nb::object b = Button("description"_a = name, "style"_a = nb::none(),
                              "on_click"_a = partial2(nb::cpp_function(&step_clicked), self, name));
        b.attr("add_class")("frondwise-step-menu-item");
        items.append(b);
    }
    if (nb::len(items) == 0) {
        nb::object none = widgets().attr("HTML")("No matching step");
        none.attr("add_class")("frondwise-step-menu-empty");
        items.append(none);
    }
    self.attr("step_menu_items").attr("children") = items;
}

void wrangler_open_step(nb::object self, nb::object name) {
    self.attr("step_menu").attr("add_class")("frondwise-hidden");
    nb::dict entries = menu_entries();
    if (!entries.contains(name))
        frw::raise(frw::from("frondwise.helper.error", "FrondwiseError"),
                   "The step <b>" + nb::cast<std::string>(escape(name)) +
                       "</b> is not available any more.");
    nb::object cls = entries[name];
    if (nb::isinstance<nb::tuple>(cls))
        cls = frw::import(nb::cast<std::string>(cls[0]).c_str()).attr(nb::str(cls[1]));
    nb::object step = cls("frame_manager"_a = self.attr("frame_manager"));
    self.attr("display_transformation")(step);
}

void wrangler_open_first_step(nb::object self) {
    nb::list names = matching_steps(self);
    if (nb::len(names))
        self.attr("open_step")(names[0]);
}

void wrangler_set_initial_user_code(nb::object self, nb::object code) {
    nb::object fm = self.attr("frame_manager");
    nb::object known = fm.attr("get_initial_user_code")();
    if (known.is_none() || !truthy(known))
        fm.attr("set_initial_user_code")(code);
}

void wrangler_display(nb::object self, nb::args, nb::kwargs) {
    nb::object section = self.attr("parent_tabs");
    if (section.is_none()) {
        section = frw::from("frondwise.helper.ui_framework", "TabSection")(self.attr("frame_manager"));
        self.attr("parent_tabs") = section;
        section.attr("add_tab")(self, "closable"_a = false);
    }
    frw::from("IPython.display", "display")(section);
}

nb::object create_dataframe_ui(nb::object df, nb::object symbols, nb::object origin,
                               nb::object df_name, nb::kwargs) {
    nb::object pd = frw::import("pandas");
    if (!nb::isinstance(df, pd.attr("DataFrame")) && !nb::isinstance(df, pd.attr("Series")))
        frw::raise_value_error("create_dataframe_ui() needs a pandas.DataFrame, not " +
                               frw::type_name(df));
    if (symbols.is_none())
        symbols = nb::dict();
    nb::object FrameManager = frw::from("frondwise.frame_manager", "FrameManager");
    nb::object fm = FrameManager(df, "symbols"_a = symbols, "df_name"_a = df_name);
    nb::object section = frw::from("frondwise.helper.ui_framework", "TabSection")(fm);
    nb::object wrangler = Wrangler.get()("frame_manager"_a = fm, "parent_tabs"_a = section);
    section.attr("add_tab")(wrangler, "closable"_a = false);
    return section;
}

} // namespace

NB_MODULE(wrangler, m) {
    frw::init_module(m);
    nb::object ipywidgets = frw::import("ipywidgets");
    nb::object traitlets = frw::import("traitlets");
    nb::object framework = frw::import("frondwise.helper.ui_framework");
    nb::object outlets = frw::import("frondwise.helper.gui_outlets");
    m.attr("_transformations") = nb::dict();

    auto synced = [](nb::object trait) { return trait.attr("tag")("sync"_a = true); };
    frw::ClassBuilder(m, "Grid", ipywidgets.attr("DOMWidget"),
                      "The table of a frame's first rows and all its columns. It also carries "
                      "the live code export to the notebook cell that shows it.")
        .widget_names("FrwGridView", "FrwGridModel")
        .attr("columns", synced(traitlets.attr("List")()))
        .attr("dtypes", synced(traitlets.attr("List")()))
        .attr("index", synced(traitlets.attr("List")()))
        .attr("rows_json", synced(traitlets.attr("Unicode")("[]")))
        .attr("row_count", synced(traitlets.attr("Int")(0)))
        .def("__init__", &grid_init)
        .def("set_frame", &grid_set_frame, "df"_a.none(), "Show the first rows of `df`.")
        .def("_handle_message_from_js", &grid_handle_message, "widget"_a.none(),
             "content"_a.none(), "buffers"_a.none() = nb::none())
        .callback_registrar("on_initial_user_code", "_initial_user_code_callbacks",
                            "Add or remove a callback that gets the code the notebook cell "
                            "held before the interface wrote into it.")
        .finish(&Grid, /*register_widget=*/true);

    frw::ClassBuilder(m, "SideWindow", outlets.attr("WindowWithLoaderAndErrorModal"),
                      "The main window's side window: step forms with their code preview and "
                      "insight, the history and the export; a back and a close button.")
        .def("__init__", &side_init)
        .def("_compose", &side_compose)
        .def("set_content", &side_set_content, "widget"_a.none())
        .def("show", &side_show)
        .def("close_views", &side_close_views, "Close every view and hide the window.")
        .finish(&SideWindow);

    frw::ClassBuilder(m, "HistoryView", framework.attr("Viewable"), "The list of executed steps.")
        .def("render", &history_render)
        .finish(&HistoryView);

    frw::ClassBuilder(m, "ExportView", framework.attr("Viewable"),
                      "The code of all steps, with a button that copies it.")
        .def("render", &export_render)
        .finish(&ExportView);

    frw::ClassBuilder(m, "Wrangler", framework.attr("TabViewable"),
                      "The main window of a dataframe's interface.")
        .def("__init__", &wrangler_init)
        .def("render", &wrangler_render)
        .def("_refresh", &wrangler_refresh)
        .def("df_did_change", &wrangler_df_did_change,
             "Show the frame manager's current dataframe.")
        .def("display_transformation", &wrangler_display_transformation, "transformation"_a.none(),
             "Show a transformation's form in the side window.")
        .def("_undo", &wrangler_undo)
        .def("_redo", &wrangler_redo)
        .def("show_history", &wrangler_show_history)
        .def("show_export", &wrangler_show_export)
        .def("toggle_step_menu", &wrangler_toggle_step_menu)
        .def("_update_step_menu", &wrangler_update_step_menu)
        .def("open_step", &wrangler_open_step, "name"_a.none(),
             "Open the form of the registered transformation `name` in the side window.")
        .def("_open_first_step", &wrangler_open_first_step)
        .def("_set_initial_user_code", &wrangler_set_initial_user_code, "code"_a.none())
        .def("_ipython_display_", &wrangler_display)
        .finish(&Wrangler);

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
    m.def("create_dataframe_ui", &create_dataframe_ui, "df"_a.none(),
          "symbols"_a.none() = nb::none(), "origin"_a.none() = nb::none(),
          "df_name"_a.none() = nb::none(), nb::arg("kwargs"),
          "The interactive interface of `df`: a TabSection whose first tab is the main "
          "window.");
}
