// "Copy dataframe": binds a copy of the current frame to the name typed in the
// form.
#include "step_helpers.hpp"

namespace {

// Set by finish() when define_FrameDuplicate builds the class.
frw::ClassRef FrameDuplicate;

namespace frame_duplicate {

// The form shows nothing but the name input, so the only choice a user makes is the name the copy
// is bound to.
void render(nb::object self) {
    self.attr("set_title")("Copy Dataframe");
    self.attr("set_content")(self.attr("new_df_name_input"));
}

nb::object get_description(nb::object) { return nb::str("Copy Dataframe"); }

// The statement is assembled as text: the new frame's name, " = ", the old frame's name and
// ".copy()", so the new name gets its own copy rather than a second name for the same frame.
nb::object get_code(nb::object) {
    return frw::steps::df_new() + nb::str(" = ") + frw::steps::df_old() + nb::str(".copy()");
}

} // namespace frame_duplicate

void define_FrameDuplicate(nb::module_ &m) {
    namespace c = frame_duplicate;
    frw::ClassBuilder(m, "FrameDuplicate", m.attr("Transformation"),
                      "Create a copy of the current dataframe.")
        .def("render", &c::render)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&FrameDuplicate);
}

} // namespace

// Transformation has to be bound into the module before define_FrameDuplicate runs, because that
// function reads it from m as the base class.
NB_MODULE(frame_duplicate, m) {
    frw::init_module(m);
    frw::steps::bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    frw::steps::bind_from(m, "frondwise.helper.utils", {"DF_OLD", "DF_NEW"});
    define_FrameDuplicate(m);
}
