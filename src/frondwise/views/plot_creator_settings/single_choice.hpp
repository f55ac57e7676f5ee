// Configurations that write one keyword argument chosen from a dropdown: the
// base and the members with fixed option lists, whose option values are
// already code (True, False, None or a quoted text).
#pragma once

#include "framework.hpp"

namespace pcs {

// An option of a fixed list: its label and its value. The value is a text
// of code, or one of Python's constants spelled "=True", "=False", "=None".
struct Option {
    // Text shown in the dropdown for this option.
    const char *label;
    // When null, fixed_options appends the bare label as the option instead of a label and value
    // pair. Otherwise option_value turns it into a Python object.
    const char *value;
};
// Pairs a table with its length so a template can take the whole list by reference. fixed_options
// reads items[0] to items[size - 1] with no check, so size must equal the array's length
// (points_list gives 3 for its three rows).
struct OptionList {
    const Option *items;
    size_t size;
};

// Only the three exact spellings become Python True, False or None. Any other text stays a str
// that already holds its quotes. For example "'ols'" is kept as 'ols', so get_code later writes
// trendline='ols', while "=True" gives a bool that str() prints as True, giving notched=True.
inline nb::object option_value(const char *value) {
    std::string v(value);
    if (v == "=True")
        return nb::bool_(true);
    if (v == "=False")
        return nb::bool_(false);
    if (v == "=None")
        return nb::none();
    return nb::str(value);
}

// get_options of a member with a fixed list: a new list at each call.
template <const OptionList &L> nb::object fixed_options(nb::object) {
    // A new list is built on each call, so no two dropdowns share one list object.
    nb::list options;
    for (size_t i = 0; i < L.size; ++i) {
        const Option &o = L.items[i];
        // Entries without a value are passed as a plain label string.
        if (o.value == nullptr)
            options.append(nb::str(o.label));
        else
            options.append(nb::make_tuple(nb::str(o.label), option_value(o.value)));
    }
    // Moving the list out hands it back as an nb::object without another reference count change.
    return std::move(options);
}

// The texts a member declares.
inline frw::ClassBuilder &declare(frw::ClassBuilder &b, const char *name, const char *description,
                                  const char *kwarg = nullptr) {
    // Each text is set only when given. A null leaves whatever the class already has, which
    // member() in text_and_ranges relies on for placeholder and start text.
    if (name)
        b.attr("name", nb::str(name));
    if (description)
        b.attr("description", nb::str(description));
    if (kwarg)
        b.attr("kwarg", nb::str(kwarg));
    // Returns the builder so callers can chain .def calls after the texts.
    return b;
}

namespace single_choice {

// init passes this class reference to frw::super to reach the next __init__ in the method order.
inline frw::ClassRef SingleselectKwarg;

// The base has no options of its own. init calls get_options, so a class that does not override it
// raises during construction.
inline nb::object get_options(nb::object) { frw::raise_not_implemented(); }

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The base __init__ runs before the dropdown is built, because the dropdown reads placeholder,
    // focus_after_init and default_value from self.
    frw::super(SingleselectKwarg, self).attr("__init__")(*args, **kwargs);
    // Each change of the dropdown goes through update_callback with this block.
    self.attr("singleselect") = module_attr("Singleselect")(
        "options"_a = self.attr("get_options")(), "placeholder"_a = self.attr("placeholder"),
        "set_soft_value"_a = false, "width"_a = "xl",
        "focus_after_init"_a = self.attr("focus_after_init"),
        "on_change"_a = update_callback(self));
    // fill sets default_value to None, so the dropdown starts empty and is_valid stays false until
    // the user picks something. A subclass with another default starts valid.
    nb::object default_value = self.attr("default_value");
    if (!default_value.is_none())
        self.attr("singleselect").attr("value") = default_value;
}

// The dropdown is the block's only content.
inline void render(nb::object self) { self.attr("set_content")(self.attr("singleselect")); }

// The dropdown's current value, which is None while nothing is picked.
inline nb::object chosen(nb::handle self) { return self.attr("singleselect").attr("value"); }

// Writes "kwarg=value". The value passes through string_to_code when has_string_value is set,
// otherwise it is printed with str(). With kwarg "points" and value 'all' the result is
// points='all'.
inline nb::object get_code(nb::object self) {
    nb::object value = chosen(self);
    nb::object text = truthy(self.attr("has_string_value"))
                          ? nb::object(module_attr("string_to_code")(value))
                          : nb::object(nb::str(value));
    return Code()("kwargs"_a = nb::str(self.attr("kwarg")) + nb::str("=") + nb::str(text));
}

// A chosen None cannot be told apart from no choice, so either way the keyword is left out.
inline bool is_valid(nb::object self) { return !chosen(self).is_none(); }

// Copies another block's current choice into this dropdown. The other object must have a
// singleselect attribute for chosen() to read.
inline void apply_family_state(nb::object self, nb::object config) {
    self.attr("singleselect").attr("value") = chosen(config);
}

// Base defaults: every member replaces kwarg through declare and get_options through
// fixed_options.
inline void fill(frw::ClassBuilder &b) {
    b.attr("kwarg", nb::str("TO BE OVERRIDEN"))
        .attr("placeholder", nb::str("Choose option"))
        .attr("has_string_value", nb::bool_(false))
        .attr("default_value", nb::none())
        .def("get_options", &get_options)
        .def("__init__", &init)
        .def("render", &render)
        .def("get_code", &get_code)
        .def("is_valid", &is_valid)
        .def("apply_family_state", &apply_family_state, "config"_a.none());
}

} // namespace single_choice

namespace fixed_lists {

// "=False" and "=True" become Python bools, written as notched=False or notched=True.
inline constexpr Option notch[] = {{"Show straight box", "=False"}, {"Show notches", "=True"}};
// The count must match the table above it.
inline constexpr OptionList notch_list{notch, 2};
inline constexpr Option violin_box[] = {{"Do not show box plot", "=False"},
                                        {"Show box plot inside violins", "=True"}};
inline constexpr OptionList violin_box_list{violin_box, 2};
// One keyword mixes quoted strings with a bool: points='outliers', points='all' or points=False.
inline constexpr Option points[] = {
    {"Only show outliers", "'outliers'"}, {"Show all points", "'all'"}, {"Show no points", "=False"}};
inline constexpr OptionList points_list{points, 3};
// "=None" yields Python None, which makes is_valid false, so "No normalization" leaves the keyword
// out.
inline constexpr Option normalization[] = {
    {"No normalization", "=None"}, {"Fraction", "'fraction'"}, {"Percentage", "'percent'"}};
inline constexpr OptionList normalization_list{normalization, 3};
inline constexpr Option trendline[] = {
    {"No trendline", "=None"},
    {"OLS: ordinary least squares", "'ols'"},
    {"LoWeSS: locally weighted scatterplot smoothing line", "'lowess'"}};
// Three rows, so the count is 3.
inline constexpr OptionList trendline_list{trendline, 3};
inline constexpr Option histnorm[] = {{"No normalization", "=None"},
                                      {"Percentage", "'percent'"},
                                      {"Probability", "'probability'"},
                                      {"Density", "'density'"},
                                      {"Probability density", "'probability density'"}};
// Five rows, so the count is 5; a smaller count would hide the last options.
inline constexpr OptionList histnorm_list{histnorm, 5};
inline constexpr Option branchvalues[] = {{"Relative to current level (fill)", "'total'"},
                                          {"Relative to total sum", "'remainder'"}};
inline constexpr OptionList branchvalues_list{branchvalues, 2};

// Each member sets its texts and keyword, then binds get_options to its own table. A template
// argument needs a table with static storage, which inline constexpr provides.
inline void box_notch_style(frw::ClassBuilder &b) {
    declare(b, "Box: notch style", "Display box with notches or not", "notched")
        .def("get_options", &fixed_options<notch_list>);
}
inline void violin_box_plot(frw::ClassBuilder &b) {
    declare(b, "Figure: add box plot", "Add box plot to violin", "box")
        .def("get_options", &fixed_options<violin_box_list>);
}
inline void show_data_points(frw::ClassBuilder &b) {
    // "ouliers" is the text users know from the menu.
    declare(b, "Figure: show data points", "Show ouliers, no data points or all data points",
            "points")
        .def("get_options", &fixed_options<points_list>);
}
// bar_normalize and normalize_groups share one table under different keywords (barnorm and
// groupnorm).
inline void bar_normalize(frw::ClassBuilder &b) {
    declare(b, "Bar: normalize values",
            "Display bar heights as fraction (0 to 1) or percent (0 to 100)", "barnorm")
        .def("get_options", &fixed_options<normalization_list>);
}
inline void normalize_groups(frw::ClassBuilder &b) {
    declare(b, "Figure: normalize groups",
            "Display groups as fraction (0 to 1) or percent (0 to 100)", "groupnorm")
        .def("get_options", &fixed_options<normalization_list>);
}
inline void trend(frw::ClassBuilder &b) {
    declare(b, "Trendline", "Show a trendline (linear or non-linear)", "trendline")
        .def("get_options", &fixed_options<trendline_list>);
}
inline void histogram_normalization(frw::ClassBuilder &b) {
    declare(b, "Histogram normalization", "Normalize bar heights", "histnorm")
        .def("get_options", &fixed_options<histnorm_list>);
}
inline void treemap_display_mode(frw::ClassBuilder &b) {
    declare(b, "Sector size: display mode",
            "Calculate size of clusters relative to current level or relative to the total sum "
            "(branchvalues)",
            "branchvalues")
        .def("get_options", &fixed_options<branchvalues_list>);
}

} // namespace fixed_lists

} // namespace pcs
