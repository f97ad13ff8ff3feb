/*
 * Decodes a clip's video from a chosen packet onwards and answers which picture shows at a given
 * time. The constructor seeks and remembers that packet's time stamps, and DecodeNext passes over
 * packets until it meets them. Pictures are numbered from the clip's earliest time stamp, not from
 * the cut. FrameAt holds the picture showing and the one after it and only moves forward, so times
 * must be asked for in rising order.
 */
#include "span_source.h"

#include <math.h>

#include <algorithm>

#include "errors.h"

SpanSource::SpanSource(const FrameSource& whole, const ClipIndex& clip, int cut, const InputRules& rules,
                       AVRational rate)
    : whole_(whole), clip_(clip), file_(clip.path, rules), packet_(av_packet_alloc()), fps_(av_q2d(rate)),
      current_(av_frame_alloc()), next_(av_frame_alloc()) {
    if (!packet_ || !current_ || !next_) Fail(clip.path, "out of memory");
    const AVCodec* codec = avcodec_find_decoder(clip.codecId);
    if (!codec) Fail(clip.path, "this FFmpeg cannot decode it");
    // FFmpeg's own threads: these frames are encoded again, and the whole
    // clip's decoder (one thread, to see damage) has checked the file.
    decoder_ = file_.OpenDecoder(clip.stream, codec, "video", [](AVCodecContext* c) { c->thread_count = 0; });
    firstPts_ = clip.packets.empty() ? 0 : clip.packets[0].pts;
    // Where pictures are reordered, the first packet need not have the lowest time stamp.
    for (const IndexedPacket& p : clip.packets) firstPts_ = std::min(firstPts_, p.pts);
    const IndexedPacket& key = clip.packets.at(static_cast<size_t>(cut));
    // Tries the decoding time first, then the presentation time; a cut of 0 reads from the start
    // without seeking.
    if (cut > 0 && av_seek_frame(file_.get(), clip.stream, key.dts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(file_.get(), clip.stream, key.pts, AVSEEK_FLAG_BACKWARD) < 0)
        Fail(clip.path, "cannot seek to its keyframe at frame " + std::to_string(key.frame));
    // Packets before the keyframe (a seek lands at or before it) are passed over.
    started_ = cut == 0;
    startPts_ = key.pts;
    startDts_ = key.dts;
}

bool SpanSource::DecodeNext() {
    for (;;) {
        const int rc = avcodec_receive_frame(decoder_.get(), next_.get());
        if (rc >= 0) {
            const int64_t pts = next_->best_effort_timestamp;
            // With a time base of 1/12800 and 25 frames a second, 1024 ticks past the first
            // picture is 0.08 s, so frame 2. Rounding absorbs time stamps slightly off the grid.
            nextFrame_ = static_cast<int>(std::lround(static_cast<double>(pts - firstPts_) * av_q2d(clip_.timeBase) * fps_));
            return true;
        }
        if (rc == AVERROR_EOF) return false;
        if (rc != AVERROR(EAGAIN)) Fail(clip_.path, "cannot decode: " + AvErrorText(rc));
        if (flushing_) return false;
        if (file_.ReadPacket(clip_.stream, packet_.get()) < 0) {
            flushing_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (!started_) {
            // Both stamps must match, so decoding begins at exactly the packet chosen.
            started_ = packet_->pts == startPts_ && packet_->dts == startDts_;
            if (!started_) {
                av_packet_unref(packet_.get());
                continue;
            }
        }
        const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) Fail(clip_.path, "cannot decode: " + AvErrorText(sent));
    }
}

const AVFrame* SpanSource::FrameAt(double seconds) {
    // The small addition guards against products just under a whole number: 0.29 * 100 comes out
    // below 29 and would give frame 28.
    const int wanted = static_cast<int>(std::floor(seconds * fps_ + 1e-6));
    if (currentFrame_ < 0) {
        if (!DecodeNext()) Fail(clip_.path, "decodes to nothing from its keyframe");
        std::swap(current_, next_);
        currentFrame_ = nextFrame_;
        ++frameNumber_;
        nextFrame_ = -1;
    }
    while (!ended_ && currentFrame_ < wanted) {
        if (nextFrame_ < 0 && !DecodeNext()) {
            ended_ = true;
            break;
        }
        // The next picture is not due yet, so it stays in next_ for a later call and the current
        // one is held. With frames 3 and 6 decoded, asking for 5 gives 3.
        if (nextFrame_ > wanted) break;
        std::swap(current_, next_);
        av_frame_unref(next_.get());
        currentFrame_ = nextFrame_;
        nextFrame_ = -1;
        ++frameNumber_;
    }
    return current_.get();
}
