// PlotCreator: the chart builder tab. The user picks a figure type, fills its
// required blocks (axes, ...) and adds properties from the catalog of
// frondwise.views.plot_creator_settings; every change writes plotly express
// code from the valid blocks and draws it in the background.
#include "frw.hpp"
#include "widget_release.hpp"

#include <sstream>

namespace {

using frw::module_attr;
using frw::truthy;

// Filled by finish() in the define_ functions below; make_figure_type instantiates through
// FigureType, and init and df_did_change reach the base class through PlotCreator.
frw::ClassRef FigureType, PlotCreator;

// Reads the module attribute that NB_MODULE sets at import, so every call sees the settings module
// as the module currently holds it.
nb::object settings() { return module_attr("settings"); }
nb::object widgets() { return frw::import("ipywidgets"); }

// Exact type identity: an instance of a subclass of `cls` does not count, which is why a family
// member that a figure type does not list is treated as unsupported.
bool is_exactly(nb::handle config, nb::handle cls) { return config.type().is(cls); }

// ---------------------------------------------------------------- figure types

// A figure type: the plotly express function, the blocks it requires and the
// configurations it offers. Support is tested by the exact class, so that a
// family member that the type does not list is swapped for one it lists.
namespace figure_type {

// Both class collections are copied into new lists, so any iterable is accepted and later changes
// to the caller's sequence do not reach the type.
void init(nb::object self, nb::object name, nb::object function, nb::object required,
          nb::object supported) {
    self.attr("name") = name;
    self.attr("function") = function;
    self.attr("required_configs") = frw::builtin("list")(required);
    self.attr("supported_configs") = frw::builtin("list")(supported);
}

// Hands out a fresh list on each call, so a caller that edits the result leaves supported_configs
// as it was.
nb::object get_all_supported_configs(nb::object self) {
    return frw::builtin("list")(self.attr("supported_configs"));
}

// True when `config` is an instance of exactly one of `classes`; this is the test behind both
// supports_config and requires_config.
bool listed(nb::handle classes, nb::handle config) {
    for (nb::handle cls : classes)
        if (is_exactly(config, cls))
            return true;
    return false;
}

bool supports_config(nb::object self, nb::object config) {
    return listed(self.attr("supported_configs"), config);
}

bool requires_config(nb::object self, nb::object config) {
    return listed(self.attr("required_configs"), config);
}

// Walks supported_configs in their offered order and returns the first class that the settings
// module places in the same family as the config's type, or None when none does.
nb::object maybe_get_supported_config_class_from_same_family(nb::object self, nb::object config) {
    nb::object same = settings().attr("config_classes_belong_to_same_family");
    for (nb::handle cls : self.attr("supported_configs"))
        if (truthy(same(cls, config.type())))
            return nb::borrow(cls);
    return nb::none();
}

} // namespace figure_type

// Every argument accepts None, so Python callers may pass None for any of them.
void define_FigureType(nb::module_ &m) {
    namespace f = figure_type;
    frw::ClassBuilder(m, "FigureType", frw::builtin("object"),
                      "A chart kind of the chart builder: its plotly express function, the "
                      "configurations it requires and those it supports, in the order offered.")
        .def("__init__", &f::init, "name"_a.none(), "function"_a.none(), "required"_a.none(),
             "supported"_a.none())
        .def("get_all_supported_configs", &f::get_all_supported_configs)
        .def("supports_config", &f::supports_config, "config"_a.none())
        .def("requires_config", &f::requires_config, "config"_a.none())
        .def("maybe_get_supported_config_class_from_same_family",
             &f::maybe_get_supported_config_class_from_same_family, "config"_a.none())
        .finish(&FigureType);
}

// label, plotly express function, required blocks, catalog classes left out
struct FigureRow {
    // Text shown in the figure-type dropdown.
    const char *label;
    // Name of the plotly express function; an empty string means the figure has no express call.
    const char *function;
    // Comma-separated names of settings classes; split() drops empty pieces, so "" yields no
    // names.
    const char *required;
    // Comma-separated names of catalog classes that make_figure_type never offers for this figure
    // type.
    const char *excluded;
};

// The order of rows is the order of the dropdown, and the first row (scatter) becomes the default
// figure type in init.
const FigureRow kFigureTypes[] = {
    {"scatter", "scatter", "XAxis,YAxisWithSingleColumn", ""},
    {"line", "line", "XAxisWithMaybeSortColumn,YAxisWithMultipleColumns", ""},
    {"bar", "bar", "XAxis,YAxisWithMultipleColumns", ""},
    {"histogram", "histogram", "XAxis", ""},
    {"box", "box", "YAxisWithMultipleColumns", ""},
    {"violin", "violin", "YAxisWithMultipleColumns", ""},
    {"strip", "strip", "YAxisWithMultipleColumns", ""},
    {"area", "area", "XAxisWithMaybeSortColumn,YAxisWithMultipleColumns", ""},
    {"pie", "pie", "PiechartSectorValue", "TreemapSectorSize"},
    {"treemap", "treemap", "TreemapHierarchy", "PiechartSectorValue,PiechartSectorLabel"},
    // plotly express takes `opacity` here but fails on it when it draws
    {"density_heatmap", "density_heatmap", "XAxis,YAxisWithSingleColumn", "ColorOpacity"},
    {"scatter_3d", "scatter_3d", "XAxis,YAxisWithSingleColumn,ZAxis", ""},
    {"scatter_matrix", "scatter_matrix", "FigureSelectColumns", ""},
    // no express function: an empty figure that the candlestick trace fills
    {"candlestick", "", "CandlestickProperties", ""},
};

// Properties without a `kwarg` of their own, offered after the keyword
// properties wherever the express function takes `keyword` (every figure type
// when it is null), those of axes only on figures with a 2-D x axis, those
// naming `only_on` only on that figure type.
struct LayoutRow {
    const char *name;
    const char *keyword;
    // Only for figure types outside kWithout2dAxes.
    bool needs_2d_axes = false;
    // Null offers the property on any figure type; otherwise it is offered only where the row's
    // function name matches.
    const char *only_on = nullptr;
};
// Appended in this order after the catalog's keyword configurations and before the exports, and
// without the family check those pass through.
const LayoutRow kLayoutProperties[] = {
    {"ColorScaleType", "color"},
    {"ColorContinuousTheme", "color_continuous_scale"},
    {"ColorDiscreteTheme", "color_discrete_sequence"},
    {"LineTypeTheme", "line_dash_sequence"},
    {"MarkTheme", "symbol_sequence"},
    {"ColorStyleForDiscreteValue", "color_discrete_map"},
    {"LineTypeStyleForValue", "line_dash_map"},
    {"MarkStyleForValue", "symbol_map"},
    {"FigureColumnLabels", "labels"},
    {"FigureCategoryOrders", "category_orders"},
    {"FigureAutoSize", nullptr},
    {"LegendTitle", nullptr},
    {"XAxisCategoryOrder", nullptr, true},
    {"XAxisType", nullptr, true},
    {"XAxisRangeSlider", nullptr, true},
    {"XAxisDefaultDateRangeSelectors", nullptr, true},
    {"ShapeDrawRectangle", nullptr, true},
    {"ShapeDrawLine", nullptr, true},
    {"XAxisRotateAxisLabels", nullptr, true},
    {"YAxisRotateAxisLabels", nullptr, true},
    {"ZAxisRotateAxisLabels", nullptr, false, "scatter_3d"},
    {"XAxisLinearScale", nullptr, true},
    {"YAxisLinearScale", nullptr, true},
    {"ZAxisLinearScale", nullptr, false, "scatter_3d"},
    {"XAxisLogScale", nullptr, true},
    {"YAxisLogScale", nullptr, true},
    {"ZAxisLogScale", nullptr, false, "scatter_3d"},
    {"XAxisDistanceBetweenTicks", nullptr, true},
    {"YAxisDistanceBetweenTicks", nullptr, true},
    {"ZAxisDistanceBetweenTicks", nullptr, false, "scatter_3d"},
    {"XAxisTitle", nullptr, true},
    {"YAxisAxisTitle", nullptr, true},
    {"ZAxisAxisTitle", nullptr, false, "scatter_3d"},
    {"TreemapHint", nullptr, false, "treemap"},
    {"TreemapAggregationFunctionHint", nullptr, false, "treemap"},
    {"Animation_DemandTest", nullptr},
};

// Figure types without a 2-D x axis: sectors, or a 3-D scene.
const char *const kWithout2dAxes[] = {"pie", "treemap", "scatter_3d"};

// Configurations that every figure type offers after its own.
const char *const kExports[] = {"FigureExportAsStaticImage", "FigureExportAsJSON",
                                "FigureExportAsPlotlyFile"};

// Splits at commas and drops empty pieces: "" gives no names and "a,,b" gives {"a", "b"}.
std::vector<std::string> split(const char *names) {
    std::vector<std::string> out;
    std::stringstream in(names);
    std::string name;
    while (std::getline(in, name, ','))
        if (!name.empty())
            out.push_back(name);
    return out;
}

// Linear search; the lists it searches hold a few names at most.
bool contains(const std::vector<std::string> &names, const std::string &name) {
    for (const auto &n : names)
        if (n == name)
            return true;
    return false;
}

// The catalog's keyword configurations that `function` accepts, in catalog
// order: one member per family, none that repeats a required keyword.
nb::object make_figure_type(const FigureRow &row) {
    // Each call inspects the express function's signature and scans the whole settings module, and
    // init runs this once for every row.
    nb::object s = settings();
    // A figure without an express call takes none of the express keywords.
    nb::object parameters =
        *row.function ? frw::import("inspect")
                            .attr("signature")(frw::import("plotly.express").attr(row.function))
                            .attr("parameters")
                      : nb::object(nb::dict());
    nb::object same_family = s.attr("config_classes_belong_to_same_family");
    nb::object Configuration = s.attr("Configuration");
    // Names in required and excluded are settings attributes; a name missing from the module
    // raises AttributeError here.
    std::vector<std::string> required = split(row.required), excluded = split(row.excluded);
    nb::list required_classes, supported;
    nb::list taken_kwargs;
    // Required classes open the supported list in row order, and their keywords (None where they
    // have none) are recorded as taken, so no catalog configuration can pass the same keyword a
    // second time.
    for (const auto &name : required) {
        nb::object cls = s.attr(name.c_str());
        required_classes.append(cls);
        supported.append(cls);
        taken_kwargs.append(nb::getattr(cls, "kwarg", nb::none()));
    }
    // Sampling follows the required classes, so family_taken also keeps out any catalog class of
    // Sampling's family.
    supported.append(s.attr("Sampling"));
    // Checks against everything accepted so far, so when several catalog classes share a family,
    // only the first one met in the module's definition order gets in.
    auto family_taken = [&](nb::handle cls) {
        for (nb::handle other : supported)
            if (truthy(same_family(other, cls)))
                return true;
        return false;
    };
    // A module's __dict__ keeps definition order, and that order is the order in which the
    // catalog's classes are offered.
    for (auto [key, cls] : nb::borrow<nb::dict>(s.attr("__dict__"))) {
        std::string name = nb::cast<std::string>(key);
        // Skips non-classes, classes that are not Configuration subclasses, hidden ones, required
        // or excluded ones, and those whose family is already represented.
        if (!PyType_Check(cls.ptr()) || !truthy(frw::builtin("issubclass")(cls, Configuration)) ||
            !truthy(cls.attr("show_in_config_selector")) || contains(required, name) ||
            contains(excluded, name) || family_taken(cls))
            continue;
        bool accepted;
        // Offered only where the express function takes line_shape; it does not go through the
        // keyword bookkeeping.
        if (name == "LineAddMarkers") {
            // It sets the traces' mode: for figures of lines.
            accepted = truthy(parameters.attr("__contains__")("line_shape"));
        } else {
            // A class without its own kwarg is offered only if kLayoutProperties lists it.
            if (!nb::hasattr(cls, "kwarg"))
                continue;
            nb::object kwarg = cls.attr("kwarg");
            // The "TO BE OVERRIDEN" text marks a kwarg that was never set and counts as no
            // keyword. A keyword already taken blocks later classes even from another family.
            accepted = !kwarg.equal(nb::str("TO BE OVERRIDEN")) &&
                       truthy(parameters.attr("__contains__")(kwarg)) &&
                       !truthy(taken_kwargs.attr("__contains__")(kwarg));
            if (accepted)
                taken_kwargs.append(kwarg);
        }
        if (accepted)
            supported.append(cls);
    }
    // False only for pie, treemap and scatter_3d. Candlestick's empty function matches none of
    // them, so it keeps the axis properties.
    bool has_2d_axes = true;
    for (const char *function : kWithout2dAxes)
        has_2d_axes = has_2d_axes && std::string(function) != row.function;
    // For candlestick the parameters are an empty dict, so it gets only the rows whose keyword is
    // null.
    for (const LayoutRow &layout : kLayoutProperties)
        if ((!layout.keyword || truthy(parameters.attr("__contains__")(layout.keyword))) &&
            (!layout.needs_2d_axes || has_2d_axes) &&
            (!layout.only_on || std::string(layout.only_on) == row.function))
            supported.append(s.attr(layout.name));
    // The exports always close the list, so every figure type ends with the same three entries.
    for (const char *name : kExports)
        supported.append(s.attr(name));
    // The FigureType instance gets the required classes alone, plus the full supported list, which
    // starts with those same classes.
    return FigureType.get()(nb::str(row.label), nb::str(row.function), required_classes,
                            supported);
}

// ---------------------------------------------------------------- PlotCreator

namespace plot_creator {

// Names the chart code binds itself; a frame under one of them would be lost.
const char *const kCodeNames[] = {"px", "go", "df_plot", "fig", "pio"};

// Runs `fn` with figure updates held back, then draws once: a construction,
// a figure-type change or a refresh is one update, however many blocks asked
// for one meanwhile. Re-entrant: only the outermost hold draws.
template <typename Fn> void holding_updates(nb::handle self, Fn &&fn) {
    // The counter lives on the Python object, so nested holds from blocks that call back into the
    // creator share it. Example: init holds (1), and a nested hold goes to 2 and back to 1 without
    // drawing; only the outer hold, on reaching 0, draws.
    self.attr("_updates_held") = nb::int_(nb::cast<long>(self.attr("_updates_held")) + 1);
    try {
        fn();
    } catch (...) {
        // On failure the hold is undone without drawing, so a later update is not blocked forever
        // by a leftover count.
        self.attr("_updates_held") = nb::int_(nb::cast<long>(self.attr("_updates_held")) - 1);
        throw;
    }
    long held = nb::cast<long>(self.attr("_updates_held")) - 1;
    self.attr("_updates_held") = nb::int_(held);
    if (held == 0)
        self.attr("_update_figure")();
}

// The block is told its creator and whether to take focus, and it is rendered before the caller
// places it.
nb::object new_block(nb::handle self, nb::handle cls, bool focus) {
    nb::object block = cls("plot_creator"_a = self, "focus_after_init"_a = focus);
    block.attr("render")();
    return block;
}

// Missing required blocks are inserted at the front in required order, and position advances only
// on an insert. Example: required [XAxis, YAxis] with configs [YAxis block, Color block] gives
// [XAxis, YAxis, Color]. Presence is by exact class, so a subclass instance does not satisfy a
// requirement.
void add_missing_required_configs(nb::handle self) {
    nb::list configs = nb::borrow<nb::list>(self.attr("configs"));
    long position = 0;
    for (nb::handle cls : self.attr("_figure_type").attr("required_configs")) {
        bool present = false;
        for (nb::handle config : configs)
            present = present || is_exactly(config, cls);
        if (!present)
            configs.insert(position++, new_block(self, cls, false));
    }
}

void figure_type_chosen(nb::object self, nb::object dropdown);

// The base __init__ must set frame_manager; without it the builder refuses to start.
void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(PlotCreator, self).attr("__init__")(*args, **kwargs);
    if (self.attr("frame_manager").is_none())
        frw::raise_frondwise_error(
            "The chart builder needs a dataframe: create it with <code>df=...</code> or "
            "<code>frame_manager=...</code>.");
    nb::object s = settings();
    // Cleared again by refresh_ui and set by df_did_change.
    self.attr("df_is_outdated") = false;
    // Must exist before the first holding_updates and before any block calls
    // request_figure_update.
    self.attr("_updates_held") = nb::int_(0);
    nb::list types, options;
    // Every figure type is built eagerly, so the dropdown offers them in kFigureTypes order with
    // the FigureType objects as values.
    for (const FigureRow &row : kFigureTypes) {
        nb::object type = make_figure_type(row);
        types.append(type);
        options.append(nb::make_tuple(type.attr("name"), type));
    }
    self.attr("figure_types") = types;
    self.attr("_figure_type") = types[0];
    // The dropdown's callback is the bound _figure_type_chosen attribute, so a change runs
    // figure_type_chosen on this instance.
    self.attr("figure_type_dropdown") = frw::from("frondwise.widgets", "Singleselect")(
        "options"_a = options, "value"_a = types[0], "set_soft_value"_a = true,
        "placeholder"_a = "Choose figure type", "width"_a = "xl",
        "on_change"_a = self.attr("_figure_type_chosen"));
    // Must exist before add_missing_required_configs, which fills it in place.
    self.attr("configs") = nb::list();
    // Everything the first draw reads is created inside one hold. Requests from blocks being built
    // are dropped because the counter is above zero, and the single draw at the end sees
    // outdated_note, sampling, the configs and result all in place.
    holding_updates(self, [&] {
        self.attr("outdated_note") = s.attr("DfOutdatedNote")("plot_creator"_a = self);
        self.attr("sampling") = s.attr("Sampling")("plot_creator"_a = self);
        add_missing_required_configs(self);
        self.attr("selector") = s.attr("ConfigurationSelector")("plot_creator"_a = self);
        self.attr("result") = s.attr("ResultRenderer")("plot_creator"_a = self);
        self.attr("blocks") = widgets().attr("VBox")();
        self.attr("blocks").attr("add_class")("frondwise-overflow-visible");
        for (const char *block : {"outdated_note", "sampling", "selector", "result"})
            self.attr(block).attr("render")();
        // Puts the required blocks into the blocks box before the first draw.
        self.attr("_layout_blocks")();
    });
}

// A block that left the configurations (removed, or replaced by another)
// is closed.
void _layout_blocks(nb::object self) {
    // The box's children become the current configs, in list order.
    frw::widget_release::replace_children(self.attr("blocks"),
                                          frw::builtin("tuple")(self.attr("configs")), self);
}

// Iterates over a copy of configs, so a block that changes the list while rendering does not
// disturb the loop.
void render(nb::object self) {
    self.attr("set_title")("Chart");
    for (nb::handle config : frw::builtin("list")(self.attr("configs")))
        config.attr("render")();
    for (const char *block : {"outdated_note", "sampling", "selector", "result"})
        self.attr(block).attr("render")();
    self.attr("_layout_blocks")();
    // The label takes the width that settings.LABEL_WIDTH sets.
    nb::object label = widgets().attr("HTML")("Figure type",
        "layout"_a = widgets().attr("Layout")("width"_a = settings().attr("LABEL_WIDTH")));
    nb::object row = widgets().attr("HBox")(nb::make_tuple(label, self.attr("figure_type_dropdown")));
    row.attr("add_class")("frondwise-overflow-visible");
    // Laid out as the blocks' rows below it, so that its input starts where theirs do.
    row.attr("add_class")("frondwise-chart-block-row");
    // These classes give the figure-type row the same label and content columns as the block rows.
    label.attr("add_class")("frondwise-chart-block-label");
    self.attr("figure_type_dropdown").attr("add_class")("frondwise-chart-block-content");
    // Content order: the figure-type row, the outdated note, sampling, the configuration blocks,
    // the selector, then the result.
    self.attr("set_content")(row, self.attr("outdated_note"), self.attr("sampling"),
                             self.attr("blocks"), self.attr("selector"), self.attr("result"));
}

// Returns the FigureType object itself, not its name.
nb::object get_figure_type(nb::object self) { return self.attr("_figure_type"); }
nb::object get_figure_type_name(nb::object self) { return self.attr("_figure_type").attr("name"); }

// None (a cleared dropdown) and re-choosing the current type change nothing and draw nothing.
void figure_type_chosen(nb::object self, nb::object dropdown) {
    nb::object chosen = dropdown.attr("value");
    if (chosen.is_none() || chosen.is(self.attr("_figure_type")))
        return;
    // Set before the blocks are notified, so each block's figure_type_did_change already sees the
    // new type.
    self.attr("_figure_type") = chosen;
    holding_updates(self, [&] {
        for (nb::handle config : frw::builtin("list")(self.attr("configs")))
            config.attr("figure_type_did_change")();
        self.attr("sampling").attr("figure_type_did_change")();
        // Adds blocks for any newly required classes; blocks from the old type stay and are shown
        // as unsupported if the new type does not list them.
        add_missing_required_configs(self);
        self.attr("selector").attr("render")();
        self.attr("_layout_blocks")();
    });
}

// Hidden classes are never offered, and repeatable classes always are. Any other class is blocked
// by a similar config even when that config is not valid, unlike maybe_get_similar_config.
bool config_can_be_selected_by_user(nb::object self, nb::object cls) {
    if (!truthy(cls.attr("show_in_config_selector")))
        return false;
    if (truthy(cls.attr("can_be_added_multiple_times")))
        return true;
    for (nb::handle config : self.attr("configs"))
        if (truthy(cls.attr("is_similar_to")(config)))
            return false;
    return true;
}

// A selected block goes to the end of configs and takes focus.
void config_got_selected(nb::object self, nb::object cls) {
    holding_updates(self, [&] {
        self.attr("configs").attr("append")(new_block(self, cls, true));
        self.attr("selector").attr("render")();
        self.attr("_layout_blocks")();
    });
}

// Blocks are matched by list equality; removing one re-renders the selector, so its class can be
// offered again.
void remove_config(nb::object self, nb::object config) {
    nb::list configs = nb::borrow<nb::list>(self.attr("configs"));
    if (!truthy(configs.attr("__contains__")(config)))
        return; // a second click on the same delete button
    holding_updates(self, [&] {
        configs.attr("remove")(config);
        self.attr("selector").attr("render")();
        self.attr("_layout_blocks")();
    });
}

// Every slot holding `old` (by identity) gets `fresh`; if `old` is absent the list is unchanged,
// but the layout is still rebuilt and the figure redrawn.
void replace_config(nb::object self, nb::object old, nb::object fresh) {
    nb::list configs = nb::borrow<nb::list>(self.attr("configs"));
    holding_updates(self, [&] {
        for (size_t i = 0; i < nb::len(configs); ++i)
            if (nb::object(configs[i]).is(old))
                configs[i] = fresh;
        self.attr("_layout_blocks")();
    });
}

// While a hold is active the request is dropped; the hold itself draws once on release, so no
// change goes unshown.
void request_figure_update(nb::object self) {
    if (nb::cast<long>(self.attr("_updates_held")) > 0)
        return;
    self.attr("_update_figure")();
}

// Goes through the request_figure_update attribute, so it is dropped during a hold just as a
// request is.
void force_figure_update(nb::object self) { self.attr("request_figure_update")(); }

// The flag is cleared before blocks adjust, so they already see the frame as current. result is
// not re-rendered here, but the draw at the end of the hold refreshes it.
void refresh_ui(nb::object self) {
    holding_updates(self, [&] {
        self.attr("df_is_outdated") = false;
        for (nb::handle config : frw::builtin("list")(self.attr("configs")))
            config.attr("adjust_to_new_df")();
        for (const char *block : {"outdated_note", "sampling", "selector"})
            self.attr(block).attr("render")();
    });
}

// The frame changed: frame-bound blocks show their mark, the note offers a
// refresh, and sampling checks the rows again (its code reads the last check).
void df_did_change(nb::object self) {
    // Runs without a hold and iterates over a copy of configs; the base class's reaction comes
    // first.
    frw::super(PlotCreator, self).attr("df_did_change")();
    self.attr("df_is_outdated") = true;
    for (nb::handle config : frw::builtin("list")(self.attr("configs")))
        config.attr("df_did_change")();
    self.attr("outdated_note").attr("render")();
    self.attr("sampling").attr("render")();
}

// Returns the first config in list order that is both similar to `cls` and valid; similar but
// invalid configs are passed over.
nb::object maybe_get_similar_config(nb::object self, nb::object cls) {
    for (nb::handle config : self.attr("configs"))
        if (truthy(cls.attr("is_similar_to")(config)) && truthy(config.attr("is_valid")()))
            return nb::borrow(config);
    return nb::none();
}

// Goes through the Python attribute, so an override of maybe_get_similar_config is used.
bool has_similar_and_valid_config(nb::object self, nb::object cls) {
    return !self.attr("maybe_get_similar_config")(cls).is_none();
}

// FIGURE becomes `fig` where it stands as a name; a string literal that
// happens to hold the same letters stays as it is.
nb::object name_figure(nb::handle text) {
    // The placeholder name comes from settings.FIGURE.
    nb::object placeholder = settings().attr("FIGURE");
    nb::object tokenize = frw::import("tokenize");
    nb::object readline = frw::import("io").attr("StringIO")(text).attr("readline");
    // Line endings are kept, so the summed lengths are character offsets into `text`.
    nb::list lines = nb::borrow<nb::list>(text.attr("splitlines")(true));
    // tokenize numbers rows from 1, so entry 1 is offset 0 of the first line and entry 0 only
    // pads. Example: for "a\nFIGURE" the entries are {0, 0, 2, 8}, and a NAME at row 2, column 0
    // starts at offset 2.
    std::vector<long> line_start{0, 0};
    for (nb::handle line : lines)
        line_start.push_back(line_start.back() + (long) nb::len(line));
    std::vector<std::pair<long, long>> spans;
    try {
        for (nb::handle tok : tokenize.attr("generate_tokens")(readline)) {
            // Only NAME tokens equal to the placeholder count; string literals are STRING tokens
            // and are left alone.
            if (!nb::object(tok.attr("type")).equal(tokenize.attr("NAME")) ||
                !nb::object(tok.attr("string")).equal(placeholder))
                continue;
            long row = nb::cast<long>(tok.attr("start")[0]);
            long col = nb::cast<long>(tok.attr("start")[1]);
            long start = line_start[row] + col;
            spans.emplace_back(start, start + (long) nb::len(placeholder));
        }
    } catch (nb::python_error &e) {
        // Text that does not tokenize to its end keeps the names found so
        // far replaced; running it reports what is wrong with it.
        if (!e.matches(tokenize.attr("TokenError")) && !e.matches(PyExc_SyntaxError))
            throw;
    }
    nb::object out = nb::borrow(text);
    // Spans are replaced from the last to the first, so each cut leaves the offsets of earlier
    // spans valid. Example: spans (0,6) and (10,16) turn "FIGURE = FIGURE" style text correctly
    // into text using fig.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        nb::object s = out;
        out = s[nb::slice(nb::none(), nb::int_(it->first), nb::none())] + nb::str("fig") +
              s[nb::slice(nb::int_(it->second), nb::none(), nb::none())];
    }
    return out;
}

// Wraps frondwise.helper.notification; the default type is "info".
nb::object info(const nb::object &message, const char *type = "info") {
    return frw::from("frondwise.helper", "notification")(message, "type"_a = type);
}

// Runs only when a hold ends or a request arrives with no hold active; it either shows a notice or
// runs the assembled code.
void _update_figure(nb::object self) {
    nb::object result = self.attr("result");
    nb::object figure_type = self.attr("_figure_type");
    nb::list missing;
    // A requirement is met only by a valid config of exactly that class.
    for (nb::handle cls : figure_type.attr("required_configs")) {
        bool valid = false;
        for (nb::handle config : self.attr("configs"))
            valid = valid || (is_exactly(config, cls) && truthy(config.attr("is_valid")()));
        if (!valid)
            missing.append(frw::escape(cls.attr("name")));
    }
    // Example: missing ["X axis", "Y axis"] joined with "</b> and <b>" gives "X axis</b> and <b>Y
    // axis", and joining ("<b>", "</b>") with that gives "<b>X axis</b> and <b>Y axis</b>".
    if (nb::len(missing) > 0) {
        result.attr("show_embeddable")(
            info(nb::str("Please choose the {} of the {} chart.")
                     .format(nb::str("</b> and <b>").attr("join")(missing).attr("join")(
                                 nb::make_tuple("<b>", "</b>")),
                             frw::escape(figure_type.attr("name")))));
        return;
    }
    // The frame's name is refused where is_code_name rejects it, shadows_code_names flags it, or
    // it equals a name in kCodeNames that the chart code binds itself.
    nb::object fm = self.attr("frame_manager");
    nb::object name = fm.attr("get_current_df_name")();
    bool clash = false;
    for (const char *code_name : kCodeNames)
        clash = clash || nb::object(name).equal(nb::str(code_name));
    if (!frw::is_code_name(name) || frw::shadows_code_names(name) || clash) {
        result.attr("show_embeddable")(info(
            nb::str("The chart code needs the dataframe under a plain variable name, but it is "
                    "called <b>{}</b>. Please assign it to a name such as <code>df</code> and "
                    "open the chart again.")
                .format(frw::escape(nb::repr(name))),
            "error"));
        return;
    }
    // Sampling leads, so its keywords come first in the call and its frame adjustments come first
    // after the source.
    nb::list blocks;
    blocks.append(self.attr("sampling"));
    for (nb::handle config : self.attr("configs"))
        blocks.append(config);
    nb::list kwargs, frame, figure, imports;
    // A block counts only if the current figure type supports its exact class and it is valid;
    // each one's code adds keywords, frame steps, figure statements and imports in block order.
    for (nb::handle block : blocks) {
        // A block kept from another figure type stays shown, marked as not
        // supported, and adds nothing: its keyword may not be one this
        // figure type's function takes.
        if (!truthy(figure_type.attr("supports_config")(block)) ||
            !truthy(block.attr("is_valid")()))
            continue;
        nb::object code = block.attr("get_code")();
        kwargs.extend(code.attr("kwargs"));
        frame.extend(code.attr("df_adjustments"));
        figure.extend(code.attr("figure_adjustments"));
        imports.extend(code.attr("imports"));
    }
    // Frame adjustments are concatenated directly after the source expression, with no separator
    // between them.
    nb::str empty("");
    nb::list parts;
    if (nb::len(imports) > 0)
        parts.append(nb::str("\n").attr("join")(imports));
    // The frame is the first positional argument, followed by the blocks' keyword texts. Example:
    // ["x='a'", "y='b'"] for scatter gives "px.scatter(df_plot, x='a', y='b')".
    nb::list call;
    call.append(nb::str("df_plot"));
    call.extend(kwargs);
    nb::str function = nb::str(figure_type.attr("function"));
    // With no express function (candlestick) the call is "go.Figure()" and the collected keywords
    // are not used.
    nb::str figure_call = nb::len(function) == 0
                              ? nb::str("go.Figure()")
                              : nb::str(nb::str("px.") + function + nb::str("(") +
                                        nb::str(nb::str(", ").attr("join")(call)) + nb::str(")"));
    // The frame as the user's namespace holds it, normalised as the blocks
    // name its columns (see FrameManager.get_current_df_source).
    nb::object source = fm.attr("get_current_df_source")()[0];
    // The assignment of df_plot and the line creating fig share one part, so they stay on adjacent
    // lines.
    parts.append(nb::str("df_plot = ") + nb::str(source) + nb::str(empty.attr("join")(frame)) +
                 nb::str("\nfig = ") + figure_call);
    nb::object replace = frw::from("frondwise.helper", "replace_code_placeholder");
    // FIGURE is renamed to fig first, then the frame placeholder in each statement becomes
    // df_plot.
    for (nb::handle statement : figure)
        parts.append(replace(name_figure(statement), "old_df_name"_a = "df_plot"));
    // Parts are separated by blank lines: the imports, the frame-and-figure block, then each
    // figure statement.
    nb::object code = nb::str("\n\n").attr("join")(parts);
    // The import lines the code needs go first.
    nb::object head = frw::from("frondwise.helper.utils", "import_lines")(
        code, nb::getattr(self.attr("frame_manager"), "symbols", nb::none()));
    if (nb::len(head) > 0)
        code = head + nb::str("\n") + code;
    // Runs the code and shows its fig variable; failures go through _on_exception.
    result.attr("show_code_result")(code, "fig", "on_exception"_a = self.attr("_on_exception"));
}

// Failures whose cure is a package or a browser on the user's machine.
nb::object _on_exception(nb::object, nb::object exception) {
    // The message is lowercased, so the checks below ignore case.
    nb::object text = nb::str(exception).attr("lower")();
    auto mentions = [&](const char *word) { return truthy(text.attr("__contains__")(word)); };
    // ImportError carries the missing module's name; for other exceptions, or when it is unset,
    // this is None and its str "None" matches nothing.
    nb::object module = nb::getattr(exception, "name", nb::none());
    // The order matters: a message mentioning both chrome and kaleido gets the browser advice.
    // Returning None leaves the failure to the result renderer's default handling.
    if (nb::isinstance(exception, nb::handle(PyExc_ImportError)) &&
        (nb::str(module).equal(nb::str("statsmodels")) || mentions("statsmodels")))
        return info(nb::str("The trendline needs the package <b>statsmodels</b>. Please install "
                            "it, e.g. with <code>pip install statsmodels</code>, and restart the "
                            "kernel."),
                    "error");
    if (mentions("chrome") || mentions("chromium"))
        return info(nb::str("Exporting a static image needs Chrome or Chromium on this machine. "
                            "Please install one, or tell kaleido where it is with the "
                            "environment variable <code>BROWSER_PATH</code>."),
                    "error");
    if (mentions("kaleido"))
        return info(nb::str("Exporting a static image needs the package <b>kaleido</b> (version "
                            "1 or newer). Please install it, e.g. with <code>pip install "
                            "--upgrade kaleido</code>, and restart the kernel."),
                    "error");
    return nb::none();
}

} // namespace plot_creator

// The Python keyword names (config_class, old, new, exception) are the ones callers must use; each
// one accepts None.
void define_PlotCreator(nb::module_ &m) {
    namespace p = plot_creator;
    frw::ClassBuilder(m, "PlotCreator", frw::from("frondwise.helper", "TabViewable"),
                      "The chart builder: a figure type, its blocks and properties, and the "
                      "figure drawn from the plotly code they write.")
        .def("__init__", &p::init)
        .def("render", &p::render)
        .def("_layout_blocks", &p::_layout_blocks)
        .def("get_figure_type", &p::get_figure_type)
        .def("get_figure_type_name", &p::get_figure_type_name)
        .def("_figure_type_chosen", &p::figure_type_chosen, "dropdown"_a.none())
        .def("config_can_be_selected_by_user", &p::config_can_be_selected_by_user,
             "config_class"_a.none())
        .def("config_got_selected", &p::config_got_selected, "config_class"_a.none())
        .def("remove_config", &p::remove_config, "config"_a.none())
        .def("replace_config", &p::replace_config, "old"_a.none(), "new"_a.none())
        .def("request_figure_update", &p::request_figure_update,
             "Draw the figure again from all configurations.")
        .def("force_figure_update", &p::force_figure_update)
        .def("refresh_ui", &p::refresh_ui, "Adapt the blocks to the changed dataframe.")
        .def("df_did_change", &p::df_did_change)
        .def("has_similar_and_valid_config", &p::has_similar_and_valid_config,
             "config_class"_a.none())
        .def("maybe_get_similar_config", &p::maybe_get_similar_config, "config_class"_a.none())
        .def("_update_figure", &p::_update_figure)
        .def("_on_exception", &p::_on_exception, "exception"_a.none())
        .finish(&PlotCreator);
}

} // namespace

// settings is set before the classes are defined, and settings() reads it again at each call, so
// FigureType and PlotCreator resolve it only when they run.
NB_MODULE(plot_creator, m) {
    frw::init_module(m);
    m.attr("settings") = frw::import("frondwise.views.plot_creator_settings");
    define_FigureType(m);
    define_PlotCreator(m);
}
