// WishForm: a tab that invites a user who did not find a step to ask for it,
// through a prepared e-mail to the project's contact address.
#include "frw.hpp"

namespace {

using frw::module_attr;

frw::ClassRef WishForm;

// The subject and body are fixed text; the mail program reads the plain
// spaces, and %0D%0A is a line break.
const char *const MAIL_QUERY =
    "?subject=Did not find what I was looking for&body=I used frondwise and searched for "
    "[PLEASE FILL IN] because I wanted to do [PLEASE FILL IN].%0D%0A %0D%0AFor example: I "
    "searched for 'drop NA' because I wanted to 'delete missing values'%0D%0A %0D%0A %0D%0A";

nb::object note_html() {
    nb::str address(frw::CONTACT_ADDRESS);
    nb::object target = nb::str("mailto:") + address + nb::str(MAIL_QUERY);
    return nb::str("\n"
                   "                Let us know so that we can build it for you!<br>\n"
                   "                <br>\n"
                   "\n"
                   "                Send us an email to <b><a href=\"{}\">{}</a></b>\n"
                   "                ")
        .format(target, address);
}

void render(nb::object self) {
    self.attr("set_title")("Not found what you're looking for?");
    self.attr("set_content")(module_attr("notification")(note_html()));
}

void define_WishForm(nb::module_ &m) {
    frw::ClassBuilder(m, "WishForm", module_attr("TabViewable"),
                      "A tab that asks the user to request a missing feature by e-mail.")
        .def("render", &render)
        .finish(&WishForm);
}

} // namespace

NB_MODULE(wish_form, m) {
    frw::init_module(m);
    m.attr("TabViewable") = frw::from("frondwise.helper.ui_framework", "TabViewable");
    m.attr("notification") = frw::from("frondwise.helper.gui_outlets", "notification");
    define_WishForm(m);
}
