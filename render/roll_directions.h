// The roll's four directions: the host's direction bits, the renderer's
// kinds and the names users see, in one table that every host reads.
#pragma once

#include <stdint.h>

#include "render/roll.h"

struct RollDirection {
    const char* name;  // the way the roll travels across a picture stored top row first
    uint32_t bit;      // the direction bit of the module's frame record
    int32_t kind;      // the RollKind it paints
};

// In the order the apply entry tests the bits: the first one set decides.
inline constexpr RollDirection kRollDirections[4] = {
    {"left", 4, kRollFromLastColumn},   // starts at the right edge
    {"right", 8, kRollFromFirstColumn}, // starts at the left edge
    {"down", 1, kRollFromFirstRow},     // starts at the top
    {"up", 2, kRollFromLastRow},        // starts at the bottom
};

// The kind chosen by a direction word: its first bit in table order; 0 (no
// roll) when none of the four is set.
inline int32_t RollKindOfBits(uint32_t bits) {
    for (const RollDirection& d : kRollDirections)
        if (bits & d.bit) return d.kind;
    return 0;
}

// The direction of that name, in any letter case; null for any other name.
inline const RollDirection* RollDirectionNamed(const char* name) {
    if (name == nullptr) return nullptr;
    for (const RollDirection& d : kRollDirections) {
        const char* a = name;
        const char* b = d.name;
        while (*a && *b && (*a | 0x20) == *b) ++a, ++b;
        if (*a == '\0' && *b == '\0') return &d;
    }
    return nullptr;
}

// The direction that paints `kind`; null for anything but 1 to 4.
inline const RollDirection* RollDirectionOfKind(int32_t kind) {
    for (const RollDirection& d : kRollDirections)
        if (d.kind == kind) return &d;
    return nullptr;
}
