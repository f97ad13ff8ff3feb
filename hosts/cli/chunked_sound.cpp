#include "chunked_sound.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <string.h>

#include <algorithm>

#include "errors.h"
#include "worker_pool.h"

namespace {

// Chunks of at least this many seconds: each costs one frame fed twice.
constexpr int kLeastChunkSeconds = 8;
// Frames each chunk's encoder is fed before the chunk.
constexpr int kPreRollFrames = 4;

}  // namespace

ChunkedSoundEncoder::ChunkedSoundEncoder(const AVCodecContext* like, int threads, std::string name)
    : like_(like), threads_(std::max(1, threads)), name_(std::move(name)),
      samples_(static_cast<size_t>(like->ch_layout.nb_channels)) {}

void ChunkedSoundEncoder::Add(const AVFrame* frame) {
    for (size_t ch = 0; ch < samples_.size(); ++ch) {
        const float* in = reinterpret_cast<const float*>(frame->extended_data[ch]);
        samples_[ch].insert(samples_[ch].end(), in, in + frame->nb_samples);
    }
}

void ChunkedSoundEncoder::Encode(const std::function<void(AVPacket*)>& write) {
    const int64_t total = samples_.empty() ? 0 : static_cast<int64_t>(samples_[0].size());
    const int frameSize = like_->frame_size > 0 ? like_->frame_size : 1024;
    const int64_t least = static_cast<int64_t>(kLeastChunkSeconds) * like_->sample_rate;
    int64_t chunk = std::max<int64_t>(least, (total + threads_ - 1) / threads_);
    chunk = (chunk + frameSize - 1) / frameSize * frameSize;
    const int chunks = static_cast<int>(std::max<int64_t>(1, (total + chunk - 1) / chunk));
    std::vector<std::vector<PacketPtr>> packets(static_cast<size_t>(chunks));
    std::vector<std::string> errors(static_cast<size_t>(chunks));

    auto encodeChunk = [&](int k) {
        const int64_t begin = k * chunk, end = std::min(total, begin + chunk);
        // Frames early: the one the first kept frame overlaps, and before
        // it a few more, so that the encoder's start (silence, then sound:
        // an onset to its ear, met with short windows) lies well before
        // what is kept. Two frames late: the encoder's look at what follows.
        const int64_t feedFrom = k == 0 ? 0 : std::max<int64_t>(0, begin - kPreRollFrames * frameSize);
        const int64_t feedTo = k + 1 == chunks ? total : std::min(total, end + 2 * frameSize);
        CodecContextPtr c(avcodec_alloc_context3(like_->codec));
        if (!c) return void(errors[k] = "out of memory");
        c->sample_rate = like_->sample_rate;
        av_channel_layout_copy(&c->ch_layout, &like_->ch_layout);
        c->sample_fmt = like_->sample_fmt;
        c->bit_rate = like_->bit_rate;
        c->time_base = like_->time_base;
        c->flags = like_->flags;
        if (avcodec_open2(c.get(), like_->codec, nullptr) < 0) return void(errors[k] = "cannot open a sound encoder");
        const bool shortLast =
            c->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        PacketPtr packet(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        if (!packet || !frame) return void(errors[k] = "out of memory");
        auto drain = [&]() -> bool {
            for (;;) {
                const int rc = avcodec_receive_packet(c.get(), packet.get());
                if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
                if (rc < 0) return false;
                // A chunk keeps the frames it starts; the first chunk its
                // encoder's priming too, the last what its flush gives.
                const bool kept = (k == 0 || packet->pts >= begin) && (k + 1 == chunks || packet->pts < end);
                if (kept) {
                    packets[k].emplace_back(av_packet_alloc());
                    if (!packets[k].back()) return false;
                    av_packet_move_ref(packets[k].back().get(), packet.get());
                } else {
                    av_packet_unref(packet.get());
                }
            }
        };
        for (int64_t at = feedFrom; at < feedTo; at += frameSize) {
            const int count = static_cast<int>(std::min<int64_t>(frameSize, feedTo - at));
            av_frame_unref(frame.get());
            frame->nb_samples = shortLast ? count : frameSize;
            frame->format = c->sample_fmt;
            frame->sample_rate = c->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
            if (av_frame_get_buffer(frame.get(), 0) < 0) return void(errors[k] = "out of memory");
            for (size_t ch = 0; ch < samples_.size(); ++ch) {
                float* out = reinterpret_cast<float*>(frame->extended_data[ch]);
                memcpy(out, samples_[ch].data() + at, static_cast<size_t>(count) * sizeof(float));
                if (frame->nb_samples > count)
                    memset(out + count, 0, static_cast<size_t>(frame->nb_samples - count) * sizeof(float));
            }
            frame->pts = at;
            if (avcodec_send_frame(c.get(), frame.get()) < 0 || !drain()) return void(errors[k] = "cannot encode sound");
        }
        if (avcodec_send_frame(c.get(), nullptr) < 0 || !drain()) errors[k] = "cannot encode sound";
    };
    WorkerPool pool(threads_);
    pool.Run(chunks, encodeChunk);
    for (const std::string& e : errors)
        if (!e.empty()) Fail(name_, e);
    for (auto& chunkPackets : packets)
        for (PacketPtr& p : chunkPackets) write(p.get());
}
