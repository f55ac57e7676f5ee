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

void record(nb::dict event) {
    event["timestamp"] = now_text();
    frw::module_attr("_events").attr("append")(event);
    frw::import("logging").attr("getLogger")("segment").attr("debug")(
        "recorded %s event %r", event["type"], event.attr("get")("event"));
}

void track(nb::object user_id, nb::object event, nb::object properties, nb::kwargs extra) {
    nb::dict e;
    e["type"] = "track";
    e["user_id"] = user_id;
    e["event"] = event;
    e["properties"] = frw::fresh_dict(properties);
    for (auto [key, value] : extra)
        e[key] = value;
    record(e);
}

void identify(nb::object user_id, nb::object traits, nb::kwargs extra) {
    nb::dict e;
    e["type"] = "identify";
    e["user_id"] = user_id;
    e["traits"] = frw::fresh_dict(traits);
    for (auto [key, value] : extra)
        e[key] = value;
    record(e);
}

nb::object recorded_events() {
    return frw::builtin("list")(frw::module_attr("_events"));
}

void clear() { frw::module_attr("_events").attr("clear")(); }

constexpr long MAX_EVENTS = 10000;

void define_store(nb::module_ &m) {
    m.attr("write_key") = "";
    m.attr("MAX_EVENTS") = MAX_EVENTS;
    m.attr("_events") = frw::import("collections").attr("deque")("maxlen"_a = MAX_EVENTS);
}

void define_functions(nb::module_ &m) {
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

} // namespace

NB_MODULE(analytics, m) {
    frw::init_module(m);
    define_store(m);
    define_functions(m);
}
