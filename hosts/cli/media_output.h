// Writes frames as a video (with sound, where the container takes it), an
// animated GIF or PNG, or a picture sequence, chosen by the output's name.
// Everything is written under temporary names beside the target and renamed
// into place by Finish(); an output that is not finished (an error, a
// signal) leaves nothing behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ffmpeg_util.h"
#include "frame_fitter.h"
#include "picture.h"
#include "temp_path.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

enum class OutputKind { Video, Gif, AnimatedPng, Sequence };

struct OutputTarget {
    OutputKind kind;
    std::string container;     // FFmpeg muxer name, for Video
    std::string encoder;       // FFmpeg encoder name
    std::string soundEncoder;  // for Video: AAC, or Opus for WebM
};

// What the name asks for; throws UserError for a name no format fits, or a
// sequence pattern other than one %d (optionally %0Nd).
OutputTarget OutputTargetFor(const std::string& path);

// How the video is compressed: --codec, --crf, --preset and the encoder's
// thread bound.
struct EncoderChoice {
    std::string codec;  // h264, hevc, vp9 or prores; "" for the container's usual
    int crf = -1;       // -1: the codec's default (H.264 18, HEVC 20, VP9 24)
    std::string preset; // x264/x265 preset; "": medium
    int threads = 0;    // 0: the encoder's own choice (one per core)
};

// The codec names --codec takes, with their FFmpeg encoders.
const std::vector<std::pair<std::string, std::string>>& VideoCodecs();

// `target` with the video encoder `choice` asks for. Throws UsageError for an
// unknown codec, a codec the container cannot hold, or a setting the codec
// does not take.
OutputTarget WithEncoder(const std::string& path, OutputTarget target, const EncoderChoice& choice);

// The file a sequence pattern names for frame `index`.
std::string SequenceFileName(const std::string& pattern, int index);

// The pixel format the encoder is given: `pixFmt` if the user named one
// (video outputs only; it must be one the encoder takes), else 4:2:0 8-bit
// for video, and the format each picture encoder takes.
AVPixelFormat EncoderFormatFor(const std::string& path, const OutputTarget& target, const std::string& pixFmt);

// The format frames are brought to before the encoder: the encoder's own,
// or 24-bit BGR (the module's) for outputs that store RGB.
AVPixelFormat WorkingFormatFor(AVPixelFormat encoderFormat);

// Sound given to WriteAudio: planar float at this rate and channel count.
struct SoundFormat {
    int sampleRate = 48000;
    int channels = 2;
};

class MediaOutput {
public:
    // Frames given to WriteVideo have `video`'s size and pixel format (the
    // working format). Throws UserError when the target exists and
    // `overwrite` is false, or when it cannot be written.
    MediaOutput(const std::string& path, const FrameFormat& video, AVRational frameRate,
                const std::optional<SoundFormat>& sound, bool overwrite, const EncoderChoice& encoder = {});
    ~MediaOutput();
    MediaOutput(const MediaOutput&) = delete;
    MediaOutput& operator=(const MediaOutput&) = delete;

    const std::string& path() const { return path_; }
    bool hasSound() const { return soundEncoder_ != nullptr; }

    void WriteVideo(const AVFrame* frame);
    // Sound in the SoundFormat, any number of samples a call.
    void WriteAudio(const AVFrame* frame);
    // Flushes, closes and renames into place. Returns the files written.
    std::vector<std::string> Finish();
    int framesWritten() const { return frames_; }

private:
    void OpenVideoEncoder();
    void OpenSoundEncoder(const SoundFormat& sound);
    void OpenGifFilters();
    void Send(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame);
    void WriteSequenceFrame(const AVFrame* frame);
    void WriteSequencePackets();
    void EncodeSoundFrames(bool flush);
    void EncodeGifFrames();

    std::string path_;
    EncoderChoice choice_;
    OutputTarget target_;
    FrameFormat video_;
    AVRational frameRate_;
    bool overwrite_;
    int frames_ = 0;
    int64_t soundSamples_ = 0;

    // Declared first: removed last, after the muxer has closed the file.
    TempPath temp_;  // the file, or for a sequence the folder, being written
    OutputFormatPtr muxer_;
    AVStream* stream_ = nullptr;
    AVStream* soundStream_ = nullptr;
    CodecContextPtr encoder_;
    CodecContextPtr soundEncoder_;
    FramePtr frame_;
    PacketPtr packet_;
    std::unique_ptr<SwrContext, void (*)(SwrContext*)> swr_{nullptr, [](SwrContext* s) { swr_free(&s); }};
    std::unique_ptr<AVAudioFifo, void (*)(AVAudioFifo*)> fifo_{nullptr, av_audio_fifo_free};
    // GIF: the palette is chosen over all frames by FFmpeg's palettegen and
    // paletteuse filters before any frame is encoded.
    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    std::vector<std::string> sequenceFiles_;
};

// Throws UserError unless `path` names a .png file that may be written.
void CheckPngTarget(const std::string& path, bool overwrite);

// Writes one picture as a PNG file (through a temporary name).
void WritePng(const std::string& path, const Picture& picture, bool overwrite);
