// The notebook cell that a frame manager writes its code into. One cell can
// hold the blocks of several frame managers: the frame the cell displayed and
// the frames that "Load data" opened as tabs of its interface. They share one
// record of the cell:
//   keys      the block key of each manager, in the order their blocks stand
//             in the cell: loaded frames in the order they were loaded, the
//             displayed frame last, so that the cell's value stays its frame;
//   managers  weak references to the managers, in the same order;
//   written   the keys whose block holds code;
//   frames    the frames the namespace held when the cell ran, as weak
//             references by name: what the cell's own code can read when it
//             runs from the top.
#pragma once

#include "frame_manager_base.hpp"

namespace frame_manager {

inline nb::object weak(nb::handle obj) { return frw::import("weakref").attr("ref")(obj); }

// The frames a namespace holds now, as weak references by name.
inline nb::dict cell_frames(nb::handle symbols) {
    nb::dict frames;
    if (symbols.is_none())
        return frames;
    nb::object DataFrame = pd().attr("DataFrame");
    // A copy first: the kernel may bind names meanwhile.
    nb::dict snapshot = nb::borrow<nb::dict>(frw::builtin("dict")(symbols));
    for (auto [name, value] : snapshot)
        if (nb::isinstance<nb::str>(name) && is_instance(value, DataFrame))
            frames[name] = weak(value);
    return frames;
}

// A new block key: short, and unique enough that a block of another
// interface, or of an earlier run of the cell, never carries it.
inline nb::object new_block_key() {
    return frw::import("uuid").attr("uuid4")().attr("hex")[nb::slice(nb::none(), nb::int_(8),
                                                                     nb::none())];
}

// Sets up the manager's block key and its place in a cell: a cell of its own
// (whose frames are `frames`, or the namespace's now when that is None), or
// the cell of `shared`, with its block before the blocks of the frames that
// `shared`'s interface displayed.
inline void join_cell(nb::handle self, nb::handle shared, nb::handle frames) {
    nb::object key = new_block_key();
    self.attr("block_key") = key;
    self.attr("_cell_code") = nb::str("");
    nb::object cell;
    if (!shared.is_none() && nb::hasattr(shared, "_cell")) {
        cell = shared.attr("_cell");
        long last = length(cell.attr("keys")) - 1;
        cell.attr("keys").attr("insert")(last, key);
        cell.attr("managers").attr("insert")(last, weak(self));
    } else {
        nb::list keys, managers;
        keys.append(key);
        managers.append(weak(self));
        cell = frw::import("types").attr("SimpleNamespace")(
            "keys"_a = keys, "managers"_a = managers, "written"_a = nb::set(),
            "frames"_a = frames.is_none() ? cell_frames(self.attr("symbols"))
                                          : nb::object(frw::builtin("dict")(frames)));
    }
    self.attr("_cell") = cell;
}

// The manager whose frame the cell displayed (None once it is released).
inline nb::object cell_owner(nb::handle self) {
    return item(self.attr("_cell").attr("managers"), -1)();
}

inline bool owns_cell(nb::handle self) { return cell_owner(self).is(self); }

// Whether another manager's block in the cell holds code.
inline bool cell_holds_other_blocks(nb::handle self) {
    for (nb::handle key : self.attr("_cell").attr("written"))
        if (!key.equal(self.attr("block_key")))
            return true;
    return false;
}

// The code of the manager's block. The displayed frame's block ends with its
// name, the cell's value; it holds the name alone while the frame has no code
// but a loaded frame's block stands above it, which would otherwise end the
// cell. A loaded frame's block ends with its last step: it never makes its
// frame the cell's value.
inline nb::object block_code(nb::handle self, nb::object code) {
    if (owns_cell(self)) {
        if (length(code) != 0 || cell_holds_other_blocks(self))
            return code + nb::str(self.attr("get_current_df_name")());
        return code;
    }
    return code.attr("rstrip")("\n");
}

// Records what the manager's block now holds. A loaded frame's first code
// makes the displayed frame write its block below it, if it has none yet.
inline void block_written(nb::handle self, nb::handle code) {
    nb::object cell = self.attr("_cell");
    nb::object written = cell.attr("written");
    bool had_code = truthy(self.attr("_cell_code"));
    self.attr("_cell_code") = code;
    if (length(code) == 0) {
        written.attr("discard")(self.attr("block_key"));
        return;
    }
    written.attr("add")(self.attr("block_key"));
    if (had_code || owns_cell(self))
        return;
    nb::object owner = cell_owner(self);
    if (!owner.is_none() && !truthy(owner.attr("_cell_code")))
        owner.attr("_update_jupyter_cell")();
}

// Whether the frame bound to `name` is one that the cell's code cannot read
// where this manager's block stands when the cell runs from the top: the
// namespace held no such frame when the cell ran, and no block of the cell up
// to this one makes it (nor the displayed frame's own code above the blocks).
inline bool defined_after_cell(nb::handle self, nb::handle name) {
    nb::object symbols = self.attr("symbols");
    if (!truthy(symbols.attr("__contains__")(name)))
        return false;
    nb::object value = symbols[name];
    nb::object cell = self.attr("_cell");
    nb::object then = cell.attr("frames").attr("get")(name);
    if (!then.is_none() && then().is(value))
        return false;
    nb::object owner = cell_owner(self);
    if (!owner.is_none() && value.is(owner.attr("_original_df")))
        return false;
    for (nb::handle ref : cell.attr("managers")) {
        nb::object fm = ref();
        if (fm.is_none())
            continue;
        if (value.is(fm.attr("_original_df")))
            return false;
        for (nb::handle step : history(fm))
            if (value.is(record_of(step)["result_df"]))
                return false;
        if (fm.is(self))
            break;
    }
    return true;
}

} // namespace frame_manager
