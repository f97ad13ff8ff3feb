// Test frames in the module's layout, with guard bytes on both sides so that
// a write outside the frame shows up as a changed guard.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <random>
#include <vector>

#include "plugin/records.h"
#include "reference_roll.h"

constexpr size_t kGuardBytes = 64;

struct GuardedFrame {
    GuardedFrame(int32_t width, int32_t height);
    uint8_t* pixels() { return storage.data() + kGuardBytes; }
    const uint8_t* pixels() const { return storage.data() + kGuardBytes; }
    uint8_t* at(int32_t x, int32_t y) { return pixels() + y * stride + 3 * x; }
    const uint8_t* at(int32_t x, int32_t y) const { return pixels() + y * stride + 3 * x; }
    void Randomise(std::mt19937& rng);

    int32_t width;
    int32_t height;
    ptrdiff_t stride;
    std::vector<uint8_t> storage;  // guard, height rows of `stride` bytes, guard
};

// Three frames of one size with random contents, and an EffFrame record
// (real bytes at the host's offsets, the unread words full of junk) that
// points at them.
struct ApplyFixture {
    ApplyFixture(int32_t frameWidth, int32_t frameHeight, uint32_t seed);

    // Writes `fields` into the record; the frame width goes into the header.
    void SetFields(const ApplyFields& fields);
    // The record starts one byte into its buffer: the module must not rely
    // on its alignment.
    const EffFrame* record() const { return reinterpret_cast<const EffFrame*>(recordBytes.data() + 1); }

    // The output that the reference gives for the current fields, starting
    // from the output's present contents (guards included).
    std::vector<uint8_t> Expected() const;

    std::mt19937 rng;
    ApplyFields fields{};
    GuardedFrame a, b, out;
    std::vector<uint8_t> header;       // 40 bytes, like a BITMAPINFOHEADER
    std::vector<uint8_t> recordBytes;  // one byte, then the EffFrame
};

// Bits of a float, and a float from bits.
uint32_t BitsOf(float f);
float FloatOf(uint32_t bits);

// The colour word for pixel bytes (b0, b1, b2): 0x00 b0 b1 b2, COLORREF order.
constexpr uint32_t ColourWord(uint8_t blue, uint8_t green, uint8_t red) {
    return static_cast<uint32_t>(red) | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue) << 16;
}
