/*
 * Mixes the output's sound in chunks of planar float and hands each chunk to every writer.
 * JoinSound::WriteUntil moves one position, written_, forward: it opens each input's Stream as its
 * span is reached, drops it once the span has ended, crossfades where two overlap and lays the
 * music on top. A Stream wraps one decoder in a filter graph and pulls from it only as many
 * samples as are asked for. Streams are read strictly forward, so calls to WriteUntil have to
 * follow the output's time.
 */
#include "join_sound.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "errors.h"

// Rounds to the nearest sample, so 1.001 s at 44100 gives 44144. Negative times work too, which
// the Stream constructor needs for sound that starts before its pictures.
int64_t SamplesIn(double seconds, int rate) { return std::llround(seconds * rate); }

namespace {

// Also the size of the scratch buffers and of out_, so no chunk may be longer.
constexpr int kChunk = 1024;  // samples written at a time

// Any count other than 1 is taken as stereo, so the output's format is expected to have one or two
// channels.
std::string LayoutName(int channels) { return channels == 1 ? "mono" : "stereo"; }

}  // namespace

// A decoder's sound through aresample and aformat (to the output's rate,
// channels and planar float), lined up with its pictures (`videoStart`)
// and cut or padded to `samples` when `samples` is not negative.
class JoinSound::Stream {
public:
    Stream(const SoundFormat& format, std::unique_ptr<SoundDecoder> sound, double videoStart, int64_t samples)
        : format_(format), sound_(std::move(sound)), frame_(av_frame_alloc()) {
        graph_.reset(avfilter_graph_alloc());
        if (!graph_ || !frame_) throw UserError("out of memory");
        graph_->nb_threads = 1;
        const SoundDecoder& d = *sound_;
        char layoutName[128] = "stereo";
        av_channel_layout_describe(&d.layout(), layoutName, sizeof layoutName);
        char args[512];
        // One tick of the time base is one sample, which lets Pull stamp frames with a plain count
        // of samples.
        snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", d.sampleRate(),
                 d.sampleRate(), av_get_sample_fmt_name(d.sampleFormat()), layoutName);
        int rc = avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "sound", args, nullptr,
                                              graph_.get());
        if (rc >= 0)
            rc = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                              graph_.get());
        if (rc < 0) throw UserError("cannot set up the sound: " + AvErrorText(rc));
        // The same steps as a pair's sound mix takes for each input: sound
        // that starts after its pictures is delayed by silence, sound that
        // starts before them is cut; more channels are folded down by the
        // standard weights, scaled so that no sum can pass full scale.
        const std::string common = "aformat=sample_fmts=fltp:sample_rates=" + std::to_string(format.sampleRate) +
                                   ":channel_layouts=" + LayoutName(format.channels);
        std::string align;
        // The shift comes after the conversion, so it counts samples at the output's rate: at
        // 48000, sound starting 0.5 s late gets 24000 samples of silence, and sound starting 0.25
        // s early loses 12000. The second atrim and apad then bring the shifted sound to exactly
        // `samples`. A negative `samples` skips all this, so that music ends where its track ends
        // and can be looped.
        if (samples >= 0) {
            const int64_t lead = SamplesIn(d.startSeconds() - videoStart, format.sampleRate);
            if (lead > 0) align = ",adelay=delays=" + std::to_string(lead) + "S:all=1";
            if (lead < 0) align = ",atrim=start_sample=" + std::to_string(-lead);
            const std::string length = std::to_string(samples);
            align += ",atrim=end_sample=" + length + ",apad=whole_len=" + length;
        }
        const std::string fold = d.channels() > format.channels ? ":rematrix_maxval=1" : "";
        const std::string description =
            "[sound]aresample=" + std::to_string(format.sampleRate) + fold + "," + common + align + "[out]";
        rc = LinkFilterChain(graph_.get(), source_, sink_, description);
        if (rc < 0) throw UserError("cannot set up the sound (" + description + "): " + AvErrorText(rc));
    }

    // Copies the next `count` samples of each channel into `into` from
    // `offset` on, silence past the end: the samples the stream still had.
    int Read(std::vector<std::vector<float>>& into, int offset, int count) {
        int done = 0;
        while (done < count) {
            // A filtered frame can outlast one call: used_ and have_ remember where the next Read
            // goes on in it, and a new one is pulled only when it is used up.
            if (have_ == 0 && !Pull()) break;
            const int take = std::min(count - done, have_);
            for (int c = 0; c < format_.channels; ++c) {
                const float* from = reinterpret_cast<const float*>(frame_->extended_data[c]) + used_;
                std::copy(from, from + take, into[c].begin() + offset + done);
            }
            used_ += take;
            have_ -= take;
            done += take;
        }
        // With 300 samples left and 1024 asked for, 724 zeros follow and 300 is returned;
        // WriteUntil takes a short count from the music as the track's end.
        for (int c = 0; c < format_.channels; ++c)
            std::fill(into[c].begin() + offset + done, into[c].begin() + offset + count, 0.0f);
        return done;
    }

private:
    // Takes what the graph has ready and feeds it one decoded frame only when it asks for more, so
    // little sound is held at a time. Returns false once the graph is drained, and from then on
    // without touching it.
    bool Pull() {
        if (ended_) return false;
        for (;;) {
            // Drops the samples that Read was using, so this may run only when have_ is 0.
            av_frame_unref(frame_.get());
            const int rc = av_buffersink_get_frame(sink_, frame_.get());
            if (rc >= 0) {
                used_ = 0;
                have_ = frame_->nb_samples;
                if (have_ > 0) return true;
                continue;
            }
            if (rc != AVERROR_EOF && rc != AVERROR(EAGAIN)) throw UserError("cannot mix the sound: " + AvErrorText(rc));
            // EAGAIN after the end has been signalled can bring nothing more, so it counts as the
            // end too; feeding on would never finish.
            if (rc == AVERROR_EOF || fedEnded_) {
                ended_ = true;
                return false;
            }
            AVFrame* next = sound_->Next();
            int added;
            if (!next) {
                fedEnded_ = true;
                // A null frame tells the graph that the input is over, so that the filters release
                // what they hold and apad adds its silence.
                added = av_buffersrc_add_frame_flags(source_, nullptr, 0);
            } else {
                // Stamps are counted from the samples fed, whatever the decoder set, so the graph
                // sees sound without gaps or overlaps. KEEP_REF leaves the decoder its own
                // reference to the frame.
                next->pts = fed_;
                fed_ += next->nb_samples;
                added = av_buffersrc_add_frame_flags(source_, next, AV_BUFFERSRC_FLAG_KEEP_REF);
            }
            if (added < 0) throw UserError("cannot mix the sound: " + AvErrorText(added));
        }
    }

    SoundFormat format_;
    std::unique_ptr<SoundDecoder> sound_;
    FilterGraphPtr graph_;
    // Both filter contexts belong to graph_ and are freed with it.
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    FramePtr frame_;
    int used_ = 0, have_ = 0;  // of frame_'s samples
    int64_t fed_ = 0;
    // fedEnded_: the decoder is finished but the graph may still hold sound. ended_: the graph is
    // drained as well.
    bool fedEnded_ = false, ended_ = false;
};

std::unique_ptr<SoundDecoder> OpenMusic(const std::string& path, const InputRules& rules, bool report) {
    std::unique_ptr<SoundDecoder> d = SoundDecoder::Open(path, rules, -1, report);
    if (!d) Fail(path, "--audio: holds no sound to lay under the output");
    return d;
}

JoinSound::JoinSound(const SoundFormat& format, std::vector<SoundSpan> spans, int64_t total, JobInputs& inputs,
                     const std::string& musicPath, MusicMix mix, const InputRules& rules)
    : format_(format), spans_(std::move(spans)), total_(total), inputs_(inputs), mix_(mix), musicPath_(musicPath),
      rules_(rules), out_(av_frame_alloc()) {
    if (!out_) throw UserError("out of memory");
    out_->format = AV_SAMPLE_FMT_FLTP;
    // One frame serves every chunk; it is allocated at full size here, and WriteUntil shortens
    // nb_samples when a chunk is smaller.
    out_->sample_rate = format.sampleRate;
    out_->nb_samples = kChunk;
    av_channel_layout_default(&out_->ch_layout, format.channels);
    if (av_frame_get_buffer(out_.get(), 0) < 0) throw UserError("out of memory");
    for (auto& s : scratch_) s.assign(static_cast<size_t>(format.channels), std::vector<float>(kChunk));
    musicSamples_.assign(static_cast<size_t>(format.channels), std::vector<float>(kChunk));
    if (!musicPath_.empty()) {
        music_ = std::make_unique<Stream>(format_, OpenMusic(musicPath_, rules_, false), 0.0, -1);
        // One second, or a third of an output shorter than three: 2 s at 48000 fades over 32000
        // samples. A total under 3 gives 0, and as the samples left never fall below that, the
        // fade and its division are skipped.
        fadeSamples_ = std::min<int64_t>(format.sampleRate, total / 3);
    }
}

// Defined here because destroying the Stream pointers needs the complete class, which the header
// only declares.
JoinSound::~JoinSound() = default;

void JoinSound::WriteUntil(double seconds, const std::vector<MediaOutput*>& outputs) {
    // Chunks are not cut at this point, so the sound may run up to a chunk less one sample past
    // it. A time already passed writes nothing.
    const int64_t until = std::min(total_, seconds < 0 ? total_ : SamplesIn(seconds, format_.sampleRate));
    // When the music replaces the inputs' sound, their spans are still followed but no decoder is
    // taken for them.
    const bool inputsHeard = mix_ == MusicMix::Over || musicPath_.empty();
    while (written_ < until) {
        const int64_t at = written_;
        // The inputs whose sound covers `at`: opened as it is reached,
        // closed past its end.
        auto ended = [&](const Live& l) { return spans_[l.index].first + spans_[l.index].samples <= at; };
        // remove_if keeps the order, so live_[0] is always the earlier input, which the crossfade
        // below depends on.
        live_.erase(std::remove_if(live_.begin(), live_.end(), ended), live_.end());
        while (next_ < spans_.size() && spans_[next_].first <= at) {
            Live l;
            l.index = next_;
            if (inputsHeard) {
                std::unique_ptr<SoundDecoder> d = inputs_.TakeSound(next_);
                if (d)
                    l.stream = std::make_unique<Stream>(format_, std::move(d), inputs_.facts()[next_].startSeconds,
                                                        spans_[next_].samples);
            }
            live_.push_back(std::move(l));
            ++next_;
        }
        // A chunk ends where a part starts or ends.
        int64_t end = std::min(at + kChunk, total_);
        // With `at` 10000 and the next span at 10500, the chunk is 500 samples. Ending at each
        // boundary means that the set of live inputs is the same for the whole chunk.
        if (next_ < spans_.size()) end = std::min(end, spans_[next_].first);
        for (const Live& l : live_) end = std::min(end, spans_[l.index].first + spans_[l.index].samples);
        const int count = static_cast<int>(end - at);
        // A span that is over as soon as it is opened, such as one of no samples, would leave the
        // position where it is and the loop without an end.
        if (count <= 0) throw UserError("the sound mix stopped short");

        // Each live stream is read for every chunk, which keeps it in step with written_. An input
        // without a stream gives zeros, so its neighbour still fades against silence.
        for (size_t k = 0; k < live_.size() && k < 2; ++k) {
            if (live_[k].stream)
                live_[k].stream->Read(scratch_[k], 0, count);
            else
                for (auto& ch : scratch_[k]) std::fill(ch.begin(), ch.begin() + count, 0.0f);
        }
        if (music_) {
            // The track again from its start where it ends before the output.
            int got = music_->Read(musicSamples_, 0, count);
            // A track shorter than the chunk is opened several times: 300 samples fill 1024 as
            // 300, 300, 300 and 124. A fresh pass that gives nothing sets musicEmpty_, which ends
            // the loop; Read has already filled the rest with silence.
            while (got < count && !musicEmpty_) {
                music_ = std::make_unique<Stream>(format_, OpenMusic(musicPath_, rules_, false), 0.0, -1);
                const int more = music_->Read(musicSamples_, got, count - got);
                musicEmpty_ = more == 0;
                got += more;
            }
        }
        for (int c = 0; c < format_.channels; ++c) {
            float* d = reinterpret_cast<float*>(out_->extended_data[c]);
            if (!inputsHeard || live_.empty()) {
                std::fill(d, d + count, 0.0f);
            } else if (live_.size() == 1) {
                std::copy(scratch_[0][c].begin(), scratch_[0][c].begin() + count, d);
            } else {
                // acrossfade's triangular curves over the overlap: the
                // first input's gain falls from 1, the second's rises from
                // 0, in double as FFmpeg computes them.
                const SoundSpan& second = spans_[live_[1].index];
                const SoundSpan& first = spans_[live_[0].index];
                // The overlap's length: a first part ending at 48000 and a second starting at
                // 36000 give 12000. Over it j runs from 0 to 11999, gain0 from 11999/12000 to 0
                // and gain1 from 0 to 11999/12000.
                const int64_t range = first.first + first.samples - second.first;
                const float* s0 = scratch_[0][c].data();
                const float* s1 = scratch_[1][c].data();
                for (int i = 0; i < count; ++i) {
                    const int64_t j = at + i - second.first;
                    const double r = static_cast<double>(range);
                    const double gain0 = std::clamp(1.0 * static_cast<double>(range - 1 - j) / r, 0.0, 1.0);
                    const double gain1 = std::clamp(1.0 * static_cast<double>(j) / r, 0.0, 1.0);
                    d[i] = static_cast<float>(s0[i] * gain0 + s1[i] * gain1);
                }
            }
            if (music_) {
                const float* m = musicSamples_[c].data();
                for (int i = 0; i < count; ++i) {
                    // Runs down to 1 at the very last sample. With a fade of 48000 samples, 24000
                    // left gives a gain of 0.5.
                    const int64_t left = total_ - (at + i);
                    const double gain =
                        left < fadeSamples_ ? static_cast<double>(left) / static_cast<double>(fadeSamples_) : 1.0;
                    // Two sounds at full level can add up past full scale, so the sum is held to
                    // -1 to 1.
                    const double v = d[i] + m[i] * gain;
                    d[i] = static_cast<float>(std::clamp(v, -1.0, 1.0));
                }
            }
        }
        out_->nb_samples = count;
        // The same buffer is filled again for the next chunk, so an output must not count on these
        // samples once WriteAudio has returned.
        for (MediaOutput* o : outputs) o->WriteAudio(out_.get());
        out_->nb_samples = kChunk;
        written_ = end;
    }
}
