// The frames of an animated PNG made from PNG pictures compressed one by
// one, and so several at once (FFmpeg's APNG encoder compresses on one
// thread, trying several ways per frame). Each frame is the part of the
// picture that changed since the frame before, as a PNG picture of its own,
// put over it (blend "source", dispose "none"): the frames decode to the
// same pixels as the pictures given.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "errors.h"
#include "ffmpeg_util.h"
#include "worker_pool.h"

class ApngFrames {
public:
    // Rewrites `packet`, one PNG file, as the animation's next frame (its
    // fcTL chunk, then its picture data as IDAT or fdAT chunks) for FFmpeg's
    // APNG muxer, which fills in the delay; the first frame also carries
    // the file's header chunks (IHDR and the like) as new extradata.
    // Returns FFmpeg's error code: 0, or below 0 for a packet that is not a
    // PNG file or no memory.
    // (x, y): where the picture lies in the animation's frame (0, 0 for
    // the first, which covers it).
    int Repack(AVPacket* packet, int x = 0, int y = 0);

private:
    uint32_t sequence_ = 0;  // fcTL and fdAT chunks are numbered in one sequence
    int frames_ = 0;
};

class ApngEncoder {
public:
    // Frames are RGB24; `threads` compress at once (0: one per core);
    // `name` names the output in messages.
    ApngEncoder(std::string name, int threads, int64_t frameBytes);

    // Takes `frame` (referenced); `write` gets the animation's packets in
    // order, their times in frames. Throws UserError.
    void Add(const AVFrame* frame, const std::function<void(AVPacket*)>& write);
    void Flush(const std::function<void(AVPacket*)>& write);

private:
    void EncodeBatch(const std::function<void(AVPacket*)>& write);

    std::string name_;
    WorkerPool pool_;
    size_t batch_;
    std::vector<FramePtr> pending_;
    FramePtr last_;  // the frame before the pending ones
    ApngFrames frames_;
    int64_t next_ = 0;
};
