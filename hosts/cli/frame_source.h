// Where the frames of A and B come from: a file (picture or clip) or a
// picture drawn by the program.
#pragma once

#include <memory>
#include <string>

#include "ffmpeg_util.h"
#include "picture.h"
#include "video_decoder.h"

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual std::string name() const = 0;
    virtual bool still() const = 0;
    virtual const PictureShape& shape() const = 0;
    virtual const ColourSpace& colour() const = 0;
    virtual AVRational frameRate() const = 0;
    virtual bool animatedPicture() const { return false; }  // GIF, APNG, WebP: frames at their own times
    virtual HdrMetadata hdrMetadata() const { return {}; }   // HDR10's mastering display and light levels
    virtual double duration() const = 0;      // seconds; 0 for a still
    virtual double startSeconds() const = 0;  // the first picture's time stamp
    virtual std::string soundPath() const = 0;  // the file to take sound from; "" for none
    // The frame showing at `seconds` (times never decrease), as decoded.
    virtual const AVFrame* FrameAt(double seconds) = 0;
    virtual int64_t frameNumber() const = 0;  // changes when FrameAt moves to another frame
};

class FileSource : public FrameSource {
public:
    FileSource(const std::string& path, const InputRules& rules) : input_(path, rules) {}
    std::string name() const override { return input_.path(); }
    bool still() const override { return input_.still(); }
    const PictureShape& shape() const override { return input_.shape(); }
    const ColourSpace& colour() const override { return input_.colour(); }
    AVRational frameRate() const override { return input_.frameRate(); }
    bool animatedPicture() const override { return input_.animatedPicture(); }
    HdrMetadata hdrMetadata() const override { return input_.hdrMetadata(); }
    double duration() const override { return input_.duration(); }
    double startSeconds() const override { return input_.startSeconds(); }
    std::string soundPath() const override { return input_.still() ? "" : input_.path(); }
    const AVFrame* FrameAt(double seconds) override { return input_.FrameAt(seconds); }
    int64_t frameNumber() const override { return input_.frameNumber(); }

private:
    VideoDecoder input_;
};

// The source that reads the local file `path`: libwebp's animation
// decoder for an animated WebP, FFmpeg for every other picture or clip.
std::unique_ptr<FrameSource> OpenFileSource(const std::string& path, const InputRules& rules);

// A still picture drawn by the program (24-bit RGB, square pixels).
class PictureSource : public FrameSource {
public:
    PictureSource(std::string name, const Picture& picture);
    std::string name() const override { return name_; }
    bool still() const override { return true; }
    const PictureShape& shape() const override { return shape_; }
    const ColourSpace& colour() const override { return colour_; }
    AVRational frameRate() const override { return {25, 1}; }
    double duration() const override { return 0; }
    double startSeconds() const override { return 0; }
    std::string soundPath() const override { return ""; }
    const AVFrame* FrameAt(double) override { return frame_.get(); }
    int64_t frameNumber() const override { return 0; }

private:
    std::string name_;
    PictureShape shape_;
    ColourSpace colour_;
    FramePtr frame_;
};
