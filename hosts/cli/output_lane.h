// The steps every output of one frame format shares: each input's decoded
// frames fitted to the format, and the writers the frames go to (the roll's
// frames are taken to RGB and back by the job, see RgbConverter). Frames that show one input alone go
// from the fitter straight to the writers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "errors.h"
#include "frame_fitter.h"
#include "frame_source.h"
#include "media_output.h"
#include "module_host.h"
#include "rgb_frames.h"

// The frame format `output` is written in: its encoder's (or, for outputs
// that store RGB, the module's 24-bit BGR), fitted into fitWidth x
// fitHeight, an odd last column or row dropped where the chroma is
// subsampled, in `colour` (JPEG: BT.601 full range).
FrameFormat FrameFormatFor(const PlannedOutput& output, int fitWidth, int fitHeight, AVRational sar,
                           const ColourSpace& colour);

// `region` inside the frame `format` is written in: a last column or row the
// format drops is dropped from the region too. Throws UsageError when
// nothing of the region is left.
Region RegionInFrame(const Region& region, const FrameFormat& format);

class OutputLane {
public:
    // A lane whose inputs are bound as the job reaches them (see Bind).
    OutputLane(const FrameFormat& format, const Region& region);

    const FrameFormat& format() const { return format_; }
    // The roll's region, inside this format's frame (see RegionInFrame).
    const Region& region() const { return region_; }
    void AddWriter(MediaOutput* writer) { writers_.push_back(writer); }

    // Makes `source` input `which` (0 or 1) of the lane, in place of the
    // one before; `threads`: its fitter's filter threads (0: one per core).
    void Bind(int which, const FrameSource& source, int threads);

    // Input `which` (0: A, 1: B) fitted, from its current decoded frame
    // `decoded`; a frame the input shows again is not fitted again.
    const AVFrame* Fitted(int which, const FrameSource& source, const AVFrame* decoded);
    void Write(const AVFrame* frame);

private:
    struct Input {
        std::unique_ptr<FrameFitter> fitter;
        const AVFrame* fitted = nullptr;
        int64_t fittedNumber = -1;  // the input's frame number it was fitted from
    };

    FrameFormat format_;
    Region region_;
    Input inputs_[2];
    std::vector<MediaOutput*> writers_;
};
