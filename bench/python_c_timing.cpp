// roll_c_timing: the C++ call that rollfx.roll makes, timed in a C++ loop,
// for bench/python_roll.py to set the binding's calls against.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <vector>

#include "render/roll_frame.h"

namespace py = pybind11;
using Frame = py::array_t<uint8_t, py::array::c_style>;

PYBIND11_MODULE(roll_c_timing, m) {
    // Seconds for RollRenderFrame over `progresses` in turn, `rounds` times,
    // on packed frames.
    m.def("time_frames", [](Frame first, Frame second, Frame out, std::vector<float> progresses, int kind,
                            bool reverse, int rounds) {
        const int32_t h = static_cast<int32_t>(first.shape(0)), w = static_cast<int32_t>(first.shape(1)),
                      c = static_cast<int32_t>(first.shape(2));
        const RollLook look{kind, reverse, RollColour{{255, 255, 255}}};
        const uint8_t* a = first.data();
        const uint8_t* b = second.data();
        uint8_t* o = out.mutable_data();
        py::gil_scoped_release unlocked;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r)
            for (float p : progresses) RollRenderFrame(a, b, o, w, h, c, w * c, p, look);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
}
