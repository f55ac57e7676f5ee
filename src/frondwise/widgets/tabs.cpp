// The clickable header of one page of a tab section.
#include "frw.hpp"

namespace {

// Class handle given to finish() in define_Tab; init passes it to frw::super to reach Box's
// __init__.
frw::ClassRef Tab;

namespace tab {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // Only title and closable are taken out here, with defaults "" and True; every other argument
    // goes on to Box through p.rest().
    frw::Params p("Tab.__init__", args, kwargs,
                  {{"title", nb::str("")}, {"closable", nb::bool_(true)}});
    frw::super(Tab, self).attr("__init__")(**p.rest());
    self.attr("add_class")("frondwise-tab");
    self.attr("title") = p["title"];
    self.attr("closable") = p["closable"];
    // Click and close get separate dispatchers, so a press on the close button runs only the close
    // callbacks and never the click ones.
    self.attr("_click_callbacks") = frw::callback_dispatcher();
    self.attr("_close_callbacks") = frw::callback_dispatcher();
    // The dispatchers are assigned first, so any message arriving through this handler finds them
    // in place.
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
}

void _handle_message_from_js(nb::object self, nb::object, nb::object content, nb::object) {
    // Message types other than on_click and on_close are dropped; each callback receives the tab
    // itself.
    std::string type = frw::message_type(content);
    if (type == "on_click")
        self.attr("_click_callbacks")(self);
    else if (type == "on_close")
        self.attr("_close_callbacks")(self);
}

} // namespace tab

void define_Tab(nb::module_ &m) {
    frw::ClassBuilder(m, "Tab", frw::from("ipywidgets", "Box"),
                      "A tab (header) widget.\n\n"
                      "Callbacks can be registered for the events \"on_click\" and "
                      "\"on_close\".")
        .widget_names("FrwTabView", "FrwTabModel")
        .unicode_trait("title", "")
        .bool_trait("closable", true)
        .def("__init__", &tab::init)
        .def("_handle_message_from_js", &tab::_handle_message_from_js, "widget"_a.none(),
             "content"_a.none(), "buffers"_a.none() = nb::none())
        .callback_registrar("on_click", "_click_callbacks",
                            "Add or remove an on_click callback which is triggered when the "
                            "user clicks the tab but not the close button.")
        .callback_registrar("on_close", "_close_callbacks",
                            "Add or remove an on_close callback which is triggered when the "
                            "user clicks the close button.")
        .finish(&Tab, /*register_widget=*/true);
}

} // namespace

NB_MODULE(tabs, m) {
    frw::init_module(m);
    define_Tab(m);
}
