// The view framework: Viewable (a view that renders into a window),
// TabViewable (a view in a tab, re-rendered lazily), Transformation (one data
// step: form, code, execution and step record), Loader (code that makes a new
// frame and opens its interface), TabSection (the tabs of one frame's
// interface) and OutletManager (the pool of tab pages).
//
// Each class lives in a header beside this file; the classes read the names
// below from this module at each use.
#include "ui_framework_base.hpp"
#include "ui_framework_steps.hpp"
#include "ui_framework_tabs.hpp"
#include "ui_framework_views.hpp"

namespace {

void refresh_code_preview_after_render(nb::object view) {
    view.attr("_maybe_update_code_preview")();
}

void import_names(nb::module_ &m) {
    m.attr("textwrap") = frw::import("textwrap");
    m.attr("display") = frw::from("IPython.display", "display");
    m.attr("widgets") = frw::import("ipywidgets");
    m.attr("pd") = frw::import("pandas");
    m.attr("np") = frw::import("numpy");
    m.attr("env") = frw::import("frondwise._environment");
    m.attr("DEBUG_CODE") = frw::from("frondwise.helper.execution", "DEBUG_CODE");
    m.attr("exec_code") = frw::from("frondwise.helper.execution", "exec_code");
    m.attr("FrondwiseError") = frw::from("frondwise.helper.error", "FrondwiseError");
    nb::object helper_utils = frw::import("frondwise.helper.utils");
    for (const char *name : {"log_action", "log_view", "replace_code_placeholder"})
        m.attr(name) = helper_utils.attr(name);
    nb::object outlets = frw::import("frondwise.helper.gui_outlets");
    for (const char *name : {"show_loader_and_maybe_error_modal", "TabWindow", "Window",
                             "WindowToBeOverriden", "WindowWithLoaderAndErrorModal", "VSpace",
                             "notification"})
        m.attr(name) = outlets.attr(name);
    m.attr("Text") = frw::from("frondwise.widgets.text", "Text");
    m.attr("Button") = frw::from("frondwise.widgets.button", "Button");
    m.attr("_refresh_code_preview_after_render") = nb::cpp_function(
        &refresh_code_preview_after_render, nb::name("_refresh_code_preview_after_render"));
}

} // namespace

NB_MODULE(ui_framework, m) {
    frw::init_module(m);
    import_names(m);
    ui_framework::define_Viewable(m);
    ui_framework::define_TabViewable(m);
    ui_framework::define_Transformation(m);
    ui_framework::define_Loader(m);
    ui_framework::define_TabSection(m);
    ui_framework::define_OutletManager(m);
    m.def("add_exploration_tab", &ui_framework::add_exploration_tab, "section"_a,
          "shown"_a.none() = nb::none(),
          "Add the \"Exploration\" tab to an interface's tab section, unselected and "
          "unrendered; nothing when `shown` is already an exploration view.");
    m.attr("_held_interfaces") =
        frw::import("types").attr("SimpleNamespace")("records"_a = nb::list());
    m.def("_release_held_interfaces", &ui_framework::release_held_interfaces,
          "After a cell: the interfaces whose output left the notebook, and the tabs "
          "closed, while a variable or IPython's output cache kept them are released "
          "again where those now hold something else.");
    m.attr("_interface_outputs") = frw::import("types").attr("SimpleNamespace")(
        "run"_a = nb::none(), "shown"_a = nb::list());
    m.def("_note_interface_output", &ui_framework::note_output, "widget"_a,
          "Notes that an output shows the interface whose output widget is `widget` (its "
          "tab section, or the box of a displayed frame): no release of another interface "
          "closes what it reaches while an output shows it.");
    m.def("_release_replaced_outputs", &ui_framework::release_replaced_outputs, "result"_a,
          "After a cell: the interfaces that an earlier run of the cell displayed and this "
          "one did not are released, as the cell's outputs were replaced.");
    m.def("_interface_output_message", &ui_framework::interface_output_message, "widget"_a,
          "content"_a, "buffers"_a.none(),
          "The handler of the page's messages to the widget of an interface's output (see "
          "on_msg): the interface's widgets close once its output left the notebook.");
}
