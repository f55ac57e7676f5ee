// The text operations that come with the package as plug-ins: the base
// StringTransformation (the frame's text columns, found once; a form only
// when there is one), six operations that apply one argument-less method of
// pandas' string accessor to chosen columns, and the one-column steps of the
// header beside this file (split, find and replace, extract by position).
#include "column_family.hpp"
#include "text_operations_steps.hpp"

namespace text_operations {

// Filled by finish(&StringTransformation) in define_StringTransformation. plugin_bases and init
// read it afterwards, so that class has to be defined before any class that uses it.
frw::ClassRef StringTransformation;

const char *const DESCRIPTION_PREFIX = "Change text";
const char *const DESCRIPTION_SUFFIX = "(string transformation)";
const char *const SUFFIX_INPUT_DESCRIPTION =
    "Suffix of new column name - empty for overwriting column(s)";
const char *const SUFFIX_INPUT_PLACEHOLDER = "Suffix of new column name(s)";
// The names here match the ones this file uses: "string_columns" supplies the dropdown options,
// "has_string_columns" is the method bound below, and the two hook names are the methods every
// text plug-in overrides. The last entry is the message text for a frame without text columns.
const column_family::Family TEXT_FAMILY = {
    "string_columns", "has_string_columns", "init_string_transformation",
    "render_string_transformation",
    "<b>Error:</b> Currently, the dataframe contains no columns with data type string."};

// ---------------------------------------------------------------- StringTransformation

// A column of Python objects is offered when pandas' text methods take it
// (its values are text, maybe mixed with missing values or numbers), not
// when it holds other objects only (truth values, dates).
bool holds_text(nb::handle column) {
    // Reading the .str accessor is the whole test. pandas raises AttributeError when it won't
    // treat the column as text, so the accessor object itself is never used.
    try {
        nb::object accessor = column.attr("str");
        return true;
    } catch (nb::python_error &e) {
        // Only AttributeError means "not text". Any other Python error is re-raised rather than
        // hiding the column.
        if (!e.matches(PyExc_AttributeError))
            throw;
        return false;
    }
}

namespace string_transformation {

// The base __init__ runs first so that the step exists before its columns are looked up and stored
// under TEXT_FAMILY's attribute.
void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(StringTransformation, self).attr("__init__")(*args, **kwargs);
    nb::list include;
    include.append("object");
    include.append("string");
    // The dtypes "object" and "string" are the candidates, and holds_text is passed as the
    // per-column test.
    column_family::find_columns(self, TEXT_FAMILY, include, nb::none(), &holds_text);
}

// A do-nothing default for both hook names. Every plug-in class below binds its own versions over
// it.
void hook(nb::object) {}

// Rendering is handed to column_family with TEXT_FAMILY. That is what keeps the plug-in's form out
// when the frame has no text columns.
void render(nb::object self) { column_family::render(self, TEXT_FAMILY); }

nb::object has_string_columns(nb::object self) {
    return column_family::has_columns(self, TEXT_FAMILY);
}

} // namespace string_transformation

void define_StringTransformation(nb::module_ &m) {
    namespace s = string_transformation;
    // Transformation is the base. plugin_bases puts this class ahead of TransformationPlugin,
    // which is the order the docstring demands.
    frw::ClassBuilder(
        m, "StringTransformation", m.attr("Transformation"),
        "\n    Acts like a decorator for Transformation plugins. It makes sure that the decorated\n"
        "    Transformation plugin is only rendered if the data has text columns.\n\n"
        "    Attention: StringTransformation _must_ come before TransformationPlugin when\n"
        "    inheriting from both.\n    ")
        .def("init_string_transformation", &s::hook, "TO BE OVERIDDEN by any child")
        .def("render_string_transformation", &s::hook, "TO BE OVERIDDEN by any child")
        .def("__init__", &s::init)
        .def("render", &s::render)
        .def("has_string_columns", &s::has_string_columns)
        .finish(&StringTransformation);
}

// ---------------------------------------------------------------- the code of simple operations

// The chosen columns in the order their lines run: a column whose new name
// (column + suffix) is another chosen column comes after that column's own
// line, which reads it first ("a" and "a_t" with the suffix "_t": "a_t" is
// read into "a_t_t" before "a" is written into "a_t"). A new name is longer
// than its column, so no column waits on itself; the others keep their order.
nb::list reading_order(nb::handle columns, nb::handle suffix) {
    nb::list order;
    // The columns are copied into a Python list so they can be indexed by position and searched
    // with find_label.
    nb::list chosen = nb::borrow<nb::list>(frw::builtin("list")(columns));
    // A column is marked as placed before the recursion runs. Even if two chosen entries repeat
    // the same name, each index is appended exactly once.
    std::vector<bool> placed(nb::len(chosen), false);
    // Places column `i` after the chain of chosen columns its new name leads to.
    auto place = [&](auto &&self, size_t i) -> void {
        if (placed[i])
            return;
        placed[i] = true;
        nb::object target = nb::str(chosen[i]) + nb::str(suffix);
        // A negative result means no chosen column has that new name. With an empty suffix the
        // target equals the column itself; find_label then gives its own index (or an earlier
        // duplicate that is already placed), so the order stays as chosen.
        long next = frw::find_label(chosen, target);
        if (next >= 0 && (size_t) next != i)
            self(self, (size_t) next);
        order.append(chosen[i]);
    };
    for (size_t i = 0; i < placed.size(); ++i)
        place(place, i);
    return order;
}

// Emits one assignment line per column, in reading_order, joined by newlines. No chosen columns
// gives the empty string. Example: column "a", suffix "_lower", method "lower" gives a line that
// writes "a_lower" from the .str.lower() of "a".
nb::object get_simple_string_transformation_code(nb::object step, nb::object function_name) {
    nb::object df_old = module_attr("DF_OLD");
    nb::object suffix = step.attr("new_column_name_suffix_input").attr("value");
    nb::list lines;
    for (nb::handle column : reading_order(step.attr("columns_input").attr("value"), suffix)) {
        // The suffix must be a str to concatenate here. The setters and text_value keep None out
        // of the field.
        nb::object target = nb::str(column) + suffix;
        lines.append(nb::str("{old}[{new}] = {old}[{column}].str.{fn}()")
                         .format("old"_a = df_old, "new"_a = frw::to_code(target),
                                 "column"_a = frw::to_code(column), "fn"_a = function_name));
    }
    return nb::str("\n").attr("join")(lines);
}

// ---------------------------------------------------------------- the six simple operations

struct SimpleOperation {
    // cls is both the Python class name and the key operation_of matches on. name is the plug-in's
    // name, middle goes between the description prefix and suffix, and doc is the docstring, or
    // nullptr for none.
    const char *cls, *name, *middle, *doc;
    const char *title;
    // The form's sentence: a hint above it (or none), the text before the
    // column dropdown and the text after it (or none).
    const char *hint, *before, *after;
    // suffix is the default text of the suffix field and of the two-argument setter. method is the
    // string-accessor method named in the generated code.
    const char *suffix, *method;
    // The step description, with {} for the chosen columns.
    const char *description;
    // The form filler, and whether it also sets the suffix.
    const char *setter;
    // Only ToLowercase has it set, so only its setter takes a suffix argument.
    bool setter_sets_suffix;
};

// Each of the six entries becomes one plug-in class in define_simple_operations. LengthOfString is
// the only one with a hint and the only one without a test setter.
const SimpleOperation SIMPLE_OPERATIONS[] = {
    {"ToLowercase", "Convert to lowercase", ": convert text to lowercase ", nullptr,
     "To lower case", nullptr, "Convert", "to lowercase", "_lower", "lower",
     "Convert {} to <b>lowercase</b>", "test_set_to_lowercase_input", true},
    {"ToUppercase", "Convert to uppercase", ": convert text to uppercase ", nullptr,
     "To uppercase", nullptr, "Convert", "to uppercase", "_upper", "upper",
     "Convert {} to <b>uppercase</b>", "test_set_to_uppercase_input", false},
    {"ToTitle", "Capitalize every word",
     ": put a capital letter at the beginning of each new word ", nullptr,
     "Capitalize every word", nullptr, "Capitalize every word in", nullptr, "_title", "title",
     "<b>Capitalize every word</b> in {}", "test_set_to_title_input", false},
    {"Capitalize", "Capitalize", ": put a capital letter at the beginning of each cell ",
     "Put a capital letter at the beginning of each string in a cell.", "Capitalize text",
     nullptr, "Capitalize text in", nullptr, "_capitalize", "capitalize",
     "<b>Capitalize</b> text in {}", "test_set_capitalize_input", false},
    {"RemoveLeadingAndTrailingWhitespaces", "Remove leading and trailing whitespaces",
     ": remove leading and trailing whitespaces in text column ", nullptr,
     "Remove leading and trailing whitespaces", nullptr,
     "Remove leading and trailing whitespaces in", nullptr, "_stripped", "strip",
     "<b>Remove leading and trailing whitespaces</b> in {}", "test_set_remove_whitespaces_input",
     false},
    {"LengthOfString", "Count the characters in text",
     ": count the characters in text (including spaces and punctuation) ", nullptr,
     "Count characters", "Spaces and punctuation will also be counted",
     "Count the characters in", nullptr, "_length", "len", "<b>Count characters</b> in {}",
     nullptr, false},
};

// Looks up the operation by the _simple_operation class attribute that define_simple_operations
// sets to cls. That lets all six classes share the same bound functions.
const SimpleOperation &operation_of(nb::handle step) {
    std::string name = nb::cast<std::string>(nb::str(step.attr("_simple_operation")));
    for (const SimpleOperation &op : SIMPLE_OPERATIONS)
        if (name == op.cls)
            return op;
    // Reached only when the attribute names no entry in the table.
    frw::raise(PyExc_RuntimeError, "frondwise: unknown text operation");
}

namespace simple_operation {

// Both widgets refresh the code preview on change. The suffix field starts at the operation's own
// suffix, so by default the result goes to a new column rather than overwriting the old one.
void init_string_transformation(nb::object self) {
    const SimpleOperation &op = operation_of(self);
    nb::object refresh = self.attr("_maybe_update_code_preview");
    self.attr("columns_input") = module_attr("Multiselect")(
        "options"_a = self.attr("string_columns"), "placeholder"_a = "Choose column(s)",
        "focus_after_init"_a = true, "width"_a = "lg", "on_change"_a = refresh);
    self.attr("new_column_name_suffix_input") = module_attr("Text")(
        "description"_a = SUFFIX_INPUT_DESCRIPTION, "value"_a = op.suffix,
        "placeholder"_a = SUFFIX_INPUT_PLACEHOLDER, "execute"_a = self, "width"_a = "lg",
        "on_change"_a = refresh);
}

// Lays out one sentence. For ToLowercase it reads "Convert", the dropdown, "to lowercase", then
// the suffix field. ToTitle has no text after the dropdown, and LengthOfString opens with its
// notification.
void render_string_transformation(nb::object self) {
    const SimpleOperation &op = operation_of(self);
    nb::object HTML = widgets().attr("HTML");
    nb::list content;
    if (op.hint)
        content.append(module_attr("notification")(op.hint));
    content.append(HTML(op.before));
    content.append(self.attr("columns_input"));
    if (op.after)
        content.append(HTML(op.after));
    content.append(self.attr("new_column_name_suffix_input"));
    self.attr("set_title")(column_family::form_title(self));
    self.attr("set_content")(*content);
}

// The chosen columns are joined by list_to_string and put into the operation's {} slot. The HTML
// tags in the description are kept.
nb::object get_description(nb::object self) {
    nb::object columns = module_attr("list_to_string")(self.attr("columns_input").attr("value"));
    return nb::str(operation_of(self).description).format(nb::str(columns));
}

// The call goes through the module attribute, looked up at call time, so whatever the module holds
// under that name produces the code.
nb::object get_code(nb::object self) {
    return module_attr("get_simple_string_transformation_code")(
        self, operation_of(self).method);
}

// Returns True only if require_chosen lets an empty choice through without raising.
nb::object is_valid_transformation(nb::object self) {
    frw::steps::require_chosen(self.attr("columns_input").attr("value"), "No column is chosen",
                               "choose the text column(s) to change");
    return nb::bool_(true);
}

// A tuple or any other non-list is refused with a TypeError that names its type.
void require_list_or_none(nb::handle value, const char *arg_name) {
    if (!value.is_none() && !nb::isinstance<nb::list>(value))
        frw::raise_type_error(nb::str("{} must be a list or None, not {}")
                                  .format(arg_name, value.type().attr("__name__")));
}

// None clears the dropdown to an empty list.
void set_columns(nb::object self, nb::object column_names) {
    require_list_or_none(column_names, "column_names");
    self.attr("columns_input").attr("value") =
        column_names.is_none() ? nb::object(nb::list()) : column_names;
}

// Both arguments are checked before anything is written, so a wrong suffix type leaves the columns
// unchanged. A None suffix becomes the empty text, which makes the lines overwrite the columns.
void set_columns_and_suffix(nb::object self, nb::object column_names, nb::object suffix) {
    require_list_or_none(column_names, "column_names");
    frw::require_str_or_none(suffix, "suffix");
    set_columns(self, column_names);
    self.attr("new_column_name_suffix_input").attr("value") = text_value(suffix);
}

} // namespace simple_operation

// For ": convert text to lowercase " this gives "Change text: convert text to lowercase (string
// transformation)".
nb::str plugin_description(const char *middle) {
    return nb::str((std::string(DESCRIPTION_PREFIX) + middle + DESCRIPTION_SUFFIX).c_str());
}

nb::tuple plugin_bases(nb::module_ &m) {
    // StringTransformation comes first, as its docstring requires.
    return nb::make_tuple(StringTransformation.get(), m.attr("TransformationPlugin"));
}

void define_simple_operations(nb::module_ &m) {
    namespace s = simple_operation;
    for (const SimpleOperation &op : SIMPLE_OPERATIONS) {
        // op.doc may be nullptr for the entries without a docstring.
        frw::ClassBuilder b(m, op.cls, plugin_bases(m), op.doc);
        b.attr("name", nb::str(op.name))
            .attr("description", plugin_description(op.middle))
            .attr("_simple_operation", nb::str(op.cls))
            .attr("_form_title", nb::str(op.title))
            .def("init_string_transformation", &s::init_string_transformation)
            .def("render_string_transformation", &s::render_string_transformation)
            .def("get_description", &s::get_description)
            .def("get_code", &s::get_code)
            .def("is_valid_transformation", &s::is_valid_transformation);
        // ToLowercase gets the two-argument setter with its suffix defaulting to "_lower". Four
        // others get the columns-only setter, and LengthOfString gets none.
        if (op.setter && op.setter_sets_suffix)
            b.def(op.setter, &s::set_columns_and_suffix, "column_names"_a.none(),
                  "suffix"_a.none() = nb::str(op.suffix));
        else if (op.setter)
            b.def(op.setter, &s::set_columns, "column_names"_a.none());
        // No ClassRef is filled, since nothing in C++ refers to these classes afterwards.
        b.finish();
    }
}

// ---------------------------------------------------------------- the one-column steps

void define_SplitString(nb::module_ &m) {
    namespace s = split_string;
    // _execute_internal and the OncePerExecute check in is_valid_transformation work together, so
    // the memory estimate runs once per Execute. The test setter's defaults are no regex and "0",
    // the empty limit.
    frw::ClassBuilder(m, "SplitString", plugin_bases(m))
        .attr("name", nb::str("Split text column"))
        .attr("_form_title", nb::str("Split string"))
        .attr("description", plugin_description(": split a column based on a delimiter "))
        .def("__init__", &s::init)
        .def("init_string_transformation", &s::init_string_transformation)
        .def("render_string_transformation", &s::render_string_transformation)
        .def("get_description", &s::get_description)
        .def("get_code", &s::get_code)
        .def("is_valid_transformation", &s::is_valid_transformation)
        .def("_execute_internal", &s::_execute_internal)
        .def("_escape", &s::_escape, "string"_a.none())
        .def("test_set_split_string_input", &s::test_set_split_string_input,
             "column_name"_a.none(), "separator"_a.none(),
             "use_regular_expression"_a.none() = false,
             "max_number_of_splits"_a.none() = nb::str("0"))
        .finish(&SplitString);
}

// user_changed_column_input is bound because the dropdown callback _column_changed calls it by
// that name.
void define_FindAndReplaceText(nb::module_ &m) {
    namespace f = find_and_replace;
    frw::ClassBuilder(m, "FindAndReplaceText", plugin_bases(m),
                      "Find and replace a substring in a column")
        .attr("name", nb::str("Find and replace text in column"))
        .attr("_form_title", nb::str("Find and replace text"))
        .attr("description",
              plugin_description(": substitute (partial) text in a single column "))
        .def("__init__", &f::init)
        .def("user_changed_column_input", &f::user_changed_column_input, "column"_a.none())
        .def("init_string_transformation", &f::init_string_transformation)
        .def("render_string_transformation", &f::render_string_transformation)
        .def("get_description", &f::get_description)
        .def("get_code", &f::get_code)
        .def("is_valid_transformation", &f::is_valid_transformation)
        .def("test_set_find_replace_input", &f::test_set_find_replace_input,
             "column_name"_a.none(), "find_string"_a.none(), "replace_string"_a.none(),
             "use_regular_expression"_a.none())
        .finish(&FindAndReplaceText);
}

// No __init__ is bound here, so the inherited one runs and no presets are read; the dropdown
// starts empty and focused.
void define_ExtractText(nb::module_ &m) {
    namespace e = extract_text;
    frw::ClassBuilder(m, "ExtractText", plugin_bases(m), "Extract text based on position")
        .attr("name", nb::str("Extract text based on position"))
        .attr("description",
              plugin_description(": extract a text from a column based on position of text "))
        .def("init_string_transformation", &e::init_string_transformation)
        .def("render_string_transformation", &e::render_string_transformation)
        .def("_get_position_value", &e::_get_position_value, "position_text_field"_a.none())
        .def("_get_start_position", &e::_get_start_position)
        .def("_get_stop_position", &e::_get_stop_position)
        .def("get_description", &e::get_description)
        .def("get_code", &e::get_code)
        .def("is_valid_transformation", &e::is_valid_transformation)
        .finish(&ExtractText);
}

void define_module_names(nb::module_ &m) {
    // The shared texts are published under module names as well.
    m.attr("STRING_TRANSFORMATION_DESCRIPTION_PREFIX") = DESCRIPTION_PREFIX;
    m.attr("STRING_TRANSFORMATION_DESCRIPTION_SUFFIX") = DESCRIPTION_SUFFIX;
    m.attr("NEW_COLUMN_NAME_SUFFIX_INPUT_DESCRIPTION") = SUFFIX_INPUT_DESCRIPTION;
    m.attr("NEW_COLUMN_NAME_SUFFIX_INPUT_PLACEHOLDER") = SUFFIX_INPUT_PLACEHOLDER;
    // Bound at module level because get_code reaches it through module_attr rather than by a
    // direct call.
    m.def("get_simple_string_transformation_code", &get_simple_string_transformation_code,
          "string_transformation_object"_a.none(), "string_function_name"_a.none(),
          "One line per chosen column of the step (its `columns_input`): the column's "
          "string-accessor method `string_function_name` applied and written to the column "
          "named by the column and the step's suffix (`new_column_name_suffix_input`). A "
          "column is read before a line writes to it.");
    // Split's is_valid_transformation calls this through the module attribute.
    m.def("_refuse_splits_beyond_memory", &split_string::refuse_splits_beyond_memory,
          "step"_a.none(),
          "Refuses a split of the step's column whose result does not fit in memory.");
    // The dropdowns get these functions through frw::partial with the step bound first, so each
    // call arrives as (step, dropdown).
    m.def("_column_changed", &column_changed, "step"_a.none(), "dropdown"_a.none());
    m.def("_extract_column_changed", &extract_text::column_changed, "step"_a.none(),
          "dropdown"_a.none());
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    // These bindings are the names that module_attr and widgets() look up later, so they must
    // exist before any step is built.
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.plugins.base", {"TransformationPlugin"});
    bind_from(m, "frondwise.plugins._adapters", {"Text", "Singleselect", "Multiselect"});
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils",
              {"DF_OLD", "string_to_code", "list_to_string", "safe_cast"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
}

} // namespace text_operations

// The order matters. The building blocks come first because define_StringTransformation reads
// m.attr("Transformation") and plugin_bases reads TransformationPlugin. StringTransformation must
// be finished before any class that lists it as a base.
NB_MODULE(text_operations, m) {
    namespace t = text_operations;
    frw::init_module(m);
    t::import_building_blocks(m);
    t::define_module_names(m);
    t::define_StringTransformation(m);
    t::define_SplitString(m);
    t::define_simple_operations(m);
    t::define_FindAndReplaceText(m);
    t::define_ExtractText(m);
}
