// A picture or a clip, decoded with FFmpeg and delivered as Pictures of one
// chosen size (scaled to fit, keeping the aspect ratio, with black bars).
#pragma once

#include <memory>
#include <string>

#include "ffmpeg_util.h"
#include "picture.h"

class MediaInput {
public:
    // Opens `path` and decodes its first frame. Throws UserError naming the
    // file when it cannot be read, holds no video, or decodes to nothing.
    explicit MediaInput(const std::string& path);
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    const std::string& path() const { return path_; }
    bool still() const { return still_; }  // a picture: one frame only
    int nativeWidth() const { return nativeWidth_; }
    int nativeHeight() const { return nativeHeight_; }
    AVRational frameRate() const { return frameRate_; }
    double duration() const { return duration_; }  // seconds; 0 for a picture

    // Sets the size of the Pictures delivered; call before FrameAt.
    void SetOutputSize(int width, int height);

    // The frame showing at `seconds` from the start (a picture shows its one
    // frame at every time; a clip holds its last frame past its end). Times
    // must not decrease from call to call.
    const Picture& FrameAt(double seconds);

private:
    bool DecodeNext(AVFrame* into);
    void Convert(const AVFrame* frame);
    double SecondsOf(const AVFrame* frame) const;

    std::string path_;
    AVFormatContext* format_ = nullptr;
    CodecContextPtr decoder_;
    PacketPtr packet_;
    int stream_ = -1;
    bool still_ = false;
    bool drained_ = false;
    bool flushing_ = false;
    int nativeWidth_ = 0, nativeHeight_ = 0;
    AVRational frameRate_{25, 1};
    double duration_ = 0;
    double startTime_ = 0;
    FramePtr current_, next_;
    bool haveNext_ = false;
    bool converted_ = false;
    Picture picture_;
    SwsPtr sws_;
    int swsWidth_ = 0, swsHeight_ = 0, swsFormat_ = -1;
};
