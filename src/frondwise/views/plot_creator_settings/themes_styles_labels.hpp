// Configurations of the chart's looks, names and orders: the sequences of
// colours, line dashes and marker symbols that groups cycle through, column
// labels and the exact order of category values. Typed text is written as
// string literals inside lists and dictionaries.
#pragma once

#include "size_and_legend.hpp"

namespace pcs {

// Only the empty text is refused: a text of spaces is a real name.
inline bool is_filled(nb::object text) { return !text.equal(nb::str("")); }
// Wraps is_filled as a Python callable, so the input widgets can call it on each key, value or
// item.
inline nb::object filled_check() { return nb::cpp_function(&is_filled); }

// The block's one input, kept in the attribute `Attr`.
template <const char *Attr> void render_one(nb::object self) {
    // Attr must be an array with static storage to serve as a template argument; the *_attr arrays
    // below provide that.
    self.attr("set_content")(self.attr(Attr));
}

namespace themes {

inline bool default_theme_is_selected(nb::object self) {
    // The mode counts as default only when its value equals the module's constant.
    return nb::object(self.attr("mode").attr("value"))
        .equal(module_attr("COLOR_SEQUENCE_DEFAULT_THEME"));
}

// The outlet shows exactly one child: the theme dropdown in default mode, or the colour list in
// custom mode. Replacing children swaps which one is shown.
inline void update_mode_outlet(nb::object self) {
    nb::list children;
    children.append(truthy(self.attr("_default_theme_is_selected")()) ? self.attr("theme")
                                                                      : self.attr("color_list"));
    self.attr("mode_outlet").attr("children") = children;
}

// The outlet is updated before the figure update is requested. The widget's extra call arguments
// are taken by nb::args and ignored.
inline void user_changed_the_mode(nb::object self, nb::args) {
    self.attr("_update_mode_outlet")();
    self.attr("plot_creator").attr("request_figure_update")();
}

inline void color_init_configuration(nb::object self) {
    nb::object default_theme = module_attr("COLOR_SEQUENCE_DEFAULT_THEME");
    nb::list modes;
    modes.append(default_theme);
    modes.append(module_attr("COLOR_SEQUENCE_CUSTOM_LIST"));
    // The mode callback binds self with partial instead of using update_callback, because a mode
    // change must also swap the outlet.
    self.attr("mode") = module_attr("Singleselect")(
        "options"_a = modes, "value"_a = default_theme, "placeholder"_a = "Select mode",
        "width"_a = "xl",
        "on_change"_a = frw::partial(nb::cpp_function(&user_changed_the_mode), self));
    // The outlet stays empty until render calls _update_mode_outlet.
    self.attr("mode_outlet") = widgets().attr("VBox")();
    self.attr("mode_outlet").attr("add_class")("frondwise-overflow-visible");
    // Palettes come from color_palettes; each is written as it is by color_get_code.
    self.attr("theme") = module_attr("Singleselect")(
        "options"_a = frw::builtin("list")(module_attr("color_palettes").attr("QUALITATIVE_SEQUENCES")),
        "placeholder"_a = "Choose theme", "set_soft_value"_a = true,
        "focus_after_init"_a = self.attr("focus_after_init"), "width"_a = "xl",
        "on_change"_a = update_callback(self));
    // The same kwargs are used to build every colour row of the list.
    nb::dict row;
    row["value"] = nb::str("");
    row["placeholder"] = nb::str("Color e.g. #228b22 or green");
    row["width"] = nb::str("lg");
    row["on_submit"] = update_callback(self);
    // Only empty rows are refused by filled_check; a row of spaces counts as a colour.
    self.attr("color_list") = module_attr("SequenceInput")(
        "header"_a = widgets().attr("HTML")("Create color theme - press ENTER when done"),
        "item_class"_a = module_attr("Text"), "item_kwargs"_a = row,
        "item_is_valid"_a = filled_check());
    // Checking the box appends [::-1] in get_code.
    self.attr("reverse_scale") = update_checkbox(self, false, "Reverse scale");
}

inline void color_render(nb::object self) {
    self.attr("set_content")(self.attr("mode"), self.attr("mode_outlet"),
                             self.attr("reverse_scale"));
    // The outlet is filled only after set_content, so it shows the current mode's widget.
    self.attr("_update_mode_outlet")();
}

// A palette is an expression of the px module and is written as it is; a
// typed list is written as Python prints it, each colour as its literal.
inline nb::object color_get_code(nb::object self) {
    // The default mode writes the palette text bare. The custom mode writes the printed list, e.g.
    // ['red', 'green'].
    nb::str sequence = truthy(self.attr("_default_theme_is_selected")())
                           ? nb::str(self.attr("theme").attr("value"))
                           : nb::str(printed(self.attr("color_list").attr("value")));
    // With the box checked, ['red', 'green'] becomes color_discrete_sequence=['red',
    // 'green'][::-1], which reverses the order in the chart code.
    nb::str suffix(truthy(self.attr("reverse_scale").attr("value")) ? "[::-1]" : "");
    return Code()("kwargs"_a = nb::str("color_discrete_sequence=") + sequence + suffix);
}

inline bool color_is_valid(nb::object self) {
    // The default mode passes whether or not a theme is picked. The custom mode needs at least one
    // colour in the list.
    return truthy(self.attr("_default_theme_is_selected")()) ||
           nb::len(nb::object(self.attr("color_list").attr("value"))) > 0;
}

// A sequence of choices: every row holds one, the first row always exists.
inline nb::object choice_sequence(nb::handle self, nb::object options) {
    // The same dropdown kwargs are used for every row of the sequence.
    nb::dict row;
    row["options"] = options;
    row["placeholder"] = nb::str("Select style");
    row["set_soft_value"] = nb::bool_(true);
    row["width"] = nb::str("lg");
    row["on_change"] = update_callback(self);
    return module_attr("SequenceInput")("focus_after_init"_a = self.attr("focus_after_init"),
                                        "item_class"_a = module_attr("Singleselect"),
                                        "item_kwargs"_a = row);
}

inline void line_init_configuration(nb::object self) {
    // The dash styles offered are the entries of PLOTLY_LINESTYLE_OPTIONS, copied into a list.
    self.attr("line_dash_sequence") = choice_sequence(
        self, frw::builtin("list")(module_attr("PLOTLY_LINESTYLE_OPTIONS")));
}
inline void mark_init_configuration(nb::object self) {
    // The symbols offered are the entries of marker_symbols.MARKERS.
    self.attr("symbol_sequence") =
        choice_sequence(self, frw::builtin("list")(module_attr("marker_symbols").attr("MARKERS")));
}

template <const char *Attr> nb::object sequence_get_code(nb::object self) {
    // The attribute name doubles as the keyword, so line_dash_sequence holds the widget and writes
    // line_dash_sequence=[...].
    return Code()("kwargs"_a = nb::str(Attr) + nb::str("=") +
                               nb::str(printed(self.attr(Attr).attr("value"))));
}
// These arrays give render_one and sequence_get_code both the attribute name and the keyword.
inline constexpr char line_attr[] = "line_dash_sequence";
inline constexpr char mark_attr[] = "symbol_sequence";

// The helpers are registered as methods because render, get_code and is_valid reach them through
// self.attr.
inline void color_discrete_theme(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Color: *discrete* theme"))
        .attr("description", nb::str("Choose or create theme (palette, sequence)"))
        .def("init_configuration", &color_init_configuration)
        .def("render", &color_render)
        .def("get_code", &color_get_code)
        .def("is_valid", &color_is_valid)
        .def("_default_theme_is_selected", &default_theme_is_selected)
        .def("_update_mode_outlet", &update_mode_outlet)
        .def("_user_changed_the_mode", &user_changed_the_mode);
}
inline void line_type_theme(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Line type: theme"))
        .attr("description", nb::str("Set theme of styles (line dash sequence)"))
        .def("init_configuration", &line_init_configuration)
        .def("render", &render_one<line_attr>)
        .def("get_code", &sequence_get_code<line_attr>)
        .def("is_valid", &always_valid);
}
inline void mark_theme(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Mark: theme"))
        .attr("description", nb::str("Set theme of styles (symbol sequence)"))
        .def("init_configuration", &mark_init_configuration)
        .def("render", &render_one<mark_attr>)
        .def("get_code", &sequence_get_code<mark_attr>)
        .def("is_valid", &always_valid);
}

} // namespace themes

namespace per_value_styles {

// Kwargs for each key field of a style map. Each Text starts empty and calls update_callback on
// Enter.
inline nb::dict key_kwargs(nb::handle self) {
    nb::dict kwargs;
    kwargs["value"] = nb::str("");
    kwargs["placeholder"] = nb::str("Column value");
    kwargs["width"] = nb::str("lg");
    kwargs["on_submit"] = update_callback(self);
    return kwargs;
}

// Keys must be filled, but values get no check, so a row without a picked style is still part of
// the map.
inline nb::object style_map(nb::handle self, nb::object options) {
    nb::dict style;
    style["options"] = options;
    style["placeholder"] = nb::str("Select style");
    style["set_soft_value"] = nb::bool_(true);
    style["width"] = nb::str("lg");
    style["on_change"] = update_callback(self);
    return module_attr("MappingInput")(
        "item_class"_a = module_attr("SideBySideDictItem"),
        "focus_after_init"_a = self.attr("focus_after_init"), "key_class"_a = module_attr("Text"),
        "key_kwargs"_a = key_kwargs(self), "key_is_valid"_a = filled_check(),
        "value_class"_a = module_attr("Singleselect"), "value_kwargs"_a = style);
}

inline bool custom_color_map_is_selected(nb::object self) {
    // The mode counts as custom only when its value equals COLOR_MAP_BY_CUSTOM_DICT.
    return nb::object(self.attr("mode").attr("value"))
        .equal(module_attr("COLOR_MAP_BY_CUSTOM_DICT"));
}

// Custom mode shows the typed dictionary. Variable mode shows the hint and the variable dropdown.
inline void update_mode_outlet(nb::object self) {
    nb::list children;
    if (truthy(self.attr("_custom_color_map_is_selected")())) {
        children.append(self.attr("color_map"));
    } else {
        children.append(self.attr("variable_info"));
        children.append(self.attr("variable"));
    }
    self.attr("mode_outlet").attr("children") = children;
}

// The outlet is swapped before the figure update is requested, as in the themes block.
inline void user_changed_the_mode(nb::object self, nb::args) {
    self.attr("_update_mode_outlet")();
    self.attr("plot_creator").attr("request_figure_update")();
}

// The chosen name is written bare into the chart code, so only names that
// can stand there are offered: no keyword, none of IPython's cache names.
inline nb::list variable_names(nb::handle self) {
    // Names that frw::is_code_name rejects are dropped from the frame manager's symbols.
    nb::list names;
    for (nb::handle name : self.attr("plot_creator").attr("frame_manager").attr("symbols"))
        if (frw::is_code_name(name))
            names.append(name);
    return names;
}

inline void color_init_configuration(nb::object self) {
    nb::object html = widgets().attr("HTML");
    // The notification states what the mapping needs: the Color property with a column chosen.
    self.attr("usage_info") = module_attr("notification")(
        "\n        E.g. set the color <i>red</i> to value <i>male</i> in column <i>Gender</i><br>"
        "\n        This requires that you added the <b>Color</b> property and selected a "
        "column\n        ");
    nb::list modes;
    modes.append(module_attr("COLOR_MAP_BY_CUSTOM_DICT"));
    modes.append(module_attr("COLOR_MAP_BY_VARIABLE"));
    // The block starts in custom dictionary mode.
    self.attr("mode") = module_attr("Singleselect")(
        "options"_a = modes, "value"_a = module_attr("COLOR_MAP_BY_CUSTOM_DICT"),
        "placeholder"_a = "Select mode", "width"_a = "xl",
        "on_change"_a = frw::partial(nb::cpp_function(&user_changed_the_mode), self));
    self.attr("mode_outlet") = widgets().attr("VBox")();
    self.attr("mode_outlet").attr("add_class")("frondwise-overflow-visible");
    self.attr("variable_info") = html("Choose a variable that contains a dictionary");
    // The variable list is built once, when the block is set up.
    self.attr("variable") = module_attr("Singleselect")(
        "options"_a = variable_names(self), "placeholder"_a = "Choose variable",
        "set_soft_value"_a = false, "width"_a = "xl", "on_change"_a = update_callback(self));
    // Kwargs for each colour field; both keys and colours must be filled.
    nb::dict colour;
    colour["value"] = nb::str("");
    colour["placeholder"] = nb::str("Color e.g. #228b22 or green");
    colour["width"] = nb::str("lg");
    colour["on_submit"] = update_callback(self);
    self.attr("color_map") = module_attr("MappingInput")(
        "header"_a = html("Create color dictionary - press ENTER when done"),
        "item_class"_a = module_attr("SideBySideDictItem"),
        "focus_after_init"_a = self.attr("focus_after_init"), "key_class"_a = module_attr("Text"),
        "key_kwargs"_a = key_kwargs(self), "key_is_valid"_a = filled_check(),
        "value_class"_a = module_attr("Text"), "value_kwargs"_a = colour,
        "value_is_valid"_a = filled_check());
}

inline void color_render(nb::object self) {
    self.attr("set_content")(self.attr("usage_info"), self.attr("mode"),
                             self.attr("mode_outlet"));
    self.attr("_update_mode_outlet")();
}

inline nb::object color_get_code(nb::object self) {
    // The custom mode writes the dictionary's str() form. The variable mode writes the chosen name
    // bare, e.g. color_discrete_map=my_colors.
    nb::str value = truthy(self.attr("_custom_color_map_is_selected")())
                        ? nb::str(nb::object(self.attr("color_map").attr("value")))
                        : nb::str(nb::object(self.attr("variable").attr("value")));
    return Code()("kwargs"_a = nb::str("color_discrete_map=") + value);
}

// A name that cannot stand bare in code is refused, even when set directly.
inline bool color_is_valid(nb::object self) {
    // The typed dictionary is accepted in any state, even when empty.
    if (truthy(self.attr("_custom_color_map_is_selected")()))
        return true;
    nb::object name = self.attr("variable").attr("value");
    // No choice (None) is refused, and so is a name that is_code_name rejects.
    return !name.is_none() && frw::is_code_name(name);
}

template <const char *Attr> nb::object map_get_code(nb::object self) {
    // The attribute name is the keyword, e.g. symbol_map= followed by the map's str() form.
    return Code()("kwargs"_a = nb::str(Attr) + nb::str("=") +
                               nb::str(nb::object(self.attr(Attr).attr("value"))));
}
inline constexpr char line_attr[] = "line_dash_map";
inline constexpr char mark_attr[] = "symbol_map";

inline void line_init_configuration(nb::object self) {
    // The map's values are chosen from the dash styles in PLOTLY_LINESTYLE_OPTIONS.
    self.attr("line_dash_map") =
        style_map(self, frw::builtin("list")(module_attr("PLOTLY_LINESTYLE_OPTIONS")));
}
inline void mark_init_configuration(nb::object self) {
    // The map's values are chosen from the marker symbols in marker_symbols.MARKERS.
    self.attr("symbol_map") =
        style_map(self, frw::builtin("list")(module_attr("marker_symbols").attr("MARKERS")));
}

// The helper methods are registered so _update_mode_outlet and the checks can call them through
// self.attr.
inline void color_style(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Color: style for *discrete* value"))
        .attr("description", nb::str("Set hex or CSS color for individual values (map)"))
        .def("init_configuration", &color_init_configuration)
        .def("_custom_color_map_is_selected", &custom_color_map_is_selected)
        .def("_user_changed_the_mode", &user_changed_the_mode)
        .def("_update_mode_outlet", &update_mode_outlet)
        .def("render", &color_render)
        .def("get_code", &color_get_code)
        .def("is_valid", &color_is_valid);
}
inline void line_style(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Line type: style for value"))
        .attr("description", nb::str("Set style for individual values (line_dash_map)"))
        .def("init_configuration", &line_init_configuration)
        .def("render", &render_one<line_attr>)
        .def("get_code", &map_get_code<line_attr>)
        .def("is_valid", &always_valid);
}
inline void mark_style(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Mark: style for value"))
        .attr("description", nb::str("Set style for individual values (symbol_map)"))
        .def("init_configuration", &mark_init_configuration)
        .def("render", &render_one<mark_attr>)
        .def("get_code", &map_get_code<mark_attr>)
        .def("is_valid", &always_valid);
}

} // namespace per_value_styles

namespace labels_and_orders {

// Kwargs shared by the key and value fields, differing only in placeholder. Each field starts
// empty and calls update_callback on Enter.
inline nb::dict text_kwargs(nb::handle self, const char *placeholder) {
    nb::dict kwargs;
    kwargs["value"] = nb::str("");
    kwargs["placeholder"] = nb::str(placeholder);
    kwargs["width"] = nb::str("lg");
    kwargs["on_submit"] = update_callback(self);
    return kwargs;
}

inline void labels_init_configuration(nb::object self) {
    // Both the old value and the new name must be filled; empty rows are refused.
    self.attr("labels") = module_attr("MappingInput")(
        "header"_a = widgets().attr("HTML")("Add new column names - press ENTER when done"),
        "item_class"_a = module_attr("SideBySideDictItem"),
        "focus_after_init"_a = self.attr("focus_after_init"),
        "key_class"_a = module_attr("Text"),
        "key_kwargs"_a = text_kwargs(self, "Old column value"), "key_is_valid"_a = filled_check(),
        "value_class"_a = module_attr("Text"),
        "value_kwargs"_a = text_kwargs(self, "New column name"),
        "value_is_valid"_a = filled_check());
}

inline void orders_init_configuration(nb::object self) {
    // Kwargs for the SequenceInput made for each column. Its rows are Text fields holding the
    // column's values in order.
    nb::dict values;
    values["add_button_text"] = nb::str("add column value");
    values["item_class"] = module_attr("Text");
    values["item_kwargs"] = text_kwargs(self, "Column value");
    values["item_is_valid"] = filled_check();
    // Each column name maps to its own sequence, shown indented below the name.
    self.attr("category_orders") = module_attr("MappingInput")(
        "header"_a = widgets().attr("HTML")("Order for each column - press ENTER when done"),
        "item_class"_a = module_attr("IndentationDictItem"), "add_button_text"_a = "add column",
        "focus_after_init"_a = self.attr("focus_after_init"),
        "key_class"_a = module_attr("Text"), "key_kwargs"_a = text_kwargs(self, "Column name"),
        "key_is_valid"_a = filled_check(), "value_class"_a = module_attr("SequenceInput"),
        "value_kwargs"_a = values);
}

// The dictionary as Python prints it: every text becomes its literal, so
// whatever was typed stays data.
template <const char *Attr> nb::object get_code(nb::object self) {
    // A mapping of {'day': ['Mon', 'Tue']} gives category_orders={'day': ['Mon', 'Tue']}.
    nb::object mapping = self.attr(Attr).attr("value");
    return Code()("kwargs"_a = nb::str(Attr) + nb::str("=") + nb::str(mapping));
}
inline constexpr char labels_attr[] = "labels";
inline constexpr char orders_attr[] = "category_orders";

// Always valid, so an empty mapping still writes labels={}.
inline void column_labels(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Figure: column labels"))
        .attr("description", nb::str("Rename column labels"))
        .def("init_configuration", &labels_init_configuration)
        .def("render", &render_one<labels_attr>)
        .def("get_code", &get_code<labels_attr>)
        .def("is_valid", &always_valid);
}

// Uses the same get_code template as column_labels, with the keyword category_orders.
inline void category_orders(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Figure: category orders"))
        .attr("description",
              nb::str("Set *exact* order for column values e.g. in axis or legend"))
        .def("init_configuration", &orders_init_configuration)
        .def("render", &render_one<orders_attr>)
        .def("get_code", &get_code<orders_attr>)
        .def("is_valid", &always_valid);
}

} // namespace labels_and_orders

} // namespace pcs
