/*
 * Turns loosely typed Python arguments into a FramePaint and paints it, refusing bad input with an
 * error text that starts with the argument's name. The constructor checks the images and the look
 * once and holds on to the arrays, so their memory lives as long as the object; a paint then needs
 * just a progress and an output. The output is checked on every paint, against the stored images.
 * Pointers and strides are gathered while the interpreter's lock is held, and the lock is dropped
 * around PaintFrame alone.
 */
#include "roll_arguments.h"

#include <math.h>
#include <stdint.h>

#include <string>

#include "colour.h"
#include "render/roll_directions.h"

namespace {

std::string TypeName(py::handle o) { return py::str(py::type::handle_of(o).attr("__name__")); }

// Written as Python prints a shape: (480, 640, 3) for three dimensions, (5,) with its trailing
// comma for one.
std::string ShapeText(const py::array& a) {
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) s += (i ? ", " : "") + std::to_string(a.shape(i));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

// Sets Python's error and throws the exception that carries it, so it needs the interpreter's
// lock. Being noreturn, it can end a function that has a value to return.
[[noreturn]] void Fail(PyObject* kind, const std::string& text) {
    PyErr_SetString(kind, text.c_str());
    throw py::error_already_set();
}

// Kind 'u' covers unsigned integers of every width, so the item size narrows it to one byte; bool
// ('b') and int8 ('i') are refused.
bool IsUint8(const py::array& a) { return a.dtype().kind() == 'u' && a.itemsize() == 1; }

// An image argument: an H x W x 3 or 4 array of uint8, or anything NumPy
// reads as one (a buffer, an object with __array__).
py::array ImageArgument(const py::object& o, const char* name) {
    py::array a;
    if (py::isinstance<py::array>(o)) {
        // The caller's array is taken as it is, strides included, so a crop still points into the
        // memory it was cut from.
        a = py::reinterpret_borrow<py::array>(o);
    } else if (PyObject_CheckBuffer(o.ptr()) || py::hasattr(o, "__array__") || py::hasattr(o, "__array_interface__")) {
        // No dtype is asked for, so asarray keeps the source's own, and a buffer of floats still
        // fails the check below.
        a = py::module_::import("numpy").attr("asarray")(o);
    } else {
        Fail(PyExc_TypeError, std::string(name) + ": expected a NumPy array of uint8, got " + TypeName(o));
    }
    if (!IsUint8(a))
        Fail(PyExc_TypeError, std::string(name) + ": dtype must be uint8, not " + std::string(py::str(a.dtype())));
    // Has to come before shape(2) is read, which pybind11 refuses on an array of fewer dimensions.
    if (a.ndim() != 3)
        Fail(PyExc_ValueError, std::string(name) + ": expected shape (height, width, 3 or 4), got " + ShapeText(a));
    const py::ssize_t c = a.shape(2);
    if (c != 3 && c != 4)
        Fail(PyExc_ValueError, std::string(name) + ": " + std::to_string(c) + (c == 1 ? " channel" : " channels") +
                                   "; the roll takes 3 (RGB or BGR) or 4 (RGBA or BGRA)");
    // Sizes are int32_t from here on. Width stops at a quarter of the range so that a packed row
    // of 4 channels still fits: 536870911 * 4 = 2147483644.
    if (a.shape(0) > INT32_MAX || a.shape(1) > INT32_MAX / 4)
        Fail(PyExc_ValueError, std::string(name) + ": frame too large, " + ShapeText(a));
    return a;
}

// The last name is joined with " or " and the others with commas: four names a to d give "a, b, c
// or d".
std::string DirectionNames() {
    std::string s;
    for (size_t i = 0; i < kRollDirectionCount; ++i)
        s += std::string(i == 0 ? "" : i + 1 == kRollDirectionCount ? " or " : ", ") + kRollDirections[i].name;
    return s;
}

int32_t KindArgument(const py::object& o) {
    if (!py::isinstance<py::str>(o)) Fail(PyExc_TypeError, "direction: expected a str, got " + TypeName(o));
    const std::string name = py::str(o);
    // A Python string may hold a NUL, where c_str() would seem to end: "left\0x" would pass as
    // "left" without this test.
    const RollDirection* d = name.find('\0') == std::string::npos ? RollDirectionNamed(name.c_str()) : nullptr;
    if (d == nullptr) Fail(PyExc_ValueError, "direction: unknown direction " + std::string(py::repr(o)) + " (" + DirectionNames() + ")");
    return d->kind;
}

// Truthiness is not enough: 0, 1 or None raise TypeError.
bool ReverseArgument(const py::object& o) {
    if (py::isinstance<py::bool_>(o)) return o.cast<bool>();
    if (TypeName(o) == "bool_" && py::hasattr(o, "dtype")) return PyObject_IsTrue(o.ptr()) == 1;  // numpy.bool_
    Fail(PyExc_TypeError, "reverse: expected True or False, got " + TypeName(o));
}

bool BgrArgument(const py::object& o) {
    if (!py::isinstance<py::str>(o)) Fail(PyExc_TypeError, "order: expected a str, got " + TypeName(o));
    const std::string s = py::str(o);
    // All lower or all upper case; a mixed "Bgr" is an unknown order.
    if (s == "rgb" || s == "RGB") return false;
    if (s == "bgr" || s == "BGR") return true;
    Fail(PyExc_ValueError, "order: unknown order " + std::string(py::repr(o)) + " ('rgb' or 'bgr')");
}

// An int (anything with __index__, not a float), as Python reads one.
long long IndexArgument(py::handle o, const char* name, const char* what) {
    PyObject* i = PyNumber_Index(o.ptr());
    if (i == nullptr) {
        // Python's own error is dropped for one that names the argument.
        PyErr_Clear();
        Fail(PyExc_TypeError, std::string(name) + ": " + what + " must be an int, not " + TypeName(o));
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(i, &overflow);
    Py_DECREF(i);
    // An int too big for long long is clamped to the nearer end instead of raising, so the
    // caller's range check refuses it with its own message. Callers must therefore check the
    // range.
    if (overflow != 0) return overflow > 0 ? INT64_MAX : INT64_MIN;
    return v;
}

// The roll's colour in red, green, blue: a name or #rgb/#rrggbb as rollfx's
// --colour reads them, or (r, g, b) of 0 to 255.
void ColourArgument(const py::object& o, uint8_t rgb[3]) {
    if (py::isinstance<py::str>(o)) {
        const std::string text = py::str(o);
        uint32_t ref = 0;
        if (text.find('\0') != std::string::npos || !ParseColour(text, &ref))
            Fail(PyExc_ValueError, "colour: unknown colour " + std::string(py::repr(o)) +
                                       " (a colour name, #rgb, #rrggbb or (r, g, b))");
        // ParseColour leaves red in the lowest byte: a ref of 0x00CCFF gives 255, 204, 0.
        rgb[0] = static_cast<uint8_t>(ref & 0xFF);
        rgb[1] = static_cast<uint8_t>(ref >> 8 & 0xFF);
        rgb[2] = static_cast<uint8_t>(ref >> 16 & 0xFF);
        return;
    }
    if ((py::isinstance<py::tuple>(o) || py::isinstance<py::list>(o)) && py::len(o) == 3) {
        const py::sequence s = py::reinterpret_borrow<py::sequence>(o);
        for (size_t i = 0; i < 3; ++i) {
            const long long v = IndexArgument(s[i], "colour", "each of (r, g, b)");
            if (v < 0 || v > 255) Fail(PyExc_ValueError, "colour: " + std::string(py::repr(o)) + " has a value outside 0 to 255");
            rgb[i] = static_cast<uint8_t>(v);
        }
        return;
    }
    Fail(PyExc_TypeError, "colour: expected a colour name, #rgb, #rrggbb or (r, g, b), got " + TypeName(o));
}

PixelRect RegionArgument(const py::object& o, int32_t height, int32_t width) {
    // The default is the whole frame, even one with no rows or columns; a region given by the
    // caller must be at least 1 x 1.
    if (o.is_none()) return PixelRect{0, 0, width, height};
    if (!(py::isinstance<py::tuple>(o) || py::isinstance<py::list>(o)) || py::len(o) != 4)
        Fail(PyExc_TypeError, "region: expected (x, y, width, height), got " + TypeName(o));
    const py::sequence s = py::reinterpret_borrow<py::sequence>(o);
    long long v[4];
    for (size_t i = 0; i < 4; ++i) v[i] = IndexArgument(s[i], "region", "each of (x, y, width, height)");
    if (v[2] < 1 || v[3] < 1) Fail(PyExc_ValueError, "region: width and height must be at least 1, got " + std::string(py::repr(o)));
    // Subtracting from the frame's size, rather than adding x and width, cannot overflow even for
    // clamped values, since v[2] and v[3] are at least 1 here. In a frame 640 wide, x 600 with
    // width 50 fails because 600 > 590.
    if (v[0] < 0 || v[1] < 0 || v[0] > width - v[2] || v[1] > height - v[3])
        Fail(PyExc_ValueError, "region: " + std::string(py::repr(o)) + " lies outside the " + std::to_string(width) +
                                   "x" + std::to_string(height) + " frame");
    return PixelRect{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                     static_cast<int32_t>(v[3])};
}

// The lowest and one past the highest byte an array may touch.
struct ByteSpan {
    uintptr_t begin, end;
};

// Strides may be negative, as in a flipped view whose data pointer is at its last row, so backward
// and forward reach are summed apart. For 4 x 5 x 3 bytes with strides (-15, 3, 1), lo is -45 and
// hi is 12 + 2 = 14; with the item's own byte the span is 60 bytes.
ByteSpan SpanOf(const py::array& a) {
    intptr_t lo = 0, hi = 0;
    for (py::ssize_t i = 0; i < a.ndim(); ++i) {
        // An empty array touches nothing; equal ends tell SharesMemory so.
        if (a.shape(i) == 0) return ByteSpan{0, 0};
        const intptr_t reach = static_cast<intptr_t>(a.shape(i) - 1) * a.strides(i);
        (reach < 0 ? lo : hi) += reach;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(a.data());
    return ByteSpan{at + static_cast<uintptr_t>(lo), at + static_cast<uintptr_t>(hi) + a.itemsize()};
}

// Whether two arrays share a byte: by their spans first, and where these
// meet, by NumPy's exact test (a test too hard to finish counts as shared).
bool SharesMemory(const py::array& a, const py::array& b) {
    const ByteSpan x = SpanOf(a), y = SpanOf(b);
    // Spans that meet prove nothing yet: two crops side by side in one image interleave row by row
    // without a common byte.
    if (x.begin == x.end || y.begin == y.end || x.end <= y.begin || y.end <= x.begin) return false;
    try {
        // max_work bounds the search; NumPy raises when it runs out, and the handler below then
        // answers true, which refuses the output.
        return py::module_::import("numpy").attr("shares_memory")(a, b, py::arg("max_work") = 1 << 20).cast<bool>();
    } catch (py::error_already_set&) {
        return true;
    }
}

StridedFrame FrameOf(const py::array& a) {
    return StridedFrame{static_cast<const uint8_t*>(a.data()), {a.strides(0), a.strides(1), a.strides(2)}};
}

}  // namespace

float CheckedProgress(py::handle progress) {
    if (py::isinstance<py::str>(progress) || py::isinstance<py::bytes>(progress))
        Fail(PyExc_TypeError, "progress: expected a number from 0 to 1, got " + TypeName(progress));
    const double p = PyFloat_AsDouble(progress.ptr());
    // -1.0 is both PyFloat_AsDouble's error value and a number a caller may pass, so the pending
    // error decides; a real -1 goes on to the range check.
    if (p == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        Fail(PyExc_TypeError, "progress: expected a number from 0 to 1, got " + TypeName(progress));
    }
    if (isnan(p)) Fail(PyExc_ValueError, "progress: NaN is not a progress (0 to 1)");
    if (!(p >= 0.0 && p <= 1.0)) Fail(PyExc_ValueError, "progress: " + std::string(py::repr(py::float_(p))) + " lies outside 0 to 1");
    // The range is checked in double, before rounding: 1.00000001 is refused though it would round
    // to 1, while 0.99999999 becomes exactly 1.
    return static_cast<float>(p);
}

RollArguments::RollArguments(py::object first, py::object second, const LookArguments& look) {
    first_ = ImageArgument(first, "first");
    second_ = ImageArgument(second, "second");
    // Both arrays have three dimensions by now, so shape(i) is valid for each.
    for (py::ssize_t i = 0; i < 3; ++i)
        if (second_.shape(i) != first_.shape(i))
            Fail(PyExc_ValueError, "second: shape " + ShapeText(second_) + " differs from first's " + ShapeText(first_));
    height_ = static_cast<int32_t>(first_.shape(0));
    width_ = static_cast<int32_t>(first_.shape(1));
    channels_ = static_cast<int32_t>(first_.shape(2));

    look_.kind = KindArgument(look.direction);
    look_.reverse = ReverseArgument(look.reverse);
    uint8_t rgb[3];
    ColourArgument(look.colour, rgb);
    const bool bgr = BgrArgument(look.order);
    // The colour is stored in the order of the pixel's bytes: with bgr, (255, 204, 0) becomes 0,
    // 204, 255.
    for (int i = 0; i < 3; ++i) look_.colour.c[i] = rgb[bgr ? 2 - i : i];
    // Comes after the sizes are set, since the region is checked against them.
    region_ = RegionArgument(look.region, height_, width_);
}

py::array RollArguments::NewOutput() const {
    return py::array_t<uint8_t>({static_cast<py::ssize_t>(height_), static_cast<py::ssize_t>(width_),
                                 static_cast<py::ssize_t>(channels_)});
}

py::array RollArguments::CheckedOutput(py::object out) const {
    if (out.is_none()) return NewOutput();
    // Other objects are not converted as the images are: the result could be a copy, and the
    // caller's own object would stay unpainted.
    if (!py::isinstance<py::array>(out)) Fail(PyExc_TypeError, "out: expected a NumPy array of uint8, got " + TypeName(out));
    py::array a = py::reinterpret_borrow<py::array>(out);
    if (!IsUint8(a)) Fail(PyExc_TypeError, "out: dtype must be uint8, not " + std::string(py::str(a.dtype())));
    bool same = a.ndim() == 3;
    // `same` stops the loop before shape(i) is asked of an array without three dimensions.
    for (py::ssize_t i = 0; same && i < 3; ++i) same = a.shape(i) == first_.shape(i);
    if (!same) Fail(PyExc_ValueError, "out: shape " + ShapeText(a) + " differs from first's " + ShapeText(first_));
    if (!a.writeable()) Fail(PyExc_ValueError, "out: the array is read-only");
    if (SharesMemory(a, first_)) Fail(PyExc_ValueError, "out: shares memory with first");
    if (SharesMemory(a, second_)) Fail(PyExc_ValueError, "out: shares memory with second");
    return a;
}

// The progress is checked before the output, so when both are bad the progress is reported.
py::array RollArguments::Paint(py::handle progress, py::object out) const {
    return PaintAt(CheckedProgress(progress), std::move(out));
}

// Takes the progress as it comes: the caller guarantees 0 to 1.
py::array RollArguments::PaintAt(float progress, py::object out) const {
    py::array o = CheckedOutput(std::move(out));
    FramePaint p{};
    p.height = height_;
    p.width = width_;
    p.channels = channels_;
    p.first = FrameOf(first_);
    p.second = FrameOf(second_);
    p.out = static_cast<uint8_t*>(o.mutable_data());
    for (int i = 0; i < 3; ++i) p.outStrides[i] = o.strides(i);
    p.region = region_;
    p.progress = progress;
    p.look = look_;
    {
        // PaintFrame sees plain pointers and numbers; `o`, first_ and second_ keep the arrays
        // alive meanwhile. The scope ends before the return, so the lock is held again when `o` is
        // handed back.
        py::gil_scoped_release unlocked;
        PaintFrame(p);
    }
    return o;
}
