// Form building blocks: removable input rows (SelectorMixin) and the groups
// that grow and shrink them (SelectorGroupMixin), the typed value input
// (ValueSelector) and the single-column dropdown (SingleColumnSelector).
//
// The mixins are plain classes: a concrete row or group puts the mixin first
// and an ipywidgets box second, and places the widgets the mixin makes.
#include "frw.hpp"

namespace {

using frw::truthy;
using frw::raise_not_implemented;
using frw::raise_frondwise_error;
using frw::escape;
using frw::pop;

frw::ClassRef SelectorMixin, SelectorGroupMixin, ValueSelector, SingleColumnSelector;

const char *const VALUE_FROM_CATEGORICAL_SERIES = "value";
const char *const STRING_VALUE = "string value";
const char *const NON_STRING_VALUE = "non-string value";
const char *const COLUMN_VALUE = "value of column";
const char *const MISSING_VALUE = "missing value";

nb::object this_module() { return frw::import("frondwise.transformations.step_components"); }
nb::object mod_attr(const char *name) { return this_module().attr(name); }

bool equals(nb::handle a, const char *b) {
    return nb::isinstance<nb::str>(a) && nb::cast<std::string>(a) == b;
}

// ---------------------------------------------------------------- SelectorMixin

// Delete button action, bound to its row with functools.partial. The group
// is read at the click.
void remove_row(nb::object row, nb::object) {
    row.attr("selector_group").attr("remove_selector")(row);
}

void selector_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object group = pop(kw, "selector_group", nb::none());
    nb::object show = pop(kw, "show_delete_button", nb::none());
    // Without a group there is nothing a delete button could remove the row from.
    if (group.is_none() && show.is(nb::handle(Py_True)))
        raise_not_implemented();
    frw::super(SelectorMixin, self).attr("__init__")(*args, **kw);
    self.attr("selector_group") = group;
    if (truthy(show))
        self.attr("delete_selector_button") = mod_attr("CloseButton")(
            "on_click"_a = frw::partial(mod_attr("_remove_row"), self));
    else
        self.attr("delete_selector_button") = mod_attr("widgets").attr("HTML")("");
}

// ---------------------------------------------------------------- SelectorGroupMixin

nb::object group_create_selector(nb::object, nb::args, nb::kwargs) { raise_not_implemented(); }

nb::object group_initial_selector(nb::object self) {
    return self.attr("create_selector")("show_delete_button"_a = false);
}

nb::object group_new_selector(nb::object self) {
    return self.attr("create_selector")("show_delete_button"_a = true);
}

void group_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(SelectorGroupMixin, self).attr("__init__")(*args, **kwargs);
}

void add_row(nb::object group, nb::object) { group.attr("add_selector")(); }

void group_init_selector_group(nb::object self, nb::object add_button_text,
                               nb::object add_first_selector) {
    nb::list rows;
    if (truthy(add_first_selector))
        rows.append(self.attr("get_initial_selector")());
    nb::object box = mod_attr("widgets").attr("VBox")(rows);
    box.attr("add_class")("frondwise-overflow-visible");
    nb::object button = mod_attr("Button")(
        "description"_a = add_button_text, "on_click"_a = frw::partial(mod_attr("_add_row"), self));
    self.attr("selector_group") = box;
    self.attr("add_selector_button") = button;
}

nb::object group_get_selectors(nb::object self) {
    return nb::tuple(self.attr("selector_group").attr("children"));
}

void group_remove_selector(nb::object self, nb::object selector) {
    nb::object rows = frw::import("builtins").attr("list")(self.attr("selector_group").attr("children"));
    rows.attr("remove")(selector);
    self.attr("selector_group").attr("children") = rows;
}

void group_add_selector(nb::object self) {
    nb::object rows = frw::import("builtins").attr("list")(self.attr("selector_group").attr("children"));
    rows.attr("append")(self.attr("get_new_selector")());
    self.attr("selector_group").attr("children") = rows;
}

// ---------------------------------------------------------------- ValueSelector

void type_changed(nb::object selector, nb::object) {
    selector.attr("_update_value_type")("focus_after_init"_a = true);
}

void value_selector_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("ValueSelector.__init__", args, kwargs,
                  {{"transformation", nb::none()},
                   {"series", nb::none()},
                   {"columns", nb::list()},
                   {"show_column", nb::bool_(true)},
                   {"show_missing_value", nb::bool_(true)}},
                  -1, /*accepts_rest=*/false);
    if (!p.given("transformation"))
        frw::raise_type_error(
            "ValueSelector.__init__() missing 1 required positional argument: 'transformation'");
    frw::super(ValueSelector, self).attr("__init__")();
    nb::object series = p["series"];
    nb::object columns = p["columns"];
    self.attr("transformation") = p["transformation"];
    self.attr("series") = series;
    self.attr("columns") = columns;

    nb::list types;
    if (!series.is_none() && frw::str(nb::object(series.attr("dtype"))) == "category") {
        types.append(VALUE_FROM_CATEGORICAL_SERIES);
    } else {
        types.append(STRING_VALUE);
        types.append(NON_STRING_VALUE);
    }
    if (truthy(p["show_missing_value"]))
        types.append(MISSING_VALUE);
    if (truthy(p["show_column"]) && nb::len(columns) > 0)
        types.append(COLUMN_VALUE);

    self.attr("type_dropdown") = mod_attr("Singleselect")(
        "placeholder"_a = "Value type", "options"_a = types, "width"_a = "sm",
        "set_soft_value"_a = true, "on_change"_a = frw::partial(mod_attr("_type_changed"), self));
    self.attr("detail_outlet") = mod_attr("widgets").attr("VBox")();
    nb::list children;
    children.append(self.attr("type_dropdown"));
    children.append(self.attr("detail_outlet"));
    self.attr("children") = children;
    self.attr("_update_value_type")("focus_after_init"_a = false);
}

nb::object value_type(nb::handle self) { return self.attr("type_dropdown").attr("value"); }

void value_selector_update_type(nb::object self, nb::object focus_after_init) {
    nb::object type = value_type(self);
    nb::object input;
    if (equals(type, MISSING_VALUE)) {
        input = mod_attr("widgets").attr("HTML")();
    } else if (equals(type, VALUE_FROM_CATEGORICAL_SERIES)) {
        nb::list options;
        nb::object categories = self.attr("series").attr("cat").attr("categories");
        for (nb::handle category : categories)
            options.append(nb::make_tuple(nb::str(category), category));
        input = mod_attr("Singleselect")("placeholder"_a = "Choose value", "options"_a = options,
                                         "focus_after_init"_a = focus_after_init,
                                         "set_soft_value"_a = true, "width"_a = "md");
    } else if (equals(type, COLUMN_VALUE)) {
        input = SingleColumnSelector.get()("placeholder"_a = "Choose column",
                                           "options"_a = self.attr("columns"),
                                           "focus_after_init"_a = focus_after_init, "width"_a = "md");
    } else {
        input = mod_attr("Text")("value"_a = "", "placeholder"_a = "",
                                 "focus_after_init"_a = focus_after_init,
                                 "execute"_a = self.attr("transformation"));
    }
    self.attr("value_input") = input;
    nb::list children;
    children.append(input);
    self.attr("detail_outlet").attr("children") = children;
}

nb::object value_selector_should_quote(nb::object self) {
    nb::object type = value_type(self);
    if (equals(type, STRING_VALUE))
        return nb::bool_(true);
    return nb::bool_(equals(type, VALUE_FROM_CATEGORICAL_SERIES) &&
                     nb::isinstance<nb::str>(self.attr("value_input").attr("value")));
}

// The literal of a chosen category. A category that has no literal (an
// arbitrary object) cannot enter code.
nb::object category_literal(nb::handle category) {
    try {
        return mod_attr("string_to_code")(category);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_TypeError))
            throw;
        raise_frondwise_error("The value <b>" + nb::cast<std::string>(escape(category)) +
                              "</b> cannot be written as Python code.<br>Please choose "
                              "another value");
    }
}

nb::object value_selector_code(nb::object self) {
    nb::object type = value_type(self);
    nb::object value = self.attr("value_input").attr("value");
    if (equals(type, MISSING_VALUE))
        return nb::str("np.nan");
    if (equals(type, COLUMN_VALUE)) {
        if (value.is_none())
            raise_frondwise_error("No column is chosen for the value.<br>Please choose a column");
        nb::object df_old = nb::str(mod_attr("DF_OLD"));
        return df_old + nb::str("[") + mod_attr("string_to_code")(value) + nb::str("]");
    }
    if (equals(type, VALUE_FROM_CATEGORICAL_SERIES)) {
        if (value.is_none())
            raise_frondwise_error("No value is chosen.<br>Please choose a value");
        return category_literal(value);
    }
    if (truthy(self.attr("should_quote_value")()))
        return mod_attr("string_to_code")(value);
    if (!truthy(nb::str(nb::handle(value)).attr("strip")()))
        raise_frondwise_error("The value is empty.<br>Please enter a value, or choose '" +
                              std::string(MISSING_VALUE) + "'");
    return value;
}

nb::object value_selector_description(nb::object self) {
    nb::object type = value_type(self);
    if (equals(type, MISSING_VALUE))
        return nb::str(MISSING_VALUE);
    nb::object value = self.attr("value_input").attr("value");
    if (equals(type, COLUMN_VALUE))
        return nb::str("value of column '") + escape(value) + nb::str("'");
    return escape(value);
}

// ---------------------------------------------------------------- SingleColumnSelector

void single_column_selector_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object placeholder = pop(kw, "placeholder", nb::str("Choose column"));
    kw["placeholder"] = placeholder;
    frw::super(SingleColumnSelector, self).attr("__init__")(*args, **kw);
}

} // namespace

NB_MODULE(step_components, m) {
    frw::init_module(m);
    nb::object object = frw::import("builtins").attr("object");
    nb::object ipywidgets = frw::import("ipywidgets");
    nb::object fw = frw::import("frondwise.widgets");
    nb::object helper = frw::import("frondwise.helper");

    m.attr("widgets") = ipywidgets;
    for (const char *name : {"Button", "Singleselect", "CloseButton", "Text"})
        m.attr(name) = fw.attr(name);
    m.attr("DF_OLD") = helper.attr("DF_OLD");
    m.attr("string_to_code") = helper.attr("string_to_code");

    m.attr("VALUE_FROM_CATEGORICAL_SERIES") = VALUE_FROM_CATEGORICAL_SERIES;
    m.attr("STRING_VALUE") = STRING_VALUE;
    m.attr("NON_STRING_VALUE") = NON_STRING_VALUE;
    m.attr("COLUMN_VALUE") = COLUMN_VALUE;
    m.attr("MISSING_VALUE") = MISSING_VALUE;

    m.def("_remove_row", &remove_row, "row"_a.none(), "button"_a.none());
    m.def("_add_row", &add_row, "group"_a.none(), "button"_a.none());
    m.def("_type_changed", &type_changed, "selector"_a.none(), "dropdown"_a.none());

    frw::ClassBuilder(m, "SelectorMixin", object,
                      "One removable input row of a SelectorGroupMixin.\n\n"
                      "Declare a row as (SelectorMixin, widgets.HBox), pass `selector_group` "
                      "and `show_delete_button` on to this __init__ and place "
                      "`delete_selector_button` among the row's children.")
        .def("__init__", &selector_init)
        .finish(&SelectorMixin);

    frw::ClassBuilder(m, "SelectorGroupMixin", object,
                      "A group of removable rows with an add button.\n\n"
                      "Declare a group as (SelectorGroupMixin, widgets.VBox), override "
                      "`create_selector`, call `init_selector_group` once and place "
                      "`selector_group` (the rows box) and `add_selector_button`.")
        .def("create_selector", &group_create_selector,
             "TO BE OVERRIDEN: a new row built with selector_group=self and the given "
             "show_delete_button.")
        .def("get_initial_selector", &group_initial_selector)
        .def("get_new_selector", &group_new_selector)
        .def("__init__", &group_init)
        .def("init_selector_group", &group_init_selector_group,
             "add_button_text"_a.none() = "add", "add_first_selector"_a.none() = true)
        .def("get_selectors", &group_get_selectors, "The rows, top to bottom, as a tuple.")
        .def("remove_selector", &group_remove_selector, "selector"_a.none())
        .def("add_selector", &group_add_selector)
        .finish(&SelectorGroupMixin);

    frw::ClassBuilder(m, "ValueSelector", ipywidgets.attr("HBox"),
                      "One value for generated code: a dropdown of the value's kind (string, "
                      "expression, category, missing value, another column) and an input "
                      "for it. `get_value_code` gives the code, `get_value_description` the "
                      "HTML text for the step's description.")
        .def("__init__", &value_selector_init)
        .def("_update_value_type", &value_selector_update_type,
             "focus_after_init"_a.none() = false)
        .def("should_quote_value", &value_selector_should_quote)
        .def("get_value_code", &value_selector_code,
             "The value as code written against DF_OLD; raises FrondwiseError when the "
             "input is left empty.")
        .def("get_value_description", &value_selector_description,
             "The value as escaped HTML text.")
        .finish(&ValueSelector);

    frw::ClassBuilder(m, "SingleColumnSelector", fw.attr("Singleselect"),
                      "A single-choice dropdown of columns; the placeholder is \"Choose "
                      "column\" unless another is given.")
        .def("__init__", &single_column_selector_init)
        .finish(&SingleColumnSelector);
}
