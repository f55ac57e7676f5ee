// The bases of the plug-in families that work on columns of one kind (text,
// numbers): they find the frame's eligible columns once, when the step is
// built, build the form only when there is one, and otherwise show an error
// notification as the window's whole content, with no Execute button nor
// code preview, under the form's own title (the class attribute
// `_form_title`, else the step's menu label `name`).
#pragma once

#include "../transformations/step_helpers.hpp"

namespace column_family {

struct Family {
    const char *columns_attr; // the list of eligible columns
    const char *has_columns;  // the method that tells whether there is one
    const char *init_hook, *render_hook;
    const char *no_column_message;
};

// After the base constructor: the eligible columns of the step's frame
// (select_dtypes with `include` and `exclude`, and, where given, the columns
// whose values `usable` accepts), in frame order, then the family's form
// when there is one.
inline void find_columns(nb::handle self, const Family &f, nb::handle include,
                         nb::handle exclude, bool (*usable)(nb::handle column) = nullptr) {
    nb::object kept = self.attr("get_df")().attr("select_dtypes")("include"_a = include,
                                                                 "exclude"_a = exclude);
    nb::list columns;
    for (nb::handle name : kept.attr("columns"))
        if (usable == nullptr || usable(kept[name]))
            columns.append(name);
    self.attr(f.columns_attr) = columns;
    if (frw::truthy(self.attr(f.has_columns)()))
        self.attr(f.init_hook)();
}

// The title the step's form shows.
inline nb::object form_title(nb::handle self) {
    nb::handle cls = self.type();
    nb::object title = nb::getattr(cls, "_form_title", nb::none());
    return title.is_none() ? nb::getattr(cls, "name", nb::none()) : title;
}

inline void render(nb::handle self, const Family &f) {
    if (frw::truthy(self.attr(f.has_columns)())) {
        self.attr(f.render_hook)();
        return;
    }
    self.attr("set_title")(form_title(self));
    frw::steps::show_message_instead_of_form(self, f.no_column_message, "error");
}

inline nb::object has_columns(nb::handle self, const Family &f) {
    return nb::bool_(nb::len(nb::object(self.attr(f.columns_attr))) > 0);
}

} // namespace column_family
