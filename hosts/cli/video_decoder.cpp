#include "video_decoder.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/display.h>
}

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "animated_webp.h"
#include "errors.h"
#include "frame_bound.h"
#include "messages.h"
#include "stop_signals.h"

namespace {

// Matroska keeps each stream's length as a "DURATION" tag, HH:MM:SS.fraction.
double TaggedDuration(const AVDictionary* metadata) {
    const AVDictionaryEntry* e = av_dict_get(metadata, "DURATION", nullptr, 0);
    int h = 0, m = 0;
    double s = 0;
    if (!e || sscanf(e->value, "%d:%d:%lf", &h, &m, &s) != 3) return 0;
    return h * 3600.0 + m * 60.0 + s;
}

// How long the pictures of stream `index` of `path` last by their packets'
// times: for animated pictures that state no length (APNG).
double PacketsLength(const std::string& path, const InputRules& rules, int index) {
    InputFile file(path, rules);
    PacketPtr packet(av_packet_alloc());
    if (!packet) return 0;
    int64_t first = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE;
    while (file.ReadPacket(index, packet.get()) >= 0) {
        ThrowIfStopped();
        if (packet->pts != AV_NOPTS_VALUE) {
            if (first == AV_NOPTS_VALUE) first = packet->pts;
            end = std::max(end == AV_NOPTS_VALUE ? packet->pts : end, packet->pts + std::max<int64_t>(0, packet->duration));
        }
        av_packet_unref(packet.get());
    }
    return first == AV_NOPTS_VALUE ? 0 : file.Seconds(index, end - first);
}

// The decoder for `stream`: FFmpeg's own, but for VP8 and VP9 with
// transparency (WebM's alpha_mode, the alpha in a side stream of its own),
// which only libvpx's decoders put back together.
const AVCodec* DecoderFor(const AVStream* stream, const AVCodec* usual) {
    const AVDictionaryEntry* alpha = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
    if (!alpha || strcmp(alpha->value, "1") != 0) return usual;
    const AVCodecID id = stream->codecpar->codec_id;
    const AVCodec* libvpx = id == AV_CODEC_ID_VP9   ? avcodec_find_decoder_by_name("libvpx-vp9")
                            : id == AV_CODEC_ID_VP8 ? avcodec_find_decoder_by_name("libvpx")
                                                    : nullptr;
    return libvpx ? libvpx : usual;
}

// Threads of a clip's video decoder: --jobs, else as FFmpeg takes by
// itself (one per core and one), at most 16 (more only delay the frames:
// FFmpeg advises against them). Each frame thread holds a picture of its
// own or more: huge pictures get fewer, within about kDecodeMemory.
constexpr int64_t kDecodeMemory = int64_t(512) << 20;
constexpr int kMostDecodeThreads = 16;
int DecodeThreads(const InputRules& rules, const AVCodecParameters* p) {
    const int wanted = std::min(kMostDecodeThreads, rules.decodeThreads > 0 ? rules.decodeThreads : av_cpu_count() + 1);
    const int64_t bytes = std::max<int64_t>(1, static_cast<int64_t>(p->width) * p->height) * 3;
    return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(wanted, kDecodeMemory / bytes)));
}

// How long a clip may hold its last frame past where its pictures end
// before the clip counts as cut short: stated lengths often run a few
// frames past the last picture.
constexpr double kEndSlackSeconds = 0.5;

}  // namespace

VideoDecoder::VideoDecoder(const std::string& path, const InputRules& rules)
    : path_(path), format_(path, rules), packet_(av_packet_alloc()) {
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ == AVERROR_STREAM_NOT_FOUND) Fail(path, "has no video stream");
    if (stream_ < 0 || !codec) Fail(path, "has no video stream that can be decoded");
    AVStream* stream = format_->streams[stream_];
    codec = DecoderFor(stream, codec);
    if (static_cast<int64_t>(stream->codecpar->width) * stream->codecpar->height > kMostPicturePixels)
        RefuseSize(stream->codecpar->width, stream->codecpar->height);
    decoder_ = format_.OpenDecoder(stream_, codec, "video", [&](AVCodecContext* c) {
        // FFmpeg's frame (else slice) threads, as many as ffmpeg itself
        // takes: a clip decodes as fast as ffmpeg decodes it. --jobs 1 is
        // one thread, the reader below.
        c->thread_count = DecodeThreads(rules, stream->codecpar);
        threads_ = rules.decodeThreads;
        c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        c->opaque = this;
        c->get_buffer2 = GetBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
        // GetBuffer may be called on any of the decoder's threads; FFmpeg
        // before 6 wants to be told so.
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"")
        c->thread_safe_callbacks = 1;
        _Pragma("GCC diagnostic pop")
#endif
    });
    frameThreads_ = decoder_->active_thread_type == FF_THREAD_FRAME;

    const AVRational rate = av_guess_frame_rate(format_.get(), stream, nullptr);
    if (rate.num > 0 && rate.den > 0) frameRate_ = rate;

    current_.reset(av_frame_alloc());
    next_.reset(av_frame_alloc());
    if (!current_ || !next_ || !packet_) Fail(path, "out of memory");
    if (!DecodeNext(current_.get())) {
        ThrowIfRefused();
        if (codec->id == AV_CODEC_ID_WEBP && IsAnimatedWebp(path))
            Fail(path, "is an animated WebP, which FFmpeg's WebP decoder does not read");
        Fail(path, "holds no picture that can be decoded");
    }
    if (current_->width <= 0 || current_->height <= 0) Fail(path, "holds a picture of zero size");
    haveNext_ = DecodeNext(next_.get());
    still_ = !haveNext_;
    // A song with its cover art (MP3, M4A, FLAC): its sound is the clip,
    // the cover shown as a picture for as long as the sound lasts.
    if (still_ && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && format_->duration > 0 &&
        av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0) {
        still_ = false;
        cover_ = true;
        frameRate_ = AVRational{25, 1};
        Inform(path + ": sound with cover art: the cover is shown as a picture for the sound's " +
               SecondsText(format_->duration / static_cast<double>(AV_TIME_BASE)));
    }
    const AVCodecID id = stream->codecpar->codec_id;
    animated_ = !still_ && (id == AV_CODEC_ID_GIF || id == AV_CODEC_ID_APNG || id == AV_CODEC_ID_WEBP);

    shape_.width = current_->width;
    shape_.height = current_->height;
    shape_.sar = SquareIfUnknown(av_guess_sample_aspect_ratio(format_.get(), stream, current_.get()));
    // How it is shown: a clip's display matrix; a picture's EXIF
    // orientation (which JPEG, WebP and TIFF decoders give as the frame's
    // "Orientation"), or the display matrix a decoder made of it; or an old
    // rotate tag.
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    const AVDictionaryEntry* exif = av_dict_get(current_->metadata, "Orientation", nullptr, 0);
    const AVFrameSideData* frameMatrix = av_frame_get_side_data(current_.get(), AV_FRAME_DATA_DISPLAYMATRIX);
    Orientation orientation;
    if (matrix) {
        orientation = OrientationOfMatrix(reinterpret_cast<const int32_t*>(matrix));
    } else if (exif) {
        orientation = OrientationOfExif(atoi(exif->value));
    } else if (frameMatrix && frameMatrix->size >= 9 * sizeof(int32_t)) {
        orientation = OrientationOfMatrix(reinterpret_cast<const int32_t*>(frameMatrix->data));
    } else {
        const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0);
        orientation.rotation = RotationOfTag(tag ? tag->value : nullptr);
    }
    shape_.mirrored = orientation.mirrored;
    shape_.rotation = orientation.rotation;
    const AVFrame* f = current_.get();
    hdr_ = HdrMetadataOf(stream, f);
    colour_ = ResolveColour(static_cast<AVPixelFormat>(f->format), f->width, f->height, f->colorspace, f->color_range,
                            f->color_primaries, f->color_trc);

    // The first frame starts the clip, whatever its time stamp says.
    const int64_t ts = current_->best_effort_timestamp;
    startTime_ = ts == AV_NOPTS_VALUE ? 0 : format_.Seconds(stream_, ts);
    if (!still_) {
        // Matroska states where its segment ends, counted from 0, in its
        // duration and in a stream's DURATION tag: a clip whose time stamps
        // start late (cut from a longer one, say) lasts that less its start.
        const bool statesItsEnd = strstr(format_->iformat->name, "matroska") != nullptr;
        const double fromEnd = statesItsEnd && startTime_ > 0 ? startTime_ : 0;
        if (cover_)
            duration_ = format_->duration / static_cast<double>(AV_TIME_BASE);
        else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            duration_ = stream->duration * av_q2d(stream->time_base);
        else if (TaggedDuration(stream->metadata) > fromEnd)
            duration_ = TaggedDuration(stream->metadata) - fromEnd;
        else if (format_->duration != AV_NOPTS_VALUE && format_->duration / double(AV_TIME_BASE) > fromEnd)
            duration_ = format_->duration / static_cast<double>(AV_TIME_BASE) - fromEnd;
        else if (animated_)
            duration_ = PacketsLength(path, rules, stream_);
    }
    if (!still_ && !cover_) StartReader();
}

VideoDecoder::~VideoDecoder() {
    if (!reader_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    reader_.join();
}

void VideoDecoder::StartReader() { reader_ = std::thread([this] { Read(); }); }

void VideoDecoder::Read() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return quit_ || ready_.size() < kAhead; });
            if (quit_) return;
        }
        FramePtr frame(av_frame_alloc());
        bool got = false;
        std::exception_ptr error;
        try {
            if (!frame) Fail(path_, "out of memory");
            got = DecodeNext(frame.get());
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (got) {
            ready_.push_back(std::move(frame));
        } else {
            ended_ = true;
            error_ = error;
        }
        changed_.notify_all();
        if (!got) return;
    }
}

bool VideoDecoder::TakeNext(FramePtr& into) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || ended_; });
    if (ready_.empty()) {
        if (error_) std::rethrow_exception(error_);
        return false;
    }
    into = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return true;
}

double VideoDecoder::SecondsOf(const AVFrame* frame) const {
    const int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return 0;
    return format_.Seconds(stream_, ts) - startTime_;
}

void VideoDecoder::NoteDamage(const AVFrame* frame) {
    if (!(frame->flags & AV_FRAME_FLAG_CORRUPT) && !frame->decode_error_flags) return;
    if (++damageReports_ <= 5)
        Warn(path_ + ": damaged picture at " + SecondsText(std::max(0.0, SecondsOf(frame))));
}

void VideoDecoder::NoteThreadsDamage() {
    if (!frameThreads_) return;
    for (const int64_t pts : damage_.Take()) {
        if (pts == lastDamaged_) continue;
        lastDamaged_ = pts;
        const double at = pts == AV_NOPTS_VALUE ? lastDecoded_ : format_.Seconds(stream_, pts) - startTime_;
        if (++damageReports_ <= 5) Warn(path_ + ": damaged picture at " + SecondsText(std::max(0.0, at)));
    }
}

void VideoDecoder::NoteDamagedPacket(double at) {
    // One thread reports the packet just sent; frame threads report the
    // oldest packet still in flight, which is the one they finished.
    if ((frameThreads_ || at < 0) && !inFlight_.empty()) at = inFlight_.front();
    if (at < 0) at = lastDecoded_;
    if (!inFlight_.empty()) inFlight_.pop_front();
    if (++damageReports_ <= 5) Warn(path_ + ": damaged data at " + SecondsText(std::max(0.0, at)));
}

int VideoDecoder::GetBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
    // Called on the decoder's own threads too (frame threads).
    if (static_cast<int64_t>(decoder->width) * decoder->height > kMostPicturePixels) {
        VideoDecoder* self = static_cast<VideoDecoder*>(decoder->opaque);
        self->refusedHeight_ = decoder->height;
        self->refusedWidth_ = decoder->width;
        return AVERROR(ERANGE);
    }
    return avcodec_default_get_buffer2(decoder, frame, flags);
}

void VideoDecoder::ThrowIfRefused() const {
    if (refusedWidth_ > 0) RefuseSize(refusedWidth_, refusedHeight_.load());
}

void VideoDecoder::RefuseSize(int64_t width, int64_t height) const {
    Fail(path_, "its pictures are " + std::to_string(width) + "x" + std::to_string(height) + " (" +
                    std::to_string(width * height / 1000000) + " megapixels); rollfx reads pictures of at most " +
                    kMostPictureText);
}

bool VideoDecoder::DecodeRaw(AVFrame* into) {
    while (!drained_) {
        ThrowIfStopped();
        int rc = avcodec_receive_frame(decoder_.get(), into);
        ThrowIfRefused();
        if (rc == 0) {
            if (!inFlight_.empty()) inFlight_.pop_front();
            NoteThreadsDamage();
            if (decodedFrames_++ > 0 && !frameThreads_) NoteDamage(into);
            lastDecoded_ = SecondsOf(into);
            return true;
        }
        if (rc == AVERROR_EOF) {
            drained_ = true;
            break;
        }
        if (rc == AVERROR_INVALIDDATA) {
            // A frame thread's packet that would not decode.
            NoteDamagedPacket(-1);
            continue;
        }
        if (rc != AVERROR(EAGAIN)) {
            ThrowIfRefused();
            Fail(path_, "cannot decode: " + AvErrorText(rc));
        }
        if (flushing_) {
            drained_ = true;
            break;
        }
        rc = format_.ReadPacket(stream_, packet_.get());
        if (rc < 0) {
            // The end of the file, or a read error (a damaged or cut file):
            // drain the decoder.
            if (rc != AVERROR_EOF)
                Warn(path_ + ": cannot read on after " + SecondsText(std::max(0.0, lastDecoded_)) + ": " +
                     AvErrorText(rc));
            flushing_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        const double at = packet_->pts == AV_NOPTS_VALUE ? 0 : format_.Seconds(stream_, packet_->pts) - startTime_;
        inFlight_.push_back(at);
        decoder_->reordered_opaque = packet_->pts;  // for damage its thread reports
        rc = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        ThrowIfRefused();
        if (rc == AVERROR_INVALIDDATA) {
            NoteDamagedPacket(std::max(0.0, at));
        } else if (rc < 0 && rc != AVERROR(EAGAIN)) {
            Fail(path_, "cannot decode at " + SecondsText(std::max(0.0, at)) + ": " + AvErrorText(rc));
        }
    }
    return false;
}

bool VideoDecoder::DecodeNext(AVFrame* into) {
    for (;;) {
        if (deinterlacer_ && deinterlacer_->Take(into)) {
            if (into->best_effort_timestamp == AV_NOPTS_VALUE) into->best_effort_timestamp = into->pts;
            return true;
        }
        if (deinterlaceEnded_) return false;
        if (!DecodeRaw(into)) {
            if (!deinterlacer_) return false;
            deinterlacer_->Give(nullptr);
            deinterlaceEnded_ = true;
            continue;
        }
        if (!deinterlacer_) {
            // (An Adam7 PNG is flagged interlaced too: its passes are the
            // order it is stored in, not fields.)
            const AVCodecID id = decoder_->codec_id;
            if (!into->interlaced_frame || id == AV_CODEC_ID_PNG || id == AV_CODEC_ID_APNG) return true;
            // From the first interlaced frame on, every frame goes through
            // the filter (which leaves progressive ones as they are).
            deinterlacer_ = std::make_unique<Deinterlacer>(path_, format_->streams[stream_]->time_base, threads_);
            Inform(path_ + ": interlaced (" + (into->top_field_first ? "top" : "bottom") +
                   " field first): deinterlaced by bwdif, a frame for each frame");
        }
        deinterlacer_->Give(into);
    }
}

const AVFrame* VideoDecoder::FrameAt(double seconds) {
    // Advance while the next frame has started by `seconds` (with a little
    // slack for time stamps that do not land exactly on the frame grid).
    const double frameSeconds = 1 / av_q2d(frameRate_);
    // An animated picture's times are exact (GIF's in hundredths), and its
    // frames may be half a second apart: a quarter of that would be seen.
    const double slack = animated_ ? 0.002 : 0.25 * frameSeconds;
    while (haveNext_ && SecondsOf(next_.get()) <= seconds + slack) {
        ThrowIfStopped();
        std::swap(current_, next_);
        ++frameNumber_;
        haveNext_ = TakeNext(next_);
    }
    if (!still_ && !haveNext_ && !cover_) {
        // The last picture lasts as long as its packet says (a GIF or APNG
        // often holds its last frame for seconds), else a frame.
        const int64_t held = current_->pkt_duration;
        const double end = SecondsOf(current_.get()) +
                           (held > 0 ? std::max(frameSeconds, format_.Seconds(stream_, held)) : frameSeconds);
        if (seconds > end + kEndSlackSeconds)
            Fail(path_, "its pictures end at " + SecondsText(end) + ", but it states a length of " +
                            SecondsText(duration_) + " (is it damaged or cut short?)");
    }
    return current_.get();
}
