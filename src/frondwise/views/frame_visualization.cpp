// The "Exploration" tab of a frame's interface: a loading line, then the
// exploration view of the current frame, built in the background.
#include "frw.hpp"
#include "widget_release.hpp"

namespace {

frw::ClassRef FrameVisualization;

namespace frame_visualization {

// The background step of one render. A render that a newer one overtook
// (the frame changed and the tab was selected again meanwhile) is dropped,
// so an older frame never replaces the view of the newer one; one for a
// view given back (its interface released) builds nothing, or closes what
// it built.
void show_plot(nb::object self, nb::object render_id) {
    namespace wr = frw::widget_release;
    if (!self.attr("_render_id").equal(render_id) || wr::is_released(self))
        return;
    nb::object fm = self.attr("frame_manager");
    nb::object content;
    try {
        content = frw::module_attr("plot")(
            self.attr("df"), "frame_manager"_a = fm, "parent_tabs"_a = self.attr("parent_tabs"),
            "preview_columns_selection"_a = fm.attr("get_preview_columns_selection")());
    } catch (nb::python_error &e) {
        content = frw::from("frondwise.helper.gui_outlets", "error_widget")(e.value());
    }
    if (!self.attr("_render_id").equal(render_id) || wr::is_released(self)) {
        wr::close_dropped(content, self);
        return;
    }
    self.attr("set_content")(content);
    // Released while it showed it: its release may have walked the view first.
    wr::give_back_if_released(self, content);
}

void render(nb::object self) {
    nb::object widgets = frw::module_attr("widgets");
    self.attr("df") = self.attr("frame_manager").attr("get_current_df")();
    nb::object render_id = nb::int_(nb::getattr(self, "_render_id", nb::int_(0))) + nb::int_(1);
    self.attr("_render_id") = render_id;
    self.attr("set_title")("Exploration");
    self.attr("set_content")(widgets.attr("VBox")(nb::make_tuple(
        frw::module_attr("get_loading_widget")(),
        widgets.attr("HTML")("<br><br><br><br><br><br><br><br><br><br><br>"))));
    frw::module_attr("execute_asynchronously")(
        frw::partial(self.attr("_show_plot"), render_id));
}

} // namespace frame_visualization

void define_FrameVisualization(nb::module_ &m) {
    namespace f = frame_visualization;
    frw::ClassBuilder(m, "FrameVisualization", frw::from("frondwise.helper.ui_framework", "TabViewable"),
                      "A view to explore the Dataframe")
        .def("render", &f::render)
        .def("_show_plot", &f::show_plot, "render_id"_a.none())
        .finish(&FrameVisualization);
}

} // namespace

NB_MODULE(frame_visualization, m) {
    frw::init_module(m);
    m.attr("widgets") = frw::import("ipywidgets");
    m.attr("plot") = frw::from("frondwise.vistas.__modules__", "plot");
    m.attr("get_loading_widget") = frw::from("frondwise.vistas.__modules__", "get_loading_widget");
    m.attr("execute_asynchronously") =
        frw::from("frondwise.helper.executor", "execute_asynchronously");
    define_FrameVisualization(m);
}
