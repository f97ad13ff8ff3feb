/*
 * Copies a drawn picture into an FFmpeg frame once, and picks which reader serves a file's frames.
 */
#include "frame_source.h"

#include <string.h>

#include "animated_webp.h"
#include "errors.h"
#include "input_spool.h"

PictureSource::PictureSource(std::string name, const Picture& picture)
    : name_(std::move(name)), frame_(av_frame_alloc()) {
    shape_.width = picture.width;
    shape_.height = picture.height;
    colour_ = ColourForFormat(AV_PIX_FMT_BGR24, ColourSpace{});
    frame_->width = picture.width;
    frame_->height = picture.height;
    frame_->format = AV_PIX_FMT_BGR24;
    if (av_frame_get_buffer(frame_.get(), 0) < 0) throw UserError(name_ + ": out of memory");
    // Row by row, since FFmpeg may pad linesize[0] beyond 3 x width bytes.
    for (int y = 0; y < picture.height; ++y)
        memcpy(frame_->data[0] + static_cast<ptrdiff_t>(y) * frame_->linesize[0], picture.row(y),
               3 * static_cast<size_t>(picture.width));
}

std::unique_ptr<FrameSource> OpenFileSource(const std::string& path, const InputRules& rules) {
    // Must come first: the WebP check reads the file too, and a pipe cannot be read twice.
    SpoolIfStream(path);
    if (IsAnimatedWebp(path)) return std::make_unique<AnimatedWebpSource>(path);
    return std::make_unique<FileSource>(path, rules);
}
