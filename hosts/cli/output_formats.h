// Every format rollfx writes and every encoder it writes with, as two
// tables: the only place that knows which muxer a name means, which encoder
// a format uses, and what each encoder is set to. The rest of the program
// reads a row; nothing else compares a format's or an encoder's name.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <stdint.h>

#include <string>
#include <vector>

enum class OutputKind {
    Video,        // a container with a video stream and perhaps sound
    Gif,          // one palette made over every frame, then encoded
    AnimatedPng,  // APNG
    Sequence,     // one picture file a frame, named by a %d pattern
    Null,         // encoded nowhere: frames are made and dropped (timing runs)
};

// How the encoder is given threads.
enum class EncoderThreads {
    Own,     // its own thread count: --jobs (0: one per core)
    Frames,  // FFmpeg's frame threads: several frames compressed at once
    None,    // one thread
};

// How the encoder's frames are tagged with their colour.
enum class ColourTags {
    Output,    // the output's colour (matrix, range, primaries, transfer)
    Jpeg,      // BT.601 full range, sRGB: what JPEG readers assume
    Untagged,  // none: read as sRGB, as every viewer reads pictures
};

struct AVCodecContext;

// The options one encoder is opened with, beyond size, rate and format.
struct EncoderOptions {
    int crf = -1;        // -1: none
    std::string preset;  // "": the encoder's default
    int threads = 0;     // 0: one per core
    std::string hdr;     // x265's HDR10 parameters (master-display, max-cll); "": none
};

// Sets an encoder's own options (CRF, preset, tiles, profile...) on `c`.
using EncoderSetUp = void (*)(AVCodecContext* c, const EncoderOptions& options);

struct VideoEncoder {
    const char* codec;       // the name --codec takes; "" when it takes none
    const char* encoder;     // FFmpeg's encoder
    const char* label;       // the name people know it by, for messages
    AVPixelFormat pixFmt;    // the default pixel format
    bool takesPixFmt;        // whether --pix-fmt may choose another (YUV, see PixFmtNames)
    int crfDefault;          // -1: the encoder has no CRF
    int crfMost;             // --crf takes 0 to this
    bool presets;            // x264's and x265's speed presets apply
    ColourTags colour;
    EncoderThreads threads;
    bool losslessNote;       // --crf 0 changes the profile (H.264: High 4:4:4 Predictive)
    EncoderSetUp setUp;      // nullptr: nothing to set
    // The largest frame the codec's highest level holds: luma samples of a
    // frame counted in blocks of `block` x `block`, and its longest side
    // (0: no bound but rollfx's own).
    int64_t mostPixels;
    int mostSide;
    int block;
    // HDR (PQ or HLG) pictures: the default pixel format (10-bit;
    // AV_PIX_FMT_NONE: pixFmt), and whether the encoder writes HDR10's
    // mastering display and light levels into the video.
    AVPixelFormat hdrPixFmt = AV_PIX_FMT_NONE;
    bool hdrMetadata = false;
};

struct OutputFormat {
    const char* muxer;         // FFmpeg's muxer name, as --format (ffmpeg -f) takes it
    const char* extensions;    // the names that choose it, such as ".mp4" or ".mkv"; "" for --format only
    OutputKind kind;
    const char* encoder;       // the default video encoder (FFmpeg's name)
    const char* soundEncoder;  // "" for none
    int soundRate;             // 0: the input's rate where the encoder takes it (else 48 kHz); else this
    bool streams;              // may be written into a pipe, FIFO or standard output
    const char* codecs;        // the --codec names it holds; "": as FFmpeg's muxer says
    const char* options;       // muxer options: key=value:key=value
    const char* streamOptions; // more of them for a destination that cannot seek
    const char* hdrEncoder = "";  // the default video encoder for HDR pictures; "": encoder
};

const std::vector<VideoEncoder>& VideoEncoders();
const std::vector<OutputFormat>& OutputFormats();

// The row for an encoder, by FFmpeg's name or by the name --codec takes
// (any letter case); nullptr when there is none.
const VideoEncoder* EncoderNamed(const std::string& name);

// The format for a file name's extension (".mp4", any letter case), a
// picture sequence's when `sequence`; nullptr when none fits.
const OutputFormat* FormatForExtension(const std::string& extension, bool sequence);

// The format --format NAME means (FFmpeg's muxer name, any letter case).
const OutputFormat* FormatNamed(const std::string& name);

// Names for messages and help: "h264, hevc, vp9 or prores"; the muxers
// --format takes; the extensions of files and of sequences.
std::string CodecNames();
std::string FormatNames();
std::string ExtensionNames(bool sequence);

// Whether a file of `format` can hold `encoder`'s video: the table's list
// of codecs, else FFmpeg's answer for the muxer.
bool FormatHolds(const OutputFormat& format, const VideoEncoder& encoder);

// --codec's and --crf's help, read from the tables: each codec with its
// encoder, the formats that hold it, its defaults; each CRF default and
// range.
std::string CodecHelp();
std::string CrfHelp();

// The pixel formats --pix-fmt may name for `encoder`, in the order people
// read them: yuv420p, yuv422p, yuv444p, then the 10-bit ones, where the
// encoder takes them.
std::vector<AVPixelFormat> PixFmtChoices(const VideoEncoder& encoder);
