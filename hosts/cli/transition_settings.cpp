/*
 * Refuses option values out of range with a UsageError that quotes the value, stopping at the
 * first bad one.
 */
#include "transition_settings.h"

#include <math.h>

#include <sstream>

#include "errors.h"

std::string OptionSeconds(double s) {
    std::ostringstream out;
    out << s << " s";
    return out.str();
}

void CheckSettings(const TransitionSettings& s) {
    // Written as !(x > 0) so that NaN, which fails every comparison, is refused too; isfinite
    // catches infinity.
    if (!(s.duration > 0) || !std::isfinite(s.duration))
        throw UsageError("--duration " + OptionSeconds(s.duration) + ": the transition must last more than 0 seconds");
    if (s.offset && (!(*s.offset >= 0) || !std::isfinite(*s.offset)))
        throw UsageError("--offset " + OptionSeconds(*s.offset) + ": must be 0 or more");
    // The denominator is checked before av_q2d divides by it; 30000/1001 gives about 29.97 and
    // passes.
    if (s.fps && (s.fps->num <= 0 || s.fps->den <= 0 || av_q2d(*s.fps) > 1000))
        throw UsageError("--fps " + std::to_string(s.fps->num) + "/" + std::to_string(s.fps->den) +
                         ": must be above 0 and at most 1000");
    if (s.jobs < 0 || s.jobs > kMostJobs)
        throw UsageError("--jobs " + std::to_string(s.jobs) + ": must be 0 to " + std::to_string(kMostJobs) +
                         " (0: one per core)");
}
