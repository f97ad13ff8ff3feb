// A picture or a clip read as the module's 24-bit pictures of one chosen
// size (fitted, keeping its shape, with black bars): decoding, fitting and
// the conversion to RGB in one, for tools and tests that want pictures.
#pragma once

#include <memory>
#include <string>

#include "frame_fitter.h"
#include "picture.h"
#include "rgb_frames.h"
#include "video_decoder.h"

class MediaInput {
public:
    explicit MediaInput(const std::string& path, const InputRules& rules = {});

    const std::string& path() const { return decoder_.path(); }
    bool still() const { return decoder_.still(); }
    AVRational frameRate() const { return decoder_.frameRate(); }
    double duration() const { return decoder_.duration(); }
    const VideoDecoder& decoder() const { return decoder_; }

    // Sets the size of the Pictures delivered; call before FrameAt.
    void SetOutputSize(int width, int height);

    // The picture showing at `seconds` (times must not decrease).
    const Picture& FrameAt(double seconds);

private:
    VideoDecoder decoder_;
    std::unique_ptr<FrameFitter> fitter_;
    std::unique_ptr<RgbConverter> rgb_;
    Picture picture_;
    int64_t converted_ = -1;
};
