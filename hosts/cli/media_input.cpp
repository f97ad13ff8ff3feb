/*
 * Gives a clip's pictures at one chosen size: FrameAt decodes, fits and converts into a single
 * reused Picture, so a later call can change what an earlier reference shows.
 */
#include "media_input.h"

MediaInput::MediaInput(const std::string& path, const InputRules& rules) : decoder_(path, rules) {}

void MediaInput::SetOutputSize(int width, int height) {
    FrameFormat f;
    f.width = f.fitWidth = width;
    f.height = f.fitHeight = height;
    f.format = AV_PIX_FMT_BGR24;
    f.colour = ColourForFormat(AV_PIX_FMT_BGR24, ColourSpace{});
    fitter_ = std::make_unique<FrameFitter>(decoder_.path(), decoder_.shape(), decoder_.colour(), f);
    rgb_ = std::make_unique<RgbConverter>(f);
    // Forgets the last conversion, so the next FrameAt converts again at the new size.
    converted_ = -1;
}

const Picture& MediaInput::FrameAt(double seconds) {
    const AVFrame* frame = decoder_.FrameAt(seconds);
    if (converted_ != decoder_.frameNumber()) {
        rgb_->ToPicture(fitter_->Fit(frame), picture_);
        converted_ = decoder_.frameNumber();
    }
    return picture_;
}
