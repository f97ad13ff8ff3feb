// Which frames the output is made of: each input in turn at the output's
// rate, a roll between each one and the next while both show.
#pragma once

#include <string>
#include <vector>

#include "input_facts.h"
#include "transition_settings.h"

// The output frames an input shows in, its rolls included: frame k of the
// output shows the input at (k - first) / fps seconds from its start.
struct TimelineInput {
    int first = 0;
    int frames = 0;
};

// A stretch of the output: one input alone, or a roll from `input` to
// `input + 1`. Segments follow each other without gaps, from frame 0 on.
struct TimelineSegment {
    enum class Kind { Input, Roll };
    Kind kind = Kind::Input;
    int first = 0;     // its first output frame
    int frames = 0;    // at least 1 (a roll: at least 2)
    int input = 0;     // the input shown; for a roll, the one rolled off
    int roll = -1;     // a roll's number, counted from 0 (its look: TransitionSettings::Roll)
    double from = 0;   // seconds into `input` at `first`
    double to = 0;     // a roll's: seconds into `input + 1` at `first` (0: it starts there)
};

struct Timeline {
    AVRational rate{25, 1};
    double fps = 25;
    std::vector<TimelineInput> inputs;      // one for each input, in order
    std::vector<TimelineSegment> segments;  // in order: input, roll, input, ..., input
    int total() const { return segments.empty() ? 0 : segments.back().first + segments.back().frames; }
    // Seconds into `input` at output frame `frame`.
    double SecondsOf(int input, int frame) const { return (frame - inputs[input].first) / fps; }
    // Roll `r`'s segment.
    const TimelineSegment& RollSegment(int r) const;
};

// The timeline `s` asks for of `inputs` (two or more). A clip plays whole,
// its roll out ending with it; a picture stands alone for its hold between
// its rolls. Throws UserError when a roll does not fit in its clips (too
// long, past a clip's end, too few frames at the rate, two rolls
// overlapping in a short clip), naming the clip and, in a job of more than
// two, its place.
Timeline PlanTimeline(const std::vector<InputFacts>& inputs, const TransitionSettings& s);

// The input whose rate and frame the output takes: the first clip, else
// the first animated picture (GIF, APNG, WebP), else the first picture.
size_t LeadingInput(const std::vector<InputFacts>& inputs);

// Frames in a transition of `seconds` at `fps`: rounded, at least 2.
int TransitionFrameCount(double seconds, double fps);

// The timeline as -v info shows it: each input's span in the output and
// each roll's start, one line each.
std::vector<std::string> TimelineLines(const Timeline& t, const std::vector<InputFacts>& inputs);
