// What the classes of frondwise.helper.ui_framework share: their class
// references (for super() and for making one another) and the check of a new
// frame's name. Included by the module's class headers only.
#pragma once

#include "frw.hpp"

namespace ui_framework {

using frw::escape;
using frw::module_attr;
using frw::pop;
using frw::truthy;

inline frw::ClassRef Viewable, TabViewable, Transformation, Loader, TabSection, OutletManager;

inline nb::object widgets() { return module_attr("widgets"); }

// The frame manager of a step or loader, with a message when there is none.
inline nb::object require_frame_manager(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    if (fm.is_none())
        frw::raise_frondwise_error("This transformation has no dataframe. Create it with "
                                   "<code>frame_manager=...</code> or <code>df=...</code>.");
    return fm;
}

// ---------------------------------------------------------------- new frame names

inline const char *const NAME_EXAMPLES[] = {
    "The following examples are valid names:",
    "<ul>",
    "<li>result</li>",
    "<li>dataframe_cleaned_2014</li>",
    "<li>df_IMPORTANT</li>",
    "</ul>",
};

inline const char *const INVALID_NAME_LINES[] = {
    "</b> is invalid because it is not a valid name for a Python variable.<br>",
    "<br>",
    "Please adjust the name and ensure the following:",
    "<ul>",
    "<li>The name contains no whitespace</li>",
    "<li>The name does not start with a number</li>",
    "<li>The name contains no special characters like !,#,@,%,$</li>",
    "<li>The name is not a Python keyword like class, def or if</li>",
    "<li>The name is not one that IPython keeps its history in, like _, _5 or Out</li>",
    "</ul>",
    "<br>",
};

inline const char *const SHADOWING_NAME_LINES[] = {
    "</b> is invalid because the exported code needs it: <b>pd</b> is pandas and <b>np</b> "
    "is numpy.<br>",
    "<br>",
    "Please choose another name.",
    "<br>",
};

// "The name of the new dataframe <b>NAME" followed by the lines, then the
// examples; the name is escaped and stays a Python str throughout.
template <size_t N>
[[noreturn]] void raise_name_error(nb::handle name, const char *const (&lines)[N]) {
    nb::object message = nb::str("The name of the new dataframe <b>") + escape(name);
    const char *separator = "";
    auto add = [&](const char *line) {
        message = message + nb::str(separator) + nb::str(line);
        separator = "\n        ";
    };
    for (const char *line : lines)
        add(line);
    for (const char *line : NAME_EXAMPLES)
        add(line);
    frw::raise_frondwise_error(message + nb::str("\n        "));
}

// A new frame's name enters the code bare: it must be a name code can bind,
// and must not shadow what the exported code uses.
inline void check_new_df_name(nb::handle name) {
    if (!frw::is_code_name(name))
        raise_name_error(name, INVALID_NAME_LINES);
    if (frw::shadows_code_names(name))
        raise_name_error(name, SHADOWING_NAME_LINES);
}

} // namespace ui_framework
