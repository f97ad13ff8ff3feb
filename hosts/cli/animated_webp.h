// An animated WebP picture's frames, decoded by libwebp's animation decoder
// (FFmpeg's WebP decoder takes still pictures only): each frame the whole
// canvas in RGBA, shown from the end of the frame before for its own time.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "frame_source.h"

struct WebPAnimDecoder;

// Whether the local file `path` is a WebP picture whose extended header
// (VP8X) says it is animated. False for any other file, one that is not a
// regular file, or one that cannot be read (which its own reader then
// reports).
bool IsAnimatedWebp(const std::string& path);

class AnimatedWebpSource : public FrameSource {
public:
    // Reads the local file `path` and its first frames. Throws UserError
    // naming the file when it cannot be read, is damaged, or its canvas is
    // larger than rollfx reads (before anything is decoded).
    explicit AnimatedWebpSource(const std::string& path);
    ~AnimatedWebpSource() override;

    std::string name() const override { return path_; }
    bool still() const override { return still_; }
    const PictureShape& shape() const override { return shape_; }
    const ColourSpace& colour() const override { return colour_; }
    AVRational frameRate() const override { return frameRate_; }
    bool animatedPicture() const override { return !still_; }
    double duration() const override { return duration_; }
    double startSeconds() const override { return 0; }
    std::string soundPath() const override { return ""; }
    const AVFrame* FrameAt(double seconds) override;
    int64_t frameNumber() const override { return frameNumber_; }

private:
    struct DecoderDelete {
        void operator()(WebPAnimDecoder* d) const;
    };
    // The next frame into `into`, with the time it starts at; false after
    // the last.
    bool DecodeNext(AVFrame* into, double& start);

    std::string path_;
    std::string data_;  // the file's bytes, which the decoder reads from
    std::unique_ptr<WebPAnimDecoder, DecoderDelete> decoder_;
    bool still_ = false;
    PictureShape shape_;
    ColourSpace colour_;
    AVRational frameRate_{25, 1};
    double duration_ = 0;
    int decoded_ = 0;        // frames decoded so far
    int endMs_ = 0;          // where the last frame decoded ends
    FramePtr current_, next_;
    double nextStart_ = 0;
    bool haveNext_ = false;
    int64_t frameNumber_ = 0;
};
