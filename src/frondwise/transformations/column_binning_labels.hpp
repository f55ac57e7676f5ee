// The label style and the cut style of the binning form, with the small
// helpers every part of the form shares. Each configuration turns its state
// into a keyword fragment (empty or starting with ", ") that a strategy
// pastes into its pd.cut / pd.qcut call; the counting label options ask the
// step's current strategy for its bin count at that moment.
#pragma once

#include "column_binning_inputs.hpp"
#include "../helper/leading_argument.hpp"

namespace binning {

using frw::module_attr;

// These class slots stay empty until the define_* functions below run their finish calls. Every
// __init__ here passes one of them to frw::super, so the classes must be defined before any
// instance is built.
inline frw::ClassRef LabelOption, Empty, RangePrecision, DescendingCount, AscendingCount,
    LabelConfiguration, CutLimitsConfiguration;

inline nb::object widgets() { return frw::import("ipywidgets"); }
inline nb::object html_widget(const char *text) { return widgets().attr("HTML")(text); }

// The comparison uses Python equality against the module constant named by `constant`, so it
// follows the option values exactly as the module defines them.
inline bool value_is(nb::handle dropdown, const char *constant) {
    return dropdown.attr("value").equal(module_attr(constant));
}

// Every edit of an input brings the step's code preview up to date.
inline nb::object refresh_of(nb::handle transformation) {
    // This returns the bound method without calling it, so it can be handed to an input as its
    // on_change callback.
    return transformation.attr("_maybe_update_code_preview");
}

inline nb::object children_of(std::initializer_list<nb::handle> items) {
    nb::list out;
    for (nb::handle item : items)
        out.append(item);
    return out;
}


// The common start of the label options and the strategies:
// `(transformation, *args, focus_after_init=False, **kwargs)`, the rest going
// to the box.
inline void transformation_part_init(nb::object self, frw::ClassRef &cls, const char *qualname,
                              nb::args args, nb::kwargs kwargs) {
    // `transformation` is taken from the front of the positional arguments or from the keywords.
    // Whatever remains goes on to the box's own __init__.
    frw_helper::LeadingArgument a =
        frw_helper::split_leading_argument(qualname, "transformation", args, kwargs);
    // focus_after_init is removed before the box is initialised, so the widget never receives it.
    // It defaults to False when absent.
    nb::object focus = frw::pop(a.kwargs, "focus_after_init", nb::bool_(false));
    frw::super(cls, self).attr("__init__")(*a.rest, **a.kwargs);
    // These attributes are set only after the base box exists. The subclasses read them right
    // after their own super call.
    self.attr("transformation") = a.first;
    self.attr("focus_after_init") = focus;
}

// ---------------------------------------------------------------- label options

namespace label_option {

inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    transformation_part_init(self, LabelOption, "LabelOption.__init__", args, kwargs);
}

// The base class has no fragment. Each of the four registered subclasses overrides this method.
inline nb::object get_label_kwargs(nb::object) { frw::raise_not_implemented(); }

} // namespace label_option

// The bin count of the step's strategy, as a whole number.
inline nb::object bin_count(nb::handle option) {
    // The count is asked for each time labels are written, so the labels keep pace with whatever
    // bin count the strategy holds at that moment.
    nb::object count = option.attr("transformation").attr("bin_provider").attr("get_bin_count")();
    return binning::whole_number(count, "Number of bins");
}

inline nb::object start_of(nb::handle option) {
    return binning::whole_number(option.attr("min_count").attr("value"), "Start counting at");
}

// The start input defaults to "1". Like the other inputs, every edit refreshes the step's code
// preview.
inline nb::object count_input(nb::object self) {
    nb::object t = self.attr("transformation");
    return module_attr("Text")("description"_a = "Start counting at",
                               "placeholder"_a = "Min count", "value"_a = "1",
                               "focus_after_init"_a = self.attr("focus_after_init"),
                               "execute"_a = t, "on_change"_a = refresh_of(t));
}

inline void count_option_init(nb::object self, frw::ClassRef &cls, nb::args args, nb::kwargs kwargs) {
    // This reaches LabelOption.__init__, which stores transformation and focus_after_init.
    // count_input reads both, so this call must come first.
    frw::super(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("min_count") = count_input(self);
    self.attr("children") = children_of({self.attr("min_count")});
}

namespace range_precision {

inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // As with the count options, the super call has to set transformation and focus_after_init
    // before the precision input can use them.
    frw::super(RangePrecision, self).attr("__init__")(*args, **kwargs);
    nb::object t = self.attr("transformation");
    self.attr("precision") = module_attr("Text")(
        "description"_a = "Bin label precision", "value"_a = "3", "width"_a = "lg",
        "focus_after_init"_a = self.attr("focus_after_init"), "execute"_a = t,
        "on_change"_a = refresh_of(t));
    self.attr("children") = children_of({self.attr("precision")});
}

inline nb::object get_label_kwargs(nb::object self) {
    nb::object precision =
        binning::whole_number(self.attr("precision").attr("value"), "Bin label precision");
    // A typed precision of 3 gives ", precision=3". A value that is not a whole number is refused
    // by whole_number first.
    return nb::str(", precision={}").format(precision);
}

} // namespace range_precision

namespace descending_count {

inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    count_option_init(self, DescendingCount, args, kwargs);
}

// The lowest bin gets s + n - 1, the highest s.
inline nb::object get_label_kwargs(nb::object self) {
    // Example with start 1 and 4 bins: below_start is 0, giving ", labels=range(4, 0, -1)", which
    // yields 4, 3, 2, 1.
    nb::object below_start = start_of(self) - nb::int_(1);
    nb::object n = bin_count(self);
    return nb::str(", labels=range({}, {}, -1)").format(n + below_start, below_start);
}

} // namespace descending_count

namespace ascending_count {

inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    count_option_init(self, AscendingCount, args, kwargs);
}

// The lowest bin gets s, the highest s + n - 1.
inline nb::object get_label_kwargs(nb::object self) {
    // Example with start 1 and 4 bins: this gives ", labels=range(1, 5)", which yields 1, 2, 3, 4,
    // one label per bin.
    nb::object n = bin_count(self);
    nb::object s = start_of(self);
    return nb::str(", labels=range({}, {})").format(s, s + n);
}

} // namespace ascending_count

// An empty fragment adds nothing to the cut call, so pandas keeps its default interval labels.
inline nb::object empty_label_kwargs(nb::object) { return nb::str(""); }

inline void define_label_options(nb::module_ &m) {
    frw::ClassBuilder(m, "LabelOption", widgets().attr("VBox"),
                      "A label style's inputs; get_label_kwargs gives its keyword fragment.")
        .def("__init__", &label_option::__init__)
        .def("get_label_kwargs", &label_option::get_label_kwargs)
        .finish(&LabelOption);
    frw::ClassBuilder(m, "Empty", LabelOption, "pandas' own labels: no inputs, no keywords.")
        .def("get_label_kwargs", &empty_label_kwargs)
        .finish(&Empty);
    frw::ClassBuilder(m, "RangePrecision", LabelOption,
                      "Range labels with the typed number of decimals.")
        .def("__init__", &range_precision::__init__)
        .def("get_label_kwargs", &range_precision::get_label_kwargs)
        .finish(&RangePrecision);
    frw::ClassBuilder(m, "DescendingCount", LabelOption,
                      "Whole-number labels counting down to the typed start.")
        .def("__init__", &descending_count::__init__)
        .def("get_label_kwargs", &descending_count::get_label_kwargs)
        .finish(&DescendingCount);
    frw::ClassBuilder(m, "AscendingCount", LabelOption,
                      "Whole-number labels counting up from the typed start.")
        .def("__init__", &ascending_count::__init__)
        .def("get_label_kwargs", &ascending_count::get_label_kwargs)
        .finish(&AscendingCount);
    // The dropdown's current value is looked up in this table to choose the option class. Each
    // option that LabelConfiguration lists must therefore appear here as a key.
    nb::dict table;
    table[module_attr("DEFAULT_LABELS")] = Empty.get();
    table[module_attr("RANGE_LABELS")] = RangePrecision.get();
    table[module_attr("ASCENDING_COUNT_LABELS")] = AscendingCount.get();
    table[module_attr("DESCENDING_COUNT_LABELS")] = DescendingCount.get();
    m.attr("LABEL_CONFIGURATIONS") = table;
}

// ---------------------------------------------------------------- LabelConfiguration

namespace label_configuration {

// The focus_after_init argument is ignored. The first option is always built without focus, as set
// in the update_config_option call below.
inline void __init__(nb::object self, nb::object transformation, nb::object) {
    frw::super(LabelConfiguration, self).attr("__init__")();
    self.attr("transformation") = transformation;
    nb::list options;
    for (const char *c : {"DEFAULT_LABELS", "RANGE_LABELS", "ASCENDING_COUNT_LABELS",
                          "DESCENDING_COUNT_LABELS"})
        options.append(module_attr(c));
    self.attr("labels_type") = module_attr("Singleselect")(
        "options"_a = options, "placeholder"_a = "Label style", "set_soft_value"_a = true,
        "width"_a = "lg", "on_change"_a = self.attr("update_config_option"));
    // The outlet must exist before update_config_option runs, because that method puts the new
    // option into its children.
    self.attr("config_outlet") = widgets().attr("HBox")();
    self.attr("update_config_option")("focus_after_init"_a = false);
    self.attr("children") = children_of({self.attr("labels_type"), self.attr("config_outlet")});
}

// The dropdown's change passes the dropdown, which is not needed.
inline void update_config_option(nb::object self, nb::args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    // A dropdown change passes no focus_after_init, so an option chosen by the user gets focus.
    // Only the call from __init__ turns it off.
    nb::object focus_after_init = frw::pop(kw, "focus_after_init", nb::bool_(true));
    nb::object cls = module_attr("LABEL_CONFIGURATIONS")[self.attr("labels_type").attr("value")];
    nb::object t = self.attr("transformation");
    // A new option object replaces the old one each time, so values typed in the previous style's
    // inputs are dropped.
    self.attr("config_option") = cls(t, "focus_after_init"_a = focus_after_init);
    self.attr("config_outlet").attr("children") = children_of({self.attr("config_option")});
    // A different label style changes the keyword fragment, so the preview is refreshed here
    // directly.
    frw::steps::refresh_preview(t);
}

inline nb::object get_label_kwargs(nb::object self) {
    // Delegating to the current option keeps this class's fragment identical to that option's,
    // with the same empty-or-", " form.
    return self.attr("config_option").attr("get_label_kwargs")();
}

} // namespace label_configuration

inline void define_LabelConfiguration(nb::module_ &m) {
    namespace c = label_configuration;
    frw::ClassBuilder(m, "LabelConfiguration", widgets().attr("VBox"),
                      "The label style of the bins and its inputs.")
        .def("__init__", &c::__init__, "transformation"_a.none(),
             "focus_after_init"_a.none() = false)
        .def("update_config_option", &c::update_config_option)
        .def("get_label_kwargs", &c::get_label_kwargs)
        .finish(&LabelConfiguration);
}

// ---------------------------------------------------------------- CutLimitsConfiguration

namespace cut_limits_configuration {

inline void __init__(nb::object self, nb::object transformation) {
    frw::super(CutLimitsConfiguration, self).attr("__init__")();
    self.attr("transformation") = transformation;
    nb::list options;
    options.append(module_attr("UPPER_BOUND_INCLUSIVE"));
    options.append(module_attr("LOWER_BOUND_INCLUSIVE"));
    self.attr("dropdown") = module_attr("Singleselect")(
        "options"_a = options, "placeholder"_a = "Bin cutting style", "set_soft_value"_a = true,
        "width"_a = "lg", "on_change"_a = refresh_of(transformation));
    self.attr("children") = children_of({self.attr("dropdown")});
}

inline nb::object get_bin_cut_kwargs(nb::object self, nb::object consider_lowest) {
    // Lower-bound inclusive always yields ", right=False", whatever consider_lowest is. pandas
    // then closes each bin on its left edge.
    if (!value_is(self.attr("dropdown"), "UPPER_BOUND_INCLUSIVE"))
        return nb::str(", right=False");
    // Upper-bound inclusive with consider_lowest true (the default) gives ", include_lowest=True",
    // so the lowest edge's value falls into the first bin. With consider_lowest false the fragment
    // is empty.
    return nb::str(truthy(consider_lowest) ? ", include_lowest=True" : "");
}

} // namespace cut_limits_configuration

inline void define_CutLimitsConfiguration(nb::module_ &m) {
    namespace c = cut_limits_configuration;
    frw::ClassBuilder(m, "CutLimitsConfiguration", widgets().attr("VBox"),
                      "Which bound of each bin is inclusive.")
        .def("__init__", &c::__init__, "transformation"_a.none())
        .def("get_bin_cut_kwargs", &c::get_bin_cut_kwargs, "consider_lowest"_a.none() = true)
        .finish(&CutLimitsConfiguration);
}

} // namespace binning
