// MARKERS: the marker symbols a chart can use, by plotly's names, in the
// order the chart forms offer them. Each basic shape comes as itself and
// "-open", and the shapes that have them also as "-dot" and "-open-dot".
#include "frw.hpp"

namespace {

struct ShapeRun {
    std::initializer_list<const char *> shapes;
    bool with_dot_forms;
};

const ShapeRun RUNS[] = {
    {{"circle", "square", "diamond", "cross", "x", "triangle-up", "triangle-down",
      "triangle-left", "triangle-right", "triangle-ne", "triangle-se", "triangle-sw",
      "triangle-nw", "pentagon", "hexagon", "hexagon2", "octagon", "star", "hexagram",
      "star-triangle-up", "star-triangle-down", "star-square", "star-diamond", "diamond-tall",
      "diamond-wide"},
     true},
    {{"hourglass", "bowtie", "circle-cross", "circle-x", "square-cross", "square-x",
      "diamond-cross", "diamond-x", "cross-thin", "x-thin", "asterisk"},
     false},
    {{"hash"}, true},
    {{"y-up", "y-down", "y-left", "y-right", "line-ew", "line-ns", "line-ne", "line-nw",
      "arrow-up", "arrow-down", "arrow-left", "arrow-right", "arrow-bar-up", "arrow-bar-down",
      "arrow-bar-left", "arrow-bar-right"},
     false},
};

nb::list markers() {
    nb::list names;
    for (const ShapeRun &run : RUNS)
        for (const char *shape : run.shapes) {
            std::string base(shape);
            names.append(nb::str(base.c_str()));
            names.append(nb::str((base + "-open").c_str()));
            if (run.with_dot_forms) {
                names.append(nb::str((base + "-dot").c_str()));
                names.append(nb::str((base + "-open-dot").c_str()));
            }
        }
    return names;
}

} // namespace

NB_MODULE(marker_symbols, m) {
    frw::init_module(m);
    m.attr("MARKERS") = markers();
}
