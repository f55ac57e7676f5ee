// The background executor: one worker thread that runs queued jobs one after
// the other. A failing job is logged and printed, never dropped silently.
// A job queued under a key (execute_latest) replaces the job of the same key
// that still waits: work that only the newest request needs (a recount of a
// view) is done once, however many requests came while the worker was busy.
// With frondwise._environment.DEACTIVATE_ASYNC_CALLS set, jobs run at once on
// the caller's thread and their exceptions reach the caller.
// Every thread of the package starts here (the worker, and the helper
// threads of start_thread), and the interpreter's exit waits for each of
// them: a thread that runs our code while the interpreter finalizes is
// stopped inside it, and the unwinding of its C++ frames crashes the process.
#include "frw.hpp"
#include "failure_report.hpp"
#include "leading_argument.hpp"
#include "widget_states.hpp"

namespace {

using frw::truthy;
using frw::module_attr;

// A keyed job as the worker takes it: [key, function, args, kwargs], emptied
// when a newer job of its key replaced it. Returns (function, args, kwargs),
// or nothing when it was replaced. Comparing keys may run Python code (and
// let another thread replace the job meanwhile): the parts are taken first,
// and the job is checked again after the comparison.
nb::object take_keyed(nb::handle job) {
    nb::list keyed = nb::borrow<nb::list>(job);
    nb::tuple parts = nb::tuple(keyed);
    if (nb::len(parts) == 0)
        return nb::object();
    nb::dict pending = nb::borrow<nb::dict>(module_attr("_pending"));
    if (pending.contains(parts[0]) && nb::object(pending[parts[0]]).is(keyed))
        nb::del(pending[parts[0]]);
    if (nb::len(keyed) == 0)
        return nb::object();
    return nb::make_tuple(parts[1], parts[2], parts[3]);
}

// The worker's loop. The queue's get() waits with the GIL released.
void worker_loop(nb::object queue) {
    while (true) {
        nb::object job = queue.attr("get")();
        if (job.is_none()) {
            queue.attr("task_done")();
            return;
        }
        if (truthy(module_attr("_stopping"))) {
            // The interpreter is ending: queued jobs are dropped.
            queue.attr("task_done")();
            continue;
        }
        try {
            if (nb::isinstance<nb::list>(job) && !(job = take_keyed(job)).is_valid()) {
                queue.attr("task_done")();
                continue;
            }
            nb::tuple t = nb::borrow<nb::tuple>(job);
            nb::object function = t[0];
            nb::tuple args = nb::borrow<nb::tuple>(t[1]);
            nb::dict kwargs = nb::borrow<nb::dict>(t[2]);
            job = nb::object();
            t = nb::tuple();
            function(*args, **kwargs);
        } catch (nb::python_error &e) {
            frw_helper::report_failure(e.value(), "frondwise: a background job failed");
        }
        queue.attr("task_done")();
    }
}

// The queue of the worker, started where none runs; None once the
// interpreter ends, when no thread starts any more and jobs are dropped.
nb::object worker_queue() {
    nb::handle module = frw::own_module();
    if (truthy(module.attr("_stopping")))
        return nb::none();
    nb::object thread = module.attr("_worker");
    if (!thread.is_none() && truthy(thread.attr("is_alive")()))
        return module.attr("_queue");
    nb::object queue = frw::import("queue").attr("Queue")();
    thread = frw::import("threading").attr("Thread")(
        "target"_a = nb::cpp_function(&worker_loop), "args"_a = nb::make_tuple(queue),
        "name"_a = "frondwise-background", "daemon"_a = true);
    module.attr("_queue") = queue;
    module.attr("_worker") = thread;
    thread.attr("start")();
    return queue;
}

nb::object execute_asynchronously(nb::args args, nb::kwargs kwargs) {
    auto call = frw_helper::split_leading_argument("execute_asynchronously", "function", args,
                                                   kwargs);
    if (truthy(frw::import("frondwise._environment").attr("DEACTIVATE_ASYNC_CALLS"))) {
        call.first(*call.rest, **call.kwargs);
        return nb::none();
    }
    nb::object queue = worker_queue();
    if (!queue.is_none())
        queue.attr("put")(nb::make_tuple(call.first, call.rest, call.kwargs));
    return nb::none();
}

// execute_asynchronously under a key: a job of the same key that is still
// queued is dropped, the new one queued at the end. A job already running
// is never touched.
nb::object execute_latest(nb::args args, nb::kwargs kwargs) {
    auto keyed = frw_helper::split_leading_argument("execute_latest", "key", args, kwargs);
    auto call = frw_helper::split_leading_argument("execute_latest", "function",
                                                   nb::borrow<nb::args>(keyed.rest),
                                                   nb::borrow<nb::kwargs>(keyed.kwargs));
    if (truthy(frw::import("frondwise._environment").attr("DEACTIVATE_ASYNC_CALLS"))) {
        call.first(*call.rest, **call.kwargs);
        return nb::none();
    }
    nb::object queue = worker_queue();
    if (queue.is_none())
        return nb::none();
    nb::dict pending = nb::borrow<nb::dict>(module_attr("_pending"));
    if (pending.contains(keyed.first))
        nb::object(pending[keyed.first]).attr("clear")();
    nb::list job;
    job.append(keyed.first);
    job.append(call.first);
    job.append(call.rest);
    job.append(call.kwargs);
    pending[keyed.first] = job;
    queue.attr("put")(job);
    return nb::none();
}

// Waits until every job queued so far has run. Called from the worker
// thread itself it would wait forever, so there it returns at once.
void wait_for_background_jobs() {
    nb::handle module = frw::own_module();
    nb::object thread = module.attr("_worker");
    if (thread.is_none())
        return;
    if (frw::import("threading").attr("current_thread")().is(thread))
        return;
    module.attr("_queue").attr("join")();
}

// Runs function() on a thread of its own, which the interpreter's exit
// waits for; once the interpreter ends it runs nothing. For work of a few
// seconds that must not wait behind the jobs and that the exit may cut
// short: a module loaded ahead (an import it starts once the exit began
// raises SystemExit).
void start_thread(nb::object function, nb::str name) {
    nb::handle module = frw::own_module();
    if (truthy(module.attr("_stopping")))
        return;
    nb::list threads = nb::borrow<nb::list>(module.attr("_threads"));
    nb::list running;
    for (nb::handle thread : threads)
        if (truthy(thread.attr("is_alive")()))
            running.append(thread);
    nb::object thread = frw::import("threading").attr("Thread")(
        "target"_a = function, "name"_a = name, "daemon"_a = true);
    thread.attr("start")();
    running.append(thread);
    module.attr("_threads") = running;
}

// find_spec of the import finder that the exit puts first: an import of one
// of the threads `idents` stops at the edge of the module it would load
// next, where importlib undoes what it began (the modules half loaded leave
// sys.modules, their locks are released). Other threads' imports pass.
nb::object stop_imports_of(nb::frozenset idents, nb::args) {
    if (idents.contains(frw::import("threading").attr("get_ident")())) {
        PyErr_SetString(PyExc_SystemExit, "the interpreter is ending");
        throw nb::python_error();
    }
    return nb::none();
}

// The helper threads end: an import that one of them runs stops at its next
// module (the exit of a kernel right after a chart view opened would wait
// seconds for plotly's widget module, longer than a page's shutdown waits
// before it kills the kernel).
void stop_helper_threads(nb::handle module) {
    nb::list alive;
    nb::list idents;
    for (nb::handle thread : nb::borrow<nb::list>(module.attr("_threads")))
        if (truthy(thread.attr("is_alive")())) {
            alive.append(thread);
            idents.append(thread.attr("ident"));
        }
    module.attr("_threads") = nb::list();
    if (nb::len(alive) == 0)
        return;
    nb::object finder = frw::import("types").attr("SimpleNamespace")(
        "find_spec"_a = frw::partial(nb::cpp_function(&stop_imports_of), nb::frozenset(idents)));
    nb::object meta_path = frw::import("sys").attr("meta_path");
    meta_path.attr("insert")(0, finder);
    try {
        for (nb::handle thread : alive)
            thread.attr("join")();
    } catch (...) {
        meta_path.attr("remove")(finder);
        throw;
    }
    meta_path.attr("remove")(finder);
}

// At interpreter exit (an atexit hook, which runs before the interpreter
// finalizes): no thread starts any more, the helper threads end (cut short
// at their next import), and the worker drops the jobs still queued,
// finishes the one it runs and ends. Each is waited for however long it
// takes.
void shutdown() {
    nb::handle module = frw::own_module();
    module.attr("_stopping") = true;
    stop_helper_threads(module);
    nb::object thread = module.attr("_worker");
    if (thread.is_none() || !truthy(thread.attr("is_alive")()))
        return;
    module.attr("_queue").attr("put")(nb::none());
    thread.attr("join")();
}

} // namespace

NB_MODULE(executor, m) {
    frw::init_module(m);
    m.attr("_queue") = nb::none();
    m.attr("_worker") = nb::none();
    m.attr("_stopping") = false;
    m.attr("_pending") = nb::dict();
    m.attr("_threads") = nb::list();
    m.def("_shutdown", &shutdown);
    frw::import("atexit").attr("register")(m.attr("_shutdown"));
    m.def("execute_asynchronously", &execute_asynchronously,
          "execute_asynchronously(function, *args, **kwargs)\n\n"
          "Run function(*args, **kwargs) in the background and return at once. Jobs run one "
          "after the other on one worker thread; a job that raises is logged and its "
          "traceback printed. With frondwise._environment.DEACTIVATE_ASYNC_CALLS set, the "
          "function runs at once on the calling thread and its exceptions propagate.");
    m.def("execute_latest", &execute_latest,
          "execute_latest(key, function, *args, **kwargs)\n\n"
          "Like execute_asynchronously, but a job queued earlier under an equal key that has "
          "not started yet is dropped: only the newest job of a key runs. A job that already "
          "runs finishes.");
    m.def("start_thread", &start_thread, "function"_a, "name"_a,
          "Run function() on a thread of its own, which the interpreter's exit waits for: "
          "work that may be cut short, as an import that it starts once the exit began raises "
          "SystemExit. Once the interpreter ends, nothing starts.");
    m.def("wait_for_background_jobs", &wait_for_background_jobs,
          "Block until every job queued so far has finished.");
    frw_helper::widget_states::define(m);
}
