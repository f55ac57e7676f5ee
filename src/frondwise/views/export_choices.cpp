// ExportChoicesView: one button per way of taking the work out of the
// interface (the code listing, a variable, a CSV file). A click opens the
// chosen view on top of the side window; choices shown in another window
// hide that window one second later.
#include "frw.hpp"

namespace {

using frw::module_attr;

frw::ClassRef ExportChoicesView;

// The click handler of a choice, bound to the choices, the view class and the
// side window the button was made with.
void render_new_view_and_maybe_close_current_view(nb::object choices, nb::object view,
                                                  nb::object new_outlet, nb::object) {
    nb::object opened = view("frame_manager"_a = choices.attr("frame_manager"));
    opened.attr("add_to")(new_outlet);
    nb::object outlet = choices.attr("outlet");
    if (outlet.equal(new_outlet))
        return;
    module_attr("time").attr("sleep")(1);
    outlet.attr("hide")();
}

namespace export_choices {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("ExportChoicesView.__init__", args, kwargs,
                  {{"full_parent_modal_outlet", frw::required()},
                   {"side_window_outlet", frw::required()}},
                  2);
    frw::super(ExportChoicesView, self).attr("__init__")(**p.rest());
    self.attr("full_parent_modal_outlet") = p["full_parent_modal_outlet"];
    self.attr("side_window_outlet") = p["side_window_outlet"];
}

// The side window is taken now: the button keeps opening into it even if
// the attribute is replaced before the next render.
nb::object _make_button(nb::object self, nb::object description, nb::object view) {
    nb::object new_outlet = self.attr("side_window_outlet");
    nb::object handler = frw::import("functools").attr("partial")(
        module_attr("_render_new_view_and_maybe_close_current_view"), self, view, new_outlet);
    return module_attr("Button")("description"_a = description, "on_click"_a = handler);
}

void render(nb::object self, nb::object /*column*/) {
    nb::list buttons;
    self.attr("buttons") = buttons;
    buttons.append(self.attr("_make_button")("Export code", module_attr("CodeListingView")));
    buttons.append(
        self.attr("_make_button")("Export to variable", module_attr("ExportToVariableView")));
    buttons.append(self.attr("_make_button")("Export to CSV", module_attr("ExportToCSVView")));
    self.attr("set_title")("Export options");
    self.attr("set_content")(module_attr("widgets").attr("VBox")(buttons));
}

} // namespace export_choices

void define_ExportChoicesView(nb::module_ &m) {
    namespace c = export_choices;
    frw::ClassBuilder(m, "ExportChoicesView", module_attr("Viewable"),
                      "A view that shows different export options")
        .def("__init__", &c::__init__)
        .def("render", &c::render, "column"_a.none() = nb::none())
        .def("_make_button", &c::_make_button, "description"_a.none(), "view"_a.none())
        .finish(&ExportChoicesView);
}

} // namespace

NB_MODULE(export_choices, m) {
    frw::init_module(m);
    m.attr("widgets") = frw::import("ipywidgets");
    m.attr("time") = frw::import("time");
    m.attr("Viewable") = frw::from("frondwise.helper", "Viewable");
    m.attr("Button") = frw::from("frondwise.widgets", "Button");
    m.attr("CodeListingView") = frw::from("frondwise.views.code_listing", "CodeListingView");
    m.attr("ExportToVariableView") =
        frw::from("frondwise.views.export_to_variable", "ExportToVariableView");
    m.attr("ExportToCSVView") = frw::from("frondwise.views.export_to_csv", "ExportToCSVView");
    m.def("_render_new_view_and_maybe_close_current_view",
          &render_new_view_and_maybe_close_current_view, "choices"_a.none(), "view"_a.none(),
          "new_outlet"_a.none(), "button"_a.none(),
          "Open a new `view` in `new_outlet`; hide the choices' own window when it is "
          "another one, one second later.");
    define_ExportChoicesView(m);
}
