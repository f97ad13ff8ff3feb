#include "media_input.h"

#include <math.h>

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what) { throw UserError(path + ": " + what); }

}  // namespace

MediaInput::MediaInput(const std::string& path) : path_(path), packet_(av_packet_alloc()) {
    int rc = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (rc < 0) Fail(path, "cannot open: " + AvErrorText(rc));
    rc = avformat_find_stream_info(format_, nullptr);
    if (rc < 0) Fail(path, "cannot read: " + AvErrorText(rc));

    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ == AVERROR_STREAM_NOT_FOUND) Fail(path, "has no video stream");
    if (stream_ < 0 || !codec) Fail(path, "has no video stream that can be decoded");
    AVStream* stream = format_->streams[stream_];

    decoder_.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder_.get(), stream->codecpar);
    rc = avcodec_open2(decoder_.get(), codec, nullptr);
    if (rc < 0) Fail(path, "cannot open its video decoder: " + AvErrorText(rc));

    const AVRational rate = av_guess_frame_rate(format_, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) frameRate_ = rate;
    if (stream->start_time != AV_NOPTS_VALUE) startTime_ = stream->start_time * av_q2d(stream->time_base);

    current_.reset(av_frame_alloc());
    next_.reset(av_frame_alloc());
    if (!DecodeNext(current_.get())) Fail(path, "holds no picture that can be decoded");
    if (current_->width <= 0 || current_->height <= 0) Fail(path, "holds a picture of zero size");
    nativeWidth_ = current_->width;
    nativeHeight_ = current_->height;
    haveNext_ = DecodeNext(next_.get());
    still_ = !haveNext_;

    if (!still_) {
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            duration_ = stream->duration * av_q2d(stream->time_base);
        else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
            duration_ = format_->duration / static_cast<double>(AV_TIME_BASE);
    }
    // The first frame starts the clip, whatever its time stamp says.
    startTime_ = SecondsOf(current_.get()) + startTime_;
}

MediaInput::~MediaInput() { avformat_close_input(&format_); }

double MediaInput::SecondsOf(const AVFrame* frame) const {
    const int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return 0;
    return ts * av_q2d(format_->streams[stream_]->time_base) - startTime_;
}

bool MediaInput::DecodeNext(AVFrame* into) {
    while (!drained_) {
        int rc = avcodec_receive_frame(decoder_.get(), into);
        if (rc == 0) return true;
        if (rc == AVERROR_EOF) {
            drained_ = true;
            break;
        }
        if (rc != AVERROR(EAGAIN)) Fail(path_, "cannot decode: " + AvErrorText(rc));
        if (flushing_) {
            drained_ = true;
            break;
        }
        rc = av_read_frame(format_, packet_.get());
        if (rc < 0) {
            // End of the file (or a truncated one): drain the decoder.
            flushing_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            rc = avcodec_send_packet(decoder_.get(), packet_.get());
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA)
                Fail(path_, "cannot decode: " + AvErrorText(rc));
        }
        av_packet_unref(packet_.get());
    }
    return false;
}

void MediaInput::SetOutputSize(int width, int height) {
    picture_ = Picture::Blank(width, height);
    converted_ = false;
}

void MediaInput::Convert(const AVFrame* frame) {
    // Fit the frame inside the output, centred, keeping its aspect ratio.
    const double scale = std::min(static_cast<double>(picture_.width) / frame->width,
                                  static_cast<double>(picture_.height) / frame->height);
    const int w = std::max(1, std::min(picture_.width, static_cast<int>(lround(frame->width * scale))));
    const int h = std::max(1, std::min(picture_.height, static_cast<int>(lround(frame->height * scale))));
    if (!sws_ || swsWidth_ != frame->width || swsHeight_ != frame->height || swsFormat_ != frame->format) {
        sws_.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w, h,
                                  AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!sws_) Fail(path_, "cannot convert its pictures");
        swsWidth_ = frame->width;
        swsHeight_ = frame->height;
        swsFormat_ = frame->format;
    }
    std::fill(picture_.bytes.begin(), picture_.bytes.end(), 0);
    uint8_t* dst[4] = {picture_.at((picture_.width - w) / 2, (picture_.height - h) / 2), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(picture_.stride), 0, 0, 0};
    sws_scale(sws_.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    converted_ = true;
}

const Picture& MediaInput::FrameAt(double seconds) {
    // Advance while the next frame has started by `seconds` (with a little
    // slack for time stamps that do not land exactly on the frame grid).
    const double slack = 0.25 / av_q2d(frameRate_);
    while (haveNext_ && SecondsOf(next_.get()) <= seconds + slack) {
        std::swap(current_, next_);
        converted_ = false;
        haveNext_ = DecodeNext(next_.get());
    }
    if (!converted_) Convert(current_.get());
    return picture_;
}
