// What the two reshaping steps share: the explanation picture above the form
// (a PNG of the package's assets, read whole when the step is built).
#pragma once

#include "step_helpers.hpp"

namespace reshape_pictures {

inline nb::object html_widget(const char *text) {
    return frw::import("ipywidgets").attr("HTML")(text);
}

// An ipywidgets Image of assets/img/<file_name> with the hint picture's class.
inline nb::object explanation_image(const char *file_name) {
    nb::object path = frw::module_attr("FRONDWISE_LIBRARY_ROOT_PATH");
    nb::object file = frw::from("pathlib", "Path")(path).attr("joinpath")("assets", "img", file_name);
    nb::object image = frw::import("ipywidgets")
                           .attr("Image")("value"_a = file.attr("read_bytes")(), "format"_a = "png");
    image.attr("add_class")("frondwise-hint-img");
    return image;
}

} // namespace reshape_pictures
