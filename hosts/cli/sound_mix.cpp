/*
 * Lines up, resamples and crossfades two sounds in one FFmpeg filter graph, and writes the result
 * as far as the caller asks. The constructor builds the graph from a text description; after that
 * the sink drives the work. WriteUntil calls Pull, which asks the sink for a frame and calls Feed
 * whenever the graph lacks input, and Feed passes one decoder frame to one source. The count of
 * samples written carries over from one WriteUntil to the next.
 */
#include "sound_mix.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <math.h>
#include <stdio.h>

#include "errors.h"
#include "messages.h"

int64_t SamplesIn(double seconds, int rate) { return std::llround(seconds * rate); }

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
        // Silence comes from inside the graph, so this part has no source to feed: its ended_
        // stays true and Feed passes it over.
        if (!part.sound) {
            description += "anullsrc=r=" + std::to_string(format.sampleRate) + ":cl=" + layout + "," + common +
                           ",atrim=end_sample=" + length + "[" + label + "];";
            continue;
        }
        const SoundDecoder& d = *part.sound;
        char layoutName[128] = "stereo";
        av_channel_layout_describe(&d.layout(), layoutName, sizeof layoutName);
        char args[512];
        // A time base of one sample lets Feed use its running sample count as the time stamp.
        snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", d.sampleRate(),
                 d.sampleRate(), av_get_sample_fmt_name(d.sampleFormat()), layoutName);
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
        // Folded down to fewer channels by the standard weights (BS.775:
        // centre and surrounds at -3 dB), scaled so that no sum can pass
        // full scale.
        const std::string fold = d.channels() > format.channels ? ":rematrix_maxval=1" : "";
        // Resampling comes first because the lead and length count samples at the output's rate.
        // Cutting and padding then give the part its exact length: the crossfade sits at the end
        // of A's part, so a short one would pull the fade and all of B's sound forward.
        description += "[" + name + "]aresample=" + std::to_string(format.sampleRate) + fold + "," + common + align +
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
    // The sink still wants input though both parts have ended.
    if (pick < 0) throw UserError("the sound mix stopped short");
    AVFrame* frame = parts_[pick].sound->Next();
    int rc;
    if (!frame) {
        ended_[pick] = true;
        // A null frame tells the source that its sound is over, which lets the filters finish.
        rc = av_buffersrc_add_frame_flags(sources_[pick], nullptr, 0);
    } else {
        // Stamped anew by sample count, since the decoder's own stamps are in another time base
        // and its silence has none set.
        frame->pts = fed_[pick];
        fed_[pick] += frame->nb_samples;
        // The decoder owns the frame and reuses it, so the graph takes a reference of its own.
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

// `seconds` counts from the start of the mix, not from the last call. Frames are written whole, so
// the sound can run past that point by part of a frame, which the next call takes into account.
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
