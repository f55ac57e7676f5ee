// "Load dummy data": a loader plug-in that reads one of the package's two
// sample datasets into a new frame. The code imports what it reads with, so
// it runs in a namespace where neither pandas nor the package is bound yet.
#include "frw.hpp"

namespace {

using frw::module_attr;

frw::ClassRef SampleFrame;

nb::dict dataset(const char *label, const char *value, const char *description) {
    nb::dict option;
    option["label"] = label;
    option["value"] = value;
    option["description"] = description;
    return option;
}

nb::list dataset_options() {
    nb::list options;
    options.append(dataset("Titanic dataset", "pd.read_csv(frw.titanic_csv)",
                           "Each row is a passenger on the Titanic - often used for "
                           "classifications"));
    options.append(dataset("Sales dataset", "pd.read_csv(frw.sales_csv)",
                           "Timeseries dataset - each row is a monthly sales figure for various "
                           "products"));
    return options;
}

namespace sample_frame {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::no_positional("SampleFrame.__init__", args);
    frw::super(SampleFrame, self).attr("__init__")(**kwargs);
    nb::list options = dataset_options();
    // One dataset is always chosen: the code reads the chosen one.
    self.attr("dataset") = module_attr("Singleselect")(
        "options"_a = options, "value"_a = options[0]["value"], "width"_a = "xl",
        "set_soft_value"_a = true);
}

void render(nb::object self) {
    self.attr("set_title")("Load dummy data");
    self.attr("set_content")(
        module_attr("widgets").attr("HTML")("Load a dummy data set for testing frondwise"),
        self.attr("dataset"), self.attr("new_df_name_group"), self.attr("execute_button"));
}

nb::object get_code(nb::object self) {
    return nb::str("\n                    import pandas as pd\n"
                   "                    import frondwise as frw\n"
                   "                    {} = {}\n                ")
        .format(module_attr("DF_NEW"), nb::str(self.attr("dataset").attr("value")));
}

} // namespace sample_frame

void define_SampleFrame(nb::module_ &m) {
    namespace s = sample_frame;
    frw::ClassBuilder(m, "SampleFrame", m.attr("LoaderPlugin"),
                      "Allows the user to select frondwise's exposed dummy datasets, e.g. "
                      "titanic and sales dataset.")
        .attr("name", nb::str("Load dummy data"))
        .attr("new_df_name_placeholder", nb::str("df"))
        .def("__init__", &s::init)
        .def("render", &s::render)
        .def("get_code", &s::get_code)
        .finish(&SampleFrame);
}

} // namespace

NB_MODULE(sample_frame, m) {
    frw::init_module(m);
    m.attr("widgets") = frw::import("ipywidgets");
    m.attr("LoaderPlugin") = frw::from("frondwise.plugins.base", "LoaderPlugin");
    m.attr("Singleselect") = frw::from("frondwise.plugins._adapters", "Singleselect");
    m.attr("DF_NEW") = frw::from("frondwise.helper.utils", "DF_NEW");
    define_SampleFrame(m);
}
