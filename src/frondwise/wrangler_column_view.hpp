// A column's own view in the main window's side window, opened by a click on
// the column in the overview: an inline rename box and one button for each
// step of the step catalog that takes a column, which opens that step for
// this column on top of the view.
#pragma once

#include "frw.hpp"

namespace wrangler {

frw::ClassRef ColumnView;

namespace column_view {

nb::object column_names(nb::handle view) {
    nb::object df = view.attr("frame_manager").attr("get_current_df")();
    return frw::builtin("list")(df.attr("columns"));
}

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object column = frw::pop(kw, "column", nb::none());
    frw::super(ColumnView, self).attr("__init__")(*args, **kw);
    self.attr("column") = column;
    self.attr("_columns") = column_names(self);
}

void render(nb::object self) {
    nb::object column = self.attr("column");
    nb::object w = frw::module_attr("widgets");
    self.attr("set_title")(nb::str(column));
    if (!frw::truthy(column_names(self).attr("__contains__")(column))) {
        self.attr("set_content")(frw::module_attr("notification")(
            nb::str("The column <b>{}</b> is not in the dataframe any more.")
                .format(frw::escape(column)),
            "warning"));
        return;
    }
    nb::object quick = frw::from("frondwise.transformations.column_renaming",
                                 "ColumnRenamingQuickAccess")(self.attr("frame_manager"), column,
                                                              self);
    nb::object Button = frw::from("frondwise.widgets.button", "Button");
    nb::list buttons;
    for (nb::handle row : frw::from("frondwise.step_catalog", "column_steps")()) {
        nb::object open = frw::import("functools").attr("partial")(
            frw::module_attr("_open_column_step"), self, row);
        nb::object button = Button("description"_a = row[0], "on_click"_a = open);
        button.attr("add_class")("frondwise-column-view-step");
        buttons.append(button);
    }
    self.attr("quick_access") = quick;
    self.attr("step_buttons") = nb::tuple(buttons);
    nb::object steps = w.attr("VBox")(buttons);
    steps.attr("add_class")("frondwise-column-view-steps");
    quick.attr("add_class")("frondwise-column-rename");
    nb::object rename_label = w.attr("HTML")("<b>Rename</b>");
    nb::object steps_label = w.attr("HTML")("<b>Steps for this column</b>");
    nb::object box = w.attr("VBox")(nb::make_tuple(rename_label, quick, steps_label, steps));
    box.attr("add_class")("frondwise-column-view");
    self.attr("set_content")(box);
}

// A button of the view: the step, opened for this column on top of the view
// (the side window's back button returns to it).
void open_step(nb::object self, nb::object row, nb::object) {
    nb::object outlet = self.attr("outlet");
    try {
        nb::object cls = frw::import("importlib").attr("import_module")(row[1]).attr(
            nb::str(row[2]));
        nb::object step =
            cls("frame_manager"_a = self.attr("frame_manager"), "column"_a = self.attr("column"));
        step.attr("add_to")(outlet);
        if (nb::hasattr(outlet, "reveal"))
            outlet.attr("reveal")();
    } catch (nb::python_error &e) {
        outlet.attr("show_error")(frw::module_attr("error_widget")(e.value()));
    }
}

// After a step the view keeps showing its column: a column that a step
// renamed (or an undo renamed back) is followed to its new name, found at
// the same position among as many columns.
void frame_did_change(nb::object self) {
    nb::object before = self.attr("_columns");
    nb::object now = column_names(self);
    self.attr("_columns") = now;
    nb::object column = self.attr("column");
    if (!frw::truthy(now.attr("__contains__")(column)) &&
        frw::truthy(before.attr("__contains__")(column)) && nb::len(before) == nb::len(now)) {
        nb::object candidate = now[before.attr("index")(column)];
        if (!frw::truthy(before.attr("__contains__")(candidate)))
            self.attr("column") = candidate;
    }
    self.attr("update")();
}

} // namespace column_view

void define_ColumnView(nb::module_ &m) {
    namespace c = column_view;
    frw::ClassBuilder(m, "ColumnView", frw::module_attr("Viewable"),
                      "A column's own view: rename the column, or open a step that takes a "
                      "column for it.")
        .def("__init__", &c::init)
        .def("render", &c::render)
        .def("frame_did_change", &c::frame_did_change,
             "Follow the column to the name a step gave it and show the view again.")
        .finish(&ColumnView);
    m.def("_open_column_step", &c::open_step, "view"_a.none(), "row"_a.none(),
          "button"_a.none());
}

} // namespace wrangler
