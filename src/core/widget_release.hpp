// The widgets a view made, and closing them in the kernel once nothing shows
// or keeps them: ipywidgets holds every widget it ever opened until it is
// closed, so a form that is closed and forgotten would otherwise stay in the
// kernel (and in every page that restores the kernel's widgets) for good.
//
// What a view made is what its attributes reach, and what it drew: widgets
// through their attributes (their traits among them) and through lists,
// tuples, sets and dicts. A walk never enters a window or an interface's tab
// section, which own their widgets themselves, nor any other object (another
// view, the frame manager, a frame): what those hold is theirs. Widgets that
// something else still reaches (the window's new content, the views it keeps,
// the steps of the history, the modules and classes that define the views,
// the package's modules, the user's variables, IPython's output cache) are
// never closed; ipywidgets' own table of every open widget keeps none of them.
#pragma once

#include "frw.hpp"

#include <unordered_set>

namespace frw::widget_release {

// The widgets that a set of starting points reaches.
class Reach {
  public:
    // With `whole_interfaces`, a walk also enters what a view's walk leaves
    // to their owners: windows, tab sections, views (their steps among them)
    // and frame managers, but no namespace such an object holds; it takes
    // all an interface is made of.
    explicit Reach(bool whole_interfaces = false);
    // Walks from `obj`: a widget, or a container of widgets.
    void add(nb::handle obj);
    // Never walks into `obj` (a namespace that something holds: what its
    // names hold is not the holder's). Call before the walks.
    void skip(nb::handle obj);
    // Walks from the attributes of `obj` (its __dict__), for an object that is
    // itself no widget: a view.
    void add_attributes(nb::handle obj);
    // The widgets that the class `cls` and its bases hold as class
    // attributes, and the widgets of the modules that define them: pieces
    // that every instance shares.
    void add_class_widgets(nb::handle cls);
    // The widgets that the package's modules and classes hold.
    void add_package_widgets();
    // The widgets that the names of a namespace (a dict) hold, themselves or
    // in a small container; with `module_name`, also those of the classes the
    // module of that name defines there.
    void add_names(nb::handle names, nb::handle module_name = nb::none());
    // The widgets that the variables of a user's namespace hold, as
    // add_names, but not IPython's own names (its output cache, its input
    // history).
    void add_user_names(nb::handle names);
    // The widgets that the values of IPython's output cache hold (Out, _,
    // __, ___, _<n>), each value as add_names reads it: the cache keeps a
    // cell's value as a variable does.
    void add_output_cache();
    bool reaches(nb::handle widget) const;
    // Whether add_names walks from `value`: a widget, an interface's part
    // (with `whole_interfaces`) or a small container.
    bool may_hold(nb::handle value) const;
    // The widgets reached, each once, a container before what it holds.
    const nb::list &widgets() const { return found_; }
    // With `whole_interfaces`: the views, windows and frame managers reached,
    // and the namespaces they hold, which the walk did not enter.
    const nb::list &objects() const { return objects_; }
    const nb::list &namespaces() const { return namespaces_; }
    // ipywidgets' table of every open widget.
    const nb::object &open_widgets() const { return instances_; }
    bool is_widget(nb::handle obj) const;

  private:
    void walk(nb::handle start);
    // Whether `obj` is a view, a window or a frame manager (with
    // `whole_interfaces` only).
    bool is_interface_part(nb::handle obj) const;
    void add_module(nb::handle module);
    void add_class_attributes(nb::handle cls);
    nb::object widget_class_, stops_, instances_, parts_;
    std::unordered_set<PyObject *> seen_, modules_seen_;
    nb::list found_, objects_, namespaces_;
};

// Closes the open widgets of the list `widgets`, each after those of them
// that name it in their state, but none that an open widget besides them
// names, nor what such a widget names in turn: no open widget ever names a
// closed one. The closes run on the thread that serves the kernel's
// messages: at once where this is that thread (or no kernel runs),
// otherwise at its loop's next turn, so that a state asked for there (a
// page that loads, a cell) is never read while its parts close. Returns how
// many it closed at once.
size_t close_in_order(nb::handle widgets);

// Closes the widgets of `candidates` that `kept` does not reach and that are
// still open (close_in_order); returns how many it closed at once.
size_t close_unkept(const Reach &candidates, const Reach &kept);

// Closes what `dropped` (a widget, or a container of widgets) reaches and
// `holder` no longer does: a part of a form that another took the place of,
// or a row the user removed. `holder` is the form, or the widget that held
// the part; the package's shared pieces stay open.
void close_dropped(nb::handle dropped, nb::handle holder);

// `box.children = children`, then the children it had before are closed as
// parts that `holder` dropped (close_dropped).
void replace_children(nb::handle box, nb::handle children, nb::handle holder);

// The attribute of an output's widget (an interface's tab section, or the
// box in which a displayed frame shows its table and interface) that lists
// the outputs showing it: for each, the id of the notebook cell whose run
// displayed it, or None where no cell is known. ui_framework keeps it.
inline constexpr const char SHOWN_BY[] = "_frw_outputs";

// Whether an output of the notebook shows `widget` (SHOWN_BY lists one).
bool is_shown(nb::handle widget);

// Closes the widgets of the interface that the output widget `top` showed,
// once that output left the notebook: all that `top` reaches through its
// windows, views, steps and frame managers, except what something else
// keeps: the user's variables, IPython's output cache, the package's
// modules, the classes of its views and their modules, every interface an
// output still shows with all it reaches (what it shares with `top` among
// it), and every other open interface, its history among it. Returns how
// many were closed.
size_t release_interface(nb::handle top);

// The names that keep open what remains of the interface `top` after its
// release (less what `also_kept`, the rest of an interface, reaches):
// (holder, name, value) for each of the user's variables (as add_user_names
// reads them), each place of IPython's output cache (a namespace, the
// output history or the display hook's attributes, with the name or number
// under which it keeps a cell's value), or each name of a namespace its
// frame managers read, whose value reaches a widget of it that is still
// open. Once such a name holds another value, or none, releasing `top`
// again gives back what the name kept.
nb::list held_by_names(nb::handle top, nb::handle also_kept = nb::none());

// Closes what the window of a tab that left its section (`tab_window`: its
// view, its tab, what its page showed) reaches, except what the rest of the
// interface (`section`) and everything release_interface spares keep: a
// closed tab gives back what it alone holds. Returns how many were closed.
size_t release_tab(nb::handle tab_window, nb::handle section);

// Whether the widgets of `view` were given back: its tab closed, its
// interface released (both mark it), or it left its window for good. A
// background job of the view builds nothing then; one that finishes after
// it showed its result calls give_back_if_released.
bool is_released(nb::handle view);

// Called by a background job of `view` once it has shown `built`: where the
// view was given back meanwhile, its release may have walked the view before
// the job filled it, so what the job built, and what else the view's
// attributes hold open, is closed now (but the pieces the view's class and
// the package share). A release marks a view before it closes anything and
// closes in rounds, so a job that shows its result first and looks at the
// mark after never leaves a widget open.
void give_back_if_released(nb::handle view, nb::handle built);

// Opens again the closed widgets that the attributes of `view` reach, each
// after the widgets its state refers to: a view whose widgets were closed can
// be shown again as it was.
void reopen(nb::handle view);

} // namespace frw::widget_release
