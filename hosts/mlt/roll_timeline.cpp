#include "hosts/mlt/roll_timeline.h"

#include <algorithm>

namespace {

// A stretch of frames [start, end] where a track shows something without a
// break, in the track's own frame numbers.
struct Run {
    bool found = false;
    mlt_position start = 0, end = 0;
};

// Tracks nest (Kdenlive makes each track a tractor of two playlists); a
// bound on the depth keeps a malformed graph from recursing for ever.
constexpr int kMaxDepth = 8;

Run RunAt(mlt_producer producer, mlt_position position, int depth);

// In a playlist: the clips on either side of the one at `position`, up to
// the nearest blanks, are one run (a cut from one clip to the next is the
// track going on).
Run PlaylistRunAt(mlt_playlist playlist, mlt_position position) {
    const int count = mlt_playlist_count(playlist);
    const int at = mlt_playlist_get_clip_index_at(playlist, position);
    if (at < 0 || at >= count || mlt_playlist_is_blank(playlist, at)) return {};
    int first = at, last = at;
    while (first > 0 && !mlt_playlist_is_blank(playlist, first - 1)) --first;
    while (last + 1 < count && !mlt_playlist_is_blank(playlist, last + 1)) ++last;
    mlt_playlist_clip_info head, tail;
    if (mlt_playlist_get_clip_info(playlist, &head, first) || mlt_playlist_get_clip_info(playlist, &tail, last))
        return {};
    Run run{true, head.start, tail.start + tail.frame_count - 1};
    if (position < run.start || position > run.end) return {};
    return run;
}

// In a multitrack: what any of its tracks shows there, joined.
Run MultitrackRunAt(mlt_multitrack multitrack, mlt_position position, int depth) {
    Run joined;
    const int tracks = mlt_multitrack_count(multitrack);
    for (int i = 0; i < tracks; ++i) {
        const Run r = RunAt(mlt_multitrack_track(multitrack, i), position, depth + 1);
        if (!r.found) continue;
        if (!joined.found)
            joined = r;
        else
            joined.start = std::min(joined.start, r.start), joined.end = std::max(joined.end, r.end);
    }
    return joined;
}

Run RunAt(mlt_producer producer, mlt_position position, int depth) {
    if (producer == nullptr || depth > kMaxDepth || position < 0) return {};
    if (mlt_producer_is_cut(producer)) {
        // A cut shows its parent's frames [in, out] as its 0 .. out - in.
        const mlt_position in = mlt_producer_get_in(producer), out = mlt_producer_get_out(producer);
        if (position > out - in) return {};
        Run r = RunAt(mlt_producer_cut_parent(producer), position + in, depth + 1);
        if (!r.found) return {};
        r.start = std::max(r.start, in) - in;
        r.end = std::min(r.end, out) - in;
        return r;
    }
    switch (mlt_service_identify(MLT_PRODUCER_SERVICE(producer))) {
        case mlt_service_playlist_type:
            return PlaylistRunAt(reinterpret_cast<mlt_playlist>(producer), position);
        case mlt_service_tractor_type:
            return MultitrackRunAt(mlt_tractor_multitrack(reinterpret_cast<mlt_tractor>(producer)), position, depth);
        case mlt_service_multitrack_type:
            return MultitrackRunAt(reinterpret_cast<mlt_multitrack>(producer), position, depth);
        default: {
            // Any other producer shows its frames from 0 to its length.
            const mlt_position length = mlt_producer_get_playtime(producer);
            if (position >= length) return {};
            return Run{true, 0, length - 1};
        }
    }
}

// The multitrack the transition's frames come from: the services it is
// connected to, followed down to the tractor's tracks.
mlt_multitrack MultitrackOf(mlt_transition transition) {
    mlt_service service = transition->producer;
    for (int i = 0; service != nullptr && i < 256; ++i) {
        if (mlt_service_identify(service) == mlt_service_multitrack_type) return reinterpret_cast<mlt_multitrack>(service);
        service = mlt_service_producer(service);
    }
    return nullptr;
}

}  // namespace

RollOverlap RollOverlapAt(mlt_transition transition, mlt_position position) {
    RollOverlap overlap;
    mlt_multitrack multitrack = MultitrackOf(transition);
    if (multitrack == nullptr) return overlap;
    mlt_properties props = MLT_TRANSITION_PROPERTIES(transition);
    const int aTrack = mlt_properties_get_int(props, "a_track"), bTrack = mlt_properties_get_int(props, "b_track");
    const int low = std::max(0, std::min(aTrack, bTrack)), high = std::max(aTrack, bTrack);
    if (high >= mlt_multitrack_count(multitrack) || low == high) return overlap;

    // As MLT does: the lower frame is the first track from the lower one up
    // that shows something there; the upper is the upper track's.
    Run lower, upper = RunAt(mlt_multitrack_track(multitrack, high), position, 0);
    for (int t = low; t < high && !lower.found; ++t) lower = RunAt(mlt_multitrack_track(multitrack, t), position, 0);
    if (!lower.found || !upper.found) return overlap;
    // MLT hands the transition the a_track's frame as A even when a_track is
    // the upper one.
    const Run& a = aTrack <= bTrack ? lower : upper;
    const Run& b = aTrack <= bTrack ? upper : lower;

    overlap.bPlaysFirst = b.start < a.start || (b.start == a.start && b.end < a.end);
    const mlt_position in = mlt_transition_get_in(transition), out = mlt_transition_get_out(transition);
    overlap.in = std::max({a.start, b.start, in});
    overlap.out = out > 0 ? std::min({a.end, b.end, out}) : std::min(a.end, b.end);
    overlap.known = overlap.in <= overlap.out && position >= overlap.in && position <= overlap.out;
    return overlap;
}
