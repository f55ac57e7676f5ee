// The usage-analytics client: a local recorder.
//
// Usage events are kept in memory, in a bounded queue that keeps the newest
// MAX_EVENTS of them, and can be read back with recorded_events(). Nothing is
// ever sent anywhere: the module has no network code at all. `write_key` is
// configured by the package at import (from a setting, empty by default) and
// only stored. The client logs through the standard logger "segment".
#include "frw.hpp"

namespace {

nb::object now_text() {
    nb::object datetime = frw::import("datetime");
    return datetime.attr("datetime").attr("now")(datetime.attr("timezone").attr("utc"))
        .attr("isoformat")();
}

// A fresh dict of `mapping`, or an empty one for None.
nb::dict as_dict(nb::handle mapping) {
    if (mapping.is_none())
        return nb::dict();
    return nb::borrow<nb::dict>(frw::builtin("dict")(mapping));
}

void record(nb::dict event) {
    nb::handle m = frw::own_module();
    event["timestamp"] = now_text();
    m.attr("_events").attr("append")(event);
    frw::import("logging").attr("getLogger")("segment").attr("debug")(
        "recorded %s event %r", event["type"], event.attr("get")("event"));
}

void track(nb::object user_id, nb::object event, nb::object properties, nb::kwargs extra) {
    nb::dict e;
    e["type"] = "track";
    e["user_id"] = user_id;
    e["event"] = event;
    e["properties"] = as_dict(properties);
    for (auto [key, value] : extra)
        e[key] = value;
    record(e);
}

void identify(nb::object user_id, nb::object traits, nb::kwargs extra) {
    nb::dict e;
    e["type"] = "identify";
    e["user_id"] = user_id;
    e["traits"] = as_dict(traits);
    for (auto [key, value] : extra)
        e[key] = value;
    record(e);
}

nb::object recorded_events() {
    return frw::builtin("list")(frw::module_attr("_events"));
}

void clear() { frw::module_attr("_events").attr("clear")(); }

} // namespace

NB_MODULE(analytics, m) {
    frw::init_module(m);
    m.attr("write_key") = "";
    m.attr("MAX_EVENTS") = 10000;
    m.attr("_events") = frw::import("collections").attr("deque")("maxlen"_a = 10000);

    m.def("track", &track, "user_id"_a.none() = nb::none(), "event"_a.none() = nb::none(),
          "properties"_a.none() = nb::none(), "extra"_a,
          "Record a usage event locally. Nothing is sent.");
    m.def("identify", &identify, "user_id"_a.none() = nb::none(),
          "traits"_a.none() = nb::none(), "extra"_a,
          "Record the traits of a user locally. Nothing is sent.");
    m.def("recorded_events", &recorded_events,
          "The recorded events, oldest first, as a new list of dicts.");
    m.def("clear", &clear, "Forget every recorded event.");
    m.def("flush", []() {}, "Nothing to flush: events are only kept in memory.");
}
