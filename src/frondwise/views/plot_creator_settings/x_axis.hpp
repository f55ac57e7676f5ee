// Settings of a 2-D figure's x axis, written after the figure is made: the
// order of its categories, its type, a range slider and buttons that select
// common date ranges.
#pragma once

#include "single_choice.hpp"
#include "size_and_legend.hpp"

namespace pcs {

namespace x_axis {

// Each Option pairs the label shown in the dropdown with the plotly `categoryorder` value that is
// written into the generated code. The "total" orders sort the categories by the sum of their
// values, which is the bar height for a bar chart.
inline constexpr Option category_orders[] = {{"Ascending alphabetically", "category ascending"},
                                             {"Descending alphabetically", "category descending"},
                                             {"Ascending by bar height", "total ascending"},
                                             {"Descending by bar height", "total descending"}};
// The 4 is the number of entries in `category_orders`. Change it together with the array.
inline constexpr OptionList category_orders_list{category_orders, 4};
inline constexpr Option types[] = {
    {"Linear", "linear"}, {"Logarithmic", "log"}, {"Date", "date"}, {"Categorical", "category"}};
inline constexpr OptionList types_list{types, 4};

// A dropdown that always holds one of its options.
template <const OptionList &L> void choice_init_configuration(nb::object self) {
    // The dropdown is stored as `self.choice`, where `choice_render` and `choice_get_code` read
    // it. Each change is reported through `update_callback(self)`.
    self.attr("choice") = module_attr("Singleselect")(
        "options"_a = fixed_options<L>(self), "focus_after_init"_a = true,
        "set_soft_value"_a = true, "placeholder"_a = "Choose option", "width"_a = "lg",
        "on_change"_a = update_callback(self));
}
inline void choice_render(nb::object self) { self.attr("set_content")(self.attr("choice")); }
// `Property` names the axis property to set. `string_to_code` turns the chosen value into a source
// literal. For example, choosing "Logarithmic" gives FIGURE + `.update_xaxes(type=` + the literal
// of "log" + `)`.
template <const char *Property> nb::object choice_get_code(nb::object self) {
    nb::object literal = module_attr("string_to_code")(self.attr("choice").attr("value"));
    return Code()("figure_adjustments"_a = nb::str(module_attr("FIGURE")) +
                                            nb::str(".update_xaxes(") + nb::str(Property) +
                                            nb::str("=") + nb::str(literal) + nb::str(")"));
}
// These are named `constexpr` arrays rather than string literals because a string literal cannot
// be a template argument. `choice_get_code` and `checkbox_init_configuration` take their text this
// way.
inline constexpr char categoryorder[] = "categoryorder";
inline constexpr char type[] = "type";

// The checkbox is stored as `self.input`, where `render_input`, the `get_code` functions and
// `selectors_is_valid` read it.
template <const char *Label> void checkbox_init_configuration(nb::object self) {
    self.attr("input") = update_checkbox(self, true, Label);
}
inline constexpr char slider_label[] = "Show range slider";
inline constexpr char selectors_label[] = "Show date range selectors";

// Code is produced for both states: unchecking writes `xaxis_rangeslider_visible=False`, which
// explicitly hides the slider.
inline nb::object slider_get_code(nb::object self) {
    bool on = truthy(self.attr("input").attr("value"));
    return Code()("figure_adjustments"_a =
                      nb::str(module_attr("FIGURE")) +
                      nb::str(on ? ".update_layout(xaxis_rangeslider_visible=True)"
                                 : ".update_layout(xaxis_rangeslider_visible=False)"));
}

// The checkbox is ignored here. The code always adds five buttons: 1 month back, 6 months back,
// year to date, 1 year back, and all. Whether this code applies is decided by
// `selectors_is_valid`.
inline nb::object selectors_get_code(nb::object) {
    return Code()("figure_adjustments"_a =
                      nb::str(module_attr("FIGURE")) +
                      nb::str(".update_layout(xaxis_rangeselector_buttons=list([\n"
                              "                dict(label=\"1m\", count=1, step=\"month\", "
                              "stepmode=\"backward\"),\n"
                              "                dict(label=\"6m\", count=6, step=\"month\", "
                              "stepmode=\"backward\"),\n"
                              "                dict(label=\"YTD\", count=1, step=\"year\", "
                              "stepmode=\"todate\"),\n"
                              "                dict(label=\"1y\", count=1, step=\"year\", "
                              "stepmode=\"backward\"),\n"
                              "                dict(step=\"all\")\n"
                              "            ]))"));
}
// This is false only while the box is unchecked. That is the case in which the fixed buttons from
// `selectors_get_code` would contradict the setting.
inline bool selectors_is_valid(nb::object self) {
    return truthy(self.attr("input").attr("value"));
}

inline void category_order(frw::ClassBuilder &b) {
    declare(b, "xAxis: category order",
            "Sort values on xAxis alphabetically or by bar height - ascending or descending")
        .def("init_configuration", &choice_init_configuration<category_orders_list>)
        .def("render", &choice_render)
        .def("get_code", &choice_get_code<categoryorder>)
        .def("is_valid", &always_valid);
}
// This is always valid because the dropdown holds one of the four types from the start.
inline void axis_type(frw::ClassBuilder &b) {
    declare(b, "xAxis: type", "Set type to linear, logarithmic, categorical, or date")
        .def("init_configuration", &choice_init_configuration<types_list>)
        .def("render", &choice_render)
        .def("get_code", &choice_get_code<type>)
        .def("is_valid", &always_valid);
}
// The range slider is always valid because `slider_get_code` covers both the checked and unchecked
// states.
inline void range_slider(frw::ClassBuilder &b) {
    declare(b, "xAxis: range slider", "Show a range slider")
        .def("init_configuration", &checkbox_init_configuration<slider_label>)
        .def("render", &render_input)
        .def("get_code", &slider_get_code)
        .def("is_valid", &always_valid);
}
inline void date_range_selectors(frw::ClassBuilder &b) {
    declare(b, "xAxis: date range selectors",
            "Show range selectors e.g. 1 month, 6 months, 1 year, YTD, all")
        .def("init_configuration", &checkbox_init_configuration<selectors_label>)
        .def("render", &render_input)
        .def("get_code", &selectors_get_code)
        .def("is_valid", &selectors_is_valid);
}

} // namespace x_axis

} // namespace pcs
