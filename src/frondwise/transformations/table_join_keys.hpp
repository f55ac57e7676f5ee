// The key section of the join form: one row per key pair (KeyPair: a column of
// the current frame and a column of the right frame) and the group of rows
// (KeyPairSection) that gives the step the key list of each side.
#pragma once

#include "namespace_frames.hpp"

namespace table_join {

using frw::module_attr;
using frw::truthy;

inline frw::ClassRef KeyPair, KeyPairSection;

inline nb::object widgets() { return frw::import("ipywidgets"); }

inline nb::object html_widget(nb::handle value) {
    return widgets().attr("HTML")("value"_a = value);
}

// The columns of a frame as dropdown options, in frame order. The right
// frame comes from the namespace as the user made it, so a label may be a
// number or None: each option is (its text, the label itself). The browser
// tells options apart by their texts, so labels whose texts coincide (None
// and 'None', 3 and '3') are shown as Python writes them, and a text that
// is still taken gets the next free number: every column can be chosen.
inline nb::object column_options(nb::handle frame) {
    nb::list labels = nb::borrow<nb::list>(frame.attr("columns").attr("tolist")());
    nb::list texts;
    for (nb::handle label : labels)
        texts.append(nb::str(label));
    nb::object counts = frw::from("collections", "Counter")(texts);
    nb::set used;
    nb::list options;
    for (size_t i = 0; i < nb::len(labels); ++i) {
        nb::object label = labels[i];
        nb::object text = texts[i];
        if (nb::cast<size_t>(counts[text]) > 1)
            text = nb::repr(label);
        nb::object base = text;
        for (long n = 2; used.contains(text); ++n)
            text = nb::str("{} ({})").format(base, n);
        used.add(text);
        options.append(nb::make_tuple(text, label));
    }
    return options;
}

// A column label that pandas reads as something else where code names it:
// None, which pd.merge reads as the frame's index, and pd.NA, which pd.merge
// cannot compare; pandas 3 reads both as NaN in a list of labels (another
// column where the frame has one labelled NaN). The code names such a column
// by its values or in an Index of objects.
inline bool label_read_otherwise(nb::handle label) {
    return label.is_none() || label.is(frw::from("pandas", "NA"));
}

// The step's code preview follows every edit of its sub-forms.
using frw::steps::refresh_preview;

inline nb::object step_of_row(nb::handle row) {
    nb::object section = row.attr("selector_group");
    return section.is_none() ? nb::none() : nb::getattr(section, "transformation", nb::none());
}

inline void left_key_changed(nb::object row, nb::object dropdown) {
    row.attr("_maybe_set_right_value")(dropdown.attr("value"));
    refresh_preview(step_of_row(row));
}

inline void right_key_changed(nb::object row, nb::object) { refresh_preview(step_of_row(row)); }

// ---------------------------------------------------------------- KeyPair

namespace key_pair {

inline void __init__(nb::object self, nb::object left_options, nb::object right_options,
                     nb::object show_delete_button, nb::kwargs kwargs) {
    frw::super(KeyPair, self).attr("__init__")("show_delete_button"_a = show_delete_button,
                                               **kwargs);
    nb::dict dropdowns;
    dropdowns["left"] = nb::none();
    dropdowns["right"] = nb::none();
    self.attr("dropdowns") = dropdowns;
    self.attr("set_options")("left", left_options, "focus_left_after_init"_a = show_delete_button);
    self.attr("set_options")("right", right_options);
    self.attr("render")();
}

inline void render(nb::object self) {
    nb::object dropdowns = self.attr("dropdowns");
    nb::list children;
    children.append(dropdowns["left"]);
    children.append(html_widget(nb::str(" and ")));
    children.append(dropdowns["right"]);
    children.append(self.attr("delete_selector_button"));
    self.attr("children") = children;
}

inline void set_options(nb::object self, nb::object side, nb::object options,
                        nb::object focus_left_after_init) {
    nb::object dropdowns = self.attr("dropdowns");
    nb::object old = dropdowns.attr("__getitem__")(side);
    bool left = side.equal(nb::str("left"));
    bool focus = truthy(focus_left_after_init) && left;
    nb::object changed = module_attr(left ? "_left_key_changed" : "_right_key_changed");
    nb::object dropdown = module_attr("SingleColumnSelector")(
        "options"_a = options, "value"_a = old.is_none() ? nb::none() : old.attr("value"),
        "focus_after_init"_a = focus, "set_soft_value"_a = true, "width"_a = "sm",
        "on_change"_a = frw::partial(changed, self));
    dropdowns[side] = dropdown;
}

inline void _maybe_set_right_value(nb::object self, nb::object value) {
    nb::object right = self.attr("dropdowns")["right"];
    right.attr("value") = value;
    right.attr("focus")();
}

} // namespace key_pair

inline void define_KeyPair(nb::module_ &m) {
    namespace c = key_pair;
    frw::ClassBuilder(m, "KeyPair",
                      nb::make_tuple(module_attr("SelectorMixin"), widgets().attr("HBox")),
                      "Manages a <key of left df>, <key of right df> pair.")
        .def("__init__", &c::__init__, "left_options"_a.none(), "right_options"_a.none(),
             "show_delete_button"_a.none() = nb::none(), "kwargs"_a)
        .def("render", &c::render)
        .def("set_options", &c::set_options, "side"_a.none(), "options"_a.none(),
             "focus_left_after_init"_a.none() = false)
        .def("_maybe_set_right_value", &c::_maybe_set_right_value, "value"_a.none())
        .finish(&KeyPair);
}

// ---------------------------------------------------------------- KeyPairSection

namespace key_pair_section {

inline void __init__(nb::object self, nb::object left_df, nb::object right_df,
                     nb::object transformation) {
    frw::super(KeyPairSection, self).attr("__init__")();
    self.attr("transformation") = transformation;
    // With a step, the current frame is read through it; the right frame is
    // held weakly (frw::steps::weak_frame).
    nb::dict frames;
    frames["left"] = frw::steps::weak_frame(transformation.is_none() ? left_df : nb::none());
    frames["right"] = frw::steps::weak_frame(right_df);
    self.attr("_frames") = frames;
    self.attr("init_selector_group")("add_button_text"_a = "add keys");
    nb::list children;
    children.append(html_widget(nb::str("Based on the Keys")));
    children.append(self.attr("selector_group"));
    children.append(self.attr("add_selector_button"));
    self.attr("children") = children;
}

inline nb::object dataframes(nb::object self) {
    nb::dict frames;
    for (const char *side : {"left", "right"})
        frames[side] = frw::steps::strong_frame(self.attr("_frames")[side]);
    if (frames["left"].is_none() && !self.attr("transformation").is_none())
        frames["left"] = self.attr("transformation").attr("get_df")();
    return frames;
}

inline nb::object create_selector(nb::object self, nb::object show_delete_button, nb::kwargs) {
    nb::object frames = self.attr("dataframes");
    return KeyPair.get()(column_options(frames["left"]), column_options(frames["right"]),
                         "selector_group"_a = self, "show_delete_button"_a = show_delete_button);
}

inline void change_df(nb::object self, nb::object side, nb::object df) {
    self.attr("_frames").attr("__getitem__")(side);
    self.attr("_frames")[side] = frw::steps::weak_frame(df);
    self.attr("_update_key_pair_options")();
}

inline void _update_key_pair_options(nb::object self) {
    nb::object frames = self.attr("dataframes");
    long number = 0;
    for (nb::handle row : self.attr("get_selectors")()) {
        for (const char *side : {"left", "right"})
            row.attr("set_options")(side, column_options(frames[side]),
                                    "focus_left_after_init"_a = number == 0);
        row.attr("render")();
        ++number;
    }
}

inline nb::object get_keys(nb::object self, nb::object side) {
    nb::list keys;
    for (nb::handle row : self.attr("get_selectors")()) {
        nb::object value = row.attr("dropdowns").attr("__getitem__")(side).attr("value");
        if (frw::find_label(keys, value) < 0)
            keys.append(value);
    }
    return keys;
}

inline void add_selector(nb::object self) {
    frw::super(KeyPairSection, self).attr("add_selector")();
    refresh_preview(self.attr("transformation"));
}

inline void remove_selector(nb::object self, nb::object selector) {
    frw::super(KeyPairSection, self).attr("remove_selector")(selector);
    refresh_preview(self.attr("transformation"));
}

} // namespace key_pair_section

inline void define_KeyPairSection(nb::module_ &m) {
    namespace c = key_pair_section;
    frw::ClassBuilder(m, "KeyPairSection",
                      nb::make_tuple(module_attr("SelectorGroupMixin"), widgets().attr("VBox")),
                      "Manages a group of `KeyPair`s.")
        .def("__init__", &c::__init__, "left_df"_a.none(), "right_df"_a.none(),
             "transformation"_a.none() = nb::none())
        .property("dataframes", &c::dataframes,
                  "The frames whose columns the rows offer, under \"left\" and \"right\".")
        .def("create_selector", &c::create_selector, "show_delete_button"_a.none() = nb::none(),
             "kwargs"_a)
        .def("change_df", &c::change_df, "side"_a.none(), "df"_a.none())
        .def("_update_key_pair_options", &c::_update_key_pair_options)
        .def("get_keys", &c::get_keys, "side"_a.none() = "left",
             "The key columns of one side, in row order, each once.")
        .def("add_selector", &c::add_selector)
        .def("remove_selector", &c::remove_selector, "selector"_a.none())
        .finish(&KeyPairSection);
}

// The rows as they pair columns. An exact repeat of a pair counts once; a
// column of either side in two different pairs would pair columns nobody
// chose once each side's list is cut to its distinct names, so it is refused.
inline void check_key_pairs(nb::handle section, nb::handle right_name) {
    nb::list pairs;
    for (nb::handle row : section.attr("get_selectors")()) {
        nb::object dropdowns = row.attr("dropdowns");
        nb::object pair = nb::make_tuple(dropdowns["left"].attr("value"),
                                         dropdowns["right"].attr("value"));
        if (frw::find_label(pairs, pair) < 0)
            pairs.append(pair);
    }
    for (int side = 0; side < 2; ++side) {
        nb::list seen;
        for (nb::handle pair : pairs) {
            nb::object column = pair[side];
            if (frw::find_label(seen, column) >= 0) {
                nb::object frame = side == 0 ? nb::object(nb::str("the current dataframe"))
                                             : nb::object(frw::escape(right_name));
                frw::raise_frondwise_error(
                    nb::str("The column <b>{}</b> of {} is a key in two different pairs.<br>"
                            "Please pair each key column with one column only")
                        .format(frw::escape(column), frame));
            }
            seen.append(column);
        }
    }
}

} // namespace table_join
