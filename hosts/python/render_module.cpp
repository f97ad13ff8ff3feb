// rollfx._render: rollfx's command line run from Python (rollfx.render).
// The job runs on a thread of its own while the caller waits with the
// interpreter's lock released; every few hundredths of a second the caller
// takes the lock back to hand the progress to its callback and to let
// Python's signal handlers run, so Ctrl-C (KeyboardInterrupt) or a callback
// that raises cancels the job, which then unwinds as rollfx does on SIGINT.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rollfx_run.h"

namespace py = pybind11;

namespace {

// What the job's thread leaves for the caller.
struct JobState {
    std::atomic<bool> cancel{false};
    std::atomic<long long> progress{-1};  // done << 32 | total, or -1 before the first report
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    int status = 0;
    std::string errors;
};

// Runs rollfx with `args`; returns (exit status, its error messages).
// progress(done, total) is called on the caller's thread.
py::tuple Run(const std::vector<std::string>& args, py::object progress) {
    JobState state;
    RunHooks hooks;
    hooks.job.cancel = &state.cancel;
    hooks.job.progress = [&state](int done, int total) {
        state.progress.store(static_cast<long long>(done) << 32 | static_cast<uint32_t>(total));
    };
    hooks.error = [&state](const std::string& text) { state.errors += text; };

    std::thread job;
    {
        py::gil_scoped_release unlocked;
        job = std::thread([&] {
            int status = 1;
            try {
                status = RunRollfx(args, hooks);
            } catch (const std::exception& e) {
                state.errors += std::string("rollfx: ") + e.what() + "\n";
            }
            const std::lock_guard<std::mutex> hold(state.lock);
            state.status = status;
            state.done = true;
            state.ended.notify_all();
        });
    }

    // The first exception the caller's side raised (a KeyboardInterrupt, the
    // callback's): raised again once the job has unwound.
    std::optional<py::error_already_set> raised;
    long long shown = -1;
    for (bool finished = false; !finished;) {
        {
            py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> hold(state.lock);
            finished = state.ended.wait_for(hold, std::chrono::milliseconds(40), [&] { return state.done; });
        }
        if (raised) continue;
        try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            const long long now = state.progress.load();
            if (!progress.is_none() && now >= 0 && now != shown) {
                shown = now;
                progress(static_cast<int>(now >> 32), static_cast<int>(now & 0xFFFFFFFF));
            }
        } catch (py::error_already_set& e) {
            state.cancel.store(true);
            raised.emplace(std::move(e));
        }
    }
    {
        py::gil_scoped_release unlocked;
        job.join();
    }
    if (raised) throw *raised;
    return py::make_tuple(state.status, state.errors);
}

}  // namespace

PYBIND11_MODULE(_render, m) {
    m.doc() = "rollfx's command line, run by rollfx.render.";
    m.def("run", &Run, py::arg("args"), py::arg("progress") = py::none(),
          "Runs rollfx with args (args[0] the program's name); returns (exit status, error messages).");
    m.def(
        "options",
        [] {
            py::list out;
            for (const CommandOption& o : RenderOptions()) out.append(py::make_tuple(o.name, o.takesValue));
            return out;
        },
        "The long options of `rollfx render`: (name, takes a value).");
}
