// roll_reference: the tests' reference renderer for Python, on packed
// H x W x C arrays, to hold rollfx's frames against.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string.h>

#include <stdexcept>

#include "reference_roll.h"

namespace py = pybind11;

using Frame = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;

PYBIND11_MODULE(roll_reference, m) {
    m.doc() = "The reference renderer, for the tests.";
    // first outside the region, ReferenceFrame inside it; colour: the
    // values for pixel bytes 0, 1 and 2.
    m.def("frame", [](Frame first, Frame second, float progress, bool reverse, int kind, py::tuple colour,
                      py::tuple region) {
        if (first.ndim() != 3 || second.ndim() != 3 || first.size() != second.size())
            throw std::invalid_argument("frames of one shape, please");
        const int32_t h = static_cast<int32_t>(first.shape(0)), w = static_cast<int32_t>(first.shape(1)),
                      c = static_cast<int32_t>(first.shape(2));
        Frame out({first.shape(0), first.shape(1), first.shape(2)});
        memcpy(out.mutable_data(), first.data(), static_cast<size_t>(first.size()));
        const uint8_t values[3] = {colour[0].cast<uint8_t>(), colour[1].cast<uint8_t>(), colour[2].cast<uint8_t>()};
        const int32_t x = region[0].cast<int32_t>(), y = region[1].cast<int32_t>();
        const int32_t rw = region[2].cast<int32_t>(), rh = region[3].cast<int32_t>();
        const int32_t stride = w * c;
        const ptrdiff_t at = static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * c;
        (void)h;
        ReferenceFrame(first.data() + at, second.data() + at, out.mutable_data() + at, rw, rh, c, stride, progress,
                       reverse, kind, values);
        return out;
    });
}
