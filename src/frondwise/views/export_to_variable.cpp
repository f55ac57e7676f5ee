// ExportToVariableView: binds a copy of the current frame to a name in the
// user's namespace. The name must be one code can bind (no keyword, none of
// IPython's own names such as _5 or Out, not pd or np); an existing variable
// is replaced only when "Overwrite" is ticked.
#include "export_form.hpp"

namespace {

using frw::escape;
using frw::module_attr;

frw::ClassRef ExportToVariableView;

namespace export_to_variable {

// For example, a frame named sales gives sales_export. A name such as my data gives my
// data_export, which is not a valid name, so df_export is used instead.
nb::object default_name(nb::object self) {
    nb::object name =
        nb::str(self.attr("frame_manager").attr("get_current_df_name")()) + nb::str("_export");
    // These are the same tests that _export applies, so the prefilled default always passes them.
    return frw::is_code_name(name) && !frw::shadows_code_names(name) ? name
                                                                      : nb::str("df_export");
}

void render(nb::object self) {
    self.attr("name_input") = module_attr("Text")(
        "description"_a = "Variable name", "value"_a = default_name(self), "width"_a = "lg",
        "execute"_a = self, "focus_after_init"_a = true);
    // build() runs first because set_content needs the overwrite checkbox, the Execute button and
    // the message outlet it creates.
    export_form::build(self);
    self.attr("set_title")("Export to variable");
    self.attr("set_content")(self.attr("name_input"), self.attr("overwrite_checkbox"),
                             self.attr("execute_button"), self.attr("message_outlet"));
}

// The outcome, whether the success HTML or the caught error, replaces what the message outlet
// showed before.
void execute(nb::object self) { export_form::execute(self); }

nb::object _export(nb::object self) {
    // Stripping lets " result " bind result, while inner spaces still fail the name test.
    nb::object name = nb::str(self.attr("name_input").attr("value")).attr("strip")();
    // The check blocks names that would hide IPython's history names or the pd and np imports.
    if (!frw::is_code_name(name) || frw::shadows_code_names(name))
        frw::raise_frondwise_error(
            nb::str("<b>{}</b> cannot be the name of a variable.<br>Please choose a name that "
                    "contains no whitespace or special characters, does not start with a "
                    "number, is not a Python keyword, is not one of IPython's own names such "
                    "as _, _5 or Out, and is not pd or np.")
                .format(escape(name)));
    nb::object fm = self.attr("frame_manager");
    nb::object symbols = fm.attr("symbols");
    // Membership is tested on the user's namespace, so an existing variable is kept unless
    // Overwrite is ticked.
    if (frw::truthy(symbols.attr("__contains__")(name)) && !export_form::overwrite(self))
        frw::raise_frondwise_error(
            nb::str("A variable <b>{}</b> exists already.<br>Tick \"Overwrite\" to replace "
                    "it, or choose another name.")
                .format(escape(name)));
    // DataFrame.copy is deep by default, so later steps in the interface do not change the
    // exported variable, and changes to the variable do not reach the interface.
    nb::object copy = fm.attr("get_current_df")().attr("copy")();
    // Assigning into the namespace mapping is what makes the name usable in the next notebook
    // cell.
    symbols[name] = copy;
    // The name is escaped because the message is rendered as HTML.
    return nb::str("The dataframe is now in the variable <b>{}</b>.").format(escape(name));
}

} // namespace export_to_variable

void define_ExportToVariableView(nb::module_ &m) {
    namespace c = export_to_variable;
    frw::ClassBuilder(m, "ExportToVariableView", module_attr("Viewable"),
                      "A view that binds a copy of the current dataframe to a variable of the "
                      "notebook.")
        .def("render", &c::render)
        .def("execute", &c::execute, "Export, and show the outcome below the form.")
        .def("_export", &c::_export)
        .finish(&ExportToVariableView);
}

} // namespace

NB_MODULE(export_to_variable, m) {
    frw::init_module(m);
    m.attr("Viewable") = frw::from("frondwise.helper.ui_framework", "Viewable");
    m.attr("Text") = frw::from("frondwise.widgets.text", "Text");
    // Defined under this name because build() binds the Execute button to _execute_clicked.
    m.def("_execute_clicked", &export_form::execute_clicked, "view"_a.none(), "button"_a.none());
    define_ExportToVariableView(m);
}
