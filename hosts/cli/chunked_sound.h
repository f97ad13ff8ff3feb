// Sound encoded in chunks on several threads at once, for jobs whose video
// is mostly copied and whose sound is then most of the work: FFmpeg's AAC
// encoder runs on one thread at about 80 times real time, so two minutes
// of sound cost more than the roll's encoding.
//
// Each chunk starts on a frame boundary of the whole (1024 samples) and its
// encoder is fed one frame early: the first frame it keeps was encoded with
// the frame before it in view, as one encoder would have, so the decoder's
// overlap of the two frames (one from each chunk's encoder, both of the
// same samples) cancels as it does within a chunk. The packets come out
// with the times one encoder would give them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ffmpeg_util.h"

class ChunkedSoundEncoder {
public:
    // Chunks are encoded by encoders set as `like` (open; planar float),
    // on up to `threads` threads. `name` is for messages.
    ChunkedSoundEncoder(const AVCodecContext* like, int threads, std::string name);

    // Keeps the frame's samples (planar float, like's channels).
    void Add(const AVFrame* frame);
    // Encodes what was added; `write` is given each packet in order, its
    // times in samples. Throws UserError when an encoder fails.
    void Encode(const std::function<void(AVPacket*)>& write);

private:
    const AVCodecContext* like_;
    int threads_;
    std::string name_;
    std::vector<std::vector<float>> samples_;  // one a channel
};
