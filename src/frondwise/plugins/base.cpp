// The base classes that plug-in authors subclass: TransformationPlugin, a
// step of the view framework that describes itself by its `name` unless it
// says more, and LoaderPlugin, the view framework's Loader.
#include "frw.hpp"

namespace {

frw::ClassRef TransformationPlugin;

// A plug-in that writes no description of its own is described in the
// history and in the exported code by its name.
nb::object get_description(nb::object self) {
    nb::object name = nb::getattr(self.type(), "name", nb::none());
    if (!nb::isinstance<nb::str>(name) || nb::len(name) == 0)
        name = self.type().attr("__name__");
    return nb::str("<b>{}</b>").format(frw::escape(name));
}

void define_TransformationPlugin(nb::module_ &m, nb::handle transformation) {
    frw::ClassBuilder(
        m, "TransformationPlugin", transformation,
        "The base class of transformation plug-ins: a Transformation that the main window's "
        "step menu offers by its class attribute `name` (a short label), with its class "
        "attribute `description` (a longer text).\n\n"
        "Subclass it, set `name` and `description`, and override render, get_code (written "
        "against DF_OLD and DF_NEW) and, where the step can refuse a form, "
        "is_valid_transformation. get_description defaults to the `name` in bold.\n\n"
        "A mixin that derives from Transformation (StringTransformation, "
        "NumericTransformation) comes before TransformationPlugin among the bases.")
        .def("get_description", &get_description,
             "CAN BE OVERRIDEN: an HTML text that describes the step; by default the "
             "plug-in's name in bold.")
        .finish(&TransformationPlugin);
}

} // namespace

NB_MODULE(base, m) {
    frw::init_module(m);
    nb::object framework = frw::import("frondwise.helper.ui_framework");
    define_TransformationPlugin(m, framework.attr("Transformation"));
    m.attr("LoaderPlugin") = framework.attr("Loader");
    m.attr("__doc__") =
        "Base classes for plug-ins.\n\n"
        "- TransformationPlugin: subclass it, set `name` and `description`, override render "
        "and get_code (written against DF_OLD and DF_NEW); the main window's step menu "
        "offers every subclass that has a `name`.\n"
        "- LoaderPlugin: subclass it, set `name` and `new_df_name_placeholder`, override "
        "render and get_code (binding DF_NEW); the main window's \"Load data\" menu offers "
        "every subclass that has a `name`.";
}
