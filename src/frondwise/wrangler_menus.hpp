// The main window's menus: the step menu, searchable over the steps the
// package, its plug-ins and the registry offer, and the "Load data" menu of
// the loader plug-ins. Part of the wrangler module (included by wrangler.cpp
// only).
#pragma once

#include "wrangler_common.hpp"
#include "widget_release.hpp"

namespace wrangler {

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

// ---------------------------------------------------------------- the menus' controls

void wish_clicked(nb::object w, nb::object) { run_shown(w, "open_wish_form"); }
void add_step_clicked(nb::object w, nb::object) { run_shown(w, "toggle_step_menu"); }
void step_clicked(nb::object w, nb::object name, nb::object) { run_shown(w, "open_step", name); }
void search_changed(nb::object w, nb::object) { run_shown(w, "_update_step_menu"); }
void search_submitted(nb::object w, nb::object) { run_shown(w, "_open_first_step"); }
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
void load_data_clicked(nb::object w, nb::object) { run_shown(w, "toggle_load_menu"); }
void loader_clicked(nb::object w, nb::object name, nb::object) {
    run_shown(w, "open_loader", name);
}

namespace main_window {

const char *const WISH_LABEL = "Not found what you're looking for?";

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
} // namespace main_window

} // namespace wrangler
