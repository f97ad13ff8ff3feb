// The arguments of rollfx.roll and rollfx.frames, checked and turned into a
// FramePaint. Every fault raises TypeError or ValueError naming the
// argument.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "frame_paint.h"

namespace py = pybind11;

// The settings of a frame beside its images and progress.
struct LookArguments {
    py::object direction, reverse, colour, region, order;
};

// The two images and the look, checked once; each frame then takes its
// progress and output.
class RollArguments {
public:
    RollArguments(py::object first, py::object second, const LookArguments& look);

    // The frame at `progress` (checked: a number from 0 to 1) into `out`
    // (None: a new array), painted with the interpreter's lock released.
    py::array Paint(py::handle progress, py::object out) const;

    // The frame at `progress` of a transition already checked.
    py::array PaintAt(float progress, py::object out) const;

    // `out` checked against the images (None: a new array).
    py::array CheckedOutput(py::object out) const;

private:
    py::array NewOutput() const;

    py::array first_, second_;
    int32_t height_ = 0, width_ = 0, channels_ = 0;
    PixelRect region_{};
    RollLook look_{};
};

// progress as the frame rule takes it: single precision; NaN and values
// outside 0 to 1 raise ValueError.
float CheckedProgress(py::handle progress);
