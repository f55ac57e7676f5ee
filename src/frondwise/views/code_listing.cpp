// CodeListingView: the exported code of the frame's whole history in an
// editable text area, with a button above it that copies the code as fetched
// (not what the user typed into the area) and logs each copy.
#include "frw.hpp"

namespace {

using frw::module_attr;

frw::ClassRef CodeListingView;

const char *const NO_CODE_MESSAGE =
    "Currently, there is no code to export. Please add some transformations";

// The copy button's callback, bound to the view.
void copy_clicked(nb::object view, nb::object) {
    module_attr("log_action")("export", view, "click copy code");
}

namespace code_listing {

// The code is fetched once per render: the listing does not follow later
// steps; the export choices make a new listing on each click.
void render(nb::object self) {
    nb::object w = module_attr("widgets");
    nb::object code = self.attr("frame_manager").attr("get_transformations_code")();
    self.attr("code") = code;
    self.attr("clipboard_button") = module_attr("ClipboardButton")(
        "copy_string"_a = code, "style"_a = "primary",
        "on_click"_a = frw::partial(module_attr("_copy_clicked"), self));
    nb::object area = w.attr("Textarea")("value"_a = code,
                                         "layout"_a = w.attr("Layout")("width"_a = "auto"));
    area.attr("add_class")("frondwise-code-export");
    self.attr("textarea") = area;
    self.attr("set_title")("Export code");
    if (code.equal(nb::str("")))
        self.attr("set_content")(w.attr("HTML")(NO_CODE_MESSAGE));
    else
        self.attr("set_content")(self.attr("clipboard_button"), area);
}

} // namespace code_listing

void define_CodeListingView(nb::module_ &m) {
    frw::ClassBuilder(m, "CodeListingView", module_attr("Viewable"),
                      "A view to export the current transformations code")
        .def("render", &code_listing::render)
        .finish(&CodeListingView);
}

} // namespace

NB_MODULE(code_listing, m) {
    frw::init_module(m);
    m.attr("widgets") = frw::import("ipywidgets");
    m.attr("Viewable") = frw::from("frondwise.helper.ui_framework", "Viewable");
    m.attr("log_action") = frw::from("frondwise.helper.utils", "log_action");
    m.attr("ClipboardButton") = frw::from("frondwise.widgets.clipboard_button", "ClipboardButton");
    m.def("_copy_clicked", &copy_clicked, "view"_a.none(), "button"_a.none());
    define_CodeListingView(m);
}
