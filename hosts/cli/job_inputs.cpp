/*
 * Gathers each input's facts by opening it once, then keeps open sources in two slots chosen by
 * the index's parity, so neighbouring inputs can be open together. Prefetch may open an input on
 * another thread, and Open takes that result or opens the input itself, replacing what its slot
 * held. Sound decoders left in a slot are handed out by TakeSound. Errors from opening go through
 * Rethrow, which adds the input's place.
 */
#include "job_inputs.h"

#include "errors.h"

InputFacts FactsOf(const FrameSource& source) {
    InputFacts f;
    f.name = source.name();
    f.still = source.still();
    f.animatedPicture = source.animatedPicture();
    f.shape = source.shape();
    f.colour = source.colour();
    f.frameRate = source.frameRate();
    f.hdr = source.hdrMetadata();
    f.duration = source.duration();
    f.startSeconds = source.startSeconds();
    f.soundPath = source.soundPath();
    return f;
}

namespace {

// A probe's error, with the input's place in a job of more than two:
// "b.mp4 (input 4 of 6): ...".
[[noreturn]] void Rethrow(const UserError& e, const std::string& path, size_t index, size_t count) {
    // A bare throw passes on the exception being handled, so this may be called only from a catch
    // block.
    if (count <= 2) throw;
    const std::string place = "input " + std::to_string(index + 1) + " of " + std::to_string(count);
    const std::string what = e.what();
    // The place goes between name and reason: "b.mp4: cannot open" becomes "b.mp4 (input 4 of 6):
    // cannot open". A message that does not start with the name gets the place in front.
    if (what.compare(0, path.size() + 2, path + ": ") == 0)
        throw UserError(path + " (" + place + "): " + what.substr(path.size() + 2));
    throw UserError(place + ": " + what);
}

}  // namespace

JobInputs::JobInputs(const std::vector<std::string>& paths, const TransitionSettings& s, bool sound)
    : paths_(paths), settings_(s), wantSound_(sound) {
    facts_.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        try {
            std::unique_ptr<FrameSource> source = OpenFileSource(paths[i], s.input);
            facts_.push_back(FactsOf(*source));
            // The job starts on the first input (and a pair on both): kept
            // open. A longer job's second is opened again ahead of its
            // roll, so that the probe holds two inputs open at most.
            Slot* keep = i == 0 || (i == 1 && paths.size() == 2) ? &slots_[i] : nullptr;
            // Needs facts_[i], so the facts are pushed first.
            ProbeSound(i, *source, keep);
            if (keep) {
                // Taken before the move below, which leaves `source` null.
                keep->source = source.get();
                keep->owned = std::move(source);
                keep->index = i;
            }
        } catch (const UserError& e) {
            Rethrow(e, paths[i], i, paths.size());
        }
    }
}

JobInputs::JobInputs(FrameSource& a, FrameSource& b, const TransitionSettings& s, bool sound)
    : settings_(s), wantSound_(sound) {
    FrameSource* both[2] = {&a, &b};
    for (size_t i = 0; i < 2; ++i) {
        paths_.push_back(both[i]->name());
        facts_.push_back(FactsOf(*both[i]));
        ProbeSound(i, *both[i], &slots_[i]);
        // `owned` stays null, which marks the source as borrowed: Close leaves it and Open refuses
        // to replace it.
        slots_[i].source = both[i];
        slots_[i].index = i;
    }
}

void JobInputs::ProbeSound(size_t i, FrameSource& source, Slot* keep) {
    if (!wantSound_ || source.soundPath().empty()) return;
    std::unique_ptr<SoundDecoder> d = SoundDecoder::Open(source.soundPath(), settings_.input, settings_.SoundTrack(i));
    if (!d) return;
    InputFacts& f = facts_[i];
    f.sound = true;
    f.soundRate = d->sampleRate();
    f.soundChannels = d->channels();
    if (keep) keep->sound = std::move(d);
}

JobInputs::Opened JobInputs::OpenInput(size_t i) const {
    Opened o;
    try {
        o.source = OpenFileSource(paths_[i], settings_.input);
        if (facts_[i].sound)
            o.sound = SoundDecoder::Open(facts_[i].soundPath, settings_.input, settings_.SoundTrack(i), false);
    } catch (const UserError& e) {
        Rethrow(e, paths_[i], i, paths_.size());
    }
    return o;
}

void JobInputs::Prefetch(size_t i) {
    if (i >= paths_.size() || pending_.valid()) return;
    const Slot& slot = slots_[SlotOf(i)];
    // In a job of five, input 2 cannot be prefetched until Close(0) has freed slot 0.
    if (slot.source) return;  // open: this input already, or the one it follows in the slot
    pendingIndex_ = i;
    // The thread reads paths_, facts_ and settings_ without a lock, which holds because they do
    // not change after construction.
    pending_ = std::async(std::launch::async, [this, i] { return OpenInput(i); });
}

FrameSource& JobInputs::Open(size_t i) {
    Slot& slot = slots_[SlotOf(i)];
    if (slot.source && slot.index == i) return *slot.source;
    if (slot.source && !slot.owned) throw UserError(facts_[i].name + ": the job's own inputs cannot be reopened");
    // The slot is emptied before the new input opens, so a throw leaves it empty and not pointing
    // at a destroyed source.
    slot.sound.reset();
    slot.source = nullptr;
    slot.owned.reset();
    Opened o;
    // get() rethrows what the thread threw and leaves pending_ invalid, so the next Prefetch can
    // start.
    if (pending_.valid() && pendingIndex_ == i)
        o = pending_.get();
    else
        o = OpenInput(i);
    slot.owned = std::move(o.source);
    slot.sound = std::move(o.sound);
    slot.source = slot.owned.get();
    slot.index = i;
    return *slot.source;
}

void JobInputs::Close(size_t i) {
    Slot& slot = slots_[SlotOf(i)];
    // The slot may already hold a later input: Close(0) after Open(2) does nothing.
    if (slot.index != i || !slot.owned) return;
    slot.sound.reset();
    slot.source = nullptr;
    slot.owned.reset();
}

std::unique_ptr<SoundDecoder> JobInputs::TakeSound(size_t i) {
    if (!facts_[i].sound) return nullptr;
    Slot& slot = slots_[SlotOf(i)];
    // The move leaves the slot's decoder null, so a second call for the same input opens a new
    // one.
    if (slot.index == i && slot.sound) return std::move(slot.sound);
    return SoundDecoder::Open(facts_[i].soundPath, settings_.input, settings_.SoundTrack(i), false);
}
