// A GIF's frames on their way to its encoder. The palette is made from
// every frame (FFmpeg's palettegen, stats_mode=full), so no frame can be
// mapped to it before the last is in. palettegen counts each frame's
// colours as it comes; the frames themselves wait, up to 256 MB of them in
// memory and the rest in an unnamed temporary file (beside the output, else
// in $TMPDIR), so that a GIF's memory is bounded by its frame, not by its
// length. Then each is mapped to the palette (paletteuse, sierra2_4a
// dithering) and handed on, in order: the bytes of one graph that holds
// every frame, without holding them.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ffmpeg_util.h"

class GifFrames {
public:
    // Frames of `width` x `height` in BGR24, at `timeBase`; filters on
    // `threads` threads (0: one per core). `spoolFolder`: where frames past
    // the memory bound go ("" for $TMPDIR). Throws UserError naming `name`.
    GifFrames(std::string name, int width, int height, AVRational timeBase, int threads, std::string spoolFolder);
    ~GifFrames();
    GifFrames(const GifFrames&) = delete;
    GifFrames& operator=(const GifFrames&) = delete;

    // One frame (BGR24, its pts set).
    void Add(const AVFrame* frame);
    // After the last: every frame in PAL8 with the palette, in order.
    void Flush(const std::function<void(const AVFrame*)>& encode);

private:
    FilterGraphPtr NewGraph() const;
    void Spool(const AVFrame* frame);
    FramePtr Unspool(int64_t index);

    std::string name_, spoolFolder_;
    int width_, height_, threads_;
    AVRational timeBase_;
    FilterGraphPtr counting_;  // palettegen, fed each frame as it comes
    AVFilterContext* countIn_ = nullptr;
    AVFilterContext* countOut_ = nullptr;
    std::deque<FramePtr> kept_;  // in memory, in order, before the spooled ones
    int64_t keptBytes_ = 0;
    int spool_ = -1;  // the temporary file: frames past the bound, rows packed
    int64_t spooled_ = 0;
    std::vector<int64_t> spooledPts_;
    AVRational sar_{1, 1};
};
