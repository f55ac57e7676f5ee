// Execute checks a step's form once. The checks that count over the frame
// (a join's result, a pivot's pairs, the columns of an encoding) run when
// Execute begins; the code preview, refreshed after the step's code ran,
// asks the same checks again, and finds them made for the same inputs (the
// frames, columns and choices the checks depend on) in this Execute. A
// value that the checks and the code of one Execute both read (a scan of a
// column's cells) is made once for the same inputs too. What the form's
// edits checked or read is never taken: a frame can change in place between
// two Executes. A step marks its form's opening and its code preview
// (Opening, Previewing), so that what reads a column's values can wait for
// Execute there.
#pragma once

#include "frw.hpp"

namespace frw::steps {

// The base's _execute_internal of the step class `cls`, run with the step
// marked as executing; it starts and ends with nothing checked.
inline nb::object execute_checking_once(const frw::ClassRef &cls, nb::handle self,
                                        nb::args args, nb::kwargs kwargs) {
    auto executing = [&](bool on) {
        self.attr("_frw_executing") = on;
        self.attr("_frw_checked_inputs") = nb::none();
        self.attr("_frw_made_values") = nb::dict();
    };
    executing(true);
    nb::object done;
    try {
        done = frw::super(cls, self).attr("_execute_internal")(*args, **kwargs);
    } catch (nb::python_error &) {
        executing(false);
        throw;
    }
    executing(false);
    return done;
}

inline bool is_executing(nb::handle step) {
    return frw::truthy(nb::getattr(step, "_frw_executing", nb::bool_(false)));
}

// While it lives, the step carries the mark `flag` (an attribute that is
// true until the mark ends).
class StepMark {
  public:
    StepMark(nb::handle step, const char *flag) : step_(step), flag_(flag) {
        step_.attr(flag_) = true;
    }
    ~StepMark() {
        if (PyObject_SetAttrString(step_.ptr(), flag_, Py_False) != 0)
            PyErr_Clear();
    }
    StepMark(const StepMark &) = delete;
    StepMark &operator=(const StepMark &) = delete;

  private:
    nb::handle step_;
    const char *flag_;
};

inline bool is_marked(nb::handle step, const char *flag) {
    return frw::truthy(nb::getattr(step, flag, nb::bool_(false)));
}

// While it lives, the step is marked as opening (its form built, rendered,
// and its code preview shown the first time): checks that read the frame's
// values wait for Execute or for the form's next change (is_opening).
class Opening : public StepMark {
  public:
    explicit Opening(nb::handle step) : StepMark(step, "_frw_opening") {}
};

// The base's _start_render_lifecycle of the step class `cls` (the form's
// render, and the code preview after it), run with the step opening.
inline void open_without_reading_values(const frw::ClassRef &cls, nb::handle self, nb::args args,
                                        nb::kwargs kwargs) {
    Opening opening(self);
    frw::super(cls, self).attr("_start_render_lifecycle")(*args, **kwargs);
}

inline bool is_opening(nb::handle step) { return is_marked(step, "_frw_opening"); }

// While it lives, the step's code preview is being written (outside
// Execute: at the form's opening and edits): code that would read a
// column's values to be written waits for Execute (is_previewing).
class Previewing : public StepMark {
  public:
    explicit Previewing(nb::handle step) : StepMark(step, "_frw_previewing") {}
};

// The base's _get_code_preview_value of the step class `cls`, written with
// the step previewing.
inline nb::object preview_without_reading_values(const frw::ClassRef &cls, nb::handle self) {
    Previewing previewing(self);
    return frw::super(cls, self).attr("_get_code_preview_value")();
}

inline bool is_previewing(nb::handle step) { return is_marked(step, "_frw_previewing"); }

// The value `make()` of the step's inputs `inputs()` (what it is made
// from), kept under `name`: made once per Execute for the same inputs, and
// at each call outside Execute.
template <class Inputs, class Make>
nb::object made_once_per_execute(nb::handle step, const char *name, Inputs &&inputs, Make &&make) {
    if (!is_executing(step))
        return make();
    nb::object made = nb::getattr(step, "_frw_made_values", nb::none());
    if (!nb::isinstance<nb::dict>(made))
        return make();
    nb::object key = inputs();
    nb::object kept = nb::borrow<nb::dict>(made).get(name, nb::none());
    if (!kept.is_none() && frw::same_label(kept[0], key))
        return kept[1];
    nb::object value = make();
    made[name] = nb::make_tuple(key, value);
    return value;
}

// The checks of one call of is_valid_transformation: `inputs()` gives what
// they depend on, asked only while Execute runs.
class OncePerExecute {
  public:
    template <class Inputs>
    OncePerExecute(nb::handle step, Inputs &&inputs) : step_(step) {
        if (is_executing(step))
            inputs_ = inputs();
    }
    // The checks passed for these inputs already in this Execute.
    bool checked() const {
        return inputs_.is_valid() &&
               frw::same_label(inputs_, nb::getattr(step_, "_frw_checked_inputs", nb::none()));
    }
    // The checks passed: the preview of this Execute takes them as made.
    void passed() const {
        if (inputs_.is_valid())
            step_.attr("_frw_checked_inputs") = inputs_;
    }

  private:
    nb::handle step_;
    nb::object inputs_;
};

} // namespace frw::steps
