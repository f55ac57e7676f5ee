// Single-choice configurations whose choice is a flag (written bare) or a
// text (written as a string literal): figure theme, line shape, render mode,
// bar orientation and mode, group modes, marginal distributions and the
// histogram's aggregation function.
#pragma once

#include "single_choice.hpp"

namespace pcs {

namespace text_choice {

// Each Option pairs a label with a second string that is null in most tables here, and each
// OptionList carries its array's length by hand, so adding or removing an entry means changing
// that count too; here two flags give flags_list{flags, 2}.
inline constexpr Option flags[] = {{"True", "=True"}, {"False", "=False"}};
inline constexpr OptionList flags_list{flags, 2};
inline constexpr Option themes[] = {{"ggplot2", nullptr},      {"seaborn", nullptr},
                                    {"plotly", nullptr},       {"plotly_white", nullptr},
                                    {"plotly_dark", nullptr},  {"presentation", nullptr},
                                    {"xgridoff", nullptr},     {"none", nullptr}};
// The count of 8 must match the eight theme entries above; fixed_options reads only as many
// entries as the list states.
inline constexpr OptionList themes_list{themes, 8};
inline constexpr Option line_shapes[] = {{"linear", nullptr}, {"spline", nullptr}};
inline constexpr OptionList line_shapes_list{line_shapes, 2};
inline constexpr Option render_modes[] = {{"auto", nullptr}, {"svg", nullptr}, {"webgl", nullptr}};
inline constexpr OptionList render_modes_list{render_modes, 3};
// The labels shown and the second strings differ here, "horizontal" pairing with "h" and
// "vertical" with "v", unlike the tables whose second string is null.
inline constexpr Option orientations[] = {{"horizontal", "h"}, {"vertical", "v"}};
inline constexpr OptionList orientations_list{orientations, 2};
inline constexpr Option bar_modes[] = {{"relative", nullptr}, {"overlay", nullptr}, {"group", nullptr}};
inline constexpr OptionList bar_modes_list{bar_modes, 3};
// Readable labels pair with the short mode words "group" and "overlay", which serve the strip, box
// and violin group-mode classes below.
inline constexpr Option group_modes[] = {{"Separate groups", "group"}, {"Overlay groups", "overlay"}};
inline constexpr OptionList group_modes_list{group_modes, 2};
inline constexpr Option marginals[] = {
    {"Histogram", "histogram"}, {"Box plot", "box"}, {"Violin plot", "violin"}, {"Rug plot", "rug"}};
inline constexpr OptionList marginals_list{marginals, 4};
inline constexpr Option histfuncs[] = {
    {"count", nullptr}, {"sum", nullptr}, {"avg", nullptr}, {"min", nullptr}, {"max", nullptr}};
inline constexpr OptionList histfuncs_list{histfuncs, 5};

// fixed_options is instantiated per OptionList, so every class bound to flags_list shares one
// option function fixed at compile time.
inline void boolean_kwarg(frw::ClassBuilder &b) {
    b.attr("placeholder", nb::str("Choose state")).def("get_options", &fixed_options<flags_list>);
}
// Only the label, the description and the keyword "cumulative" are declared here; this function
// sets no options of its own.
inline void cumulative(frw::ClassBuilder &b) {
    declare(b, "Cumulative: sum values", "Show cumulative sum of values", "cumulative");
}

// The argument is ignored: the statement is the same for every instance and turns every trace into
// lines with markers on the module's FIGURE name.
inline nb::object markers_get_code(nb::object) {
    return Code()("figure_adjustments"_a = nb::str(module_attr("FIGURE")) +
                                            nb::str(".update_traces(mode='lines+markers')"));
}
// A falsy selection, including no selection at all, makes the configuration invalid.
inline bool markers_is_valid(nb::object self) {
    return truthy(self.attr("singleselect").attr("value"));
}
// No keyword is declared: this class replaces get_code and is_valid with the markers statement
// above and starts out selected through default_value true.
inline void line_add_markers(frw::ClassBuilder &b) {
    declare(b, "Line: add markers", "Add markers to data points")
        .attr("default_value", nb::bool_(true))
        .def("get_code", &markers_get_code)
        .def("is_valid", &markers_is_valid);
}

// This only marks the class as having a string value; it sets no keyword or options.
inline void string_kwarg(frw::ClassBuilder &b) { b.attr("has_string_value", nb::bool_(true)); }

// The chosen theme goes to the "template" keyword, and the placeholder asks for a template rather
// than a state.
inline void figure_theme(frw::ClassBuilder &b) {
    declare(b, "Figure: theme", "Set plotly figure theme (template)", "template")
        .attr("placeholder", nb::str("Choose template"))
        .def("get_options", &fixed_options<themes_list>);
}
inline void line_shape(frw::ClassBuilder &b) {
    declare(b, "Line shape: interpolation", "Smoothen line plot", "line_shape")
        .def("get_options", &fixed_options<line_shapes_list>);
}
inline void render_mode(frw::ClassBuilder &b) {
    declare(b, "Figure: render mode", "Set render mode", "render_mode")
        .def("get_options", &fixed_options<render_modes_list>);
}
inline void bar_orientation(frw::ClassBuilder &b) {
    declare(b, "Bar: orientation", "Display bars vertically or horizontally", "orientation")
        .def("get_options", &fixed_options<orientations_list>);
}
// The config_family "barmode" lets same_family match this class with any other class of that
// family name, once the class also has apply_family_state.
inline void bar_display_mode(frw::ClassBuilder &b) {
    declare(b, "Bar: display mode",
            "Set how bars are displayed e.g. stacked or side-by-side (barmode)", "barmode")
        .attr("config_family", nb::str("barmode"))
        .def("get_options", &fixed_options<bar_modes_list>);
}
// No description and no keyword are given here; the strip, box and violin variants below supply
// the keyword.
inline void color_group_mode(frw::ClassBuilder &b) {
    declare(b, "Color: group mode", nullptr).def("get_options", &fixed_options<group_modes_list>);
}
// Each of these three only sets its keyword and takes everything else from its bases.
inline void strip_group_mode(frw::ClassBuilder &b) { b.attr("kwarg", nb::str("stripmode")); }
inline void box_group_mode(frw::ClassBuilder &b) { b.attr("kwarg", nb::str("boxmode")); }
inline void violin_group_mode(frw::ClassBuilder &b) { b.attr("kwarg", nb::str("violinmode")); }
inline void marginal(frw::ClassBuilder &b) {
    declare(b, "Figure: marginal distribution", "Add a marginal distribution to the plot",
            "marginal")
        .def("get_options", &fixed_options<marginals_list>);
}
// marginal_x and marginal_y declare a keyword but set no options here, unlike marginal above.
inline void marginal_x(frw::ClassBuilder &b) {
    declare(b, "xAxis: marginal distribution", "Add a marginal distribution of the x values",
            "marginal_x");
}
inline void marginal_y(frw::ClassBuilder &b) {
    declare(b, "yAxis: marginal distribution", "Add a marginal distribution of the y values",
            "marginal_y");
}
// The chosen function name goes to the "histfunc" keyword.
inline void histogram_function(frw::ClassBuilder &b) {
    declare(b, "Histogram: aggregation function",
            "Apply aggregation function to bins (default: count)", "histfunc")
        .def("get_options", &fixed_options<histfuncs_list>);
}

} // namespace text_choice

} // namespace pcs
