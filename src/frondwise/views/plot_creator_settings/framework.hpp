// The chart builder's framework: the block base, the result renderer, the
// refresh note, the configuration selector, the figure-code record, the
// configuration families, the configuration base, sampling and the exports.
// Every function here fills the namespace of one class of the creation table
// in plot_creator_settings.cpp; the classes reach each other and the module's
// constants through the module's attributes, read at each use.
#pragma once

#include "figure_widgets.hpp"
#include "frw.hpp"
#include "widget_release.hpp"

#include <cctype>
#include <string>
#include <vector>

namespace pcs {

using frw::module_attr;
using frw::truthy;

inline nb::object widgets() { return module_attr("widgets"); }
inline nb::object cls_of(const char *name) { return module_attr(name); }
inline nb::object Code() { return module_attr("Code"); }

// The one callback of every input: the chart builder rebuilds the figure.
// Bound to its block with functools.partial; the widget is ignored.
inline void request_update(nb::object block, nb::args) {
    block.attr("plot_creator").attr("request_figure_update")();
}
inline nb::object update_callback(nb::handle block) {
    return frw::partial(nb::cpp_function(&request_update), block);
}

// A checkbox in the package's look whose every change asks for an update.
inline nb::object update_checkbox(nb::handle block, bool value, const char *description) {
    // Flush with the block's dropdown, not indented as if it had a label.
    nb::object box = widgets().attr("Checkbox")("value"_a = value, "description"_a = description,
                                                "indent"_a = false);
    box.attr("add_class")("frondwise-checkbox");
    box.attr("observe")(update_callback(block), "names"_a = "value");
    return box;
}

// A typed number is written into the code as typed, so it must be a number
// literal there: an optional sign, then an ASCII literal that Python reads
// as an int (or, when floats are allowed, a finite float). So nan, inf, 007,
// non-ASCII digits and a literal followed by a comment ("5#") are refused
// here rather than breaking the chart code.
inline nb::object typed_number(nb::handle text, bool floats_allowed) {
    nb::str stripped = nb::str(text.attr("strip")());
    if (!truthy(stripped.attr("isascii")()) || nb::len(stripped) == 0)
        return nb::none();
    std::string body = nb::cast<std::string>(stripped);
    bool negative = body[0] == '-';
    if (body[0] == '+' || body[0] == '-')
        body.erase(0, 1);
    if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.'))
        return nb::none();
    for (char c : body)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '+' &&
            c != '-')
            return nb::none();
    nb::object number;
    try {
        number = frw::import("ast").attr("literal_eval")(nb::str(body.c_str()));
    } catch (nb::python_error &) {
        return nb::none();
    }
    bool is_int = nb::isinstance<nb::int_>(number) && !nb::isinstance<nb::bool_>(number);
    bool is_float = nb::isinstance<nb::float_>(number);
    if (!(is_int || (floats_allowed && is_float)))
        return nb::none();
    if (is_float && !truthy(frw::import("math").attr("isfinite")(number)))
        return nb::none();
    return negative ? nb::object(number.attr("__neg__")()) : number;
}

// The list as Python prints it: each column name as its literal.
inline nb::object printed(nb::handle values) { return nb::repr(frw::builtin("list")(values)); }

// ---------------------------------------------------------------- PlotCreatorBlock

namespace block {

inline frw::ClassRef PlotCreatorBlock;

inline void delete_clicked(nb::object self, nb::args) {
    self.attr("plot_creator").attr("remove_config")(self);
}

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict rest = frw::fresh_dict(kwargs);
    nb::object plot_creator = frw::pop(rest, "plot_creator", nb::none());
    nb::object focus = frw::pop(rest, "focus_after_init", nb::bool_(false));
    frw::super(PlotCreatorBlock, self).attr("__init__")(*args, **rest);
    self.attr("plot_creator") = plot_creator;
    self.attr("focus_after_init") = focus;
    self.attr("add_class")("frondwise-overflow-visible");
    self.attr("add_tag")(self.type().attr("__name__"));
    nb::object w = widgets();
    self.attr("name_label") = w.attr("HTML")(
        self.attr("name"), "layout"_a = w.attr("Layout")("width"_a = module_attr("LABEL_WIDTH")));
    self.attr("name_label").attr("add_class")("frondwise-chart-block-label");
    self.attr("delete_button") = module_attr("CloseButton")(
        "on_click"_a = frw::partial(nb::cpp_function(&delete_clicked), self));
    self.attr("needs_to_be_refreshed_label") =
        module_attr("notification")("!", "type"_a = "warning");
    self.attr("needs_to_be_refreshed_label").attr("add_class")("frondwise-chart-block-mark");
}

inline void set_content(nb::object self, nb::args embeddables, nb::kwargs kwargs) {
    frw::Params p("PlotCreatorBlock.set_content", nb::tuple(), kwargs,
                  {{"show_name_label", nb::bool_(false)},
                   {"show_delete_button", nb::bool_(false)},
                   {"show_not_supported_label", nb::bool_(false)},
                   {"width", nb::none()}},
                  0, false);
    nb::object w = widgets();
    nb::object box = p["width"].is_none()
                         ? w.attr("VBox")(embeddables)
                         : w.attr("VBox")(embeddables,
                                          "layout"_a = w.attr("Layout")("width"_a = p["width"]));
    box.attr("add_class")("frondwise-overflow-visible");
    box.attr("add_class")("frondwise-chart-block-content");
    nb::list row;
    if (truthy(p["show_name_label"]))
        row.append(self.attr("name_label"));
    row.append(box);
    if (truthy(p["show_delete_button"]))
        row.append(self.attr("delete_button"));
    if (truthy(self.attr("show_needs_to_be_refreshed_label")))
        row.append(self.attr("needs_to_be_refreshed_label"));
    if (truthy(p["show_not_supported_label"])) {
        nb::object note = w.attr("HTML")(
            nb::str("not supported by ") +
            nb::str(self.attr("plot_creator").attr("get_figure_type_name")()));
        note.attr("add_class")("frondwise-chart-block-mark");
        row.append(note);
    }
    nb::object hbox = w.attr("HBox")(row);
    hbox.attr("add_class")("frondwise-overflow-visible");
    hbox.attr("add_class")("frondwise-chart-block-row");
    frw::from("frondwise.widgets.block_manager", "Block").attr("set_content")(self, hbox);
}

inline void fill(frw::ClassBuilder &b) {
    b.attr("name", nb::str("TO BE OVERRIDEN"))
        .attr("show_needs_to_be_refreshed_label", nb::bool_(false))
        .def("__init__", &init)
        .def("set_content", &set_content);
}

} // namespace block

// ---------------------------------------------------------------- ResultRenderer

namespace renderer {

inline frw::ClassRef ResultRenderer;

inline nb::object return_none(nb::object) { return nb::none(); }

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(ResultRenderer, self).attr("__init__")(*args, **kwargs);
    nb::object w = widgets();
    self.attr("final_code") = nb::str("");
    self.attr("result_name") = nb::str("");
    self.attr("result_object") = nb::none();
    self.attr("_current_render_id") = nb::int_(0);
    self.attr("_publish_lock") = frw::new_lock();
    self.attr("result_outlet") = w.attr("VBox")();
    self.attr("code_outlet") = w.attr("VBox")();
    nb::list breaks;
    for (int i = 0; i < 20; ++i)
        breaks.append(w.attr("HTML")("<br>"));
    self.attr("big_spacer") = w.attr("VBox")(breaks);
    // Its first figure would wait seconds for plotly's widget class.
    frw::figures::load_figure_widget_class_ahead();
}

inline void render(nb::object self) {
    self.attr("set_content")(self.attr("code_outlet"), self.attr("result_outlet"),
                             "width"_a = "100%");
}

// Every change of the result area takes the next request number: a render
// still under way for an earlier request then publishes nothing.
inline nb::object next_render_id(nb::handle self) {
    nb::object render_id = nb::object(self.attr("_current_render_id")) + nb::int_(1);
    self.attr("_current_render_id") = render_id;
    return render_id;
}

inline bool is_current(nb::handle self, nb::handle render_id) {
    return nb::object(self.attr("_current_render_id")).equal(render_id);
}

// The figure widget the result area shows, or None.
inline nb::object shown_figure(nb::handle self) {
    nb::object children = self.attr("result_outlet").attr("children");
    if (nb::len(children) == 0)
        return nb::none();
    nb::object first = children[0];
    return frw::figures::is_figure_widget(first) ? first : nb::none();
}

// What keeps the widgets the renderer shows, for the release of those it
// no longer shows: its chart builder (which holds the renderer, and the
// notes it has the renderer show), or the renderer itself where it has
// none. The renderer's own parts (the spacer below the loading line) stay
// open also where its chart builder does not hold it.
inline nb::object holder(nb::handle self) {
    nb::object plot_creator = nb::getattr(self, "plot_creator", nb::none());
    return plot_creator.is_none() ? nb::borrow(self) : plot_creator;
}

// The result area shows `children`; what it showed and nothing keeps any
// longer (a figure widget that another took the place of, the loading line,
// a note, a stack trace) is closed, in the kernel and in every page, a
// figure widget once no page shows it (frw::figures::replace_children).
inline void show_in_result_area(nb::handle self, nb::handle children) {
    frw::figures::replace_children(self.attr("result_outlet"), children, holder(self), self);
}

// A note in place of the figure: no code stands behind it, so the code panel
// is emptied too.
inline void show_embeddable(nb::object self, nb::object embeddable) {
    frw::Holding held(self.attr("_publish_lock"));
    next_render_id(self);
    self.attr("final_code") = nb::str("");
    show_in_result_area(self, nb::make_tuple(embeddable));
    frw::widget_release::replace_children(self.attr("code_outlet"), nb::tuple(), holder(self));
}

// While it lives, `exception` is the exception being handled, as inside a
// Python `except` block: traceback.format_exc() reads it, and an exception
// raised meanwhile takes it as its __context__.
class Handling {
  public:
    explicit Handling(nb::handle exception) {
        PyErr_GetExcInfo(&type_, &value_, &tb_);
        nb::object tb = exception.attr("__traceback__");
        PyErr_SetExcInfo(Py_NewRef((PyObject *) Py_TYPE(exception.ptr())),
                         Py_NewRef(exception.ptr()), tb.is_none() ? nullptr : tb.release().ptr());
    }
    ~Handling() { PyErr_SetExcInfo(type_, value_, tb_); }
    Handling(const Handling &) = delete;
    Handling &operator=(const Handling &) = delete;

  private:
    PyObject *type_ = nullptr, *value_ = nullptr, *tb_ = nullptr;
};

// The background render. The figure widget shown takes the new figure in
// place (frw::figures::show_in_place): the page gets what changed (the
// layout alone for a title, the traces too for another column or figure
// type), not plotly's script and every point of a new widget, which it
// would load and evaluate for each edit.
inline void _try_to_render_code(nb::object self, nb::object render_id, nb::object on_exception) {
    // A chart given back (its tab closed, its interface released) gets nothing built.
    if (frw::widget_release::is_released(holder(self)))
        return;
    nb::object result = nb::none();
    nb::object in_place = nb::none(); // the shown widget that takes the figure `result`
    if (is_current(self, render_id)) {
        try {
            nb::object fm = self.attr("plot_creator").attr("frame_manager");
            nb::object symbols = fm.attr("symbols").attr("copy")();
            // The code reads the frame from the name under which the user's
            // namespace holds it (see FrameManager.get_current_df_source).
            nb::object source = fm.attr("get_current_df_source")();
            symbols[fm.attr("get_current_df_name")()] = source[1];
            nb::object value = module_attr("exec_code")(
                "code"_a = self.attr("final_code"), "symbols"_a = symbols,
                "result_name"_a = self.attr("result_name"), "manipulate_symbols"_a = false);
            // A figure that the code made serves as it is: a copy of it
            // would validate every point again (70 ms for 336,776 dates
            // as text). Any other result (a figure's dict) becomes one.
            nb::object Figure = module_attr("go").attr("Figure");
            nb::object figure = value.type().is(Figure) ? value : Figure(value);
            nb::object shown = shown_figure(self);
            // A figure that takes its box's width and one of a fixed width
            // are drawn with different settings: a change between them
            // needs a new widget.
            if (!shown.is_none() && frw::figures::fits_its_box(shown.attr("layout")) ==
                                        frw::figures::fits_its_box(figure.attr("layout"))) {
                in_place = shown;
                result = figure;
            } else {
                result = frw::figures::widget_of(figure);
            }
        } catch (nb::python_error &e) {
            if (!e.matches(PyExc_Exception))
                throw;
            nb::object exception = nb::borrow(e.value());
            Handling first(exception);
            bool panel = false;
            try {
                result = on_exception(exception);
            } catch (nb::python_error &second) {
                // The panel's trace then covers the handler's failure, which
                // keeps the chart's failure as its context.
                nb::object failure = nb::borrow(second.value());
                if (failure.attr("__context__").is_none())
                    failure.attr("__context__") = exception;
                Handling handled(failure);
                result = self.attr("_get_stacktrace")(exception);
                panel = true;
            }
            if (!panel &&
                (result.is_none() || truthy(module_attr("env").attr("SHOW_RAW_EXCEPTIONS"))))
                result = self.attr("_get_stacktrace")(exception);
        }
    }
    frw::Holding held(self.attr("_publish_lock"));
    if (!is_current(self, render_id)) {
        // A newer request owns the result area: a widget made for this one
        // (a figure, a note, a stack trace) is never shown.
        if (in_place.is_none())
            frw::figures::close_dropped(result, holder(self), self);
        return;
    }
    if (!in_place.is_none()) {
        if (shown_figure(self).is(in_place) && frw::figures::show_in_place(in_place, result)) {
            show_in_result_area(self, nb::make_tuple(in_place));
            return;
        }
        result = frw::figures::widget_of(result);
    }
    show_in_result_area(self, nb::make_tuple(result));
    frw::widget_release::give_back_if_released(holder(self), result);
}

// While a figure is shown it stays, with the loading line below it, until
// the new result replaces it: the next figure then updates it where it
// stands (the browser keeps the drawn figure; a box keeps the views of its
// leading children).
inline void show_code_result(nb::object self, nb::object code, nb::object result_name,
                             nb::object on_exception) {
    nb::object render_id;
    {
        frw::Holding held(self.attr("_publish_lock"));
        render_id = next_render_id(self);
        self.attr("final_code") = module_attr("textwrap").attr("dedent")(code).attr("strip")();
        self.attr("result_name") = result_name;
        nb::object loading = widgets().attr("HTML")("Loading ...");
        nb::object shown = shown_figure(self);
        show_in_result_area(self, shown.is_none() ? nb::make_tuple(loading, self.attr("big_spacer"))
                                                  : nb::make_tuple(shown, loading));
        self.attr("_render_code_outlet")();
    }
    module_attr("execute_asynchronously")(self.attr("_try_to_render_code"), render_id,
                                          on_exception);
}

inline nb::object _get_stacktrace(nb::object self, nb::object exception) {
    nb::object out = widgets().attr("Output")();
    out.attr("add_class")("frondwise-output-wrap-text");
    nb::object err = out.attr("append_stderr");
    err(nb::str("{}: {}").format(exception.type().attr("__name__"), nb::str(exception)));
    err("\n\n\n\n");
    try {
        nb::object code = self.attr("_get_full_code")();
        err("Code that produced the error:\n");
        err("-----------------------------\n");
        err(code);
        err("\n\n\n\n");
    } catch (nb::python_error &) {
        // The panel's code section is a courtesy: the error itself and its
        // stack trace follow whatever went wrong here.
    }
    err("Full stack trace:\n");
    err("-----------------------------\n");
    err(module_attr("traceback").attr("format_exc")());
    return out;
}

inline nb::object _get_full_code(nb::object self) { return self.attr("final_code"); }

inline void toggle_hide_or_show(nb::object self, nb::args) {
    nb::handle module = frw::own_module();
    module.attr("SHOW_CODE") = nb::bool_(!truthy(module.attr("SHOW_CODE")));
    self.attr("_render_code_outlet")();
}

inline void _render_code_outlet(nb::object self) {
    nb::object code = self.attr("_get_full_code")();
    bool show = truthy(module_attr("SHOW_CODE"));
    nb::object copy = module_attr("ClipboardButton")("copy_string"_a = code, "style"_a = "primary");
    nb::object toggle = module_attr("Button")(
        "description"_a = show ? "Hide code" : "Show code",
        "on_click"_a = frw::partial(nb::cpp_function(&toggle_hide_or_show), self));
    nb::list children;
    children.append(widgets().attr("HBox")(nb::make_tuple(copy, toggle)));
    if (show)
        children.append(self.attr("_get_code_widget")(code));
    // The panel it showed before (its buttons, its listing) is closed.
    frw::widget_release::replace_children(self.attr("code_outlet"), frw::builtin("tuple")(children),
                                          holder(self));
}

inline nb::object _get_code_widget(nb::object, nb::object code_string) {
    nb::object out = widgets().attr("Output")();
    out.attr("append_display_data")(
        module_attr("Markdown")(nb::str("```python\n") + nb::str(code_string) + nb::str("\n```")));
    out.attr("add_class")("frondwise-output-wrap-text");
    return out;
}

inline void fill(frw::ClassBuilder &b) {
    nb::object default_on_exception = nb::cpp_function(&return_none, nb::name("on_exception"),
                                                       "exception"_a.none());
    b.def("__init__", &init)
        .def("render", &render)
        .def("show_embeddable", &show_embeddable, "embeddable"_a.none())
        .def("_try_to_render_code", &_try_to_render_code, "render_id"_a.none(),
             "on_exception"_a.none())
        .def("show_code_result", &show_code_result, "code"_a, "result_name"_a.none(),
             "on_exception"_a.none() = default_on_exception)
        .def("_get_stacktrace", &_get_stacktrace, "exception"_a.none())
        .def("_get_full_code", &_get_full_code)
        .def("_render_code_outlet", &_render_code_outlet)
        .def("_get_code_widget", &_get_code_widget, "code_string"_a.none());
}

} // namespace renderer

// ---------------------------------------------------------------- DfOutdatedNote

namespace outdated_note {

inline void refresh_clicked(nb::object self, nb::args) {
    self.attr("plot_creator").attr("refresh_ui")();
}

inline void render(nb::object self) {
    if (!truthy(self.attr("plot_creator").attr("df_is_outdated"))) {
        self.attr("set_content")();
        return;
    }
    nb::object button = module_attr("Button")(
        "description"_a = "Refresh UI", "style"_a = "primary",
        "on_click"_a = frw::partial(nb::cpp_function(&refresh_clicked), self));
    self.attr("set_content")(
        module_attr("notification")("The DataFrame did change which influences the figure and "
                                    "configurations. Therefore, the user interface needs to be "
                                    "refreshed.",
                                    "type"_a = "warning"),
        button);
}

inline void fill(frw::ClassBuilder &b) { b.def("render", &render); }

} // namespace outdated_note

// ---------------------------------------------------------------- ConfigurationSelector

namespace selector {

inline frw::ClassRef ConfigurationSelector;

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(ConfigurationSelector, self).attr("__init__")(*args, **kwargs);
    self.attr("config_type") =
        module_attr("Multiselect")("placeholder"_a = "Search properties", "width"_a = "xl",
                                   "on_change"_a = self.attr("_selected_config"));
}

inline void _selected_config(nb::object self, nb::object) {
    nb::object dropdown = self.attr("config_type");
    nb::object chosen = dropdown.attr("value");
    if (nb::len(chosen) == 0)
        return;
    nb::object config_class = chosen[0];
    dropdown.attr("value") = nb::list();
    self.attr("plot_creator").attr("config_got_selected")(config_class);
}

inline void _set_options(nb::object self) {
    nb::object pc = self.attr("plot_creator");
    nb::list options;
    for (nb::handle cls : pc.attr("get_figure_type")().attr("get_all_supported_configs")()) {
        if (!truthy(pc.attr("config_can_be_selected_by_user")(cls)))
            continue;
        nb::dict option;
        option["label"] = cls.attr("name");
        option["value"] = cls;
        option["description"] = cls.attr("description");
        options.append(option);
    }
    self.attr("config_type").attr("options") = options;
}

inline void render(nb::object self) {
    self.attr("_set_options")();
    self.attr("set_content")(self.attr("config_type"), "show_name_label"_a = true);
}

inline void fill(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Add property"))
        .def("__init__", &init)
        .def("_selected_config", &_selected_config, "_"_a.none())
        .def("_set_options", &_set_options)
        .def("render", &render);
}

} // namespace selector

// ---------------------------------------------------------------- the record and families

inline nb::object str_to_list(nb::object value) {
    if (nb::isinstance<nb::list>(value))
        return value;
    if (nb::isinstance<nb::str>(value)) {
        nb::list one;
        one.append(value);
        return std::move(one);
    }
    frw::raise_value_error(nb::str("Did expect a str or a list but got {} instead.")
                               .format(nb::str(value.type())));
}

inline void list_of_str(nb::object, nb::object, nb::object value) {
    for (nb::handle item : value)
        if (!nb::isinstance<nb::str>(item))
            frw::raise_value_error(nb::str("All items have to be str but got {} instead")
                                       .format(nb::str(item.type())));
}

inline void bind_str_to_list(nb::module_ &m) {
    m.def("str_to_list", &str_to_list, "value"_a.none(),
          "A list as it is; a str as a one-item list; ValueError for anything else.");
}
inline void bind_list_of_str(nb::module_ &m) {
    m.def("list_of_str", &list_of_str, "instance"_a.none(), "attribute"_a.none(),
          "value"_a.none(), "ValueError at the first item that is not a str.");
}

namespace record {

inline nb::object _create_new_list(nb::object) { return nb::list(); }

inline void fill(frw::ClassBuilder &b) {
    nb::object attr = module_attr("attr");
    nb::object method = nb::cpp_function(&_create_new_list, nb::name("_create_new_list"),
                                         nb::is_method());
    for (const char *field : {"kwargs", "df_adjustments", "figure_adjustments", "imports"}) {
        nb::object ib = attr.attr("ib")("converter"_a = module_attr("str_to_list"),
                                        "validator"_a = module_attr("list_of_str"));
        ib.attr("default")(method);
        b.attr(field, ib);
    }
    b.attr("_create_new_list", method);
}

// attrs makes the class a keyword-only record; Code is the same class.
inline void make_record(nb::module_ &m) {
    nb::object cls = module_attr("attr").attr("s")("kw_only"_a = true)(m.attr("PlotlyFigureCode"));
    m.attr("PlotlyFigureCode") = cls;
}
inline void bind_code(nb::module_ &m) { m.attr("Code") = m.attr("PlotlyFigureCode"); }

} // namespace record

inline bool belongs_to_any_family(nb::handle config_class) {
    return nb::hasattr(config_class, "apply_family_state") &&
           nb::hasattr(config_class, "config_family") &&
           !nb::object(config_class.attr("config_family")).is_none();
}

inline bool same_family(nb::handle a, nb::handle b) {
    return belongs_to_any_family(a) && belongs_to_any_family(b) &&
           nb::object(a.attr("config_family")).equal(b.attr("config_family"));
}

inline void bind_family_functions(nb::module_ &m) {
    m.def("config_class_belongs_to_any_family",
          [](nb::object c) { return belongs_to_any_family(c); }, "config_class"_a.none(),
          "Whether the class has apply_family_state and a config_family that is not None.");
    m.def("config_classes_belong_to_same_family",
          [](nb::object a, nb::object b) { return same_family(a, b); }, "class_a"_a.none(),
          "class_b"_a.none(), "Whether both classes belong to one configuration family.");
}

namespace family {

inline void apply_family_state(nb::object, nb::object) { frw::raise_not_implemented(); }

inline void fill_interface(frw::ClassBuilder &b) {
    b.attr("config_family", nb::none())
        .def("apply_family_state", &apply_family_state, "config"_a.none());
}

inline void member_hook(nb::object) {}

// A direct subclass of ConfigFamily is a family base: it takes its family
// name and a hook that leaves its members alone.
inline void config_family_hook(nb::object config_class) {
    config_class.attr("config_family") =
        nb::str("{}.{}").format(config_class.attr("__module__"), config_class.attr("__name__"));
    config_class.attr("__init_subclass__") = frw::builtin("classmethod")(
        nb::cpp_function(&member_hook, nb::name("__init_subclass__"), "subclass"_a.none()));
}

inline void fill_config_family(frw::ClassBuilder &b) {
    b.def_classmethod("__init_subclass__", &config_family_hook, "config_class"_a.none());
}

inline void fill_y_axis_family(frw::ClassBuilder &) {}

inline void update_state_based_on_new_df(nb::object) { frw::raise_not_implemented(); }
inline nb::object get_columns(nb::object) { frw::raise_not_implemented(); }

inline void fill_dataframe_config(frw::ClassBuilder &b) {
    b.def("update_state_based_on_new_df", &update_state_based_on_new_df)
        .def("get_columns", &get_columns);
}

} // namespace family

// ---------------------------------------------------------------- Configuration

namespace configuration {

inline frw::ClassRef Configuration;

inline nb::object get_code(nb::object) { frw::raise_not_implemented(); }
inline nb::object is_valid(nb::object) { frw::raise_not_implemented(); }
inline void init_configuration(nb::object) {}

inline void subclass_hook(nb::object subclass) {
    frw::super(Configuration, subclass).attr("__init_subclass__")();
    if (nb::object(subclass.attr("name")).is_none())
        subclass.attr("name") = subclass.attr("__name__");
    if (nb::object(subclass.attr("description")).is_none())
        subclass.attr("description") = nb::str("");
}

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(Configuration, self).attr("__init__")(*args, **kwargs);
    self.attr("add_tag")("Configuration");
    self.attr("init_configuration")();
}

inline void set_content(nb::object self, nb::args embeddables, nb::kwargs kwargs) {
    frw::Params p("Configuration.set_content", nb::tuple(), kwargs,
                  {{"show_name_label", nb::none()},
                   {"show_delete_button", nb::none()},
                   {"show_not_supported_label", nb::none()}},
                  0, true);
    nb::object name_label = p["show_name_label"];
    nb::object delete_button = p["show_delete_button"];
    nb::object not_supported = p["show_not_supported_label"];
    if (name_label.is_none())
        name_label = nb::bool_(true);
    if (not_supported.is_none())
        not_supported = nb::bool_(!truthy(self.attr("plot_creator")
                                              .attr("get_figure_type")()
                                              .attr("supports_config")(self)));
    if (delete_button.is_none())
        delete_button = nb::bool_(!truthy(self.attr("plot_creator")
                                              .attr("get_figure_type")()
                                              .attr("requires_config")(self)));
    nb::dict rest = p.rest();
    rest["show_name_label"] = name_label;
    rest["show_delete_button"] = delete_button;
    rest["show_not_supported_label"] = not_supported;
    block::PlotCreatorBlock.get().attr("set_content")(self, *embeddables, **rest);
}

inline void figure_type_did_change(nb::object self) {
    nb::object pc = self.attr("plot_creator");
    nb::object figure_type = pc.attr("get_figure_type")();
    bool supported = truthy(figure_type.attr("supports_config")(self));
    nb::object replacement =
        figure_type.attr("maybe_get_supported_config_class_from_same_family")(self);
    bool in_family = truthy(self.attr("_belongs_to_a_config_family")());
    if (in_family && !supported && !replacement.is_none()) {
        nb::object fresh = replacement("plot_creator"_a = pc);
        fresh.attr("apply_family_state")(self);
        fresh.attr("render")();
        pc.attr("replace_config")(self, fresh);
        return;
    }
    self.attr("render")();
}

inline void df_did_change(nb::object self) {
    if (!truthy(self.attr("_depends_on_df_state")()))
        return;
    self.attr("show_needs_to_be_refreshed_label") = nb::bool_(true);
    self.attr("render")();
}

inline void adjust_to_new_df(nb::object self) {
    if (!truthy(self.attr("_depends_on_df_state")()))
        return;
    self.attr("update_state_based_on_new_df")();
    self.attr("show_needs_to_be_refreshed_label") = nb::bool_(false);
    self.attr("render")();
}

inline bool _depends_on_df_state(nb::object self) {
    return truthy(frw::builtin("issubclass")(self.type(), module_attr("DataframeConfig")));
}

inline bool _belongs_to_a_config_family(nb::object self) {
    return belongs_to_any_family(self.type());
}

inline bool is_similar_to(nb::object cls, nb::object config) {
    nb::object other = truthy(module_attr("inspect").attr("isclass")(config)) ? config
                                                                               : nb::borrow(config.type());
    bool same = other.is(cls);
    bool family = same_family(cls, other);
    return same || family;
}

inline void fill(frw::ClassBuilder &b) {
    b.attr("name", nb::none())
        .attr("description", nb::none())
        .attr("show_in_config_selector", nb::bool_(true))
        .attr("can_be_added_multiple_times", nb::bool_(false))
        .def("get_code", &get_code)
        .def("is_valid", &is_valid)
        .def("init_configuration", &init_configuration)
        .def_classmethod("__init_subclass__", &subclass_hook, "subclass"_a.none())
        .def("__init__", &init)
        .def("set_content", &set_content)
        .def("figure_type_did_change", &figure_type_did_change)
        .def("df_did_change", &df_did_change)
        .def("adjust_to_new_df", &adjust_to_new_df)
        .def("_depends_on_df_state", &_depends_on_df_state)
        .def("_belongs_to_a_config_family", &_belongs_to_a_config_family)
        .def_classmethod("is_similar_to", &is_similar_to, "cls"_a.none(), "config"_a.none());
}

} // namespace configuration

// ---------------------------------------------------------------- Sampling

namespace sampling {

inline void init_configuration(nb::object self) {
    self.attr("recommend_sampling") = self.attr("_recommend_sampling")();
    self.attr("user_accepts_sampling") = nb::bool_(true);
}

inline nb::object _recommend_sampling(nb::object self) {
    nb::object df = self.attr("plot_creator").attr("frame_manager").attr("get_current_df")();
    nb::object rows = df.attr("shape")[0];
    nb::object limit = module_attr("get_option")("plotly.row_limit");
    return nb::bool_(rows > limit);
}

inline void _remove_sampling(nb::object self, nb::args) {
    self.attr("user_accepts_sampling") = nb::bool_(false);
    self.attr("render")();
    self.attr("plot_creator").attr("force_figure_update")();
}

inline bool active(nb::handle self) {
    return truthy(self.attr("user_accepts_sampling")) && truthy(self.attr("recommend_sampling"));
}

inline void render(nb::object self) {
    self.attr("recommend_sampling") = self.attr("_recommend_sampling")();
    nb::object w = widgets();
    nb::object box;
    if (active(self)) {
        nb::object limit = module_attr("get_option")("plotly.row_limit");
        nb::object shown = frw::builtin("format")(limit, ",");
        nb::object message = nb::str("Your dataframe has more than ") + nb::str(shown) +
                             nb::str(" rows which can lead to long loading times for the plots. "
                                     "Therefore, we randomly sampled ") +
                             nb::str(shown) +
                             nb::str(" rows. If you want you can remove the sampling. "
                                     "Alternatively, you might want to filter or aggregate the "
                                     "data manually before plotting it.");
        nb::object button = module_attr("Button")(
            "description"_a = "Remove sampling",
            "on_click"_a = frw::partial(nb::cpp_function(&_remove_sampling), self));
        box = w.attr("VBox")(nb::make_tuple(
            module_attr("notification")(message, "type"_a = "warning"), button,
            w.attr("HTML")("<br>")));
    } else {
        box = w.attr("VBox")();
    }
    self.attr("set_content")(box, "show_name_label"_a = false, "show_delete_button"_a = false,
                             "show_not_supported_label"_a = false);
}

inline nb::object get_code(nb::object self) {
    if (!active(self))
        return Code()("df_adjustments"_a = nb::list());
    nb::object option = module_attr("get_option");
    return Code()("df_adjustments"_a = nb::str(".sample(n=") +
                                        nb::str(option("plotly.row_limit")) +
                                        nb::str(", replace=False, random_state=") +
                                        nb::str(option("global.random_seed")) +
                                        nb::str(").sort_index()"));
}

inline bool is_valid(nb::object) { return true; }

inline void fill(frw::ClassBuilder &b) {
    b.attr("show_in_config_selector", nb::bool_(false))
        .def("init_configuration", &init_configuration)
        .def("_recommend_sampling", &_recommend_sampling)
        .def("_remove_sampling", &_remove_sampling)
        .def("render", &render)
        .def("get_code", &get_code)
        .def("is_valid", &is_valid);
}

} // namespace sampling

// ---------------------------------------------------------------- exports

namespace exports {

inline nb::object file_input(nb::handle self, nb::object placeholder) {
    return module_attr("Text")("value"_a = "", "placeholder"_a = placeholder,
                               "focus_after_init"_a = true, "width"_a = "xl",
                               "on_submit"_a = update_callback(self));
}

inline void image_init_configuration(nb::object self) {
    nb::object html = widgets().attr("HTML");
    self.attr("info") = html("Supported file types are png, jpeg, svg, pdf, webp, eps");
    self.attr("info_enter") = html("Press ENTER button to execute");
    self.attr("file_name") = file_input(self, nb::str("File name e.g. fig.png"));
}

inline void json_init_configuration(nb::object self) {
    nb::object html = widgets().attr("HTML");
    nb::object extension = self.attr("_file_extension");
    self.attr("info") = html(nb::str("The file should end with ") + nb::str(extension));
    self.attr("info_enter") = html("Press ENTER button to execute");
    self.attr("file_name") = file_input(self, nb::str("File name e.g. fig") + nb::str(extension));
}

inline void render(nb::object self) {
    self.attr("set_content")(self.attr("file_name"), self.attr("info_enter"), self.attr("info"));
}

inline nb::str file_literal(nb::handle self) {
    return nb::str(module_attr("string_to_code")(self.attr("file_name").attr("value")));
}

inline nb::object image_get_code(nb::object self) {
    return Code()("figure_adjustments"_a = nb::str(module_attr("FIGURE")) +
                                            nb::str(".write_image(") + file_literal(self) +
                                            nb::str(")"));
}

// The item brings its own import: it runs on its own wherever it is copied.
inline nb::object json_get_code(nb::object self) {
    return Code()("figure_adjustments"_a = nb::str("import plotly.io as pio\npio.write_json(") +
                                            nb::str(module_attr("FIGURE")) + nb::str(", ") +
                                            file_literal(self) + nb::str(")"));
}

inline bool is_valid(nb::object self) {
    return !nb::object(self.attr("file_name").attr("value")).equal(nb::str(""));
}

inline void fill_image(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Figure: export as static image"))
        .attr("description", nb::str("Save image as png, jpeg, jpg, svg, pdf, web, eps"))
        .attr("can_be_added_multiple_times", nb::bool_(true))
        .def("init_configuration", &image_init_configuration)
        .def("render", &render)
        .def("get_code", &image_get_code)
        .def("is_valid", &is_valid);
}

inline void fill_json(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Figure: export as JSON file"))
        .attr("description", nb::str("Save .json file"))
        .attr("_file_extension", nb::str(".json"))
        .def("init_configuration", &json_init_configuration)
        .def("render", &render)
        .def("get_code", &json_get_code)
        .def("is_valid", &is_valid);
}

inline void fill_plotly_file(frw::ClassBuilder &b) {
    b.attr("name", nb::str("Figure: export as .plotly file"))
        .attr("description", nb::str("Save figure for plotly chart editor"))
        .attr("_file_extension", nb::str(".plotly"));
}

} // namespace exports

} // namespace pcs
