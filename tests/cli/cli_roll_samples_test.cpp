// The roll's frames in a YUV output: A's and B's own samples wherever the
// module only copies them, and the module's picture, converted as the whole
// frame would be, where it paints.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "cli_support.h"
#include "module_host.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"
#include "render/roll_geometry.h"
#include "rgb_frames.h"
#include "roll_frame_plan.h"

namespace {

FrameFormat FormatOf(AVPixelFormat pixFmt, int w, int h) {
    FrameFormat f;
    f.width = f.fitWidth = w;
    f.height = f.fitHeight = h;
    f.format = pixFmt;
    f.colour = ColourForFormat(pixFmt, DefaultVideoColour(w, h));
    return f;
}

// A frame of smooth ramps with noise, every sample within the range.
FramePtr PatternFrame(const FrameFormat& f, uint32_t seed) {
    FramePtr frame(av_frame_alloc());
    frame->width = f.width, frame->height = f.height, frame->format = f.format;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f.format);
    std::mt19937 rng(seed);
    const int depth = d->comp[0].depth;
    for (int p = 0; p < 3; ++p) {
        const int w = p ? AV_CEIL_RSHIFT(f.width, d->log2_chroma_w) : f.width;
        const int h = p ? AV_CEIL_RSHIFT(f.height, d->log2_chroma_h) : f.height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v8 = 40 + ((x * (3 + p) + y * (5 - p) + static_cast<int>(seed) * 29) % 150) +
                               static_cast<int>(rng() % 31);
                const int v = v8 << (depth - 8);
                uint8_t* row = frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p];
                if (depth > 8)
                    reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(v);
                else
                    row[x] = static_cast<uint8_t>(v);
            }
    }
    return frame;
}

// The samples of pixels `r` of a frame, plane by plane (whole chroma blocks).
std::vector<uint8_t> Samples(const AVFrame* frame, const PixelRect& r, int firstPlane = 0, int lastPlane = 2) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    std::vector<uint8_t> out;
    for (int p = firstPlane; p <= lastPlane; ++p) {
        const int sx = p ? d->log2_chroma_w : 0, sy = p ? d->log2_chroma_h : 0, step = d->comp[p].step;
        const int x0 = r.x >> sx, x1 = AV_CEIL_RSHIFT(r.x + r.width, sx);
        const int y0 = r.y >> sy, y1 = AV_CEIL_RSHIFT(r.y + r.height, sy);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p] + x0 * step;
            out.insert(out.end(), row, row + (x1 - x0) * step);
        }
    }
    return out;
}

FramePtr Clone(const AVFrame* frame) {
    FramePtr copy(av_frame_clone(frame));
    EXPECT_TRUE(copy);
    EXPECT_EQ(av_frame_make_writable(copy.get()), 0);
    return copy;
}

struct Case {
    AVPixelFormat format;
    int width, height;
    Region region;
};

std::string Name(const Case& c, const RollDirection& d, bool reverse, float progress) {
    return std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width) + "x" +
           std::to_string(c.height) + " region " + std::to_string(c.region.x) + "," + std::to_string(c.region.y) +
           "," + std::to_string(c.region.width) + "," + std::to_string(c.region.height) + " " + d.name +
           (reverse ? " reverse" : "") + " progress " + std::to_string(progress);
}

// Over directions, reverse, regions (odd edges too), 4:2:0, 4:2:2, 4:4:4
// and 10 bits, progress 0, 1 and between: the frame is A (progress 0), B
// in the region (1); its rectangles cover it once; the copied ones hold the
// source's samples and are where the module's picture is the source's
// picture; the painted ones hold the bytes of the whole frame converted,
// and lie in the band, give or take a chroma block.
TEST(RollSamples, CopiedLinesKeepSamplesAndPaintedOnesMatchTheWholeConversion) {
    const ModuleHost module(ROLL_NATIVE_MODULE);
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 128, 96, {0, 0, 128, 96}},   {AV_PIX_FMT_YUV420P, 128, 96, {5, 3, 97, 61}},
        {AV_PIX_FMT_YUV420P, 128, 96, {8, 10, 64, 50}},   {AV_PIX_FMT_YUV422P, 96, 64, {3, 1, 71, 50}},
        {AV_PIX_FMT_YUV444P, 101, 77, {0, 0, 101, 77}},   {AV_PIX_FMT_YUV444P, 101, 77, {7, 4, 60, 51}},
        {AV_PIX_FMT_YUV420P10LE, 96, 64, {1, 1, 90, 61}},
    };
    const float progresses[] = {0.0f, 0.021f, 0.25f, 0.5f, 0.77f, 0.97f, 1.0f};
    for (const Case& c : cases) {
        const FrameFormat f = FormatOf(c.format, c.width, c.height);
        const FramePtr fa = PatternFrame(f, 1), fb = PatternFrame(f, 2);
        RgbConverter whole(f), kept(f);
        ASSERT_TRUE(kept.KeepsSamples());
        // Pictures kept from one frame to the next, as the roll's slots keep
        // them: stale parts must not show.
        Picture a, b, out;
        for (const RollDirection& d : kRollDirections)
            for (const bool reverse : {false, true})
                for (const float progress : progresses) {
                    const std::string name = Name(c, d, reverse, progress);
                    const ModuleLook look{d.bit, reverse, 0x0040A0FF};
                    Picture wa, wb, wout;
                    whole.ToPicture(fa.get(), wa);
                    whole.ToPicture(fb.get(), wb);
                    module.Render(wa, wb, wout, c.region, look, progress);
                    const FramePtr today = Clone(whole.FromPicture(wout));
                    const FramePtr frame = Clone(
                        RollKeepingSamples(kept, fa.get(), fb.get(), a, PictureUse::ConvertReads, b, PictureUse::ConvertReads,
                                           out, c.region, look, progress, module, false));

                    const RollFramePlan plan = PlanRollFrame(c.width, c.height, kept.chromaShiftW(),
                                                             kept.chromaShiftH(), c.region, look, progress);
                    std::vector<int> cover(static_cast<size_t>(c.width) * c.height);
                    for (const auto* rects : {&plan.copyA, &plan.copyB, &plan.paint})
                        for (const PixelRect& r : *rects)
                            for (int y = r.y; y < r.y + r.height; ++y)
                                for (int x = r.x; x < r.x + r.width; ++x) ++cover[static_cast<size_t>(y) * c.width + x];
                    for (size_t i = 0; i < cover.size(); ++i) ASSERT_EQ(cover[i], 1) << name << " pixel " << i;

                    const PixelRect all{0, 0, c.width, c.height};
                    if (progress == 0.0f) {
                        EXPECT_EQ(Samples(frame.get(), all), Samples(fa.get(), all)) << name;
                        EXPECT_TRUE(plan.paint.empty()) << name;
                    }
                    if (progress == 1.0f) {
                        // B's luma in the region, A's outside; only chroma
                        // blocks across the region's edge are painted.
                        for (int y = 0; y < c.height; ++y) {
                            const int rowBytes = c.width * (c.format == AV_PIX_FMT_YUV420P10LE ? 2 : 1);
                            const bool rowIn = y >= c.region.y && y < c.region.y + c.region.height;
                            for (int x = 0; x < c.width; ++x) {
                                const bool in = rowIn && x >= c.region.x && x < c.region.x + c.region.width;
                                const int bytes = rowBytes / c.width;
                                const AVFrame* src = in ? fb.get() : fa.get();
                                ASSERT_EQ(memcmp(frame->data[0] + y * frame->linesize[0] + x * bytes,
                                                 src->data[0] + y * src->linesize[0] + x * bytes, bytes),
                                          0)
                                    << name << " pixel " << x << "," << y;
                            }
                        }
                        for (const PixelRect& r : plan.paint) {
                            const int ax = 1 << kept.chromaShiftW(), ay = 1 << kept.chromaShiftH();
                            EXPECT_TRUE(r.width <= ax || r.height <= ay) << name;
                        }
                    }
                    for (const auto& [rects, source, picture] :
                         {std::make_tuple(&plan.copyA, fa.get(), &wa), std::make_tuple(&plan.copyB, fb.get(), &wb)})
                        for (const PixelRect& r : *rects) {
                            EXPECT_EQ(Samples(frame.get(), r), Samples(source, r)) << name;
                            for (int y = r.y; y < r.y + r.height; ++y)
                                ASSERT_EQ(memcmp(wout.at(r.x, y), picture->at(r.x, y), 3 * static_cast<size_t>(r.width)), 0)
                                    << name << ": the module paints row " << y << " of a copied rectangle";
                        }
                    // The band along the roll's axis, widened by a chroma
                    // block each side: no painted line lies outside it.
                    const bool columns = d.axis == kRollLinesAreColumns;
                    const int n = columns ? c.region.width : c.region.height;
                    const RollGeometry g = RollGeometryFor(n, columns ? kColumnRadiusFactor : kRowRadiusFactor,
                                                           RollPercentOf(progress, reverse));
                    const RollZones z = RollZonesOf(g);
                    const int align = 1 << (columns ? kept.chromaShiftW() : kept.chromaShiftH());
                    const int origin = columns ? c.region.x : c.region.y;
                    const int b0 = RollLineIndex(d.start, n, z.leadEnd), b1 = RollLineIndex(d.start, n, z.trailBegin - 1);
                    const int bandLo = origin + std::min(b0, b1) - align, bandHi = origin + std::max(b0, b1) + align;
                    // In the painted rectangles: the converted chroma, and
                    // the luma of the pixels the module copies is the
                    // source's own, of the others the converted one.
                    std::vector<uint8_t> lumaFrom(cover.size(), 0);  // 0 converted, 1 A, 2 B
                    for (const auto& [rects, source, picture, mark] :
                         {std::make_tuple(&plan.lumaA, fa.get(), &wa, 1), std::make_tuple(&plan.lumaB, fb.get(), &wb, 2)})
                        for (const PixelRect& r : *rects) {
                            EXPECT_EQ(Samples(frame.get(), r, 0, 0), Samples(source, r, 0, 0)) << name;
                            for (int y = r.y; y < r.y + r.height; ++y) {
                                ASSERT_EQ(memcmp(wout.at(r.x, y), picture->at(r.x, y), 3 * static_cast<size_t>(r.width)), 0)
                                    << name << ": the module paints row " << y << " of copied pixels";
                                for (int x = r.x; x < r.x + r.width; ++x)
                                    lumaFrom[static_cast<size_t>(y) * c.width + x] = static_cast<uint8_t>(mark);
                            }
                        }
                    for (const PixelRect& r : plan.paint) {
                        EXPECT_EQ(Samples(frame.get(), r, 1, 2), Samples(today.get(), r, 1, 2)) << name;
                        for (int y = r.y; y < r.y + r.height; ++y)
                            for (int x = r.x; x < r.x + r.width; ++x) {
                                if (lumaFrom[static_cast<size_t>(y) * c.width + x] != 0) continue;
                                const PixelRect one{x, y, 1, 1};
                                ASSERT_EQ(Samples(frame.get(), one, 0, 0), Samples(today.get(), one, 0, 0))
                                    << name << " pixel " << x << "," << y;
                            }
                        // Outside the band only chroma blocks across the
                        // region's edges are painted.
                        const int perpAlign = 1 << (columns ? kept.chromaShiftH() : kept.chromaShiftW());
                        if ((columns ? r.height : r.width) <= perpAlign) continue;
                        const int lo = columns ? r.x : r.y, hi = lo + (columns ? r.width : r.height);
                        for (int line = lo; line < hi; ++line) {
                            const bool inBand = line >= bandLo && line <= bandHi;
                            const bool atEdge = abs(line - origin) < align || abs(line - (origin + n - 1)) < align;
                            EXPECT_TRUE(inBand || atEdge) << name << ": line " << line;
                        }
                    }
                }
    }
}

// A picture shown over the whole roll (a still) is converted whole once and
// then taken as it is: the same frames as converting, each frame, only what
// the module reads.
TEST(RollSamples, AHeldPictureGivesTheSameFrames) {
    const ModuleHost module(ROLL_NATIVE_MODULE);
    const FrameFormat f = FormatOf(AV_PIX_FMT_YUV420P, 96, 64);
    const FramePtr fa = PatternFrame(f, 3), fb = PatternFrame(f, 4);
    const Region region{3, 5, 81, 51};
    for (const RollDirection& d : kRollDirections) {
        const ModuleLook look{d.bit, false, 0x00336699};
        RgbConverter held(f), fresh(f);
        Picture ha, hb, hout, fa_, fb_, fout;
        const int n = 9;
        for (int i = 0; i < n; ++i) {
            const float progress = RollFrameProgress(i, n);
            const PictureUse use = i == 0 ? PictureUse::ConvertWhole : PictureUse::Ready;
            const FramePtr once = Clone(RollKeepingSamples(held, fa.get(), fb.get(), ha, use, hb, use, hout, region,
                                                           look, progress, module, false));
            const FramePtr each = Clone(RollKeepingSamples(fresh, fa.get(), fb.get(), fa_, PictureUse::ConvertReads, fb_,
                                                           PictureUse::ConvertReads, fout, region, look, progress,
                                                           module, false));
            const PixelRect all{0, 0, f.width, f.height};
            EXPECT_EQ(Samples(once.get(), all), Samples(each.get(), all)) << d.name << " frame " << i;
        }
    }
}

// rollfx render to lossless H.264: the roll's first and last frames are
// A's and B's frames as decoded, and its middle frame keeps A's samples in
// the lines the cylinder has not reached.
class RollSamplesCli : public Cli {};

TEST_F(RollSamplesCli, RollEndsAreTheSourcesOwnFrames) {
    for (const char* name : {"a.mkv", "b.mkv"}) {
        const std::string pattern = name[0] == 'a' ? "testsrc2" : "smptehdbars";
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i " + pattern +
                                "=size=96x64:rate=10:duration=1 -c:v ffv1 -pix_fmt yuv420p '" + Path(name).string() + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    for (const char* direction : {"left", "up"}) {
        const RunResult run = Rollfx({"render", Path("a.mkv"), Path("b.mkv"), "-o", Path("out.mkv"), "-y", "--crf",
                                      "0", "--duration", "0.5", "--no-audio", "--direction", direction});
        ASSERT_EQ(run.status, 0) << run.err;
        auto digests = [&](const fs::path& p) {
            const std::string md5 = Path("md5.txt").string();
            const std::string cmd = "ffmpeg -nostdin -v error -i '" + p.string() + "' -f framemd5 -y '" + md5 + "'";
            EXPECT_EQ(system(cmd.c_str()), 0);
            std::vector<std::string> out;
            std::istringstream in(Slurp(md5));
            for (std::string line; std::getline(in, line);)
                if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
            return out;
        };
        const std::vector<std::string> a = digests(Path("a.mkv")), b = digests(Path("b.mkv")), out = digests(Path("out.mkv"));
        // 1 s of A with the last 0.5 s rolling to B, then B's last 0.5 s.
        ASSERT_EQ(out.size(), 15u) << direction;
        EXPECT_EQ(Inspect(Path("out.mkv")).pixFmt, "yuv420p") << direction;
        ASSERT_EQ(a.size(), 10u);
        EXPECT_EQ(out[5], a[5]) << direction << ": the roll's first frame is A's";
        EXPECT_EQ(out[9], b[4]) << direction << ": the roll's last frame is B's";
        EXPECT_NE(out[7], a[7]) << direction;
        EXPECT_NE(out[7], b[2]) << direction;
    }
}

}  // namespace
