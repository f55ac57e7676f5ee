// The searchable dropdowns: Multiselect (none, one or several values) and its
// single-choice form Singleselect.
//
// The browser works in labels, the kernel in values. Only labels and
// descriptions travel to the browser; the kernel translates the labels that
// the browser reports through lookup tables and keeps the selection itself:
// the browser never writes `itemsDropdownSelect`, it asks with an "on_change"
// message, and a request that the kernel does not carry out exactly is
// answered with a "rerender" so that the browser shows what the kernel holds.
#include "frw.hpp"

namespace {

frw::ClassRef Multiselect, Singleselect;

const char *const kSoftValueWithoutOptions =
    "You did not pass any options but set_soft_value to True. This is not possible because "
    "set_soft_value requires at least 1 option. Please change set_soft_value to False or pass "
    "some options";

const char *const kNoMaxItems =
    "'Singleselect' object has no attribute 'max_items' - only 'Multiselect' has this attribute";

// ------------------------------------------------------------------ helpers

// The `default` hook of json.dumps that the kernel's message packer uses, so
// that a label the comm can send (a numpy integer, say) can also be dumped
// here. Without jupyter_client there is no comm to agree with, and plain
// json.dumps settings serve; any other failure is a real one and propagates.
nb::object json_default() {
    try {
        return frw::from("jupyter_client.jsonutil", "json_default");
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ImportError))
            throw;
        return nb::none();
    }
}

// JSON text of `obj`, as the labels are compared with the browser's.
nb::object dumps(nb::handle obj) {
    return frw::import("json").attr("dumps")(obj, "default"_a = json_default());
}

// `item in container`, with Python's equality (a list) or hashing (a dict).
bool contains(nb::handle container, nb::handle item) {
    return frw::truthy(container.attr("__contains__")(item));
}

// The message is read as a Python str: a label's own __hash__ may raise a
// TypeError whose text has no UTF-8 form.
bool is_unhashable_error(nb::python_error &e) {
    return e.matches(PyExc_TypeError) && contains(nb::str(e.value()), nb::str("unhashable type"));
}

[[noreturn]] void raise_unhashable(const char *which) {
    frw::raise_type_error(std::string("You did pass invalid options. The ") + which +
                          " of each option item needs to be hashable. Some examples for "
                          "hashable types are string, int, float, boolean or tuple. Some "
                          "examples for unhashable types are list or dict. Please adjust your "
                          "options");
}

void send_rerender(nb::handle self) {
    nb::dict msg;
    msg["type"] = "rerender";
    self.attr("send")(msg);
}

nb::object make_record(nb::handle label, nb::handle value, nb::handle description) {
    nb::dict rec;
    rec["label"] = label;
    rec["value"] = value;
    rec["description"] = description;
    return rec;
}

// The record of a label that the browser reported, or None. Labels are found
// by their JSON text first, so labels that Python counts as equal but that
// the browser keeps apart (1 and True) map to their own options; a label whose
// JSON form changed on the way (1.0 arrives as 1) is found by equality.
nb::object record_of_browser_label(nb::handle self, nb::handle label) {
    nb::object by_json = nb::getattr(self, "_options_by_label_json", nb::none());
    if (!by_json.is_none()) {
        nb::object key = dumps(label);
        if (contains(by_json, key))
            return by_json[key];
    }
    try {
        nb::object by_label = self.attr("_options_by_label");
        if (contains(by_label, label))
            return by_label[label];
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_TypeError)) // a label that cannot be hashed is no label
            throw;
    }
    return nb::none();
}

// The option record of `value`, and the value the selection holds for it:
// `value` itself where the value table finds it by hash and `==`, else the
// option's own value. Not every value is found so: a NaN equals no other
// NaN (a frame's float labels are new objects at each read), and a value
// whose comparison with a key gives no truth value (pd.NA) breaks the
// lookup. Those are matched with the options one by one (frw::same_label),
// the last first, as the table keeps the last of equal values. An empty
// record when no option has the value; a value that cannot be hashed
// raises TypeError, as the table does.
struct OptionMatch {
    nb::object record, value;
    explicit operator bool() const { return record.is_valid(); }
};

OptionMatch option_of(nb::handle self, nb::handle value) {
    nb::object by_value = self.attr("_options_by_value");
    if (PyObject_Hash(value.ptr()) == -1)
        throw nb::python_error();
    bool broke = false;
    if (PyDict_Check(by_value.ptr())) {
        PyObject *found = PyDict_GetItemWithError(by_value.ptr(), value.ptr());
        if (found)
            return {nb::borrow(found), nb::borrow(value)};
        if (PyErr_Occurred()) {
            // A key whose `==` with the value gives no truth value: the
            // options are searched instead. Only ordinary errors mean that.
            if (!PyErr_ExceptionMatches(PyExc_Exception))
                throw nb::python_error();
            PyErr_Clear();
            broke = true;
        }
    } else if (contains(by_value, value)) {
        return {by_value[value], nb::borrow(value)};
    }
    if (!broke && !frw::is_nan_label(value))
        return {};
    nb::list records = nb::borrow<nb::list>(frw::builtin("list")(self.attr("_options")));
    for (size_t i = nb::len(records); i-- > 0;) {
        nb::object record = records[i];
        nb::object option_value = record["value"];
        if (frw::same_label(option_value, value))
            return {record, option_value};
    }
    return {};
}

// The label of a selected value.
nb::object label_of(nb::handle self, nb::handle value) {
    OptionMatch match = option_of(self, value);
    if (!match)
        return self.attr("_options_by_value")[value]["label"]; // the table's KeyError
    return match.record["label"];
}

// After new options, a value that stays selected may have a new label: write
// the labels of the current values so that the browser shows them and can
// report them back. No callback runs; the values did not change.
void refresh_labels(nb::handle self) {
    nb::list labels;
    for (nb::handle v : self.attr("items")) {
        OptionMatch match = option_of(self, v);
        if (!match)
            return;
        labels.append(match.record["label"]);
    }
    nb::object current = frw::builtin("list")(self.attr("itemsDropdownSelect"));
    if (dumps(labels).equal(dumps(current)))
        return;
    self.attr("itemsDropdownSelect") = labels;
    self.attr("_save_JSON_dump")(labels);
}

// A property setter receives its value through `args`: a plain parameter
// would refuse None, which every setter here must accept (or reject itself).
nb::object setter_value(nb::args args) { return args[0]; }

// ---------------------------------------------------------------- Multiselect

namespace multiselect {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("Multiselect.__init__", args, kwargs,
                  {{"options", nb::list()},
                   {"value", nb::list()},
                   {"placeholder", nb::str("Choose value(s)")},
                   {"max_items", nb::none()},
                   {"enabled", nb::bool_(true)},
                   {"focus_after_init", nb::bool_(false)},
                   {"_is_soft_value", nb::bool_(false)},
                   {"_prevent_empty_list", nb::bool_(false)},
                   {"select_on_tab", nb::bool_(false)},
                   {"width", nb::str("md")},
                   {"on_change", nb::none()},
                   {"css_classes", nb::list()}});
    frw::super(Multiselect, self).attr("__init__")(**p.rest());
    self.attr("_change_callbacks") = frw::callback_dispatcher();
    // Per-instance containers: the class defaults are shared by every widget
    // and must never be handed out (`value` returns `items`).
    self.attr("items") = nb::list();
    self.attr("_options") = nb::list();
    self.attr("_options_by_label") = nb::dict();
    self.attr("_options_by_value") = nb::dict();
    self.attr("_options_by_label_json") = nb::dict();
    self.attr("on_msg")(self.attr("handle_message_from_js"));
    self.attr("add_class")("frondwise-overflow-visible");
    if (!p["width"].is_none())
        self.attr("add_class")(nb::str("dropdown-select-{}").attr("format")(p["width"]));
    if (!p["on_change"].is_none())
        self.attr("on_change")(p["on_change"]);
    self.attr("placeholder") = p["placeholder"];
    self.attr("_max_items") = p["max_items"];
    self.attr("enabled") = p["enabled"];
    self.attr("focus_after_init") = p["focus_after_init"];
    self.attr("_did_focus_after_init") = false;
    self.attr("_is_soft_value") = p["_is_soft_value"];
    self.attr("_prevent_empty_list") = p["_prevent_empty_list"];
    self.attr("select_on_tab") = p["select_on_tab"];
    frw::add_classes(self, p["css_classes"]);
    self.attr("_set_options")(p["options"]);
    self.attr("maybe_set_items")(p["value"], "trigger_on_change"_a = false);
}

nb::object get_value(nb::object self) { return self.attr("items"); }

void set_value(nb::object self, nb::args args) {
    self.attr("maybe_set_items")(setter_value(args));
}

nb::object get_label(nb::object self) {
    nb::list labels;
    for (nb::handle v : self.attr("items"))
        labels.append(label_of(self, v));
    return labels;
}

nb::object get_options(nb::object self) { return self.attr("_options"); }

void set_options(nb::object self, nb::args args) {
    nb::object options = setter_value(args);
    self.attr("_set_options")(options);
    self.attr("maybe_set_items")(self.attr("value"), "trigger_on_change"_a = false);
    refresh_labels(self);
}

nb::object get_max_items(nb::object self) { return self.attr("_max_items"); }

void set_max_items(nb::object self, nb::args args) {
    nb::object max_items = setter_value(args);
    self.attr("_max_items") = max_items;
    self.attr("maybe_set_items")(self.attr("value"), "trigger_on_change"_a = false);
    send_rerender(self);
}

void focus(nb::object self) {
    nb::dict msg;
    msg["type"] = "focus";
    self.attr("send")(msg);
}

void maybe_set_items(nb::object self, nb::object items, nb::object trigger_on_change) {
    if (nb::len(items) == 0 && frw::truthy(self.attr("_prevent_empty_list")))
        return;
    nb::list known;
    for (nb::handle item : items)
        if (OptionMatch match = option_of(self, item))
            known.append(match.value);
    nb::object result = self.attr("deduplicate_items")(known);
    result = self.attr("_get_max_items_of")(result);
    if (frw::same_label(result, self.attr("items")))
        return;
    self.attr("items") = result;
    nb::list labels;
    for (nb::handle v : self.attr("items"))
        labels.append(label_of(self, v));
    self.attr("itemsDropdownSelect") = labels;
    self.attr("_save_JSON_dump")(labels);
    if (frw::truthy(trigger_on_change))
        self.attr("_change_callbacks")(self);
}

nb::object deduplicate_items(nb::object, nb::object list_) {
    nb::list out;
    for (nb::handle item : list_)
        if (frw::find_label(out, item) < 0)
            out.append(item);
    return out;
}

nb::object _get_max_items_of(nb::object self, nb::object list_) {
    nb::object max = self.attr("_max_items");
    if (max.is_none())
        return list_;
    return list_[nb::slice(nb::none(), max, nb::none())];
}

nb::object _normalize_options(nb::object, nb::object iterable) {
    if (nb::len(iterable) == 0)
        return iterable;
    nb::object first = iterable[nb::int_(0)];
    nb::str empty("");
    nb::list out;
    if (nb::isinstance<nb::tuple>(first)) {
        for (nb::handle entry : iterable)
            out.append(make_record(entry[nb::int_(0)], entry[nb::int_(1)], empty));
    } else if (nb::isinstance<nb::str>(first)) {
        for (nb::handle entry : iterable)
            out.append(make_record(entry, entry, empty));
    } else if (nb::isinstance<nb::dict>(first)) {
        for (nb::handle entry : iterable)
            out.append(make_record(entry["label"], entry["value"],
                                   entry.attr("get")("description", empty)));
    } else {
        return iterable;
    }
    return out;
}

// Everything is computed before anything is installed: options that fail
// leave the widget as it was.
void _set_options(nb::object self, nb::object options) {
    nb::object records = self.attr("_normalize_options")(options);
    nb::list browser_records;
    for (nb::handle rec : records) {
        nb::dict b;
        b["text"] = rec["label"];
        b["value"] = rec["label"];
        b["description"] = rec["description"];
        browser_records.append(b);
    }
    nb::dict by_label, by_value, by_json;
    try {
        for (nb::handle rec : records)
            by_label[rec["label"]] = rec;
    } catch (nb::python_error &e) {
        if (is_unhashable_error(e))
            raise_unhashable("label");
        throw;
    }
    try {
        for (nb::handle rec : records)
            by_value[rec["value"]] = rec;
    } catch (nb::python_error &e) {
        if (is_unhashable_error(e))
            raise_unhashable("value");
        throw;
    }
    try {
        for (nb::handle rec : records)
            by_json[dumps(rec["label"])] = rec;
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError))
            throw;
        frw::raise_type_error(
            "You did pass invalid options. The label of each option item is sent to the "
            "browser and needs to be serializable to JSON, for example a string, a number or "
            "a boolean. Please adjust your options");
    }
    self.attr("_options") = records;
    self.attr("optionsDropdownSelect") = browser_records;
    self.attr("_options_by_label") = by_label;
    self.attr("_options_by_value") = by_value;
    self.attr("_options_by_label_json") = by_json;
}

void handle_message_from_js(nb::object self, nb::object, nb::object content, nb::object) {
    if (frw::message_type(content) != "on_change")
        return;
    nb::object labels = content.attr("get")("itemsDropdownSelect", nb::list());
    if (!nb::isinstance<nb::list>(labels) && !nb::isinstance<nb::tuple>(labels)) {
        send_rerender(self);
        return;
    }
    if (!nb::cast<bool>(self.attr("_dropdown_select_items_changed")(labels)))
        return;
    // The user cannot change a disabled dropdown; a label the kernel does not
    // know (sent before new options reached the browser) refuses the whole
    // request, so that a stale choice never clears or replaces the selection.
    bool refused = !frw::truthy(self.attr("enabled"));
    nb::list values;
    if (!refused) {
        for (nb::handle label : labels) {
            nb::object rec = record_of_browser_label(self, label);
            if (rec.is_none()) {
                refused = true;
                break;
            }
            values.append(rec["value"]);
        }
    }
    if (!refused)
        self.attr("maybe_set_items")(values);
    // The browser shows its request until it hears back. When the kernel holds
    // something else (the request was refused, cut or deduplicated, or left
    // the selection as it was), the browser redraws from the synced labels.
    nb::object held = frw::builtin("list")(self.attr("itemsDropdownSelect"));
    if (!dumps(held).equal(dumps(frw::builtin("list")(labels))))
        send_rerender(self);
}

void _save_JSON_dump(nb::object self, nb::object labels) {
    self.attr("itemsDropdownSelectOldJSON") = dumps(labels);
}

bool _dropdown_select_items_changed(nb::object self, nb::object labels) {
    return !dumps(labels).equal(self.attr("itemsDropdownSelectOldJSON"));
}

const char *const doc =
    "A widget to select none, one, or multiple values.\n\n"
    "The browser shows and reports labels, the kernel works in values.\n\n"
    "Parameters\n----------\n"
    "options : list\n    Strings, (label, value) tuples, or dicts with \"label\", \"value\" and "
    "an optional \"description\". The type of the first entry decides how the list is read. "
    "Values must be hashable.\n"
    "value : list, optional\n    The preselected values; values that are not among the options "
    "are ignored.\n"
    "placeholder : str, optional\n    Text shown while nothing is selected.\n"
    "max_items : int or None, optional\n    The most values that can be selected.\n"
    "enabled : bool, optional\n    Whether the user can change the selection.\n"
    "focus_after_init : bool, optional\n    Focus the widget after it is first shown.\n"
    "select_on_tab : bool, optional\n    Whether the Tab key selects the highlighted option.\n"
    "width : str or None, optional\n    One of \"xs\", \"sm\", \"md\", \"lg\", \"xl\" (default "
    "\"md\"); None takes 100% of the parent's width.\n"
    "on_change : callable, optional\n    Called with the widget after each change of the "
    "selection.\n"
    "css_classes : list of str, optional\n    Further CSS classes.\n";

} // namespace multiselect

void define_Multiselect(nb::module_ &m) {
    nb::object traitlets = frw::import("traitlets");

    frw::ClassBuilder(m, "Multiselect", frw::from("ipywidgets", "DOMWidget"), multiselect::doc)
        .widget_names("FrwDropdownSelectView", "FrwDropdownSelectModel")
        .unicode_trait("placeholder", "")
        .synced_trait("_max_items", traitlets.attr("Integer")(nb::none(), "allow_none"_a = true))
        .bool_trait("enabled", true)
        .bool_trait("focus_after_init", false)
        .bool_trait("_did_focus_after_init", false)
        .bool_trait("_is_soft_value", false)
        .attr("_prevent_empty_list", nb::bool_(false))
        .bool_trait("select_on_tab", false)
        .attr("_options", nb::list())
        .attr("_options_by_label", nb::dict())
        .attr("_options_by_value", nb::dict())
        .synced_trait("optionsDropdownSelect", traitlets.attr("List")())
        .attr("items", nb::list())
        .synced_trait("itemsDropdownSelect", traitlets.attr("List")())
        .attr("itemsDropdownSelectOldJSON", nb::str(""))
        .property("value", &multiselect::get_value, &multiselect::set_value,
                  "The selected values, in selection order.")
        .property("label", &multiselect::get_label,
                  "The labels of the selected values. They cannot be set: set the value.")
        .property("options", &multiselect::get_options, &multiselect::set_options,
                  "The option records.")
        .property("max_items", &multiselect::get_max_items, &multiselect::set_max_items,
                  "The most values that can be selected.")
        .def("__init__", &multiselect::init)
        .callback_registrar("on_change", "_change_callbacks",
                            "Add or remove a callback that gets the widget after each change "
                            "of the selection.")
        .def("focus", &multiselect::focus)
        .def("maybe_set_items", &multiselect::maybe_set_items, "items"_a.none(),
             "trigger_on_change"_a.none() = true)
        .def("deduplicate_items", &multiselect::deduplicate_items, "list_"_a.none())
        .def("_get_max_items_of", &multiselect::_get_max_items_of, "list_"_a.none())
        .def("_normalize_options", &multiselect::_normalize_options, "iterable"_a.none())
        .def("_set_options", &multiselect::_set_options, "options"_a.none())
        .def("handle_message_from_js", &multiselect::handle_message_from_js, "widget"_a.none(),
             "content"_a.none(), "buffers"_a.none() = nb::none())
        .def("_save_JSON_dump", &multiselect::_save_JSON_dump, "itemsDropdownSelect"_a.none())
        .def("_dropdown_select_items_changed", &multiselect::_dropdown_select_items_changed,
             "itemsDropdownSelect"_a.none())
        .finish(&Multiselect, /*register_widget=*/true);
}

// --------------------------------------------------------------- Singleselect

namespace singleselect {

bool soft(nb::handle self) { return frw::truthy(self.attr("set_soft_value")); }

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("Singleselect.__init__", args, kwargs,
                  {{"options", nb::list()},
                   {"value", nb::none()},
                   {"placeholder", nb::str("Choose")},
                   {"set_soft_value", nb::bool_(false)}});
    nb::object soft = p["set_soft_value"];
    self.attr("set_soft_value") = soft;
    nb::dict kw;
    kw["max_items"] = 1;
    kw["options"] = p["options"];
    kw["placeholder"] = p["placeholder"];
    kw["_is_soft_value"] = soft;
    kw["_prevent_empty_list"] = soft;
    for (auto [key, value] : p.rest()) {
        if (kw.contains(key))
            frw::raise_type_error(nb::str("Multiselect.__init__() got multiple values for "
                                          "keyword argument '{}'")
                                      .format(key));
        kw[key] = value;
    }
    frw::super(Singleselect, self).attr("__init__")(**kw);
    self.attr("_ensure_compatibility_between_set_soft_value_and_options")();
    self.attr("_maybe_set_value")(p["value"], "trigger_on_change"_a = false);
    if (frw::truthy(soft) && self.attr("value").is_none())
        self.attr("_maybe_set_value")(self.attr("options")[nb::int_(0)]["value"],
                                      "trigger_on_change"_a = false);
}

nb::object get_value(nb::object self) {
    nb::object items = self.attr("items");
    if (nb::len(items) == 0)
        return nb::none();
    return items[nb::int_(0)];
}

void set_value(nb::object self, nb::args args) {
    self.attr("_maybe_set_value")(setter_value(args), "trigger_on_change"_a = true);
}

nb::object get_label(nb::object self) {
    nb::object items = self.attr("items");
    if (nb::len(items) == 0)
        return nb::none();
    return label_of(self, self.attr("value"));
}

nb::object get_options(nb::object self) { return self.attr("_options"); }

void set_options(nb::object self, nb::args args) {
    nb::object options = setter_value(args);
    // Checked before anything is installed: a soft-value dropdown that refuses
    // empty options keeps its options and its value.
    if (soft(self) && nb::len(options) == 0)
        frw::raise_value_error(kSoftValueWithoutOptions);
    self.attr("_set_options")(options);
    self.attr("_ensure_compatibility_between_set_soft_value_and_options")();
    self.attr("_maybe_set_value")(self.attr("value"), "trigger_on_change"_a = false);
    if (!option_of(self, self.attr("value"))) {
        if (soft(self))
            self.attr("_maybe_set_value")(self.attr("options")[nb::int_(0)]["value"],
                                          "trigger_on_change"_a = false);
        else
            self.attr("_maybe_set_value")(nb::none(), "trigger_on_change"_a = false);
    }
    refresh_labels(self);
}

nb::object get_max_items(nb::object) { frw::raise_attribute_error(kNoMaxItems); }

void _maybe_set_value(nb::object self, nb::object value, nb::object trigger_on_change) {
    if (value.is_none()) {
        self.attr("maybe_set_items")(nb::list(), "trigger_on_change"_a = trigger_on_change);
        return;
    }
    if (option_of(self, value)) {
        nb::list one;
        one.append(value);
        self.attr("maybe_set_items")(one, "trigger_on_change"_a = trigger_on_change);
    }
}

void _ensure_compatibility_between_set_soft_value_and_options(nb::object self) {
    if (soft(self) && nb::len(nb::object(self.attr("options"))) == 0)
        frw::raise_value_error(kSoftValueWithoutOptions);
}

const char *const doc =
    "Single-select dropdown.\n\n"
    "Parameters\n----------\n"
    "options : list\n    Strings, (label, value) tuples, or dicts with \"label\" and \"value\". "
    "Values must be hashable.\n"
    "value : hashable, optional\n    The selected value; ignored when it is not among the "
    "options.\n"
    "placeholder : str, optional\n    Text shown while nothing is selected.\n"
    "set_soft_value : bool, optional\n    Keep one value selected at all times.\n"
    "**kwargs\n    Further keywords of Multiselect except max_items.\n";

} // namespace singleselect

void define_Singleselect(nb::module_ &m) {
    frw::ClassBuilder(m, "Singleselect", Multiselect, singleselect::doc)
        .property("value", &singleselect::get_value, &singleselect::set_value,
                  "The selected value, or None.")
        .property("label", &singleselect::get_label,
                  "Get the label. Important: the label can not be set. If you want to set the "
                  "label, set the value instead.")
        .property("options", &singleselect::get_options, &singleselect::set_options,
                  "The option records.")
        .property("max_items", &singleselect::get_max_items)
        .def("__init__", &singleselect::init)
        .def("_maybe_set_value", &singleselect::_maybe_set_value, "value"_a.none(),
             "trigger_on_change"_a.none() = true)
        .def("_ensure_compatibility_between_set_soft_value_and_options",
             &singleselect::_ensure_compatibility_between_set_soft_value_and_options)
        .finish(&Singleselect);
}

} // namespace

NB_MODULE(dropdown_select, m) {
    frw::init_module(m);
    define_Multiselect(m);
    define_Singleselect(m);
}
