// The roll's lines are the region's pixel columns.
//
// The picture is walked row by row, not column by column. Every column's
// treatment is decided once per call: the lead zone and the trail zone are
// each one run of columns, and the band's columns are merged into a few runs
// (a copy, a darkened copy, or a stretch of the shaded cylinder, whose bytes
// are the same in every row and so are built once). The back face's
// scattered pixels are gathered by byte shuffle where the CPU has one. Each
// row is then a handful of block operations, in ascending address order,
// each fetching the same run of the next row into the cache as it goes.
//
// The band's runs sit in small tables on the stack, so that a call needs
// only a few KiB of stack (hosts render on threads with small stacks). A band
// that would overflow a table is painted in several passes over the rows,
// each taking up the columns where the one before stopped.
#include "render/roll_geometry.h"
#include "render/roll_paint.h"
#include "render/row_ops.h"
#include "render/row_shuffle.h"

namespace {

// The tables' sizes. A 3840-column band at any percent fits them in one
// pass: about 10 runs, 502 cylinder columns and 140 back-face sources from a
// list; 8K-wide bands take two passes.
constexpr int32_t kMaxRuns = 32;
constexpr size_t kCylinderBytes = 2048;
constexpr int32_t kMaxSources = 160;

// Back-face columns whose sources are not contiguous (the sheet's underside
// is stretched, so its source column advances by more than one near the
// band's edge) are painted pixel by pixel from a list of sources; stretches
// of contiguous sources at least this long are one block instead.
constexpr size_t kMinDarkenBlockPixels = 8;

enum RunOp : uint8_t {
    kRunCopyBase,
    kRunCopyReveal,
    kRunDarkenBlock,
    kRunDarkenPixels,    // a pixel at a time, from the source list
    kRunDarkenShuffled,  // a group of pixels at a time, by byte shuffle
    kRunCylinder
};

struct BandRun {
    RunOp op;
    size_t outByte;  // first byte written, in a row
    size_t inByte;   // first byte read in the base or reveal row; for the
                     // cylinder, in its bytes; for darkened pixels, the index
                     // of the first source in the source list, or of the
                     // first group
    size_t bytes;
    // Darkened pixels: the stretch of the base row their sources lie in,
    // which the next row fetches ahead; and how many groups they form.
    size_t fetchByte, fetchBytes;
    int32_t groupCount;
};

struct BandChunk {
    BandRun runs[kMaxRuns];  // the band's runs, and the zones beside it
    int32_t runCount;
    size_t pixel;                          // bytes per pixel: 3, or 4 with alpha
    uint8_t cylinder[kCylinderBytes + 4];  // the shaded cylinder's bytes, in column order
    size_t cylinderBytes;
    uint32_t sources[kMaxSources];         // base bytes read by darkened pixels
    int32_t sourceCount;
    ShuffleGroup groups[kMaxSources];      // the same pixels, grouped for the byte shuffle
    int32_t groupCount;
    bool shuffle;                          // whether darkened pixels go by groups
    size_t end;                            // the end of the last run, in a row
};

// Back-face columns side by side whose sources are contiguous too, not yet
// added as runs: a block when long enough, else pixels from the list.
struct DarkStretch {
    size_t outByte, inByte, pixels;
};

void AddRun(BandChunk& chunk, RunOp op, size_t outByte, size_t inByte, size_t bytes) {
    if (chunk.runCount > 0) {
        BandRun& last = chunk.runs[chunk.runCount - 1];
        const bool joins = last.op == op && last.outByte + last.bytes == outByte &&
                           (op == kRunDarkenPixels ? true : last.inByte + last.bytes == inByte);
        if (joins) {
            last.bytes += bytes;
            return;
        }
    }
    chunk.runs[chunk.runCount++] = BandRun{op, outByte, inByte, bytes, 0, 0, 0};
}

// Adds a stretch of darkened columns. With 3-byte pixels, a stretch that
// reads the region's last column (at `lastColumnByte`) is always a block,
// since pixels from the list are read 4 bytes at a time.
void AddStretch(BandChunk& chunk, const DarkStretch& d, size_t lastColumnByte) {
    if (d.pixels == 0) return;
    const size_t px = chunk.pixel;
    const size_t bytes = px * d.pixels;
    const bool readsLastColumn = px == 3 && d.inByte <= lastColumnByte && lastColumnByte < d.inByte + bytes;
    if (d.pixels >= kMinDarkenBlockPixels || readsLastColumn) {
        AddRun(chunk, kRunDarkenBlock, d.outByte, d.inByte, bytes);
        return;
    }
    for (size_t k = 0; k < d.pixels; ++k) {
        AddRun(chunk, kRunDarkenPixels, d.outByte + px * k, static_cast<size_t>(chunk.sourceCount), px);
        chunk.sources[chunk.sourceCount++] = static_cast<uint32_t>(d.inByte + px * k);
    }
}

// Whether the tables can take one more column whatever it is, with the
// stretch it may close and the zone that may follow the last column.
bool HasRoomForColumn(const BandChunk& chunk) {
    return chunk.runCount + 3 <= kMaxRuns && chunk.cylinderBytes + chunk.pixel <= kCylinderBytes &&
           chunk.sourceCount + static_cast<int32_t>(kMinDarkenBlockPixels) <= kMaxSources;
}

// `shuffle`: darkened pixels go by byte-shuffled groups, which need rows of
// at least 16 bytes.
void ResetChunk(BandChunk& chunk, int32_t pixelSize, bool shuffle) {
    chunk.pixel = static_cast<size_t>(pixelSize);
    chunk.runCount = 0;
    chunk.cylinderBytes = 0;
    chunk.sourceCount = 0;
    chunk.groupCount = 0;
    chunk.shuffle = shuffle;
}

// Once a chunk's runs are all added: each run of darkened pixels becomes
// groups when the chunk shuffles, and notes the stretch its sources lie in.
void FinishChunk(BandChunk& chunk, size_t rowBytes) {
    const BandRun& lastRun = chunk.runs[chunk.runCount - 1];
    chunk.end = lastRun.outByte + lastRun.bytes;
    for (int32_t r = 0; r < chunk.runCount; ++r) {
        BandRun& run = chunk.runs[r];
        if (run.op != kRunDarkenPixels) continue;
        const uint32_t* sources = chunk.sources + run.inByte;
        const int32_t count = static_cast<int32_t>(run.bytes / chunk.pixel);
        // The bytes read: a pixel from each source, or 16 from each window.
        size_t first = sources[0], last = sources[count - 1], width = chunk.pixel;
        if (chunk.shuffle) {
            ShuffleGroup* groups = chunk.groups + chunk.groupCount;
            const int32_t made = ShuffleGroupsFor(sources, count, chunk.pixel, rowBytes, groups);
            run.op = kRunDarkenShuffled;
            run.inByte = static_cast<size_t>(chunk.groupCount);
            run.groupCount = made;
            chunk.groupCount += made;
            first = groups[0].inByte;
            last = groups[made - 1].inByte;
            width = 16;
        }
        // The sources ascend with the columns; a stretch the other way is
        // not fetched.
        run.fetchByte = first;
        run.fetchBytes = last >= first ? last + width - first : 0;
    }
}

// Decides band columns from `first` on, in ascending column order, and
// appends them as runs, until column `end` or until a table is full; returns
// the column it stopped before.
int32_t PlanColumns(BandChunk& chunk, const RollGeometry& g, int32_t first, int32_t end, bool fromLast,
                    RollColour colour) {
    const int32_t n = g.lineCount;
    const size_t px = chunk.pixel;
    const size_t lastColumnByte = px * static_cast<size_t>(n - 1);
    DarkStretch stretch = {0, 0, 0};
    int32_t c = first;
    for (; c < end && HasRoomForColumn(chunk); ++c) {
        // From the first column, line t lies on column N - 1 - t, so the
        // columns ascend as the lines descend.
        const int32_t t = fromLast ? c : n - 1 - c;
        const RollLinePlan plan = RollPlanBandLine(g, t, colour);
        const size_t outByte = px * static_cast<size_t>(c);
        if (plan.op == kLineDarkenBase) {
            const size_t inByte = px * static_cast<size_t>(fromLast ? plan.source : n - 1 - plan.source);
            if (stretch.pixels > 0 && inByte == stretch.inByte + px * stretch.pixels) {
                ++stretch.pixels;
                continue;
            }
            AddStretch(chunk, stretch, lastColumnByte);
            stretch = DarkStretch{outByte, inByte, 1};
            continue;
        }
        AddStretch(chunk, stretch, lastColumnByte);
        stretch.pixels = 0;
        switch (plan.op) {
            case kLineCopyBase:
                AddRun(chunk, kRunCopyBase, outByte, outByte, px);
                break;
            case kLineCopyReveal:
                AddRun(chunk, kRunCopyReveal, outByte, outByte, px);
                break;
            case kLineFill:
                // All four bytes, whatever the pixel size: with 3-byte pixels
                // the next pixel overwrites the fourth, and the table has room.
                memcpy(chunk.cylinder + chunk.cylinderBytes, plan.fill, 4);
                AddRun(chunk, kRunCylinder, outByte, chunk.cylinderBytes, px);
                chunk.cylinderBytes += px;
                break;
            case kLineDarkenBase:
                break;
        }
    }
    AddStretch(chunk, stretch, lastColumnByte);
    return c;
}

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// `count` (1 to 4) darkened pixels, each read as a 4-byte word from its own
// source, as one vector; missing ones repeat the last. With 3-byte pixels the
// source list never holds the region's last column, so the fourth byte read
// still lies in the region.
inline Bytes16 GatherDarkened(const uint8_t* base, const uint32_t* sources, size_t count, Bytes16 amount) {
    uint32_t words[4];
    for (size_t j = 0; j < 4; ++j) words[j] = Load32(base + sources[j < count ? j : count - 1]);
    Bytes16 v;
    memcpy(&v, words, 16);
    return Darken16(v, amount);
}

// Two pixels in the low six bytes of a word: each read as 4 bytes, the first
// one's fourth byte cleared.
inline uint64_t PixelPair(const uint8_t* base, uint32_t s0, uint32_t s1) {
    return (Load32(base + s0) & 0xFFFFFFu) | (static_cast<uint64_t>(Load32(base + s1)) << 24);
}

// Darkened 3-byte pixels, four at a time: two pairs, darkened as one vector,
// and stored as two 8-byte words whose last two bytes the next pixels then
// overwrite; the run's last one to four pixels go one at a time.
void DarkenPixels(uint8_t* out, const uint8_t* base, const uint32_t* sources, size_t pixels) {
    typedef uint64_t Lanes64 __attribute__((vector_size(16)));
    const Bytes16 amount = DarkenAmount(3);
    size_t i = 0;
    for (; i + 4 < pixels; i += 4) {
        const Lanes64 pairs = {PixelPair(base, sources[i], sources[i + 1]),
                               PixelPair(base, sources[i + 2], sources[i + 3])};
        Bytes16 v;
        memcpy(&v, &pairs, 16);
        v = Darken16(v, amount);
        uint8_t d[16];
        memcpy(d, &v, 16);
        memcpy(out, d, 8);
        memcpy(out + 6, d + 8, 8);
        out += 12;
    }
    uint32_t d[4];
    const size_t rest = pixels - i;  // 1 to 4
    const Bytes16 v = GatherDarkened(base, sources + i, rest, amount);
    memcpy(d, &v, 16);
    for (size_t j = 0; j + 1 < rest; ++j) memcpy(out + 3 * j, &d[j], 4);
    memcpy(out + 3 * (rest - 1), &d[rest - 1], 3);
}

// The same for 4-byte pixels: whole words, alpha copied unchanged.
void DarkenPixelsKeepAlpha(uint8_t* out, const uint8_t* base, const uint32_t* sources, size_t pixels) {
    const Bytes16 amount = DarkenAmount(4);
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) Store16(out + 4 * i, GatherDarkened(base, sources + i, 4, amount));
    if (i < pixels) {
        const Bytes16 v = GatherDarkened(base, sources + i, pixels - i, amount);
        memcpy(out + 4 * i, &v, 4 * (pixels - i));
    }
}

// One run of the band other than a copy (PaintRowsOf paints those) in one
// row; `ahead` is the distance to the next row, whose bytes the run fetches
// as it goes, or 0 on the last row. `kPixel` is the pixel size, fixed so
// that each size's loops are compiled for it.
template <int kPixel>
inline void PaintBandRun(const BandChunk& chunk, const BandRun& run, const uint8_t* base, uint8_t* out,
                         ptrdiff_t ahead) {
    switch (run.op) {
        case kRunCopyBase:
        case kRunCopyReveal:
            break;
        case kRunDarkenBlock:
            FetchAhead(base + run.inByte, run.bytes, ahead);
            RowDarkenPixels(out + run.outByte, base + run.inByte, run.bytes, kPixel);
            break;
        case kRunDarkenPixels:
            FetchAhead(base + run.fetchByte, run.fetchBytes, ahead);
            if (kPixel == 4)
                DarkenPixelsKeepAlpha(out + run.outByte, base, chunk.sources + run.inByte, run.bytes / 4);
            else
                DarkenPixels(out + run.outByte, base, chunk.sources + run.inByte, run.bytes / 3);
            break;
        case kRunDarkenShuffled:
            FetchAhead(base + run.fetchByte, run.fetchBytes, ahead);
            // The runs after it in this chunk cover the rest of the row up to
            // the chunk's end, and are painted after it.
            DarkenShuffled(out + run.outByte, base, chunk.groups + run.inByte, run.groupCount, chunk.end - run.outByte,
                           kPixel);
            break;
        case kRunCylinder:
            CopyAligned<kFetchOutput>(out + run.outByte, chunk.cylinder + run.inByte, run.bytes, ahead);
            break;
    }
}

// Every row's runs in turn. The first and the last run are most often the
// copies of the two zones, the longest; a copy is taken out of the switch.
template <int kPixel>
void PaintRowsOf(const BandChunk& chunk, const RollAreas& areas) {
    const BandRun* runs = chunk.runs;
    const int32_t count = chunk.runCount;
    for (int32_t k = 0; k < areas.height; ++k) {
        const ptrdiff_t at = k * areas.rowStride;
        const uint8_t* base = areas.base + at;
        const uint8_t* reveal = areas.reveal + at;
        uint8_t* out = areas.output + at;
        const ptrdiff_t ahead = k + 1 < areas.height ? areas.rowStride : 0;
        for (int32_t r = 0; r < count; ++r) {
            const BandRun& run = runs[r];
            if (run.op <= kRunCopyReveal)
                CopyAligned<kFetchBoth>(out + run.outByte, (run.op == kRunCopyBase ? base : reveal) + run.inByte,
                                        run.bytes, ahead);
            else
                PaintBandRun<kPixel>(chunk, run, base, out, ahead);
        }
    }
}

void PaintRows(const BandChunk& chunk, const RollAreas& areas) {
    if (chunk.pixel == 4)
        PaintRowsOf<4>(chunk, areas);
    else
        PaintRowsOf<3>(chunk, areas);
}

}  // namespace

void RollPaintHorizontal(const RollAreas& areas, float percent, RollStart start, RollColour colour,
                         bool byteShuffle) {
    const int32_t n = areas.width;
    if (n <= 0) return;
    const RollGeometry g = RollGeometryFor(n, kColumnRadiusFactor, percent);
    if (areas.height <= 0) return;

    const bool fromLast = start == kRollStartsAtLast;
    const RollZones z = RollZonesOf(g);
    // From the last column, line t lies on column t: the lead zone is on the
    // left, the trail zone on the right. From the first, the mirror image.
    const int32_t bandBegin = fromLast ? z.leadEnd : n - z.trailBegin;
    const int32_t bandEnd = fromLast ? z.trailBegin : n - z.leadEnd;
    const size_t px = static_cast<size_t>(areas.pixelSize);
    const size_t rowBytes = px * static_cast<size_t>(n);
    const size_t leftBytes = px * static_cast<size_t>(bandBegin);
    const size_t rightByte = px * static_cast<size_t>(bandEnd);
    const size_t rightBytes = rowBytes - rightByte;
    const RunOp leftOp = fromLast ? kRunCopyBase : kRunCopyReveal;
    const RunOp rightOp = fromLast ? kRunCopyReveal : kRunCopyBase;
    const bool shuffle = byteShuffle && rowBytes >= 16;

    // Usually one pass: each row written left to right as the zone on the
    // left, the band, and the zone on the right, where a zone and the band's
    // neighbouring copy of the same image are one block. A band that fills a
    // table goes on in the next pass, and the last pass paints the right zone.
    BandChunk chunk;
    int32_t first = bandBegin;
    do {
        ResetChunk(chunk, areas.pixelSize, shuffle);
        if (first == bandBegin && leftBytes > 0) AddRun(chunk, leftOp, 0, 0, leftBytes);
        first = PlanColumns(chunk, g, first, bandEnd, fromLast, colour);
        if (first == bandEnd && rightBytes > 0) AddRun(chunk, rightOp, rightByte, rightByte, rightBytes);
        if (chunk.runCount == 0) return;
        FinishChunk(chunk, rowBytes);
        PaintRows(chunk, areas);
    } while (first < bandEnd);
}
