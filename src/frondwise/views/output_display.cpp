// OutputDisplay: what the notebook would display for one object (its rich
// display data, taken once when the view is built) below a notification.
#include "frw.hpp"

namespace {

using frw::module_attr;

frw::ClassRef OutputDisplay;

namespace output_display {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("OutputDisplay.__init__", args, kwargs,
                  {{"object_", frw::required()},
                   {"notification", module_attr("_DEFAULT_NOTIFICATION")}},
                  2);
    frw::super(OutputDisplay, self).attr("__init__")(**p.rest());
    nb::object output = module_attr("widgets").attr("Output")();
    output.attr("append_display_data")(p["object_"]);
    self.attr("output") = output;
    self.attr("notification") = p["notification"];
}

void render(nb::object self) {
    self.attr("set_title")("Display output");
    self.attr("set_content")(self.attr("notification"), self.attr("output"));
}

} // namespace output_display

void define_OutputDisplay(nb::module_ &m) {
    frw::ClassBuilder(m, "OutputDisplay", module_attr("Viewable"),
                      "A view that shows the rich display output of `object_` below "
                      "`notification`.")
        .def("__init__", &output_display::__init__)
        .def("render", &output_display::render)
        .finish(&OutputDisplay);
}

} // namespace

NB_MODULE(output_display, m) {
    frw::init_module(m);
    m.attr("widgets") = frw::import("ipywidgets");
    m.attr("Viewable") = frw::from("frondwise.helper.ui_framework", "Viewable");
    // The notification of every view built without one: one widget, made once.
    m.attr("_DEFAULT_NOTIFICATION") = frw::import("ipywidgets").attr("HTML")("");
    define_OutputDisplay(m);
}
