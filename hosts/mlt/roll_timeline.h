// Where the two clips of a roll lie on the timeline, read from the tracks of
// the multitrack the transition is planted on: which of them plays first,
// and the stretch of the transition where both are there.
#pragma once

extern "C" {
#include <framework/mlt.h>
}

struct RollOverlap {
    // The clip on the transition's b_track began (or, beginning together,
    // ends) before the one on its a_track: it is the clip the roll starts
    // from.
    bool bPlaysFirst = false;
    // The frames [in, out] of the transition where both tracks show a clip;
    // `known` is false where the tracks could not be read (the transition
    // is not on a multitrack), and the transition's own in and out hold.
    bool known = false;
    mlt_position in = 0, out = 0;
};

// The overlap of the clips the transition mixes at timeline `position`.
RollOverlap RollOverlapAt(mlt_transition transition, mlt_position position);
