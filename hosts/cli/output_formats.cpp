#include "output_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <sstream>

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return s;
}

// A list for messages: "a, b or c".
std::string Listed(const std::vector<std::string>& names, const char* last) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? std::string(" ") + last + " " : ", ";
        text += names[i];
    }
    return text;
}

// The frames x264 and x265 hold (look-ahead, threads' frames, references)
// share this much memory: a frame there costs about 2.5 bytes a pixel in
// 8-bit 4:2:0 (measured with x264 at 8000x4000). Up to 4K nothing changes;
// past it the look-ahead and the frame threads shrink with the frame, not
// the memory past this bound grows with it.
constexpr int64_t kEncoderMemory = int64_t(3) << 29;  // 1.5 GiB

struct EncoderFrames {
    int threads = 0;     // 0: the encoder's own choice
    int lookahead = -1;  // -1: the preset's
};

EncoderFrames FramesFor(const AVCodecContext* c, int threads) {
    const int64_t raw = av_image_get_buffer_size(c->pix_fmt == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : c->pix_fmt,
                                                 c->width, c->height, 1);
    const int64_t held = kEncoderMemory / std::max<int64_t>(1, raw * 5 / 3);
    EncoderFrames f;
    const int wanted = threads > 0 ? threads : av_cpu_count() * 3 / 2;
    if (held >= wanted + 40 + 10) return f;  // the presets' look-ahead is 40 frames at most (placebo: 60)
    f.threads = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(wanted, held / 4)));
    f.lookahead = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(40, held - f.threads - 10)));
    return f;
}

void SetUpX264(AVCodecContext* c, const EncoderOptions& o) {
    av_opt_set(c->priv_data, "crf", std::to_string(o.crf).c_str(), 0);
    av_opt_set(c->priv_data, "preset", o.preset.empty() ? "medium" : o.preset.c_str(), 0);
    const EncoderFrames f = FramesFor(c, o.threads);
    if (f.threads) c->thread_count = f.threads;
    if (f.lookahead >= 0) av_opt_set_int(c->priv_data, "rc-lookahead", f.lookahead, 0);
}

void SetUpX265(AVCodecContext* c, const EncoderOptions& o) {
    av_opt_set(c->priv_data, "crf", std::to_string(o.crf).c_str(), 0);
    av_opt_set(c->priv_data, "preset", o.preset.empty() ? "medium" : o.preset.c_str(), 0);
    std::string params = "log-level=error";
    const EncoderFrames f = FramesFor(c, o.threads);
    const int threads = f.threads ? f.threads : o.threads;
    if (threads > 0)  // x265 sizes its pool by itself: bound it too
        params += ":pools=" + std::to_string(threads) + ":frame-threads=" + std::to_string(std::min(threads, 4));
    if (f.lookahead >= 0) params += ":rc-lookahead=" + std::to_string(f.lookahead);
    if (!o.hdr.empty()) params += ":hdr10=1:repeat-headers=1:" + o.hdr;
    av_opt_set(c->priv_data, "x265-params", params.c_str(), 0);
}

void SetUpVp9(AVCodecContext* c, const EncoderOptions& o) {
    av_opt_set(c->priv_data, "crf", std::to_string(o.crf).c_str(), 0);
    c->bit_rate = 0;
    // Rows and tiles in parallel: one tile column per 256 pixels of width at
    // most (VP9's rule), as many as the threads use.
    av_opt_set_int(c->priv_data, "row-mt", 1, 0);
    int tiles = 0;
    while (tiles < 6 && (256 << (tiles + 1)) <= c->width) ++tiles;
    av_opt_set_int(c->priv_data, "tile-columns", tiles, 0);
    if (c->thread_count == 0) c->thread_count = av_cpu_count();
    // libvpx's look-ahead (lag) is 25 frames: shrunk for huge frames.
    const EncoderFrames f = FramesFor(c, c->thread_count);
    if (f.lookahead >= 0) av_opt_set_int(c->priv_data, "lag-in-frames", std::min(25, f.lookahead), 0);
}

void SetUpProres(AVCodecContext* c, const EncoderOptions&) { av_opt_set(c->priv_data, "profile", "hq", 0); }

void SetUpJpeg(AVCodecContext* c, const EncoderOptions&) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 2;
}

}  // namespace

// H.264's and HEVC's level 6.2: 139,264 macroblocks, 35,651,584 luma
// samples (8192x4320), the longest side sqrt(8 x that).
constexpr int64_t kLevel62 = 35651584;

const std::vector<VideoEncoder>& VideoEncoders() {
    using T = EncoderThreads;
    using C = ColourTags;
    static const std::vector<VideoEncoder> encoders = {
        // codec, encoder, label, pixel format, --pix-fmt, CRF default and most, presets,
        //     colour tags, threads, lossless note, set-up, largest frame (pixels, side, block),
        //     HDR's pixel format and metadata
        {"h264", "libx264", "H.264", AV_PIX_FMT_YUV420P, true, 18, 51, true,
         C::Output, T::Own, true, SetUpX264, kLevel62, 16880, 16,
         AV_PIX_FMT_YUV420P10LE},
        {"hevc", "libx265", "HEVC", AV_PIX_FMT_YUV420P, true, 20, 51, true,
         C::Output, T::Own, false, SetUpX265, kLevel62, 16888, 1,
         AV_PIX_FMT_YUV420P10LE, true},
        {"vp9", "libvpx-vp9", "VP9", AV_PIX_FMT_YUV420P, true, 24, 63, false,
         // (VP9 itself takes 65536 a side; libvpx allocates no frame past 16384.)
         C::Output, T::Own, false, SetUpVp9, 0, 16384, 1,
         AV_PIX_FMT_YUV420P10LE},
        // ProRes is 10-bit 4:2:2 at least.
        {"prores", "prores_ks", "ProRes", AV_PIX_FMT_YUV422P10LE, true, -1, 0, false,
         C::Output, T::Own, false, SetUpProres, 0, 0, 1},
        // Pictures: the GIF palette filters make PAL8 from BGR24.
        {"", "gif", "GIF", AV_PIX_FMT_PAL8, false, -1, 0, false, C::Untagged, T::None, false, nullptr, 0, 65535, 1},
        // A sequence's frames, and an animated PNG's (see ApngFrames), stand
        // alone: FFmpeg compresses several at once.
        {"", "png", "PNG", AV_PIX_FMT_RGB24, false, -1, 0, false, C::Untagged, T::Frames, false, nullptr, 0, 0, 1},
        {"", "mjpeg", "JPEG", AV_PIX_FMT_YUV444P, false, -1, 0, false,
         C::Jpeg, T::Own, false, SetUpJpeg, 0, 65535, 1},
        {"", "bmp", "BMP", AV_PIX_FMT_BGR24, false, -1, 0, false, C::Untagged, T::Own, false, nullptr, 0, 0, 1},
        // The null output: frames handed over as they are, encoded by nothing.
        {"", "wrapped_avframe", "no encoder", AV_PIX_FMT_YUV420P, true, -1, 0, false,
         C::Output, T::Own, false, nullptr, 0, 0, 1},
    };
    return encoders;
}

const std::vector<OutputFormat>& OutputFormats() {
    using K = OutputKind;
    // MP4 and MOV to a pipe: fragments, the index of each written before it.
    const char* fragments = "movflags=frag_keyframe+empty_moov+default_base_moof";
    static const std::vector<OutputFormat> formats = {
        {"mp4", ".mp4 .m4v", K::Video, "libx264", "aac", 0, true, "", "", fragments, "libx265"},
        {"mov", ".mov", K::Video, "libx264", "aac", 0, true, "", "", fragments, "libx265"},
        {"matroska", ".mkv", K::Video, "libx264", "aac", 0, true, "", "", "", "libx265"},
        {"webm", ".webm", K::Video, "libvpx-vp9", "libopus", 48000, true, "", "", ""},
        {"mpegts", ".ts .mts .m2ts", K::Video, "libx264", "aac", 0, true, "h264 hevc", "", "", "libx265"},
        // AVI's index and header are written at the end, by seeking back.
        {"avi", ".avi", K::Video, "libx264", "libmp3lame", 0, false, "", "", ""},
        // GIF and APNG loop for ever.
        {"gif", ".gif", K::Gif, "gif", "", 0, true, "", "loop=0", ""},
        {"apng", ".png .apng", K::AnimatedPng, "png", "", 0, true, "", "plays=0", ""},
        {"image2", ".png", K::Sequence, "png", "", 0, false, "", "", ""},
        {"image2", ".jpg .jpeg", K::Sequence, "mjpeg", "", 0, false, "", "", ""},
        {"image2", ".bmp", K::Sequence, "bmp", "", 0, false, "", "", ""},
        {"null", "", K::Null, "wrapped_avframe", "pcm_s16le", 0, true, "", "", ""},
    };
    return formats;
}

const VideoEncoder* EncoderNamed(const std::string& name) {
    const std::string n = Lower(name);
    for (const VideoEncoder& e : VideoEncoders())
        if (n == e.encoder || (*e.codec && n == e.codec)) return &e;
    return nullptr;
}

const OutputFormat* FormatForExtension(const std::string& extension, bool sequence) {
    const std::string ext = Lower(extension);
    if (ext.empty()) return nullptr;
    for (const OutputFormat& f : OutputFormats()) {
        if ((f.kind == OutputKind::Sequence) != sequence) continue;
        std::istringstream names(f.extensions);
        for (std::string e; names >> e;)
            if (e == ext) return &f;
    }
    return nullptr;
}

const OutputFormat* FormatNamed(const std::string& name) {
    const std::string n = Lower(name);
    for (const OutputFormat& f : OutputFormats())
        if (f.kind != OutputKind::Sequence && n == f.muxer) return &f;
    return nullptr;
}

std::string CodecNames() {
    std::vector<std::string> names;
    for (const VideoEncoder& e : VideoEncoders())
        if (*e.codec) names.push_back(e.codec);
    return Listed(names, "or");
}

std::string FormatNames() {
    std::vector<std::string> names;
    for (const OutputFormat& f : OutputFormats())
        if (f.kind != OutputKind::Sequence) names.push_back(f.muxer);
    return Listed(names, "or");
}

std::string ExtensionNames(bool sequence) {
    std::vector<std::string> names;
    for (const OutputFormat& f : OutputFormats()) {
        if ((f.kind == OutputKind::Sequence) != sequence) continue;
        std::istringstream list(f.extensions);
        for (std::string e; list >> e;)
            if (std::find(names.begin(), names.end(), e) == names.end()) names.push_back(e);
    }
    return Listed(names, "or");
}

std::vector<AVPixelFormat> PixFmtChoices(const VideoEncoder& encoder) {
    static const AVPixelFormat kNamed[] = {AV_PIX_FMT_YUV420P,     AV_PIX_FMT_YUV422P,     AV_PIX_FMT_YUV444P,
                                           AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE};
    std::vector<AVPixelFormat> choices;
    if (!encoder.takesPixFmt) return choices;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.encoder);
    for (AVPixelFormat f : kNamed) {
        bool taken = codec && !codec->pix_fmts;  // an encoder that lists none takes every one
        for (const AVPixelFormat* p = codec ? codec->pix_fmts : nullptr; p && *p != AV_PIX_FMT_NONE; ++p)
            if (*p == f) taken = true;
        if (taken) choices.push_back(f);
    }
    return choices;
}
