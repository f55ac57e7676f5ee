// Shapes drawn over the finished figure: a filled rectangle and a straight
// line between two points typed in the data coordinates of the axes. In a
// figure split into subplots by a facet, the shape is repeated in every cell.
#pragma once

#include "framework.hpp"
#include "size_and_legend.hpp"

namespace pcs {

namespace shapes {

// A one-line input whose Enter asks for a new figure.
inline nb::object text_input(nb::handle self, nb::handle value, const char *placeholder,
                             const char *width, bool focus = false) {
    return module_attr("Text")("value"_a = value, "placeholder"_a = placeholder,
                               "width"_a = width, "focus_after_init"_a = focus,
                               "on_submit"_a = update_callback(self));
}

template <bool Line> void init_configuration(nb::object self) {
    // A new shape always puts the cursor into its first field.
    self.attr("x_from") = text_input(self, nb::str("0"), "from", "xxs", true);
    self.attr("x_to") = text_input(self, nb::str("1"), "to", "xxs");
    self.attr("y_from") = text_input(self, nb::str("0"), "from", "xxs");
    self.attr("y_to") = text_input(self, nb::str("1"), "to", "xxs");
    const char *colour = Line ? "color" : "fillcolor";
    self.attr(colour) = text_input(self, nb::str("green"), colour, "sm");
    self.attr("opacity") =
        text_input(self, frw::builtin("str")(self.attr("default_opacity")), "opacity", "xxs");
    if constexpr (Line) {
        self.attr("linestyle") = module_attr("Singleselect")(
            "options"_a = frw::builtin("list")(module_attr("PLOTLY_LINESTYLE_OPTIONS")),
            "placeholder"_a = "Choose style", "set_soft_value"_a = true, "width"_a = "xxs",
            "on_change"_a = update_callback(self));
        self.attr("linewidth") = text_input(self, nb::str("1"), "line width", "xxs");
    }
}

inline nb::object labelled_row(nb::object first, const char *label, nb::object second) {
    nb::object html = widgets().attr("HTML");
    return widgets().attr("HBox")(nb::make_tuple(first, html(label), second));
}
inline nb::object range_row(nb::handle self, const char *axis, const char *from,
                            const char *to) {
    nb::object html = widgets().attr("HTML");
    return widgets().attr("HBox")(nb::make_tuple(html(nb::str(axis) + nb::str(" from")),
                                                 self.attr(from), html("to"), self.attr(to)));
}

template <bool Line> void render(nb::object self) {
    nb::object x_line = range_row(self, "x", "x_from", "x_to");
    nb::object y_line = range_row(self, "y", "y_from", "y_to");
    nb::object color_line = labelled_row(self.attr(Line ? "color" : "fillcolor"), "with opacity",
                                         self.attr("opacity"));
    if constexpr (Line) {
        nb::object linestyle_line =
            labelled_row(self.attr("linestyle"), "with width", self.attr("linewidth"));
        linestyle_line.attr("add_class")("frondwise-overflow-visible");
        self.attr("set_content")(x_line, y_line, color_line, linestyle_line);
    } else {
        self.attr("set_content")(x_line, y_line, color_line);
    }
}

// A typed number or quoted string is written as typed; an empty field stays
// empty, so the chart reports it; any other text becomes a string literal, so
// nothing typed adds code of its own.
inline std::string typed(nb::handle self, const char *field) {
    nb::object text = self.attr(field).attr("value");
    if (!truthy(text))
        return std::string();
    return nb::cast<std::string>(module_attr("typed_text_to_code")(text));
}
inline std::string literal(nb::handle text) {
    return nb::cast<std::string>(module_attr("string_to_code")(text));
}

// A facet kept from a figure type that split its figure, while the current
// one takes no facets, splits nothing: such a figure has no subplot grid.
inline bool is_faceted(nb::handle self) {
    nb::object creator = self.attr("plot_creator");
    for (const char *name : {"FacetRow", "FacetColumn"}) {
        nb::object cls = module_attr(name);
        if (truthy(creator.attr("has_similar_and_valid_config")(cls)))
            return truthy(creator.attr("get_figure_type")().attr("supports_config")(
                creator.attr("maybe_get_similar_config")(cls)));
    }
    return false;
}

// The statement that adds the shape; in a faceted figure, a loop over the
// subplot grid adds it to every cell.
template <bool Line> nb::object get_code(nb::object self) {
    std::string figure = nb::cast<std::string>(module_attr("FIGURE"));
    std::string points = "x0=" + typed(self, "x_from") + ", x1=" + typed(self, "x_to") +
                         ", y0=" + typed(self, "y_from") + ", y1=" + typed(self, "y_to");
    std::string opacity = typed(self, "opacity");
    bool grid = is_faceted(self);
    std::string indent = grid ? std::string(8, ' ') : std::string();
    std::string cell = grid ? ", row=row_idx+1, col=col_idx+1)" : ")";
    std::string code;
    if (grid)
        code = "for row_idx, row_figs in enumerate(" + figure +
               "._grid_ref):\n"
               "    for col_idx, col_fig in enumerate(row_figs):\n";
    if constexpr (Line) {
        std::string continuation = indent + std::string(20, ' ');
        code += indent + figure + ".add_shape(type='line', " + points + ", opacity=" + opacity +
                ",\n" + continuation + "line=dict(color=" + literal(self.attr("color").attr("value")) +
                ", width=" + typed(self, "linewidth") +
                ", dash=" + literal(self.attr("linestyle").attr("value")) + "),\n" +
                continuation + "xref='x', yref='y', layer='above'" + cell;
    } else {
        code += indent + figure + ".add_shape(type='rect', " + points +
                ", fillcolor=" + literal(self.attr("fillcolor").attr("value")) + ",\n" + indent +
                std::string(19, ' ') + "opacity=" + opacity +
                ", xref='x', yref='y', layer='below'" + cell;
    }
    return Code()("figure_adjustments"_a = nb::str(code.c_str(), code.size()));
}

template <bool Line> void fill(frw::ClassBuilder &b) {
    b.attr("name", nb::str(Line ? "Shape: draw line" : "Shape: draw rectangle"))
        .attr("description", nb::str(Line ? "Add line as geometric overlay on top of the figure"
                                          : "Add rectangle as geometric overlay on top of the "
                                            "figure"))
        .attr("can_be_added_multiple_times", nb::bool_(true))
        .attr("default_opacity", nb::float_(0.8))
        .def("init_configuration", &init_configuration<Line>)
        .def("render", &render<Line>)
        .def("get_code", &get_code<Line>)
        .def("is_valid", &always_valid);
}

} // namespace shapes

} // namespace pcs
