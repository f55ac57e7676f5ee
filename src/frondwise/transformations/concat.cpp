// "Concatenate dataframes": the current frame and other frames of the user's
// namespace, stacked below each other or put side by side with pd.concat. The
// other frames enter the code by their variable names, so the code reads the
// variables when it runs; stacked, their column labels are made texts as the
// current frame's are.
#include "namespace_frames.hpp"
#include "stacked_columns.hpp"

namespace {

using frw::module_attr;
using frw::truthy;
using frw::steps::StackedFrame;

frw::ClassRef Concat;

const char *const VERTICAL = "vertical";
const char *const HORIZONTAL = "horizontal";

nb::object concat_directions() {
    nb::list directions;
    directions.append(nb::make_tuple("vertically (below each other)", VERTICAL));
    directions.append(nb::make_tuple("horizontally (side by side)", HORIZONTAL));
    return directions;
}

bool is_horizontal(nb::handle self) {
    return self.attr("concat_direction").attr("value").equal(nb::str(HORIZONTAL));
}

nb::object html_widget(const char *value) {
    return frw::import("ipywidgets").attr("HTML")("value"_a = value);
}

// Raises for the first of `names` whose frame has a MultiIndex as its columns
// (or rows).
void check_not_multi_index(nb::handle self, nb::handle names, bool columns) {
    nb::object frames = self.attr("df_dict");
    for (nb::handle name : names) {
        nb::object frame = frames[name];
        if (frw::steps::is_multi_index(columns ? frame.attr("columns") : frame.attr("index")))
            frw::steps::refuse_multi_index(name, columns);
    }
}

// The frames chosen: the notice of those defined after the cell, and the
// code preview.
void frames_chosen(nb::object self, nb::object) {
    frw::steps::show_later_frames_notice(self, self.attr("dfs_to_concat").attr("value"),
                                         self.attr("later_frames_outlet"));
    self.attr("_maybe_update_code_preview")();
}

// The frame manager presents the current frame's column labels as texts
// (each label's str: 0 as '0', None as 'None', NaN as 'nan'). Stacking below
// each other lines columns up by label, so another frame meets it under its
// labels made texts alike: "<name>.rename(columns=str)" in the code, where a
// label is no text; nothing where all are.
bool labels_are_texts(nb::handle frame) {
    for (nb::handle label : frame.attr("columns"))
        if (!nb::isinstance<nb::str>(label))
            return false;
    return true;
}

const char *const AS_TEXTS = ".rename(columns=str)";

nb::object labelled_as_texts(nb::handle frame) {
    if (labels_are_texts(frame))
        return nb::borrow(frame);
    return frame.attr("rename")("columns"_a = frw::builtin("str"));
}

// Refuses another frame two of whose labels become one text ("0" and 0,
// NaN and "nan"): its columns would line up as one.
void refuse_labels_that_read_alike(nb::handle frame, nb::handle who) {
    if (labels_are_texts(frame))
        return;
    nb::list texts;
    nb::list labels = nb::borrow<nb::list>(frw::builtin("list")(frame.attr("columns")));
    for (nb::handle label : labels) {
        nb::object text = nb::str(label);
        long earlier = frw::find_label(texts, text);
        if (earlier >= 0 && !frw::same_label(labels[earlier], label))
            frw::raise_frondwise_error(
                nb::str("{} has the columns <b>{}</b> and <b>{}</b>, which both become the "
                        "label <b>{}</b> as texts, as the current dataframe's labels are: "
                        "stacking below each other would line them up as one.<br>Please "
                        "rename one of them first, or concatenate horizontally")
                    .format(who, frw::escape(nb::repr(labels[earlier])),
                            frw::escape(nb::repr(label)), frw::escape(nb::repr(text))));
        texts.append(text);
    }
}

// Stacking below each other lines columns up by label, which pandas cannot
// do for a frame that holds a label twice (unless every frame has the very
// same columns): tried on the frames' empty heads, their labels made texts
// as the code makes them, and refused by name.
void check_labels_line_up(nb::handle self, nb::handle names) {
    nb::object frames = self.attr("df_dict");
    nb::list heads, who;
    heads.append(self.attr("get_df")().attr("iloc")[nb::slice(0, 0, 1)]);
    who.append(nb::str("The current dataframe"));
    for (nb::handle name : names) {
        nb::object head = frames[name].attr("iloc")[nb::slice(0, 0, 1)];
        nb::object named = nb::str("<b>{}</b>").format(frw::escape(name));
        refuse_labels_that_read_alike(head, named);
        heads.append(labelled_as_texts(head));
        who.append(named);
    }
    bool repeated = false;
    for (nb::handle head : heads)
        repeated = repeated || truthy(head.attr("columns").attr("has_duplicates"));
    if (!repeated)
        return;
    try {
        frw::from("pandas", "concat")(heads, "ignore_index"_a = true);
        return;
    } catch (nb::python_error &e) {
        if (!e.matches(frw::from("pandas.errors", "InvalidIndexError")))
            throw;
    }
    for (size_t i = 0; i < nb::len(heads); ++i)
        frw::steps::refuse_repeated_labels(heads[i], who[i],
                                           "stacking below each other lines columns up by label");
}

// ---------------------------------------------------------------- the frames stacked

// The current frame and the chosen frames of `names` (those the form took),
// as stacking below each other meets them.
std::vector<StackedFrame> frames_stacked(nb::handle self, nb::handle names) {
    std::vector<StackedFrame> stacked;
    auto add = [&](nb::object frame, nb::object who) {
        nb::object columns = frame.attr("columns");
        StackedFrame s{frame, who, nb::dict(),
                       nb::borrow<nb::list>(frw::builtin("list")(frame.attr("dtypes"))),
                       nb::len(frame) == 0 && nb::len(columns) == 0};
        nb::list twice;
        long position = 0;
        for (nb::handle label : columns) {
            nb::str text(label);
            if (s.positions.contains(text))
                twice.append(text);
            s.positions[text] = nb::int_(position++);
        }
        for (nb::handle text : twice)
            if (s.positions.contains(text))
                nb::del(s.positions[text]);
        stacked.push_back(std::move(s));
    };
    add(self.attr("get_df")(), nb::str("the current dataframe"));
    nb::object frames = self.attr("df_dict");
    for (nb::handle name : names) {
        nb::object frame = frames.attr("get")(name);
        if (!frame.is_none())
            add(frame, nb::str("<b>{}</b>").format(frw::escape(name)));
    }
    return stacked;
}

// ".astype({...})": the casts of the columns of `frame` (under the labels
// the code gives them) to the data types `targets` that they do not hold;
// "" where none.
nb::object casts_code(nb::handle frame, nb::dict targets) {
    if (nb::len(targets) == 0)
        return nb::str("");
    nb::dict casts;
    for (nb::handle item : labelled_as_texts(frame.attr("iloc")[nb::slice(0, 0, 1)])
                               .attr("dtypes").attr("items")())
        if (targets.contains(item[0]) && !nb::str(item[1]).equal(targets[item[0]]))
            casts[item[0]] = targets[item[0]];
    if (nb::len(casts) == 0)
        return nb::str("");
    return nb::str(".astype({})").format(frw::to_code(casts));
}

// ---------------------------------------------------------------- Concat

namespace concat {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(Concat, self).attr("__init__")(*args, **kwargs);
    nb::object refresh = self.attr("_maybe_update_code_preview");
    self.attr("df_dict") = self.attr("_get_other_df_names_from_symbols")();
    nb::object names = frw::builtin("list")(self.attr("df_dict"));
    self.attr("later_frames_outlet") = frw::import("ipywidgets").attr("VBox")();
    self.attr("dfs_to_concat") = module_attr("Multiselect")(
        "options"_a = names, "placeholder"_a = "Select dataframe(s)", "focus_after_init"_a = true,
        "width"_a = "lg", "on_change"_a = frw::partial(module_attr("_frames_chosen"), self));
    self.attr("concat_direction") = module_attr("Singleselect")(
        "options"_a = module_attr("CONCAT_DIRECTIONS"), "placeholder"_a = "Choose direction",
        "set_soft_value"_a = true, "width"_a = "lg", "on_change"_a = refresh);
}

nb::object _get_other_df_names_from_symbols(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    return frw::steps::namespace_frames(fm.attr("symbols"), fm.attr("get_current_df_name")());
}

void _check_column_index_is_not_multi_index(nb::object self, nb::object names) {
    check_not_multi_index(self, names, true);
}

void _check_row_index_is_not_multi_index(nb::object self, nb::object names) {
    check_not_multi_index(self, names, false);
}

void render(nb::object self) {
    self.attr("set_title")("Concatenate");
    self.attr("set_content")(html_widget("Concatenate the dataframe(s)"),
                             self.attr("dfs_to_concat"), self.attr("later_frames_outlet"),
                             self.attr("concat_direction"),
                             html_widget("to the current dataframe"),
                             self.attr("rename_df_group"));
}

nb::object get_description(nb::object self) {
    return nb::str("Concatenate dataframes ") +
           nb::str(is_horizontal(self) ? "horizontally" : "vertically");
}

nb::object is_valid_transformation(nb::object self) {
    nb::object names = self.attr("dfs_to_concat").attr("value");
    if (frw::steps::nothing_chosen(names))
        frw::steps::refuse_nothing_chosen(
            "You did not select any dataframes for the concatenation",
            "select at least 1 dataframe.");
    self.attr("_check_column_index_is_not_multi_index")(names);
    if (is_horizontal(self))
        self.attr("_check_row_index_is_not_multi_index")(names);
    else
        check_labels_line_up(self, names);
    return nb::bool_(true);
}

// Values that stacking below each other cannot hold are refused before
// the step runs; they are read once per Execute.
void _check_before_running(nb::object self) {
    if (!is_horizontal(self))
        frw::steps::refuse_values_beyond_the_stacked_unit(
            frames_stacked(self, self.attr("dfs_to_concat").attr("value")));
}

nb::object _execute_internal(nb::object self, nb::args args, nb::kwargs kwargs) {
    return frw::steps::execute_checking_once(Concat, self, args, kwargs);
}

// The code preview reads no column's values (stacked_types).
nb::object _get_code_preview_value(nb::object self) {
    return frw::steps::preview_without_reading_values(Concat, self);
}

nb::object get_code(nb::object self) {
    bool horizontal = is_horizontal(self);
    nb::object names = self.attr("dfs_to_concat").attr("value");
    // Stacked below each other, a column where pandas 2.2 warns that it
    // leaves a frame without a value of it out of its data type is cast to
    // the one pandas takes from all of them first.
    nb::dict targets = horizontal ? nb::dict()
                                  : frw::steps::stacked_types(self, frames_stacked(self, names));
    nb::list frames;
    frames.append(module_attr("DF_OLD") + casts_code(self.attr("get_df")(), targets));
    for (nb::handle name : names) {
        // The dropdown offers code names only; a name set some other way
        // never enters code.
        if (!frw::is_code_name(name))
            frw::raise_frondwise_error(nb::str("<b>{}</b> cannot be named in code.<br>Please "
                                               "choose another dataframe")
                                           .format(frw::escape(name)));
        nb::object frame = self.attr("df_dict").attr("get")(name);
        bool as_is = horizontal || frame.is_none() || labels_are_texts(frame);
        nb::object code = as_is ? nb::borrow(name) : nb::str(name) + nb::str(AS_TEXTS);
        frames.append(frame.is_none() ? code : code + casts_code(frame, targets));
    }
    if (horizontal)
        for (size_t i = 0; i < nb::len(frames); ++i)
            frames[i] = nb::str(frames[i]) + nb::str(".reset_index(drop=True)");
    return nb::str("{} = pd.concat([{}], axis={}{})")
        .format(module_attr("DF_NEW"), nb::str(", ").attr("join")(frames), horizontal ? 1 : 0,
                horizontal ? "" : ", ignore_index=True");
}

void test_set_dfs_to_concat(nb::object self, nb::object df_names) {
    self.attr("dfs_to_concat").attr("value") = df_names;
}

void test_set_concat_direction(nb::object self, nb::object direction) {
    nb::list valid;
    for (nb::handle option : module_attr("CONCAT_DIRECTIONS"))
        valid.append(option[1]);
    if (!truthy(valid.attr("__contains__")(direction)))
        frw::raise_value_error(nb::str("direction must be one of {}").format(nb::repr(valid)));
    self.attr("concat_direction").attr("value") = direction;
}

} // namespace concat

void define_Concat(nb::module_ &m) {
    namespace c = concat;
    frw::ClassBuilder(m, "Concat", module_attr("Transformation"),
                      "Concatenate (union / stack) multiple dataframes vertically or "
                      "horizontally.")
        .def("__init__", &c::__init__)
        .def("_get_other_df_names_from_symbols", &c::_get_other_df_names_from_symbols,
             "The other frames of the namespace, by name, in namespace order.")
        .def("_check_column_index_is_not_multi_index",
             &c::_check_column_index_is_not_multi_index, "selected_df_names"_a.none())
        .def("_check_row_index_is_not_multi_index", &c::_check_row_index_is_not_multi_index,
             "selected_df_names"_a.none())
        .def("render", &c::render)
        .def("get_description", &c::get_description)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("_check_before_running", &c::_check_before_running,
             "Refuses values stacking cannot hold; Execute asks it once.")
        .def("_execute_internal", &c::_execute_internal)
        .def("_get_code_preview_value", &c::_get_code_preview_value)
        .def("get_code", &c::get_code)
        .def("test_set_dfs_to_concat", &c::test_set_dfs_to_concat, "df_names"_a.none())
        .def("test_set_concat_direction", &c::test_set_concat_direction, "direction"_a.none())
        .finish(&Concat);
}

// ---------------------------------------------------------------- module content

void define_constants(nb::module_ &m) { m.attr("CONCAT_DIRECTIONS") = concat_directions(); }

void define_functions(nb::module_ &m) {
    m.def("_frames_chosen", &frames_chosen, "step"_a.none(), "dropdown"_a.none());
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("pd") = frw::import("pandas");
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "DF_NEW"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Singleselect", "Multiselect"});
}

} // namespace

NB_MODULE(concat, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_constants(m);
    define_functions(m);
    define_Concat(m);
}
