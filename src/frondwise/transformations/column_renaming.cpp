// Renaming columns: one column by its form or by the inline rename box that a
// column's own view shows, and several columns at once from a growable list
// of (old name, new name) rows whose result gets a frame name of its own.
#include "step_helpers.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

frw::ClassRef ColumnRenamingTransformation, ColumnRenamingQuickAccess, RenameEntry, RenameSection,
    RenameMultipleColumnsTransformation;

const char *const NO_COLUMNS =
    "The dataframe has no columns.<br>Please choose a dataframe with columns to rename";
const char *const NEW_NAME_HINT = "Please enter the new name of the column.";

nb::object html(const char *text) { return module_attr("HTML")(text); }

// The step a form widget belongs to asks its preview to follow the edit.
void refresh_preview_of(nb::handle step) {
    if (!step.is_none() && nb::hasattr(step, "_maybe_update_code_preview"))
        step.attr("_maybe_update_code_preview")();
}

// ---------------------------------------------------------------- ColumnRenamingTransformation

namespace column_renaming {

// Takes `column` and `new_name` out of the keywords before the base init runs, so the base never
// receives them. The remaining arguments pass through unchanged.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object column = frw::pop(kw, "column", nb::none());
    nb::object new_name = frw::pop(kw, "new_name", nb::none());
    frw::super(ColumnRenamingTransformation, self).attr("__init__")(*args, **kw);
    // The field defaults to the current name. For example, column="age" with no new_name starts
    // the field at "age", so the step renames the column to itself until the name is edited.
    if (new_name.is_none())
        new_name = column;
    // The text input holds text only: with neither name the field is empty.
    if (new_name.is_none())
        new_name = nb::str("");
    // Both widgets call the same preview refresh, so a change of column or of name updates the
    // code preview.
    nb::object refresh = self.attr("_maybe_update_code_preview");
    // The dropdown offers the frame's column names as they are at construction time. Columns added
    // later are not offered.
    nb::object names = frw::builtin("list")(self.attr("get_df")().attr("columns"));
    self.attr("column_dropdown") = module_attr("SingleColumnSelector")(
        "options"_a = names, "value"_a = column, "width"_a = "md", "on_change"_a = refresh);
    // The field is given the step itself as its execute target, and it refreshes the preview on
    // every change.
    self.attr("new_name_input") = module_attr("Text")(
        "value"_a = new_name, "focus_after_init"_a = true, "execute"_a = self,
        "on_change"_a = refresh);
}

void render(nb::object self) {
    self.attr("set_title")("Rename column");
    self.attr("set_content")(html("Rename"), self.attr("column_dropdown"), html("To"),
                             self.attr("new_name_input"));
}

// Without a column the code would rename nothing and still be recorded.
nb::object is_valid_transformation(nb::object self) {
    // Both checks run before True is returned, so True only comes back once the column check and
    // the name check have each returned.
    frw::steps::require_chosen(self.attr("column_dropdown").attr("value"),
                               "No column is selected", "select a column");
    frw::steps::require_column_name(self.attr("new_name_input").attr("value"), "new name",
                                    NEW_NAME_HINT);
    return nb::bool_(true);
}

nb::object get_description(nb::object self) {
    // Both names are escaped because the description is HTML, and a column name containing markup
    // would otherwise be rendered.
    return nb::str("<b>Rename column</b> '{}' to '{}'")
        .format(frw::escape(self.attr("column_dropdown").attr("value")),
                frw::escape(self.attr("new_name_input").attr("value")));
}

nb::object get_code(nb::object self) {
    nb::object old_df = module_attr("DF_OLD");
    // The doubled braces are literal braces in str.format. With DF_OLD "df", the result is "df =
    // df.rename(columns={X: Y})", where X and Y are the to_code forms of the two names. The result
    // is assigned back to the same frame name.
    return nb::str("{0} = {0}.rename(columns={{{1}: {2}}})")
        .format(old_df, frw::to_code(self.attr("column_dropdown").attr("value")),
                frw::to_code(self.attr("new_name_input").attr("value")));
}

} // namespace column_renaming

void define_ColumnRenamingTransformation(nb::module_ &m) {
    namespace c = column_renaming;
    // finish stores the created class in the ClassRef. That ref is what super() and the
    // quick-access rename use, so this class must be defined before either one runs.
    frw::ClassBuilder(m, "ColumnRenamingTransformation", module_attr("Transformation"),
                      "Rename a single column.")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&ColumnRenamingTransformation);
}

// ---------------------------------------------------------------- ColumnRenamingQuickAccess

namespace quick_access {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // All three keywords are required, and accepts_rest=false means no others are taken, so
    // nothing extra reaches the HBox base.
    frw::Params p("ColumnRenamingQuickAccess.__init__", args, kwargs,
                  {{"frame_manager", frw::required()},
                   {"column", frw::required()},
                   {"parent_view", frw::required()}},
                  -1, /*accepts_rest=*/false);
    // The HBox base is initialised with no arguments. Its children are assigned at the end of this
    // method.
    frw::super(ColumnRenamingQuickAccess, self).attr("__init__")();
    self.attr("frame_manager") = p["frame_manager"];
    self.attr("column") = p["column"];
    self.attr("parent_view") = p["parent_view"];
    // The field starts with the column's own name, which makes an immediate submit a no-op in
    // rename.
    self.attr("new_name_input") =
        module_attr("Text")("value"_a = p["column"], "focus_after_init"_a = true);
    // partial binds this widget as the first argument. Enter in the field and a click on the
    // button therefore run the same rename, each passing its own widget as the second argument,
    // which rename ignores.
    nb::object rename = frw::partial(module_attr("_quick_rename"), self);
    self.attr("new_name_input").attr("on_submit")(rename);
    nb::object button = module_attr("Button")("description"_a = "Rename", "on_click"_a = rename);
    self.attr("children") = nb::make_tuple(self.attr("new_name_input"), button);
}

// Enter in the field and a click on "Rename": an unchanged name does
// nothing, any other text becomes a step of its own, run in the parent
// view's window without showing its form.
void rename(nb::object self, nb::object) {
    nb::object text = self.attr("new_name_input").attr("value");
    // This is a Python equality test against the original column name. Only an edited name goes on
    // to create a step.
    if (text.equal(self.attr("column")))
        return;
    // A full single-column step is built from the frame manager, the column and the typed name, so
    // its validation, description and code are the same as the form's.
    nb::object step = ColumnRenamingTransformation.get()(
        "frame_manager"_a = self.attr("frame_manager"), "column"_a = self.attr("column"),
        "new_name"_a = text);
    // The outlet is copied from the parent view before execute, so the step's output lands in that
    // view's window.
    step.attr("outlet") = self.attr("parent_view").attr("outlet");
    step.attr("execute")();
}

} // namespace quick_access

void define_ColumnRenamingQuickAccess(nb::module_ &m) {
    frw::ClassBuilder(m, "ColumnRenamingQuickAccess", module_attr("HBox"),
                      "An inline rename column widget.")
        .def("__init__", &quick_access::__init__)
        .finish(&ColumnRenamingQuickAccess);
}

// ---------------------------------------------------------------- RenameEntry

namespace rename_entry {

// Returns None when the entry has no group, or when the group has no `transformation` attribute.
// Callers must therefore handle a missing step.
nb::object step_of(nb::handle entry) {
    nb::object group = entry.attr("selector_group");
    return group.is_none() ? nb::none()
                           : nb::object(nb::getattr(group, "transformation", nb::none()));
}

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // column_options is required. Every other keyword, such as the selector_group and
    // show_delete_button passed by create_selector, is handed on to the base.
    frw::Params p("RenameEntry.__init__", args, kwargs, {{"column_options", frw::required()}}, 1);
    // selector_group reaches the base through the remaining keywords, and step_of reads it back
    // below. For that reason the base init has to run before the widgets are built.
    frw::super(RenameEntry, self).attr("__init__")(**p.rest());
    self.attr("column_dropdown") = module_attr("SingleColumnSelector")(
        "options"_a = p["column_options"], "set_soft_value"_a = true, "focus_after_init"_a = true,
        "width"_a = "sm");
    // The name field starts at the chosen column, so a fresh row renames a column to itself. Its
    // execute target is the step found at construction, or None.
    self.attr("new_name") = module_attr("Text")(
        "value"_a = self.attr("column_dropdown").attr("value"), "execute"_a = step_of(self),
        "on_change"_a = frw::partial(module_attr("_entry_edited"), self));
    // This handler is registered only after new_name exists, because the handler writes into
    // new_name.
    self.attr("column_dropdown").attr("on_change")(
        frw::partial(module_attr("_entry_column_changed"), self));
    self.attr("children") = nb::make_tuple(self.attr("column_dropdown"),
                                           html("&nbsp;to&nbsp;"), self.attr("new_name"),
                                           self.attr("delete_selector_button"));
    self.attr("add_class")("frondwise-rename-entry");
}

// A column chosen in the row brings its own name into the field (whose
// change then refreshes the preview).
void column_changed(nb::object self, nb::object) {
    // This overwrites anything typed in the field, so picking another column discards a custom new
    // name.
    self.attr("new_name").attr("value") = self.attr("column_dropdown").attr("value");
}

// The handler accepts any arguments and only asks the owning step, if there is one, to refresh its
// preview.
void edited(nb::object self, nb::args) { refresh_preview_of(step_of(self)); }

void test_set_rename(nb::object self, nb::object old_column_name, nb::object new_column_name) {
    // The column is set first and the name second, so a column-change handler that fires on the
    // first assignment cannot overwrite the requested name.
    self.attr("column_dropdown").attr("value") = old_column_name;
    self.attr("new_name").attr("value") = new_column_name;
}

} // namespace rename_entry

void define_RenameEntry(nb::module_ &m) {
    namespace c = rename_entry;
    frw::ClassBuilder(m, "RenameEntry",
                      nb::make_tuple(module_attr("SelectorMixin"), module_attr("HBox")),
                      "Manages a (<old_column_name>, <new_column_name>) pair.")
        .def("__init__", &c::__init__)
        .def("test_set_rename", &c::test_set_rename, "old_column_name"_a.none(),
             "new_column_name"_a.none())
        .finish(&RenameEntry);
}

// ---------------------------------------------------------------- RenameSection

namespace rename_section {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    // Both `transformation` and `df` are required. `transformation` may be None, for a section
    // used without a step.
    frw::Params p("RenameSection.__init__", args, kwargs,
                  {{"transformation", frw::required()}, {"df", frw::required()}}, 2, false);
    frw::super(RenameSection, self).attr("__init__")();
    // The rows offer the columns of the frame at construction; the frame
    // itself is read through the step, so a step in the history does not
    // keep it alive.
    self.attr("_column_options") = frw::builtin("list")(p["df"].attr("columns"));
    // The frame is kept only when there is no step to read it from. With a step, `_df` is None and
    // `df` asks the step instead.
    self.attr("_df") = p["transformation"].is_none() ? p["df"] : nb::none();
    self.attr("transformation") = p["transformation"];
    // init_selector_group is given the label "add column". The selector_group and
    // add_selector_button read on the next line come after this call.
    self.attr("init_selector_group")("add column");
    self.attr("children") =
        nb::make_tuple(self.attr("selector_group"), self.attr("add_selector_button"));
}

// With a step, the frame is read fresh from the step on each access. Without one, the frame stored
// at construction is returned.
nb::object df(nb::object self) {
    nb::object step = self.attr("transformation");
    return step.is_none() ? nb::object(self.attr("_df")) : nb::object(step.attr("get_df")());
}

nb::object create_selector(nb::object self, nb::object show_delete_button, nb::kwargs) {
    // Each row gets its own copy of the options list, so rows never share one list object. Extra
    // keywords are ignored.
    return RenameEntry.get()(frw::builtin("list")(self.attr("_column_options")),
                             "selector_group"_a = self,
                             "show_delete_button"_a = show_delete_button);
}

void add_selector(nb::object self) {
    // The preview is refreshed after the base call, so it already sees the new row.
    frw::super(RenameSection, self).attr("add_selector")();
    refresh_preview_of(self.attr("transformation"));
}

void remove_selector(nb::object self, nb::object selector) {
    // As with adding, the refresh follows removal, so the preview no longer includes the removed
    // row.
    frw::super(RenameSection, self).attr("remove_selector")(selector);
    refresh_preview_of(self.attr("transformation"));
}

nb::object get_rename_dict(nb::object self) {
    nb::dict mapping;
    // With rows (a→x), (b→y), (a→z), the result is {a: z, b: y}. The later row's value wins, but
    // `a` keeps its first position in the dict.
    for (nb::handle row : self.attr("get_selectors")())
        mapping[row.attr("column_dropdown").attr("value")] = row.attr("new_name").attr("value");
    return mapping;
}

} // namespace rename_section

void define_RenameSection(nb::module_ &m) {
    namespace c = rename_section;
    frw::ClassBuilder(m, "RenameSection",
                      nb::make_tuple(module_attr("SelectorGroupMixin"), module_attr("VBox")),
                      "Manages a group of `RenameEntry`s.")
        .def("__init__", &c::__init__)
        .property("df", &c::df,
                  "The frame whose columns the rows rename, read through the step.")
        .def("create_selector", &c::create_selector, "show_delete_button"_a.none() = nb::none(),
             "kwargs"_a)
        .def("add_selector", &c::add_selector)
        .def("remove_selector", &c::remove_selector, "selector"_a.none())
        .def("get_rename_dict", &c::get_rename_dict,
             "Old name to new name, rows top to bottom; a later row with the same old name "
             "wins.")
        .finish(&RenameSection);
}

// ---------------------------------------------------------------- RenameMultipleColumnsTransformation

namespace rename_multiple {

// This is false exactly when the frame had no columns when the step was constructed.
bool has_rows(nb::handle self) { return !self.attr("rename_section").is_none(); }

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    // `column` is discarded so the base does not receive it. This step renames whatever the rows
    // choose.
    frw::pop(kw, "column", nb::none());
    frw::super(RenameMultipleColumnsTransformation, self).attr("__init__")(*args, **kw);
    // Columns are counted once, here. The rows and the no-columns message both follow from this
    // one count.
    nb::object df = self.attr("get_df")();
    // A row always holds a column: a frame without columns gets a message.
    self.attr("rename_section") =
        nb::len(nb::object(df.attr("columns"))) ? RenameSection.get()(self, df) : nb::none();
}

void render(nb::object self) {
    self.attr("set_title")("Rename column(s)");
    if (!has_rows(self)) {
        // With no columns, the form shows only a warning. No rows and no name fields are shown.
        self.attr("set_content")(module_attr("notification")(NO_COLUMNS, "warning"));
        return;
    }
    self.attr("set_content")(self.attr("rename_section"), self.attr("rename_df_group"));
}

nb::object is_valid_transformation(nb::object self) {
    // The same message that render shows as a warning is raised here as an error, so such a step
    // is never accepted.
    if (!has_rows(self))
        frw::raise_frondwise_error(NO_COLUMNS);
    // Only the new names are checked, because the old names come from dropdowns limited to the
    // frame's columns.
    for (nb::handle row : self.attr("rename_section").attr("get_selectors")())
        frw::steps::require_column_name(row.attr("new_name").attr("value"), "new name",
                                        NEW_NAME_HINT);
    return nb::bool_(true);
}

nb::object rename_dict(nb::handle self) {
    // An empty dict stands in when there are no rows, so the description and the code can still be
    // produced.
    return has_rows(self) ? nb::object(self.attr("rename_section").attr("get_rename_dict")())
                          : nb::object(nb::dict());
}

nb::object get_description(nb::object self) {
    // The count is of distinct old names. Two rows on the same column collapse into one entry and
    // give "Rename column".
    return nb::str(nb::len(rename_dict(self)) < 2 ? "<b>Rename column</b>"
                                                  : "<b>Rename multiple columns</b>");
}

nb::object get_code(nb::object self) {
    // Unlike the single-column step, the result is written to DF_NEW, and the whole mapping goes
    // through to_code in one piece.
    return nb::str("{} = {}.rename(columns={})")
        .format(module_attr("DF_NEW"), module_attr("DF_OLD"), frw::to_code(rename_dict(self)));
}

void test_set_rename(nb::object self, nb::object old_column_name, nb::object new_column_name) {
    nb::object rows = self.attr("rename_section").attr("get_selectors")();
    // The last row is the one most recently added, so a test can call add_selector and then fill
    // the new row.
    rows[nb::int_(nb::len(rows) - 1)].attr("test_set_rename")(old_column_name, new_column_name);
}

} // namespace rename_multiple

void define_RenameMultipleColumnsTransformation(nb::module_ &m) {
    namespace c = rename_multiple;
    frw::ClassBuilder(m, "RenameMultipleColumnsTransformation", module_attr("Transformation"),
                      "Rename one or more columns.")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .def("test_set_rename", &c::test_set_rename, "old_column_name"_a.none(),
             "new_column_name"_a.none(),
             "Sets the last row to rename `old_column_name` to `new_column_name`.")
        .finish(&RenameMultipleColumnsTransformation);
}

// ---------------------------------------------------------------- module content

void define_functions(nb::module_ &m) {
    // These names are what module_attr looks up when widgets wire their callbacks, so they must
    // exist before any row or quick-access widget is built.
    m.def("_quick_rename", &quick_access::rename, "quick_access"_a.none(), "widget"_a.none());
    m.def("_entry_column_changed", &rename_entry::column_changed, "entry"_a.none(),
          "dropdown"_a.none());
    m.def("_entry_edited", &rename_entry::edited, "entry"_a.none(), "args"_a);
}

// Each name is bound onto this module so that module_attr finds it. Class bases and widgets are
// looked up through this step.
void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    bind_from(m, "ipywidgets", {"HBox", "VBox", "HTML"});
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "DF_NEW", "string_to_code"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification"});
    bind_from(m, "frondwise.transformations.step_components",
              {"SelectorGroupMixin", "SelectorMixin", "SingleColumnSelector"});
    bind_from(m, "frondwise.widgets.text", {"Text"});
    bind_from(m, "frondwise.widgets.button", {"Button"});
}

} // namespace

// The order matters: the building blocks and callbacks come first, then the classes. Each class is
// defined before the class whose methods construct it.
NB_MODULE(column_renaming, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_functions(m);
    define_ColumnRenamingTransformation(m);
    define_ColumnRenamingQuickAccess(m);
    define_RenameEntry(m);
    define_RenameSection(m);
    define_RenameMultipleColumnsTransformation(m);
}
