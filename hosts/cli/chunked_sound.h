// Sound encoded in chunks on several threads at once, for jobs whose video
// is mostly copied and whose sound is then most of the work: FFmpeg's AAC
// encoder runs on one thread at about 80 times real time, so two minutes
// of sound cost more than the roll's encoding.
//
// Chunks of 8 s start on frame boundaries of the whole (1024 samples), and
// each chunk's encoder is fed four frames early: the first frame it keeps
// was encoded with the frames before it in view (its own start, silence
// then sound, lies well before), as one encoder would have, so the
// decoder's overlap of that frame with the chunk before's last (both of the
// same samples) cancels as it does within a chunk. The packets come out in
// order with the times one encoder would give them. Memory stays bounded
// by the chunks in flight, whatever the sound's length.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg_util.h"

class ChunkedSoundEncoder {
public:
    // Chunks are encoded by encoders set as `like` (open; planar float),
    // at most `threads` at once; `write` is given each packet in order (its
    // times in samples), on the thread that calls Add or Finish. `name` is
    // for messages.
    ChunkedSoundEncoder(const AVCodecContext* like, int threads, std::string name,
                        std::function<void(AVPacket*)> write);
    ~ChunkedSoundEncoder();  // waits for the chunks in flight
    ChunkedSoundEncoder(const ChunkedSoundEncoder&) = delete;
    ChunkedSoundEncoder& operator=(const ChunkedSoundEncoder&) = delete;

    // Takes the frame's samples (planar float, like's channels); starts the
    // chunks they complete. Throws UserError when an encoder failed.
    void Add(const AVFrame* frame);
    // Encodes the rest and writes every packet left.
    void Finish();

private:
    struct Chunk {
        int64_t begin = 0, end = 0;  // the samples whose frames it keeps (end: -1, to the last)
        int64_t from = 0;            // the first sample of `input`
        std::vector<std::vector<float>> input;
        std::vector<PacketPtr> packets;
        std::string error;
        std::thread thread;
    };

    void Start(bool last);      // the next chunk, from what is pending
    void WriteOldest();         // waits for the oldest chunk in flight and writes it
    void EncodeChunk(Chunk& c, bool last) const;

    const AVCodecContext* like_;
    int threads_;
    std::string name_;
    std::function<void(AVPacket*)> write_;
    int frameSize_;
    int64_t chunkSamples_;
    std::vector<std::vector<float>> pending_;  // samples from pendingFrom_ on, one vector a channel
    int64_t pendingFrom_ = 0;
    int64_t added_ = 0;       // samples taken in all
    int64_t nextBegin_ = 0;   // the next chunk's first kept sample
    std::vector<std::unique_ptr<Chunk>> inFlight_;  // oldest first
};
