// Frames of the output's format to and from the module's 24-bit pictures,
// with the output's matrix and range both ways: only the frames of the roll
// make this trip, and in planar YUV only the parts the module paints
// (RollFramePlan).
#pragma once

#include "ffmpeg_util.h"
#include "frame_fitter.h"
#include "picture.h"
#include "roll_frame_plan.h"

#include <stdint.h>

#include <vector>

class RgbConverter {
public:
    explicit RgbConverter(const FrameFormat& format);

    // `frame` (of the format) as a picture of its size.
    void ToPicture(const AVFrame* frame, Picture& out);
    // A picture of the format's size as a frame of the format; the frame is
    // owned here and valid until the next call.
    const AVFrame* FromPicture(const Picture& picture);

    // Whether the format's samples can be copied by chroma blocks (planar
    // YUV), so that a roll frame can keep them where the roll only copies.
    bool KeepsSamples() const { return keeps_; }
    int chromaShiftW() const { return shiftW_; }
    int chromaShiftH() const { return shiftH_; }
    // Only the pixels `rect` (whole chroma blocks) of `frame` into `out`,
    // made of the format's size if it is not: the bytes ToPicture gives
    // there. The rest of `out` is left as it was.
    void ToPictureRect(const AVFrame* frame, const PixelRect& rect, Picture& out);
    // The roll frame `plan` describes, of frames `a` and `b` of the format
    // and the module's `picture` (right in the plan's painted rectangles):
    // the painted rectangles as FromPicture gives them, the rest copied from
    // `a` and `b`. Owned here as FromPicture's frame. Needs KeepsSamples().
    const AVFrame* FromPlan(const AVFrame* a, const AVFrame* b, const Picture& picture, const RollFramePlan& plan);

private:
    // A converter of rectangles of w x h, kept for the next frames.
    SwsContext* RectConverter(int w, int h, bool toRgb);
    // Plane pointers of `data` at pixel (x, y), x and y whole chroma blocks.
    void PlanesAt(uint8_t* const data[], const int linesize[], int x, int y, uint8_t* out[4]) const;
    const AVFrame* NewFrame();
    // Samples of `rect` (whole chroma blocks) of planes [0, planes).
    void CopySamples(const AVFrame* from, AVFrame* to, const PixelRect& rect, int planes) const;

    struct Cached {
        int w, h;
        bool toRgb;
        uint64_t used;
        SwsPtr sws;
    };

    FrameFormat format_;
    ColourSpace colour_;
    SwsPtr toRgb_, fromRgb_;
    FramePtr frame_;
    Picture scratchPicture_;  // rectangles on the way to RGB
    FramePtr scratchFrame_;   // and on the way back
    bool keeps_ = false;
    int shiftW_ = 0, shiftH_ = 0, planes_ = 0;
    int sampleBytes_[4] = {};
    std::vector<Cached> cache_;
    uint64_t uses_ = 0;
};

// What a roll frame does with A's or B's picture: converts only what the
// module reads for the frame's painted part, converts it whole, or takes it
// as it is (it holds the whole frame already, as for a picture shown over
// several frames).
enum class PictureUse : uint8_t { ConvertReads, ConvertWhole, Ready };

// A roll frame of a format that KeepsSamples(): the module paints from A's
// and B's pictures `a` and `b` (of the fitted frames `fa` and `fb`, made as
// `aUse` and `bUse` say) into `out`, and the frame takes the painted parts
// from it and the rest from `fa` and `fb`. With `wholeOut` (for the contact
// sheet; both pictures whole then) `out` is the whole picture; the frame is
// the same. The frame is owned by `rgb`, as FromPlan's.
const AVFrame* RollKeepingSamples(RgbConverter& rgb, const AVFrame* fa, const AVFrame* fb, Picture& a,
                                  PictureUse aUse, Picture& b, PictureUse bUse, Picture& out, const Region& region,
                                  const ModuleLook& look, float progress, const ModuleHost& module, bool wholeOut);
