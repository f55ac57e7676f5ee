// TabSection (the tabs of one frame's interface) and OutletManager (the pool
// of empty, already displayed pages the tabs fill).
#pragma once

#include "failure_report.hpp"
#include "ui_framework_base.hpp"
#include "widget_release.hpp"

#include <unordered_set>

namespace ui_framework {

// ---------------------------------------------------------------- an interface's output

// Interfaces whose output left the notebook, and tabs closed, while a
// variable of the user's or IPython's output cache kept them (or a part of
// them): `_held_interfaces.records` lists (widget, holders, section): the
// output's widget (or the closed tab's window), the (holder, name, value)
// that keep it (held_by_names), and for a tab the section it left (else
// None). After each cell that drops a value they kept (a name rebound or
// deleted, the cache flushed or moved on), what the value alone kept is
// released. The list stands in a namespace object, which the walks of a
// release do not enter: the record keeps nothing open.
inline nb::list held_records() {
    return nb::borrow<nb::list>(module_attr("_held_interfaces").attr("records"));
}

inline void note_held(nb::handle widget, nb::handle section = nb::none()) {
    nb::list records = held_records();
    nb::list kept;
    for (nb::handle record : records)
        if (!record[0].is(widget))
            kept.append(record);
    nb::list holders = frw::widget_release::held_by_names(widget, section);
    if (nb::len(holders) > 0)
        kept.append(nb::make_tuple(widget, holders, section));
    records.attr("__setitem__")(nb::slice(nb::none(), nb::none(), nb::none()), kept);
    if (nb::len(kept) == 0)
        return;
    nb::object shell = frw::from("IPython", "get_ipython")();
    if (shell.is_none())
        return;
    nb::object events = shell.attr("events");
    nb::object hook = module_attr("_release_held_interfaces");
    nb::object registered = events.attr("callbacks").attr("get")("post_run_cell", nb::list());
    if (!truthy(registered.attr("__contains__")(hook)))
        events.attr("register")("post_run_cell", hook);
}

// Whether the holders of a record (a list of (holder, name, value)) still
// hold every value they held. The holders that still hold theirs are left in
// the list: where another keeps the same value (the cache's `_` moved on,
// `_<n>` still holds it), nothing more is to be given back.
inline bool still_held(nb::handle holders) {
    nb::list left;
    std::unordered_set<PyObject *> before, after;
    for (nb::handle holder : holders) {
        before.insert(holder[2].ptr());
        if (holder[0].attr("get")(holder[1], nb::none()).is(holder[2])) {
            left.append(holder);
            after.insert(holder[2].ptr());
        }
    }
    holders.attr("__setitem__")(nb::slice(nb::none(), nb::none(), nb::none()), left);
    return after.size() == before.size();
}

// The handler of IPython's post_run_cell: what a name alone kept of an
// interface or a closed tab is released once the name holds something else.
inline void release_held_interfaces(nb::args) {
    try {
        nb::list records = nb::borrow<nb::list>(frw::builtin("list")(held_records()));
        for (nb::handle record : records) {
            if (still_held(record[1]))
                continue;
            nb::handle widget = record[0], section = record[2];
            if (section.is_none())
                frw::widget_release::release_interface(widget);
            else
                frw::widget_release::release_tab(widget, section);
            note_held(widget, section);
        }
    } catch (nb::python_error &e) {
        // Closing is clean-up: the notebook shows what it should either way,
        // and a widget left open only takes room.
        frw_helper::report_failure(e.value(),
                                   "frondwise: closing the widgets of a removed output failed");
    }
}

// An interface shown again (a variable displayed anew) is no longer one whose
// output left.
inline void forget_held(nb::handle widget) {
    nb::list records = held_records();
    for (size_t i = nb::len(records); i-- > 0;)
        if (nb::object(records[i])[0].is(widget))
            records.attr("pop")(i);
}

// The outputs that show an interface are listed on the output's widget (the
// interface's tab section, or the box of a displayed frame), in its
// attribute SHOWN_BY: for each, the id of the notebook cell whose run
// displayed it, or None where no cell is known (a display outside a cell's
// run, or into an Output widget, which shows it in the output of another
// cell). While it lists one, no release of another interface closes what the
// interface reaches. The page's "output_removed" empties it; a later run of
// the same cell that does not display the widget again takes that cell off,
// as a cell's run replaces its outputs: the kernel knows it whether or not
// the page is still there to say so (a page reloaded right after the run).
// `_interface_outputs` notes the cell run under way (`run`, IPython's
// ExecutionResult) and the widgets it displayed (`shown`); a namespace
// object, which the walks of a release do not enter.

// The cell run under way, or None.
inline nb::object current_run(nb::handle shell) {
    if (shell.is_none())
        return nb::none();
    return nb::getattr(nb::getattr(shell, "displayhook", nb::none()), "exec_result", nb::none());
}

// The id of the cell of the run `run`, or None: the page sends one with
// each cell it runs.
inline nb::object cell_of(nb::handle run) {
    nb::object cell = nb::getattr(nb::getattr(run, "info", nb::none()), "cell_id", nb::none());
    return nb::isinstance<nb::str>(cell) && nb::len(cell) > 0 ? cell : nb::none();
}

// Whether what is displayed now goes into an ipywidgets Output rather than
// the cell's output: inside `with out:` (the page puts the outputs of the
// request that `out.msg_id` names into `out`) or `out.append_display_data`.
inline bool into_output_widget(nb::handle shell) {
    nb::object Output = frw::from("ipywidgets", "Output");
    nb::object appending = Output.attr("append_display_data").attr("__code__");
    for (nb::object frame = frw::import("sys").attr("_getframe")(); !frame.is_none();
         frame = frame.attr("f_back"))
        if (frame.attr("f_code").is(appending))
            return true;
    nb::object get_parent = nb::getattr(shell, "get_parent", nb::none());
    if (get_parent.is_none())
        return false;
    nb::object parent = get_parent();
    if (!nb::isinstance<nb::dict>(parent))
        return false;
    nb::object header = parent.attr("get")("header");
    if (!nb::isinstance<nb::dict>(header))
        return false;
    nb::object request = header.attr("get")("msg_id");
    if (!nb::isinstance<nb::str>(request) || nb::len(request) == 0)
        return false;
    nb::object open = frw::from("ipywidgets.widgets.widget", "_instances");
    for (nb::handle widget : frw::builtin("list")(open.attr("values")()))
        if (nb::isinstance(widget, Output) &&
            nb::getattr(widget, "msg_id", nb::none()).equal(request))
            return true;
    return false;
}

inline nb::list outputs_of(nb::handle widget) {
    nb::object outputs = nb::getattr(widget, frw::widget_release::SHOWN_BY, nb::none());
    if (!nb::isinstance<nb::list>(outputs)) {
        outputs = nb::list();
        nb::setattr(widget, frw::widget_release::SHOWN_BY, outputs);
    }
    return nb::borrow<nb::list>(outputs);
}

// Whether two entries of SHOWN_BY (a cell's id, or None) name one cell.
inline bool same_cell(nb::handle a, nb::handle b) {
    return a.is(b) || (!a.is_none() && !b.is_none() && a.equal(b));
}

inline bool lists(nb::handle outputs, nb::handle cell) {
    for (nb::handle entry : outputs)
        if (same_cell(entry, cell))
            return true;
    return false;
}

inline bool holds_widget(nb::handle widgets, nb::handle widget) {
    for (nb::handle entry : widgets)
        if (entry.is(widget))
            return true;
    return false;
}

// Lists the output that shows `widget` now, as the cell run under way (if
// any) displayed it.
inline void note_output_of_run(nb::object widget) {
    nb::object shell = frw::from("IPython", "get_ipython")();
    nb::object run = current_run(shell);
    nb::object cell = run.is_none() || into_output_widget(shell) ? nb::none() : cell_of(run);
    nb::list outputs = outputs_of(widget);
    if (!lists(outputs, cell))
        outputs.append(cell);
    if (cell.is_none())
        return;
    nb::object state = module_attr("_interface_outputs");
    if (!state.attr("run").is(run)) {
        state.attr("run") = run;
        state.attr("shown") = nb::list();
    }
    state.attr("shown").attr("append")(widget);
    nb::object events = shell.attr("events");
    nb::object hook = module_attr("_release_replaced_outputs");
    nb::object registered = events.attr("callbacks").attr("get")("post_run_cell", nb::list());
    if (!truthy(registered.attr("__contains__")(hook)))
        events.attr("register")("post_run_cell", hook);
}

// Notes that an output shows the interface of `widget` (its display).
inline void note_output(nb::object widget) {
    try {
        note_output_of_run(widget);
    } catch (nb::python_error &e) {
        // The note is bookkeeping: the interface shows either way, and
        // without it a later release may close what it shares.
        frw_helper::report_failure(e.value(), "frondwise: noting an interface's output failed");
    }
}

// Closes the interface whose output widget is `widget`, no output showing
// it any more, but what something else keeps; what a variable or IPython's
// output cache keeps goes once they hold something else.
inline void release_removed(nb::handle widget) {
    try {
        frw::widget_release::release_interface(widget);
        note_held(widget);
    } catch (nb::python_error &e) {
        // Closing is clean-up: the notebook shows what it should either way,
        // and a widget left open only takes room.
        frw_helper::report_failure(e.value(),
                                   "frondwise: closing the widgets of a removed output failed");
    }
}

// The handler of IPython's post_run_cell: the outputs that earlier runs of
// the cell displayed are gone, but where this run displayed the same widget
// again; an interface that no output shows any more is released.
inline void release_replaced_outputs(nb::object result) {
    nb::object state = module_attr("_interface_outputs");
    nb::object shown_now = state.attr("run").is(result) ? state.attr("shown") : nb::list();
    state.attr("run") = nb::none();
    state.attr("shown") = nb::list();
    nb::object cell = cell_of(result);
    if (cell.is_none())
        return;
    try {
        nb::object open = frw::from("ipywidgets.widgets.widget", "_instances");
        for (nb::handle widget : frw::builtin("list")(open.attr("values")())) {
            nb::object outputs = nb::getattr(widget, frw::widget_release::SHOWN_BY, nb::none());
            if (!nb::isinstance<nb::list>(outputs) || !lists(outputs, cell) ||
                holds_widget(shown_now, widget))
                continue;
            nb::list left;
            for (nb::handle output : outputs)
                if (!same_cell(output, cell))
                    left.append(output);
            outputs.attr("__setitem__")(nb::slice(nb::none(), nb::none(), nb::none()), left);
            if (nb::len(left) == 0)
                release_removed(widget);
        }
    } catch (nb::python_error &e) {
        // Closing is clean-up: the notebook shows what it should either way,
        // and a widget left open only takes room.
        frw_helper::report_failure(e.value(),
                                   "frondwise: closing the widgets of a replaced output failed");
    }
}

// What the page says of an output that shows an interface (`widget` is the
// output's own widget): "output_removed" once no output of the page shows it
// any more (its cell ran again, its outputs were cleared, the cell was
// deleted). The interface's widgets are then closed, unless something else
// keeps them.
inline void interface_output_message(nb::object widget, nb::object content, nb::object) {
    if (frw::message_type(content) != "output_removed")
        return;
    outputs_of(widget).attr("clear")();
    release_removed(widget);
}

// ---------------------------------------------------------------- TabSection

namespace tab_section {

// Tab callbacks, bound to their section and window with functools.partial.
inline void activate_clicked(nb::object section, nb::object tab_window, nb::object) {
    section.attr("activate_tab")(tab_window);
}
inline void close_clicked(nb::object section, nb::object tab_window, nb::object) {
    section.attr("remove_tab")(tab_window);
}

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("TabSection.__init__", args, kwargs, {{"frame_manager", frw::required()}}, 1,
                  false);
    frw::super(TabSection, self).attr("__init__")();
    self.attr("add_class")("frondwise-ui");
    nb::object fm = p["frame_manager"];
    self.attr("frame_manager") = fm;
    fm.attr("register_tab_section")(self);
    self.attr("tab_windows") = nb::list();
    self.attr("active_window") = nb::none();
    nb::object header = widgets().attr("HBox")();
    header.attr("add_class")("frondwise-tab-header");
    self.attr("header") = header;
    self.attr("main_outlet") = OutletManager.get()();
    self.attr("render")();
    self.attr("children") = nb::make_tuple(header, self.attr("main_outlet"));
    self.attr("on_msg")(module_attr("_interface_output_message"));
}

inline void render(nb::object self) {
    nb::list tabs;
    nb::object windows = self.attr("tab_windows");
    for (nb::handle w : windows)
        tabs.append(w.attr("tab"));
    nb::object header = self.attr("header");
    header.attr("children") = tabs;
    if (nb::len(windows) > 1)
        header.attr("remove_class")("frondwise-hidden");
    else
        header.attr("add_class")("frondwise-hidden");
}

inline void activate_tab(nb::object self, nb::object tab_window) {
    nb::object active = self.attr("active_window");
    // The page hears the classes as they end, one update per widget: a click
    // on the tab already shown must not hide its page for a moment, which
    // would close an open list in it and lose its scroll positions.
    // Held in reverse: the stack lets go of the last first, so the page
    // hears the old tab and page before the new ones, as without holding.
    nb::list touched;
    touched.append(tab_window.attr("outlet"));
    touched.append(tab_window.attr("tab"));
    if (!active.is_none()) {
        touched.append(active.attr("outlet"));
        touched.append(active.attr("tab"));
    }
    nb::object held = frw::from("contextlib", "ExitStack")();
    try {
        for (nb::handle w : touched)
            held.attr("enter_context")(w.attr("hold_sync")());
        if (!active.is_none()) {
            active.attr("tab").attr("remove_class")("frondwise-tab-active");
            active.attr("outlet").attr("add_class")("frondwise-hidden");
        }
        tab_window.attr("tab").attr("add_class")("frondwise-tab-active");
        tab_window.attr("outlet").attr("remove_class")("frondwise-hidden");
    } catch (nb::python_error &) {
        held.attr("close")();
        throw;
    }
    held.attr("close")();
    // The section's state follows the classes even when the view's re-render fails.
    try {
        tab_window.attr("tab_got_selected")();
    } catch (...) {
        self.attr("active_window") = tab_window;
        self.attr("render")();
        throw;
    }
    self.attr("active_window") = tab_window;
    self.attr("render")();
}

inline nb::object _get_new_active_tab_window(nb::object self, nb::object closed) {
    nb::list windows = nb::borrow<nb::list>(self.attr("tab_windows"));
    long old_index = nb::cast<long>(windows.attr("index")(closed));
    long n = (long) nb::len(windows);
    if (old_index >= n - 1)
        return windows[n - 2];
    return windows[old_index + 1];
}

inline void remove_tab(nb::object self, nb::object tab_window) {
    if (tab_window.is(self.attr("active_window"))) {
        nb::list windows = nb::borrow<nb::list>(self.attr("tab_windows"));
        if (nb::len(windows) > 1)
            self.attr("activate_tab")(self.attr("_get_new_active_tab_window")(tab_window));
        else
            // The last tab has no successor: nothing stays active.
            self.attr("active_window") = nb::none();
    }
    tab_window.attr("outlet").attr("children") = nb::list();
    try {
        self.attr("tab_windows").attr("remove")(tab_window);
    } catch (nb::python_error &e) {
        // A tab closed twice (two clicks before the first was handled) is
        // no longer in the list: nothing to remove.
        if (!e.matches(PyExc_ValueError))
            throw;
    }
    self.attr("render")();
    // The closed tab gives back the widgets it alone holds (its view's, its
    // tab's), and what a variable or the output cache keeps of it once they
    // drop it; its page stays in the pool for the next tab.
    try {
        frw::widget_release::release_tab(tab_window, self);
        note_held(tab_window, self);
    } catch (nb::python_error &e) {
        // Closing is clean-up: the section shows what it should either way,
        // and a widget left open only takes room.
        frw_helper::report_failure(e.value(), "frondwise: closing the widgets of a tab failed");
    }
}

// With `activate` false the tab is added behind the active one and its view
// renders when the user first selects it.
inline nb::object add_tab(nb::object self, nb::object viewable, nb::object closable,
                          bool activate) {
    nb::object new_tab = frw::from("frondwise.widgets.tabs", "Tab")("closable"_a = closable);
    nb::object outlet = self.attr("main_outlet").attr("get_new_outlet")();
    nb::object tab_window =
        module_attr("TabWindow")(self, viewable, new_tab, outlet, "activate"_a = activate);
    nb::object partial = frw::import("functools").attr("partial");
    new_tab.attr("on_click")(partial(nb::cpp_function(&activate_clicked), self, tab_window));
    new_tab.attr("on_close")(partial(nb::cpp_function(&close_clicked), self, tab_window));
    if (activate)
        viewable.attr("render_in")(tab_window);
    else
        self.attr("render")();
    return tab_window;
}

inline void register_window(nb::object self, nb::object tab_window) {
    self.attr("tab_windows").attr("append")(tab_window);
}

inline void df_did_change(nb::object self) {
    for (nb::handle w : frw::builtin("list")(self.attr("tab_windows")))
        w.attr("df_did_change")();
}

inline void show_ui(nb::object self) {
    nb::object active = self.attr("active_window");
    if (truthy(active))
        active.attr("tab_got_selected")();
}

// The section's display: the widget view, marked as an interface's output.
inline nb::object _repr_mimebundle_(nb::object self, nb::kwargs kwargs) {
    forget_held(self);
    nb::object data = frw::super(TabSection, self).attr("_repr_mimebundle_")(**kwargs);
    if (data.is_none())
        return data;
    note_output(self);
    return nb::make_tuple(data, frw::interface_output_metadata());
}

} // namespace tab_section

// Every interface of a frame offers its exploration charts in a tab after the
// main window. The tab renders when first selected, so an interface shows as
// fast as without it. `shown` is a view the caller displays in the same
// section: an exploration view needs no second tab.
inline void add_exploration_tab(nb::object section, nb::object shown) {
    nb::object FrameVisualization =
        frw::from("frondwise.views.frame_visualization", "FrameVisualization");
    if (!shown.is_none() && nb::isinstance(shown, FrameVisualization))
        return;
    nb::object view = FrameVisualization("frame_manager"_a = section.attr("frame_manager"),
                                         "parent_tabs"_a = section);
    nb::object window =
        section.attr("add_tab")(view, "closable"_a = false, "activate"_a = false);
    window.attr("set_title")("Exploration");
}

inline void define_TabSection(nb::module_ &m) {
    frw::ClassBuilder(m, "TabSection", widgets().attr("VBox"),
                      "A TabSection has a header with many tabs where the user can switch "
                      "between tabs, and, potentially, close tabs.")
        .def("__init__", &tab_section::init)
        .def("render", &tab_section::render)
        .def("activate_tab", &tab_section::activate_tab, "tab_window"_a.none())
        .def("_get_new_active_tab_window", &tab_section::_get_new_active_tab_window,
             "closed_tab_window"_a.none())
        .def("remove_tab", &tab_section::remove_tab, "tab_window"_a.none())
        .def("add_tab", &tab_section::add_tab, "viewable"_a.none(), "closable"_a.none() = true,
             "activate"_a = true,
             "Add a tab for `viewable` and return its window; with activate=False the tab "
             "is not selected and the view renders when the user first selects it.")
        .def("register_window", &tab_section::register_window, "tab_window"_a.none())
        .def("df_did_change", &tab_section::df_did_change,
             "Notify all tabs that the DataFrame did change")
        .def("show_ui", &tab_section::show_ui, "Show the user interface")
        .def("_repr_mimebundle_", &tab_section::_repr_mimebundle_)
        .finish(&TabSection);
}

// ---------------------------------------------------------------- OutletManager

namespace outlet_manager {

inline nb::object _new_outlets(nb::object) {
    nb::list outlets;
    nb::object VBox = widgets().attr("VBox");
    for (int i = 0; i < 10; ++i)
        outlets.append(VBox());
    return outlets;
}

inline void init(nb::object self) {
    frw::super(OutletManager, self).attr("__init__")();
    nb::object outlets = self.attr("_new_outlets")();
    self.attr("outlets") = outlets;
    self.attr("children") = outlets;
}

inline nb::object _get_index_of_empty_outlet(nb::object self) {
    size_t i = 0;
    for (nb::handle o : self.attr("outlets")) {
        if (nb::len(nb::object(o.attr("children"))) == 0)
            return nb::int_(i);
        ++i;
    }
    return nb::none();
}

// The last outlet of the pool is never handed out: it receives the next
// batch of empty outlets, so the pool grows without re-rendering.
inline nb::object get_new_outlet(nb::object self) {
    long new_index = nb::cast<long>(self.attr("_get_index_of_empty_outlet")());
    nb::list outlets = nb::borrow<nb::list>(self.attr("outlets"));
    if (new_index != (long) nb::len(outlets) - 1)
        return outlets[new_index];
    nb::object batch = self.attr("_new_outlets")();
    outlets[new_index].attr("children") = batch;
    nb::list joined = nb::borrow<nb::list>(frw::builtin("list")(outlets));
    for (nb::handle o : batch)
        joined.append(o);
    self.attr("outlets") = joined;
    return joined[new_index + 1];
}

} // namespace outlet_manager

inline void define_OutletManager(nb::module_ &m) {
    frw::ClassBuilder(m, "OutletManager", widgets().attr("VBox"),
                      "A pool of outlets (empty VBoxes) that are already displayed.\n\n"
                      "In contrast to a single outlet there is no flickering when a widget is "
                      "assigned to some outlet's children, because new, empty widgets are "
                      "added to the children of a still-empty VBox instead of many children "
                      "of one outlet being overwritten.")
        .def("__init__", &outlet_manager::init)
        .def("get_new_outlet", &outlet_manager::get_new_outlet)
        .def("_new_outlets", &outlet_manager::_new_outlets)
        .def("_get_index_of_empty_outlet", &outlet_manager::_get_index_of_empty_outlet)
        .finish(&OutletManager);
}

} // namespace ui_framework
