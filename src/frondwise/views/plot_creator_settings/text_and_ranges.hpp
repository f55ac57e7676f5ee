// Keyword properties whose value is typed: one text field (sizes, bin
// counts, opacities, spacings, the colour midpoint, titles) or a minimum and
// a maximum (axis and colour ranges). Typing alone changes nothing; Enter
// asks for a new figure. A text that fails its check leaves the keyword out.
#pragma once

#include "size_and_legend.hpp"

namespace pcs {

namespace text_and_ranges {

// The __init__ functions below pass these class references to frw::super to reach the next
// __init__.
inline frw::ClassRef TextfieldKwarg, AnyDimensionMinMaxRangeKwarg;

// The typed text that every check and get_code of a text member reads.
inline nb::object text_of(nb::handle self) { return self.attr("textfield").attr("value"); }

// The base __init__ runs first, because the field's start text and placeholder are read from the
// class attributes value and placeholder.
inline void textfield_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(TextfieldKwarg, self).attr("__init__")(*args, **kwargs);
    // The field takes focus when built, and Enter goes through update_callback.
    self.attr("textfield") = module_attr("Text")(
        "value"_a = self.attr("value"), "placeholder"_a = self.attr("placeholder"),
        "focus_after_init"_a = true, "width"_a = "xl", "on_submit"_a = update_callback(self));
}
inline void textfield_render(nb::object self) { self.attr("set_content")(self.attr("textfield")); }
// Without has_string_value the text is written as typed, e.g. "400" becomes width=400. With it,
// the text becomes a string literal, e.g. title='Sales'.
inline nb::object textfield_get_code(nb::object self) {
    nb::object text = text_of(self);
    if (truthy(self.attr("has_string_value")))
        text = module_attr("string_to_code")(text);
    return Code()("kwargs"_a = nb::str(self.attr("kwarg")) + nb::str("=") + nb::str(text));
}
// The base check refuses only the empty text. positive_integer, float_between_0_and_1 and midpoint
// replace it with number checks.
inline bool textfield_is_valid(nb::object self) { return !text_of(self).equal(nb::str("")); }

// Typed numbers are written as typed: each must be a finite number literal
// (typed_number), within the block's bounds.
inline bool positive_integer_is_valid(nb::object self) {
    // The value must be strictly greater than 0, so "0" and "-3" are refused and the keyword is
    // left out, while "10" gives nbins=10.
    nb::object number = typed_number(text_of(self), false);
    return !number.is_none() && number > nb::int_(0);
}
inline bool float_between_0_and_1_is_valid(nb::object self) {
    // Both bounds are inclusive: "0" and "1" pass and "1.5" fails.
    nb::object number = typed_number(text_of(self), true);
    return !number.is_none() && number >= nb::int_(0) && number <= nb::int_(1);
}
// Any number passes, negative ones included; only text that typed_number rejects is refused.
inline bool midpoint_is_valid(nb::object self) {
    return !typed_number(text_of(self), true).is_none();
}

// Both ends start empty, so range_is_valid is false until both are typed.
inline void range_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(AnyDimensionMinMaxRangeKwarg, self).attr("__init__")(*args, **kwargs);
    // Only the min field takes focus when built; Enter in either field calls update_callback.
    self.attr("min_number") =
        module_attr("Text")("placeholder"_a = "min e.g. 0 or 0.1", "focus_after_init"_a = true,
                            "on_submit"_a = update_callback(self));
    self.attr("max_number") = module_attr("Text")("placeholder"_a = "max e.g. 5 or 12.2",
                                                  "on_submit"_a = update_callback(self));
    // The two fields go into one HBox so they sit side by side.
    nb::list box;
    box.append(self.attr("min_number"));
    box.append(self.attr("max_number"));
    self.attr("range_box") = widgets().attr("HBox")(box);
    // The hint sits below the fields.
    self.attr("usage_info") =
        widgets().attr("HTML")("You need to set min and max. Press ENTER when done.");
}
inline void range_render(nb::object self) {
    self.attr("set_content")(self.attr("range_box"), self.attr("usage_info"));
}
inline nb::object range_get_code(nb::object self) {
    // Both ends are written as typed. Min "0" and max "12.2" give range_x=(0, 12.2). This runs
    // only once range_is_valid has accepted both as numbers.
    return Code()("kwargs"_a = nb::str(self.attr("kwarg")) + nb::str("=(") +
                               nb::str(self.attr("min_number").attr("value")) + nb::str(", ") +
                               nb::str(self.attr("max_number").attr("value")) + nb::str(")"));
}
// The ends are not compared: a reversed range is written as typed.
inline bool range_is_valid(nb::object self) {
    return !typed_number(self.attr("min_number").attr("value"), true).is_none() &&
           !typed_number(self.attr("max_number").attr("value"), true).is_none();
}

// Range members add only their texts through member(); this supplies the widgets and the checks.
inline void range_base(frw::ClassBuilder &b) {
    b.attr("kwarg", nb::str("TO BE OVERRIDEN"))
        .def("__init__", &range_init)
        .def("render", &range_render)
        .def("get_code", &range_get_code)
        .def("is_valid", &range_is_valid);
}
// Defaults that members override: value "" leaves the field empty unless a Member gives a start
// text.
inline void textfield_base(frw::ClassBuilder &b) {
    b.attr("kwarg", nb::str("TO BE OVERRIDEN"))
        .attr("placeholder", nb::str("TO BE OVERRIDEN"))
        .attr("value", nb::str(""))
        .attr("has_string_value", nb::bool_(false))
        .def("__init__", &textfield_init)
        .def("render", &textfield_render)
        .def("get_code", &textfield_get_code)
        .def("is_valid", &textfield_is_valid);
}
// Only the check is swapped; the texts come from member().
inline void positive_integer(frw::ClassBuilder &b) {
    b.def("is_valid", &positive_integer_is_valid);
}
inline void float_between_0_and_1(frw::ClassBuilder &b) {
    b.def("is_valid", &float_between_0_and_1_is_valid);
}
// Makes textfield_get_code pass the text through string_to_code.
inline void string_textfield(frw::ClassBuilder &b) {
    b.attr("has_string_value", nb::bool_(true));
}

// A member: its texts, keyword, placeholder (null: inherited) and start text.
struct Member {
    // Each non-null text is set on the class by declare.
    const char *name;
    const char *description;
    const char *kwarg;
    // Null keeps the inherited placeholder; range members need none because their fields carry
    // their own.
    const char *placeholder;
    // A start text makes a block valid at once; null keeps the base's empty text.
    const char *value;
};

// Sets only the non-null fields, so a class keeps what it inherits for each null.
template <const Member &M> void member(frw::ClassBuilder &b) {
    declare(b, M.name, M.description, M.kwarg);
    if (M.placeholder)
        b.attr("placeholder", nb::str(M.placeholder));
    if (M.value)
        b.attr("value", nb::str(M.value));
}
// member() runs first, and then midpoint_is_valid replaces the inherited check.
template <const Member &M> void midpoint(frw::ClassBuilder &b) {
    member<M>(b);
    b.def("is_valid", &midpoint_is_valid);
}

// Shared texts are kept as named arrays so several members point to the same string.
inline constexpr char range_text[] = "Set the minimum and maximum values of the axis";
inline constexpr char bins_text[] = "Set the number of bins";
// No start text, so width is left out until a number is typed.
inline constexpr Member width{"Figure: width", "Set plot width in pixel (size)", "width",
                              "Width in pixel e.g. 400", nullptr};
// Starts at "600", so height=600 is written as soon as the block is added.
inline constexpr Member height{"Figure: height", "Set plot height in pixel (size)", "height",
                               "Height in pixel e.g. 600", "600"};
inline constexpr Member bins{"Figure: number of bins", bins_text, "nbins",
                             "Positive integer e.g. 10", nullptr};
// The null placeholder is inherited from the class this is combined with.
inline constexpr Member bins_x{"xAxis: number of bins", bins_text, "nbinsx", nullptr, nullptr};
inline constexpr Member bins_y{"yAxis: number of bins", bins_text, "nbinsy", nullptr, nullptr};
inline constexpr Member max_size{"Mark: max size", "Set the maximum size of a marker", "size_max",
                                 "Positive integer e.g. 20", "20"};
inline constexpr Member column_wrap{"Facet: column wrap",
                                    "Limit maximum number of columns in a row", "facet_col_wrap",
                                    "Number of columns e.g. 3", "3"};
inline constexpr Member max_depth{"Treemap: max depth",
                                  "Set the number of hierarchies to display at once", "maxdepth",
                                  "Maximal depth e.g. 3", "3"};
inline constexpr Member color_midpoint{"Color: continuous theme midpoint",
                                       "Set the midpoint of the continuous color scale",
                                       "color_continuous_midpoint", "Number of midpoint e.g. 3.5",
                                       nullptr};
inline constexpr Member opacity{"Color: opacity",
                                "Set opacity of plot markers (points, bars, etc.)", "opacity",
                                "Number between 0 and 1 e.g. 0.3", nullptr};
// The start text "0.02" lies within the 0 to 1 bounds of float_between_0_and_1.
inline constexpr Member row_spacing{"Facet: row spacing", "During faceting: set space between rows",
                                    "facet_row_spacing", "Number between 0 and 1 e.g. 0.02",
                                    "0.02"};
inline constexpr Member column_spacing{
    "Facet: column spacing", "During faceting: set space between columns", "facet_col_spacing",
    "Number between 0 and 1 e.g. 0.03", "0.03"};
inline constexpr Member title{"Figure: title", "Set figure title", "title", "Figure title",
                              nullptr};
inline constexpr Member trendline_color{"Trendline: color", "Set the trendline color",
                                        "trendline_color_override",
                                        "CSS color e.g. green or #DC143C", nullptr};
// Both placeholder and start text are null, since range_init builds its own fields with their own
// placeholders.
inline constexpr Member range_x{"xAxis: min & max range", range_text, "range_x", nullptr, nullptr};
inline constexpr Member range_y{"yAxis: min & max range", range_text, "range_y", nullptr, nullptr};
inline constexpr Member range_z{"zAxis: min & max range", range_text, "range_z", nullptr, nullptr};
inline constexpr Member range_color{"Color: continuous theme range",
                                    "Set the minimum and maximum values of color scale",
                                    "range_color", nullptr, nullptr};

} // namespace text_and_ranges

} // namespace pcs
