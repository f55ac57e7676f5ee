// ExportToCSVView: writes the current frame to a UTF-8 CSV file, with or
// without its index. The folder must exist; an existing file is replaced
// only when "Overwrite" is ticked.
#include "export_form.hpp"

namespace {

using frw::escape;
using frw::module_attr;
using frw::truthy;

frw::ClassRef ExportToCSVView;

namespace export_to_csv {

// The default path is relative, e.g. a frame named sales gives sales.csv, which to_csv resolves
// against the working directory.
void render(nb::object self) {
    nb::object name = nb::str(self.attr("frame_manager").attr("get_current_df_name")());
    self.attr("path_input") = module_attr("Text")(
        "description"_a = "File path", "value"_a = name + nb::str(".csv"), "width"_a = "lg",
        "execute"_a = self, "focus_after_init"_a = true);
    self.attr("index_checkbox") = export_form::checkbox("Include index");
    // build() must run before set_content, because the overwrite checkbox, the Execute button and
    // the message outlet passed below are created by build().
    export_form::build(self);
    self.attr("set_title")("Export to CSV");
    self.attr("set_content")(self.attr("path_input"), self.attr("index_checkbox"),
                             self.attr("overwrite_checkbox"), self.attr("execute_button"),
                             self.attr("message_outlet"));
}

// Any error raised in _export is caught there and shown as an error widget in the message outlet.
void execute(nb::object self) { export_form::execute(self); }

nb::object _export(nb::object self) {
    // Stripping makes input of only spaces count as empty.
    nb::object text = nb::str(self.attr("path_input").attr("value")).attr("strip")();
    if (nb::len(text) == 0)
        frw::raise_frondwise_error("Please enter the path of the CSV file.");
    // expanduser turns ~/out.csv into a path under the home folder before any check runs.
    nb::object path = frw::from("pathlib", "Path")(text).attr("expanduser")();
    // For a bare name such as out.csv, the parent is ".", so the check passes whenever the working
    // directory exists.
    nb::object folder = path.attr("parent");
    if (!truthy(folder.attr("is_dir")()))
        frw::raise_frondwise_error(
            nb::str("The folder <b>{}</b> does not exist.<br>Please choose an existing folder.")
                .format(escape(folder)));
    // Without this test, an existing folder would reach the exists check and, with Overwrite
    // ticked, be handed to to_csv as a file path.
    if (truthy(path.attr("is_dir")()))
        frw::raise_frondwise_error(
            nb::str("<b>{}</b> is a folder.<br>Please enter the path of a file.")
                .format(escape(path)));
    // All the checks run before anything is written, so a refused export leaves the disk
    // unchanged.
    if (truthy(path.attr("exists")()) && !export_form::overwrite(self))
        frw::raise_frondwise_error(
            nb::str("The file <b>{}</b> exists already.<br>Tick \"Overwrite\" to replace it, "
                    "or choose another path.")
                .format(escape(path)));
    // When Include index is ticked, the index is written as a leading column; otherwise only the
    // data columns are written.
    self.attr("frame_manager").attr("get_current_df")().attr("to_csv")(
        path, "index"_a = truthy(self.attr("index_checkbox").attr("value")),
        "encoding"_a = "utf-8");
    // The path is escaped because the returned message is shown as HTML.
    return nb::str("The dataframe was written to <b>{}</b>.").format(escape(path));
}

} // namespace export_to_csv

void define_ExportToCSVView(nb::module_ &m) {
    namespace c = export_to_csv;
    frw::ClassBuilder(m, "ExportToCSVView", module_attr("Viewable"),
                      "A view that writes the current dataframe to a CSV file.")
        .def("render", &c::render)
        .def("execute", &c::execute, "Export, and show the outcome below the form.")
        .def("_export", &c::_export)
        .finish(&ExportToCSVView);
}

} // namespace

NB_MODULE(export_to_csv, m) {
    frw::init_module(m);
    m.attr("Viewable") = frw::from("frondwise.helper.ui_framework", "Viewable");
    m.attr("Text") = frw::from("frondwise.widgets.text", "Text");
    // build() binds the Execute button to the module function named _execute_clicked, so this
    // module has to define it.
    m.def("_execute_clicked", &export_form::execute_clicked, "view"_a.none(), "button"_a.none());
    define_ExportToCSVView(m);
}
