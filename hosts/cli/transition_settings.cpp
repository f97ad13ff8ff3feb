/*
 * Looks up each roll's, input's and track's setting, falling back to a shared or default value
 * where its list is too short. The lookups return values unchecked; CheckSettings throws
 * UsageError at the first bad one.
 */
#include "transition_settings.h"

#include <math.h>

#include <sstream>

#include "errors.h"

std::string OptionSeconds(double s) {
    // Stream formatting drops trailing zeros: 1.5 gives "1.5 s", not "1.500000 s".
    std::ostringstream out;
    out << s << " s";
    return out.str();
}

RollSettings TransitionSettings::Roll(size_t r) const {
    if (r < rolls.size()) return rolls[r];
    return RollSettings{look, duration};
}

double TransitionSettings::Hold(size_t i, size_t count) const {
    // A lone hold serves every input. With two holds and five inputs, input 3 gets kDefaultHold.
    if (holds.size() == 1) return holds[0];
    if (i < holds.size()) return holds[i];
    return count <= 2 ? 0.0 : kDefaultHold;
}

int TransitionSettings::SoundTrack(size_t i) const { return i < soundTracks.size() ? soundTracks[i] : -1; }

void CheckSettings(const TransitionSettings& s) {
    auto checkDuration = [](double d) {
        // Negated so that NaN, which fails every comparison, is rejected too; isfinite catches
        // infinity.
        if (!(d > 0) || !std::isfinite(d))
            throw UsageError("--duration " + OptionSeconds(d) + ": the transition must last more than 0 seconds");
    };
    checkDuration(s.duration);
    for (const RollSettings& r : s.rolls) checkDuration(r.duration);
    for (double h : s.holds)
        if (!(h >= 0) || !std::isfinite(h)) throw UsageError("--hold " + OptionSeconds(h) + ": must be 0 or more");
    if (s.offset && (!(*s.offset >= 0) || !std::isfinite(*s.offset)))
        throw UsageError("--offset " + OptionSeconds(*s.offset) + ": must be 0 or more");
    // Testing den first keeps av_q2d from dividing by zero.
    if (s.fps && (s.fps->num <= 0 || s.fps->den <= 0 || av_q2d(*s.fps) > 1000))
        throw UsageError("--fps " + std::to_string(s.fps->num) + "/" + std::to_string(s.fps->den) +
                         ": must be above 0 and at most 1000");
    if (s.jobs < 0 || s.jobs > kMostJobs)
        throw UsageError("--jobs " + std::to_string(s.jobs) + ": must be 0 to " + std::to_string(kMostJobs) +
                         " (0: one per core)");
}
