// Buttons that draw one SVG path: GlyphButton and its presets CloseButton and
// BackButton.
#include "frw.hpp"

namespace {

// CloseButton and BackButton are built on GlyphButton, so GlyphButton must be defined first.
frw::ClassRef GlyphButton, CloseButton, BackButton;

namespace glyph_button {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // Positional arguments are rejected; only keyword arguments reach BaseButton.
    frw::no_positional("GlyphButton.__init__", args);
    frw::super(GlyphButton, self).attr("__init__")(**kwargs);
    self.attr("add_class")("frondwise-glyph-button");
}

const char *const doc = "A button that contains a SVG.\n\n"
                        "Parameters\n----------\n"
                        "svg_size : str\n    Size of the SVG in pixels, e.g. \"12\"\n"
                        "view_box : str\n    viewBox of the SVG, e.g. \"-255 340 100 100\"\n"
                        "path : str\n    Path of the SVG\n\n"
                        "The GlyphButton is a BaseButton and inherits all its arguments, "
                        "attributes, and methods.";

} // namespace glyph_button

void define_GlyphButton(nb::module_ &m) {
    frw::ClassBuilder(m, "GlyphButton", frw::from("frondwise.widgets.button", "BaseButton"),
                      glyph_button::doc)
        .widget_names("GlyphButtonView", "GlyphButtonModel")
        .unicode_trait("svg_size", "12", "Size of the SVG in pixels. e.g. '12'")
        .unicode_trait("view_box", "", "")
        .unicode_trait("path", "", "")
        .def("__init__", &glyph_button::init)
        .finish(&GlyphButton, /*register_widget=*/true);
}

// ------------------------------------------------------------------ presets

struct Glyph {
    // A preset's three drawing values, passed as the svg_size, view_box and path keywords.
    const char *svg_size, *view_box, *path;
};

// A preset passes its drawing together with the caller's keywords; a drawing
// keyword given again is the TypeError Python gives for a repeated keyword.
void preset_init(const frw::ClassRef &cls, const char *qualname, const Glyph &glyph,
                 nb::object self, nb::args args, nb::kwargs kwargs) {
    // The preset's drawing goes into a fresh dict first. Each caller keyword is then checked
    // against it, so a clash is caught rather than silently overwriting.
    frw::no_positional(qualname, args);
    nb::dict kw;
    kw["svg_size"] = glyph.svg_size;
    kw["path"] = glyph.path;
    kw["view_box"] = glyph.view_box;
    for (auto [key, value] : kwargs) {
        // For example, CloseButton(path="M0 0") raises "CloseButton.__init__() got multiple values
        // for keyword argument 'path'". A keyword such as description passes through.
        if (kw.contains(key))
            frw::raise_type_error(nb::str("{}() got multiple values for keyword argument '{}'")
                                      .format(qualname, key));
        kw[key] = value;
    }
    // The call goes to the super of the preset class, which is GlyphButton's init. That init
    // applies the no_positional check again and adds the glyph-button class.
    frw::super(cls, self).attr("__init__")(**kw);
}

namespace close_button {

// svg_size is "12", the same as GlyphButton's default, but it is still passed, so the preset
// cannot override it.
const Glyph glyph{"12", "-255 340 100 100",
                  "M-160.4 434.2l-37.2-37.2 37.1-37.1-7-7-37.1 37.1-37.1-37.1-7 7 37.1 "
                  "37.1-37.2 37.2 7.1 7 37.1-37.2 37.2 37.2"};

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    preset_init(CloseButton, "CloseButton.__init__", glyph, self, args, kwargs);
}

} // namespace close_button

// finish is called without register_widget, unlike GlyphButton's definition.
void define_CloseButton(nb::module_ &m) {
    frw::ClassBuilder(m, "CloseButton", GlyphButton, "Close button widget.")
        .def("__init__", &close_button::init)
        .finish(&CloseButton);
}

namespace back_button {

// svg_size here is "20", larger than the "12" default.
const Glyph glyph{"20", "0 -8 48 48", "M30.83 32.67l-9.17-9.17 9.17-9.17L28 11.5l-12 12 12 12z"};

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    preset_init(BackButton, "BackButton.__init__", glyph, self, args, kwargs);
}

} // namespace back_button

void define_BackButton(nb::module_ &m) {
    frw::ClassBuilder(m, "BackButton", GlyphButton, "Back button widget.")
        .def("__init__", &back_button::init)
        .finish(&BackButton);
}

} // namespace

// The order matters: the presets' ClassBuilder needs GlyphButton already filled in.
NB_MODULE(glyph_button, m) {
    frw::init_module(m);
    define_GlyphButton(m);
    define_CloseButton(m);
    define_BackButton(m);
}
