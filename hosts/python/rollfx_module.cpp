// rollfx._rollfx: the roll transition on NumPy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "render/roll_directions.h"
#include "roll_arguments.h"

namespace {

// The frames of one transition, i / (count - 1) for i = 0 .. count - 1.
class Frames {
public:
    // count must be at least 2, because Next divides by count - 1; frames() below checks it.
    Frames(RollArguments arguments, int64_t count, py::object out)
        : arguments_(std::move(arguments)), count_(count), out_(std::move(out)) {}

    // Past the end every call raises StopIteration again.
    py::array Next() {
        if (next_ >= count_) throw py::stop_iteration();
        // Divided in double, where both numbers are exact, then narrowed once. With 25 frames,
        // frame 6 is 6 / 24 = 0.25 and frame 24 is exactly 1, which shows `second`.
        const float progress = static_cast<float>(static_cast<double>(next_) / static_cast<double>(count_ - 1));
        // With out_ None each step gets a new array; otherwise each step paints over the frame
        // yielded before.
        py::array frame = arguments_.PaintAt(progress, out_);
        // Moves on after the paint has succeeded, so a step that raised is tried again by the next
        // call.
        ++next_;
        return frame;
    }

    // len() counts the frames still to come: 25 at first, 24 after one step, 0 at the end.
    int64_t Left() const { return count_ - next_; }

private:
    // Holds references to the image arrays, not copies of their pixels, so changes made to an
    // array between two steps show in the later frames.
    RollArguments arguments_;
    int64_t count_;
    int64_t next_ = 0;
    py::object out_;
};

// The first line, the "--" and the blank line after it are the form CPython reads a built-in's
// signature from, for help() and inspect. The defaults are repeated by hand here and must follow
// those given to m.def.
const char kRollDoc[] =
    R"(roll(first, second, progress, *, direction='left', reverse=False, colour='white', region=None, order='rgb', out=None)
--

The frame of the roll transition from `first` to `second` at `progress`.

The picture of `first` rolls up onto a shaded cylinder that travels across
the frame and uncovers `second`. At progress exactly 0 the frame is
`first`, at exactly 1 `second`; in between, the roll.

first, second
    numpy.ndarray of uint8, shape (height, width, 3) or (height, width, 4),
    both of one shape. Rows and pixels may lie any stride apart (a crop
    view is read in place; a view whose pixels are not packed is copied).
    With 4 channels the alpha byte is carried along and is 255 on the
    cylinder.
progress
    A number from 0 to 1, taken in single precision.
direction
    'left', 'right', 'down' or 'up' (any letter case): the way the roll
    travels across the picture, row 0 being the top.
reverse
    True: `second` unrolls over `first` instead (the frames still go from
    `first` to `second`).
colour
    The cylinder's colour: a colour name ('white', 'rebeccapurple', ...),
    '#rgb', '#rrggbb', or a tuple (r, g, b) of 0 to 255.
region
    (x, y, width, height): the roll happens inside this rectangle; outside
    it the frame shows `first`. Default: the whole frame.
order
    'rgb', or 'bgr' for OpenCV's frames: the byte order of the pixels, which
    the colour follows.
out
    An array of the same shape to paint into (it must not share memory with
    `first` or `second`); it is returned. Default: a new array.

Returns the frame, a numpy.ndarray of the shape of `first`.
Raises TypeError or ValueError, naming the argument, for bad input.
The interpreter's lock is released while the frame is painted, so threads
rolling frames run side by side.

>>> frame = rollfx.roll(a, b, 0.25, direction='up', colour='#ffcc00'))";

const char kFramesDoc[] =
    R"(frames(first, second, count, *, direction='left', reverse=False, colour='white', region=None, order='rgb', out=None)
--

The `count` frames of a transition from `first` to `second`: frame i is
roll(first, second, i / (count - 1), ...) with progress in single
precision, so the first frame is `first` and the last is `second`.

count is at least 2; the other arguments are those of roll() and are
checked at once. With `out`, every frame is painted into that one array,
which is what each step yields. The result is an iterator with len().

>>> for frame in rollfx.frames(a, b, 25, direction='right'):
...     writer.write(frame))";

}  // namespace

PYBIND11_MODULE(_rollfx, m) {
    py::options options;
    // Without this pybind11 would put its own signature line before each text, and the headers of
    // kRollDoc and kFramesDoc would no longer come first. It applies to functions defined while
    // `options` lives, so it stands before them.
    options.disable_function_signatures();
    m.doc() = "The roll transition on NumPy frames.";

    py::tuple names(4);
    // Takes the first four entries of the table, which must hold at least that many; the tuple's
    // size and this bound change together.
    for (size_t i = 0; i < 4; ++i) names[i] = py::str(kRollDirections[i].name);
    m.attr("DIRECTIONS") = names;
    m.attr("__version__") = ROLLFX_VERSION;

    m.def(
        "roll",
        [](py::object first, py::object second, py::object progress, py::object direction, py::object reverse,
           py::object colour, py::object region, py::object order, py::object out) {
            // Lives for this one call. The images and the look are checked here, then Paint checks
            // progress and `out`, which sets which fault is reported first.
            const RollArguments arguments(std::move(first), std::move(second),
                                          LookArguments{direction, reverse, colour, region, order});
            return arguments.Paint(progress, std::move(out));
        },
        kRollDoc, py::arg("first"), py::arg("second"), py::arg("progress"), py::kw_only(),
        py::arg("direction") = "left", py::arg("reverse") = false, py::arg("colour") = "white",
        py::arg("region") = py::none(), py::arg("order") = "rgb", py::arg("out") = py::none());

    // No constructor is bound, so Python gets a Frames from frames() alone. It is its own iterator
    // and makes a single pass: a second loop goes on where the first stopped.
    py::class_<Frames>(m, "Frames", "The frames of one roll transition, from rollfx.frames().")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &Frames::Next)
        .def("__len__", &Frames::Left);

    m.def(
        "frames",
        [](py::object first, py::object second, py::object count, py::object direction, py::object reverse,
           py::object colour, py::object region, py::object order, py::object out) {
            // Built in the call itself, not at the first step, so a bad image or look raises from
            // frames() and not from inside the caller's loop.
            RollArguments arguments(std::move(first), std::move(second),
                                    LookArguments{direction, reverse, colour, region, order});
            // Any integer (int, numpy.int64, ...: what has __index__), not a
            // bool or a float.
            const bool isBool = py::isinstance<py::bool_>(count) ||
                                std::string(py::str(py::type::handle_of(count).attr("__name__"))) == "bool_";
            // A bool has __index__ too and would count as 0 or 1, so it skips the conversion and
            // shares the TypeError below.
            PyObject* index = isBool ? nullptr : PyNumber_Index(count.ptr());
            if (index == nullptr) {
                // Drops the error PyNumber_Index left; for a bool there is none and this does
                // nothing.
                PyErr_Clear();
                PyErr_SetString(PyExc_TypeError,
                                ("count: expected an int, got " + std::string(py::str(py::type::handle_of(count).attr("__name__")))).c_str());
                throw py::error_already_set();
            }
            int overflow = 0;
            const long long n = PyLong_AsLongLongAndOverflow(index, &overflow);
            Py_DECREF(index);
            // On overflow the conversion returns -1 and raises nothing, so the flag has to be read
            // before n means anything.
            if (overflow != 0 || n > INT32_MAX) {
                PyErr_SetString(PyExc_ValueError, "count: too many frames");
                throw py::error_already_set();
            }
            // A single frame would make Next divide 0 by 0.
            if (n < 2) {
                PyErr_SetString(PyExc_ValueError, ("count: a transition has at least 2 frames, got " + std::to_string(n)).c_str());
                throw py::error_already_set();
            }
            // The output is checked before the first frame is asked for.
            if (!out.is_none()) arguments.CheckedOutput(out);
            // `arguments` and `out` are moved from, so this has to follow their last use in the
            // check above. PaintAt checks the output again at each step.
            return Frames(std::move(arguments), n, std::move(out));
        },
        kFramesDoc, py::arg("first"), py::arg("second"), py::arg("count"), py::kw_only(), py::arg("direction") = "left",
        py::arg("reverse") = false, py::arg("colour") = "white", py::arg("region") = py::none(),
        py::arg("order") = "rgb", py::arg("out") = py::none());
}
