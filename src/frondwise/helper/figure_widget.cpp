// plotly's figure widget as the interface shows it, with plotly's script
// loaded once per page.
//
// plotly's FigureWidget holds its script (5 MB) inline as anywidget's
// `_esm`: each new figure widget sends it to the page, and anywidget makes
// it a new module for each widget model, which the page evaluates and keeps
// for good (the page's heap grew with every chart view). This widget's
// `_esm` is a small module that takes plotly's widget from frondwise's
// JupyterLab extension; the extension asks the kernel for the script once
// per page, over a comm of the target SCRIPT_TARGET, evaluates it once and
// gives every figure widget of the same script the same module. The script
// is the one of the kernel's plotly, read when a page asks for it, and
// SCRIPT_KEY (plotly's version and a digest of the script) tells the page
// which one a widget needs: a page that loaded one for another kernel, of
// another plotly, loads this kernel's beside it.
//
// The module imports plotly: the interface imports it when it first draws a
// figure.
#include "frw.hpp"

namespace {

frw::ClassRef FigureWidget;

const char SCRIPT_TARGET[] = "frondwise.plotly_script";

// The page removes the figure widgets' views as it takes a box's new
// children and says so at once; one that is busy (drawing a large figure,
// evaluating plotly's script) may take seconds. A figure that its owner
// retired closes when its page has removed its views, and at the owner's
// first change after this many seconds where no page said so (a page that
// went away, or was loaded anew, while it showed the figure).
const double RETIRED_GRACE = 30.0;

// The text of plotly's figure widget script in the kernel, or None where
// plotly names its script by address (a page imports that once by itself).
nb::object script_text() {
    nb::object esm = frw::from("plotly.graph_objs", "FigureWidget").attr("_esm");
    nb::object text = frw::builtin("str")(esm);
    if (frw::truthy(text.attr("startswith")(nb::make_tuple("http://", "https://"))))
        return nb::none();
    return text;
}

// SCRIPT_KEY for the script `text`.
nb::object script_key(nb::object text) {
    if (text.is_none())
        return nb::none();
    nb::object digest =
        frw::from("hashlib", "sha256")(text.attr("encode")("utf-8")).attr("hexdigest")();
    return nb::str("plotly {} {}").format(frw::from("plotly", "__version__"),
                                          digest[nb::slice(nb::none(), nb::int_(16), nb::none())]);
}

// The `_esm` of the figure widget: the widget of the extension for the
// script of `key`.
nb::object stub_module(nb::object key) {
    nb::object literal = frw::from("json", "dumps")(key);
    return nb::str("// plotly's figure widget; frondwise's extension loads the script of the\n"
                   "// kernel's plotly once per page and shares it among the figure widgets.\n"
                   "const figure = globalThis[Symbol.for(\"frondwise.plotly-figure\")];\n"
                   "if (typeof figure !== \"function\") {\n"
                   "  throw new Error(\"This plotly figure is drawn by the JupyterLab "
                   "extension frondwise, which is not loaded.\");\n"
                   "}\n"
                   "export default () => figure(") +
           literal + nb::str(");\n");
}

// The answer to a page that opened a comm of SCRIPT_TARGET: the key and,
// as the message's one buffer, the script of the kernel's plotly. The page
// closes the comm once the answer is in: a close from the kernel would go
// to every page on the kernel, and another page, which holds no such comm,
// logs "Comm not found for comm id".
void _send_script(nb::object comm, nb::object) {
    nb::object text = script_text();
    nb::dict data;
    data["key"] = script_key(text);
    nb::list buffers;
    if (!text.is_none())
        buffers.append(text.attr("encode")("utf-8"));
    comm.attr("send")(data, "buffers"_a = buffers);
}

namespace figure_widget {

// The kernel answers the page's request for the script (a kernel started
// anew answers too): the target is in place before the widget opens.
void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    if (!frw::module_attr("SCRIPT_KEY").is_none())
        frw::from("comm", "get_comm_manager")().attr("register_target")(
            SCRIPT_TARGET, frw::module_attr("_send_script"));
    frw::super(FigureWidget, self).attr("__init__")(*args, **kwargs);
}

} // namespace figure_widget

void define_FigureWidget(nb::module_ &m, nb::object key) {
    namespace f = figure_widget;
    frw::ClassBuilder b(m, "FigureWidget", frw::from("plotly.graph_objs", "FigureWidget"),
                        "plotly's FigureWidget, whose page loads plotly's script once and "
                        "shares it among the figure widgets it shows.");
    if (!key.is_none())
        b.attr("_esm", stub_module(key));
    b.def("__init__", &f::init).finish(&FigureWidget);
}

} // namespace

NB_MODULE(figure_widget, m) {
    frw::init_module(m);
    nb::object key = script_key(script_text());
    m.attr("SCRIPT_TARGET") = SCRIPT_TARGET;
    m.attr("SCRIPT_KEY") = key;
    m.attr("RETIRED_GRACE") = RETIRED_GRACE;
    m.def("_send_script", &_send_script, "comm"_a, "open_message"_a.none(),
          "Answers a page's request for plotly's figure widget script.");
    define_FigureWidget(m, key);
}
