/*
 * Reads one sound track of a media file and hands it out frame by frame in a single fixed format.
 * Open picks the track and decodes one frame to learn the start time and format; Next then takes
 * frames from Decode, which feeds packets until a frame comes out, and passes them through
 * InFirstFormat. When damage was noted on the way, Next compares the frame's time stamp with the
 * samples already delivered and puts silence in front of it. The frames handed out are reused, so
 * one must be finished with before the next is asked for.
 */
#include "sound_decoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <math.h>

#include <algorithm>
#include <vector>

#include "errors.h"
#include "messages.h"
#include "stop_signals.h"

namespace {

// A layout with only a channel count read as that count's usual layout.
void Normalise(AVChannelLayout* layout) {
    // The count is saved first because uninit clears it. Afterwards a bare count of 2 is stereo,
    // which keeps such a frame from comparing as different from a stereo one.
    if (layout->order != AV_CHANNEL_ORDER_UNSPEC) return;
    const int n = layout->nb_channels;
    av_channel_layout_uninit(layout);
    av_channel_layout_default(layout, n);
}

std::string DescribeFormat(int rate, const AVChannelLayout& layout) {
    char name[128] = "";
    av_channel_layout_describe(&layout, name, sizeof name);
    return std::to_string(rate) + " Hz " + name;
}

// Decoding errors in a row, with no packet between, that end the sound.
constexpr int kMostFailuresInARow = 64;

// Silence handed out at most this many samples a frame.
constexpr int64_t kSilenceChunk = 4096;

}  // namespace

// Null comes back in three cases: no sound track with `track` negative, no decoder for the track,
// or not one frame that decodes.
std::unique_ptr<SoundDecoder> SoundDecoder::Open(const std::string& path, const InputRules& rules, int track,
                                                 bool report) {
    std::unique_ptr<SoundDecoder> d(new SoundDecoder(path));
    d->format_ = std::make_unique<InputFile>(path, rules);
    AVFormatContext* opened = d->format_->get();
    std::vector<int> tracks;
    for (unsigned i = 0; i < opened->nb_streams; ++i)
        if (opened->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) tracks.push_back(static_cast<int>(i));
    // This comes before the empty check, so asking for track 0 of a file without sound is an
    // error, while -1 gives null.
    if (track >= static_cast<int>(tracks.size()))
        Fail(path, "--audio-stream " + std::to_string(track) + ": it has " + std::to_string(tracks.size()) +
                       " sound track" + (tracks.size() == 1 ? "" : "s") + " (counted from 0)");
    if (tracks.empty()) return nullptr;
    const AVCodec* codec = nullptr;
    d->stream_ = track >= 0 ? tracks[static_cast<size_t>(track)]
                            : av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // av_find_best_stream fills in the codec itself; a track chosen by number still needs the
    // lookup.
    if (d->stream_ >= 0 && !codec) codec = avcodec_find_decoder(opened->streams[d->stream_]->codecpar->codec_id);
    if (d->stream_ < 0 || !codec) {
        Warn(path + ": its sound cannot be decoded; it counts as silence");
        return nullptr;
    }
    // Turns the stream index back into a place among the sound tracks: with video in stream 0 and
    // sound in 1 and 2, stream 2 is track 1.
    const int number = static_cast<int>(std::find(tracks.begin(), tracks.end(), d->stream_) - tracks.begin());
    d->packet_.reset(av_packet_alloc());
    d->frame_.reset(av_frame_alloc());
    d->converted_.reset(av_frame_alloc());
    d->silence_.reset(av_frame_alloc());
    if (!d->packet_ || !d->frame_ || !d->converted_ || !d->silence_) Fail(path, "out of memory");
    d->decoder_ = d->format_->OpenDecoder(d->stream_, codec, "sound");
    // The first frame tells where the sound starts, and its format.
    if (!d->Decode(d->frame_.get())) return nullptr;
    // The frame just decoded is real sound, so it is kept for the first call of Next.
    d->havePending_ = true;
    const int64_t ts = d->frame_->best_effort_timestamp;
    d->startSeconds_ = ts == AV_NOPTS_VALUE ? 0 : d->format_->Seconds(d->stream_, ts);
    d->rate_ = d->seenRate_ = d->frame_->sample_rate;
    d->sampleFormat_ = d->seenFormat_ = static_cast<AVSampleFormat>(d->frame_->format);
    av_channel_layout_copy(&d->layout_, &d->frame_->ch_layout);
    Normalise(&d->layout_);
    av_channel_layout_copy(&d->seenLayout_, &d->layout_);
    // Time is counted from this first good frame, so damage before it owes no silence.
    d->damaged_ = false;
    if (report && av_log_get_level() >= AV_LOG_INFO)
        Inform(path + ": sound from track " + std::to_string(number) + " of " + std::to_string(tracks.size()) +
               " (" + codec->name + ", " + DescribeFormat(d->rate_, d->layout_) + ")" +
               (tracks.size() > 1 ? "; --audio-stream chooses another" : ""));
    return d;
}

SoundDecoder::~SoundDecoder() {
    swr_free(&resampler_);
    av_channel_layout_uninit(&layout_);
    av_channel_layout_uninit(&seenLayout_);
}

// NAN stands for a frame without a time stamp; callers must test for it before doing arithmetic.
double SoundDecoder::SecondsOf(const AVFrame* frame) const {
    const int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return NAN;
    return format_->Seconds(stream_, ts);
}

// Only the first five damages are reported, but each one still sets the flag that makes Next look
// for a gap.
void SoundDecoder::NoteDamage(double at, int code) {
    damaged_ = true;
    if (++damageReports_ <= 5)
        Warn(path_ + ": damaged sound at " + SecondsText(std::max(0.0, at - startSeconds_)) + " (" +
             AvErrorText(code) + "); silence in its place");
}

// Asks the decoder for a frame before giving it more data, as one packet may hold several frames.
// Once drained_ is set, this and later calls return false.
bool SoundDecoder::Decode(AVFrame* into) {
    while (!drained_) {
        ThrowIfStopped();
        int rc = avcodec_receive_frame(decoder_.get(), into);
        if (rc == 0) {
            Normalise(&into->ch_layout);
            return true;
        }
        if (rc == AVERROR_EOF || (rc == AVERROR(EAGAIN) && flushing_)) {
            drained_ = true;
            break;
        }
        if (rc != AVERROR(EAGAIN)) {
            // The decoder drops what it cannot decode and goes on; one that
            // keeps failing without taking more data has ended.
            NoteDamage(lastPacket_, rc);
            // While flushing no more data can come, so the first error ends the sound. Otherwise
            // 64 errors in a row are tolerated and the 65th ends it.
            if (flushing_ || ++failuresInARow_ > kMostFailuresInARow) drained_ = true;
            continue;
        }
        failuresInARow_ = 0;
        rc = format_->ReadPacket(stream_, packet_.get());
        if (rc < 0) {
            if (rc != AVERROR_EOF) Warn(path_ + ": cannot read its sound to the end: " + AvErrorText(rc));
            flushing_ = true;
            // A null packet tells the decoder to give up the frames it still holds; the loop then
            // collects them until the end.
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        // A packet without a time stamp leaves the earlier time standing, so damage is reported at
        // the last time known.
        if (packet_->pts != AV_NOPTS_VALUE) lastPacket_ = format_->Seconds(stream_, packet_->pts);
        rc = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (rc < 0 && rc != AVERROR(EAGAIN)) NoteDamage(lastPacket_, rc);
    }
    return false;
}

bool SoundDecoder::Matches(const AVFrame* frame) const {
    return frame->sample_rate == rate_ && frame->format == sampleFormat_ &&
           av_channel_layout_compare(&frame->ch_layout, &layout_) == 0;
}

// Returns the frame itself when it already has the first format, else converted_, which the next
// conversion overwrites. If 48000 Hz sound turns to 44100 Hz, the first such frame warns and
// builds a resampler that later ones share; a return to 48000 Hz warns again and passes straight
// through.
AVFrame* SoundDecoder::InFirstFormat(AVFrame* frame) {
    if (frame->sample_rate != seenRate_ || frame->format != seenFormat_ ||
        av_channel_layout_compare(&frame->ch_layout, &seenLayout_) != 0) {
        const double at = SecondsOf(frame);
        Warn(path_ + ": its sound changes at " + SecondsText(std::max(0.0, (std::isnan(at) ? lastPacket_ : at) - startSeconds_)) +
             " from " + DescribeFormat(seenRate_, seenLayout_) + " to " + DescribeFormat(frame->sample_rate, frame->ch_layout) +
             "; resampled to " + DescribeFormat(rate_, layout_));
        seenRate_ = frame->sample_rate;
        seenFormat_ = static_cast<AVSampleFormat>(frame->format);
        av_channel_layout_uninit(&seenLayout_);
        av_channel_layout_copy(&seenLayout_, &frame->ch_layout);
        // The resampler was set up for the previous input format and cannot take this one.
        swr_free(&resampler_);
    }
    if (Matches(frame)) return frame;
    if (!resampler_) {
        int rc = swr_alloc_set_opts2(&resampler_, &layout_, sampleFormat_, rate_, &frame->ch_layout,
                                     static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        if (rc >= 0) rc = swr_init(resampler_);
        if (rc < 0) Fail(path_, "cannot resample its sound: " + AvErrorText(rc));
    }
    av_frame_unref(converted_.get());
    AVFrame* out = converted_.get();
    out->sample_rate = rate_;
    out->format = sampleFormat_;
    av_channel_layout_copy(&out->ch_layout, &layout_);
    // An upper bound that counts samples held inside the resampler; the true number replaces it
    // after the conversion.
    out->nb_samples = static_cast<int>(swr_get_out_samples(resampler_, frame->nb_samples));
    // av_frame_get_buffer refuses an audio frame of no samples.
    if (out->nb_samples <= 0) out->nb_samples = 1;
    if (av_frame_get_buffer(out, 0) < 0) Fail(path_, "out of memory");
    const int got = swr_convert(resampler_, out->data, out->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got < 0) Fail(path_, "cannot resample its sound: " + AvErrorText(got));
    out->nb_samples = got;
    out->pts = frame->pts;
    out->best_effort_timestamp = frame->best_effort_timestamp;
    return out;
}

AVFrame* SoundDecoder::Silence(int64_t samples) {
    av_frame_unref(silence_.get());
    AVFrame* out = silence_.get();
    out->sample_rate = rate_;
    out->format = sampleFormat_;
    av_channel_layout_copy(&out->ch_layout, &layout_);
    out->nb_samples = static_cast<int>(samples);
    if (av_frame_get_buffer(out, 0) < 0) Fail(path_, "out of memory");
    // Silence is not zero bytes in every format: unsigned 8-bit samples rest at 128.
    av_samples_set_silence(out->extended_data, 0, out->nb_samples, layout_.nb_channels, sampleFormat_);
    return out;
}

AVFrame* SoundDecoder::Next() {
    for (;;) {
        // Owed silence goes out before the pending frame, since it stands for sound that came
        // earlier.
        if (silenceOwed_ > 0) {
            const int64_t n = std::min(silenceOwed_, kSilenceChunk);
            silenceOwed_ -= n;
            delivered_ += n;
            return Silence(n);
        }
        if (!havePending_) {
            av_frame_unref(frame_.get());
            if (!Decode(frame_.get())) return nullptr;
            // Sound lost to damage is made up for with silence, so that
            // what follows stays in step with the pictures.
            const double at = SecondsOf(frame_.get());
            if (damaged_ && !std::isnan(at)) {
                // At 48000 Hz with a start of 0.5 s, a frame at 2.5 s is due at sample 96000. If
                // 72000 are delivered, 24000 are owed: five frames of 4096 and one of 3520. A
                // frame that is not late owes nothing, and an hour is the most made up at once.
                const int64_t due = std::llround((at - startSeconds_) * rate_);
                if (due > delivered_) silenceOwed_ = std::min<int64_t>(due - delivered_, int64_t{rate_} * 3600);
            }
            damaged_ = false;
        }
        if (silenceOwed_ > 0) {
            // Keeps the decoded frame in frame_ while the silence goes out; without this the next
            // pass would decode over it.
            havePending_ = true;
            continue;
        }
        havePending_ = false;
        AVFrame* frame = InFirstFormat(frame_.get());
        // Counted after resampling, so that delivered_ stays in samples of rate_, the unit of the
        // due position.
        delivered_ += frame->nb_samples;
        // A resampler may hold back all it was given; an empty frame is skipped, not handed out.
        if (frame->nb_samples == 0) continue;
        return frame;
    }
}
