// What the frame manager shows of its history: the exported code of all
// steps (with their descriptions as comments), the live export into the
// notebook cell, and the step history view.
#pragma once

#include "frame_manager_cell.hpp"

namespace frame_manager {

// A description as comment lines: tags stripped, entities unescaped, every
// line break of the text starting a new comment line, control characters
// written as escapes so that none can break the code around it, and so are
// characters without a UTF-8 form (a lone surrogate of a column name), which
// would keep the code from being compiled or saved at all. Descriptions
// escape the text they show, so a `<` of the user's text is an entity here
// and survives the tag stripper.
inline nb::object description_comment(nb::handle description) {
    nb::object text = module_attr("remove_html_tags")(description);
    text = frw::import("html").attr("unescape")(text);
    nb::dict table;
    for (int c = 0; c < 32; ++c)
        if (c != '\t')
            table[nb::int_(c)] = nb::str("\\x{:02x}").format(c);
    table[nb::int_(127)] = nb::str("\\x7f");
    nb::object comment = nb::str("# Step: ");
    const char *next_line = "";
    for (nb::handle line : text.attr("splitlines")()) {
        nb::object text_line = line.attr("translate")(table)
                                   .attr("encode")("utf-8", "backslashreplace")
                                   .attr("decode")("utf-8");
        comment = comment + nb::str(next_line) + text_line + nb::str("\n");
        next_line = "# ";
    }
    if (*next_line == '\0')
        comment = comment + nb::str("\n");
    return comment;
}

// ---------------------------------------------- a frame the cell displayed

// The Python that IPython runs for a cell: its own syntax (magics, shell
// commands) turned into calls, line for line where it can. Without IPython
// the cell is plain Python.
inline nb::object cell_as_python(nb::object code) {
    nb::object manager;
    try {
        manager = frw::from("IPython.core.inputtransformer2", "TransformerManager")();
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ImportError))
            throw;
        return code;
    }
    return manager.attr("transform_cell")(code);
}

// The last statement of `text` as Python parses it, or None where it does not.
inline nb::object last_statement(nb::object text) {
    try {
        nb::object body = frw::import("ast").attr("parse")(cell_as_python(text)).attr("body");
        return length(body) == 0 ? nb::none() : item(body, -1);
    } catch (nb::python_error &e) {
        // Code that does not parse (an unfinished edit, a cell magic of
        // another language) has no statement to bind.
        if (!e.matches(PyExc_Exception))
            throw;
        return nb::none();
    }
}

// A frame that a cell displayed as its value, held by no variable, gets its
// name from the cell's own code: the cell's last expression is bound to it.
// Returns the cell's code with that binding in place (the line `load()`
// becomes `df_2 = load()`, every other character stays as the user wrote it)
// and the binding alone (`df_2 = load()`); None where the cell's last
// statement is no expression, or the code cannot be read, or the binding
// would change what the expression is.
inline nb::object name_cell_result(nb::object code, nb::object name) {
    if (!nb::isinstance<nb::str>(code) || !frw::is_code_name(name) ||
        frw::shadows_code_names(name))
        return nb::none();
    nb::object ast = frw::import("ast");
    nb::object last = last_statement(code);
    if (last.is_none() || !is_instance(last, ast.attr("Expr")))
        return nb::none();
    // The statement's lines must be the user's own, unchanged by IPython.
    nb::object python = cell_as_python(code);
    nb::list lines = nb::borrow<nb::list>(code.attr("split")("\n"));
    nb::list python_lines = nb::borrow<nb::list>(python.attr("split")("\n"));
    long first = nb::cast<long>(last.attr("lineno")) - 1;
    long end = nb::cast<long>(last.attr("end_lineno"));
    if (end > length(lines) || end > length(python_lines))
        return nb::none();
    for (long i = first; i < end; ++i)
        if (!lines[i].equal(python_lines[i]))
            return nb::none();
    // Column offsets count UTF-8 bytes.
    nb::object line = lines[first];
    nb::object head = line.attr("encode")("utf-8", "surrogatepass")[nb::slice(
        nb::none(), last.attr("col_offset"), nb::none())];
    nb::object column = frw::builtin("len")(head.attr("decode")("utf-8", "surrogatepass"));
    nb::object binding = name + nb::str(" = ");
    lines[first] = line[nb::slice(nb::none(), column, nb::none())] + binding +
                   line[nb::slice(column, nb::none(), nb::none())];
    nb::object named = nb::str("\n").attr("join")(lines);
    nb::object definition = binding + ast.attr("get_source_segment")(python, last);
    // Either text must end in an assignment of the very expression.
    nb::object dump = ast.attr("dump");
    nb::object target = dump(ast.attr("Name")(name, ast.attr("Store")()));
    for (nb::object text : {named, definition}) {
        nb::object statement = last_statement(text);
        if (statement.is_none() || !is_instance(statement, ast.attr("Assign")) ||
            length(statement.attr("targets")) != 1 ||
            !dump(item(statement.attr("targets"), 0)).equal(target) ||
            !dump(statement.attr("value")).equal(dump(last.attr("value"))))
            return nb::none();
    }
    return nb::make_tuple(named, definition);
}

// What the live export tells the cell about that binding: the cell's code
// as the frame manager knows it with the binding in place, and the binding
// alone; None for a frame whose name needs no binding (or while the cell's
// code is not known yet).
inline nb::object cell_binding(nb::handle self) {
    nb::object code = self.attr("_initial_user_code");
    if (!truthy(self.attr("cell_result")) || !nb::isinstance<nb::str>(code) || length(code) == 0)
        return nb::none();
    return name_cell_result(code, self.attr("_original_df_name"));
}

// The normalisation of the initial frame and every step's code, flat,
// without the import lines.
inline nb::object steps_code(nb::handle self) {
    nb::object replace = module_attr("replace_code_placeholder");
    nb::object code = self.attr("_maybe_add_initial_normalization_code")(nb::str(""));
    code = replace(code, "old_df_name"_a = self.attr("_original_df_name"));
    bool descriptions =
        truthy(module_attr("get_option")("global.export_transformation_descriptions"));
    for (nb::handle step : nb::list(history(self))) {
        nb::object record = record_of(step);
        nb::object flat = flat_step_code(record["code"]);
        nb::object step_code = replace(flat + nb::str("\n"),
                                       "old_df_name"_a = record["old_df_name"],
                                       "new_df_name"_a = record["new_df_name"]);
        if (descriptions)
            step_code = description_comment(record["description"]) + step_code + nb::str("\n");
        code = code + step_code;
    }
    return code;
}

namespace methods {

inline nb::object get_transformations_code(nb::object self) {
    return frw::with_import_lines(self, steps_code(self));
}

inline void update_live_code_export(nb::object self) {
    self.attr("_update_jupyter_cell")();
    self.attr("_maybe_update_user_symbols")();
}

// The grid that carries the manager's block to the browser: the grid of the
// interface that displayed the cell, drawn in the cell before any frame could
// be loaded into it, else the manager's own. A loaded frame writes its block
// as it loads, when the browser may not have drawn its own grid yet, and a
// message to a grid without a view in the cell is lost.
inline nb::object cell_carrier(nb::handle self) {
    nb::object owner = cell_owner(self);
    nb::object wrangler = owner.is_none() ? nb::none() : owner.attr("wrangler");
    if (wrangler.is_none())
        wrangler = self.attr("wrangler");
    return wrangler.attr("grid");
}

// The message tells the browser which block of the cell is this manager's
// (`block_key`) and which blocks belong to the same interface, in the order
// they stand (`cell_keys`); any other block in the cell is an earlier run's.
inline void _update_jupyter_cell(nb::object self) {
    nb::object code = nb::str("");
    if (truthy(self.attr("show_live_code_export"))) {
        // The imports go first: the setup code (a loader's) may need them too.
        code = self.attr("_setup_code") + steps_code(self);
        if (length(code) != 0)
            code = frw::with_import_lines(self, code);
        code = block_code(self, code);
    }
    if (self.attr("wrangler").is_none())
        return;
    nb::dict message;
    message["type"] = "frw_live_code_export";
    message["code_export"] = code;
    message["initial_user_code"] = self.attr("_initial_user_code");
    nb::object binding = cell_binding(self);
    if (!binding.is_none()) {
        message["named_user_code"] = binding[0];
        message["name_definition"] = binding[1];
    }
    message["block_key"] = self.attr("block_key");
    message["cell_keys"] = frw::builtin("list")(self.attr("_cell").attr("keys"));
    cell_carrier(self).attr("send")(message);
    block_written(self, code);
}

// ------------------------------------------------ the step history view

inline nb::object render_steps(nb::object self) {
    nb::object widgets = module_attr("widgets");
    if (!user_added_transformations(self) && !truthy(self.attr("_df_was_normalized")()))
        return widgets.attr("HTML")("Currently, there is nothing to show. Please add some "
                                    "transformations");
    nb::object descriptions = nb::list();
    descriptions = self.attr("_maybe_add_normalization_descriptions")(descriptions);
    descriptions = self.attr("_maybe_add_user_transformation_descriptions")(descriptions);
    return widgets.attr("VBox")(descriptions);
}

// Whether the newest entry of the history is a step with its form. A step
// run again as a new step leaves a frozen record at its older place; when
// Undo makes that record the newest, there is no form to edit it with (the
// form belongs to the newer entry, now in the redo list).
inline bool newest_step_has_a_form(nb::handle self) {
    return user_added_transformations(self) && nb::hasattr(item(history(self), -1), "add_to");
}

inline void log_edit_click(nb::object) {
    module_attr("log_action")("general", "HistoryView", "click edit last transformation button");
}

inline nb::object _maybe_add_user_transformation_descriptions(nb::object self,
                                                              nb::object descriptions) {
    nb::object HTML = module_attr("widgets").attr("HTML");
    nb::list added;
    if (truthy(self.attr("_df_was_normalized")()) && user_added_transformations(self))
        added.append(HTML("<b>Manual user transformations:</b>"));
    for (nb::handle step : nb::list(history(self)))
        added.append(HTML(record_of(step)["description"]));
    if (truthy(self.attr("undo_is_possible")()) && newest_step_has_a_form(self)) {
        nb::object edit_button = module_attr("Button")(
            "description"_a = "Edit last step", "icon"_a = "pencil", "style"_a = "primary");
        edit_button.attr("on_click")(nb::cpp_function(&log_edit_click));
        edit_button.attr("on_click")(self.attr("_open_edit_last_transformation"));
        added.append(edit_button);
    }
    descriptions += added;
    return descriptions;
}

inline void _open_edit_last_transformation(nb::object self, nb::args, nb::kwargs) {
    // A click on an outdated view: nothing to open, or nowhere to open it, or
    // the frame the newest step would run on again is no longer held.
    nb::object wrangler = self.attr("wrangler");
    if (wrangler.is_none() || !user_added_transformations(self) ||
        !penultimate_frame_is_held(self) || !newest_step_has_a_form(self))
        return;
    item(history(self), -1).attr("add_to")(wrangler.attr("side_window_outlet"));
}

inline nb::object _maybe_add_normalization_descriptions(nb::object self, nb::object descriptions) {
    nb::object HTML = module_attr("widgets").attr("HTML");
    const char *const lines[] = {"Normalize series via converting to dataframe",
                                 "Normalize columns via flattening multi-index columns",
                                 "Normalize row index via reset",
                                 "Normalize column names via converting them into strings",
                                 "Normalize column names via renaming duplicate names"};
    nb::list added;
    if (truthy(self.attr("_df_was_normalized")()))
        added.append(HTML("<b>Automatic dataframe normalization:</b>"));
    for (int i = 0; i < 5; ++i)
        if (truthy(self.attr(FLAGS[i])))
            added.append(HTML(lines[i]));
    descriptions += added;
    return descriptions;
}

} // namespace methods

} // namespace frame_manager
