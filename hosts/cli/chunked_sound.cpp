/*
 * Encodes planar float sound as overlapping chunks, each on its own thread with its own encoder,
 * and hands the packets on as one stream. Add gathers samples in pending_ and calls Start once a
 * chunk and its look-ahead are there; Start copies the chunk's samples, so the threads need no
 * lock. WriteOldest joins the threads in starting order, which keeps the packets in order. Finish
 * must follow the last Add, or what is left goes unwritten.
 */
#include "chunked_sound.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <string.h>

#include <algorithm>

#include "errors.h"

namespace {

constexpr int kChunkSeconds = 8;
// Frames each chunk's encoder is fed before the chunk, and after it (the
// encoder's look at what follows a frame).
constexpr int kPreRollFrames = 4;
constexpr int kAfterFrames = 2;

}  // namespace

// Only the pointer `like` is kept, and each chunk's thread reads from it, so that context must
// outlive this object.
ChunkedSoundEncoder::ChunkedSoundEncoder(const AVCodecContext* like, int threads, std::string name,
                                         std::function<void(AVPacket*)> write)
    : like_(like), threads_(std::max(1, threads)), name_(std::move(name)), write_(std::move(write)),
      frameSize_(like->frame_size > 0 ? like->frame_size : 1024),
      pending_(static_cast<size_t>(like->ch_layout.nb_channels)) {
    // Rounded up to whole frames: at 44100 Hz, 352800 samples become 345 frames of 1024, or
    // 353280.
    const int64_t seconds = static_cast<int64_t>(kChunkSeconds) * like->sample_rate;
    chunkSamples_ = (seconds + frameSize_ - 1) / frameSize_ * frameSize_;
}

ChunkedSoundEncoder::~ChunkedSoundEncoder() {
    // Destroying a joinable std::thread ends the program, and the threads still use this object
    // and their chunks.
    for (auto& c : inFlight_)
        if (c->thread.joinable()) c->thread.join();
}

void ChunkedSoundEncoder::Add(const AVFrame* frame) {
    for (size_t ch = 0; ch < pending_.size(); ++ch) {
        const float* in = reinterpret_cast<const float*>(frame->extended_data[ch]);
        pending_[ch].insert(pending_[ch].end(), in, in + frame->nb_samples);
    }
    added_ += frame->nb_samples;
    while (added_ >= nextBegin_ + chunkSamples_ + kAfterFrames * frameSize_) Start(false);
}

void ChunkedSoundEncoder::Finish() {
    // Sound without a single sample still gets one chunk, whose encoder is opened and flushed.
    if (added_ > nextBegin_ || (added_ == 0 && inFlight_.empty())) Start(true);
    while (!inFlight_.empty()) WriteOldest();
}

void ChunkedSoundEncoder::Start(bool last) {
    // Waiting here bounds the threads and makes Add block when encoding falls behind.
    if (static_cast<int>(inFlight_.size()) >= threads_) WriteOldest();
    auto c = std::make_unique<Chunk>();
    c->begin = nextBegin_;
    c->end = last ? -1 : nextBegin_ + chunkSamples_;
    // With begin 353280 and frames of 1024, input starts at 349184.
    c->from = std::max<int64_t>(0, c->begin - kPreRollFrames * frameSize_);
    const int64_t to = last ? added_ : c->end + kAfterFrames * frameSize_;
    c->input.resize(pending_.size());
    for (size_t ch = 0; ch < pending_.size(); ++ch)
        c->input[ch].assign(pending_[ch].begin() + (c->from - pendingFrom_), pending_[ch].begin() + (to - pendingFrom_));
    nextBegin_ = last ? added_ : c->end;
    // What the next chunk no longer needs is let go.
    const int64_t keepFrom = std::max<int64_t>(pendingFrom_, nextBegin_ - kPreRollFrames * frameSize_);
    for (auto& samples : pending_) samples.erase(samples.begin(), samples.begin() + (keepFrom - pendingFrom_));
    pendingFrom_ = keepFrom;
    // The reference stays good when inFlight_ changes, as the vector moves the pointers and not
    // the chunks.
    Chunk& chunk = *c;
    inFlight_.push_back(std::move(c));
    chunk.thread = std::thread([this, &chunk, last] { EncodeChunk(chunk, last); });
}

void ChunkedSoundEncoder::WriteOldest() {
    std::unique_ptr<Chunk> c = std::move(inFlight_.front());
    inFlight_.erase(inFlight_.begin());
    // Until the join the thread may still be writing error and packets.
    c->thread.join();
    if (!c->error.empty()) Fail(name_, c->error);
    for (PacketPtr& p : c->packets) write_(p.get());
}

// Failures go into chunk.error, since an exception leaving a std::thread ends the program.
void ChunkedSoundEncoder::EncodeChunk(Chunk& chunk, bool last) const {
    CodecContextPtr c(avcodec_alloc_context3(like_->codec));
    if (!c) return void(chunk.error = "out of memory");
    c->sample_rate = like_->sample_rate;
    av_channel_layout_copy(&c->ch_layout, &like_->ch_layout);
    c->sample_fmt = like_->sample_fmt;
    c->bit_rate = like_->bit_rate;
    c->time_base = like_->time_base;
    c->flags = like_->flags;
    if (avcodec_open2(c.get(), like_->codec, nullptr) < 0) return void(chunk.error = "cannot open a sound encoder");
    // Other encoders need full frames, so a short last one is padded with silence.
    const bool shortLast = c->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return void(chunk.error = "out of memory");
    auto drain = [&]() -> bool {
        for (;;) {
            const int rc = avcodec_receive_packet(c.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            // A chunk keeps the frames it starts; the first its encoder's
            // priming too, the last what its flush gives.
            const bool kept = (chunk.begin == 0 || packet->pts >= chunk.begin) && (last || packet->pts < chunk.end);
            // At 44100 Hz the second chunk keeps times from 353280 up to, not including, 706560;
            // its pre-roll and look-ahead packets are dropped here.
            if (!kept) {
                av_packet_unref(packet.get());
                continue;
            }
            chunk.packets.emplace_back(av_packet_alloc());
            if (!chunk.packets.back()) return false;
            av_packet_move_ref(chunk.packets.back().get(), packet.get());
        }
    };
    const int64_t size = chunk.input.empty() ? 0 : static_cast<int64_t>(chunk.input[0].size());
    for (int64_t at = 0; at < size; at += frameSize_) {
        const int count = static_cast<int>(std::min<int64_t>(frameSize_, size - at));
        // The encoder may still hold the frame sent before, so each turn takes a new buffer.
        av_frame_unref(frame.get());
        frame->nb_samples = shortLast ? count : frameSize_;
        frame->format = c->sample_fmt;
        frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0) return void(chunk.error = "out of memory");
        for (size_t ch = 0; ch < chunk.input.size(); ++ch) {
            float* out = reinterpret_cast<float*>(frame->extended_data[ch]);
            memcpy(out, chunk.input[ch].data() + at, static_cast<size_t>(count) * sizeof(float));
            if (frame->nb_samples > count)
                memset(out + count, 0, static_cast<size_t>(frame->nb_samples - count) * sizeof(float));
        }
        // Counted from the start of the whole sound, so that drain can compare packet times with
        // begin and end.
        frame->pts = chunk.from + at;
        if (avcodec_send_frame(c.get(), frame.get()) < 0 || !drain()) return void(chunk.error = "cannot encode sound");
    }
    if (avcodec_send_frame(c.get(), nullptr) < 0 || !drain()) chunk.error = "cannot encode sound";
}
