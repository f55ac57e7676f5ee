#include "widget_release.hpp"

#include <unordered_map>
#include <vector>

namespace frw::widget_release {

namespace {

bool is_plain_value(PyObject *p) {
    return p == Py_None || PyUnicode_CheckExact(p) || PyLong_CheckExact(p) ||
           PyFloat_CheckExact(p) || PyBool_Check(p) || PyBytes_CheckExact(p);
}

// A copy of a mapping (a class's attributes, sys.modules) to iterate over.
nb::dict as_dict(nb::handle mapping) { return nb::borrow<nb::dict>(builtin("dict")(mapping)); }

bool is_open(nb::handle widget) {
    return !nb::getattr(widget, "comm", nb::none()).is_none();
}

nb::object tab_section_class() { return from("frondwise.helper.ui_framework", "TabSection"); }

// Calls `visit(holder, key, value)` for each place where IPython's output
// cache keeps a cell's value: the output history (Out, _oh) by the cell's
// number, the names _, __, ___ and _<n> of the user's namespace, and the
// display hook's own _, __ and ___, which it moves on into the namespace with
// the next value. Each holder is a dict, and `holder.get(key) is value` for
// as long as the cache keeps the value there. Walks copies: the kernel may
// bind names meanwhile.
template <class Visit> void for_each_cached_value(Visit &&visit) {
    nb::object shell = from("IPython", "get_ipython")();
    if (shell.is_none())
        return;
    nb::object names = nb::getattr(shell, "user_ns", nb::none());
    if (!PyDict_Check(names.ptr()))
        return;
    PyObject *history = nullptr;
    for (const char *name : {"_oh", "Out"}) {
        PyObject *outputs = PyDict_GetItemString(names.ptr(), name); // borrowed
        if (outputs == nullptr || !PyDict_Check(outputs) || outputs == history)
            continue;
        history = outputs;
        for (auto [number, value] : as_dict(nb::handle(outputs)))
            visit(nb::handle(outputs), number, value);
    }
    for (auto [name, value] : as_dict(names))
        if (is_output_cache_name(name))
            visit(names, name, value);
    nb::object hook = nb::getattr(nb::getattr(shell, "displayhook", nb::none()), "__dict__",
                                  nb::none());
    if (!PyDict_Check(hook.ptr()))
        return;
    for (const char *name : {"_", "__", "___"}) {
        PyObject *value = PyDict_GetItemString(hook.ptr(), name); // borrowed
        if (value != nullptr)
            visit(hook, nb::str(name), nb::borrow(value));
    }
}

} // namespace

Reach::Reach(bool whole_interfaces) {
    widget_class_ = from("ipywidgets", "Widget");
    nb::object window = from("frondwise.helper.gui_outlets", "Window");
    if (whole_interfaces)
        parts_ = nb::make_tuple(window, from("frondwise.helper.ui_framework", "Viewable"),
                                from("frondwise.frame_manager", "FrameManager"));
    else
        stops_ = nb::make_tuple(window, tab_section_class());
    // ipywidgets' own table of every open widget, which the module of the
    // widget classes holds: what it holds is no piece that anything keeps.
    instances_ = from("ipywidgets.widgets.widget", "_instances");
    seen_.insert(instances_.ptr());
}

bool Reach::is_interface_part(nb::handle obj) const {
    return parts_.is_valid() && !is_plain_value(obj.ptr()) && is_instance(obj, parts_);
}

bool Reach::is_widget(nb::handle obj) const {
    return !is_plain_value(obj.ptr()) && is_instance(obj, widget_class_);
}

void Reach::walk(nb::handle start) {
    std::vector<nb::object> pending{nb::borrow(start)};
    while (!pending.empty()) {
        nb::object obj = std::move(pending.back());
        pending.pop_back();
        PyObject *p = obj.ptr();
        if (is_plain_value(p))
            continue;
        if (PyList_Check(p) || PyTuple_Check(p) || PyAnySet_Check(p)) {
            if (seen_.insert(p).second)
                for (nb::handle item : obj)
                    pending.push_back(nb::borrow(item));
        } else if (PyDict_Check(p)) {
            // A namespace (a module's or the user's globals) is no part of
            // what holds it: its widgets belong to its names.
            if (!seen_.insert(p).second || PyDict_GetItemString(p, "__builtins__") != nullptr)
                continue;
            PyObject *key, *value;
            Py_ssize_t position = 0;
            while (PyDict_Next(p, &position, &key, &value))
                pending.push_back(nb::borrow(value));
        } else if (is_widget(obj)) {
            if ((stops_.is_valid() && is_instance(obj, stops_)) || !seen_.insert(p).second)
                continue;
            found_.append(obj);
            nb::object attributes = nb::getattr(obj, "__dict__", nb::none());
            if (!attributes.is_none())
                pending.push_back(attributes);
        } else if (is_interface_part(obj)) {
            if (!seen_.insert(p).second)
                continue;
            objects_.append(obj);
            // The namespace of a frame manager or a loader is the user's.
            nb::object symbols = nb::getattr(obj, "symbols", nb::none());
            if (PyDict_Check(symbols.ptr()) && seen_.insert(symbols.ptr()).second)
                namespaces_.append(symbols);
            nb::object attributes = nb::getattr(obj, "__dict__", nb::none());
            if (!attributes.is_none())
                pending.push_back(attributes);
        }
    }
}

void Reach::add(nb::handle obj) { walk(obj); }

void Reach::skip(nb::handle obj) { seen_.insert(obj.ptr()); }

void Reach::add_attributes(nb::handle obj) {
    if (is_widget(obj)) {
        walk(obj);
        return;
    }
    nb::object attributes = nb::getattr(obj, "__dict__", nb::none());
    if (!attributes.is_none())
        walk(attributes);
}

// The widgets a class holds as class attributes (its own, not its bases').
void Reach::add_class_attributes(nb::handle cls) {
    // The type's own dict, read without a copy; a static builtin type may
    // keep none there.
    PyObject *attributes = reinterpret_cast<PyTypeObject *>(cls.ptr())->tp_dict;
    if (attributes == nullptr)
        return;
    PyObject *key, *value;
    Py_ssize_t position = 0;
    while (PyDict_Next(attributes, &position, &key, &value))
        if (is_widget(value))
            walk(value);
}

// A list, tuple, set or dict that a module or namespace holds is searched for
// widgets up to this size (a table of pieces a plug-in shares); larger ones
// hold data.
const Py_ssize_t NAMED_CONTAINER_LIMIT = 1000;

bool Reach::may_hold(nb::handle value) const {
    PyObject *p = value.ptr();
    bool container = PyList_Check(p) || PyTuple_Check(p) || PyAnySet_Check(p) || PyDict_Check(p);
    return is_widget(value) || is_interface_part(value) ||
           (container && PyObject_Size(p) <= NAMED_CONTAINER_LIMIT);
}

void Reach::add_names(nb::handle names, nb::handle module_name) {
    PyObject *key, *value;
    Py_ssize_t position = 0;
    while (PyDict_Next(names.ptr(), &position, &key, &value)) {
        nb::handle item(value);
        if (may_hold(item))
            walk(item);
        else if (!module_name.is_none() && PyType_Check(value) &&
                 nb::getattr(item, "__module__", nb::none()).equal(module_name))
            add_class_attributes(item);
    }
}

void Reach::add_user_names(nb::handle names) {
    PyObject *key, *value;
    Py_ssize_t position = 0;
    while (PyDict_Next(names.ptr(), &position, &key, &value))
        if (may_hold(nb::handle(value)) && !is_shell_name(nb::handle(key)))
            walk(nb::handle(value));
}

void Reach::add_output_cache() {
    for_each_cached_value([this](nb::handle, nb::handle, nb::handle value) {
        if (may_hold(value))
            walk(value);
    });
}

// The widgets a module holds, and those its classes hold; each module once.
void Reach::add_module(nb::handle module) {
    if (!PyModule_Check(module.ptr()) || !modules_seen_.insert(module.ptr()).second)
        return;
    add_names(nb::handle(PyModule_GetDict(module.ptr())),
              nb::getattr(module, "__name__", nb::none()));
}

void Reach::add_class_widgets(nb::handle cls) {
    nb::object modules = import("sys").attr("modules");
    for (nb::handle base : cls.attr("__mro__")) {
        add_class_attributes(base);
        nb::object module = modules.attr("get")(nb::getattr(base, "__module__", nb::none()));
        if (!module.is_none())
            add_module(module);
    }
}

void Reach::add_package_widgets() {
    nb::object package = nb::str("frondwise"), inside = nb::str("frondwise.");
    PyObject *modules = PySys_GetObject("modules"); // borrowed
    if (modules == nullptr || !PyDict_Check(modules))
        return;
    // A copy: importing while walking would change the dict.
    for (auto [name, module] : as_dict(nb::handle(modules))) {
        if (!nb::isinstance<nb::str>(name))
            continue;
        if (name.equal(package) || truthy(name.attr("startswith")(inside)))
            add_module(module);
    }
}

bool Reach::reaches(nb::handle widget) const { return seen_.count(widget.ptr()) > 0; }

namespace {

// The widgets that the synced state of `widget` names: what get_state()
// writes as a reference to another widget, at any depth of a list, tuple
// or dict (a box's children, a layout, a style). Traits never set hold no
// widget yet.
void named_in_state(const Reach &reach, nb::handle widget, std::vector<nb::handle> &out) {
    nb::object attributes = nb::getattr(widget, "__dict__", nb::none());
    if (!PyDict_Check(attributes.ptr()))
        return;
    PyObject *values = PyDict_GetItemString(attributes.ptr(), "_trait_values"); // borrowed
    if (values == nullptr || !PyDict_Check(values))
        return;
    PyObject *keys = PyDict_GetItemString(values, "keys"); // the synced traits' names
    if (keys == nullptr || !PyList_Check(keys))
        return;
    std::vector<PyObject *> pending;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys); ++i) {
        PyObject *value = PyDict_GetItem(values, PyList_GET_ITEM(keys, i)); // borrowed
        if (value != nullptr)
            pending.push_back(value);
    }
    while (!pending.empty()) {
        PyObject *p = pending.back();
        pending.pop_back();
        if (is_plain_value(p))
            continue;
        if (PyList_Check(p) || PyTuple_Check(p)) {
            for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(p); ++i)
                pending.push_back(PySequence_Fast_GET_ITEM(p, i));
        } else if (PyDict_Check(p)) {
            PyObject *key, *value;
            Py_ssize_t position = 0;
            while (PyDict_Next(p, &position, &key, &value))
                pending.push_back(value);
        } else if (reach.is_widget(nb::handle(p))) {
            out.push_back(nb::handle(p));
        }
    }
}

// The loop of the thread that serves the kernel's messages, where this is
// another thread (a background job's) and a kernel runs; otherwise None.
nb::object loop_elsewhere() {
    nb::object threading = import("threading");
    if (threading.attr("current_thread")().is(threading.attr("main_thread")()))
        return nb::none();
    nb::object ipython = import("sys").attr("modules").attr("get")("IPython");
    if (ipython.is_none())
        return nb::none();
    nb::object shell = ipython.attr("get_ipython")();
    return nb::getattr(nb::getattr(shell, "kernel", nb::none()), "io_loop", nb::none());
}

// close_in_order's closes, on the kernel's message thread (its loop calls
// it), where a failure has no caller left to hear of it.
void close_handed_on(nb::list widgets) {
    try {
        close_in_order(widgets);
    } catch (nb::python_error &e) {
        e.discard_as_unraisable("frondwise: closing widgets");
    }
}

} // namespace

// A closed widget's id is gone, so an open widget whose state names it can
// no longer tell its state: get_state() fails, and a page that loads, which
// asks the kernel for the state of every open widget, gets none. A release
// therefore closes whole subtrees or nothing: a widget that an open widget
// outside the release names stays open, and so does all its own state names.
// Within the subtrees a widget closes only after every widget that names it.
// The closes run on the thread that serves the kernel's messages, between
// two of them: a page or a cell that asks for states there never reads a
// state while its parts close, as it would while a background job closed
// them (a box read as open whose child closes before it is written).
size_t close_in_order(nb::handle widgets) {
    nb::object loop = loop_elsewhere();
    if (!loop.is_none()) {
        nb::list handed_on;
        for (nb::handle widget : widgets)
            handed_on.append(widget);
        loop.attr("add_callback")(nb::cpp_function(&close_handed_on), handed_on);
        return 0;
    }
    Reach reach;
    std::unordered_set<PyObject *> closing;
    for (nb::handle widget : widgets)
        if (is_open(widget))
            closing.insert(widget.ptr());
    if (closing.empty())
        return 0;
    // What `widget`'s state names of the widgets to close stays open.
    std::vector<nb::handle> named, staying;
    auto keep_named = [&](nb::handle widget) {
        named.clear();
        named_in_state(reach, widget, named);
        for (nb::handle part : named)
            if (closing.count(part.ptr()))
                staying.push_back(part);
    };
    nb::object open_widgets = builtin("list")(reach.open_widgets().attr("values")());
    for (nb::handle widget : open_widgets)
        if (!closing.count(widget.ptr()))
            keep_named(widget);
    while (!staying.empty()) {
        nb::handle widget = staying.back();
        staying.pop_back();
        if (closing.erase(widget.ptr()) != 0)
            keep_named(widget);
    }
    // The order: each widget after those of the release that name it.
    std::vector<nb::handle> order;
    std::unordered_map<PyObject *, std::vector<nb::handle>> parts;
    std::unordered_map<PyObject *, size_t> namers;
    std::unordered_set<PyObject *> listed;
    for (nb::handle widget : widgets) {
        if (!closing.count(widget.ptr()) || !listed.insert(widget.ptr()).second)
            continue;
        order.push_back(widget);
        named.clear();
        named_in_state(reach, widget, named);
        std::vector<nb::handle> &own = parts[widget.ptr()];
        for (nb::handle part : named)
            if (closing.count(part.ptr()) && !part.is(widget)) {
                own.push_back(part);
                ++namers[part.ptr()];
            }
    }
    std::vector<nb::handle> ready;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (namers[it->ptr()] == 0)
            ready.push_back(*it);
    std::unordered_set<PyObject *> done;
    size_t closed = 0;
    auto close = [&](nb::handle widget) {
        done.insert(widget.ptr());
        if (is_open(widget)) {
            widget.attr("close")();
            ++closed;
        }
    };
    while (!ready.empty()) {
        nb::handle widget = ready.back();
        ready.pop_back();
        close(widget);
        for (nb::handle part : parts[widget.ptr()])
            if (--namers[part.ptr()] == 0)
                ready.push_back(part);
    }
    // Widgets that name each other in a ring have no first one.
    for (nb::handle widget : order)
        if (!done.count(widget.ptr()))
            close(widget);
    return closed;
}

size_t close_unkept(const Reach &candidates, const Reach &kept) {
    nb::list closing;
    for (nb::handle widget : candidates.widgets())
        if (!kept.reaches(widget) && is_open(widget))
            closing.append(widget);
    if (nb::len(closing) == 0)
        return 0;
    return close_in_order(closing);
}

void close_dropped(nb::handle dropped, nb::handle holder) {
    Reach candidates;
    candidates.add(dropped);
    Reach kept;
    kept.add_attributes(holder);
    // Most often the holder keeps all it showed (a part drawn again with
    // the same pieces): then the walk of the package is spared.
    bool any = false;
    for (nb::handle widget : candidates.widgets())
        any = any || (!kept.reaches(widget) && is_open(widget));
    if (!any)
        return;
    kept.add_class_widgets(holder.type());
    kept.add_package_widgets();
    close_unkept(candidates, kept);
}

namespace {

// Marks the views of `candidates` that `kept` does not reach as given back
// (is_released).
void mark_released(const Reach &candidates, const Reach &kept) {
    nb::object views = from("frondwise.helper.ui_framework", "Viewable");
    for (nb::handle obj : candidates.objects())
        if (!kept.reaches(obj) && is_instance(obj, views))
            obj.attr("_frw_released") = true;
}

// One round of closing what `top` reaches: all but what the user's variables,
// the package, the classes of what it reaches and every other open interface
// keep, and what `also_kept` (an interface that `top` was part of) reaches.
size_t release_once(nb::handle top, nb::handle also_kept) {
    Reach candidates(true);
    candidates.add(top);
    Reach kept(true);
    if (!also_kept.is_none())
        kept.add(also_kept);
    // The user's variables, and the namespaces the interface's frame managers
    // read, which may be others.
    kept.add_user_names(from("frondwise.setup.user_symbols", "get_user_symbols")());
    for (nb::handle symbols : candidates.namespaces())
        kept.add_user_names(symbols);
    kept.add_output_cache();
    std::unordered_set<PyObject *> classes;
    for (const nb::list *reached : {&candidates.widgets(), &candidates.objects()})
        for (nb::handle obj : *reached)
            if (classes.insert(obj.type().ptr()).second)
                kept.add_class_widgets(obj.type());
    kept.add_package_widgets();
    // The other interfaces: each one an output shows, with all it reaches
    // (also what it shares with `top`: a step held in a variable, a view
    // shown twice), and each open one that `top` does not reach.
    nb::object sections = tab_section_class();
    nb::object open_widgets = builtin("list")(candidates.open_widgets().attr("values")());
    for (nb::handle widget : open_widgets)
        if (!widget.is(top) && (is_shown(widget) || (is_instance(widget, sections) &&
                                                     !candidates.reaches(widget))))
            kept.add(widget);
    mark_released(candidates, kept);
    return close_unkept(candidates, kept);
}

// Closes in rounds: an interface built in the background may join the
// output while its widgets are being closed, and a job may publish into a
// view before it is marked: what `top` reaches after a round of closing is
// closed in the next one.
size_t release_in_rounds(nb::handle top, nb::handle also_kept) {
    size_t closed = 0;
    for (size_t round = release_once(top, also_kept); round > 0;
         round = release_once(top, also_kept))
        closed += round;
    return closed;
}

} // namespace

size_t release_interface(nb::handle top) { return release_in_rounds(top, nb::none()); }

size_t release_tab(nb::handle tab_window, nb::handle section) {
    return release_in_rounds(tab_window, section);
}

nb::list held_by_names(nb::handle top, nb::handle also_kept) {
    nb::list holders;
    Reach parts(true);
    if (!also_kept.is_none()) {
        // What the rest of the interface reaches is not top's to hold.
        Reach rest(true);
        rest.add(also_kept);
        for (nb::handle widget : rest.widgets())
            parts.skip(widget);
        for (nb::handle obj : rest.objects())
            parts.skip(obj);
    }
    parts.add(top);
    std::vector<nb::handle> open_parts;
    for (nb::handle widget : parts.widgets())
        if (is_open(widget))
            open_parts.push_back(widget);
    if (open_parts.empty())
        return holders;
    // Whether a value reaches an open part, for each value once (the output
    // cache holds a value under several names); the map keeps each value.
    std::unordered_map<PyObject *, std::pair<nb::object, bool>> holds;
    auto note = [&](nb::handle names, nb::handle name, nb::handle value) {
        auto known = holds.find(value.ptr());
        if (known == holds.end()) {
            Reach held(true);
            bool reaches = false;
            if (held.may_hold(value)) {
                held.add(value);
                for (nb::handle widget : open_parts)
                    if ((reaches = held.reaches(widget)))
                        break;
            }
            known = holds.emplace(value.ptr(), std::make_pair(nb::borrow(value), reaches)).first;
        }
        if (known->second.second)
            holders.append(nb::make_tuple(names, name, value));
    };
    nb::list namespaces;
    namespaces.append(from("frondwise.setup.user_symbols", "get_user_symbols")());
    for (nb::handle symbols : parts.namespaces())
        if (!symbols.is(namespaces[0]))
            namespaces.append(symbols);
    for (nb::handle names : namespaces)
        // A copy: the kernel may bind names meanwhile.
        for (auto [name, value] : as_dict(names))
            if (!is_shell_name(name))
                note(names, name, value);
    for_each_cached_value(note);
    return holders;
}

bool is_shown(nb::handle widget) {
    nb::object outputs = nb::getattr(widget, SHOWN_BY, nb::none());
    return PyList_Check(outputs.ptr()) && PyList_GET_SIZE(outputs.ptr()) > 0;
}

bool is_released(nb::handle view) {
    // The mark is True itself: an object that answers every attribute (a
    // stand-in for a view) is no view given back.
    return nb::getattr(view, "_frw_released", nb::none()).ptr() == Py_True;
}

void give_back_if_released(nb::handle view, nb::handle built) {
    if (!is_released(view))
        return;
    Reach candidates;
    candidates.add(built);
    candidates.add_attributes(view);
    Reach kept;
    kept.add_class_widgets(view.type());
    kept.add_package_widgets();
    close_unkept(candidates, kept);
}

void replace_children(nb::handle box, nb::handle children, nb::handle holder) {
    nb::object before = box.attr("children");
    box.attr("children") = children;
    close_dropped(before, holder);
}

namespace {

// Opens `widget` after the closed widgets its traits hold (a box's children,
// its layout), so that its state names only open widgets.
void open_after_its_parts(const Reach &reach, nb::handle widget,
                          std::unordered_set<PyObject *> &done) {
    if (!done.insert(widget.ptr()).second || is_open(widget))
        return;
    std::vector<nb::object> pending{widget.attr("_trait_values")};
    std::unordered_set<PyObject *> seen;
    while (!pending.empty()) {
        nb::object obj = std::move(pending.back());
        pending.pop_back();
        PyObject *p = obj.ptr();
        if (!seen.insert(p).second)
            continue;
        if (PyList_Check(p) || PyTuple_Check(p) || PyAnySet_Check(p)) {
            for (nb::handle item : obj)
                pending.push_back(nb::borrow(item));
        } else if (PyDict_Check(p)) {
            for (auto [key, value] : nb::borrow<nb::dict>(obj))
                pending.push_back(nb::borrow(value));
        } else if (reach.is_widget(obj)) {
            open_after_its_parts(reach, obj, done);
        }
    }
    widget.attr("open")();
    // close() hides the widget's display method behind an instance attribute.
    nb::object attributes = widget.attr("__dict__");
    if (truthy(attributes.attr("__contains__")("_repr_mimebundle_")))
        nb::delattr(widget, "_repr_mimebundle_");
}

} // namespace

void reopen(nb::handle view) {
    Reach reach;
    reach.add_attributes(view);
    std::unordered_set<PyObject *> done;
    for (nb::handle widget : reach.widgets())
        open_after_its_parts(reach, widget, done);
}

} // namespace frw::widget_release
