// Which frames the output is made of: A's, the roll's, then B's, at the
// output's rate.
#pragma once

#include "ffmpeg_util.h"
#include "frame_source.h"
#include "transition_settings.h"

// Where the output's frames come from: `lead` frames of A, the `n` frames
// of the roll, then `tail` frames of B.
struct Timeline {
    AVRational rate{25, 1};
    double fps = 25;
    int lead = 0, n = 2, tail = 0;
    int total() const { return lead + n + tail; }
};

// The timeline `s` asks for of A and B. Throws UserError when the roll
// does not fit in the clips (too long, past A's end, too few frames at the
// rate).
Timeline PlanTimeline(const FrameSource& a, const FrameSource& b, const TransitionSettings& s);

// Frames in a transition of `seconds` at `fps`: rounded, at least 2.
int TransitionFrameCount(double seconds, double fps);
