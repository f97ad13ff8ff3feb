// A job's inputs: every one probed before any work (so that a missing,
// unreadable or too short input stops the job before a frame is written),
// then opened in turn as the output reaches it, two at most at a time.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "frame_source.h"
#include "input_facts.h"
#include "sound_decoder.h"
#include "transition_settings.h"

class JobInputs {
public:
    // Probes `paths` in order: each is opened (its first picture decoded,
    // its sound's first frame too when `sound`) and closed again, but for
    // the first (and a pair's second), which the job starts on. Throws
    // UserError naming the file, and its place in a job of more than two.
    JobInputs(const std::vector<std::string>& paths, const TransitionSettings& s, bool sound);
    // Two sources made by the caller (the demo's pictures), kept by it.
    JobInputs(FrameSource& a, FrameSource& b, const TransitionSettings& s, bool sound);

    size_t size() const { return facts_.size(); }
    const std::vector<InputFacts>& facts() const { return facts_; }

    // Input `i`, opened if it is not open; the input two before it, which
    // shared its slot, is closed. Its slot (0 or 1, i % 2) is where the
    // output lanes keep its fitter.
    FrameSource& Open(size_t i);
    static int SlotOf(size_t i) { return static_cast<int>(i % 2); }
    // Starts opening input `i` (and its sound) on a thread of its own, for
    // Open(i) to take, when its slot is free: the output shows the input
    // before it alone meanwhile, so the roll into it does not wait.
    void Prefetch(size_t i);
    // Closes input `i` once the output is past it (a borrowed one stays).
    void Close(size_t i);
    // Input `i`'s sound decoder (null when it has none), opened unless the
    // probe left it open.
    std::unique_ptr<SoundDecoder> TakeSound(size_t i);

private:
    struct Slot {
        std::unique_ptr<FrameSource> owned;
        FrameSource* source = nullptr;
        size_t index = 0;
        std::unique_ptr<SoundDecoder> sound;  // left open by the probe
    };
    struct Opened {
        std::unique_ptr<FrameSource> source;
        std::unique_ptr<SoundDecoder> sound;
    };
    void ProbeSound(size_t i, FrameSource& source, Slot* keep);
    Opened OpenInput(size_t i) const;

    std::vector<std::string> paths_;
    std::vector<InputFacts> facts_;
    TransitionSettings settings_;
    bool wantSound_ = false;
    Slot slots_[2];
    size_t pendingIndex_ = 0;
    std::future<Opened> pending_;  // a Prefetch under way; waited for before the slots go
};

// The facts of an open source (its sound not probed).
InputFacts FactsOf(const FrameSource& source);
