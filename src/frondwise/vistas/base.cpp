// The base of the exploration charts: a vertical box that shows a loading
// line while the chart builds itself in the background, then the chart's
// content, or the reason it could not be built.
//
// This module imports no plotting library: the exploration tab loads it with
// every interface.
#include "figure_widgets.hpp"
#include "frw.hpp"

namespace {

frw::ClassRef AsyncEmbeddable;

nb::object css_spinner() { return nb::str("<span class=\"frondwise-spinner\"></span>"); }

nb::object get_loading_widget() {
    return frw::from("ipywidgets", "HTML")("value"_a = nb::str(css_spinner()) +
                                                       nb::str(" Loading ..."));
}

namespace async_embeddable {

// AsyncEmbeddable(df, frame_manager=None, **keywords): the keywords go to
// init_embeddable, which builds the chart on the background worker.
void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("AsyncEmbeddable.__init__", args, kwargs,
                  {{"df", frw::required()}, {"frame_manager", nb::none()}}, 1);
    frw::super(AsyncEmbeddable, self).attr("__init__")();
    self.attr("frame_manager") = p["frame_manager"];
    self.attr("children") = nb::make_tuple(frw::module_attr("get_loading_widget")());
    frw::module_attr("execute_asynchronously")(self.attr("_build_embeddable"), p["df"],
                                               p.rest());
}

// Runs the chart's hook once. A chart that cannot be drawn says why in place
// of the loading line, which would otherwise spin for ever.
void _build_embeddable(nb::object self, nb::object df, nb::dict keywords) {
    try {
        self.attr("init_embeddable")(df, **keywords);
    } catch (nb::python_error &e) {
        nb::object error_widget = frw::from("frondwise.helper.gui_outlets", "error_widget");
        frw::figures::replace_children(self, nb::make_tuple(error_widget(e.value())), self);
    }
}

void init_embeddable(nb::object, nb::args, nb::kwargs) { frw::raise_not_implemented(); }

// What the chart showed before (the loading line, an earlier content) and
// keeps no longer is closed (frw::figures::replace_children).
void set_content(nb::object self, nb::args embeddables) {
    frw::figures::replace_children(self, nb::tuple(embeddables), self);
}

} // namespace async_embeddable

void define_AsyncEmbeddable(nb::module_ &m) {
    namespace a = async_embeddable;
    frw::ClassBuilder(m, "AsyncEmbeddable", frw::from("ipywidgets", "VBox"),
                      "A chart that builds itself in the background.\n\n"
                      "`AsyncEmbeddable(df, frame_manager=None, **keywords)` shows a loading "
                      "line and calls `init_embeddable(df, **keywords)` once on the background "
                      "worker. The hook shows its widgets with `set_content(*widgets)`; when it "
                      "raises, the chart shows the error instead.")
        .def("__init__", &a::init)
        .def("_build_embeddable", &a::_build_embeddable, "df"_a.none(), "keywords"_a)
        .def("init_embeddable", &a::init_embeddable,
             "TO BE OVERRIDDEN: build the chart and call set_content.")
        .def("set_content", &a::set_content, "Show the given widgets, top to bottom.")
        .finish(&AsyncEmbeddable);
}

} // namespace

NB_MODULE(base, m) {
    frw::init_module(m);
    m.attr("execute_asynchronously") =
        frw::from("frondwise.helper.executor", "execute_asynchronously");
    m.def("css_spinner", &css_spinner, "The HTML of a small spinning circle.");
    m.def("get_loading_widget", &get_loading_widget,
          "A new widget that says that content is loading.");
    define_AsyncEmbeddable(m);
}
