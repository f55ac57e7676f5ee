// The chart builder's settings: every block and configuration class of the
// chart builder, created in the order of one table. Each row names a class
// with its bases and the function that fills its namespace, or a constant or
// function of the module. PlotCreator (frondwise.views.plot_creator) lists
// these classes per figure type and combines their code records.
#include "plot_creator_settings/column_choice.hpp"
#include "plot_creator_settings/size_and_legend.hpp"
#include "plot_creator_settings/themes_styles_labels.hpp"
#include "plot_creator_settings/x_axis.hpp"
#include "plot_creator_settings/hints.hpp"
#include "plot_creator_settings/candlestick.hpp"
#include "plot_creator_settings/axis_families.hpp"
#include "plot_creator_settings/color_scales.hpp"
#include "plot_creator_settings/text_and_ranges.hpp"
#include "plot_creator_settings/shapes.hpp"

#include <sstream>

namespace {

using namespace pcs;
namespace tr = pcs::text_and_ranges;
namespace af = pcs::axis_families;

// ---------------------------------------------------------------- imports

void import_names(nb::module_ &m) {
    // Each imported object becomes an attribute of this module under the name the rest of the code
    // looks it up by; the row that calls this is first in kRows, so these names exist before any
    // class row runs.
    m.attr("inspect") = frw::import("inspect");
    m.attr("textwrap") = frw::import("textwrap");
    m.attr("traceback") = frw::import("traceback");
    m.attr("Markdown") = frw::from("IPython.display", "Markdown");
    m.attr("attr") = frw::import("attr");
    m.attr("widgets") = frw::import("ipywidgets");
    m.attr("go") = frw::import("plotly.graph_objs");
    m.attr("env") = frw::import("frondwise._environment");
    m.attr("get_option") = frw::from("frondwise.config", "get_option");
    // Every name in the list is bound under the same name it has in frondwise.helper, so adding a
    // helper here takes only one more entry.
    for (const char *name :
         {"DF_OLD", "execute_asynchronously", "exec_code", "notification", "string_to_code"})
        m.attr(name) = frw::from("frondwise.helper", name);
    // typed_text_to_code comes from frondwise.helper.utils, not from the package root used by the
    // loop above.
    m.attr("typed_text_to_code") = frw::from("frondwise.helper.utils", "typed_text_to_code");
    m.attr("Block") = frw::from("frondwise.widgets.block_manager", "Block");
    // The widget names come from frondwise.widgets; the combined inputs in the next loop come from
    // frondwise.widget_combinations. Each is bound under its own name.
    for (const char *name :
         {"Singleselect", "Multiselect", "ClipboardButton", "Button", "CloseButton", "Text"})
        m.attr(name) = frw::from("frondwise.widgets", name);
    for (const char *name :
         {"SequenceInput", "MappingInput", "IndentationDictItem", "SideBySideDictItem"})
        m.attr(name) = frw::from("frondwise.widget_combinations", name);
    // These two modules are bound whole, not name by name, so their contents are reached through
    // the module attribute.
    m.attr("color_palettes") = frw::import("frondwise.views.color_palettes");
    m.attr("marker_symbols") = frw::import("frondwise.views.marker_symbols");
}

// Binds the constants that the first class rows rely on; its row runs second, right after the
// imports. The six plotly dash names are kept in this order in a new Python list.
void bind_first_constants(nb::module_ &m) {
    nb::list linestyles;
    for (const char *s : {"solid", "dot", "dash", "longdash", "dashdot", "longdashdot"})
        linestyles.append(s);
    m.attr("PLOTLY_LINESTYLE_OPTIONS") = linestyles;
    // A module-level flag, bound as Python False.
    m.attr("SHOW_CODE") = false;
    // A CSS length string, not a number.
    m.attr("LABEL_WIDTH") = "180px";
    // Marker strings. FIGURE heads every figure_adjustments line that the axis families write, for
    // example figure__frondwise_template_name.update_xaxes(tickangle=90).
    m.attr("ALL_COLUMNS") = "frondwise_all_columns_placeholder";
    m.attr("FIGURE") = "figure__frondwise_template_name";
}
// Display texts of the two colour sequence modes. Their own row binds them just before the theme
// classes in kRows.
void bind_color_sequence_modes(nb::module_ &m) {
    m.attr("COLOR_SEQUENCE_DEFAULT_THEME") = "Default theme";
    m.attr("COLOR_SEQUENCE_CUSTOM_LIST") = "Custom hex or css color sequence";
}
// The two colour scale kinds, as plain strings. Their row sits just before ColorScaleType in
// kRows.
void bind_color_scale_kinds(nb::module_ &m) {
    m.attr("DISCRETE_COLOR_SCALE") = "discrete";
    m.attr("CONTINUOUS_COLOR_SCALE") = "continuous";
}
// Display texts of the two colour map modes. Their row comes after the themes and before the
// per-value style classes.
void bind_color_map_modes(nb::module_ &m) {
    m.attr("COLOR_MAP_BY_CUSTOM_DICT") = "Create custom dictionary";
    m.attr("COLOR_MAP_BY_VARIABLE") = "Variable with dictionary";
}

// ---------------------------------------------------------------- the creation table

// A class row: `bases` are module names separated by commas, `fill` fills
// the namespace, `ref` keeps the class for super(). Any other row: `bind`
// binds what the row names (imports, constants, functions, the record's
// attrs decoration).
struct Row {
    // The class name for class rows. For bind rows create never reads it, so there it only labels
    // the row.
    const char *name;
    // Split by bases_of on commas only, so names must carry no spaces. The order becomes the order
    // of the Python bases tuple. Null on bind rows.
    const char *bases = nullptr;
    // Adds the class's attributes, methods and class hooks; create calls it after constructing the
    // builder and before finish.
    void (*fill)(frw::ClassBuilder &) = nullptr;
    // Handed to finish, and null where no later code needs the class this way. The axis family
    // bases point into af::bases, which family_hook passes to frw::super.
    frw::ClassRef *ref = nullptr;
    // The Python docstring, or null when the row gives none.
    const char *doc = nullptr;
    // When set, create calls only this and builds no class, even if other fields are filled. The
    // default member initializers let short class rows leave ref, doc and bind null.
    void (*bind)(nb::module_ &) = nullptr;
};

// Rows run top to bottom, and bases_of finds a base only as an attribute already set on the
// module, so every base must come from an earlier row. For example, XAxisRotateAxisLabels follows
// AnyAxisRotateAxisLabels, and YAxisWithSingleColumn follows both YAxisConfigFamily and
// SingleDataframeColumnKwarg. The attrs decoration row follows PlotlyFigureCode. The x, y and z
// members of a family share one template fill, instantiated once per axis character.
const Row kRows[] = {
    {"imports", nullptr, nullptr, nullptr, nullptr, &import_names},
    {"PLOTLY_LINESTYLE_OPTIONS .. FIGURE", nullptr, nullptr, nullptr, nullptr,
     &bind_first_constants},
    {"PlotCreatorBlock", "Block", &block::fill, &block::PlotCreatorBlock,
     "The base block of the chart builder: its content in one row with a name label, a delete "
     "button, a refresh mark and a note when the figure type does not support it."},
    {"ResultRenderer", "PlotCreatorBlock", &renderer::fill, &renderer::ResultRenderer,
     "A block that is responsible for rendering the result of the PlotCreator"},
    {"DfOutdatedNote", "PlotCreatorBlock", &outdated_note::fill, nullptr,
     "A notification block which tells that the user interface needs to be refreshed because "
     "the DataFrame that it depends on did change"},
    {"ConfigurationSelector", "PlotCreatorBlock", &selector::fill, &selector::ConfigurationSelector,
     "The block that provides the input/search element for adding new configs to the "
     "PlotCreator"},
    {"str_to_list", nullptr, nullptr, nullptr, nullptr, &bind_str_to_list},
    {"list_of_str", nullptr, nullptr, nullptr, nullptr, &bind_list_of_str},
    {"PlotlyFigureCode", "object", &record::fill, nullptr,
     "The code parts of a configuration: keyword arguments of the plotly express call, "
     "adjustments of the frame and of the figure, and imports."},
    {"attr.s(kw_only=True)", nullptr, nullptr, nullptr, nullptr, &record::make_record},
    {"Code", nullptr, nullptr, nullptr, nullptr, &record::bind_code},
    {"config family functions", nullptr, nullptr, nullptr, nullptr, &bind_family_functions},
    {"ConfigFamilyInterface", "object", &family::fill_interface, nullptr,
     "What a configuration class needs to belong to a family: a config_family str and "
     "apply_family_state."},
    {"ConfigFamily", "ConfigFamilyInterface", &family::fill_config_family, nullptr,
     "Derive one class per family from it, and the members from that class."},
    {"YAxisConfigFamily", "ConfigFamily", &family::fill_y_axis_family, nullptr,
     "The family of the configurations that set the y axis; members provide get_columns."},
    {"DataframeConfig", "object", &family::fill_dataframe_config, nullptr,
     "The base of configurations that depend on the frame and update when it changes."},
    {"Configuration", "PlotCreatorBlock", &configuration::fill, &configuration::Configuration,
     "The base of every chart configuration."},
    {"Sampling", "Configuration", &sampling::fill, nullptr,
     "Samples frames with more rows than the option plotly.row_limit."},
    {"FigureExportAsStaticImage", "Configuration", &exports::fill_image},
    {"FigureExportAsJSON", "Configuration", &exports::fill_json},
    {"FigureExportAsPlotlyFile", "FigureExportAsJSON", &exports::fill_plotly_file},
    {"COLOR_SEQUENCE_*", nullptr, nullptr, nullptr, nullptr, &bind_color_sequence_modes},
    // themes
    {"ColorDiscreteTheme", "Configuration", &themes::color_discrete_theme},
    {"LineTypeTheme", "Configuration", &themes::line_type_theme},
    {"MarkTheme", "Configuration", &themes::mark_theme},
    {"COLOR_MAP_*", nullptr, nullptr, nullptr, nullptr, &bind_color_map_modes},
    // per-value styles
    {"ColorStyleForDiscreteValue", "Configuration", &per_value_styles::color_style},
    {"LineTypeStyleForValue", "Configuration", &per_value_styles::line_style},
    {"MarkStyleForValue", "Configuration", &per_value_styles::mark_style},
    // labels, orders and layout
    {"FigureColumnLabels", "Configuration", &labels_and_orders::column_labels},
    {"FigureCategoryOrders", "Configuration", &labels_and_orders::category_orders},
    {"FigureAutoSize", "Configuration", &size_and_legend::figure_auto_size},
    {"LegendTitle", "Configuration", &size_and_legend::legend_title},
    {"XAxisCategoryOrder", "Configuration", &x_axis::category_order},
    {"XAxisType", "Configuration", &x_axis::axis_type},
    {"XAxisRangeSlider", "Configuration", &x_axis::range_slider},
    {"XAxisDefaultDateRangeSelectors", "Configuration", &x_axis::date_range_selectors},
    // shapes
    {"ShapeDrawRectangle", "Configuration", &shapes::fill<false>},
    {"ShapeDrawLine", "Configuration", &shapes::fill<true>},
    // axis families
    {"AnyAxisRotateAxisLabels", "Configuration", &af::rotate_base, &af::bases[af::Rotate],
     "One setting of an axis; members provide axis_name and axis_code."},
    {"XAxisRotateAxisLabels", "AnyAxisRotateAxisLabels", &af::member<'x'>},
    {"YAxisRotateAxisLabels", "AnyAxisRotateAxisLabels", &af::member<'y'>},
    {"ZAxisRotateAxisLabels", "AnyAxisRotateAxisLabels", &af::member<'z'>},
    {"AnyAxisLinearScale", "Configuration", &af::linear_base, &af::bases[af::Linear],
     "One setting of an axis; members provide axis_name and axis_code."},
    {"XAxisLinearScale", "AnyAxisLinearScale", &af::member<'x'>},
    {"YAxisLinearScale", "AnyAxisLinearScale", &af::member<'y'>},
    {"ZAxisLinearScale", "AnyAxisLinearScale", &af::member<'z'>},
    {"AnyAxisLogScale", "Configuration", &af::log_base, &af::bases[af::Log],
     "One setting of an axis; members provide axis_name and axis_code."},
    {"XAxisLogScale", "AnyAxisLogScale", &af::member<'x'>},
    {"YAxisLogScale", "AnyAxisLogScale", &af::member<'y'>},
    {"ZAxisLogScale", "AnyAxisLogScale", &af::member<'z'>},
    {"AnyAxisDistanceBetweenTicks", "Configuration", &af::distance_base, &af::bases[af::Distance],
     "One setting of an axis; members provide axis_name and axis_code."},
    {"XAxisDistanceBetweenTicks", "AnyAxisDistanceBetweenTicks", &af::member<'x'>},
    {"YAxisDistanceBetweenTicks", "AnyAxisDistanceBetweenTicks", &af::member<'y'>},
    {"ZAxisDistanceBetweenTicks", "AnyAxisDistanceBetweenTicks", &af::member<'z'>},
    {"AnyAxisTitle", "Configuration", &af::title_base, &af::bases[af::Title],
     "One setting of an axis; members provide axis_name and axis_code."},
    {"XAxisTitle", "AnyAxisTitle", &af::member<'x'>},
    {"YAxisAxisTitle", "AnyAxisTitle", &af::member<'y'>},
    {"ZAxisAxisTitle", "AnyAxisTitle", &af::member<'z'>},
    {"CandlestickProperties", "DataframeConfig,Configuration", &candlestick::fill},
    // hints
    {"HTMLHint", "Configuration", &hints::html_hint, nullptr,
     "A property that writes no code and shows the HTML text `html`."},
    {"TreemapHint", "HTMLHint", &hints::treemap_hint},
    {"TreemapAggregationFunctionHint", "HTMLHint", &hints::treemap_aggregation_hint},
    {"FakeDoorDemandTest", "HTMLHint", &hints::fake_door, &hints::FakeDoorDemandTest,
     "Stands for a feature that is not built yet; shows a prepared feature request."},
    {"Animation_DemandTest", "FakeDoorDemandTest", &hints::animation},
    // typed values and ranges
    {"AnyDimensionMinMaxRangeKwarg", "Configuration", &tr::range_base,
     &tr::AnyDimensionMinMaxRangeKwarg,
     "A minimum and a maximum, written as a pair; members provide name, description and "
     "kwarg."},
    {"XAxisMinMaxRange", "AnyDimensionMinMaxRangeKwarg", &tr::member<tr::range_x>},
    {"YAxisMinMaxRange", "AnyDimensionMinMaxRangeKwarg", &tr::member<tr::range_y>},
    {"ZAxisMinMaxRange", "AnyDimensionMinMaxRangeKwarg", &tr::member<tr::range_z>},
    {"ColorContinuousThemeRange", "AnyDimensionMinMaxRangeKwarg", &tr::member<tr::range_color>},
    {"TextfieldKwarg", "Configuration", &tr::textfield_base, &tr::TextfieldKwarg,
     "One typed keyword value, written as typed; members provide name, description, kwarg, "
     "placeholder and optionally value and has_string_value."},
    {"PositiveIntegerKwarg", "TextfieldKwarg", &tr::positive_integer},
    {"FigureWidth", "PositiveIntegerKwarg", &tr::member<tr::width>},
    {"FigureHeight", "PositiveIntegerKwarg", &tr::member<tr::height>},
    {"FigureNumberOfBins", "PositiveIntegerKwarg", &tr::member<tr::bins>},
    {"XAxisNumberOfBins", "FigureNumberOfBins", &tr::member<tr::bins_x>},
    {"YAxisNumberOfBins", "FigureNumberOfBins", &tr::member<tr::bins_y>},
    {"MarkMaxSize", "PositiveIntegerKwarg", &tr::member<tr::max_size>},
    {"FacetColumnWrap", "PositiveIntegerKwarg", &tr::member<tr::column_wrap>},
    {"TreemapMaxDepth", "PositiveIntegerKwarg", &tr::member<tr::max_depth>},
    {"ColorContinuousThemeMidpoint", "TextfieldKwarg", &tr::midpoint<tr::color_midpoint>},
    {"FloatBetween0And1Kwarg", "TextfieldKwarg", &tr::float_between_0_and_1},
    {"ColorOpacity", "FloatBetween0And1Kwarg", &tr::member<tr::opacity>},
    {"FacetRowSpacing", "FloatBetween0And1Kwarg", &tr::member<tr::row_spacing>},
    {"FacetColumnSpacing", "FloatBetween0And1Kwarg", &tr::member<tr::column_spacing>},
    {"StringTextfieldKwarg", "TextfieldKwarg", &tr::string_textfield},
    {"FigureTitle", "StringTextfieldKwarg", &tr::member<tr::title>},
    {"TrendlineColor", "StringTextfieldKwarg", &tr::member<tr::trendline_color>},
    // single choices
    {"SingleselectKwarg", "Configuration", &single_choice::fill, &single_choice::SingleselectKwarg,
     "One keyword argument chosen from a dropdown. Children provide name, description, kwarg "
     "and get_options(); optionally placeholder, default_value and has_string_value."},
    {"*_COLOR_SCALE", nullptr, nullptr, nullptr, nullptr, &bind_color_scale_kinds},
    {"ColorScaleType", "SingleselectKwarg", &color_scales::color_scale_type},
    {"GenericColorTheme", "SingleselectKwarg", &color_scales::generic_color_theme,
     &color_scales::GenericColorTheme,
     "A colour theme chosen from a list, with a switch that reverses it; members provide "
     "get_options and get_code."},
    {"ColorContinuousTheme", "GenericColorTheme", &color_scales::color_continuous_theme},
    {"BoxNotchStyle", "SingleselectKwarg", &fixed_lists::box_notch_style},
    {"FigureAddBoxPlotToViolinPlot", "SingleselectKwarg", &fixed_lists::violin_box_plot},
    {"FigureShowDataPoints", "SingleselectKwarg", &fixed_lists::show_data_points},
    {"BarNormalizeValues", "SingleselectKwarg", &fixed_lists::bar_normalize},
    {"FigureNormalizeGroups", "SingleselectKwarg", &fixed_lists::normalize_groups},
    {"Trendline", "SingleselectKwarg", &fixed_lists::trend},
    {"HistogramNormalization", "SingleselectKwarg", &fixed_lists::histogram_normalization},
    {"TreemapSectorSizeDisplayMode", "SingleselectKwarg", &fixed_lists::treemap_display_mode},
    // flags and texts
    {"BooleanKwarg", "SingleselectKwarg", &text_choice::boolean_kwarg, nullptr,
     "A keyword argument that is True or False."},
    {"CumulativeSumOfValues", "BooleanKwarg", &text_choice::cumulative},
    {"LineAddMarkers", "BooleanKwarg", &text_choice::line_add_markers},
    {"SingleselectStringKwarg", "SingleselectKwarg", &text_choice::string_kwarg, nullptr,
     "A keyword argument whose chosen text is written as a string literal."},
    {"FigureTheme", "SingleselectStringKwarg", &text_choice::figure_theme},
    {"LineShapeInterpolation", "SingleselectStringKwarg", &text_choice::line_shape},
    {"FigureRenderMode", "SingleselectStringKwarg", &text_choice::render_mode},
    {"BarOrientation", "SingleselectStringKwarg", &text_choice::bar_orientation},
    {"BarDisplayMode", "SingleselectStringKwarg", &text_choice::bar_display_mode},
    {"AnyPlotColorGroupMode", "SingleselectStringKwarg", &text_choice::color_group_mode, nullptr,
     "Sets the group mode of a figure; members provide kwarg."},
    {"StripPlotColorGroupMode", "AnyPlotColorGroupMode", &text_choice::strip_group_mode},
    {"BoxPlotColorGroupMode", "AnyPlotColorGroupMode", &text_choice::box_group_mode},
    {"ViolinPlotColorGroupMode", "AnyPlotColorGroupMode", &text_choice::violin_group_mode},
    {"FigureMarginalDistribution", "SingleselectStringKwarg", &text_choice::marginal},
    {"XAxisMarginalDistribution", "FigureMarginalDistribution", &text_choice::marginal_x},
    {"YAxisMarginalDistribution", "FigureMarginalDistribution", &text_choice::marginal_y},
    {"HistogramAggregationFunction", "SingleselectStringKwarg", &text_choice::histogram_function},
    // columns
    {"SingleDataframeColumnKwarg", "DataframeConfig,SingleselectStringKwarg",
     &column_choice::single_column, nullptr,
     "One column of the current frame; members provide name, description and kwarg."},
    {"YAxisWithSingleColumn", "YAxisConfigFamily,SingleDataframeColumnKwarg",
     &column_choice::y_single},
    {"XAxis", "SingleDataframeColumnKwarg", &column_choice::x_axis},
    {"XAxisWithMaybeSortColumn", "XAxis", &column_choice::x_sort,
     &column_choice::XAxisWithMaybeSortColumn},
    {"ZAxis", "SingleDataframeColumnKwarg", &column_choice::z_axis},
    {"LineGroup", "SingleDataframeColumnKwarg", &column_choice::line_group},
    {"Color", "SingleDataframeColumnKwarg", &column_choice::color},
    {"MarkShape", "SingleDataframeColumnKwarg", &column_choice::mark_shape},
    {"MarkSize", "SingleDataframeColumnKwarg", &column_choice::mark_size},
    {"LineType", "SingleDataframeColumnKwarg", &column_choice::line_type},
    {"HoverTitle", "SingleDataframeColumnKwarg", &column_choice::hover_title},
    {"MarkTextLabel", "SingleDataframeColumnKwarg", &column_choice::mark_text},
    {"FacetRow", "SingleDataframeColumnKwarg", &column_choice::facet_row},
    {"FacetColumn", "SingleDataframeColumnKwarg", &column_choice::facet_column},
    {"XAxisErrorBar", "SingleDataframeColumnKwarg", &column_choice::x_error},
    {"XAxisNegativeErrorBar", "SingleDataframeColumnKwarg", &column_choice::x_error_minus},
    {"YAxisErrorBar", "SingleDataframeColumnKwarg", &column_choice::y_error},
    {"YAxisNegativeErrorBar", "SingleDataframeColumnKwarg", &column_choice::y_error_minus},
    {"ZAxisErrorBar", "SingleDataframeColumnKwarg", &column_choice::z_error},
    {"ZAxisNegativeErrorBar", "SingleDataframeColumnKwarg", &column_choice::z_error_minus},
    {"PiechartSectorValue", "SingleDataframeColumnKwarg", &column_choice::pie_value},
    {"PiechartSectorLabel", "SingleDataframeColumnKwarg", &column_choice::pie_label},
    {"TreemapSectorSize", "SingleDataframeColumnKwarg", &column_choice::treemap_size},
    {"MultipleDataframeColumnsKwarg", "DataframeConfig,Configuration",
     &column_choice::multiple_columns, &column_choice::MultipleDataframeColumnsKwarg,
     "Several columns of the current frame, written as a list; members provide name, "
     "description and kwarg."},
    {"YAxisWithMultipleColumns", "YAxisConfigFamily,MultipleDataframeColumnsKwarg",
     &column_choice::y_multi, &column_choice::YAxisWithMultipleColumns},
    {"HoverInfoColumns", "MultipleDataframeColumnsKwarg", &column_choice::hover_columns},
    {"FigureSelectColumns", "MultipleDataframeColumnsKwarg", &column_choice::select_columns},
    {"TreemapHierarchy", "MultipleDataframeColumnsKwarg", &column_choice::treemap_path},
};

// Turns a Row's bases string into the tuple handed to ClassBuilder. getline splits at each comma
// with no trimming, so "DataframeConfig,Configuration" gives (m.DataframeConfig, m.Configuration)
// in that order, which sets the method resolution order. Any name other than object must already
// be set on m by an earlier row, or the attribute lookup raises and creation of the module stops.
nb::tuple bases_of(nb::module_ &m, const char *names) {
    nb::list bases;
    std::stringstream in(names);
    std::string name;
    while (std::getline(in, name, ','))
        bases.append(name == "object" ? frw::builtin("object") : nb::object(m.attr(name.c_str())));
    // A Python tuple, the form that class creation takes for bases.
    return nb::tuple(bases);
}

// Walks kRows once, in order. A row with bind only binds and moves on. Otherwise the class is
// constructed from its name, bases and doc, filled, and finished with its ref, all before the next
// row, whose bases_of may look this class up.
void create(nb::module_ &m) {
    for (const Row &row : kRows) {
        // bind is checked first, so a row with bind never reaches the class path.
        if (row.bind) {
            row.bind(m);
            continue;
        }
        // row.doc is null for rows without a docstring.
        frw::ClassBuilder b(m, row.name, bases_of(m, row.bases), row.doc);
        // fill runs between construction and finish, so every attribute, method and hook it adds
        // is in place when finish is called.
        row.fill(b);
        // ref may be null; rows such as DfOutdatedNote give none.
        b.finish(row.ref);
    }
}

} // namespace

// The Python entry point of the plot_creator_settings extension module. frw::init_module runs
// before create, so whatever it sets up on m is there before the first row.
NB_MODULE(plot_creator_settings, m) {
    frw::init_module(m);
    // Every constant, function and class of the module is created here, at import time.
    create(m);
}
