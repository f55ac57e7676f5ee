// Properties that write no code and only show a text: hints about what a
// figure type cannot do, and "fake doors" that stand for a feature not built
// yet and offer a prepared feature-request mail.
#pragma once

#include "size_and_legend.hpp"

namespace pcs {

namespace hints {

inline frw::ClassRef FakeDoorDemandTest;

inline void render(nb::object self) {
    self.attr("set_content")(widgets().attr("HTML")(self.attr("html")));
}
inline nb::object get_code(nb::object) { return Code()(); }

// The feature name and the mail link are fixed texts of the catalog.
inline void fake_door_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(FakeDoorDemandTest, self).attr("__init__")(*args, **kwargs);
    std::string feature = nb::cast<std::string>(nb::str(self.attr("name")));
    std::string address = frw::CONTACT_ADDRESS;
    self.attr("html") = nb::str(
        ("Currently, '<b>" + feature + "</b>' is not yet supported.<br>\n" +
         "        If you need this feature, please contact us via<br>\n" +
         "        <a href=\"mailto:" + address + "?subject=Feature request '" + feature +
         "'&body=Hi, I would like to request the plotting feature '" + feature +
         "'. It is important to me because ...\" target=\"_blank\">" + address + "</a>")
            .c_str());
}

inline void html_hint(frw::ClassBuilder &b) {
    b.attr("html", nb::str("TO BE OVERRIDEN"))
        .def("render", &render)
        .def("get_code", &get_code)
        .def("is_valid", &always_valid);
}
inline void treemap_hint(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Treemap: hint"))
        .attr("html",
              nb::str("\n        <p>Per default the sector size is the row count for each "
                      "cluster.</p>\n        <p>You can click on clusters to zoom in and click "
                      "on the top to zoom out.</p>\n    "));
}
inline void treemap_aggregation_hint(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Treemap: aggregation function"))
        .attr("description", nb::str("Use min, mean, max, median as groupby function"))
        .attr("html",
              nb::str("\n        <p>A treemap does not support aggregation functions like min, "
                      "mean, max or median.</p>\n        <p>The sector size is calculated "
                      "either via the row count or the sum of the <b>sector size</b> "
                      "column.</p>\n        <p>Maybe you can achieve your goal with a box plot "
                      "or a bar chart?</p>\n    "));
}
inline void fake_door(frw::ClassBuilder &b) { b.def("__init__", &fake_door_init); }
inline void animation(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Figure: add animation"))
        .attr("description", nb::str("Add one or more animations"));
}

} // namespace hints

} // namespace pcs
