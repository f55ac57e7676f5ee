// Brings work back to the kernel's message thread by way of the browser.
#include "frw.hpp"

namespace {

frw::ClassRef UiThreadRelay;

namespace ui_thread_relay {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // All arguments pass unchanged to Box; the relay reads none of them itself.
    frw::super(UiThreadRelay, self).attr("__init__")(*args, **kwargs);
    self.attr("_trigger_callbacks") = frw::callback_dispatcher();
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
}

// Every message from the browser counts, whatever it holds.
void _handle_message_from_js(nb::object self, nb::object, nb::object, nb::object) {
    // The content is ignored; each trigger callback receives the relay.
    self.attr("_trigger_callbacks")(self);
}

// Sends an empty custom message to the browser and returns at once; the callbacks run only later,
// when the browser replies and _handle_message_from_js handles that reply on the kernel's message
// thread, so nothing runs while the relay is not displayed.
void trigger(nb::object self) { self.attr("send")(nb::dict()); }

} // namespace ui_thread_relay

void define_UiThreadRelay(nb::module_ &m) {
    // Registered with its view and model names, since the browser side must answer trigger's
    // messages.
    frw::ClassBuilder(m, "UiThreadRelay", frw::from("ipywidgets", "Box"),
                      "Runs callbacks on the kernel's main thread, e.g. to update an output "
                      "widget in JupyterLab from background work.\n\n"
                      "The relay works only when it is currently displayed in the notebook or "
                      "in JupyterLab.")
        .widget_names("FrwUiThreadRelayView", "FrwUiThreadRelayModel")
        .def("__init__", &ui_thread_relay::init)
        .def("_handle_message_from_js", &ui_thread_relay::_handle_message_from_js,
             "widget"_a.none(), "content"_a.none(), "buffers"_a.none() = nb::none())
        .callback_registrar("on_trigger", "_trigger_callbacks",
                            "Add or remove a callback that runs on the main thread after "
                            "each trigger.")
        .def("trigger", &ui_thread_relay::trigger,
             "Ask the browser side to run the trigger callbacks on the main thread.")
        .finish(&UiThreadRelay, /*register_widget=*/true);
}

} // namespace

NB_MODULE(ui_thread_relay, m) {
    frw::init_module(m);
    define_UiThreadRelay(m);
}
