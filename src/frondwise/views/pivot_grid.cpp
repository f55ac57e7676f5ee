// The "Pivot Table" tab: the user adds property rows (columns, rows, values,
// aggregation, ...), the view joins their code fragments into one
// pd.pivot_table(...) line, evaluates it in the background against a copy of
// the user's namespace and shows the styled table (its first rows and columns
// where it is large), the code and plain explanations of the common failures.
//
// The view never changes the user's namespace or the frame: every evaluation
// gets a fresh copy of the namespace with pandas bound where the user's own
// `pd` cannot reach it. Only the newest evaluation writes into the tab: each
// refresh takes the next render id, and a job whose id is no longer the
// view's newest neither evaluates nor writes.
#include "pivot_grid_rows.hpp"
#include "widget_release.hpp"
#include "pivot_grid_size.hpp"
#include "pivot_grid_values.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

frw::ClassRef PivotGrid;

const char *const ERROR_MESSAGE_NONNUMERIC_AGGREGATION = R"(
    You have selected a non-numeric column for the 'Values' property.<br>
    <br>
    Please add the property 'Aggregation Function' to the UI and specify an aggregation function that can be applied to non-numeric columns, e.g. 'Count/Size', 'First Value', or 'Last Value'.
    )";

const char *const ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE = R"(
    One of the columns that you use does not exist in the dataframe any more.<br>
    This usually happens when you changed the dataframe and then switched back to the Pivot Table view.<br>
    <br>
    Now, you have 2 options:<br>
    1) Undo your dataframe changes<br>
    2) Reset the Pivot Table UI with the button below:
    )";

const char *const ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS = R"(
    You have selected a column for multiple dimensions e.g. for 'Columns', 'Rows' or 'Values'.<br>
    This is (usually) not allowed because columns should only be used in 1 dimension.<br>
    <br>
    Please remove the column that is used in multiple dimensions from at least 1 dimension.
    )";

// The texts pandas raises when an aggregation meets a column it cannot
// aggregate (a text column under Rows or Columns without Values): the old
// message, pandas 2.x's ("agg function failed [how->mean,dtype->object]")
// and pandas 3.x's for its str dtype ("dtype 'str' does not support
// operation 'mean'").
const char *const NONNUMERIC_AGGREGATION_TEXTS[] = {
    "No numeric types to aggregate",
    "agg function failed",
    "does not support operation",
};

const char *const STACKTRACE_INTRO =
    "There was an error.\n\n"
    "In case you cannot achieve the result that you want with the Pivot Table, there is a "
    "trick:\n"
    "a PivotGrid is just a combination of two single transformations, so you can usually "
    "achieve the same result as follows.\n\n"
    "First, you use the 'Groupby and aggregate' transformation and afterwards, the 'Pivot' "
    "transformation. This combination is more stable and will give you the same result.";

const char *const RULE = "-----------------------------\n";

// The file name the table's code runs under: the frames of a traceback that
// ran it are those of the code the form wrote.
const char *const CODE_FILE = "<pivot table>";

nb::object compiled_as_the_code(nb::handle code) {
    return frw::builtin("compile")(code, CODE_FILE, "eval");
}

// `code` (an expression) evaluated in `names` and `locals` as the table's code.
nb::object evaluate_as_the_code(nb::handle code, nb::handle names, nb::handle locals) {
    return frw::builtin("eval")(compiled_as_the_code(code), names, locals);
}

// The name under which the Styler calls of the method rows read the window
// of the table (in a mapping of the evaluation's own).
const char *const WINDOW_NAME = "frondwise_pivot_table";

// The code that styles the window of the table with the Styler calls
// `style_code` of the method rows.
nb::object window_style_code(nb::handle style_code) {
    return nb::str(WINDOW_NAME) + nb::str(".style") + nb::borrow<nb::str>(nb::str(style_code));
}

// The frames of `summary` (a traceback.TracebackException of `exception`)
// that ran one of the texts `texts` of the table's code, given the line they
// ran (Python has no file to read it from); and so those of the exceptions
// it was raised from or while handling. A frame shows a text only where the
// text compiles to the very code the frame ran.
void show_lines_of_the_code(nb::handle summary, nb::handle exception, nb::handle texts) {
    nb::object stack = summary.attr("stack");
    nb::object tb = exception.attr("__traceback__");
    for (size_t i = 0; !tb.is_none() && i < nb::len(stack); ++i, tb = tb.attr("tb_next")) {
        nb::object code = tb.attr("tb_frame").attr("f_code");
        if (!code.attr("co_filename").equal(nb::str(CODE_FILE)))
            continue;
        size_t number = nb::cast<size_t>(tb.attr("tb_lineno"));
        for (nb::handle text : texts) {
            nb::list lines = nb::borrow<nb::list>(text.attr("splitlines")());
            if (number < 1 || number > nb::len(lines) || !compiled_as_the_code(text).equal(code))
                continue;
            nb::object entry = stack[nb::int_(i)];
            stack[nb::int_(i)] = module_attr("traceback").attr("FrameSummary")(
                entry.attr("filename"), entry.attr("lineno"), entry.attr("name"),
                "lookup_line"_a = false, "line"_a = lines[number - 1]);
            break;
        }
    }
    for (const char *link : {"__cause__", "__context__"}) {
        nb::object linked = summary.attr(link), raised = exception.attr(link);
        if (!linked.is_none() && !raised.is_none())
            show_lines_of_the_code(linked, raised, texts);
    }
}

// The traceback of `exception` as Python prints it, its frames of the
// table's code showing the line they ran, where the form still writes it.
nb::object formatted_traceback(nb::handle view, nb::handle exception) {
    nb::object summary = module_attr("traceback").attr("TracebackException")(
        exception.type(), exception, exception.attr("__traceback__"));
    nb::list texts;
    try {
        nb::object parts = view.attr("_get_code_parts")();
        texts.append(parts[0]);
        texts.append(window_style_code(parts[1]));
    } catch (nb::python_error &e) {
        // Without the code (the rows hold what failed) the frames show no line.
        if (!e.matches(PyExc_Exception))
            throw;
    }
    show_lines_of_the_code(summary, exception, texts);
    return nb::str("").attr("join")(summary.attr("format")());
}

nb::object widgets() { return module_attr("widgets"); }

// A frame name enters the code bare; one that is no plain variable name (or
// that would hide pandas) is refused instead.
bool is_usable_frame_name(nb::handle name) {
    return frw::is_code_name(name) && !frw::shadows_code_names(name);
}

nb::object unusable_name_message(nb::handle name) {
    return nb::str("The Pivot Table cannot use the dataframe's name <b>{}</b> in code because "
                   "it is not a plain Python variable name.<br>"
                   "Please assign the dataframe to a variable, e.g. <code>df = ...</code>, "
                   "and open the Pivot Table for that variable.")
        .format(frw::escape(nb::repr(name)));
}

// A shallow copy of the user's namespace: evaluations bind their names in
// the copy and leave the user's own untouched.
nb::dict copy_of_symbols(nb::handle view) {
    return nb::borrow<nb::dict>(view.attr("frame_manager").attr("symbols").attr("copy")());
}

// The code of the frame the pivot table reads, and a copy of the user's
// namespace in which the frame's name holds what that code reads (see
// FrameManager.get_current_df_source): the code shown is the code that runs,
// on the frame the user's variable holds. Where that code relabels the
// frame (the normalisation of the frame manager), it reads what
// FrameManager.get_current_df() holds.
struct FrameSource {
    nb::object code;
    nb::dict names;
    pivot_size::Relabelling relabelling;
};

// How the code the frame manager `fm` gives for its frame (`source`, as
// get_current_df_source returns it) relabels the user's frame.
pivot_size::Relabelling relabelling_of_source(nb::handle fm, nb::handle source) {
    if (nb::object(source[0]).equal(fm.attr("get_current_df_name")()))
        return {};
    return pivot_size::relabelling_of(fm, source[1]);
}

FrameSource frame_source(nb::handle view) {
    nb::object fm = view.attr("frame_manager");
    nb::object source = fm.attr("get_current_df_source")();
    nb::dict names = copy_of_symbols(view);
    names[fm.attr("get_current_df_name")()] = source[1];
    return {source[0], names, relabelling_of_source(fm, source)};
}

// The probe: the pivot table of the first 10 rows of the frame that
// `frame_code` reads in `names` (which bind "pd"), or None when it fails (the
// full evaluation then reports the error itself, and the view refuses a
// form pandas computes only with a warning that it lost values: the
// probe's warnings are left unshown).
nb::object probe(nb::dict names, nb::handle frame_code, nb::handle kwargs_code) {
    nb::object quiet = frw::import("warnings").attr("catch_warnings")("record"_a = true);
    quiet.attr("__enter__")();
    nb::object table = nb::none();
    try {
        nb::object code = nb::str("pd.pivot_table(") + nb::borrow<nb::str>(nb::str(frame_code)) +
                          nb::str(".head(10)") + nb::borrow<nb::str>(nb::str(kwargs_code)) +
                          nb::str(")");
        table = frw::builtin("eval")(code, names, names);
    } catch (nb::python_error &) {
        // Any failure of the cheap probe means "no answer".
    }
    quiet.attr("__exit__")(nb::none(), nb::none(), nb::none());
    return table;
}

bool is_whole_number(nb::handle value) {
    return nb::isinstance<nb::int_>(value) && !nb::isinstance<nb::bool_>(value);
}

// Whether pandas can fill the missing cells of the probe's table with `value`
// while it pivots: a whole number, where every column holds numbers (a
// negative one not where a column holds unsigned whole numbers). The table
// shows the columns after the pivot made room for missing cells; before it,
// a column of float numbers may have held whole numbers, which a fraction
// would not fit.
bool pivot_fills_with(nb::handle table, nb::handle value) {
    if (!is_whole_number(value))
        return false;
    nb::object types = module_attr("pd").attr("api").attr("types");
    nb::object dtypes = nb::isinstance(table, module_attr("pd").attr("Series"))
                            ? nb::object(nb::make_tuple(table.attr("dtype")))
                            : nb::object(table.attr("dtypes"));
    for (nb::handle dtype : dtypes) {
        if (truthy(types.attr("is_float_dtype")(dtype)) ||
            truthy(types.attr("is_signed_integer_dtype")(dtype)))
            continue;
        if (truthy(types.attr("is_unsigned_integer_dtype")(dtype)) && value >= nb::int_(0))
            continue;
        return false;
    }
    return true;
}

// The Styler writes labels and text cells into its HTML as they are: a
// column name or a cell text such as "<img src=x onerror=...>" would become
// live markup in the notebook. The shown table escapes them; its data stay
// what the code computed. Text cells live in columns of no numeric dtype.
nb::object escape_markup(nb::object styler) {
    bool names_formatted = nb::hasattr(styler, "format_index_names");
    for (int axis : {0, 1}) {
        styler.attr("format_index")("escape"_a = "html", "axis"_a = axis);
        if (names_formatted)
            styler.attr("format_index_names")("escape"_a = "html", "axis"_a = axis);
    }
    if (!names_formatted) {
        // pandas 2 writes the axis names as they are and cannot format them:
        // the result frame, made by this evaluation alone, gets them escaped.
        nb::object data = styler.attr("data");
        for (const char *axis : {"index", "columns"}) {
            nb::list names;
            for (nb::handle name : data.attr(axis).attr("names"))
                names.append(nb::isinstance<nb::str>(name) ? frw::escape(name)
                                                            : nb::borrow(name));
            nb::setattr(data, axis, data.attr(axis).attr("set_names")(names));
        }
    }
    nb::object is_numeric = module_attr("pd").attr("api").attr("types").attr("is_numeric_dtype");
    nb::list text_columns;
    for (nb::handle item : styler.attr("data").attr("dtypes").attr("items")())
        if (!truthy(is_numeric(item[1])))
            text_columns.append(item[0]);
    if (nb::len(text_columns) > 0) {
        nb::object all_rows = nb::slice(nb::none(), nb::none(), nb::none());
        styler.attr("format")("escape"_a = "html",
                              "subset"_a = nb::make_tuple(all_rows, text_columns));
    }
    return styler;
}

// ---------------------------------------------------------------- handlers

void reset_clicked(nb::object view, nb::object) { view.attr("reset_view")(); }

void copy_clicked(nb::object view, nb::object) {
    module_attr("log_action")("export", view, "click copy code");
}

nb::object count_of(double n, const char *one, const char *many) {
    return nb::str("{} {}").format(frw::steps::rows_text(n), n == 1 ? one : many);
}

// "This pivot table has 6,923 rows and 4,037 columns: showing the first 200
// rows and the first 50 columns. ..."
nb::object window_note(double rows, double columns, double shown_rows, double shown_columns) {
    nb::list shown;
    if (shown_rows < rows)
        shown.append(nb::str("the first ") + count_of(shown_rows, "row", "rows"));
    if (shown_columns < columns)
        shown.append(nb::str("the first ") + count_of(shown_columns, "column", "columns"));
    return nb::str("This pivot table has <b>{}</b> and <b>{}</b>: showing {}. The code computes "
                   "the whole table.")
        .format(count_of(rows, "row", "rows"), count_of(columns, "column", "columns"),
                nb::str(" and ").attr("join")(shown));
}

// The widget that shows `table`, styled by the Styler calls `style_code`
// (evaluated in `names`): the whole table where it fits in the window the
// view draws, else its first rows and columns below a note that says how
// large it is. The HTML is written here, so that a failure to write it is a
// failure of the evaluation, which the view shows.
nb::object shown_table(nb::object table, nb::handle style_code, nb::dict names) {
    nb::object pd = module_attr("pd");
    bool is_frame = nb::isinstance(table, pd.attr("DataFrame"));
    double rows = (double) nb::len(table);
    double columns = is_frame ? (double) nb::len(nb::object(table.attr("columns"))) : 1;
    auto [shown_rows, shown_columns] = pivot_size::window_shape(rows, columns);
    bool trimmed = is_frame && (shown_rows < rows || shown_columns < columns);
    nb::dict locals;
    locals["pd"] = pd;
    locals[WINDOW_NAME] =
        trimmed ? nb::object(table.attr("iloc")[nb::make_tuple(
                      nb::slice(nb::none(), nb::int_((long long) shown_rows), nb::none()),
                      nb::slice(nb::none(), nb::int_((long long) shown_columns), nb::none()))])
                : table;
    nb::object styler =
        escape_markup(evaluate_as_the_code(window_style_code(style_code), names, locals));
    nb::dict data;
    data["text/plain"] = nb::repr(styler);
    data["text/html"] = styler.attr("to_html")();
    nb::dict output;
    output["output_type"] = "display_data";
    output["data"] = data;
    output["metadata"] = nb::dict();
    nb::object widget = widgets().attr("Output")();
    widget.attr("outputs") = nb::make_tuple(output);
    if (!trimmed)
        return widget;
    nb::object note = module_attr("notification")(
        window_note(rows, columns, shown_rows, shown_columns), "type"_a = "info");
    nb::object box = widgets().attr("VBox")(nb::make_tuple(note, widget));
    box.attr("add_class")("frondwise-pivot-window");
    return box;
}

// The background job of one refresh: evaluates the code unless a newer
// refresh came first, and writes its result only if none came meanwhile.
// The table is computed whole, and drawn as shown_table() shows it.
void evaluate_and_update(nb::object view, nb::object render_id) {
    // A view given back (its tab closed, its interface released) gets nothing built.
    if (!nb::object(view.attr("_current_render_id")).equal(render_id) ||
        frw::widget_release::is_released(view))
        return;
    nb::object result;
    try {
        pivot_values::refuse_calculations_of_complex_numbers(view);
        module_attr("_refuse_tables_beyond_memory")(view);
        FrameSource source = frame_source(view);
        nb::object parts = view.attr("_get_code_parts")();
        nb::dict locals;
        locals["pd"] = module_attr("pd");
        nb::object table;
        try {
            table = evaluate_as_the_code(parts[0], source.names, locals);
        } catch (nb::python_error &e) {
            if (e.matches(PyExc_TypeError)) {
                pivot_values::explain_unfillable_values(view);
                pivot_values::explain_calculations_of_number_objects(view);
            }
            throw;
        }
        result = shown_table(table, parts[1], source.names);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_Exception))
            throw;
        nb::object exception = nb::borrow(e.value());
        result = view.attr("_get_error_output")(exception);
        // A refusal says what to do; it is no error to report.
        if (!e.matches(module_attr("FrondwiseError")))
            module_attr("log_error")("catched error", view, "show error output",
                                     "error"_a = exception);
    }
    // A refresh takes the next render id under the same lock: it either comes
    // after this result and replaces it, or this job sees it and writes nothing.
    frw::Holding held(view.attr("_publish_lock"));
    if (!nb::object(view.attr("_current_render_id")).equal(render_id)) {
        frw::widget_release::close_dropped(result, view);
        return;
    }
    nb::list children;
    children.append(result);
    frw::widget_release::replace_children(view.attr("pivot_outlet"), children, view);
    view.attr("_render_code_outlet")();
    frw::widget_release::give_back_if_released(view, result);
}

// ---------------------------------------------------------------- PivotGrid

namespace pivot_grid {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::no_positional("PivotGrid.__init__", args);
    frw::super(PivotGrid, self).attr("__init__")(**kwargs);
    nb::object fm = self.attr("frame_manager");
    if (fm.is_none())
        frw::raise_frondwise_error("The Pivot Table needs a dataframe: create it with "
                                   "<code>df=...</code> or <code>frame_manager=...</code>.");
    self.attr("symbols") = fm.attr("symbols");
    self.attr("_publish_lock") = frw::new_lock();
    self.attr("initialize_view")();
}

void initialize_view(nb::object self) {
    nb::object w = widgets();
    nb::object df = self.attr("frame_manager").attr("get_current_df")();
    self.attr("df") = df;
    self.attr("old_df_columns") = frw::builtin("list")(df.attr("columns"));
    nb::list spacers;
    for (int i = 0; i < 15; ++i)
        spacers.append(self.attr("spacer"));
    self.attr("big_spacer") = w.attr("VBox")(spacers);
    self.attr("top_notification_outlet") = w.attr("VBox")();
    nb::object pivot_outlet = w.attr("HBox")();
    pivot_outlet.attr("add_class")("frondwise-pivot-html");
    self.attr("pivot_outlet") = pivot_outlet;
    self.attr("code_outlet") = w.attr("VBox")();
    // The render id keeps counting across resets: a job started before a
    // reset must never match a refresh made after it.
    if (!nb::hasattr(self, "_current_render_id"))
        self.attr("_current_render_id") = 0;
    self.attr("rendered_config_classes") = nb::list();
    self.attr("config_items") = nb::list();
    nb::object search_outlet = w.attr("HBox")();
    search_outlet.attr("add_class")("frondwise-overflow-visible");
    self.attr("config_outlet_for_search") = search_outlet;
    nb::object items_outlet = w.attr("VBox")();
    items_outlet.attr("add_class")("frondwise-overflow-visible");
    self.attr("config_outlet_for_items") = items_outlet;
    self.attr("_render_config_search")("focus_after_init"_a = true);
    self.attr("update_output")();
}

void _render_config_search(nb::object self, nb::object focus_after_init) {
    nb::list rendered = nb::borrow<nb::list>(self.attr("rendered_config_classes"));
    nb::list options;
    for (nb::handle cls : module_attr("PIVOT_CONFIGS"))
        if (!truthy(rendered.attr("__contains__")(cls)))
            options.append(nb::make_tuple(cls.attr("name"), cls));
    nb::object outlet = self.attr("config_outlet_for_search");
    if (nb::len(options) == 0) {
        frw::widget_release::replace_children(outlet, nb::list(), self);
        return;
    }
    nb::object layout = widgets().attr("Layout")("width"_a = module_attr("LABEL_WIDTH"));
    self.attr("label") = widgets().attr("HTML")("Add property:", "layout"_a = layout);
    self.attr("config_search") = module_attr("Singleselect")(
        "options"_a = options, "placeholder"_a = "Add property",
        "focus_after_init"_a = focus_after_init, "width"_a = "lg", "set_soft_value"_a = false,
        "on_change"_a = self.attr("_config_search_changed"));
    nb::list children;
    children.append(self.attr("label"));
    children.append(self.attr("config_search"));
    frw::widget_release::replace_children(outlet, children, self);
}

// A search cleared before it was rebuilt reports no choice: nothing to add.
void _config_search_changed(nb::object self, nb::object) {
    nb::object chosen = self.attr("config_search").attr("value");
    if (chosen.is_none())
        return;
    self.attr("_add_config")(chosen);
}

void remove_config(nb::object self, nb::object item) {
    try {
        self.attr("config_items").attr("remove")(item);
        self.attr("rendered_config_classes").attr("remove")(item.type());
    } catch (nb::python_error &e) {
        // A row that is no longer in the form (a second click on its delete
        // button) has nothing left to remove.
        if (!e.matches(PyExc_Exception))
            throw;
        return;
    }
    frw::widget_release::close_dropped(item, self);
    self.attr("_render_config_outlet")();
    self.attr("_render_config_search")();
    self.attr("update_output")();
}

void _add_config(nb::object self, nb::object config_class, nb::object was_added_automatically) {
    self.attr("rendered_config_classes").attr("append")(config_class);
    nb::object row = config_class(self, "was_added_automatically"_a = was_added_automatically);
    self.attr("config_items").attr("append")(row);
    self.attr("_render_config_outlet")();
    self.attr("_render_config_search")();
}

void _render_config_outlet(nb::object self, nb::args, nb::kwargs) {
    nb::list rows = nb::list(self.attr("config_items"));
    for (nb::handle row : rows)
        row.attr("render")();
    frw::widget_release::replace_children(self.attr("config_outlet_for_items"), rows, self);
}

// ---- code panel and error output

void _render_code_outlet(nb::object self) {
    // The code as the user copies it: with the import lines it needs.
    nb::object code = self.attr("get_code")();
    code = frw::with_import_lines(self.attr("frame_manager"), code);
    nb::object copy = module_attr("ClipboardButton")(
        "copy_string"_a = code, "style"_a = "primary",
        "on_click"_a = frw::partial(module_attr("_copy_code_clicked"), self));
    bool show = truthy(module_attr("SHOW_CODE"));
    nb::object toggle = module_attr("Button")("description"_a = show ? "Hide code" : "Show code",
                                              "on_click"_a = self.attr("toggle_hide_or_show"));
    nb::list children;
    children.append(widgets().attr("HBox")(nb::make_tuple(copy, toggle)));
    if (show)
        children.append(self.attr("_get_widget_with_code")(code));
    frw::widget_release::replace_children(self.attr("code_outlet"), children, self);
}

void toggle_hide_or_show(nb::object self, nb::object) {
    nb::handle module = frw::own_module();
    module.attr("SHOW_CODE") = !truthy(module.attr("SHOW_CODE"));
    self.attr("_render_code_outlet")();
}

nb::object _get_widget_with_code(nb::object, nb::object code_string) {
    nb::object markdown =
        module_attr("Markdown")(nb::str("\n```python\n") + nb::borrow<nb::str>(nb::str(code_string)) +
                                nb::str("\n```\n"));
    nb::object output = widgets().attr("Output")();
    output.attr("append_display_data")(markdown);
    output.attr("add_class")("frondwise-output-wrap-text");
    return output;
}

nb::object _get_error_output(nb::object self, nb::object exception) {
    // A refusal says itself what to do.
    if (nb::isinstance(exception, module_attr("FrondwiseError")))
        return module_attr("error_widget")(exception);
    nb::object text = nb::str(exception);
    for (const char *marker : NONNUMERIC_AGGREGATION_TEXTS)
        if (truthy(text.attr("__contains__")(marker)))
            return module_attr("notification")(
                module_attr("ERROR_MESSAGE_NONNUMERIC_AGGREGATION"), "type"_a = "error");
    if (nb::isinstance(exception, nb::handle(PyExc_KeyError)) &&
        truthy(self.attr("_df_columns_did_change")())) {
        nb::object message = module_attr("notification")(
            module_attr("ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE"), "type"_a = "info");
        nb::object reset = module_attr("Button")(
            "description"_a = "Reset UI",
            "on_click"_a = frw::partial(module_attr("_reset_clicked"), self));
        return widgets().attr("VBox")(nb::make_tuple(message, reset));
    }
    if (nb::isinstance(exception, nb::handle(PyExc_ValueError)) &&
        truthy(text.attr("__contains__")("Grouper for")) &&
        truthy(text.attr("__contains__")("not 1-dimensional")))
        return module_attr("notification")(
            module_attr("ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS"), "type"_a = "error");
    return self.attr("_get_stacktrace")(exception);
}

// The failure, the code and the traceback, whose frames of the table's code
// show the line that ran there (the code's own failures go on in pandas').
nb::object _get_stacktrace(nb::object self, nb::object exception) {
    nb::object output = widgets().attr("Output")();
    output.attr("add_class")("frondwise-output-wrap-text");
    nb::object append = output.attr("append_stderr");
    append(STACKTRACE_INTRO);
    append("\n\n\n\n");
    append(nb::str(exception.type().attr("__name__")) + nb::str(": ") + nb::str(exception));
    append("\n\n\n\n");
    try {
        nb::object code = self.attr("get_code")();
        append("Code that produced the error:\n");
        append(RULE);
        append(code);
        append("\n\n\n\n");
    } catch (nb::python_error &e) {
        // The code block only helps; when the code cannot be written (the
        // rows hold what failed), the traceback below still tells.
        if (!e.matches(PyExc_Exception))
            throw;
    }
    append("Full stack trace:\n");
    append(RULE);
    append(formatted_traceback(self, exception));
    return output;
}

// ---- code and evaluation

// The Rows and Columns group by a categorical column: the code names the
// categories it keeps (those that occur, pandas' coming default), so that it
// gives one table, without a warning, on every pandas.
bool groups_by_a_category(nb::handle self) {
    nb::object df = self.attr("frame_manager").attr("get_current_df")();
    nb::object columns = df.attr("columns");
    nb::object category = module_attr("pd").attr("CategoricalDtype");
    for (nb::handle row : nb::list(self.attr("config_items"))) {
        if (!nb::isinstance(row, pivot_rows::MultipleColumnsKwargsItem.get()))
            continue;
        for (nb::handle label : row.attr("columns_list").attr("value"))
            if (truthy(columns.attr("__contains__")(label)) &&
                nb::isinstance(df[label].attr("dtype"), category))
                return true;
    }
    return false;
}

// Whether the whole number types of the values columns hold `value`, where
// the pivot keeps them: the probe's table cannot tell, since its missing
// cells made those columns float. The values columns are the chosen one, or
// else every column that is no key of the rows or columns.
bool values_types_hold(nb::handle self, nb::handle value) {
    nb::object df = self.attr("frame_manager").attr("get_current_df")();
    pivot_size::Form form = pivot_size::chosen_form(self, df);
    if (!pivot_size::is_one_of(form.aggregation, pivot_size::TYPE_KEEPING_AGGREGATIONS))
        return true;
    // numpy's whole number types only: a nullable one keeps <NA> in the
    // table, where a value after the pivot could not go either.
    nb::object numpy = frw::import("numpy");
    nb::object types = module_attr("pd").attr("api").attr("types");
    for (nb::handle item : df.attr("dtypes").attr("items")()) {
        nb::handle dtype = item[1];
        if (!pivot_size::is_values_column(form, item[0]) ||
            !nb::isinstance(dtype, numpy.attr("dtype")) ||
            !truthy(types.attr("is_integer_dtype")(dtype)))
            continue;
        nb::object range = numpy.attr("iinfo")(dtype);
        if (value < range.attr("min") || value > range.attr("max"))
            return false;
    }
    return true;
}

// The code of the table (the pivot, made a frame where it gives a Series,
// its missing cells filled) and the Styler calls of the method rows, which
// follow ".style": the code shown is the two joined, and the evaluation draws
// the Styler of a window of the table.
nb::object _get_code_parts(nb::object self) {
    nb::str kwargs_code(""), method_code("");
    nb::object fill_row = nb::none();
    for (nb::handle row : nb::list(self.attr("config_items"))) {
        if (!truthy(row.attr("is_valid")()))
            continue;
        if (nb::isinstance(row, pivot_rows::FillValue.get())) {
            fill_row = nb::borrow(row);
            continue;
        }
        if (truthy(row.attr("is_kwarg")()))
            kwargs_code = nb::borrow<nb::str>(kwargs_code + nb::str(row.attr("get_code")()));
        if (truthy(row.attr("is_method")()))
            method_code = nb::borrow<nb::str>(method_code + nb::str(row.attr("get_code")()));
    }
    nb::object name = self.attr("frame_manager").attr("get_current_df_name")();
    if (!is_usable_frame_name(name))
        frw::raise_frondwise_error(unusable_name_message(name));
    nb::object frame_code = self.attr("frame_manager").attr("get_current_df_source")()[0];
    if (groups_by_a_category(self))
        kwargs_code = nb::borrow<nb::str>(kwargs_code + nb::str(", observed=True"));
    bool series = truthy(self.attr("_pivot_grid_returns_a_series")(name, kwargs_code));
    // Missing cells take the typed value in the pivot itself where pandas can
    // fill it there; otherwise after it, where pandas widens a column's type
    // instead of warning (or, in a later pandas, failing). The probe's table
    // tells which.
    nb::str fill_code("");
    if (!fill_row.is_none()) {
        FrameSource source = frame_source(self);
        source.names["pd"] = module_attr("pd");
        nb::object table = probe(source.names, source.code, kwargs_code);
        nb::object value_code = pivot_rows::textfield_item::value_code(fill_row);
        nb::object value = frw::from("ast", "literal_eval")(value_code);
        if ((table.is_none() || pivot_fills_with(table, value)) &&
            (!is_whole_number(value) || values_types_hold(self, value)))
            kwargs_code = nb::borrow<nb::str>(kwargs_code + nb::str(fill_row.attr("get_code")()));
        else
            fill_code = nb::borrow<nb::str>(nb::str(".where(pd.notna, ") +
                                            nb::borrow<nb::str>(value_code) + nb::str(")"));
    }
    nb::object code = nb::str("pd.pivot_table(") + nb::borrow<nb::str>(nb::str(frame_code)) +
                      kwargs_code + nb::str(")");
    if (series)
        code = code + nb::str(".to_frame(name='value')");
    return nb::make_tuple(code + fill_code, method_code);
}

nb::object get_code(nb::object self) {
    nb::object parts = self.attr("_get_code_parts")();
    return parts[0] + nb::str(".style") + parts[1];
}

bool _pivot_grid_returns_a_series(nb::object self, nb::object df_name, nb::object kwargs_code) {
    nb::dict names = copy_of_symbols(self);
    names["pd"] = module_attr("pd");
    names[df_name] = self.attr("frame_manager").attr("get_current_df")();
    return nb::isinstance(probe(names, df_name, kwargs_code), module_attr("pd").attr("Series"));
}

void update_output(nb::object self, nb::args, nb::kwargs) {
    nb::list rendered = nb::borrow<nb::list>(self.attr("rendered_config_classes"));
    nb::object columns = module_attr("Columns"), rows = module_attr("Rows");
    nb::object message;
    if (!truthy(rendered.attr("__contains__")(columns)) &&
        !truthy(rendered.attr("__contains__")(rows))) {
        message = module_attr("notification")("Please add the property 'Columns' or 'Rows'");
    } else {
        nb::object name = self.attr("frame_manager").attr("get_current_df_name")();
        if (!is_usable_frame_name(name))
            message =
                module_attr("notification")(unusable_name_message(name), "type"_a = "refusal");
    }
    // Whatever the result area shows next takes the next render id, a message
    // as much as a new evaluation: a job still under way writes nothing then.
    frw::Holding held(self.attr("_publish_lock"));
    nb::object render_id = nb::object(self.attr("_current_render_id")) + nb::int_(1);
    self.attr("_current_render_id") = render_id;
    namespace wr = frw::widget_release;
    if (message.is_valid()) {
        wr::replace_children(self.attr("pivot_outlet"),
                             nb::make_tuple(message, self.attr("big_spacer")), self);
        wr::replace_children(self.attr("code_outlet"), nb::list(), self);
        return;
    }
    wr::replace_children(self.attr("pivot_outlet"),
                         nb::make_tuple(widgets().attr("HTML")("Loading ..."),
                                        self.attr("big_spacer")),
                         self);
    nb::object job = frw::partial(module_attr("_evaluate_and_update"), self);
    module_attr("execute_asynchronously")(job, render_id);
}

// ---- rendering, frame changes, usage details

void reset_view(nb::object self) {
    self.attr("initialize_view")();
    self.attr("render")();
}

void render(nb::object self) {
    self.attr("set_title")("Pivot Table");
    self.attr("set_content")(self.attr("top_notification_outlet"),
                             self.attr("config_outlet_for_items"),
                             self.attr("config_outlet_for_search"), self.attr("code_outlet"),
                             self.attr("pivot_outlet"));
    self.attr("update_output")();
    self.attr("_update_top_notification_outlet")();
}

bool _df_columns_did_change(nb::object self) {
    nb::object df = self.attr("frame_manager").attr("get_current_df")();
    nb::object current = frw::builtin("list")(df.attr("columns"));
    return !current.equal(self.attr("old_df_columns"));
}

void _update_top_notification_outlet(nb::object self) {
    nb::list children;
    if (truthy(self.attr("_df_columns_did_change")())) {
        children.append(module_attr("notification")(
            "The columns of the dataframe did change. You might want to reset the UI:"));
        children.append(module_attr("Button")(
            "Reset UI", "on_click"_a = frw::partial(module_attr("_reset_clicked"), self)));
        children.append(widgets().attr("HTML")("<br>"));
    }
    frw::widget_release::replace_children(self.attr("top_notification_outlet"), children, self);
}

nb::dict get_metainfos(nb::object self) {
    nb::dict infos;
    for (nb::handle row : self.attr("config_items"))
        infos[nb::str("pivot_grid_config_") + nb::str(row.type().attr("__name__"))] = true;
    return infos;
}

// Drives the form as a user would: the search adds the row, the row's
// dropdown takes the columns and asks for a refresh.
void set_columns_of(nb::object self, const char *config_name, nb::object column_names) {
    self.attr("config_search").attr("value") = module_attr(config_name);
    nb::object row = self.attr("config_items")[-1];
    row.attr("columns_list").attr("value") = column_names;
}

void test_set_columns(nb::object self, nb::object column_names) {
    set_columns_of(self, "Columns", column_names);
}

void test_set_rows(nb::object self, nb::object row_names) {
    set_columns_of(self, "Rows", row_names);
}

} // namespace pivot_grid

void define_PivotGrid(nb::module_ &m) {
    namespace p = pivot_grid;
    frw::ClassBuilder(m, "PivotGrid", module_attr("TabViewable"), "A view to create a PivotGrid")
        .def("__init__", &p::init)
        .def("initialize_view", &p::initialize_view)
        .def("_render_config_search", &p::_render_config_search,
             "focus_after_init"_a.none() = false)
        .def("_config_search_changed", &p::_config_search_changed, "_"_a.none() = nb::none())
        .def("remove_config", &p::remove_config, "item"_a.none())
        .def("_add_config", &p::_add_config, "config_class"_a.none(),
             "was_added_automatically"_a.none() = false)
        .def("_render_config_outlet", &p::_render_config_outlet)
        .def("_render_code_outlet", &p::_render_code_outlet)
        .def("toggle_hide_or_show", &p::toggle_hide_or_show, "button"_a.none() = nb::none())
        .def("_get_widget_with_code", &p::_get_widget_with_code, "code_string"_a.none())
        .def("_get_error_output", &p::_get_error_output, "exception"_a.none())
        .def("_get_stacktrace", &p::_get_stacktrace, "exception"_a.none())
        .def("_get_code_parts", &p::_get_code_parts)
        .def("get_code", &p::get_code)
        .def("_pivot_grid_returns_a_series", &p::_pivot_grid_returns_a_series, "df_name"_a.none(),
             "kwargs_code"_a.none())
        .def("update_output", &p::update_output)
        .def("reset_view", &p::reset_view)
        .def("render", &p::render)
        .def("_df_columns_did_change", &p::_df_columns_did_change)
        .def("_update_top_notification_outlet", &p::_update_top_notification_outlet)
        .def("get_metainfos", &p::get_metainfos)
        .def("test_set_columns", &p::test_set_columns, "column_names"_a.none())
        .def("test_set_rows", &p::test_set_rows, "row_names"_a.none())
        .finish(&PivotGrid);
}

void import_names(nb::module_ &m) {
    m.attr("pd") = frw::import("pandas");
    m.attr("traceback") = frw::import("traceback");
    m.attr("textwrap") = frw::import("textwrap");
    m.attr("widgets") = frw::import("ipywidgets");
    m.attr("Markdown") = frw::from("IPython.display", "Markdown");
    nb::object utils = frw::import("frondwise.helper.utils");
    for (const char *name :
         {"string_to_code", "typed_text_to_code", "log_action", "log_error"})
        m.attr(name) = utils.attr(name);
    m.attr("TabViewable") = frw::from("frondwise.helper.ui_framework", "TabViewable");
    m.attr("execute_asynchronously") =
        frw::from("frondwise.helper.executor", "execute_asynchronously");
    m.attr("notification") = frw::from("frondwise.helper.gui_outlets", "notification");
    m.attr("error_widget") = frw::from("frondwise.helper.gui_outlets", "error_widget");
    m.attr("FrondwiseError") = frw::from("frondwise.helper.error", "FrondwiseError");
    m.attr("Multiselect") = frw::from("frondwise.widgets.dropdown_select", "Multiselect");
    m.attr("Singleselect") = frw::from("frondwise.widgets.dropdown_select", "Singleselect");
    m.attr("Text") = frw::from("frondwise.widgets.text", "Text");
    m.attr("CloseButton") = frw::from("frondwise.widgets.glyph_button", "CloseButton");
    m.attr("ClipboardButton") = frw::from("frondwise.widgets.clipboard_button", "ClipboardButton");
    m.attr("Button") = frw::from("frondwise.widgets.button", "Button");
}

// The error texts are written indented, with a line break on each side, and
// stored dedented and stripped.
void bind_constants(nb::module_ &m) {
    m.attr("CONFIG_TYPE_KWARGS") = "kwargs";
    m.attr("CONFIG_TYPE_METHOD") = "code";
    m.attr("LABEL_WIDTH") = "180px";
    m.attr("SHOW_CODE") = true;
    nb::object dedent = m.attr("textwrap").attr("dedent");
    auto text = [&](const char *raw) { return dedent(nb::str(raw)).attr("strip")(); };
    m.attr("ERROR_MESSAGE_NONNUMERIC_AGGREGATION") = text(ERROR_MESSAGE_NONNUMERIC_AGGREGATION);
    m.attr("ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE") =
        text(ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE);
    m.attr("ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS") =
        text(ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS);
}

// The size check of an evaluation on the frame as the view's code reads it:
// the figures of the table as a dict (rows, columns and the bytes of the
// table, of computing it, of showing it and of the code's relabelling of
// the user's frame); with `count_rows`, the Rows' combinations are counted
// also where a table as long as the frame fits.
nb::dict refuse_tables_beyond_memory(nb::object view, bool count_rows) {
    nb::object fm = view.attr("frame_manager");
    pivot_size::Cost cost = pivot_size::refuse_tables_beyond_memory(
        view, fm.attr("get_current_df")(),
        relabelling_of_source(fm, fm.attr("get_current_df_source")()), count_rows);
    nb::dict figures;
    figures["rows"] = cost.rows;
    figures["columns"] = cost.columns;
    figures["table"] = cost.table;
    figures["pivot"] = cost.pivot;
    figures["drawing"] = cost.drawing;
    figures["relabelling"] = cost.relabelling;
    figures["needed"] = cost.needed();
    return figures;
}

void define_functions(nb::module_ &m) {
    m.attr("_delete_row_clicked") =
        nb::cpp_function(&pivot_rows::delete_clicked, nb::name("_delete_row_clicked"));
    m.attr("_reset_clicked") = nb::cpp_function(&reset_clicked, nb::name("_reset_clicked"));
    m.attr("_copy_code_clicked") =
        nb::cpp_function(&copy_clicked, nb::name("_copy_code_clicked"));
    m.def("_refuse_tables_beyond_memory", &refuse_tables_beyond_memory, "view"_a.none(),
          "count_rows"_a = false,
          "Refuses a pivot table of the view that would not fit in the memory left to compute "
          "and show it; else returns its figures.");
    m.attr("_evaluate_and_update") = nb::cpp_function(
        &evaluate_and_update, nb::name("_evaluate_and_update"), "view"_a.none(),
        "render_id"_a.none());
}

} // namespace

NB_MODULE(pivot_grid, m) {
    frw::init_module(m);
    import_names(m);
    bind_constants(m);
    define_functions(m);
    pivot_rows::define_ConfigItem(m);
    pivot_rows::define_text_rows(m);
    pivot_rows::define_column_rows(m);
    pivot_rows::define_choice_rows(m);
    m.attr("PIVOT_CONFIGS") = pivot_rows::pivot_configs();
    define_PivotGrid(m);
}
