#include "sound_mix.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <math.h>
#include <stdio.h>

#include "messages.h"
#include "picture.h"

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what) { throw UserError(path + ": " + what); }

}  // namespace

int64_t SamplesIn(double seconds, int rate) { return std::llround(seconds * rate); }

std::unique_ptr<SoundDecoder> SoundDecoder::Open(const std::string& path) {
    std::unique_ptr<SoundDecoder> d(new SoundDecoder(path));
    AVFormatContext* opened = nullptr;
    int rc = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
    if (rc < 0) Fail(path, "cannot open: " + AvErrorText(rc));
    d->format_.reset(opened);
    rc = avformat_find_stream_info(opened, nullptr);
    if (rc < 0) Fail(path, "cannot read: " + AvErrorText(rc));
    const AVCodec* codec = nullptr;
    d->stream_ = av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (d->stream_ == AVERROR_STREAM_NOT_FOUND) return nullptr;
    if (d->stream_ < 0 || !codec) {
        Warn(path + ": its sound cannot be decoded; it counts as silence");
        return nullptr;
    }
    for (unsigned i = 0; i < opened->nb_streams; ++i)
        if (static_cast<int>(i) != d->stream_) opened->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = opened->streams[d->stream_];
    d->decoder_.reset(avcodec_alloc_context3(codec));
    d->packet_.reset(av_packet_alloc());
    d->frame_.reset(av_frame_alloc());
    if (!d->decoder_ || !d->packet_ || !d->frame_) Fail(path, "out of memory");
    avcodec_parameters_to_context(d->decoder_.get(), stream->codecpar);
    d->decoder_->pkt_timebase = stream->time_base;
    rc = avcodec_open2(d->decoder_.get(), codec, nullptr);
    if (rc < 0) Fail(path, "cannot open its sound decoder: " + AvErrorText(rc));
    if (d->decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int n = d->decoder_->ch_layout.nb_channels;
        av_channel_layout_uninit(&d->decoder_->ch_layout);
        av_channel_layout_default(&d->decoder_->ch_layout, n);
    }
    // The first frame tells where the sound starts.
    if (!d->Decode(d->frame_.get())) return nullptr;
    d->havePending_ = true;
    const int64_t ts = d->frame_->best_effort_timestamp;
    d->startSeconds_ = ts == AV_NOPTS_VALUE ? 0 : ts * av_q2d(stream->time_base);
    return d;
}

bool SoundDecoder::Decode(AVFrame* into) {
    while (!drained_) {
        int rc = avcodec_receive_frame(decoder_.get(), into);
        if (rc == 0) return true;
        if (rc == AVERROR_EOF || (rc == AVERROR(EAGAIN) && flushing_)) {
            drained_ = true;
            break;
        }
        if (rc != AVERROR(EAGAIN)) Fail(path_, "cannot decode its sound: " + AvErrorText(rc));
        rc = av_read_frame(format_.get(), packet_.get());
        if (rc < 0) {
            if (rc != AVERROR_EOF) Warn(path_ + ": cannot read its sound to the end: " + AvErrorText(rc));
            flushing_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            const double at = packet_->pts == AV_NOPTS_VALUE
                                  ? 0
                                  : packet_->pts * av_q2d(format_->streams[stream_]->time_base);
            rc = avcodec_send_packet(decoder_.get(), packet_.get());
            if (rc < 0 && rc != AVERROR(EAGAIN) && ++damageReports_ <= 5)
                Warn(path_ + ": damaged sound at " + SecondsText(at) + ": " + AvErrorText(rc));
        }
        av_packet_unref(packet_.get());
    }
    return false;
}

AVFrame* SoundDecoder::Next() {
    if (havePending_) {
        havePending_ = false;
        return frame_.get();
    }
    av_frame_unref(frame_.get());
    return Decode(frame_.get()) ? frame_.get() : nullptr;
}

SoundMix::SoundMix(const SoundFormat& format, SoundPart a, SoundPart b, int64_t fadeSamples)
    : format_(format), mixed_(av_frame_alloc()) {
    parts_[0] = std::move(a);
    parts_[1] = std::move(b);
    graph_.reset(avfilter_graph_alloc());
    if (!graph_ || !mixed_) throw UserError("out of memory");
    // Sound filters do not slice: no thread pool (by default a graph has a
    // thread per core, whatever --jobs says).
    graph_->nb_threads = 1;
    const std::string layout = format.channels == 1 ? "mono" : "stereo";
    const std::string common = "aformat=sample_fmts=fltp:sample_rates=" + std::to_string(format.sampleRate) +
                               ":channel_layouts=" + layout;
    std::string description;
    std::vector<AVFilterContext*> sources;
    for (int i = 0; i < 2; ++i) {
        SoundPart& part = parts_[i];
        const std::string label = i == 0 ? "a" : "b";
        const std::string length = std::to_string(part.samples);
        if (!part.sound) {
            description += "anullsrc=r=" + std::to_string(format.sampleRate) + ":cl=" + layout + "," + common +
                           ",atrim=end_sample=" + length + "[" + label + "];";
            continue;
        }
        const AVCodecContext* d = part.sound->decoder();
        char layoutName[128] = "stereo";
        av_channel_layout_describe(&d->ch_layout, layoutName, sizeof layoutName);
        char args[512];
        snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", d->sample_rate,
                 d->sample_rate, av_get_sample_fmt_name(d->sample_fmt), layoutName);
        const std::string name = "sound" + label;
        int rc = avfilter_graph_create_filter(&sources_[i], avfilter_get_by_name("abuffer"), name.c_str(), args,
                                              nullptr, graph_.get());
        if (rc < 0) throw UserError("cannot set up the sound mix: " + AvErrorText(rc));
        sources.push_back(sources_[i]);
        ended_[i] = false;
        // Sound that starts after its pictures is delayed by silence; sound
        // that starts before them is cut.
        const int64_t lead = SamplesIn(part.sound->startSeconds() - part.videoStart, format.sampleRate);
        std::string align;
        if (lead > 0) align = ",adelay=delays=" + std::to_string(lead) + "S:all=1";
        if (lead < 0) align = ",atrim=start_sample=" + std::to_string(-lead);
        description += "[" + name + "]aresample=" + std::to_string(format.sampleRate) + "," + common + align +
                       ",atrim=end_sample=" + length + ",apad=whole_len=" + length + "[" + label + "];";
    }
    description += "[a][b]acrossfade=ns=" + std::to_string(fadeSamples) + ":c1=tri:c2=tri," + common + "[mix]";
    int rc = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "mix", nullptr, nullptr,
                                          graph_.get());
    if (rc >= 0) rc = LinkFilterGraph(graph_.get(), sources.data(), static_cast<int>(sources.size()), sink_, description);
    if (rc < 0) throw UserError("cannot set up the sound mix (" + description + "): " + AvErrorText(rc));
}

void SoundMix::Feed() {
    // Feed the input the filters have asked for most.
    int pick = -1;
    unsigned most = 0;
    for (int i = 0; i < 2; ++i) {
        if (ended_[i]) continue;
        const unsigned asked = av_buffersrc_get_nb_failed_requests(sources_[i]);
        if (pick < 0 || asked > most) pick = i, most = asked;
    }
    if (pick < 0) throw UserError("the sound mix stopped short");
    AVFrame* frame = parts_[pick].sound->Next();
    int rc;
    if (!frame) {
        ended_[pick] = true;
        rc = av_buffersrc_add_frame_flags(sources_[pick], nullptr, 0);
    } else {
        frame->pts = fed_[pick];
        fed_[pick] += frame->nb_samples;
        rc = av_buffersrc_add_frame_flags(sources_[pick], frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    }
    if (rc < 0) throw UserError("cannot mix the sound: " + AvErrorText(rc));
}

bool SoundMix::Pull() {
    for (;;) {
        av_frame_unref(mixed_.get());
        const int rc = av_buffersink_get_frame(sink_, mixed_.get());
        if (rc >= 0) return true;
        if (rc == AVERROR_EOF) return false;
        if (rc != AVERROR(EAGAIN)) throw UserError("cannot mix the sound: " + AvErrorText(rc));
        Feed();
    }
}

void SoundMix::WriteUntil(double seconds, const std::vector<MediaOutput*>& outputs) {
    const int64_t until = seconds < 0 ? INT64_MAX : SamplesIn(seconds, format_.sampleRate);
    while (!done_ && written_ < until) {
        if (!Pull()) {
            done_ = true;
            break;
        }
        for (MediaOutput* out : outputs) out->WriteAudio(mixed_.get());
        written_ += mixed_->nb_samples;
    }
}
