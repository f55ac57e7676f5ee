// The property rows of the pivot table view: ConfigItem, the row kinds built
// on it (text, several columns, one choice) and the nine properties of the
// catalog, each a class that only sets class attributes on top of its kind.
//
// A row reads its class attributes through type(row): the row's own `name` is
// its label widget, which hides the class's `name` on the instance.
#pragma once

#include "frw.hpp"
#include "../helper/leading_argument.hpp"
#include "../transformations/aggregation_choices.hpp"

namespace pivot_rows {

using frw::module_attr;
using frw::truthy;

inline frw::ClassRef ConfigItem, TextfieldKwargsItem, TextfieldMethodItem,
    MultipleColumnsKwargsItem, SingleChoiceKwargsItem, BooleanKwargsItem,
    SingleStringChoiceKwargsItem, SingleColumnNameKwargsItem, Columns, Rows, Values,
    AggFunc_AggregationFunction, Margins, MarginsName, FillValue, Dropna, SetPrecision;

inline const char *const TO_BE_OVERRIDEN = "TO BE OVERRIDEN";

// The mean absolute deviation around the mean, written out: pandas no longer
// knows the aggregation by its old name "mad".
inline const char *const MEAN_ABSOLUTE_DEVIATION_CODE = "lambda s: (s - s.mean()).abs().mean()";

inline nb::object widgets() { return module_attr("widgets"); }

// A class attribute of the row's class.
inline nb::object class_attr(nb::handle row, const char *name) {
    // Looking the attribute up on the class, not the instance, means a subclass's value replaces
    // its base's by normal class lookup, so e.g. MarginsName yields "Margins - column/row name"
    // rather than TO_BE_OVERRIDEN.
    return nb::getattr(row.type(), name);
}

// The row's label: the property's name followed by ":".
inline nb::object label_widget(nb::handle row) {
    // Every label takes its width from the module's LABEL_WIDTH, so all rows share one label
    // width.
    nb::object layout = widgets().attr("Layout")("width"_a = module_attr("LABEL_WIDTH"));
    return widgets().attr("HTML")(nb::str(class_attr(row, "name")) + nb::str(":"),
                                  "layout"_a = layout);
}

// The second argument is the clicked widget and is ignored; the row's parent does the removal
// through its remove_config.
inline void delete_clicked(nb::object row, nb::object) {
    row.attr("parent").attr("remove_config")(row);
}

inline nb::object delete_button(nb::handle row) {
    // The partial binds the row as the first argument, so the click callback receives the row
    // followed by whatever the button passes.
    return module_attr("CloseButton")(
        "on_click"_a = frw::partial(module_attr("_delete_row_clicked"), row));
}

// ", kwarg=value"
inline nb::object keyword_fragment(nb::handle row, nb::handle value_code) {
    // The leading comma lets fragments be appended one after another to earlier arguments; e.g.
    // kwarg "margins_name" with value code 'All' gives ", margins_name='All'". The value code must
    // already be a str.
    return nb::str(", ") + nb::str(class_attr(row, "kwarg")) + nb::str("=") +
           nb::borrow<nb::str>(value_code);
}

// ---------------------------------------------------------------- ConfigItem

namespace config_item {

// ConfigItem(parent, *args, was_added_automatically=False, **kwargs)
inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // Takes `parent` out of the call; only the remaining positional and keyword arguments reach
    // the HBox constructor.
    auto call = frw_helper::split_leading_argument("ConfigItem.__init__", "parent", args, kwargs);
    // Popped before the super call so the base widget never receives a keyword it does not know;
    // it defaults to False.
    nb::object automatic = frw::pop(call.kwargs, "was_added_automatically", nb::bool_(false));
    // Needs ConfigItem to be filled by define_ConfigItem before any row is built.
    frw::super(ConfigItem, self).attr("__init__")(*call.rest, **call.kwargs);
    // Starts empty; set_content replaces it and render copies it into `children`.
    self.attr("_content") = nb::list();
    self.attr("parent") = call.first;
    self.attr("was_added_automatically") = automatic;
}

// Abstract: every concrete row kind overrides this, and is_valid calls it, so a bare ConfigItem
// raises there.
inline nb::object get_code(nb::object) { frw::raise_not_implemented(); }
// Abstract like get_code; is_kwarg and is_method both depend on it.
inline nb::object get_type(nb::object) { frw::raise_not_implemented(); }
// Hook that render calls before copying `_content`; the single-choice rows use it to refill their
// box.
inline void render_again(nb::object) {}

// Any keyword arguments are ignored; the new widgets replace earlier content rather than adding to
// it, and the row is redrawn at once.
inline void set_content(nb::object self, nb::args embeddables, nb::kwargs) {
    self.attr("_content") = nb::list(embeddables);
    self.attr("render")();
}

inline bool is_valid(nb::object self) {
    // A row is valid only when it produces code; an empty text field or an unchosen dropdown
    // returns "" and so counts as invalid.
    return !nb::object(self.attr("get_code")()).equal(nb::str(""));
}
inline bool is_kwarg(nb::object self) {
    return nb::object(self.attr("get_type")()).equal(module_attr("CONFIG_TYPE_KWARGS"));
}
inline bool is_method(nb::object self) {
    return nb::object(self.attr("get_type")()).equal(module_attr("CONFIG_TYPE_METHOD"));
}

inline void render(nb::object self) {
    // render_again runs first so a subclass can rebuild its inner box before the children are set
    // from a copy of `_content`.
    self.attr("render_again")();
    self.attr("children") = nb::list(self.attr("_content"));
}

} // namespace config_item

inline void define_ConfigItem(nb::module_ &m) {
    namespace c = config_item;
    frw::ClassBuilder(m, "ConfigItem", widgets().attr("HBox"),
                      "A generic ConfigItem that is used for inheritance\n\n"
                      ":param parent: parent widget\n"
                      ":param was_added_automatically: bool if widget was added automatically")
        .def("__init__", &c::init)
        .def("get_code", &c::get_code)
        .def("get_type", &c::get_type)
        .def("render_again", &c::render_again)
        .def("set_content", &c::set_content,
             "Method to set the content of the widget\n\n"
             "Example:\n"
             "self.set_content(widgets.HTML(\"My name\"), widgets.HTML(\"Something else\"))")
        .def("is_valid", &c::is_valid)
        .def("is_kwarg", &c::is_kwarg)
        .def("is_method", &c::is_method)
        .def("render", &c::render)
        .finish(&ConfigItem);
}

// ---------------------------------------------------------------- text rows

namespace textfield_item {

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The base constructor sets `parent`, which the on_submit callback below reads, so it has to
    // run first.
    frw::super(TextfieldKwargsItem, self).attr("__init__")(*args, **kwargs);
    // Stored on the instance, this widget is what `name` now gives on the row.
    self.attr("name") = label_widget(self);
    // The starting text and the placeholder come from class attributes; submitting the text asks
    // the parent to update its output.
    self.attr("textfield") = module_attr("Text")(
        "value"_a = class_attr(self, "value"), "placeholder"_a = class_attr(self, "placeholder"),
        "focus_after_init"_a = true, "width"_a = "lg",
        "on_submit"_a = self.attr("parent").attr("update_output"));
    self.attr("delete_button") = delete_button(self);
    nb::list children;
    for (const char *name : {"name", "textfield", "delete_button"})
        children.append(self.attr(name));
    // The three widgets go in as one HBox, which becomes the row's only child.
    self.attr("set_content")(widgets().attr("HBox")(children));
}

// The typed value as code, or None for an empty text. A string property
// writes its literal; any other text enters code as typed only when it is a
// plain literal (a number, True, ...), and as a string literal otherwise.
inline nb::object value_code(nb::handle self) {
    nb::object text = self.attr("textfield").attr("value");
    // An empty field means the property is left out altogether.
    if (text.equal(nb::str("")))
        return nb::none();
    // MarginsName sets has_string_value, so its default text All is written as a string literal.
    if (truthy(class_attr(self, "has_string_value")))
        return module_attr("string_to_code")(text);
    return module_attr("typed_text_to_code")(text);
}

// Returning "" for an empty field makes is_valid false for the row.
inline nb::object get_code(nb::object self) {
    nb::object v = value_code(self);
    if (v.is_none())
        return nb::str("");
    return keyword_fragment(self, v);
}

inline nb::object get_type(nb::object) { return module_attr("CONFIG_TYPE_KWARGS"); }

// Method rows fill their `code` template instead of writing a keyword; for SetPrecision, typing 4
// puts that value code where the template has %s.
inline nb::object get_method_code(nb::object self) {
    nb::object v = value_code(self);
    if (v.is_none())
        return nb::str("");
    return frw::fill(class_attr(self, "code"), {v});
}

inline nb::object get_method_type(nb::object) { return module_attr("CONFIG_TYPE_METHOD"); }

} // namespace textfield_item

inline void define_text_rows(nb::module_ &m) {
    namespace t = textfield_item;
    // Defaults that each text property replaces; has_string_value is False unless a subclass sets
    // it.
    frw::ClassBuilder(m, "TextfieldKwargsItem", ConfigItem,
                      "A base class for kwarg items that require text input\n\n"
                      "Example:\n"
                      "class MarginsName(TextfieldKwargsItem):\n"
                      "    name = \"Margins - column/row name\"\n"
                      "    kwarg = \"margins_name\"\n"
                      "    placeholder = \"Name of the margin, e.g. All\"\n"
                      "    value = \"All\"\n"
                      "    has_string_value = True")
        .attr("name", nb::str(TO_BE_OVERRIDEN))
        .attr("kwarg", nb::str(TO_BE_OVERRIDEN))
        .attr("placeholder", nb::str(""))
        .attr("value", nb::str(""))
        .attr("has_string_value", nb::bool_(false))
        .def("__init__", &t::init)
        .def("get_code", &t::get_code)
        .def("get_type", &t::get_type)
        .finish(&TextfieldKwargsItem);

    frw::ClassBuilder(m, "MarginsName", TextfieldKwargsItem)
        .attr("name", nb::str("Margins - column/row name"))
        .attr("kwarg", nb::str("margins_name"))
        .attr("placeholder", nb::str("Name of the margin, e.g. All"))
        .attr("value", nb::str("All"))
        .attr("has_string_value", nb::bool_(true))
        .finish(&MarginsName);

    // Without has_string_value, a typed 0 goes through typed_text_to_code rather than being forced
    // into a string.
    frw::ClassBuilder(m, "FillValue", TextfieldKwargsItem)
        .attr("name", nb::str("Replace missing values"))
        .attr("kwarg", nb::str("fill_value"))
        .attr("placeholder", nb::str("Numeric replace value, e.g. 0"))
        .finish(&FillValue);

    // Keeps the text-row constructor and replaces only how code and type are produced; `kwarg` is
    // not read on this path.
    frw::ClassBuilder(m, "TextfieldMethodItem", TextfieldKwargsItem,
                      "A base class for method items that require text input")
        .attr("code", nb::str(TO_BE_OVERRIDEN))
        .def("get_code", &t::get_method_code)
        .def("get_type", &t::get_method_type)
        .finish(&TextfieldMethodItem);

    frw::ClassBuilder(m, "SetPrecision", TextfieldMethodItem)
        .attr("name", nb::str("Set precision"))
        .attr("code", nb::str(".format(precision=%s)"))
        .attr("placeholder", nb::str("Max total number of digits, eg 4"))
        .finish(&SetPrecision);
}

// ---------------------------------------------------------------- column rows

namespace columns_item {

// The options come from _get_options, which reads the parent's `df`, so the parent must hold a
// frame before the row is built.
inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(MultipleColumnsKwargsItem, self).attr("__init__")(*args, **kwargs);
    self.attr("name") = label_widget(self);
    self.attr("columns_list") = module_attr("Multiselect")(
        "options"_a = self.attr("_get_options")(),
        "placeholder"_a = class_attr(self, "placeholder"), "focus_after_init"_a = true,
        "width"_a = "lg", "on_change"_a = self.attr("parent").attr("update_output"));
    self.attr("delete_button") = delete_button(self);
    nb::list children;
    for (const char *name : {"name", "columns_list", "delete_button"})
        children.append(self.attr(name));
    nb::object box = widgets().attr("HBox")(children);
    // Both the inner box and the row itself carry the frondwise-overflow-visible class.
    box.attr("add_class")("frondwise-overflow-visible");
    self.attr("set_content")(box);
    self.attr("add_class")("frondwise-overflow-visible");
}

// The chosen labels as a list literal, in the order of choosing.
inline nb::object get_code(nb::object self) {
    nb::list chosen = nb::list(self.attr("columns_list").attr("value"));
    // No columns chosen means the property is left out.
    if (nb::len(chosen) == 0)
        return nb::str("");
    // With Rows and columns a then b chosen, the result is ", index=" followed by the to_code form
    // of the list ['a', 'b'].
    return keyword_fragment(self, frw::to_code(chosen));
}

inline nb::object get_type(nb::object) { return module_attr("CONFIG_TYPE_KWARGS"); }

// Also used as _get_options by SingleColumnNameKwargsItem, so both kinds offer the parent frame's
// columns.
inline nb::object frame_columns(nb::object self) {
    return self.attr("parent").attr("df").attr("columns");
}

} // namespace columns_item

inline void define_column_rows(nb::module_ &m) {
    namespace c = columns_item;
    frw::ClassBuilder(m, "MultipleColumnsKwargsItem", ConfigItem,
                      "A base class for kwarg items that require multiple columns of the "
                      "Dataframe as input")
        .attr("name", nb::str(TO_BE_OVERRIDEN))
        .attr("kwarg", nb::str(TO_BE_OVERRIDEN))
        .attr("placeholder", nb::str("Choose columns"))
        .def("__init__", &c::init)
        .def("get_code", &c::get_code)
        .def("get_type", &c::get_type)
        .def("_get_options", &c::frame_columns)
        .finish(&MultipleColumnsKwargsItem);

    frw::ClassBuilder(m, "Columns", MultipleColumnsKwargsItem)
        .attr("name", nb::str("Columns"))
        .attr("kwarg", nb::str("columns"))
        .finish(&Columns);

    frw::ClassBuilder(m, "Rows", MultipleColumnsKwargsItem)
        .attr("name", nb::str("Rows"))
        .attr("kwarg", nb::str("index"))
        .finish(&Rows);
}

// ---------------------------------------------------------------- single-choice rows

namespace choice_item {

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(SingleChoiceKwargsItem, self).attr("__init__")(*args, **kwargs);
    self.attr("name") = label_widget(self);
    // Only a row the user added takes focus; one added automatically does not.
    bool focus = !truthy(self.attr("was_added_automatically"));
    // All classes here keep set_soft_value False; when a class sets it to True, the dropdown
    // receives it and the output is refreshed straight after construction.
    nb::object soft = class_attr(self, "set_soft_value");
    self.attr("dropdown") = module_attr("Singleselect")(
        "options"_a = self.attr("_get_options")(),
        "placeholder"_a = class_attr(self, "placeholder"), "focus_after_init"_a = focus,
        "set_soft_value"_a = soft, "width"_a = "lg",
        "on_change"_a = self.attr("parent").attr("update_output"));
    self.attr("delete_button") = delete_button(self);
    // Starts empty; render_again fills it. set_content already renders once (through render, then
    // render_again), and the explicit call below fills it again.
    nb::object box = widgets().attr("HBox")();
    box.attr("add_class")("frondwise-overflow-visible");
    self.attr("hbox") = box;
    self.attr("set_content")(box);
    self.attr("add_class")("frondwise-overflow-visible");
    self.attr("render_again")();
    if (truthy(soft))
        self.attr("parent").attr("update_output")();
}

// The choice as code: a string property writes the chosen value as a
// literal (a label with a quote stays one literal), any other its str.
inline nb::object choice_code(nb::handle self, nb::handle choice) {
    // A string kind such as Values writes its chosen column label as a literal; the boolean kinds
    // take the value's str, e.g. True gives "True".
    if (truthy(class_attr(self, "has_string_value")))
        return frw::to_code(choice);
    return nb::str(choice);
}

inline nb::object get_code(nb::object self) {
    nb::object choice = self.attr("dropdown").attr("value");
    // No choice means the property is left out.
    if (choice.is_none())
        return nb::str("");
    return keyword_fragment(self, choice_code(self, choice));
}

inline nb::object get_type(nb::object) { return module_attr("CONFIG_TYPE_KWARGS"); }

inline void render_again(nb::object self) {
    nb::list children;
    for (const char *name : {"name", "dropdown", "delete_button"})
        children.append(self.attr(name));
    // Assigning a new list replaces the box's children rather than adding to them.
    self.attr("hbox").attr("children") = children;
}

// Abstract: each concrete choice kind supplies its own options.
inline nb::object abstract_options(nb::object) { frw::raise_not_implemented(); }

// Builds options as (label, value) tuples; the dropdown shows the label and its `value` is the
// second element.
inline nb::list pairs(std::initializer_list<std::pair<const char *, nb::object>> items) {
    nb::list options;
    for (const auto &[label, value] : items)
        options.append(nb::make_tuple(label, value));
    return options;
}

inline nb::object boolean_options(nb::object) {
    // Choosing "True" for Margins gives the value True and the fragment ", margins=True".
    return pairs({{"True", nb::bool_(true)}, {"False", nb::bool_(false)}});
}

// The label answers "Keep columns with missing values only": keeping them
// means dropna=False.
inline nb::object inverted_options(nb::object) {
    // Choosing "True" for Dropna gives the value False and the fragment ", dropna=False".
    return pairs({{"True", nb::bool_(false)}, {"False", nb::bool_(true)}});
}

inline nb::object aggregation_options(nb::object) { return aggregation_choices::options(false); }

// The old aggregation name "mad" is written out as the statistic itself.
inline nb::object aggregation_code(nb::object self) {
    nb::object choice = self.attr("dropdown").attr("value");
    // The None check comes first because an unchosen dropdown has no value to compare; for "mad"
    // the statistic is passed as raw code, so it is not quoted. For example, the fragment becomes
    // ", aggfunc=" followed by that lambda.
    if (!choice.is_none() && choice.equal(nb::str("mad")))
        return keyword_fragment(self, nb::str(MEAN_ABSOLUTE_DEVIATION_CODE));
    // Any other choice, or none, goes through the ordinary single-choice path.
    return get_code(self);
}

} // namespace choice_item

inline void define_choice_rows(nb::module_ &m) {
    namespace c = choice_item;
    // Defaults shared by all single-choice properties: not string-valued and no soft value.
    frw::ClassBuilder(m, "SingleChoiceKwargsItem", ConfigItem,
                      "A base class for kwarg items that require a single choice as input")
        .attr("name", nb::str(TO_BE_OVERRIDEN))
        .attr("kwarg", nb::str(TO_BE_OVERRIDEN))
        .attr("placeholder", nb::str("Choose option"))
        .attr("has_string_value", nb::bool_(false))
        .attr("set_soft_value", nb::bool_(false))
        .def("__init__", &c::init)
        .def("get_code", &c::get_code)
        .def("get_type", &c::get_type)
        .def("render_again", &c::render_again)
        .def("_get_options", &c::abstract_options)
        .finish(&SingleChoiceKwargsItem);

    // Changes only the placeholder and the True/False options; Margins and Dropna build on it.
    frw::ClassBuilder(m, "BooleanKwargsItem", SingleChoiceKwargsItem)
        .attr("placeholder", nb::str("Choose state"))
        .def("_get_options", &c::boolean_options)
        .finish(&BooleanKwargsItem);

    frw::ClassBuilder(m, "Margins", BooleanKwargsItem)
        .attr("name", nb::str("Margins"))
        .attr("kwarg", nb::str("margins"))
        .finish(&Margins);

    // Replaces the plain boolean options with the inverted pair.
    frw::ClassBuilder(m, "Dropna", BooleanKwargsItem)
        .attr("name", nb::str("Keep columns with missing values only"))
        .attr("kwarg", nb::str("dropna"))
        .def("_get_options", &c::inverted_options)
        .finish(&Dropna);

    // Sets only has_string_value, so a chosen value is written as a literal.
    frw::ClassBuilder(m, "SingleStringChoiceKwargsItem", SingleChoiceKwargsItem)
        .attr("has_string_value", nb::bool_(true))
        .finish(&SingleStringChoiceKwargsItem);

    // Overrides get_code as well as the options, so that "mad" is handled before the ordinary
    // path.
    frw::ClassBuilder(m, "AggFunc_AggregationFunction", SingleStringChoiceKwargsItem)
        .attr("name", nb::str("Aggregation function"))
        .attr("kwarg", nb::str("aggfunc"))
        .attr("placeholder", nb::str("Choose function"))
        .def("_get_options", &c::aggregation_options)
        .def("get_code", &c::aggregation_code)
        .finish(&AggFunc_AggregationFunction);

    // Takes its options from the parent frame's columns, like the multiple-column rows, but allows
    // one choice.
    frw::ClassBuilder(m, "SingleColumnNameKwargsItem", SingleStringChoiceKwargsItem,
                      "A base class for kwarg items that require a single column of the "
                      "Dataframe as input")
        .attr("placeholder", nb::str("Choose column"))
        .def("_get_options", &columns_item::frame_columns)
        .finish(&SingleColumnNameKwargsItem);

    frw::ClassBuilder(m, "Values", SingleColumnNameKwargsItem)
        .attr("name", nb::str("Values"))
        .attr("kwarg", nb::str("values"))
        .finish(&Values);
}

// The properties the "Add property" search offers, in its order.
inline nb::list pivot_configs() {
    nb::list configs;
    // Every ClassRef listed must already have been filled by its define function; the order here
    // is the order of the offered list.
    for (const frw::ClassRef *cls : {&Columns, &Rows, &Values, &AggFunc_AggregationFunction,
                                     &Margins, &MarginsName, &FillValue, &Dropna, &SetPrecision})
        configs.append(cls->get());
    return configs;
}

} // namespace pivot_rows
