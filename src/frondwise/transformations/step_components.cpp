// Form building blocks: removable input rows (SelectorMixin) and the groups
// that grow and shrink them (SelectorGroupMixin), the typed value input
// (ValueSelector) and the single-column dropdown (SingleColumnSelector).
//
// The mixins are plain classes: a concrete row or group puts the mixin first
// and an ipywidgets box second, and places the widgets the mixin makes.
#include "dtype_groups.hpp"
#include "step_helpers.hpp"
#include "typed_values.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

// Each define_* fills its reference through finish; the __init__ methods pass them to super and
// _update_value_type builds SingleColumnSelector through get(), all at run time, after the module
// body has defined every class.
frw::ClassRef SelectorMixin, SelectorGroupMixin, ValueSelector, SingleColumnSelector;

// These texts are both what the type dropdown shows and what _update_value_type,
// should_quote_value, get_value_code and get_value_description compare against, so changing one
// changes the branch taken as well; define_constants exports them for Python code.
const char *const VALUE_FROM_CATEGORICAL_SERIES = "value";
const char *const STRING_VALUE = "string value";
const char *const NON_STRING_VALUE = "non-string value";
const char *const COLUMN_VALUE = "value of column";
const char *const MISSING_VALUE = "missing value";

bool is_kind(nb::handle kind, const char *name) { return kind.equal(nb::str(name)); }

nb::object widgets() { return frw::import("ipywidgets"); }

// A fresh list of the rows box's children (a tuple in ipywidgets): callers edit it and must assign
// it back for the widget to change.
nb::object rows_of(nb::handle group) {
    return frw::builtin("list")(group.attr("selector_group").attr("children"));
}

// ---------------------------------------------------------------- SelectorMixin

// Delete button action, bound to its row with functools.partial. The group
// is read at the click.
void remove_row(nb::object row, nb::object) {
    row.attr("selector_group").attr("remove_selector")(row);
}

namespace selector_mixin {

// selector_group and show_delete_button are popped before super runs, so the box next in the bases
// never receives them.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object group = frw::pop(kw, "selector_group", nb::none());
    // Without the key, show_delete_button is None, which gives no button; the refusal below checks
    // identity with True, so only the object True itself is refused when there is no group.
    nb::object show = frw::pop(kw, "show_delete_button", nb::none());
    // Without a group there is nothing a delete button could remove the row from.
    if (group.is_none() && show.is(nb::handle(Py_True)))
        frw::raise_not_implemented();
    frw::super(SelectorMixin, self).attr("__init__")(*args, **kw);
    self.attr("selector_group") = group;
    // The button is bound to the row with partial, so a click calls _remove_row(row, button); a
    // row without one gets an empty HTML widget instead, so every row can place
    // delete_selector_button among its children.
    if (truthy(show))
        self.attr("delete_selector_button") = module_attr("CloseButton")(
            "on_click"_a = frw::partial(module_attr("_remove_row"), self));
    else
        self.attr("delete_selector_button") = widgets().attr("HTML")("");
}

} // namespace selector_mixin

void define_SelectorMixin(nb::module_ &m) {
    frw::ClassBuilder(m, "SelectorMixin", frw::builtin("object"),
                      "One removable input row of a SelectorGroupMixin.\n\n"
                      "Declare a row as (SelectorMixin, widgets.HBox), pass `selector_group` "
                      "and `show_delete_button` on to this __init__ and place "
                      "`delete_selector_button` among the row's children.")
        .def("__init__", &selector_mixin::__init__)
        .finish(&SelectorMixin);
}

// ---------------------------------------------------------------- SelectorGroupMixin

void add_row(nb::object group, nb::object) { group.attr("add_selector")(); }

namespace selector_group_mixin {

// Subclasses must override this: get_initial_selector and get_new_selector both build their rows
// through it.
nb::object create_selector(nb::object, nb::args, nb::kwargs) { frw::raise_not_implemented(); }

nb::object get_initial_selector(nb::object self) {
    return self.attr("create_selector")("show_delete_button"_a = false);
}

nb::object get_new_selector(nb::object self) {
    return self.attr("create_selector")("show_delete_button"_a = true);
}

// Only forwards to the box; the rows box and add button come later from init_selector_group, which
// a subclass calls after this.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(SelectorGroupMixin, self).attr("__init__")(*args, **kwargs);
}

// Has to run before get_selectors, add_selector or remove_selector, which all read the
// selector_group it creates. With add_first_selector false the box starts empty; otherwise
// get_initial_selector builds the first row before selector_group exists, so create_selector must
// not read it.
void init_selector_group(nb::object self, nb::object add_button_text,
                         nb::object add_first_selector) {
    nb::list rows;
    if (truthy(add_first_selector))
        rows.append(self.attr("get_initial_selector")());
    nb::object box = widgets().attr("VBox")(rows);
    box.attr("add_class")("frondwise-overflow-visible");
    // A click calls _add_row(self, button), which calls add_selector.
    nb::object button = module_attr("Button")(
        "description"_a = add_button_text, "on_click"_a = frw::partial(module_attr("_add_row"), self));
    self.attr("selector_group") = box;
    self.attr("add_selector_button") = button;
}

nb::object get_selectors(nb::object self) {
    return nb::tuple(self.attr("selector_group").attr("children"));
}

// A removed row is closed: it cannot come back.
void remove_selector(nb::object self, nb::object selector) {
    nb::object rows = rows_of(self);
    // list.remove drops the first entry equal to selector and raises ValueError when the row is
    // not in the box.
    rows.attr("remove")(selector);
    frw::widget_release::replace_children(self.attr("selector_group"), rows, self);
}

void add_selector(nb::object self) {
    nb::object rows = rows_of(self);
    // The new row goes last, and the list is assigned back so the widget shows it; nothing leaves
    // the box here, so no row needs closing.
    rows.attr("append")(self.attr("get_new_selector")());
    self.attr("selector_group").attr("children") = rows;
}

} // namespace selector_group_mixin

void define_SelectorGroupMixin(nb::module_ &m) {
    namespace c = selector_group_mixin;
    frw::ClassBuilder(m, "SelectorGroupMixin", frw::builtin("object"),
                      "A group of removable rows with an add button.\n\n"
                      "Declare a group as (SelectorGroupMixin, widgets.VBox), override "
                      "`create_selector`, call `init_selector_group` once and place "
                      "`selector_group` (the rows box) and `add_selector_button`.")
        .def("create_selector", &c::create_selector,
             "TO BE OVERRIDEN: a new row built with selector_group=self and the given "
             "show_delete_button.")
        .def("get_initial_selector", &c::get_initial_selector)
        .def("get_new_selector", &c::get_new_selector)
        .def("__init__", &c::__init__)
        .def("init_selector_group", &c::init_selector_group,
             "add_button_text"_a.none() = "add", "add_first_selector"_a.none() = true)
        .def("get_selectors", &c::get_selectors, "The rows, top to bottom, as a tuple.")
        .def("remove_selector", &c::remove_selector, "selector"_a.none())
        .def("add_selector", &c::add_selector)
        .finish(&SelectorGroupMixin);
}

// ---------------------------------------------------------------- ValueSelector

void type_changed(nb::object selector, nb::object) {
    // A change of value type rebuilds the detail input with focus, so the user can type straight
    // after picking the type.
    selector.attr("_update_value_type")("focus_after_init"_a = true);
}

// A chosen type or an entered value changes the owning step's code: its
// preview follows.
void refresh_owner_preview(nb::handle selector) {
    // transformation may be None or an object without _maybe_update_code_preview; then nothing
    // happens.
    nb::object step = selector.attr("transformation");
    if (!step.is_none() && nb::hasattr(step, "_maybe_update_code_preview"))
        step.attr("_maybe_update_code_preview")();
}

// Takes any arguments, so it serves as the on_change callback of every kind of detail input.
void value_edited(nb::object selector, nb::args) { refresh_owner_preview(selector); }

nb::object value_type(nb::handle self) { return self.attr("type_dropdown").attr("value"); }

// The literal of a chosen category. A category that has no literal (an
// arbitrary object) cannot enter code.
nb::object category_literal(nb::handle category) {
    // Only TypeError becomes a FrondwiseError naming the value; other errors go up unchanged.
    try {
        return frw::to_code(category);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_TypeError))
            throw;
        frw::raise_frondwise_error(nb::str("The value <b>{}</b> cannot be written as Python "
                                           "code.<br>Please choose another value")
                                       .format(frw::escape(category)));
    }
}

// A typed value is Python code of one value: 5, 2.5, True, np.nan,
// pd.Timestamp("2024-01-31").
const frw::steps::TypedValueForm TYPED_VALUE = {
    "Please type a Python value such as 5, 2.5, True, <code>np.nan</code> or "
    "<code>pd.Timestamp(\"2024-01-31\")</code>, or choose the value type <b>string value</b> "
    "for text.",
    "<b>{}</b> is no Python value and no variable of the notebook",
    frw::steps::CHOOSE_MISSING_VALUE, false, /*takes_lists=*/true};

namespace value_selector {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // transformation is required; series, columns, show_column and show_missing_value fall back to
    // None, an empty list, True and True.
    frw::Params p("ValueSelector.__init__", args, kwargs,
                  {{"transformation", frw::required()},
                   {"series", nb::none()},
                   {"columns", nb::list()},
                   {"show_column", nb::bool_(true)},
                   {"show_missing_value", nb::bool_(true)}},
                  -1, /*accepts_rest=*/false);
    // Called with no arguments: Params has taken all of them, so none reach the HBox.
    frw::super(ValueSelector, self).attr("__init__")();
    nb::object series = p["series"];
    nb::object columns = p["columns"];
    self.attr("transformation") = p["transformation"];
    self.attr("columns") = columns;
    // Of the series only its categories are kept: a column of a frame would
    // keep the frame's data alive.
    bool categorical = !series.is_none() && frw::steps::classify_dtype(series.attr("dtype")) ==
                                                frw::steps::DtypeGroup::Category;
    self.attr("_categories") =
        categorical ? nb::object(series.attr("cat").attr("categories")) : nb::none();
    // Its name and what it holds, for the messages about a typed value.
    self.attr("_column") = series.is_none() ? nb::none() : nb::object(series.attr("name"));
    // Stored as an int so it can sit on the Python object; get_value_code casts it back to
    // ValueTarget for check_typed_value.
    self.attr("_column_holds") = nb::int_(static_cast<int>(frw::steps::column_holds(series)));

    // The type options, in order: a categorical column with columns given offers 'value', 'missing
    // value', 'value of column'; any other column offers 'string value', 'non-string value',
    // 'missing value', 'value of column'. 'value of column' needs show_column and at least one
    // column, and 'missing value' needs show_missing_value.
    nb::list types;
    if (categorical) {
        types.append(VALUE_FROM_CATEGORICAL_SERIES);
    } else {
        types.append(STRING_VALUE);
        types.append(NON_STRING_VALUE);
    }
    if (truthy(p["show_missing_value"]))
        types.append(MISSING_VALUE);
    if (truthy(p["show_column"]) && nb::len(columns) > 0)
        types.append(COLUMN_VALUE);

    self.attr("type_dropdown") = module_attr("Singleselect")(
        "placeholder"_a = "Value type", "options"_a = types, "width"_a = "sm",
        "set_soft_value"_a = true, "on_change"_a = frw::partial(module_attr("_type_changed"), self));
    self.attr("detail_outlet") = widgets().attr("VBox")();
    self.attr("add_class")("frondwise-value-selector");
    nb::list children;
    children.append(self.attr("type_dropdown"));
    children.append(self.attr("detail_outlet"));
    self.attr("children") = children;
    // The first detail input is built from whatever type the dropdown holds after construction,
    // without taking focus.
    self.attr("_update_value_type")("focus_after_init"_a = false);
}

// Replaces the single child of detail_outlet with an input for the chosen type: nothing to enter
// for missing value, a category dropdown, a column dropdown, else a text input, which covers
// string value, non-string value and no choice. The preview is refreshed at the end because the
// code depends on the type.
void _update_value_type(nb::object self, nb::object focus_after_init) {
    nb::object type = value_type(self);
    nb::object input;
    if (is_kind(type, MISSING_VALUE)) {
        input = widgets().attr("HTML")();
    } else if (is_kind(type, VALUE_FROM_CATEGORICAL_SERIES)) {
        nb::list options;
        // Options pair each category's text with the category itself, so the dropdown's value is
        // the category object.
        for (nb::handle category : self.attr("_categories"))
            options.append(nb::make_tuple(nb::str(category), category));
        input = module_attr("Singleselect")("placeholder"_a = "Choose value", "options"_a = options,
                                            "focus_after_init"_a = focus_after_init,
                                            "set_soft_value"_a = true, "width"_a = "md");
        // Categories, not columns (the check of the form's columns leaves it out).
        input.attr("_frw_chooses_values") = true;
    } else if (is_kind(type, COLUMN_VALUE)) {
        input = SingleColumnSelector.get()("placeholder"_a = "Choose column",
                                           "options"_a = self.attr("columns"),
                                           "focus_after_init"_a = focus_after_init, "width"_a = "md");
    } else {
        input = module_attr("Text")("value"_a = "", "placeholder"_a = "",
                                    "focus_after_init"_a = focus_after_init,
                                    "execute"_a = self.attr("transformation"));
    }
    self.attr("value_input") = input;
    // Only inputs with an on_change get the hook; edits in them refresh the owner's preview.
    if (nb::hasattr(input, "on_change"))
        input.attr("on_change")(frw::partial(module_attr("_value_edited"), self));
    nb::list children;
    children.append(input);
    self.attr("detail_outlet").attr("children") = children;
    refresh_owner_preview(self);
}

// Strings are quoted for string value always, and for a category only when the chosen category is
// a str: 'a' is quoted, 3 is not.
nb::object should_quote_value(nb::object self) {
    nb::object type = value_type(self);
    if (is_kind(type, STRING_VALUE))
        return nb::bool_(true);
    return nb::bool_(is_kind(type, VALUE_FROM_CATEGORICAL_SERIES) &&
                     nb::isinstance<nb::str>(self.attr("value_input").attr("value")));
}

// Each type gives its code by its own path: np.nan for missing value, column access code for a
// column, the category's literal, the quoted text for string value, and for any other type the
// checked text as an expression. Example: string value abc gives to_code('abc').
nb::object get_value_code(nb::object self) {
    nb::object type = value_type(self);
    nb::object value = self.attr("value_input").attr("value");
    if (is_kind(type, MISSING_VALUE))
        return nb::str("np.nan");
    if (is_kind(type, COLUMN_VALUE)) {
        // A column or category left unchosen is refused rather than written as None.
        if (value.is_none())
            frw::steps::refuse_nothing_chosen("No column is chosen for the value",
                                              "choose a column");
        return frw::steps::column_access_code(value);
    }
    if (is_kind(type, VALUE_FROM_CATEGORICAL_SERIES)) {
        if (value.is_none())
            frw::steps::refuse_nothing_chosen("No value is chosen", "choose a value");
        return category_literal(value);
    }
    if (truthy(self.attr("should_quote_value")()))
        return frw::to_code(value);
    // Text of only whitespace counts as empty: '  ' is refused, with a pointer to the missing
    // value type.
    if (!truthy(nb::str(value).attr("strip")()))
        frw::raise_frondwise_error(
            nb::str("The value is empty.<br>Please enter a value, or choose '{}'")
                .format(MISSING_VALUE));
    // A value to find that is None is refused where the owner says so
    // (pandas' replace reads it as no value at all).
    frw::steps::TypedValueForm form = TYPED_VALUE;
    // form is a copy, so the per-selector settings never change TYPED_VALUE; _frw_refuses_none is
    // an attribute an owner may set, false when absent.
    form.refuses_none = truthy(nb::getattr(self, "_frw_refuses_none", nb::bool_(false)));
    form.holds = static_cast<frw::steps::ValueTarget>(nb::cast<int>(self.attr("_column_holds")));
    // The text is checked against the column's name, what the column holds and the names the
    // notebook defines before it enters code.
    frw::steps::check_typed_value(value, value, self.attr("_column"),
                                  frw::steps::defined_names_of(self.attr("transformation")), form);
    // A value over several lines, or one that ends in a comment, stands on
    // lines of its own inside parentheses, so that the code around it stays
    // intact.
    return frw::steps::formula_expression(value);
}

// Missing value gives its own text, a column 'value of column' with the escaped name, anything
// else the escaped input as typed, so a string value appears without quotes.
nb::object get_value_description(nb::object self) {
    nb::object type = value_type(self);
    if (is_kind(type, MISSING_VALUE))
        return nb::str(MISSING_VALUE);
    nb::object value = self.attr("value_input").attr("value");
    if (is_kind(type, COLUMN_VALUE))
        return nb::str("value of column '{}'").format(frw::escape(value));
    return frw::escape(value);
}

} // namespace value_selector

void define_ValueSelector(nb::module_ &m) {
    namespace c = value_selector;
    frw::ClassBuilder(m, "ValueSelector", widgets().attr("HBox"),
                      "One value for generated code: a dropdown of the value's kind (string, "
                      "expression, category, missing value, another column) and an input "
                      "for it. `get_value_code` gives the code, `get_value_description` the "
                      "HTML text for the step's description.")
        .def("__init__", &c::__init__)
        .def("_update_value_type", &c::_update_value_type, "focus_after_init"_a.none() = false)
        .def("should_quote_value", &c::should_quote_value)
        .def("get_value_code", &c::get_value_code,
             "The value as code written against DF_OLD; raises FrondwiseError when the "
             "input is left empty.")
        .def("get_value_description", &c::get_value_description,
             "The value as escaped HTML text.")
        .finish(&ValueSelector);
}

// ---------------------------------------------------------------- SingleColumnSelector

namespace single_column_selector {

// A placeholder the caller passes is kept; otherwise 'Choose column' is set before Singleselect's
// __init__ runs.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    kw["placeholder"] = frw::pop(kw, "placeholder", nb::str("Choose column"));
    frw::super(SingleColumnSelector, self).attr("__init__")(*args, **kw);
}

} // namespace single_column_selector

void define_SingleColumnSelector(nb::module_ &m) {
    frw::ClassBuilder(m, "SingleColumnSelector", module_attr("Singleselect"),
                      "A single-choice dropdown of columns; the placeholder is \"Choose "
                      "column\" unless another is given.")
        .def("__init__", &single_column_selector::__init__)
        .finish(&SingleColumnSelector);
}

// ---------------------------------------------------------------- module content

void define_constants(nb::module_ &m) {
    m.attr("VALUE_FROM_CATEGORICAL_SERIES") = VALUE_FROM_CATEGORICAL_SERIES;
    m.attr("STRING_VALUE") = STRING_VALUE;
    m.attr("NON_STRING_VALUE") = NON_STRING_VALUE;
    m.attr("COLUMN_VALUE") = COLUMN_VALUE;
    m.attr("MISSING_VALUE") = MISSING_VALUE;
}

// The widgets' callbacks look these up with module_attr when each widget is built, so they must
// exist before any row, group or ValueSelector is constructed.
void define_functions(nb::module_ &m) {
    m.def("_remove_row", &remove_row, "row"_a.none(), "button"_a.none());
    m.def("_add_row", &add_row, "group"_a.none(), "button"_a.none());
    m.def("_type_changed", &type_changed, "selector"_a.none(), "dropdown"_a.none());
    m.def("_value_edited", &value_edited, "selector"_a.none(), "args"_a);
}

// Binds the widget classes and helpers onto this module, where module_attr finds them:
// SingleColumnSelector takes Singleselect as its base, and the other classes take Button,
// CloseButton and Text from here when they build widgets.
void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.widgets.button", {"Button"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Singleselect"});
    bind_from(m, "frondwise.widgets.glyph_button", {"CloseButton"});
    bind_from(m, "frondwise.widgets.text", {"Text"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "string_to_code"});
}

} // namespace

// Order matters where module_attr is read at definition time: import_building_blocks has to run
// before define_SingleColumnSelector, whose base is Singleselect; the other lookups happen only
// when widgets are built.
NB_MODULE(step_components, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_constants(m);
    define_functions(m);
    define_SelectorMixin(m);
    define_SelectorGroupMixin(m);
    define_ValueSelector(m);
    define_SingleColumnSelector(m);
}
