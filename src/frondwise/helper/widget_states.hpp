// The states of every open widget, as a page that loads asks for them, read
// while the background worker makes widgets. A page (a notebook opened or
// reloaded) asks through ipywidgets' control comm ("request_states"), and
// ipywidgets answers on the kernel's message thread by looping over its live
// table of open widgets (`_instances`): a widget that the worker opens
// meanwhile changes the table under the loop ("dictionary changed size
// during iteration"), the page gets no answer and falls back to asking each
// widget on its own, seconds later, or waits. The answer here is ipywidgets'
// own (the same message, states and buffers), read from a copy of the table
// taken at once: the page gets every widget that was open when it asked, and
// a widget that opens afterwards reaches it by its own comm_open, as any
// other does. A widget in the table has sent its state once already
// (Widget.open reads it before the comm exists), so a widget that the worker
// is still setting up is read as it stands, and its next changes follow by
// its own messages.
//
// The answer goes back on the control comm the request came on. ipywidgets
// sends it on the control comm opened last: where two pages of one kernel
// are open (two tabs, JupyterLab beside Notebook, a reloaded page whose old
// connection lingers), the one that opened first never heard its answer and
// waited out its timeout.
//
// ipywidgets' handler and its get_manager_state (embedding, which loops over
// the same table) are replaced when they are ipywidgets' own and its
// internals are as this code expects; otherwise ipywidgets keeps them.
// executor.cpp installs them when it loads: the worker starts there.
#pragma once

#include "frw.hpp"

namespace frw_helper::widget_states {

inline constexpr const char WIDGET_MODULE[] = "ipywidgets.widgets.widget";

// ipywidgets' table of open widgets (model id -> widget), read at each use;
// None where it is no plain dict.
inline nb::object open_widgets_table() {
    nb::object table = nb::getattr(frw::import(WIDGET_MODULE), "_instances", nb::none());
    return PyDict_CheckExact(table.ptr()) ? table : nb::none();
}

// A copy of the table, made by one C call that runs no Python code between
// its items, so no other thread changes the table while it is copied.
inline nb::dict copy_of(nb::handle table) {
    return nb::steal<nb::dict>(PyDict_Copy(table.ptr()));
}

// Whether a widget of the copy is still open when it is read: one closed
// since (on another thread, or by a state read before it) is left out, as
// the live table would have left it out; the page hears of its close.
inline bool still_open(nb::handle widget) { return !widget.attr("comm").is_none(); }

// The control comm that `msg` came on, as the kernel's comm manager holds
// the comm it names; None where that comm has closed since (its page has
// gone, and hears nothing). A message that names no comm, or a manager whose
// comms cannot be read, is answered on ipywidgets' control comm, as
// ipywidgets answers it.
inline nb::object comm_of_request(nb::handle cls, nb::handle msg) {
    nb::object control = nb::getattr(cls, "_control_comm");
    nb::object content = msg["content"];
    nb::object id = PyDict_Check(content.ptr()) ? nb::object(content.attr("get")("comm_id"))
                                                : nb::none();
    // ipywidgets' comm module, through which it registered its control comm
    nb::object comm_module = nb::getattr(frw::import(WIDGET_MODULE), "comm", nb::none());
    nb::object get_manager = nb::getattr(comm_module, "get_comm_manager", nb::none());
    if (!nb::isinstance<nb::str>(id) || !PyCallable_Check(get_manager.ptr()))
        return control;
    nb::object comms = nb::getattr(get_manager(), "comms", nb::none());
    if (!PyDict_Check(comms.ptr()))
        return control;
    nb::object comm = comms.attr("get")(id);
    if (comm.is_none() || frw::truthy(nb::getattr(comm, "_closed", nb::bool_(false))))
        return nb::none();
    return comm;
}

// Widget._handle_control_comm_msg: "request_states" answered from a copy of
// the table, on the comm it came on; anything else (another method, a
// message ipywidgets refuses, a table not as expected) goes to ipywidgets'
// own handler, `original`.
inline nb::object answer_control_message(nb::handle original, nb::handle cls, nb::handle msg) {
    nb::object table = open_widgets_table();
    if (table.is_none() || nb::getattr(cls, "_control_comm", nb::none()).is_none() ||
        !nb::object(msg["content"]["data"]["method"]).equal(nb::str("request_states")))
        return original(cls, msg);
    nb::dict states;
    for (auto [id, widget] : copy_of(table)) {
        nb::object comm = widget.attr("comm");
        if (comm.is_none()) // closed since: see still_open
            continue;
        nb::dict entry;
        entry["model_name"] = widget.attr("_model_name");
        entry["model_module"] = widget.attr("_model_module");
        entry["model_module_version"] = widget.attr("_model_module_version");
        entry["state"] = widget.attr("get_state")("drop_defaults"_a = false);
        states[comm.attr("comm_id")] = entry;
    }
    nb::tuple parts = nb::borrow<nb::tuple>(
        frw::from(WIDGET_MODULE, "_remove_buffers")(states));
    nb::dict data;
    data["method"] = "update_states";
    data["states"] = parts[0];
    data["buffer_paths"] = parts[1];
    nb::object comm = comm_of_request(cls, msg);
    if (!comm.is_none())
        comm.attr("send")(data, "buffers"_a = parts[2]);
    return nb::none();
}

// Widget.get_manager_state: ipywidgets' own, `original`, given the open
// widgets of a copy of the table where it would loop over the live table.
inline nb::object manager_state(nb::handle original, nb::handle drop_defaults,
                                nb::handle widgets) {
    nb::object table = open_widgets_table();
    if (!widgets.is_none() || table.is_none())
        return original("drop_defaults"_a = drop_defaults, "widgets"_a = widgets);
    nb::object open = frw::builtin("filter")(nb::cpp_function(&still_open),
                                             copy_of(table).attr("values")());
    return original("drop_defaults"_a = drop_defaults, "widgets"_a = open);
}

// The function `Widget.__dict__[name]` wraps (a classmethod's or a
// staticmethod's) where it is of `kind` and ipywidgets' own; otherwise None.
inline nb::object own_function(nb::handle widget_class, const char *name, const char *kind) {
    nb::object wrapper = widget_class.attr("__dict__").attr("get")(name);
    if (!frw::is_instance(wrapper, frw::builtin(kind)))
        return nb::none();
    nb::object function = wrapper.attr("__func__");
    bool own = nb::getattr(function, "__module__", nb::none()).equal(nb::str(WIDGET_MODULE)) &&
               nb::getattr(function, "__qualname__", nb::none())
                   .equal(nb::str("Widget.") + nb::str(name));
    return own ? function : nb::none();
}

// Puts the answers above in place of ipywidgets' own, where ipywidgets is as
// expected: its table a dict, its control protocol of major version 1, the
// buffers split by its _remove_buffers, and the two methods its own (not
// already replaced by someone else). `module` is the installing module,
// which holds the two functions.
inline void install(nb::handle module) {
    nb::object ipywidgets = frw::import(WIDGET_MODULE);
    nb::object version = nb::getattr(ipywidgets, "__control_protocol_version__", nb::none());
    if (open_widgets_table().is_none() || !nb::isinstance<nb::str>(version) ||
        !frw::truthy(version.attr("startswith")("1.")) ||
        !PyCallable_Check(nb::getattr(ipywidgets, "_remove_buffers", nb::none()).ptr()))
        return;
    nb::object widget_class = ipywidgets.attr("Widget");
    nb::object handler = own_function(widget_class, "_handle_control_comm_msg", "classmethod");
    if (!handler.is_none())
        widget_class.attr("_handle_control_comm_msg") = frw::builtin("classmethod")(
            frw::partial(module.attr("_answer_control_message"), handler));
    nb::object state = own_function(widget_class, "get_manager_state", "staticmethod");
    if (!state.is_none())
        widget_class.attr("get_manager_state") = frw::builtin("staticmethod")(
            frw::partial(module.attr("_manager_state"), state));
}

inline void define(nb::module_ &m) {
    m.def("_answer_control_message", &answer_control_message, "original"_a, "cls"_a, "msg"_a.none(),
          "A page's request for every open widget's state, answered as ipywidgets answers it, "
          "from a copy of its table of open widgets, on the control comm the request came "
          "on; other control messages go to `original`.");
    m.def("_manager_state", &manager_state, "original"_a, "drop_defaults"_a.none() = false,
          "widgets"_a.none() = nb::none(),
          "ipywidgets' get_manager_state (`original`), over a copy of its table of open "
          "widgets where no widgets are given.");
    install(m);
}

} // namespace frw_helper::widget_states
