// How the colour column is scaled: the scale type casts that column to text
// (discrete) or to floats (continuous) before plotting, and the continuous
// theme picks one of plotly's named colour scales, optionally reversed.
#pragma once

#include "single_choice.hpp"

namespace pcs {

namespace color_scales {

inline frw::ClassRef GenericColorTheme;

inline nb::object scale_type_options(nb::object) {
    nb::list options;
    options.append(module_attr("DISCRETE_COLOR_SCALE"));
    options.append(module_attr("CONTINUOUS_COLOR_SCALE"));
    return std::move(options);
}

// The colour column is looked up at each call, so the cast follows the
// colour property's current choice.
inline nb::object scale_type_get_code(nb::object self) {
    nb::object color = self.attr("plot_creator").attr("maybe_get_similar_config")(
        module_attr("Color"));
    nb::object column = color.attr("get_columns")()[0];
    const char *type =
        single_choice::chosen(self).equal(module_attr("DISCRETE_COLOR_SCALE")) ? "string" : "float";
    nb::dict cast;
    cast[column] = nb::str(type);
    return Code()("df_adjustments"_a = nb::str(".astype(") + nb::repr(cast) + nb::str(")"));
}

inline nb::object scale_type_is_valid(nb::object self) {
    if (single_choice::chosen(self).is_none())
        return nb::bool_(false);
    return self.attr("plot_creator").attr("has_similar_and_valid_config")(module_attr("Color"));
}

inline nb::object get_color_scale_type(nb::object self) { return single_choice::chosen(self); }

inline void theme_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(GenericColorTheme, self).attr("__init__")(*args, **kwargs);
    self.attr("reverse_scale") = update_checkbox(self, false, "Reverse scale");
}
inline void theme_render(nb::object self) {
    self.attr("set_content")(self.attr("singleselect"), self.attr("reverse_scale"));
}

inline nb::object continuous_options(nb::object) {
    return module_attr("color_palettes").attr("CONTINUOUS_SCALES");
}
// The reversal is part of the scale's name inside the literal.
inline nb::object continuous_get_code(nb::object self) {
    nb::str name = nb::str(single_choice::chosen(self));
    if (truthy(self.attr("reverse_scale").attr("value")))
        name = nb::str(name + nb::str("_r"));
    return Code()("kwargs"_a = nb::str("color_continuous_scale=") +
                               nb::str(module_attr("string_to_code")(name)));
}

inline void color_scale_type(frw::ClassBuilder &b) {
    declare(b, "Color: scale type", "Discrete or continuous color scale")
        .def("get_options", &scale_type_options)
        .def("get_code", &scale_type_get_code)
        .def("is_valid", &scale_type_is_valid)
        .def("get_color_scale_type", &get_color_scale_type);
}
inline void generic_color_theme(frw::ClassBuilder &b) {
    b.def("__init__", &theme_init).def("render", &theme_render);
}
inline void color_continuous_theme(frw::ClassBuilder &b) {
    declare(b, "Color: *continuous* theme", "Set theme of scale (palette)")
        .def("get_options", &continuous_options)
        .def("get_code", &continuous_get_code);
}

} // namespace color_scales

} // namespace pcs
