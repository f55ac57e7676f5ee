// Glimpse rows: the column overview of a frame. GlimpseHeader is the header
// row, GlimpseRow one row per column with its name, data type and the counts
// of distinct and missing values. The kernel keeps every shown value as
// finished text in a synced trait; the browser draws the row from them.
#include "frw.hpp"

namespace {

frw::ClassRef GlimpseRow, GlimpseHeader;

nb::object format_count(nb::handle value) {
    return frw::import("builtins").attr("format")(value, ",");
}

nb::object format_percent(nb::handle value) {
    return nb::str("{0:.1f}%").attr("format")(value);
}

void row_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("GlimpseRow.__init__", args, kwargs,
                  {{"name", nb::str("")},
                   {"dtype", nb::str("")},
                   {"unique_count", nb::int_(0)},
                   {"unique_percent", nb::int_(0)},
                   {"missings_count", nb::int_(0)},
                   {"missings_percent", nb::int_(0)},
                   {"loading", nb::bool_(false)},
                   {"sample_size", nb::int_(0)}});
    frw::super(GlimpseRow, self).attr("__init__")(**p.rest());
    self.attr("add_class")("frondwise-glimpse-row");
    self.attr("name") = p["name"];
    self.attr("dtype") = p["dtype"];
    self.attr("set_unique_and_missings")(p["unique_count"], p["unique_percent"],
                                         p["missings_count"], p["missings_percent"]);
    self.attr("loading") = p["loading"];
    self.attr("sample_size") = format_count(p["sample_size"]);
    self.attr("_click_callbacks") = frw::callback_dispatcher();
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
}

// Each text is formatted and assigned before the next is formatted: a value
// that fails leaves the texts after it as they were.
void set_unique_and_missings(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("GlimpseRow.set_unique_and_missings", args, kwargs,
                  {{"unique_count", nb::int_(0)},
                   {"unique_percent", nb::int_(0)},
                   {"missings_count", nb::int_(0)},
                   {"missings_percent", nb::int_(0)}},
                  -1, /*accepts_rest=*/false);
    self.attr("unique_count") = format_count(p["unique_count"]);
    self.attr("unique_percent") = format_percent(p["unique_percent"]);
    self.attr("missings_count") = format_count(p["missings_count"]);
    self.attr("missings_percent") = format_percent(p["missings_percent"]);
}

void row_handle_message(nb::object self, nb::object, nb::object content, nb::object) {
    if (frw::message_type(content) == "on_click")
        self.attr("_click_callbacks")(self);
}

void header_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::no_positional("GlimpseHeader.__init__", args);
    frw::super(GlimpseHeader, self).attr("__init__")(**kwargs);
    self.attr("add_class")("frondwise-glimpse-header");
}

} // namespace

NB_MODULE(glimpse, m) {
    frw::init_module(m);
    nb::object ipywidgets = frw::import("ipywidgets");

    frw::ClassBuilder(m, "GlimpseRow", ipywidgets.attr("Box"),
                      "One row of a column overview: the column's name and data type, the "
                      "count and share of distinct and of missing values, and the number of "
                      "sampled rows they rest on. Counts are given as numbers, percentages "
                      "from 0 to 100.")
        .widget_names("FrwGlimpseRowView", "FrwGlimpseRowModel")
        .unicode_trait("name", "")
        .unicode_trait("dtype", "")
        .unicode_trait("unique_count", "")
        .unicode_trait("unique_percent", "")
        .unicode_trait("missings_count", "")
        .unicode_trait("missings_percent", "")
        .bool_trait("loading", false)
        .unicode_trait("sample_size", "")
        .def("__init__", &row_init)
        .def("set_unique_and_missings", &set_unique_and_missings,
             "Replace the four statistics texts.")
        .callback_registrar("on_click", "_click_callbacks",
                            "Add or remove a callback that gets the row when it is clicked.")
        .def("_handle_message_from_js", &row_handle_message, "widget"_a.none(),
             "content"_a.none(), "buffers"_a.none() = nb::none())
        .finish(&GlimpseRow, /*register_widget=*/true);

    frw::ClassBuilder(m, "GlimpseHeader", ipywidgets.attr("Box"),
                      "The header row above the rows of a column overview.")
        .widget_names("FrwGlimpseHeaderView", "FrwGlimpseHeaderModel")
        .def("__init__", &header_init)
        .finish(&GlimpseHeader, /*register_widget=*/true);
}
