// The exploration view of a frame: a column dropdown and, for the chosen
// column, the chart that fits its kind: the live histogram for a number, the
// time-series charts for a datetime. The chart modules (and with them plotly,
// seaborn and matplotlib) are imported when a column is chosen, never when
// this module loads.
#include "figure_widgets.hpp"
#include "frw.hpp"
#include "widget_release.hpp"
#include "../transformations/dtype_groups.hpp"

namespace {

using frw::steps::DtypeGroup;

nb::object widgets() { return frw::import("ipywidgets"); }

nb::object info(nb::object html) {
    return frw::from("frondwise.helper.gui_outlets", "notification")(html, "type"_a = "info");
}

// `outlet` shows `children`: the chart it showed before is closed, its
// figure widgets once no page shows them (frw::figures::replace_children).
// A page reloaded later loads no chart that nothing shows.
void show_in(nb::handle outlet, nb::handle children) {
    frw::figures::replace_children(outlet, children, outlet);
}

// The bivariate chart of the datetime column against the chosen target.
void show_target_chart(nb::object df, nb::object frame_manager, nb::object datetime_column,
                       nb::object outlet, nb::object dropdown) {
    nb::object target = dropdown.attr("value");
    if (target.is_none()) {
        show_in(outlet, nb::list());
        return;
    }
    nb::object chart = frw::from("frondwise.vistas.time_series_chart", "BivariateTimeSeriesChart")(
        df, "frame_manager"_a = frame_manager, "datetime_column"_a = datetime_column,
        "target_column"_a = target);
    show_in(outlet, nb::make_tuple(chart));
}

nb::object datetime_charts(nb::object df, nb::object frame_manager, nb::object column) {
    nb::object univariate =
        frw::from("frondwise.vistas.time_series_chart", "UnivariateTimeSeriesChart")(
            df, "frame_manager"_a = frame_manager, "column"_a = column);
    nb::list targets;
    for (nb::handle name : df.attr("columns"))
        if (!nb::borrow(name).equal(column))
            targets.append(name);
    nb::object outlet = widgets().attr("VBox")();
    nb::object partial = frw::import("functools").attr("partial");
    nb::object target = frw::from("frondwise.widgets.dropdown_select", "Singleselect")(
        "options"_a = targets, "placeholder"_a = "Choose target", "width"_a = "md",
        "on_change"_a = partial(nb::cpp_function(&show_target_chart), df, frame_manager, column,
                                outlet));
    nb::object label = widgets().attr("HTML")(
        nb::str("<h3>Development of a target over <b>{}</b></h3>").format(frw::escape(column)));
    nb::object row = widgets().attr("HBox")(
        nb::make_tuple(widgets().attr("HTML")("Target column:"), target));
    row.attr("add_class")("frondwise-overflow-visible");
    return widgets().attr("VBox")(nb::make_tuple(univariate, label, row, outlet));
}

// The chart for one column, by the column's kind.
nb::object chart_for(nb::object df, nb::object frame_manager, nb::object column) {
    DtypeGroup group = frw::steps::classify_dtype(df[column].attr("dtype"));
    if (group == DtypeGroup::Integer || group == DtypeGroup::Float)
        return frw::from("frondwise.vistas.live_histogram", "LiveHistogram")(
            df, "frame_manager"_a = frame_manager, "column"_a = column);
    if (group == DtypeGroup::Datetime)
        return datetime_charts(df, frame_manager, column);
    return info(nb::str("There is no exploration chart yet for the column <b>{}</b> of type "
                        "<b>{}</b>. Numeric and datetime columns have one.")
                    .format(frw::escape(column), frw::escape(df[column].attr("dtype"))));
}

void show_column_chart(nb::object df, nb::object frame_manager, nb::object outlet,
                       nb::object dropdown) {
    // The chart of the column chosen before is closed.
    nb::object column = dropdown.attr("value");
    if (column.is_none()) {
        show_in(outlet, nb::list());
        return;
    }
    show_in(outlet, nb::make_tuple(chart_for(df, frame_manager, column)));
}

// plot(df, frame_manager=None, parent_tabs=None, preview_columns_selection=None)
nb::object plot(nb::args args, nb::kwargs kwargs) {
    frw::Params p("plot", args, kwargs,
                  {{"df", frw::required()},
                   {"frame_manager", nb::none()},
                   {"parent_tabs", nb::none()},
                   {"preview_columns_selection", nb::none()}},
                  1);
    nb::object df = p["df"];
    nb::list columns = nb::borrow<nb::list>(frw::builtin("list")(df.attr("columns")));
    nb::object preset = nb::none();
    nb::object selection = p["preview_columns_selection"];
    if (nb::isinstance<nb::list>(selection) && nb::len(selection) > 0 &&
        frw::truthy(columns.attr("__contains__")(selection[0])))
        preset = selection[0];
    nb::object outlet = widgets().attr("VBox")();
    nb::object partial = frw::import("functools").attr("partial");
    nb::object dropdown = frw::from("frondwise.widgets.dropdown_select", "Singleselect")(
        "options"_a = columns, "placeholder"_a = "Choose column", "width"_a = "md",
        "on_change"_a = partial(nb::cpp_function(&show_column_chart), df,
                                p["frame_manager"], outlet));
    nb::object row = widgets().attr("HBox")(
        nb::make_tuple(widgets().attr("HTML")("Explore the column"), dropdown));
    row.attr("add_class")("frondwise-overflow-visible");
    row.attr("add_class")("frondwise-exploration-column-row");
    if (!preset.is_none())
        dropdown.attr("value") = preset;
    return widgets().attr("VBox")(nb::make_tuple(row, outlet));
}

} // namespace

NB_MODULE(__modules__, m) {
    frw::init_module(m);
    m.attr("get_loading_widget") = frw::from("frondwise.vistas.base", "get_loading_widget");
    m.def("plot", &plot,
          "plot(df, frame_manager=None, parent_tabs=None, preview_columns_selection=None)\n\n"
          "The exploration view of a frame: a column dropdown and the chart of the chosen "
          "column.");
}
