// One kind of axis setting per family, for the x, y and z axes: the angle of
// the tick labels, a linear scale, a log scale, the distance between ticks
// and the axis title. A member names only its axis (`axis_name`, `axis_code`);
// the family base's class hook makes its display name. The z axis belongs to
// a 3-D figure's scene, so the z members update the scenes.
#pragma once

#include "size_and_legend.hpp"

#include <string>

namespace pcs {

namespace axis_families {

// A family's value indexes both bases and suffixes, so suffixes must hold one text per family in
// this order. FamilyCount sizes both arrays.
enum Family { Rotate, Linear, Log, Distance, Title, FamilyCount };

// Each entry is filled when its AnyAxis base row finishes, since that Row's ref points at the
// matching entry. family_hook needs it to reach the parent class for super().
inline frw::ClassRef bases[FamilyCount];
inline constexpr const char *suffixes[FamilyCount] = {
    ": rotate axis labels", ": linear scale", ": log scale", ": distance between ticks",
    ": title"};

// Runs as the __init_subclass__ class method when a member class is defined. The parent hook is
// called first. The display name is then built from the subclass's axis_name, so xAxis plus ": log
// scale" gives "xAxis: log scale". For the title family, default_value becomes, for example,
// "yAxis title". A member must therefore have axis_name in its own namespace.
template <Family F> void family_hook(nb::object subclass) {
    frw::super(bases[F], subclass).attr("__init_subclass__")();
    nb::str axis_name = nb::str(subclass.attr("axis_name"));
    subclass.attr("name") = nb::str(axis_name + nb::str(suffixes[F]));
    if (F == Title)
        subclass.attr("default_value") = nb::str(axis_name + nb::str(" title"));
}

// A text widget whose ENTER submit runs update_callback(self); the Rotate, Distance and Title
// families share it.
inline nb::object text_input(nb::handle self, nb::object value, const char *placeholder) {
    return module_attr("Text")("value"_a = value, "placeholder"_a = placeholder,
                               "focus_after_init"_a = true, "width"_a = "xl",
                               "on_submit"_a = update_callback(self));
}

// Rotate and Distance inputs start empty, Title starts with the default_value set by family_hook,
// and the linear and log checkboxes start checked. Only Rotate and Title set usage_info, and only
// their bases render through render_with_usage, which reads it.
template <Family F> void init_configuration(nb::object self) {
    nb::object html = widgets().attr("HTML");
    switch (F) {
    case Rotate:
        self.attr("input") = text_input(self, nb::str(""), "Rotation angle e.g. 90 or -90");
        self.attr("usage_info") = html("Angle can range from -360 to 360. Press ENTER when done");
        break;
    case Linear:
        self.attr("input") = update_checkbox(self, true, "Use linear scale");
        break;
    case Log:
        self.attr("input") = update_checkbox(self, true, "Use log scale");
        break;
    case Distance:
        self.attr("input") = text_input(self, nb::str(""), "Distance value e.g. 100 or 0.1");
        break;
    case Title:
        self.attr("input") = text_input(self, self.attr("default_value"), "Title");
        self.attr("usage_info") = html("Press ENTER when done.");
        break;
    default:
        break;
    }
}

inline void render_with_usage(nb::object self) {
    self.attr("set_content")(self.attr("input"), self.attr("usage_info"));
}

// The setting's arguments, each written "name=value"; the z members write
// them as zaxis_ arguments of update_scenes.
template <Family F> nb::list arguments(nb::handle self) {
    // The input value is read for every family but used only by Rotate, Distance and Title. Typed
    // text goes in as is, so 90 gives tickangle=90, while a title passes through string_to_code.
    nb::object text = self.attr("input").attr("value");
    nb::list out;
    switch (F) {
    case Rotate:
        out.append(nb::str("tickangle=") + nb::str(text));
        break;
    case Linear:
        out.append(nb::str("type='linear'"));
        break;
    case Log:
        out.append(nb::str("type='log'"));
        out.append(nb::str("tickformat='.1e'"));
        break;
    case Distance:
        out.append(nb::str("dtick=") + nb::str(text));
        break;
    case Title:
        out.append(nb::str("title_text=") + nb::str(module_attr("string_to_code")(text)));
        break;
    default:
        break;
    }
    return out;
}

// Joins the arguments into one call on FIGURE: an x axis log scale gives
// figure__frondwise_template_name.update_xaxes(type='log', tickformat='.1e'). For axis_code zaxes
// each argument gets a zaxis_ prefix, so a z rotation of 45 gives
// .update_scenes(zaxis_tickangle=45).
template <Family F> nb::object get_code(nb::object self) {
    nb::str axis_code = nb::str(self.attr("axis_code"));
    nb::list args = arguments<F>(self);
    nb::str call;
    if (axis_code.equal(nb::str("zaxes"))) {
        nb::list prefixed;
        for (nb::handle a : args)
            prefixed.append(nb::str("zaxis_") + nb::str(a));
        call = nb::str(nb::str(".update_scenes(") + nb::str(nb::str(", ").attr("join")(prefixed)) + nb::str(")"));
    } else {
        call = nb::str(nb::str(".update_") + axis_code + nb::str("(") +
               nb::str(nb::str(", ").attr("join")(args)) + nb::str(")"));
    }
    return Code()("figure_adjustments"_a = nb::str(module_attr("FIGURE")) + call);
}

// Valid only for a number from -360 to 360 inclusive. Text for which typed_number returns None is
// invalid, and so is 400.
inline bool rotate_is_valid(nb::object self) {
    nb::object angle = typed_number(self.attr("input").attr("value"), false);
    return !angle.is_none() && angle >= nb::int_(-360) && angle <= nb::int_(360);
}
// Returns the checkbox value itself, so the setting counts as valid only while the box is checked.
inline nb::object checkbox_is_valid(nb::object self) { return self.attr("input").attr("value"); }
inline bool distance_is_valid(nb::object self) {
    return !typed_number(self.attr("input").attr("value"), true).is_none();
}

// Shared by all five family bases; render and is_valid are added by each family's own fill.
template <Family F> void base(frw::ClassBuilder &b, const char *description) {
    b.attr("description", nb::str(description))
        .def_classmethod("__init_subclass__", &family_hook<F>, "subclass"_a.none())
        .def("init_configuration", &init_configuration<F>)
        .def("get_code", &get_code<F>);
}

inline void rotate_base(frw::ClassBuilder &b) {
    base<Rotate>(b, "Rotate text of axis marks (tickangle)");
    b.def("render", &render_with_usage).def("is_valid", &rotate_is_valid);
}
inline void linear_base(frw::ClassBuilder &b) {
    base<Linear>(b, "Set axis to be in linear scale (type)");
    b.def("render", &render_input).def("is_valid", &checkbox_is_valid);
}
inline void log_base(frw::ClassBuilder &b) {
    base<Log>(b, "Set axis to be in logarithmic scale (type)");
    b.def("render", &render_input).def("is_valid", &checkbox_is_valid);
}
inline void distance_base(frw::ClassBuilder &b) {
    base<Distance>(b, "Set interval between axis ticks (dtick)");
    b.def("render", &render_input).def("is_valid", &distance_is_valid);
}
inline void title_base(frw::ClassBuilder &b) {
    base<Title>(b, "Set title of axis (title_text)");
    b.def("render", &render_with_usage).def("is_valid", &always_valid);
}

// A member of any family: its axis, "x", "y" or "z".
template <char Axis> void member(frw::ClassBuilder &b) {
    // For Axis 'y' this sets axis_name yAxis and axis_code yaxes. get_code turns yaxes into
    // update_yaxes and treats zaxes as the scene case.
    const std::string axis(1, Axis);
    b.attr("axis_name", nb::str((axis + "Axis").c_str()))
        .attr("axis_code", nb::str((axis + "axes").c_str()));
}

} // namespace axis_families

} // namespace pcs
