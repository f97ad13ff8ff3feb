#include "animated_webp.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <string.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "errors.h"
#include "frame_bound.h"
#include "input_file.h"
#include "input_spool.h"
#include "messages.h"
#include "stop_signals.h"

namespace {

// RIFF, its size, WEBP, then the VP8X chunk's name, size and flags.
constexpr size_t kHeadBytes = 21;

// The length test comes first, as it makes the reads up to byte 20 valid. That byte holds the VP8X
// flags, and 0x02 is the animation bit.
bool AnimatedWebpHead(const std::string& head) {
    return head.size() >= kHeadBytes && memcmp(head.data(), "RIFF", 4) == 0 &&
           memcmp(head.data() + 8, "WEBPVP8X", 8) == 0 && (static_cast<unsigned char>(head[20]) & 0x02);
}

}  // namespace

bool IsAnimatedWebp(const std::string& path) {
    // Only a regular file is looked into (an input read as it comes is
    // looked into through its copy): what is read from a pipe is gone for
    // the reader that comes next.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(OpenNameOf(path), ec)) return false;
    std::string head;
    return ReadLocalFile(path, kHeadBytes, head) == 0 && AnimatedWebpHead(head);
}

void AnimatedWebpSource::DecoderDelete::operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }

AnimatedWebpSource::AnimatedWebpSource(const std::string& path)
    : path_(path), current_(av_frame_alloc()), next_(av_frame_alloc()) {
    if (!current_ || !next_) Fail(path, "out of memory");
    const int rc = ReadLocalFile(path, 0, data_);
    if (rc < 0) Fail(path, "cannot open: " + AvErrorText(rc));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data_.data());

    // The canvas's size, from the header, before the decoder makes it.
    WebPBitstreamFeatures features;
    if (!AnimatedWebpHead(data_) || WebPGetFeatures(bytes, data_.size(), &features) != VP8_STATUS_OK)
        Fail(path, "is a damaged animated WebP: its header cannot be read");
    if (static_cast<int64_t>(features.width) * features.height > kMostPicturePixels)
        Fail(path, "its pictures are " + std::to_string(features.width) + "x" + std::to_string(features.height) + " (" +
                       std::to_string(static_cast<int64_t>(features.width) * features.height / 1000000) +
                       " megapixels); rollfx reads pictures of at most " + kMostPictureText);

    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) Fail(path, "cannot decode: this libwebp does not match rollfx's");
    options.color_mode = MODE_RGBA;  // straight (not premultiplied) alpha, as the background is laid under
    options.use_threads = 0;
    const WebPData webp = {bytes, data_.size()};
    // The decoder keeps pointing into data_, so data_ must not change while the decoder lives. It
    // is declared before decoder_ and so is destroyed after it.
    decoder_.reset(WebPAnimDecoderNew(&webp, &options));
    if (!decoder_) Fail(path, "is a damaged or cut animated WebP: its frames cannot be read");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder_.get(), &info) || info.frame_count == 0)
        Fail(path, "holds no picture that can be decoded");

    // The length and the shortest frame's time, from the frames' headers.
    const WebPDemuxer* demux = WebPAnimDecoderGetDemuxer(decoder_.get());
    int64_t totalMs = 0;
    int shortestMs = std::numeric_limits<int>::max();
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux, 1, &frame)) {
        do {
            totalMs += frame.duration;
            // A frame of zero time adds nothing to the length and is kept out of the minimum,
            // which would otherwise give a rate of 1000/0.
            if (frame.duration > 0) shortestMs = std::min(shortestMs, frame.duration);
        } while (WebPDemuxNextFrame(&frame));
        WebPDemuxReleaseIterator(&frame);
    }
    still_ = info.frame_count == 1;
    // Frames of 40, 100 and 40 ms give a duration of 0.18 s and a rate of 1000/40, reduced to
    // 25/1. A single frame keeps the duration 0 and the default rate, as does the rate when no
    // frame has a time.
    if (!still_) {
        duration_ = totalMs / 1000.0;
        if (shortestMs != std::numeric_limits<int>::max())
            av_reduce(&frameRate_.num, &frameRate_.den, 1000, shortestMs, 1 << 30);
    }

    shape_.width = static_cast<int>(info.canvas_width);
    shape_.height = static_cast<int>(info.canvas_height);
    colour_ = ResolveColour(AV_PIX_FMT_RGBA, shape_.width, shape_.height, AVCOL_SPC_UNSPECIFIED,
                            AVCOL_RANGE_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED);
    double start = 0;
    if (!DecodeNext(current_.get(), start)) Fail(path, "holds no picture that can be decoded");
    // The second frame is decoded ahead because FrameAt needs its start time to know when the
    // first one ends. With one frame haveNext_ stays false.
    haveNext_ = DecodeNext(next_.get(), nextStart_);
}

AnimatedWebpSource::~AnimatedWebpSource() = default;

bool AnimatedWebpSource::DecodeNext(AVFrame* into, double& start) {
    if (!WebPAnimDecoderHasMoreFrames(decoder_.get())) return false;
    uint8_t* canvas = nullptr;
    int endMs = 0;  // the decoder gives each frame the time it ends at
    if (!WebPAnimDecoderGetNext(decoder_.get(), &canvas, &endMs))
        Fail(path_, "cannot decode its frame " + std::to_string(decoded_ + 1) + " at " + SecondsText(endMs_ / 1000.0) +
                        " (is it damaged?)");
    // The start is the end of the frame before, so endMs_ must be read before it is overwritten:
    // ends of 40 and 140 ms give starts of 0 and 0.04 s.
    start = endMs_ / 1000.0;
    endMs_ = endMs;
    ++decoded_;
    // The old buffer is let go and a new one taken, so a reference still held elsewhere to the old
    // pixels is not written over.
    av_frame_unref(into);
    into->format = AV_PIX_FMT_RGBA;
    into->width = shape_.width;
    into->height = shape_.height;
    if (av_frame_get_buffer(into, 0) < 0) Fail(path_, "out of memory");
    // The canvas belongs to the decoder, which reuses it for the next frame, hence the copy. It
    // goes row by row because the frame's linesize may be wider than the canvas's packed rows.
    const size_t row = 4 * static_cast<size_t>(shape_.width);
    for (int y = 0; y < shape_.height; ++y)
        memcpy(into->data[0] + static_cast<ptrdiff_t>(y) * into->linesize[0], canvas + y * row, row);
    return true;
}

const AVFrame* AnimatedWebpSource::FrameAt(double seconds) {
    // Times are in milliseconds: exact but for a little rounding.
    constexpr double kSlack = 0.002;
    while (haveNext_ && nextStart_ <= seconds + kSlack) {
        ThrowIfStopped();  // frames of no length may be many, each a whole canvas to decode
        std::swap(current_, next_);
        ++frameNumber_;
        haveNext_ = DecodeNext(next_.get(), nextStart_);
    }
    return current_.get();
}
