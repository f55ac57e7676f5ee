// plotly figure widgets as the interface shows them: built to fit the box
// that shows them, and edited in place so that a page which loads them anew
// draws them as last edited. The chart builder and the exploration charts
// include this header.
#pragma once

#include "frw.hpp"

namespace frw::figures {

// The style class of a figure that takes the width of its box. The browser
// side draws such a figure anew whenever that width changes: plotly itself
// sizes a figure when it draws it (the widget draws before its box is on the
// page) and then follows the window's width alone, not the file browser
// opening beside the notebook.
inline constexpr const char FITS_ITS_BOX[] = "frondwise-figure";

// Whether plotly sizes a figure of `layout` to its box: the layout sets no
// width and leaves autosize on. A width or autosize=False of the chart's own
// code is kept as the user asked, and the box scrolls sideways where it is
// narrower.
inline bool fits_its_box(nb::handle layout) {
    return layout.attr("width").is_none() && !layout.attr("autosize").is(nb::handle(Py_False));
}

// The figure widget that shows `figure` (a figure or its dict). One that fits
// its box is drawn with plotly's "responsive" setting and carries the class
// above. The figure itself, and so the code that draws it, stays as it is.
inline nb::object widget_of(nb::handle figure) {
    nb::object widget = import("plotly.graph_objs").attr("FigureWidget")(figure);
    if (fits_its_box(widget.attr("layout"))) {
        nb::dict config;
        config["responsive"] = true;
        widget.attr("_config") = config;
        widget.attr("add_class")(FITS_ITS_BOX);
    }
    return widget;
}

// Runs `edit()` on the shown figure widget `widget` inside one batch_update,
// which the browser applies as one update (each update draws every point
// again). Then the widget's synced copies follow: a page that loads the
// widget anew (a reload, another browser tab) draws it from them, and plotly
// sets them only when the widget is built. The layout's copy always follows;
// the traces' copy, which holds every point, only with `traces` true, for an
// edit that changed a trace. A page that shows the widget keeps the copies
// and draws nothing for them.
template <typename Edit> void edit_in_place(nb::handle widget, Edit &&edit, bool traces) {
    nb::object batch = widget.attr("batch_update")();
    batch.attr("__enter__")();
    try {
        edit();
    } catch (nb::python_error &e) {
        batch.attr("__exit__")(e.type(), e.value(), e.traceback());
        throw;
    }
    batch.attr("__exit__")(nb::none(), nb::none(), nb::none());
    widget.attr("_widget_layout") = widget.attr("layout").attr("to_plotly_json")();
    if (traces) {
        nb::list data;
        for (nb::handle trace : widget.attr("data"))
            data.append(trace.attr("to_plotly_json")());
        widget.attr("_widget_data") = data;
    }
}

} // namespace frw::figures
