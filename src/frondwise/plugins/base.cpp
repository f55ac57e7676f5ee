// The base classes that plug-in authors subclass: TransformationPlugin is the
// view framework's Transformation, LoaderPlugin its Loader.
#include "frw.hpp"

NB_MODULE(base, m) {
    frw::init_module(m);
    nb::object framework = frw::import("frondwise.helper.ui_framework");
    m.attr("TransformationPlugin") = framework.attr("Transformation");
    m.attr("LoaderPlugin") = framework.attr("Loader");
    m.attr("__doc__") =
        "Base classes for plug-ins.\n\n"
        "- TransformationPlugin: subclass it, override render, get_description and get_code "
        "(written against DF_OLD and DF_NEW), then register the class with "
        "frondwise.wrangler.register_transformation(name, cls).\n"
        "- LoaderPlugin: subclass it, override render and get_code (binding DF_NEW).";
}
