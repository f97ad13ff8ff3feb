// Damage a video decoder reports on its own threads. A frame-threaded
// decoder hands a frame out before its thread has finished with it, so the
// frame carries no damage flags; what the thread logs as an error while it
// decodes a packet is taken instead, with that packet's time stamp (given
// to the decoder as reordered_opaque, which FFmpeg copies to the thread
// that decodes the packet).
#pragma once

#include <stdint.h>

#include <mutex>
#include <vector>

class DecoderDamage {
public:
    // Watches the decoders whose `opaque` is `owner`.
    explicit DecoderDamage(const void* owner);
    ~DecoderDamage();
    DecoderDamage(const DecoderDamage&) = delete;
    DecoderDamage& operator=(const DecoderDamage&) = delete;

    // The time stamps of the packets reported damaged since the last call,
    // each once, in the order reported.
    std::vector<int64_t> Take();

    // For the log callback: notes an error a watched decoder logs.
    static void NoteLog(void* object, int level);

private:
    const void* owner_;
    std::mutex mutex_;
    std::vector<int64_t> damaged_;
};
