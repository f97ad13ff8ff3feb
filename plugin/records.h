// The two host-defined records, EffFrame and EffInfo.
//
// The module never accesses them as structs: it reads and writes the bytes at
// the offsets below through memcpy, so a record at any address works. The
// struct declarations exist so that hosts can build records, and so that the
// offsets are checked against what a C compiler lays out.
//
// EffFrame on a 32-bit build (the host's own layout): little-endian, pointers
// 4 bytes wide, 72 bytes read.
//
//   0  reserved0      4  outputPixels   8  frameHeader   12  sourceAPixels
//  16  reserved1     20  sourceBPixels 24  reserved2     28  direction
//  32  options       36  rollColour    40..48 reserved3  52  progress
//  56  regionX       60  regionY       64  regionWidth   68  regionHeight
//
// EffFrame on a 64-bit build (the wide layout): the same declaration with
// 8-byte pointers, so each pointer is 8-byte aligned and the record is padded
// to a multiple of 8. The words at 16 and 24 of the 32-bit layout are taken
// as pointer-sized, like their neighbours.
//
//   0  reserved0      8  outputPixels  16  frameHeader   24  sourceAPixels
//  32  reserved1     40  sourceBPixels 48  reserved2     56  direction
//  60  options       64  rollColour    68..76 reserved3  80  progress
//  84  regionX       88  regionY       92  regionWidth   96  regionHeight
//  sizeof 104
//
// EffInfo holds no pointers and is the same on both: see the offsets below.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "render/roll_directions.h"

struct EffFrame {
    uint32_t reserved0;
    void* outputPixels;   // byte 0 of the output frame's rows; written
    const void* frameHeader;  // only the int32 at byte 4 is read: frame width
    const void* sourceAPixels;
    const void* reserved1;
    const void* sourceBPixels;
    const void* reserved2;
    uint32_t direction;   // bits of the directions table: the first set, in table order, is the kind
    uint32_t options;     // bit 0: reverse
    uint32_t rollColour;  // 0x00BBGGRR, as a Windows COLORREF
    uint32_t reserved3[3];
    float progress;       // 0 at the first frame of the transition, 1 at the last
    int32_t regionX;
    int32_t regionY;
    int32_t regionWidth;
    int32_t regionHeight;
};

enum EffFrameOffset : size_t {
#if UINTPTR_MAX == 0xFFFFFFFFu
    kEffFrameOutputPixels = 4,
    kEffFrameHeader = 8,
    kEffFrameSourceAPixels = 12,
    kEffFrameSourceBPixels = 20,
    kEffFrameDirection = 28,
    kEffFrameOptions = 32,
    kEffFrameRollColour = 36,
    kEffFrameProgress = 52,
    kEffFrameRegionX = 56,
    kEffFrameRegionY = 60,
    kEffFrameRegionWidth = 64,
    kEffFrameRegionHeight = 68,
    kEffFrameSize = 72,
#else
    kEffFrameOutputPixels = 8,
    kEffFrameHeader = 16,
    kEffFrameSourceAPixels = 24,
    kEffFrameSourceBPixels = 40,
    kEffFrameDirection = 56,
    kEffFrameOptions = 60,
    kEffFrameRollColour = 64,
    kEffFrameProgress = 80,
    kEffFrameRegionX = 84,
    kEffFrameRegionY = 88,
    kEffFrameRegionWidth = 92,
    kEffFrameRegionHeight = 96,
    kEffFrameSize = 104,
#endif
    // In the frame header: the frame width in pixels (biWidth's place).
    kFrameHeaderWidth = 4,
};

static_assert(offsetof(EffFrame, outputPixels) == kEffFrameOutputPixels, "EffFrame layout");
static_assert(offsetof(EffFrame, frameHeader) == kEffFrameHeader, "EffFrame layout");
static_assert(offsetof(EffFrame, sourceAPixels) == kEffFrameSourceAPixels, "EffFrame layout");
static_assert(offsetof(EffFrame, sourceBPixels) == kEffFrameSourceBPixels, "EffFrame layout");
static_assert(offsetof(EffFrame, direction) == kEffFrameDirection, "EffFrame layout");
static_assert(offsetof(EffFrame, options) == kEffFrameOptions, "EffFrame layout");
static_assert(offsetof(EffFrame, rollColour) == kEffFrameRollColour, "EffFrame layout");
static_assert(offsetof(EffFrame, progress) == kEffFrameProgress, "EffFrame layout");
static_assert(offsetof(EffFrame, regionX) == kEffFrameRegionX, "EffFrame layout");
static_assert(offsetof(EffFrame, regionY) == kEffFrameRegionY, "EffFrame layout");
static_assert(offsetof(EffFrame, regionWidth) == kEffFrameRegionWidth, "EffFrame layout");
static_assert(offsetof(EffFrame, regionHeight) == kEffFrameRegionHeight, "EffFrame layout");
static_assert(sizeof(EffFrame) == kEffFrameSize, "EffFrame layout");
static_assert(sizeof(float) == 4, "progress is IEEE single precision");

// The nine numbers are the host's to interpret; the module only writes them.
// Only directionBits has a meaning the module shares: the union of the
// direction bits the apply entry turns into roll kinds (RollDirectionBits).
struct EffInfo {
    char name[25];          // text 102
    uint8_t reserved25[20];
    char label[20];         // text 101
    char description[129];  // text 103
    uint8_t reserved194[2];
    int32_t hostNumber196;
    int32_t directionBits;
    int32_t hostNumber204;
    int32_t hostNumber208;
    int32_t hostNumber212;
    int32_t hostNumber216;
    int32_t hostNumber220;
    uint8_t reserved224[24];
    int32_t hostNumber248;
    uint8_t reserved252[12];
    int32_t hostNumber264;
};

enum EffInfoOffset : size_t {
    kEffInfoName = 0,
    kEffInfoNameCapacity = 25,
    kEffInfoLabel = 45,
    kEffInfoLabelCapacity = 20,
    kEffInfoDescription = 65,
    kEffInfoDescriptionCapacity = 129,
    kEffInfoHostNumber196 = 196,
    kEffInfoDirectionBits = 200,
    kEffInfoHostNumber204 = 204,
    kEffInfoHostNumber208 = 208,
    kEffInfoHostNumber212 = 212,
    kEffInfoHostNumber216 = 216,
    kEffInfoHostNumber220 = 220,
    kEffInfoHostNumber248 = 248,
    kEffInfoHostNumber264 = 264,
    kEffInfoSize = 268,  // the module writes nothing at or beyond this
};

// The nine numbers, in the order the module writes them.
struct EffInfoNumber {
    EffInfoOffset offset;
    uint32_t value;
};
inline constexpr EffInfoNumber kEffInfoNumbers[9] = {
    {kEffInfoHostNumber196, 0}, {kEffInfoHostNumber248, 0},  {kEffInfoDirectionBits, RollDirectionBits()},
    {kEffInfoHostNumber216, 0}, {kEffInfoHostNumber220, 1},  {kEffInfoHostNumber212, 9},
    {kEffInfoHostNumber264, 40}, {kEffInfoHostNumber204, 8}, {kEffInfoHostNumber208, 8},
};

static_assert(offsetof(EffInfo, name) == kEffInfoName, "EffInfo layout");
static_assert(offsetof(EffInfo, label) == kEffInfoLabel, "EffInfo layout");
static_assert(offsetof(EffInfo, description) == kEffInfoDescription, "EffInfo layout");
static_assert(offsetof(EffInfo, hostNumber196) == kEffInfoHostNumber196, "EffInfo layout");
static_assert(offsetof(EffInfo, directionBits) == kEffInfoDirectionBits, "EffInfo layout");
static_assert(offsetof(EffInfo, hostNumber204) == kEffInfoHostNumber204, "EffInfo layout");
static_assert(offsetof(EffInfo, hostNumber208) == kEffInfoHostNumber208, "EffInfo layout");
static_assert(offsetof(EffInfo, hostNumber212) == kEffInfoHostNumber212, "EffInfo layout");
static_assert(offsetof(EffInfo, hostNumber216) == kEffInfoHostNumber216, "EffInfo layout");
static_assert(offsetof(EffInfo, hostNumber220) == kEffInfoHostNumber220, "EffInfo layout");
static_assert(offsetof(EffInfo, hostNumber248) == kEffInfoHostNumber248, "EffInfo layout");
static_assert(offsetof(EffInfo, hostNumber264) == kEffInfoHostNumber264, "EffInfo layout");
static_assert(sizeof(EffInfo) == kEffInfoSize, "EffInfo layout");

// Unaligned little-endian access to record bytes.
inline uint32_t RecordReadU32(const void* record, size_t offset) {
    const uint8_t* b = static_cast<const uint8_t*>(record) + offset;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

inline int32_t RecordReadI32(const void* record, size_t offset) {
    uint32_t u = RecordReadU32(record, offset);
    int32_t v;
    memcpy(&v, &u, sizeof v);
    return v;
}

inline float RecordReadF32(const void* record, size_t offset) {
    uint32_t u = RecordReadU32(record, offset);
    float v;
    memcpy(&v, &u, sizeof v);
    return v;
}

inline void* RecordReadPointer(const void* record, size_t offset) {
    void* p;
    memcpy(&p, static_cast<const uint8_t*>(record) + offset, sizeof p);
    return p;
}

inline void RecordWriteU32(void* record, size_t offset, uint32_t value) {
    uint8_t* b = static_cast<uint8_t*>(record) + offset;
    b[0] = static_cast<uint8_t>(value);
    b[1] = static_cast<uint8_t>(value >> 8);
    b[2] = static_cast<uint8_t>(value >> 16);
    b[3] = static_cast<uint8_t>(value >> 24);
}
