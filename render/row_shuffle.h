// Darkened back-face pixels whose sources are scattered along a row,
// gathered by byte shuffle. The sources ascend slowly, so a few
// neighbouring output pixels usually read from one 16-byte window of the
// source row: each group of them is one load, one shuffle, one saturating
// subtract and one store, the same in every row. The shuffle is SSSE3's
// pshufb, WebAssembly's i8x16.swizzle or AArch64's tbl at those levels, and
// a byte at a time in plain C++ at the portable level.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ShuffleGroup {
    uint8_t lanes[16];  // for each output byte, the window byte it takes; 0x80 for none
    uint32_t inByte;    // the window's first byte in the source row
    uint16_t outByte;   // the group's first output byte, from the first group's
    uint16_t bytes;     // output bytes the group paints: whole pixels, 16 at most
};

// Splits the pixels whose first source bytes are sources[0, count), in
// output order, into groups; returns how many, at most `count`. A window
// always lies inside the source row of `rowBytes` bytes (at least 16). The
// pixels' output bytes are fewer than 65536.
int32_t ShuffleGroupsFor(const uint32_t* sources, int32_t count, size_t pixelSize, size_t rowBytes,
                         ShuffleGroup* groups);

// Paints the `count` groups' output bytes from source row `in`, darkened
// (all bytes of 3-byte pixels; bytes 0 to 2 of 4-byte pixels, alpha copied).
// Shuffles at RollCpuLevelInUse(), a level that gathers by shuffle
// (RollCpuGathersByShuffle). Each group stores 16 bytes where
// that stays within the first `room` bytes (at least the groups' own) of
// `out`, and only its own bytes where not: bytes past the run that the
// caller paints afterwards may be written.
void DarkenShuffled(uint8_t* out, const uint8_t* in, const ShuffleGroup* groups, int32_t count, size_t room,
                    int32_t pixelSize);
