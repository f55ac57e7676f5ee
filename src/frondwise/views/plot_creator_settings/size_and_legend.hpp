// Layout configurations written after the figure is made: automatic sizing
// when the browser window changes, and the legend's title.
#pragma once

#include "framework.hpp"

namespace pcs {

// Properties that contribute in every state, the untouched one included.
inline bool always_valid(nb::object) { return true; }
// The block's one widget, kept in `input`.
inline void render_input(nb::object self) { self.attr("set_content")(self.attr("input")); }

namespace size_and_legend {

// The checkbox starts unchecked.
inline void autosize_init_configuration(nb::object self) {
    self.attr("input") = update_checkbox(self, false, "Use auto-size");
}
inline nb::object autosize_get_code(nb::object self) {
    // Both states write code. Since is_valid always holds, an unchecked box writes autosize=False
    // explicitly, e.g. FIGURE followed by .update_layout(autosize=False).
    bool on = truthy(self.attr("input").attr("value"));
    return Code()("figure_adjustments"_a = nb::str(module_attr("FIGURE")) +
                                            nb::str(on ? ".update_layout(autosize=True)"
                                                       : ".update_layout(autosize=False)"));
}

// The field starts with a text, so the block is valid and writes a legend title as soon as it is
// added.
inline void legend_init_configuration(nb::object self) {
    self.attr("input") =
        module_attr("Text")("value"_a = "Legend title", "placeholder"_a = "Title",
                            "focus_after_init"_a = true, "width"_a = "xl",
                            "on_submit"_a = update_callback(self));
    // The hint sits beside the field; render shows both.
    self.attr("usage_info") = widgets().attr("HTML")("Press ENTER when done.");
}
inline void legend_render(nb::object self) {
    self.attr("set_content")(self.attr("input"), self.attr("usage_info"));
}
inline nb::object legend_get_code(nb::object self) {
    // The typed title goes in as a string literal. An empty field still writes an update_layout
    // call with that literal.
    nb::object literal = module_attr("string_to_code")(self.attr("input").attr("value"));
    return Code()("figure_adjustments"_a = nb::str(module_attr("FIGURE")) +
                                            nb::str(".update_layout(legend_title_text=") +
                                            nb::str(literal) + nb::str(")"));
}

// Uses the shared render_input, which needs init_configuration to have stored the checkbox in
// input.
inline void figure_auto_size(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Figure: auto-size"))
        .attr("description", nb::str("Toggle plotly autoscaling of figure size when resizing "
                                     "the browser window (autosize)"))
        .def("init_configuration", &autosize_init_configuration)
        .def("render", &render_input)
        .def("get_code", &autosize_get_code)
        .def("is_valid", &always_valid);
}

inline void legend_title(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Legend: title"))
        .attr("description", nb::str("Set title text for legend"))
        .def("init_configuration", &legend_init_configuration)
        .def("render", &legend_render)
        .def("get_code", &legend_get_code)
        .def("is_valid", &always_valid);
}

} // namespace size_and_legend

} // namespace pcs
