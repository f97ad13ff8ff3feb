// The roll's directions: the host's direction bits, the renderer's kinds,
// how each kind lays the roll's lines over the region, and the names users
// see, in one table. The renderer, the frame rule, the apply entry, the OBS
// line plan, the benchmarks and every host read it; a kind that is not in
// the table paints no roll anywhere.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "render/roll.h"

// What the roll's lines are.
enum RollAxis : uint8_t {
    kRollLinesAreColumns,  // pixel columns: every row of a column is painted alike
    kRollLinesAreRows,     // memory rows: every pixel of a row is painted alike
};

// The end of the region the roll starts from. The roll's geometry numbers
// its lines 0 to N - 1 from the zone that still shows the base image to the
// zone that already shows the reveal, so the roll starts at line N - 1: from
// the last column or row, line t lies on column or row t; from the first, on
// N - 1 - t.
enum RollStart : uint8_t {
    kRollStartsAtFirst,
    kRollStartsAtLast,
};

struct RollDirection {
    const char* name;  // the way the roll travels across a picture stored top row first
    const char* edge;  // where it starts, in those terms
    uint32_t bit;      // the direction bit of the module's frame record
    int32_t kind;      // the RollKind it paints
    RollAxis axis;
    RollStart start;
};

// In the order the apply entry tests the bits: the first one set decides.
inline constexpr RollDirection kRollDirections[] = {
    {"left", "the right edge", 4, kRollFromLastColumn, kRollLinesAreColumns, kRollStartsAtLast},
    {"right", "the left edge", 8, kRollFromFirstColumn, kRollLinesAreColumns, kRollStartsAtFirst},
    {"down", "the top", 1, kRollFromFirstRow, kRollLinesAreRows, kRollStartsAtFirst},
    {"up", "the bottom", 2, kRollFromLastRow, kRollLinesAreRows, kRollStartsAtLast},
};

inline constexpr size_t kRollDirectionCount = sizeof kRollDirections / sizeof kRollDirections[0];

// The union of the table's direction bits.
constexpr uint32_t RollDirectionBits() {
    uint32_t bits = 0;
    for (const RollDirection& d : kRollDirections) bits |= d.bit;
    return bits;
}

// The direction chosen by a direction word: its first bit in table order;
// null (no roll) when none of the table's bits is set.
inline const RollDirection* RollDirectionOfBits(uint32_t bits) {
    for (const RollDirection& d : kRollDirections)
        if (bits & d.bit) return &d;
    return nullptr;
}

// The kind chosen by a direction word; 0 (no roll) when none is set.
inline int32_t RollKindOfBits(uint32_t bits) {
    const RollDirection* d = RollDirectionOfBits(bits);
    return d != nullptr ? d->kind : 0;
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

// The direction that paints `kind`; null for a kind the table does not hold.
inline const RollDirection* RollDirectionOfKind(int32_t kind) {
    for (const RollDirection& d : kRollDirections)
        if (d.kind == kind) return &d;
    return nullptr;
}

// The column or row that line t of n lies on, for a roll from `start`.
inline int32_t RollLineIndex(RollStart start, int32_t n, int32_t t) {
    return start == kRollStartsAtLast ? t : n - 1 - t;
}
