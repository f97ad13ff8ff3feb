// A clip's frames decoded from one of its clean keyframes on, for the
// frames of a job that are encoded when those before are copied: decoding
// starts there, not at the clip's first frame. Everything but the frames is
// the clip's own source's.
#pragma once

#include "clip_index.h"
#include "frame_source.h"

class SpanSource : public FrameSource {
public:
    // Decodes `clip` (whose source is `whole`) from decode position `cut`,
    // a clean cut. Throws UserError when it cannot be read.
    SpanSource(const FrameSource& whole, const ClipIndex& clip, int cut, const InputRules& rules, AVRational rate);

    std::string name() const override { return whole_.name(); }
    bool still() const override { return false; }
    const PictureShape& shape() const override { return whole_.shape(); }
    const ColourSpace& colour() const override { return whole_.colour(); }
    AVRational frameRate() const override { return whole_.frameRate(); }
    HdrMetadata hdrMetadata() const override { return whole_.hdrMetadata(); }
    double duration() const override { return whole_.duration(); }
    double startSeconds() const override { return whole_.startSeconds(); }
    std::string soundPath() const override { return whole_.soundPath(); }
    // The frame showing at `seconds` from the clip's first frame; at least
    // the cut's frame.
    const AVFrame* FrameAt(double seconds) override;
    int64_t frameNumber() const override { return frameNumber_; }

private:
    bool DecodeNext();  // into next_; false at the end

    const FrameSource& whole_;
    const ClipIndex& clip_;
    InputFile file_;
    CodecContextPtr decoder_;
    PacketPtr packet_;
    double fps_;
    int64_t firstPts_ = 0;
    int64_t startPts_ = 0, startDts_ = 0;  // the keyframe's
    FramePtr current_, next_;
    int currentFrame_ = -1, nextFrame_ = -1;
    bool ended_ = false, flushing_ = false, started_ = false;
    int64_t frameNumber_ = 0;
};
