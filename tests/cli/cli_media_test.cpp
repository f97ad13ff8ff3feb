// rollfx on real media: colours through every matrix and range, the sound
// and its crossfade, pixel shape and rotation, odd sizes, a render stopped
// by a signal, and the threads it runs. The inputs are made by the ffmpeg program from values
// this file computes with the standard equations, and the outputs are read
// back with FFmpeg's decoders and checked against those equations.
#include <math.h>
#include <fcntl.h>
#include <signal.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>

#include "cli_support.h"
#include "media_output.h"
#include "rgb_frames.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// A suite of its own: the fixture is the same as the other CLI tests'.
class CliMedia : public Cli {};

using Rgb = std::array<int, 3>;

// The luma weights of a matrix.
struct Weights {
    double kr, kb;
};
Weights WeightsOf(AVColorSpace m) {
    switch (m) {
        case AVCOL_SPC_BT709: return {0.2126, 0.0722};
        case AVCOL_SPC_BT2020_NCL: return {0.2627, 0.0593};
        default: return {0.299, 0.114};  // BT.601 (BT.470BG, SMPTE 170M)
    }
}

// Y'CbCr codes of an RGB colour, at `bits`, in limited or full range.
std::array<int, 3> YuvOf(const Rgb& rgb, AVColorSpace m, bool full, int bits) {
    const Weights w = WeightsOf(m);
    const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    const double y = w.kr * r + (1 - w.kr - w.kb) * g + w.kb * b;
    const double cb = (b - y) / (2 * (1 - w.kb)), cr = (r - y) / (2 * (1 - w.kr));
    const double scale = (1 << (bits - 8));
    const double top = (1 << bits) - 1;
    auto clamp = [&](double v) { return static_cast<int>(std::min(top, std::max(0.0, std::round(v)))); };
    if (full) return {clamp(y * top), clamp(128 * scale + cb * top), clamp(128 * scale + cr * top)};
    return {clamp((16 + 219 * y) * scale), clamp((128 + 224 * cb) * scale), clamp((128 + 224 * cr) * scale)};
}

// The RGB colour of Y'CbCr codes.
Rgb RgbOf(int Y, int Cb, int Cr, AVColorSpace m, bool full, int bits) {
    const Weights w = WeightsOf(m);
    const double scale = (1 << (bits - 8)), top = (1 << bits) - 1;
    double y, cb, cr;
    if (full) {
        y = Y / top, cb = (Cb - 128 * scale) / top, cr = (Cr - 128 * scale) / top;
    } else {
        y = (Y / scale - 16) / 219, cb = (Cb / scale - 128) / 224, cr = (Cr / scale - 128) / 224;
    }
    const double r = y + 2 * (1 - w.kr) * cr, b = y + 2 * (1 - w.kb) * cb;
    const double g = (y - w.kr * r - w.kb * b) / (1 - w.kr - w.kb);
    auto to8 = [](double v) { return static_cast<int>(std::lround(std::min(1.0, std::max(0.0, v)) * 255)); };
    return {to8(r), to8(g), to8(b)};
}

// Four flat patches, one per quarter of the picture.
const Rgb kPatches[4] = {{186, 199, 3}, {12, 220, 2}, {190, 190, 190}, {40, 60, 200}};
// Which patch sits in quarter q (0 top left, 1 top right, 2 bottom left, 3
// bottom right) for a picture drawn with `turn`.
const Rgb& PatchAt(int q, int turn) { return kPatches[(q + turn) % 4]; }

// Writes `frames` raw frames of planar Y'CbCr (4:2:0) with the patches.
void WriteRawYuv(const fs::path& file, int w, int h, int frames, int turn, AVColorSpace m, bool full, int bits) {
    std::ofstream out(file, std::ios::binary);
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<int> planes[3] = {std::vector<int>(w * h), std::vector<int>(cw * ch), std::vector<int>(cw * ch)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto yuv = YuvOf(PatchAt((y >= h / 2) * 2 + (x >= w / 2), turn), m, full, bits);
            planes[0][y * w + x] = yuv[0];
            if (x % 2 == 0 && y % 2 == 0) planes[1][y / 2 * cw + x / 2] = yuv[1], planes[2][y / 2 * cw + x / 2] = yuv[2];
        }
    for (int f = 0; f < frames; ++f)
        for (const auto& plane : planes)
            for (int v : plane) {
                if (bits > 8) out.put(static_cast<char>(v & 0xFF)), out.put(static_cast<char>(v >> 8));
                else out.put(static_cast<char>(v));
            }
}

// One decoded frame of a file's video, and its stream's colour tags.
struct Decoded {
    FramePtr frame;
    int frames = 0;
};

Decoded DecodeFrame(const fs::path& path, int index) {
    Decoded d;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return d;
    InputFormatPtr format(opened);
    avformat_find_stream_info(opened, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0) return d;
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), opened->streams[stream]->codecpar);
    avcodec_open2(decoder.get(), codec, nullptr);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    auto take = [&]() {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            if (d.frames++ == index) d.frame.reset(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(opened, packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0) take();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    return d;
}

// The colour at (x, y) of a decoded 4:2:0 or 4:4:4 frame, read with the
// frame's own tags.
Rgb ColourAt(const AVFrame* f, int x, int y) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const int bits = d->comp[0].depth;
    auto sample = [&](int plane, int px, int py) {
        const uint8_t* row = f->data[plane] + static_cast<ptrdiff_t>(py) * f->linesize[plane];
        return bits > 8 ? reinterpret_cast<const uint16_t*>(row)[px] : row[px];
    };
    const int cx = x >> d->log2_chroma_w, cy = y >> d->log2_chroma_h;
    return RgbOf(sample(0, x, y), sample(1, cx, cy), sample(2, cx, cy), f->colorspace,
                 f->color_range == AVCOL_RANGE_JPEG, bits);
}

std::string Show(const Rgb& c) {
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
}

// Every patch of a frame within `tolerance` levels of what was drawn.
void ExpectPatches(const AVFrame* f, int turn, int tolerance, const std::string& what) {
    for (int q = 0; q < 4; ++q) {
        const int x = f->width / 4 + (q % 2) * f->width / 2, y = f->height / 4 + (q / 2) * f->height / 2;
        const Rgb got = ColourAt(f, x, y), want = PatchAt(q, turn);
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(got[c] - want[c]), tolerance)
                << what << ", quarter " << q << ": " << Show(got) << " for " << Show(want);
    }
}

Picture PatchPicture(int w, int h, int turn) {
    Picture p = Picture::Blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb& c = PatchAt((y >= h / 2) * 2 + (x >= w / 2), turn);
            uint8_t* px = p.at(x, y);
            px[0] = static_cast<uint8_t>(c[2]), px[1] = static_cast<uint8_t>(c[1]), px[2] = static_cast<uint8_t>(c[0]);
        }
    return p;
}

// Colours: A and B made in one colour space (or as PNG pictures); the
// output is tagged with A's (the size's standard for pictures), and the
// patches of A before the roll, of the roll's last frame (B through the
// module) and of B after it come out as drawn.
TEST_F(CliMedia, ColoursSurviveEveryMatrixAndRange) {
    struct Case {
        const char* name;
        int w, h;
        const char* pixFmt;  // nullptr: PNG pictures
        int bits;
        AVColorSpace matrix;   // the one the codes are made with
        bool full;
        bool tagged;
        const char* tags;      // ffmpeg's options for them
        AVColorSpace outMatrix;
        AVColorRange outRange;
    };
    const Case cases[] = {
        {"BT.709 limited 8-bit", 1280, 720, "yuv420p", 8, AVCOL_SPC_BT709, false, true,
         "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv", AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {"untagged HD is BT.709", 1280, 720, "yuv420p", 8, AVCOL_SPC_BT709, false, false, "", AVCOL_SPC_BT709,
         AVCOL_RANGE_MPEG},
        {"untagged SD is BT.601", 720, 576, "yuv420p", 8, AVCOL_SPC_SMPTE170M, false, false, "", AVCOL_SPC_SMPTE170M,
         AVCOL_RANGE_MPEG},
        {"BT.601 full 8-bit", 640, 360, "yuv420p", 8, AVCOL_SPC_BT470BG, true, true,
         "-colorspace bt470bg -color_primaries bt470bg -color_trc gamma28 -color_range pc", AVCOL_SPC_BT470BG,
         AVCOL_RANGE_JPEG},
        {"BT.709 limited 10-bit", 640, 360, "yuv420p10le", 10, AVCOL_SPC_BT709, false, true,
         "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv", AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {"BT.2020 full 10-bit", 640, 360, "yuv420p10le", 10, AVCOL_SPC_BT2020_NCL, true, true,
         "-colorspace bt2020nc -color_primaries bt2020 -color_trc bt2020-10 -color_range pc", AVCOL_SPC_BT2020_NCL,
         AVCOL_RANGE_JPEG},
        {"PNG pictures, HD", 1280, 720, nullptr, 8, AVCOL_SPC_RGB, true, false, "", AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {"PNG pictures, SD", 640, 360, nullptr, 8, AVCOL_SPC_RGB, true, false, "", AVCOL_SPC_SMPTE170M,
         AVCOL_RANGE_MPEG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string a = Path("a.png"), b = Path("b.png");
        int lastOfA = 0;
        if (c.pixFmt) {
            a = Path("a.mkv"), b = Path("b.mkv");
            for (int turn : {0, 1}) {
                WriteRawYuv(Path("raw.yuv"), c.w, c.h, 4, turn, c.matrix, c.full, c.bits);
                const std::string args = std::string("-f rawvideo -pix_fmt ") + c.pixFmt + " -s " + std::to_string(c.w) +
                                         "x" + std::to_string(c.h) + " -r 10 -i raw.yuv -c:v libx264 -qp 0 " + c.tags +
                                         (turn ? " b.mkv" : " a.mkv");
                ASSERT_EQ(Ffmpeg(dir_, args), 0) << args;
            }
            lastOfA = 1;  // 0.4 s clips, a roll of 0.2 s: 2 frames of A, 2 of the roll, 2 of B
        } else {
            WritePng(a, PatchPicture(c.w, c.h, 0), true);
            WritePng(b, PatchPicture(c.w, c.h, 1), true);
        }
        const RunResult run = Rollfx({"render", a, b, "-o", Path("out.mp4"), "-y", "--duration", "0.2", "--fps", "10"});
        ASSERT_EQ(run.status, 0) << run.err;
        const Decoded first = DecodeFrame(Path("out.mp4"), lastOfA);
        ASSERT_TRUE(first.frame);
        EXPECT_EQ(first.frame->colorspace, c.outMatrix) << av_color_space_name(first.frame->colorspace);
        EXPECT_EQ(first.frame->color_range, c.outRange);
        EXPECT_EQ(first.frames, c.pixFmt ? 6 : 2);
        if (!c.pixFmt) {
            ExpectPatches(first.frame.get(), 0, 2, "A, the roll's first frame");
        } else {
            ExpectPatches(first.frame.get(), 0, 2, "A before the roll");
            ExpectPatches(DecodeFrame(Path("out.mp4"), 5).frame.get(), 1, 2, "B after the roll");
        }
        ExpectPatches(DecodeFrame(Path("out.mp4"), c.pixFmt ? 3 : 1).frame.get(), 1, 2, "the roll's last frame");
    }
}

// Luma PSNR of two frames of the same size and 8-bit format.
double LumaPsnr(const AVFrame* a, const AVFrame* b) {
    double se = 0;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x) {
            const double e = a->data[0][y * a->linesize[0] + x] - b->data[0][y * b->linesize[0] + x];
            se += e * e;
        }
    return se == 0 ? 99 : 10 * log10(255.0 * 255.0 * a->width * a->height / se);
}

// Detail survives: frames of A before the roll reach the encoder as
// decoded (no colour filter or RGB trip softens them), and the roll's
// frames come back from RGB with the chroma they had. A is tagged with
// BT.601's 625-line primaries, B is untagged SD (BT.601, 525 lines): B's
// frames go to A's tags with no loss of detail, as players show them alike.
TEST_F(CliMedia, DetailSurvivesTheTrip) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=320x240:r=10:d=1 -f lavfi -i testsrc2=s=320x240:r=10:d=1 -filter_complex "
                           "\"[1]hflip[b]\" -map 0 -c:v libx264 -crf 8 -pix_fmt yuv420p -colorspace bt470bg "
                           "-color_primaries bt470bg -color_trc gamma28 -color_range tv a.mkv -map \"[b]\" "
                           "-c:v libx264 -crf 8 -pix_fmt yuv420p b.mkv"),
              0);
    const RunResult run = Rollfx({"render", Path("a.mkv"), Path("b.mkv"), "-o", Path("out.mkv"), "--offset", "0.5",
                                  "--duration", "0.3"});
    ASSERT_EQ(run.status, 0) << run.err;
    struct Case {
        int frame;  // of the output
        std::string input;
        int inputFrame;
        double least;  // dB
    };
    const Case cases[] = {
        // Before and after the roll the frames skip the RGB trip, which
        // would cost them a dB or two (as it does the roll's frames).
        {2, "a.mkv", 2, 50},     // before the roll
        {5, "a.mkv", 5, 47.5},   // the roll's first frame: A, through RGB and back
        {12, "b.mkv", 7, 50},    // after the roll
    };
    for (const Case& c : cases) {
        const Decoded in = DecodeFrame(Path(c.input), c.inputFrame), out = DecodeFrame(Path("out.mkv"), c.frame);
        ASSERT_TRUE(in.frame && out.frame);
        const double psnr = LumaPsnr(in.frame.get(), out.frame.get());
        EXPECT_GE(psnr, c.least) << "frame " << c.frame;
    }
}

// B in BT.2020 (full range, 10-bit) after A in BT.709: B's primaries are
// converted to A's, so its grey stays grey, and the output is A's.
TEST_F(CliMedia, WideGamutClipJoinsAnHdOne) {
    WriteRawYuv(Path("a.yuv"), 320, 180, 4, 0, AVCOL_SPC_BT709, false, 8);
    WriteRawYuv(Path("b.yuv"), 320, 180, 4, 1, AVCOL_SPC_BT2020_NCL, true, 10);
    ASSERT_EQ(Ffmpeg(dir_, "-f rawvideo -pix_fmt yuv420p -s 320x180 -r 10 -i a.yuv -c:v libx264 -qp 0 -colorspace bt709 "
                           "-color_primaries bt709 -color_trc bt709 -color_range tv a.mkv"),
              0);
    ASSERT_EQ(Ffmpeg(dir_, "-f rawvideo -pix_fmt yuv420p10le -s 320x180 -r 10 -i b.yuv -c:v libx264 -qp 0 -colorspace "
                           "bt2020nc -color_primaries bt2020 -color_trc bt2020-10 -color_range pc b.mkv"),
              0);
    const RunResult run = Rollfx({"render", Path("a.mkv"), Path("b.mkv"), "-o", Path("out.mkv"), "--duration", "0.2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Decoded last = DecodeFrame(Path("out.mkv"), 5);
    ASSERT_TRUE(last.frame);
    EXPECT_EQ(last.frame->colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(last.frame->color_primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(last.frame->color_range, AVCOL_RANGE_MPEG);
    // The grey patch sits in quarter 1 of B (drawn with turn 1).
    const Rgb grey = ColourAt(last.frame.get(), 3 * 320 / 4, 180 / 4);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(grey[c], 190, 3) << Show(grey);
}

// Damage inside a clip is reported with the file and the time, at the
// default log level, and not at -v quiet; the same whether the clip is
// decoded on frame threads or on one.
TEST_F(CliMedia, DamageIsReportedWithNameAndTime) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc2=s=320x240:r=25:d=4 -c:v libx264 -g 25 whole.mkv"), 0);
    std::string bytes = Slurp(Path("whole.mkv"));
    std::mt19937 rng(1);
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i) bytes[i] = static_cast<char>(rng());
    std::ofstream(Path("hurt.mkv"), std::ios::binary) << bytes;
    WritePng(Path("b.png"), PatchPicture(320, 240, 0), false);

    const RunResult loud = Rollfx({"render", Path("hurt.mkv"), Path("b.png"), "-o", Path("out.mp4")});
    EXPECT_EQ(loud.status, 0) << loud.err;
    const std::regex report("hurt\\.mkv: damaged (picture|data) at [0-9]+\\.[0-9]{2} s");
    EXPECT_TRUE(std::regex_search(loud.err, report)) << loud.err;

    // Decoded on FFmpeg's frame threads (the default) or on one (--jobs 1),
    // the same damage at the same times.
    const RunResult one = Rollfx({"render", Path("hurt.mkv"), Path("b.png"), "-o", Path("out.mp4"), "-y", "--jobs", "1"});
    EXPECT_EQ(one.status, 0) << one.err;
    auto reports = [](const std::string& err) {
        std::vector<std::string> found;
        const std::regex at("hurt\\.mkv: damaged (picture|data) at [0-9.]+ s");
        for (auto m = std::sregex_iterator(err.begin(), err.end(), at); m != std::sregex_iterator(); ++m)
            found.push_back(m->str());
        return found;
    };
    EXPECT_EQ(reports(one.err), reports(loud.err)) << one.err << "\nagainst\n" << loud.err;

    const RunResult quiet = Rollfx({"render", Path("hurt.mkv"), Path("b.png"), "-o", Path("out.mp4"), "-y", "-v", "quiet"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// The roll's trip to RGB and back uses the output's matrix and range both
// ways: the frame made from RGB patches reads back as those patches with
// the standard equations for its tags, and the picture made from it holds
// them again.
TEST_F(CliMedia, RollFramesConvertWithTheOutputsMatrix) {
    struct Case {
        AVPixelFormat format;
        AVColorSpace matrix;
        AVColorRange range;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG},
        {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG},
        {AV_PIX_FMT_YUV444P, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG},
        {AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG},
    };
    const int w = 64, h = 32;
    const Picture drawn = PatchPicture(w, h, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + av_color_space_name(c.matrix) + " " +
                     av_color_range_name(c.range));
        FrameFormat f;
        f.width = f.fitWidth = w;
        f.height = f.fitHeight = h;
        f.format = c.format;
        f.colour = ColourSpace{c.matrix, c.range, AVCOL_PRI_BT709, AVCOL_TRC_BT709};
        RgbConverter rgb(f);
        const AVFrame* frame = rgb.FromPicture(drawn);
        EXPECT_EQ(frame->colorspace, c.matrix);
        EXPECT_EQ(frame->color_range, c.range);
        ExpectPatches(frame, 0, 2, "from RGB");
        Picture back;
        rgb.ToPicture(frame, back);
        for (int q = 0; q < 4; ++q) {
            const int x = w / 4 + (q % 2) * w / 2, y = h / 4 + (q / 2) * h / 2;
            const uint8_t* px = back.at(x, y);
            const Rgb got{px[2], px[1], px[0]}, want = PatchAt(q, 0);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_LE(std::abs(got[ch] - want[ch]), 2) << "to RGB, quarter " << q << ": " << Show(got);
        }
    }
}

// Sound: A's tone before the roll, a crossfade over it, B's after; silence
// for a clip without sound; no track from two pictures, with --no-audio, or
// in a GIF.
TEST_F(CliMedia, SoundCrossfadesOverTheRoll) {
    const std::string video = "-f lavfi -i color=c=gray:s=64x48:r=25:d=2 ";
    ASSERT_EQ(Ffmpeg(dir_, video + "-f lavfi -i sine=f=440:r=44100:d=2 -c:v libx264 -c:a aac -shortest a.mp4"), 0);
    ASSERT_EQ(Ffmpeg(dir_, video + "-f lavfi -i sine=f=1000:r=48000:d=2 -c:v libx264 -c:a aac -shortest b.mkv"), 0);
    ASSERT_EQ(Ffmpeg(dir_, video + "-c:v libx264 silent.mp4"), 0);
    WritePng(Path("p.png"), PatchPicture(64, 48, 0), false);

    struct Case {
        std::string a, b, out;
        std::vector<std::string> extra;
        std::string codec;  // "" for no sound track
        bool aSounds, bSounds;
    };
    const Case cases[] = {
        {"a.mp4", "b.mkv", "out.mp4", {}, "aac", true, true},
        {"a.mp4", "b.mkv", "out.webm", {}, "opus", true, true},
        {"silent.mp4", "b.mkv", "out.mkv", {}, "aac", false, true},
        {"a.mp4", "p.png", "out.mov", {}, "aac", true, false},
        {"p.png", "p.png", "out.mp4", {"--duration", "1"}, "", false, false},
        {"a.mp4", "b.mkv", "out.mp4", {"--no-audio"}, "", false, false},
        {"a.mp4", "b.mkv", "out.gif", {}, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " + " + c.b + " -> " + c.out + (c.extra.empty() ? "" : " " + c.extra[0]));
        std::vector<std::string> args = {"render", Path(c.a), Path(c.b), "-o", Path(c.out), "-y"};
        if (c.extra.empty()) args.insert(args.end(), {"--offset", "0.5", "--duration", "1"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult run = Rollfx(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Sound s = ReadSound(Path(c.out));
        EXPECT_EQ(s.codec, c.codec);
        if (c.codec.empty()) continue;
        // As long as the pictures (give or take the encoder's priming and
        // last frame): 0.5 s of A, the 1 s roll, then the rest of B.
        const double length = Inspect(Path(c.out)).frames / 25.0;
        EXPECT_NEAR(length, c.b == "p.png" ? 1.5 : 2.5, 0.1);
        ASSERT_GT(s.rate, 0);
        EXPECT_NEAR(static_cast<double>(s.samples.size()) / s.rate, length, 0.05);
        const double full = 0.125;  // the sine source's amplitude
        auto expectTone = [&](double hz, double from, double to, double low, double high) {
            const double amplitude = Tone(s, hz, from, to) / full;
            EXPECT_GE(amplitude, low) << hz << " Hz from " << from << " to " << to << " s";
            EXPECT_LE(amplitude, high) << hz << " Hz from " << from << " to " << to << " s";
        };
        // Before the roll: A alone; in its middle: both at about half; after: B alone.
        expectTone(440, 0.05, 0.45, c.aSounds ? 0.9 : 0, c.aSounds ? 1.1 : 0.02);
        expectTone(1000, 0.05, 0.45, 0, 0.02);
        expectTone(440, 0.9, 1.1, c.aSounds ? 0.35 : 0, c.aSounds ? 0.65 : 0.02);
        expectTone(1000, 0.9, 1.1, c.bSounds ? 0.35 : 0, c.bSounds ? 0.65 : 0.02);
        // The fade runs the right way through the roll.
        if (c.aSounds) {
            EXPECT_GT(Tone(s, 440, 0.6, 0.8), Tone(s, 440, 1.2, 1.4));
        }
        if (c.bSounds) {
            EXPECT_LT(Tone(s, 1000, 0.6, 0.8), Tone(s, 1000, 1.2, 1.4));
            expectTone(1000, 1.55, 2.4, 0.9, 1.1);
            expectTone(440, 1.55, 2.4, 0, 0.02);
        }
    }

    // Sound that starts after its pictures keeps its place.
    ASSERT_EQ(Ffmpeg(dir_, video + "-itsoffset 0.3 -f lavfi -i sine=f=440:r=48000:d=1.7 -c:v libx264 -c:a aac late.mkv"), 0);
    const RunResult run = Rollfx({"render", Path("late.mkv"), Path("b.mkv"), "-o", Path("late.mp4"), "--offset", "0.5",
                                  "--duration", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Sound late = ReadSound(Path("late.mp4"));
    EXPECT_LT(Tone(late, 440, 0.05, 0.28) / 0.125, 0.02);
    EXPECT_GT(Tone(late, 440, 0.32, 0.48) / 0.125, 0.9);
}

// Pixel shape and rotation are applied before fitting, and the output keeps
// A's pixel shape.
TEST_F(CliMedia, PixelShapeAndRotationPlaceThePicture) {
    // A: 64x36 stored, pixels 4:3 wide (shown 85x36). B: 64x36 square, red
    // over green, or the same turned by the display matrix.
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=blue:s=64x36:r=10:d=1 -vf setsar=4/3 -c:v libx264 -qp 0 a.mp4"), 0);
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i \"color=c=red:s=64x18:r=10:d=1[t];color=c=lime:s=64x18:r=10:d=1[b];[t][b]vstack\" "
                           "-c:v libx264 -qp 0 -pix_fmt yuv444p b.mp4"),
              0);
    ASSERT_EQ(Ffmpeg(dir_, "-i b.mp4 -c copy -metadata:s:v:0 rotate=90 turned.mp4"), 0);
    // C: 36x36 stored, pixels 16:9 wide: shown 64x36, as wide as A's frame holds.
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=red:s=36x36:r=10:d=1 -vf setsar=16/9 -c:v libx264 -qp 0 wide.mp4"), 0);

    const Rgb black{0, 0, 0}, red{255, 0, 0}, green{0, 255, 0};
    struct Probe {
        int x, y;
        Rgb colour;
    };
    struct Case {
        std::string b;
        std::vector<Probe> probes;  // in the last frame, B alone
    };
    const Case cases[] = {
        // B shown 64x36 in a frame shown 85x36: 48 stored pixels wide, bars of 8.
        {"b.mp4", {{4, 9, black}, {12, 9, red}, {12, 27, green}, {51, 27, green}, {60, 27, black}}},
        // Turned (as FFmpeg turns it, a quarter counter-clockwise): shown
        // 36x64, 15 stored pixels wide in the middle, red left, green right.
        {"turned.mp4", {{20, 18, black}, {27, 18, red}, {36, 18, green}, {44, 18, black}}},
        // Shown 64x36 in 48 stored pixels, like b.mp4.
        {"wide.mp4", {{4, 18, black}, {12, 18, red}, {51, 18, red}, {60, 18, black}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b);
        const RunResult run = Rollfx({"render", Path("a.mp4"), Path(c.b), "-o", Path("out.mkv"), "-y", "--duration", "0.3"});
        ASSERT_EQ(run.status, 0) << run.err;
        const ClipFacts facts = Inspect(Path("out.mkv"));
        EXPECT_EQ(facts.width, 64);
        EXPECT_EQ(facts.height, 36);
        EXPECT_EQ(av_cmp_q(facts.sar, AVRational{4, 3}), 0) << facts.sar.num << ":" << facts.sar.den;
        const Decoded last = DecodeFrame(Path("out.mkv"), facts.frames - 1);
        ASSERT_TRUE(last.frame);
        for (const Probe& p : c.probes) {
            const Rgb got = ColourAt(last.frame.get(), p.x, p.y);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(got[ch], p.colour[ch], 40) << "at " << p.x << "," << p.y << ": " << Show(got);
        }
    }
}

// The bars beside a picture that does not fill the frame are black in the
// output's range: code 0 in full range, 16 in limited.
TEST_F(CliMedia, BarsAreBlackInTheOutputsRange) {
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i color=c=red:s=36x36:r=10:d=1 -c:v libx264 -qp 0 square.mkv"), 0);
    struct Case {
        const char* range;
        int black;
    };
    const Case cases[] = {{"pc", 0}, {"tv", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        ASSERT_EQ(Ffmpeg(dir_, std::string("-f lavfi -i color=c=white:s=64x36:r=10:d=1 -c:v libx264 -qp 0 -pix_fmt yuv420p "
                                           "-colorspace bt470bg -color_range ") + c.range + " a.mkv"),
                  0);
        const RunResult run = Rollfx({"render", Path("a.mkv"), Path("square.mkv"), "-o", Path("out.mkv"), "-y",
                                      "--duration", "0.3"});
        ASSERT_EQ(run.status, 0) << run.err;
        const ClipFacts facts = Inspect(Path("out.mkv"));
        const Decoded last = DecodeFrame(Path("out.mkv"), facts.frames - 1);
        ASSERT_TRUE(last.frame);
        EXPECT_EQ(last.frame->color_range, c.black ? AVCOL_RANGE_MPEG : AVCOL_RANGE_JPEG);
        EXPECT_NEAR(last.frame->data[0][18 * last.frame->linesize[0] + 4], c.black, 2);
        EXPECT_NEAR(last.frame->data[1][9 * last.frame->linesize[1] + 2], 128, 2);
    }
}

// H.264 is 4:2:0 High at every size (an odd last column and row dropped)
// unless --pix-fmt asks for more.
TEST_F(CliMedia, OddSizesPlayEverywhere) {
    WritePng(Path("a.png"), PatchPicture(37, 23, 0), false);
    WritePng(Path("b.png"), PatchPicture(37, 23, 1), false);
    struct Case {
        const char* pixFmt;
        int w, h;
        const char* format;
        int profile;
    };
    const Case cases[] = {
        {nullptr, 36, 22, "yuv420p", FF_PROFILE_H264_HIGH},
        {"yuv444p", 37, 23, "yuv444p", FF_PROFILE_H264_HIGH_444_PREDICTIVE},
        {"yuv420p10le", 36, 22, "yuv420p10le", FF_PROFILE_H264_HIGH_10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixFmt ? c.pixFmt : "default");
        std::vector<std::string> args = {"render", Path("a.png"), Path("b.png"), "-o", Path("out.mp4"), "-y"};
        if (c.pixFmt) args.insert(args.end(), {"--pix-fmt", c.pixFmt});
        const RunResult run = Rollfx(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const ClipFacts facts = Inspect(Path("out.mp4"));
        EXPECT_EQ(facts.width, c.w);
        EXPECT_EQ(facts.height, c.h);
        EXPECT_EQ(facts.pixFmt, c.format);
        EXPECT_EQ(facts.profile, c.profile);
    }
}

// A stop signal in the middle of a render (SIGINT, SIGTERM or any other
// whose default ends the process): exit 128 + its number, and no temporary
// file or folder left; an existing output stays as it was. Two signals in a
// row (as `timeout` and an impatient Ctrl-C send) end the same. The stop is
// seen in every loop over an input's frames: an animated WebP whose 800
// frames last no time each, on an 8000x8000 canvas, is otherwise all decoded
// (some three minutes) before the next check.
TEST_F(CliMedia, SignalsLeaveNothingBehind) {
    WritePng(Path("a.png"), PatchPicture(640, 360, 0), false);
    WritePng(Path("b.png"), PatchPicture(640, 360, 1), false);
    std::ofstream(Path("old.mp4")) << "keep me";
    ASSERT_EQ(Ffmpeg(dir_, "-f lavfi -i testsrc=s=16x16:r=25:d=32 -c:v libwebp_anim -lossless 1 small.webp"), 0);
    {
        std::string webp = Slurp(Path("small.webp"));
        auto put24 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 3; ++i) webp[at + i] = static_cast<char>(v >> (8 * i));
        };
        const size_t vp8x = webp.find("VP8X");
        ASSERT_NE(vp8x, std::string::npos);
        put24(vp8x + 12, 8000 - 1), put24(vp8x + 15, 8000 - 1);  // the canvas
        int frames = 0;
        for (size_t at = webp.find("ANMF"); at != std::string::npos; at = webp.find("ANMF", at + 4), ++frames)
            put24(at + 8 + 12, 0);  // the frame's duration
        EXPECT_EQ(frames, 800);
        std::ofstream(Path("zero.webp"), std::ios::binary) << webp;
        fs::remove(Path("small.webp"));
    }
    struct Case {
        int signal;
        std::string a, output;
        int signals;
    };
    const Case cases[] = {{SIGINT, "a.png", "old.mp4", 1},     {SIGTERM, "a.png", "f-%04d.png", 1},
                          {SIGTERM, "a.png", "old.mp4", 2},    {SIGINT, "a.png", "g-%04d.png", 3},
                          {SIGHUP, "a.png", "old.mp4", 1},     {SIGQUIT, "a.png", "h-%04d.png", 1},
                          {SIGUSR1, "a.png", "old.mp4", 1},    {SIGALRM, "a.png", "old.mp4", 2},
                          {SIGTERM, "zero.webp", "old.mp4", 1}, {SIGRTMIN + 2, "zero.webp", "z-%04d.png", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " -> " + c.output + ", signal " + std::to_string(c.signal));
        const std::set<std::string> before = Files();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1), dup2(null, 2);
            const std::string a = Path(c.a), b = Path("b.png"), out = Path(c.output);
            execl(ROLLFX_PATH, ROLLFX_PATH, "render", a.c_str(), b.c_str(), "-o", out.c_str(), "-y", "--duration", "60",
                  "--size", "640x360", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait for the temporary output to appear, then stop the render.
        bool started = false;
        for (int i = 0; i < 3000 && !started; ++i) {
            for (const std::string& name : Files())
                if (name.find(".partial-") != std::string::npos) started = true;
            if (!started) usleep(10000);
        }
        EXPECT_TRUE(started);
        usleep(200000);
        for (int k = 0; k < c.signals; ++k) kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        EXPECT_EQ(Files(), before);
    }
    EXPECT_EQ(Slurp(Path("old.mp4")), "keep me");
}

// A job killed outright (SIGKILL: nothing can clean up) leaves its
// temporary; the next job that writes the same name removes it, and says
// so. A temporary of a job still running is left alone: that job finishes
// or stops as it would have.
TEST_F(CliMedia, KilledJobsTemporariesAreRemovedByTheNext) {
    WritePng(Path("a.png"), PatchPicture(640, 360, 0), false);
    WritePng(Path("b.png"), PatchPicture(640, 360, 1), false);
    auto start = [&](const std::string& output) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1), dup2(null, 2);
            const std::string a = Path("a.png"), b = Path("b.png"), out = Path(output);
            execl(ROLLFX_PATH, ROLLFX_PATH, "render", a.c_str(), b.c_str(), "-o", out.c_str(), "-y", "--duration",
                  "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    };
    auto temporaries = [&]() {
        int count = 0;
        for (const auto& e : fs::directory_iterator(dir_))
            count += e.path().filename().string().find(".partial-") != std::string::npos;
        return count;
    };
    auto waitForTemporary = [&]() {
        for (int i = 0; i < 3000 && temporaries() == 0; ++i) usleep(10000);
        return temporaries() > 0;
    };
    struct Case {
        int signal;
        std::string output;
        bool removed;  // by the next job
    };
    const Case cases[] = {{SIGKILL, "old.mp4", true}, {SIGKILL, "f-%04d.png", true},
                          {SIGTERM, "old.mp4", false}, {SIGTERM, "g-%04d.png", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + (c.removed ? ", killed" : ", still running"));
        const pid_t pid = start(c.output);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitForTemporary());
        int status = 0;
        if (c.removed) {
            kill(pid, SIGKILL);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_EQ(temporaries(), 1) << "SIGKILL leaves the temporary";
        }
        const RunResult next = Rollfx({"render", Path("a.png"), Path("b.png"), "-o", Path(c.output), "-y", "-q",
                                       "--duration", "0.2", "--fps", "10", "--size", "64x36"});
        EXPECT_EQ(next.status, 0) << next.err;
        const bool said = next.err.find(": removed, the unfinished output of a job that no longer runs") !=
                          std::string::npos;
        EXPECT_EQ(said, c.removed) << next.err;
        if (c.removed) {
            EXPECT_EQ(temporaries(), 0);
        } else {
            EXPECT_EQ(temporaries(), 1) << "the running job's temporary is kept";
            kill(pid, c.signal);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
            EXPECT_EQ(temporaries(), 0);
        }
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != "a.png" && e.path().filename() != "b.png") fs::remove_all(e.path());
    }
}

// The threads a process has now, or 0 once it has gone.
int ThreadsOf(pid_t pid) {
    std::error_code ec;
    int count = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec))
        ++count;
    return count;
}

// --jobs 1 is one thread of work: rollfx's own, beside one decoding thread
// per clip. FFmpeg's encoders and filter graphs start a thread per core
// unless told otherwise (the sound's graph did, whatever --jobs said). The
// count is read every millisecond while the job runs: a thread it misses
// could only make the test pass, never fail.
TEST_F(CliMedia, OneJobRunsOneThreadOfWork) {
    const std::string video = "-f lavfi -i testsrc2=s=320x240:r=25:d=3 ";
    ASSERT_EQ(Ffmpeg(dir_, video + "-f lavfi -i sine=f=440:d=3 -c:v libx264 -c:a aac -shortest a.mp4"), 0);
    ASSERT_EQ(Ffmpeg(dir_, video + "-f lavfi -i sine=f=660:d=3 -c:v libx264 -c:a aac -shortest b.mp4"), 0);
    for (const char* output : {"out.mp4", "out.webm", "f-%03d.png", "out.gif"}) {
        SCOPED_TRACE(output);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1), dup2(null, 2);
            const std::string a = Path("a.mp4"), b = Path("b.mp4"), out = Path(output);
            execl(ROLLFX_PATH, ROLLFX_PATH, "render", a.c_str(), b.c_str(), "-o", out.c_str(), "-y", "-q",
                  "--duration", "2", "--jobs", "1", static_cast<char*>(nullptr));
            _exit(127);
        }
        int most = 0, status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            most = std::max(most, ThreadsOf(pid));
            usleep(1000);
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_GE(most, 1);
        EXPECT_LE(most, 3);
    }
}

}  // namespace
