// The candlestick's columns: date, open, high, low and close, chosen from the
// current frame (columns with exactly these capitalised names are chosen from
// the start). It adds one go.Candlestick trace to the figure.
#pragma once

#include "framework.hpp"

namespace pcs {

namespace candlestick {

inline constexpr const char *kInputs[][2] = {{"date_column", "Date"},
                                             {"open_column", "Open"},
                                             {"high_column", "High"},
                                             {"low_column", "Low"},
                                             {"close_column", "Close"}};

inline nb::object get_options(nb::object self) {
    return frw::builtin("list")(self.attr("plot_creator")
                                    .attr("frame_manager")
                                    .attr("get_current_df")()
                                    .attr("columns"));
}

inline void init_configuration(nb::object self) {
    nb::object options = self.attr("get_options")();
    for (const auto &input : kInputs) {
        nb::str column(input[1]);
        nb::object value = truthy(options.attr("__contains__")(column)) ? nb::object(column)
                                                                        : nb::none();
        self.attr(input[0]) = module_attr("Singleselect")(
            "options"_a = options, "value"_a = value,
            "placeholder"_a = nb::str(column + nb::str(" column, required")),
            "set_soft_value"_a = false, "width"_a = "xl", "focus_after_init"_a = false,
            "on_change"_a = update_callback(self));
    }
}

inline void render(nb::object self) {
    self.attr("set_content")(self.attr("date_column"), self.attr("open_column"),
                             self.attr("high_column"), self.attr("low_column"),
                             self.attr("close_column"));
}

// Each series as the plotted frame's column, the name as its literal.
inline nb::object get_code(nb::object self) {
    nb::str frame = nb::str(module_attr("DF_OLD"));
    auto column = [&](const char *input) {
        return nb::str(frame + nb::str("[") +
                       nb::str(module_attr("string_to_code")(self.attr(input).attr("value"))) +
                       nb::str("]"));
    };
    nb::str indent("                ");
    nb::str statement = nb::str(
        nb::str(module_attr("FIGURE")) + nb::str(".add_trace(go.Candlestick(\n") + indent +
        nb::str("x=") + column("date_column") + nb::str(", open=") + column("open_column") +
        nb::str(", high=") + column("high_column") + nb::str(",\n") + indent + nb::str("low=") +
        column("low_column") + nb::str(", close=") + column("close_column") + nb::str("))"));
    return Code()("figure_adjustments"_a = statement);
}

inline bool is_valid(nb::object self) {
    for (const auto &input : kInputs)
        if (nb::object(self.attr(input[0]).attr("value")).is_none())
            return false;
    return true;
}

// A chosen column that the new frame lacks is cleared by the dropdown; the
// default names are not chosen again.
inline void update_state_based_on_new_df(nb::object self) {
    nb::object options = self.attr("get_options")();
    for (const auto &input : kInputs)
        self.attr(input[0]).attr("options") = options;
}

inline nb::object get_columns(nb::object) { return nb::list(); }

inline void fill(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Candlestick properties"))
        .attr("description", nb::str(""))
        .def("init_configuration", &init_configuration)
        .def("render", &render)
        .def("get_code", &get_code)
        .def("is_valid", &is_valid)
        .def("get_options", &get_options)
        .def("update_state_based_on_new_df", &update_state_based_on_new_df)
        .def("get_columns", &get_columns);
}

} // namespace candlestick

} // namespace pcs
