// The sound of one file, decoded in order, in the format its first frame
// has: frames of another format later on are resampled to it, and a stretch
// that cannot be decoded comes out as silence, each with a warning naming
// the file and the time.
#pragma once

#include <memory>
#include <string>

#include "errors.h"
#include "ffmpeg_util.h"
#include "input_file.h"

class SoundDecoder {
public:
    // The file's sound (track `track` of its sound tracks, counted from 0;
    // -1: the one FFmpeg takes for the best), or null when it has none.
    // Throws UserError when the file cannot be read or has no such track.
    // `report`: say at -v info which track it is (false when the file was
    // opened before, as a job of many inputs opens each twice).
    static std::unique_ptr<SoundDecoder> Open(const std::string& path, const InputRules& rules, int track = -1,
                                              bool report = true);
    ~SoundDecoder();

    int sampleRate() const { return rate_; }
    int channels() const { return layout_.nb_channels; }
    AVSampleFormat sampleFormat() const { return sampleFormat_; }
    const AVChannelLayout& layout() const { return layout_; }
    // The first sound's time stamp in the file, in seconds.
    double startSeconds() const { return startSeconds_; }
    // The next frame of sound (owned here, valid until the next call), or
    // null at the end.
    AVFrame* Next();

private:
    explicit SoundDecoder(std::string path) : path_(std::move(path)) {}
    bool Decode(AVFrame* into);
    bool Matches(const AVFrame* frame) const;
    AVFrame* InFirstFormat(AVFrame* frame);
    AVFrame* Silence(int64_t samples);
    double SecondsOf(const AVFrame* frame) const;
    void NoteDamage(double at, int code);

    std::string path_;
    std::unique_ptr<InputFile> format_;
    CodecContextPtr decoder_;
    PacketPtr packet_;
    FramePtr frame_, converted_, silence_;
    SwrContext* resampler_ = nullptr;
    int stream_ = -1;
    bool flushing_ = false, drained_ = false, havePending_ = false;
    double startSeconds_ = 0;
    double lastPacket_ = 0;       // seconds of the last packet read
    int damageReports_ = 0;
    int failuresInARow_ = 0;
    bool damaged_ = false;        // sound lost since the last frame
    int64_t delivered_ = 0;       // samples handed out, silence included
    int64_t silenceOwed_ = 0;     // samples of silence still to hand out
    // The format of the first frame, kept throughout.
    int rate_ = 0;
    AVSampleFormat sampleFormat_ = AV_SAMPLE_FMT_NONE;
    AVChannelLayout layout_{};
    // The format last seen, to warn once per change.
    int seenRate_ = 0;
    AVSampleFormat seenFormat_ = AV_SAMPLE_FMT_NONE;
    AVChannelLayout seenLayout_{};
};
