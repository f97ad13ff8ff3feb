#include "hosts/mlt/roll_yuv.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "render/roll.h"
#include "render/roll_directions.h"
#include "render/roll_geometry.h"

namespace {

// [begin, end) along the roll's axis: memory rows or columns.
struct Span {
    int begin, end;
    bool empty() const { return end <= begin; }
};

Span Intersect(Span a, Span b) { return Span{std::max(a.begin, b.begin), std::min(a.end, b.end)}; }

// The conversions, in 16 fractional bits. RGB to YUV: Y = black + Σ y·RGB;
// U, V = 128 + Σ u·RGB, Σ v·RGB. YUV to RGB from (Y - black) and the chroma
// around 128.
struct Matrix {
    int32_t yR, yG, yB, uR, uG, uB, vR, vG, vB;
    int32_t black;
    int32_t fromY, rV, gU, gV, bU;
};

int32_t Fixed(double v) { return static_cast<int32_t>(lrint(v * 65536.0)); }

Matrix MatrixOf(RollYuvSpace space) {
    const double kr = space.bt709 ? 0.2126 : 0.299, kb = space.bt709 ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
    const double ys = space.fullRange ? 1.0 : 219.0 / 255.0, cs = space.fullRange ? 1.0 : 224.0 / 255.0;
    Matrix m;
    m.yR = Fixed(kr * ys), m.yG = Fixed(kg * ys), m.yB = Fixed(kb * ys);
    m.uR = Fixed(-kr / (2.0 * (1.0 - kb)) * cs), m.uG = Fixed(-kg / (2.0 * (1.0 - kb)) * cs), m.uB = Fixed(0.5 * cs);
    m.vR = Fixed(0.5 * cs), m.vG = Fixed(-kg / (2.0 * (1.0 - kr)) * cs), m.vB = Fixed(-kb / (2.0 * (1.0 - kr)) * cs);
    m.black = space.fullRange ? 0 : 16;
    m.fromY = Fixed(1.0 / ys);
    m.rV = Fixed(2.0 * (1.0 - kr) / cs), m.bU = Fixed(2.0 * (1.0 - kb) / cs);
    m.gU = Fixed(-2.0 * kb * (1.0 - kb) / (kg * cs)), m.gV = Fixed(-2.0 * kr * (1.0 - kr) / (kg * cs));
    return m;
}

inline uint8_t Byte(int32_t fixed) {
    const int32_t v = (fixed + 32768) >> 16;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Where a frame's samples are: packed YUYV rows, or planes of Y, U and V
// with chroma at half the width and half the height.
struct Layout {
    bool planar;
    int width, height;
    size_t ySize, cSize;  // planar: bytes of the Y plane and of each chroma plane
};

Layout LayoutOf(mlt_image_format format, int width, int height) {
    Layout l{format == mlt_image_yuv420p, width, height, 0, 0};
    l.ySize = static_cast<size_t>(width) * height;
    l.cSize = static_cast<size_t>(width / 2) * (height / 2);
    return l;
}

inline const uint8_t* YAt(const Layout& l, const uint8_t* f, int x, int y) {
    return l.planar ? f + static_cast<size_t>(y) * l.width + x : f + 2 * (static_cast<size_t>(y) * l.width + x);
}
inline uint8_t* YAt(const Layout& l, uint8_t* f, int x, int y) {
    return const_cast<uint8_t*>(YAt(l, const_cast<const uint8_t*>(f), x, y));
}
// The chroma pair of pixel (x, y): U and V.
inline size_t UAt(const Layout& l, int x, int y) {
    return l.planar ? l.ySize + static_cast<size_t>(y / 2) * (l.width / 2) + x / 2
                    : 2 * (static_cast<size_t>(y) * l.width + (x & ~1)) + 1;
}
inline size_t VAt(const Layout& l, int x, int y) { return l.planar ? UAt(l, x, y) + l.cSize : UAt(l, x, y) + 2; }

// The samples of row y: its Y, and the U and V of its chroma row, each
// from column x (whole chroma samples: x even).
struct RowSamples {
    const uint8_t *y, *u, *v;
    int step;  // bytes from one pixel's Y to the next, and from one pair's U to the next over two
};

RowSamples SamplesOf(const Layout& l, const uint8_t* f, int x, int y) {
    if (l.planar) {
        const uint8_t* u = f + UAt(l, x, y);
        return RowSamples{YAt(l, f, x, y), u, u + l.cSize, 1};
    }
    const uint8_t* at = YAt(l, f, x, y);
    return RowSamples{at, at + 1, at + 3, 2};
}

// Pixels [x0, x1) of row y into RGBA (alpha 255), each pair with its chroma
// pair's U and V.
void ToRgba(const Matrix& m, const Layout& l, const uint8_t* yuv, int y, Span xs, uint8_t* rgbaFrame) {
    uint8_t* out = rgbaFrame + 4 * (static_cast<size_t>(y) * l.width + xs.begin);
    const RowSamples r = SamplesOf(l, yuv, xs.begin, y);
    const uint8_t *ys = r.y, *us = r.u, *vs = r.v;
    const int chromaStep = 2 * r.step;
    for (int x = xs.begin; x < xs.end; x += 2, out += 8, ys += chromaStep, us += chromaStep / (l.planar ? 2 : 1),
             vs += chromaStep / (l.planar ? 2 : 1)) {
        const int32_t u = *us - 128, v = *vs - 128;
        const int32_t red = m.rV * v, green = m.gU * u + m.gV * v, blue = m.bU * u;
        const int32_t c0 = (ys[0] - m.black) * m.fromY, c1 = (ys[r.step] - m.black) * m.fromY;
        out[0] = Byte(c0 + red), out[1] = Byte(c0 + green), out[2] = Byte(c0 + blue), out[3] = 255;
        out[4] = Byte(c1 + red), out[5] = Byte(c1 + green), out[6] = Byte(c1 + blue), out[7] = 255;
    }
}

// RGBA pixels of rows [y0, y1) and columns [x0, x1) back into the frame:
// chroma from the average over each pair (and, in yuv420p, each pair of
// rows). The spans are whole chroma samples.
void FromRgba(const Matrix& m, const Layout& l, const uint8_t* rgbaFrame, uint8_t* yuv, Span ys, Span xs) {
    const int rowsPerChroma = l.planar ? 2 : 1;
    const int shift = l.planar ? 2 : 1;
    const size_t rowBytes = 4 * static_cast<size_t>(l.width);
    for (int y = ys.begin; y < ys.end; y += rowsPerChroma) {
        const RowSamples r = SamplesOf(l, yuv, xs.begin, y);
        uint8_t* y0 = const_cast<uint8_t*>(r.y);
        uint8_t* y1 = l.planar ? y0 + l.width : nullptr;
        uint8_t* us = const_cast<uint8_t*>(r.u);
        uint8_t* vs = const_cast<uint8_t*>(r.v);
        const uint8_t* p = rgbaFrame + static_cast<size_t>(y) * rowBytes + 4 * static_cast<size_t>(xs.begin);
        const int chromaStep = l.planar ? 1 : 4;
        for (int x = xs.begin; x < xs.end; x += 2, p += 8, y0 += 2 * r.step, us += chromaStep, vs += chromaStep) {
            int32_t u = 0, v = 0;
            auto pixel = [&](const uint8_t* q, uint8_t* yOut) {
                *yOut = Byte((m.black << 16) + m.yR * q[0] + m.yG * q[1] + m.yB * q[2]);
                u += m.uR * q[0] + m.uG * q[1] + m.uB * q[2];
                v += m.vR * q[0] + m.vG * q[1] + m.vB * q[2];
            };
            pixel(p, y0);
            pixel(p + 4, y0 + r.step);
            if (y1 != nullptr) {
                pixel(p + rowBytes, y1);
                pixel(p + rowBytes + 4, y1 + 1);
                y1 += 2;
            }
            *us = Byte((128 << 16) + (u >> shift));
            *vs = Byte((128 << 16) + (v >> shift));
        }
    }
}

// Rows [y0, y1) and columns [x0, x1) of one frame copied into another,
// chroma with them. The spans are whole chroma samples.
void Copy(const Layout& l, const uint8_t* from, uint8_t* to, Span ys, Span xs) {
    if (ys.empty() || xs.empty()) return;
    const size_t yBytes = (l.planar ? 1 : 2) * static_cast<size_t>(xs.end - xs.begin);
    for (int y = ys.begin; y < ys.end; ++y) {
        const size_t at = static_cast<size_t>(YAt(l, from, xs.begin, y) - from);
        memcpy(to + at, from + at, yBytes);
    }
    if (!l.planar) return;
    const size_t cBytes = static_cast<size_t>(xs.end - xs.begin) / 2;
    for (int y = ys.begin; y < ys.end; y += 2) {
        const size_t u = UAt(l, xs.begin, y), v = VAt(l, xs.begin, y);
        memcpy(to + u, from + u, cBytes);
        memcpy(to + v, from + v, cBytes);
    }
}

// What a run of memory lines (rows or columns) of the frame becomes: the
// base or the reveal image's samples, copied, or painted through RGBA.
enum LineUse : uint8_t { kUseBase, kUseReveal, kUsePaint };

struct Run {
    Span lines;
    LineUse use;
};

// Everything the parts of one frame share.
struct Job {
    Matrix matrix;
    Layout layout;
    const uint8_t* base;    // YUV
    const uint8_t* reveal;  // YUV
    uint8_t* output;        // YUV
    uint8_t *baseRgba, *revealRgba, *outRgba;
    float percent;
    int32_t kind;
    RollColour colour;
    bool columns;                    // the roll's lines are columns
    std::vector<Run> runs;           // every line of the frame, in order
    std::vector<Span> baseReads;     // lines of the base image painting reads, in RGBA
    std::vector<Span> revealReads;   // and of the reveal image
    int unitRows;                    // rows per chroma row: the parts are whole units
};

Span RowsOfPart(const Job& job, int index, int jobs) {
    const int units = job.layout.height / job.unitRows;
    int first = 0;
    const int count = mlt_slices_size_slice(jobs, index, units, &first);
    return Span{first * job.unitRows, (first + count) * job.unitRows};
}

// First pass: the lines painting reads, of both images, into RGBA.
int ConvertPart(int, int index, int jobs, void* cookie) {
    const Job& job = *static_cast<const Job*>(cookie);
    const Span rows = RowsOfPart(job, index, jobs);
    const Span all = {0, job.layout.width};
    for (const auto& [reads, yuv, rgba] : {std::make_tuple(&job.baseReads, job.base, job.baseRgba),
                                           std::make_tuple(&job.revealReads, job.reveal, job.revealRgba)})
        for (const Span& lines : *reads) {
            if (job.columns) {
                for (int y = rows.begin; y < rows.end; ++y) ToRgba(job.matrix, job.layout, yuv, y, lines, rgba);
            } else {
                const Span mine = Intersect(rows, lines);
                for (int y = mine.begin; y < mine.end; ++y) ToRgba(job.matrix, job.layout, yuv, y, all, rgba);
            }
        }
    return 0;
}

// Second pass: the painted lines painted and brought back, the others
// copied.
int PaintPart(int, int index, int jobs, void* cookie) {
    const Job& job = *static_cast<const Job*>(cookie);
    const Layout& l = job.layout;
    const Span rows = RowsOfPart(job, index, jobs);
    const Span all = {0, l.width};
    auto paint = [&](Span r) {
        RollRenderRows(job.baseRgba, job.revealRgba, job.outRgba, l.width, l.height, 4, job.percent, job.kind,
                       4 * l.width, job.colour, r.begin, r.end - r.begin);
    };
    bool painted = false;
    for (const Run& run : job.runs) {
        const Span r = job.columns ? rows : Intersect(rows, run.lines);
        if (r.empty()) continue;
        const Span xs = job.columns ? run.lines : all;
        if (run.use == kUsePaint) {
            // Columns: every row of the part is painted once, whole.
            if (!job.columns) paint(r);
            else if (!painted) paint(rows), painted = true;
            FromRgba(job.matrix, l, job.outRgba, job.output, r, xs);
        } else {
            Copy(l, run.use == kUseBase ? job.base : job.reveal, job.output, r, xs);
        }
    }
    return 0;
}

// The runs of lines flagged in `flags`, widened to whole groups of `align`.
std::vector<Span> FlaggedRuns(const std::vector<bool>& flags, int align) {
    std::vector<Span> runs;
    const int n = static_cast<int>(flags.size());
    for (int m = 0; m < n;) {
        if (!flags[m]) {
            ++m;
            continue;
        }
        int end = m;
        while (end < n && flags[end]) ++end;
        const Span span = {m / align * align, std::min(n, (end + align - 1) / align * align)};
        if (!runs.empty() && runs.back().end >= span.begin)
            runs.back().end = std::max(runs.back().end, span.end);
        else
            runs.push_back(span);
        m = end;
    }
    return runs;
}

// What every memory line becomes, from the renderer's plan of each band
// line; a chroma group of lines (pairs of columns, pairs of rows in
// yuv420p) whose lines differ is painted whole. And which lines of either
// image the painted ones read.
void PlanLines(Job& job, int n, RollStart start, int align) {
    const RollGeometry g = RollGeometryFor(n, job.columns ? kColumnRadiusFactor : kRowRadiusFactor, job.percent);
    const RollZones z = RollZonesOf(g);
    std::vector<LineUse> use(static_cast<size_t>(n));
    std::vector<int32_t> source(static_cast<size_t>(n), -1);  // darkened lines: the base line read
    auto memory = [&](int32_t t) { return RollLineIndex(start, n, t); };
    for (int32_t t = 0; t < n; ++t) {
        const int32_t m = memory(t);
        if (t < z.leadEnd) {
            use[m] = kUseBase;
        } else if (t >= z.trailBegin) {
            use[m] = kUseReveal;
        } else {
            const RollLinePlan plan = RollPlanBandLine(g, t, job.colour);
            use[m] = plan.op == kLineCopyBase ? kUseBase : plan.op == kLineCopyReveal ? kUseReveal : kUsePaint;
            if (plan.op == kLineDarkenBase) source[m] = memory(plan.source);
        }
    }
    std::vector<bool> baseReads(static_cast<size_t>(n)), revealReads(static_cast<size_t>(n));
    for (int begin = 0; begin < n; begin += align) {
        const int end = std::min(n, begin + align);
        bool mixed = false;
        for (int m = begin + 1; m < end; ++m) mixed = mixed || use[m] != use[begin];
        const LineUse groupUse = mixed ? kUsePaint : use[begin];
        for (int m = begin; m < end; ++m) {
            if (groupUse == kUsePaint) {
                if (use[m] == kUseBase) baseReads[m] = true;
                if (use[m] == kUseReveal) revealReads[m] = true;
                if (source[m] >= 0) baseReads[source[m]] = true;
            }
            use[m] = groupUse;
        }
        if (!job.runs.empty() && job.runs.back().use == groupUse && job.runs.back().lines.end == begin)
            job.runs.back().lines.end = end;
        else
            job.runs.push_back(Run{{begin, end}, groupUse});
    }
    // ToRgba converts whole pairs of columns.
    const int readAlign = job.columns ? 2 : 1;
    job.baseReads = FlaggedRuns(baseReads, readAlign);
    job.revealReads = FlaggedRuns(revealReads, readAlign);
}

}  // namespace

bool RollPaintsInYuv(mlt_image_format format, int width, int height) {
    if (width <= 0 || height <= 0 || width % 2 != 0) return false;
    if (format == mlt_image_yuv422) return true;
    return format == mlt_image_yuv420p && height % 2 == 0;
}

bool RollPaintYuv(const uint8_t* first, const uint8_t* second, uint8_t* output, mlt_image_format format, int width,
                  int height, float progress, const RollLook& look, RollYuvSpace space, int jobs) {
    const Layout layout = LayoutOf(format, width, height);
    const RollImages images = RollImagesOf(first, second, look.reverse);
    const RollDirection* direction = RollDirectionOfKind(look.kind);
    if (direction == nullptr) {
        Copy(layout, images.base, output, Span{0, height}, Span{0, width});
        return true;
    }
    const size_t rgbaBytes = 4 * static_cast<size_t>(width) * height;
    if (3 * rgbaBytes > 0x7FFFFFFF) return false;
    Job job;
    job.matrix = MatrixOf(space);
    job.layout = layout;
    job.base = images.base, job.reveal = images.reveal, job.output = output;
    job.percent = RollPercentOf(progress, look.reverse);
    job.kind = look.kind;
    job.colour = look.colour;
    job.columns = direction->axis == kRollLinesAreColumns;
    job.unitRows = layout.planar ? 2 : 1;
    // Whole chroma samples along the axis: pairs of columns, and pairs of
    // rows in yuv420p.
    PlanLines(job, job.columns ? width : height, direction->start, job.columns || layout.planar ? 2 : 1);

    uint8_t* scratch = static_cast<uint8_t*>(mlt_pool_alloc(static_cast<int>(3 * rgbaBytes)));
    if (scratch == nullptr) return false;
    job.baseRgba = scratch, job.revealRgba = scratch + rgbaBytes, job.outRgba = scratch + 2 * rgbaBytes;
    if (jobs <= 1) {
        ConvertPart(0, 0, 1, &job);
        PaintPart(0, 0, 1, &job);
    } else {
        mlt_slices_run_normal(jobs, ConvertPart, &job);
        mlt_slices_run_normal(jobs, PaintPart, &job);
    }
    mlt_pool_release(scratch);
    return true;
}
