// rollfx's roll frames in a YUV output, two ways in the same run: the whole
// frame through RGB and back (A and B converted, the module's picture
// converted back), and the plan that converts only the chroma blocks the
// module paints and copies the rest from A and B. Prints milliseconds a
// frame over a whole roll and the ratio. Never part of the tests.
//
//   roll_yuv_frame_timing [WIDTH HEIGHT [FRAMES]]   (default 1920 1080 50)
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <random>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "colour_space.h"
#include "module_host.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"
#include "rgb_frames.h"

namespace {

FramePtr Pattern(const FrameFormat& f, uint32_t seed) {
    FramePtr frame(av_frame_alloc());
    frame->width = f.width, frame->height = f.height, frame->format = f.format;
    if (av_frame_get_buffer(frame.get(), 0) < 0) exit(1);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f.format);
    std::mt19937 rng(seed);
    for (int p = 0; p < 3; ++p) {
        const int w = p ? AV_CEIL_RSHIFT(f.width, d->log2_chroma_w) : f.width;
        const int h = p ? AV_CEIL_RSHIFT(f.height, d->log2_chroma_h) : f.height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame->data[p][static_cast<ptrdiff_t>(y) * frame->linesize[p] + x] =
                    static_cast<uint8_t>(30 + (x + 2 * y + 40 * p + seed * 50) % 180 + rng() % 16);
    }
    return frame;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int width = argc > 2 ? atoi(argv[1]) : 1920, height = argc > 2 ? atoi(argv[2]) : 1080;
    const int frames = argc > 3 ? atoi(argv[3]) : 50;
    if (width < 2 || height < 2 || frames < 2) {
        fprintf(stderr, "usage: roll_yuv_frame_timing [WIDTH HEIGHT [FRAMES]]\n");
        return 2;
    }
    const ModuleHost module(ROLL_NATIVE_MODULE);
    printf("%dx%d, %d frames a roll, ms a frame\n", width, height, frames);
    printf("%-10s %-6s %10s %10s %8s\n", "format", "dir", "whole", "planned", "ratio");
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV444P}) {
        FrameFormat f;
        f.width = f.fitWidth = width;
        f.height = f.fitHeight = height;
        f.format = format;
        f.colour = ColourForFormat(format, DefaultVideoColour(width, height));
        const FramePtr fa = Pattern(f, 1), fb = Pattern(f, 2);
        RgbConverter whole(f), planned(f);
        Picture a, b, out;
        const Region region{0, 0, width, height};
        for (const RollDirection& d : kRollDirections) {
            const ModuleLook look{d.bit, false, 0x00FFFFFF};
            double tWhole = 0, tPlanned = 0;
            // Alternating, a roll at a time, so that both see the same machine.
            for (int round = 0; round < 3; ++round) {
                auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < frames; ++i) {
                    whole.ToPicture(fa.get(), a);
                    whole.ToPicture(fb.get(), b);
                    module.Render(a, b, out, region, look, RollFrameProgress(i, frames));
                    whole.FromPicture(out);
                }
                tWhole += Seconds(start);
                start = std::chrono::steady_clock::now();
                for (int i = 0; i < frames; ++i)
                    RollKeepingSamples(planned, fa.get(), fb.get(), a, PictureUse::ConvertReads, b,
                                       PictureUse::ConvertReads, out, region, look, RollFrameProgress(i, frames),
                                       module, false);
                tPlanned += Seconds(start);
            }
            const double n = 3.0 * frames;
            printf("%-10s %-6s %10.2f %10.2f %7.2fx\n", av_get_pix_fmt_name(format), d.name, 1e3 * tWhole / n,
                   1e3 * tPlanned / n, tWhole / tPlanned);
        }
    }
    return 0;
}
