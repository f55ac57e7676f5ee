// "Group by with column rename": rows are grouped by chosen columns and each
// calculation row computes one function of one column under a result name
// the user may type (default <column>_<function>). Result names that can be
// keywords are written as keyword arguments of .agg(...), any others as one
// unpacked dictionary.
#include "group_by.hpp"

namespace {

using frw::module_attr;
using frw::truthy;
using namespace group_by;

// Filled by the finish calls of the define functions below; frw::super, create_selector and
// add_row/remove_row use them to reach a class at run time.
frw::ClassRef AggregationSelector, AggregationSection, NamedGroupAggregate;

// The owning step of a row, or None for a row outside a section.
nb::object step_of_row(nb::handle row_group) {
    // A row group that has no transformation attribute also gives None.
    return row_group.is_none() ? nb::none() : nb::getattr(row_group, "transformation", nb::none());
}

// ---------------------------------------------------------------- AggregationSelector

namespace aggregation_selector {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // df_columns must be given and show_delete_button defaults to True. Every other keyword
    // (selector_group among them, as create_selector passes it) goes on to the base initialiser.
    frw::Params p("AggregationSelector.__init__", args, kwargs,
                  {{"df_columns", frw::required()}, {"show_delete_button", nb::bool_(true)}});
    nb::dict kw = frw::fresh_dict(p.rest());
    kw["show_delete_button"] = p["show_delete_button"];
    frw::super(AggregationSelector, self).attr("__init__")(**kw);
    // The group is read back only after the base initialiser has run.
    nb::object group = self.attr("selector_group");
    nb::object step = step_of_row(group);
    // With no owning step the widgets get None as on_change; otherwise each edit refreshes the
    // step's code preview.
    nb::object refresh = step.is_none() ? nb::none() : nb::object(step.attr("_maybe_update_code_preview"));
    // The dropdown takes focus on creation only for a row that shows a delete button.
    self.attr("aggregation_dropdown") = module_attr("Singleselect")(
        "options"_a = module_attr("AGGREGATION_OPTIONS"), "placeholder"_a = "Choose aggregation",
        "set_soft_value"_a = true, "focus_after_init"_a = truthy(p["show_delete_button"]),
        "width"_a = "sm", "on_change"_a = refresh);
    self.attr("column_dropdown") = module_attr("SingleColumnSelector")(
        "options"_a = p["df_columns"], "width"_a = "md", "on_change"_a = refresh);
    // The section is passed as execute, and AggregationSection.execute runs the owning step.
    self.attr("new_column_name") =
        module_attr("Text")("placeholder"_a = "Column name (optional)", "execute"_a = group,
                            "width"_a = "md", "on_change"_a = refresh);
    // Lays the row out left to right: the function, then a column of two lines (" of " with the
    // column, "as" with the name), then the delete button.
    nb::object HBox = widgets().attr("HBox");
    nb::list of = one(html_widget(" of "));
    of.append(self.attr("column_dropdown"));
    nb::list as = one(html_widget("as"));
    as.append(self.attr("new_column_name"));
    nb::list lines = one(HBox(of));
    lines.append(HBox(as));
    nb::list children = one(self.attr("aggregation_dropdown"));
    children.append(widgets().attr("VBox")(lines));
    children.append(self.attr("delete_selector_button"));
    self.attr("children") = children;
}

nb::object column(nb::handle self) { return self.attr("column_dropdown").attr("value"); }
nb::object function(nb::handle self) { return self.attr("aggregation_dropdown").attr("value"); }

// A typed name wins. An empty field gives "<column>_<function>": for example, column "price" with
// function "mean" gives "price_mean".
nb::object result_name(nb::handle self) {
    nb::object typed = self.attr("new_column_name").attr("value");
    if (nb::len(typed) != 0)
        return typed;
    return nb::str(column(self)) + nb::str("_") + nb::str(function(self));
}

// The checks run in order, so a row missing both column and function reports only the column. Each
// failure raises a Frondwise error, and True comes back only when both pass.
nb::object has_valid_value(nb::object self) {
    const char *indent = "<br>                ";
    if (frw::steps::nothing_chosen(column(self)))
        frw::raise_frondwise_error(nb::str("You didn't specify a <b>column</b> what you want to "
                                           "aggregate.{}Please select a column to aggregate.")
                                       .format(indent));
    if (frw::steps::nothing_chosen(function(self)))
        frw::raise_frondwise_error(nb::str("You didn't specify an <b>aggregation function</b> "
                                           "(e.g. sum or mean){}for your column(s).")
                                       .format(indent));
    // An empty name is the default name; a typed one must read as a name.
    nb::object typed = self.attr("new_column_name").attr("value");
    if (nb::len(typed) != 0)
        frw::steps::require_column_name(typed, "Column name",
                                        "Please enter a name for the calculated column, or "
                                        "clear the field to name it after the column and the "
                                        "function.");
    return nb::bool_(true);
}

// Nothing is run to find out: the result name is judged as a name.
nb::object has_valid_simple_syntax(nb::object self) {
    try {
        // A name that is_keyword_name accepts can be written as a keyword argument, such as
        // price_mean=...; a name like "total price" cannot.
        return nb::bool_(is_keyword_name(result_name(self)));
    } catch (nb::python_error &) {
        // A row without column or function has no keyword: the answer is no.
        return nb::bool_(false);
    }
}

// Returns one entry that maps the result name to its (column, function) pair, for example
// {"price_mean": ("price", "mean")}.
nb::object get_robust_aggregation_dict(nb::object self) {
    nb::dict d;
    d[result_name(self)] = nb::make_tuple(column(self), function(self));
    return d;
}

nb::object get_simple_aggregation_syntax(nb::object self) {
    // keyword_code also gets the owning step, or None for a row outside a section.
    return keyword_code(result_name(self), column(self), function(self),
                        step_of_row(self.attr("selector_group")));
}

void test_select_aggregation_functions(nb::object self, nb::object aggregation_function,
                                       nb::object column_name, nb::object new_column_name) {
    // The bindings let each argument be None; require_str checks each one before any widget is
    // set.
    require_str(aggregation_function, "aggregation_function");
    require_str(column_name, "column_name");
    require_str(new_column_name, "new_column_name");
    self.attr("aggregation_dropdown").attr("value") = aggregation_function;
    self.attr("column_dropdown").attr("value") = column_name;
    // None empties the name field, so result_name falls back to the default name.
    self.attr("new_column_name").attr("value") =
        new_column_name.is_none() ? nb::object(nb::str("")) : new_column_name;
}

} // namespace aggregation_selector

void define_AggregationSelector(nb::module_ &m) {
    namespace c = aggregation_selector;
    // SelectorMixin and the HBox widget are both bases, so a row is itself the widget that holds
    // its children.
    frw::ClassBuilder(m, "AggregationSelector",
                      nb::make_tuple(module_attr("SelectorMixin"), widgets().attr("HBox")),
                      "\n    Manages one (<column to aggregate>, <aggregation function>, <new "
                      "column name>) group plus the\n    delete button to remove itself.\n    ")
        .def("__init__", &c::__init__)
        .def("has_valid_value", &c::has_valid_value)
        .def("has_valid_simple_syntax", &c::has_valid_simple_syntax)
        .def("get_robust_aggregation_dict", &c::get_robust_aggregation_dict)
        .def("get_simple_aggregation_syntax", &c::get_simple_aggregation_syntax)
        .def("test_select_aggregation_functions", &c::test_select_aggregation_functions,
             "aggregation_function"_a.none(), "column_name"_a.none(), "new_column_name"_a.none())
        .finish(&AggregationSelector);
}

// ---------------------------------------------------------------- AggregationSection

// The rows, each checked complete (the first incomplete one raises), with
// result names that differ.
nb::list complete_rows(nb::handle section) {
    // has_valid_value raises on the first incomplete row, so later rows are not checked. Names are
    // collected in row order and passed to refuse_repeated_names.
    nb::list rows, names;
    for (nb::handle row : section.attr("get_selectors")()) {
        row.attr("has_valid_value")();
        rows.append(row);
        // For example, two rows of mean of price with empty name fields both give "price_mean",
        // and that check receives the name twice.
        names.append(aggregation_selector::result_name(row));
    }
    refuse_repeated_names(names);
    return rows;
}

namespace aggregation_section {

void __init__(nb::object self, nb::object transformation) {
    frw::super(AggregationSection, self).attr("__init__")();
    self.attr("transformation") = transformation;
    // The step frame's column labels as a plain list, handed to each new row as its options; the
    // step's frame must be ready when the section is built.
    self.attr("df_columns") =
        transformation.attr("get_df")().attr("columns").attr("tolist")();
    place_section(self, "<h4>and Calculate</h4>");
}

// Extra keywords are accepted and dropped; each row is tied to this section as its selector_group.
nb::object create_selector(nb::object self, nb::object show_delete_button, nb::kwargs) {
    return AggregationSelector.get()(self.attr("df_columns"), "selector_group"_a = self,
                                     "show_delete_button"_a = show_delete_button);
}

void add_selector(nb::object self) { add_row(AggregationSection, self); }

void remove_selector(nb::object self, nb::object selector) {
    remove_row(AggregationSection, self, selector);
}

// The parts are joined by ", ", ready to sit between the parentheses of .agg(...).
nb::object _get_simple_aggregation_syntax(nb::object self) {
    nb::list parts;
    for (nb::handle row : complete_rows(self))
        parts.append(row.attr("get_simple_aggregation_syntax")());
    return nb::str(", ").attr("join")(parts);
}

// entry_code also gets the owning step, and unpacked_dict_code turns the entries into one
// dictionary expression.
nb::object _get_robust_aggregation_syntax(nb::object self) {
    nb::list entries;
    for (nb::handle row : complete_rows(self))
        entries.append(entry_code(aggregation_selector::result_name(row),
                                  aggregation_selector::column(row),
                                  aggregation_selector::function(row),
                                  self.attr("transformation")));
    return unpacked_dict_code(entries);
}

// complete_rows validates first, so no code comes from an incomplete form or from repeated names.
// The simple form is chosen only when every row passes; one failing row puts all rows into the
// dictionary form.
nb::object get_aggregation_code(nb::object self) {
    bool simple = true;
    // has_valid_simple_syntax stands before &&, so it is asked of every row even after a false.
    for (nb::handle row : complete_rows(self))
        simple = truthy(row.attr("has_valid_simple_syntax")()) && simple;
    return simple ? self.attr("_get_simple_aggregation_syntax")()
                  : self.attr("_get_robust_aggregation_syntax")();
}

// Lets the name fields run the whole step.
void execute(nb::object self) { self.attr("transformation").attr("execute")(); }

void test_select_aggregation_functions(nb::object self, nb::object aggregation_function,
                                       nb::object column_name, nb::object new_column_name) {
    require_str(aggregation_function, "aggregation_function");
    require_str(column_name, "column_name");
    require_str(new_column_name, "new_column_name");
    // Only the last row is set.
    last_row(self).attr("test_select_aggregation_functions")(aggregation_function, column_name,
                                                              new_column_name);
}

} // namespace aggregation_section

void define_AggregationSection(nb::module_ &m) {
    namespace c = aggregation_section;
    // SelectorGroupMixin and VBox are the bases, so the rows stack vertically.
    frw::ClassBuilder(m, "AggregationSection",
                      nb::make_tuple(module_attr("SelectorGroupMixin"), widgets().attr("VBox")),
                      "Manages a group of `AggregationSelector`s.")
        .def("__init__", &c::__init__, "transformation"_a.none())
        .def("create_selector", &c::create_selector, "show_delete_button"_a.none() = nb::none(),
             "kwargs"_a)
        .def("add_selector", &c::add_selector)
        .def("remove_selector", &c::remove_selector, "selector"_a.none())
        .def("_get_simple_aggregation_syntax", &c::_get_simple_aggregation_syntax)
        .def("_get_robust_aggregation_syntax", &c::_get_robust_aggregation_syntax)
        .def("get_aggregation_code", &c::get_aggregation_code)
        .def("execute", &c::execute)
        .def("test_select_aggregation_functions", &c::test_select_aggregation_functions,
             "aggregation_function"_a.none(), "column_name"_a.none(), "new_column_name"_a.none())
        .finish(&AggregationSection);
}

// ---------------------------------------------------------------- NamedGroupAggregate

nb::list result_names(nb::handle step, bool group_numbers_only) {
    // With group_numbers_only, returns just the names of rows whose function is NGROUP; otherwise
    // every row's name. complete_rows validates, and may raise, before any name is taken.
    nb::list names;
    for (nb::handle row : complete_rows(step.attr("aggregation_section")))
        if (!group_numbers_only || is_function(aggregation_selector::function(row), NGROUP))
            names.append(aggregation_selector::result_name(row));
    return names;
}

// Collects the function of each complete row; get_code uses this to wrap the statement in
// definitions_code and cleanup_code.
WrittenOut written_out(nb::handle step) {
    WrittenOut used;
    for (nb::handle row : complete_rows(step.attr("aggregation_section")))
        used.add(aggregation_selector::function(row));
    return used;
}

namespace named_step {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(NamedGroupAggregate, self).attr("__init__")(*args, **kwargs);
    // The section's initialiser reads get_df from this step, so it runs after the base
    // initialiser.
    self.attr("groupby_columns") = groupby_dropdown(self);
    self.attr("aggregation_section") = AggregationSection.get()(self);
    self.attr("merge_result") = merge_result_dropdown(self, "md");
}

// Stacks top to bottom: the heading, the group-by columns, the calculation rows, the label, the
// merge choice and the output-name widgets.
void render(nb::object self) {
    self.attr("set_title")("Group by with column rename");
    nb::list children = one(html_widget("<h4>Group By</h4>"));
    children.append(self.attr("groupby_columns"));
    children.append(html_widget("<br>"));
    children.append(self.attr("aggregation_section"));
    children.append(html_widget("and store result as"));
    children.append(self.attr("merge_result"));
    children.append(self.attr("rename_df_group"));
    self.attr("set_content")(widgets().attr("VBox")(children));
}

nb::object get_description(nb::object self) {
    // list_to_string escapes the names.
    nb::object columns = module_attr("list_to_string")(self.attr("groupby_columns").attr("value"),
                                                       "quoted"_a = false);
    nb::object text = nb::str("<b>Group by</b> ") + columns +
                      nb::str(" <b>and calculate new column(s)</b>");
    // When the result is merged, the text gets a leading "Add new column(s) based on" before the
    // group-by part.
    if (merges(self))
        text = nb::str("<b>Add new column(s)</b> based on ") + text;
    return text;
}

// The calculation of each row: (column, function).
nb::object _calculations(nb::object self) {
    // Takes every row as it stands, with no validation, so a row gives whatever values its
    // dropdowns hold.
    nb::list pairs;
    for (nb::handle row : self.attr("aggregation_section").attr("get_selectors")())
        pairs.append(nb::make_tuple(aggregation_selector::column(row),
                                    aggregation_selector::function(row)));
    return pairs;
}

// Runs its checks in this order, each raising on failure: group-by columns, complete rows with
// distinct names, refuse_key_names, taken names (only when merging), and the calculations the
// columns can take.
nb::object is_valid_transformation(nb::object self) {
    require_groupby_columns(self);
    nb::list names = result_names(self, false);
    refuse_key_names(self, names);
    if (merges(self))
        refuse_taken_names(self, names);
    refuse_calculations_columns_cannot_take(self);
    return nb::bool_(true);
}

nb::object get_code(nb::object self) {
    // Built first, so an incomplete form raises before any other code is written.
    nb::object aggregations = self.attr("aggregation_section").attr("get_aggregation_code")();
    WrittenOut used = written_out(self);
    // The expression takes the shape <DF_OLD><groupby>.agg(<calculations>).reset_index(), followed
    // by group_number_code for the NGROUP rows.
    nb::object grouped = module_attr("DF_OLD") + groupby_call(self) + nb::str(".agg(") +
                         aggregations + nb::str(").reset_index()") +
                         group_number_code(result_names(self, true), merges(self));
    // When merging, the grouped expression goes to merge_code; otherwise it is assigned to DF_NEW.
    nb::object statement =
        merges(self) ? merge_code(self, grouped)
                     : nb::object(module_attr("DF_NEW") + nb::str(" = ") + grouped);
    return definitions_code(used, self) + statement + cleanup_code(used, self);
}

nb::object get_metainfos(nb::object self) { return groupby_metainfos(self); }

// Returns True only when merges is false.
nb::object reset_preview_columns_selection(nb::object self) { return nb::bool_(!merges(self)); }

void test_select_groupby_columns(nb::object self, nb::object groupby_columns) {
    require_list(groupby_columns, "groupby_columns");
    // None sets an empty choice; any other value is copied into a new list.
    self.attr("groupby_columns").attr("value") =
        groupby_columns.is_none() ? nb::list() : nb::list(groupby_columns);
}

void test_select_aggregation(nb::object self, nb::object aggregation_function,
                             nb::object column_name, nb::object new_column_name) {
    require_str(aggregation_function, "aggregation_function");
    require_str(column_name, "column_name");
    require_str(new_column_name, "new_column_name");
    // Forwards to the section, which fills its last row.
    self.attr("aggregation_section")
        .attr("test_select_aggregation_functions")(aggregation_function, column_name,
                                                   new_column_name);
}

void test_select_merge_result(nb::object self, nb::object merge_result) {
    // The value is set as given, without a check.
    self.attr("merge_result").attr("value") = merge_result;
}

} // namespace named_step

void define_NamedGroupAggregate(nb::module_ &m) {
    namespace c = named_step;
    // _check_before_running and _explain_failure are bound straight to the shared group-by
    // helpers.
    frw::ClassBuilder(m, "NamedGroupAggregate", module_attr("Transformation"),
                      "Group rows by columns and calculate a SINGLE aggregation that can be "
                      "named.\n\nManages the whole transformation.")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("get_description", &c::get_description)
        .def("_calculations", &c::_calculations,
             "The calculations of the form as (column, function) pairs.")
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("_check_before_running", &refuse_medians_of_nothing,
             "Refuses the median of objects in a group without values; Execute asks it once.")
        .def("_explain_failure", &explain_failed_calculation, "exception"_a.none(),
             "Names the first calculation that pandas cannot make.")
        .def("get_code", &c::get_code)
        .def("get_metainfos", &c::get_metainfos)
        .def("reset_preview_columns_selection", &c::reset_preview_columns_selection)
        .def("test_select_groupby_columns", &c::test_select_groupby_columns,
             "groupby_columns"_a.none())
        .def("test_select_aggregation", &c::test_select_aggregation,
             "aggregation_function"_a.none() = "", "column_name"_a.none() = "",
             "new_column_name"_a.none() = "")
        .def("test_select_merge_result", &c::test_select_merge_result, "merge_result"_a.none())
        .finish(&NamedGroupAggregate);
}

void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"list_to_string", "DF_OLD", "DF_NEW"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Multiselect", "Singleselect"});
    bind_from(m, "frondwise.widgets.text", {"Text"});
    bind_from(m, "frondwise.transformations.step_components",
              {"SelectorGroupMixin", "SelectorMixin", "SingleColumnSelector"});
    bind_from(m, "frondwise.transformations.group_aggregate", {"AGGREGATION_OPTIONS"});
}

} // namespace

NB_MODULE(named_group_aggregate, m) {
    frw::init_module(m);
    // Bound before any class is defined, because bases such as SelectorMixin and Transformation,
    // and the aggregation options, are read from the module.
    import_building_blocks(m);
    define_AggregationSelector(m);
    define_AggregationSection(m);
    define_NamedGroupAggregate(m);
}
