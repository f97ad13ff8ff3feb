#include "timeline.h"

#include <math.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "errors.h"

int TransitionFrameCount(double seconds, double fps) {
    const double n = std::round(seconds * fps);
    return n < 2 ? 2 : static_cast<int>(std::min(n, 1e7));
}

Timeline PlanTimeline(const FrameSource& a, const FrameSource& b, const TransitionSettings& s) {
    if (s.offset && a.still() && b.still())
        throw UserError("--offset: " + a.name() + " and " + b.name() +
                        " are both pictures, so the output is the transition alone; leave --offset out");
    // A clip must hold the whole roll: past its end it would only freeze.
    const double tolerance = 1e-3;
    if (!a.still() && a.duration() > 0) {
        if (s.offset && *s.offset >= a.duration())
            throw UserError("--offset " + OptionSeconds(*s.offset) + ": lies beyond the end of " + a.name() +
                            ", which lasts " + OptionSeconds(a.duration()));
        if (!s.offset && s.duration > a.duration() + tolerance)
            throw UserError("--duration " + OptionSeconds(s.duration) + ": " + a.name() + " lasts only " +
                            OptionSeconds(a.duration()) + ", less than the roll");
        if (s.offset && *s.offset + s.duration > a.duration() + tolerance)
            throw UserError("--offset " + OptionSeconds(*s.offset) + " and --duration " + OptionSeconds(s.duration) +
                            ": the roll would run past the end of " + a.name() + ", which lasts " +
                            OptionSeconds(a.duration()));
    }
    if (!b.still() && b.duration() > 0 && s.duration > b.duration() + tolerance)
        throw UserError("--duration " + OptionSeconds(s.duration) + ": " + b.name() + " lasts only " +
                        OptionSeconds(b.duration()) + ", less than the roll");

    Timeline t;
    // An animated picture plays at its own pace inside 25 to 50 frames a
    // second (GIFs run at 2 or 10 frames a second, or an uneven pace read as
    // 100): its own rate would make the roll a cut.
    auto rateOf = [](const FrameSource& in) {
        const AVRational r = in.frameRate();
        if (!in.animatedPicture()) return r;
        return av_q2d(r) < 25 ? AVRational{25, 1} : av_q2d(r) > 50 ? AVRational{50, 1} : r;
    };
    t.rate = s.fps ? av_make_q(s.fps->num, s.fps->den) : !a.still() ? rateOf(a) : !b.still() ? rateOf(b) : AVRational{25, 1};
    t.fps = av_q2d(t.rate);
    t.n = TransitionFrameCount(s.duration, t.fps);
    const double offset = s.offset ? *s.offset : (a.still() ? 0.0 : std::max(0.0, a.duration() - s.duration));
    t.lead = a.still() && b.still() ? 0 : static_cast<int>(std::lround(offset * t.fps));
    t.tail = b.still() ? 0 : std::max(0, static_cast<int>(std::lround(b.duration() * t.fps)) - t.n);
    // At a low rate the roll's frames (two at the least, on the output's
    // frame grid) can reach past a clip's end: the default roll is moved
    // back to end by A's end; otherwise the rate is what does not fit, and
    // the message says so.
    auto pastEnd = [&](const FrameSource& c, int lastFrame) {
        return !c.still() && c.duration() > 0 && lastFrame / t.fps > c.duration() + tolerance;
    };
    auto tooFew = [&](const FrameSource& c, const std::string& where) {
        std::ostringstream rate;
        rate << t.fps;
        return UserError("--fps " + rate.str() + ": the roll is " + std::to_string(t.n) +
                         " frames at this rate (" + OptionSeconds(t.n / t.fps) + "), more than " + c.name() + " holds" +
                         where + "; use a higher --fps");
    };
    if (pastEnd(a, t.lead + t.n - 1)) {
        const int most = static_cast<int>(std::floor((a.duration() + tolerance) * t.fps)) - (t.n - 1);
        if (s.offset || most < 0) throw tooFew(a, s.offset ? " after the offset" : "");
        t.lead = most;
    }
    if (pastEnd(b, t.n - 1)) throw tooFew(b, "");
    return t;
}
