#include "output_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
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

void SetUpX264(AVCodecContext* c, const EncoderOptions& o) {
    av_opt_set(c->priv_data, "crf", std::to_string(o.crf).c_str(), 0);
    av_opt_set(c->priv_data, "preset", o.preset.empty() ? "medium" : o.preset.c_str(), 0);
}

void SetUpX265(AVCodecContext* c, const EncoderOptions& o) {
    SetUpX264(c, o);
    std::string params = "log-level=error";
    if (o.threads > 0)  // x265 sizes its pool by itself: bound it too
        params += ":pools=" + std::to_string(o.threads) + ":frame-threads=" + std::to_string(std::min(o.threads, 4));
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
}

void SetUpProres(AVCodecContext* c, const EncoderOptions&) { av_opt_set(c->priv_data, "profile", "hq", 0); }

void SetUpJpeg(AVCodecContext* c, const EncoderOptions&) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 2;
}

}  // namespace

const std::vector<VideoEncoder>& VideoEncoders() {
    using T = EncoderThreads;
    using C = ColourTags;
    static const std::vector<VideoEncoder> encoders = {
        // codec, encoder, label, pixel format, --pix-fmt, CRF default and most, presets, colour, threads, lossless note
        {"h264", "libx264", "H.264", AV_PIX_FMT_YUV420P, true, 18, 51, true, C::Output, T::Own, true, SetUpX264,
         AV_PIX_FMT_YUV420P10LE},
        {"hevc", "libx265", "HEVC", AV_PIX_FMT_YUV420P, true, 20, 51, true, C::Output, T::Own, false, SetUpX265,
         AV_PIX_FMT_YUV420P10LE, true},
        {"vp9", "libvpx-vp9", "VP9", AV_PIX_FMT_YUV420P, true, 24, 63, false, C::Output, T::Own, false, SetUpVp9,
         AV_PIX_FMT_YUV420P10LE},
        // ProRes is 10-bit 4:2:2 at least.
        {"prores", "prores_ks", "ProRes", AV_PIX_FMT_YUV422P10LE, true, -1, 0, false, C::Output, T::Own, false, SetUpProres},
        // Pictures: the GIF palette filters make PAL8 from BGR24.
        {"", "gif", "GIF", AV_PIX_FMT_PAL8, false, -1, 0, false, C::Untagged, T::None, false, nullptr},
        {"", "apng", "APNG", AV_PIX_FMT_RGB24, false, -1, 0, false, C::Untagged, T::None, false, nullptr},
        // A sequence's frames stand alone: FFmpeg compresses several at once.
        {"", "png", "PNG", AV_PIX_FMT_RGB24, false, -1, 0, false, C::Untagged, T::Frames, false, nullptr},
        {"", "mjpeg", "JPEG", AV_PIX_FMT_YUV444P, false, -1, 0, false, C::Jpeg, T::Own, false, SetUpJpeg},
        {"", "bmp", "BMP", AV_PIX_FMT_BGR24, false, -1, 0, false, C::Untagged, T::Own, false, nullptr},
        // The null output: frames handed over as they are, encoded by nothing.
        {"", "wrapped_avframe", "no encoder", AV_PIX_FMT_YUV420P, true, -1, 0, false, C::Output, T::Own, false, nullptr},
    };
    return encoders;
}

const std::vector<OutputFormat>& OutputFormats() {
    using K = OutputKind;
    // MP4 and MOV to a pipe: fragments, the index of each written before it.
    const char* fragments = "movflags=frag_keyframe+empty_moov+default_base_moof";
    static const std::vector<OutputFormat> formats = {
        {"mp4", ".mp4 .m4v", K::Video, "libx264", "aac", 0, true, "", fragments, "libx265"},
        {"mov", ".mov", K::Video, "libx264", "aac", 0, true, "", fragments, "libx265"},
        {"matroska", ".mkv", K::Video, "libx264", "aac", 0, true, "", "", "libx265"},
        {"webm", ".webm", K::Video, "libvpx-vp9", "libopus", 48000, true, "", ""},
        {"mpegts", ".ts .mts .m2ts", K::Video, "libx264", "aac", 0, true, "", "", "libx265"},
        // AVI's index and header are written at the end, by seeking back.
        {"avi", ".avi", K::Video, "libx264", "libmp3lame", 0, false, "", ""},
        // GIF and APNG loop for ever.
        {"gif", ".gif", K::Gif, "gif", "", 0, true, "loop=0", ""},
        {"apng", ".png .apng", K::AnimatedPng, "apng", "", 0, true, "plays=0", ""},
        {"image2", ".png", K::Sequence, "png", "", 0, false, "", ""},
        {"image2", ".jpg .jpeg", K::Sequence, "mjpeg", "", 0, false, "", ""},
        {"image2", ".bmp", K::Sequence, "bmp", "", 0, false, "", ""},
        {"null", "", K::Null, "wrapped_avframe", "pcm_s16le", 0, true, "", ""},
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
