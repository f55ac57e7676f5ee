// Block: a vertical box whose one child is replaced as a whole, carrying a
// set of tags beside its CSS classes. The chart builder lays out its
// configurations as blocks.
#include "frw.hpp"
#include "widget_release.hpp"

namespace {

frw::ClassRef Block;

namespace block {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(Block, self).attr("__init__")(*args, **kwargs);
    self.attr("tags") = frw::builtin("set")();
}

void add_tag(nb::object self, nb::object tag) { self.attr("tags").attr("add")(tag); }

// What the block showed before is closed unless the block keeps it in an
// attribute for its next rendering (its inputs, its label).
void set_content(nb::object self, nb::object widget) {
    frw::widget_release::replace_children(self, nb::make_tuple(widget), self);
}

} // namespace block

void define_Block(nb::module_ &m) {
    frw::ClassBuilder(m, "Block", frw::from("ipywidgets", "VBox"),
                      "A box with one content widget, replaced by `set_content`, and a set of "
                      "tags that name what the block is.")
        .def("__init__", &block::init)
        .def("add_tag", &block::add_tag, "tag"_a.none(), "Record `tag` on the block.")
        .def("set_content", &block::set_content, "widget"_a.none(),
             "Make `widget` the block's only content, replacing (and closing) what it "
             "showed.")
        .finish(&Block);
}

} // namespace

NB_MODULE(block_manager, m) {
    frw::init_module(m);
    define_Block(m);
}
