#include "timeline.h"

#include <math.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "errors.h"
#include "messages.h"

int TransitionFrameCount(double seconds, double fps) {
    const double n = std::round(seconds * fps);
    return n < 2 ? 2 : static_cast<int>(std::min(n, 1e7));
}

const TimelineSegment& Timeline::RollSegment(int r) const {
    for (const TimelineSegment& s : segments)
        if (s.kind == TimelineSegment::Kind::Roll && s.roll == r) return s;
    throw UserError("the timeline has no roll " + std::to_string(r));
}

namespace {

constexpr double kTolerance = 1e-3;  // seconds a clip's stated length may be off

// An animated picture plays at its own pace inside 25 to 50 frames a
// second (GIFs run at 2 or 10 frames a second, or an uneven pace read as
// 100): its own rate would make the roll a cut.
AVRational RateOf(const InputFacts& in) {
    const AVRational r = in.frameRate;
    if (!in.animatedPicture) return r;
    return av_q2d(r) < 25 ? AVRational{25, 1} : av_q2d(r) > 50 ? AVRational{50, 1} : r;
}

bool IsClip(const InputFacts& in) { return !in.still && in.duration > 0; }

// The longest frame count that does not overflow the output's frame
// numbers, for a hold or a clip.
int FramesOf(double seconds, double fps, const std::string& what) {
    const double n = std::round(seconds * fps);
    if (!(n < 1e8)) throw UserError(what + ": lasts too long (" + OptionSeconds(seconds) + ")");
    return static_cast<int>(std::max(0.0, n));
}

}  // namespace

size_t LeadingInput(const std::vector<InputFacts>& inputs) {
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!inputs[i].still && !inputs[i].animatedPicture) return i;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!inputs[i].still) return i;
    return 0;
}

Timeline PlanTimeline(const std::vector<InputFacts>& in, const TransitionSettings& s) {
    const size_t count = in.size();
    if (count < 2) throw UsageError("give two inputs or more");
    const bool pair = count == 2;
    auto label = [&](size_t i) { return InputLabel(in[i].name, i, count); };
    if (s.offset && !pair)
        throw UsageError("--offset: applies to a job of two inputs; in a longer one each roll ends with its clip");
    if (s.offset && in[0].still && in[1].still)
        throw UserError("--offset: " + in[0].name + " and " + in[1].name +
                        " are both pictures, so the output is the transition alone; leave --offset out");

    // A clip must hold the whole of each roll: past its end it would only
    // freeze.
    for (size_t r = 0; r + 1 < count; ++r) {
        const InputFacts& a = in[r];
        const InputFacts& b = in[r + 1];
        const double d = s.Roll(r).duration;
        if (IsClip(a)) {
            const bool offset = pair && s.offset;
            if (offset && *s.offset >= a.duration)
                throw UserError("--offset " + OptionSeconds(*s.offset) + ": lies beyond the end of " + a.name +
                                ", which lasts " + OptionSeconds(a.duration));
            if (!offset && d > a.duration + kTolerance)
                throw UserError("--duration " + OptionSeconds(d) + ": " + label(r) + " lasts only " +
                                OptionSeconds(a.duration) + ", less than the roll");
            if (offset && *s.offset + d > a.duration + kTolerance)
                throw UserError("--offset " + OptionSeconds(*s.offset) + " and --duration " + OptionSeconds(d) +
                                ": the roll would run past the end of " + a.name + ", which lasts " +
                                OptionSeconds(a.duration));
        }
        if (IsClip(b) && d > b.duration + kTolerance)
            throw UserError("--duration " + OptionSeconds(d) + ": " + label(r + 1) + " lasts only " +
                            OptionSeconds(b.duration) + ", less than the roll");
    }

    Timeline t;
    // The rate: --fps, else the leading input's, else 25.
    const InputFacts& leading = in[LeadingInput(in)];
    t.rate = s.fps ? av_make_q(s.fps->num, s.fps->den) : !leading.still ? RateOf(leading) : AVRational{25, 1};
    t.fps = av_q2d(t.rate);

    // At a low rate the roll's frames (two at the least, on the output's
    // frame grid) can reach past a clip's end: the default roll is moved
    // back to end by the clip's end; otherwise the rate is what does not
    // fit, and the message says so.
    auto pastEnd = [&](const InputFacts& c, int lastFrame) {
        return IsClip(c) && lastFrame / t.fps > c.duration + kTolerance;
    };
    auto tooFew = [&](size_t i, int n, const std::string& where) {
        std::ostringstream rate;
        rate << t.fps;
        return UserError("--fps " + rate.str() + ": the roll is " + std::to_string(n) + " frames at this rate (" +
                         OptionSeconds(n / t.fps) + "), more than " + label(i) + " holds" + where +
                         "; use a higher --fps");
    };

    // Each input starts where the roll into it starts; a clip's roll out
    // ends with the clip, a picture's starts after its hold.
    t.inputs.resize(count);
    std::vector<int> rollStart(count - 1), rollFrames(count - 1);
    for (size_t i = 0; i < count; ++i) {
        const InputFacts& c = in[i];
        TimelineInput& span = t.inputs[i];
        span.first = i == 0 ? 0 : rollStart[i - 1];
        const int rollIn = i == 0 ? 0 : rollFrames[i - 1];  // frames of the roll into it
        const int hold = c.still ? FramesOf(s.Hold(i, count), t.fps, "--hold") : 0;
        if (i + 1 == count) {
            span.frames = c.still ? rollIn + hold : std::max(rollIn, FramesOf(c.duration, t.fps, c.name));
            break;
        }
        const int n = TransitionFrameCount(s.Roll(i).duration, t.fps);
        int lead;  // frames of this input before its roll out
        if (pair && s.offset && !(c.still && in[1].still))
            lead = static_cast<int>(std::lround(*s.offset * t.fps));
        else if (!c.still)
            lead = static_cast<int>(std::lround(std::max(0.0, c.duration - s.Roll(i).duration) * t.fps));
        else
            lead = rollIn + hold;
        if (pastEnd(c, lead + n - 1)) {
            const int most = static_cast<int>(std::floor((c.duration + kTolerance) * t.fps)) - (n - 1);
            if ((pair && s.offset) || most < 0) throw tooFew(i, n, pair && s.offset ? " after the offset" : "");
            lead = most;
        }
        if (lead < rollIn) {
            // A clip shorter than its two rolls.
            throw UserError("--duration: " + label(i) + " lasts only " + OptionSeconds(c.duration) +
                            ", less than its two rolls (" + OptionSeconds(s.Roll(i - 1).duration) + " in, " +
                            OptionSeconds(s.Roll(i).duration) + " out)");
        }
        if (pastEnd(in[i + 1], n - 1)) throw tooFew(i + 1, n, "");
        rollStart[i] = span.first + lead;
        rollFrames[i] = n;
        span.frames = lead + n;
    }

    // The segments: each input alone between its rolls, and each roll.
    for (size_t i = 0; i < count; ++i) {
        const TimelineInput& span = t.inputs[i];
        const int from = i == 0 ? 0 : rollStart[i - 1] + rollFrames[i - 1];
        const int to = i + 1 == count ? span.first + span.frames : rollStart[i];
        if (to > from) {
            TimelineSegment alone;
            alone.kind = TimelineSegment::Kind::Input;
            alone.first = from;
            alone.frames = to - from;
            alone.input = static_cast<int>(i);
            alone.from = t.SecondsOf(static_cast<int>(i), from);
            t.segments.push_back(alone);
        }
        if (i + 1 == count) break;
        TimelineSegment roll;
        roll.kind = TimelineSegment::Kind::Roll;
        roll.first = rollStart[i];
        roll.frames = rollFrames[i];
        roll.input = static_cast<int>(i);
        roll.roll = static_cast<int>(i);
        roll.from = t.SecondsOf(static_cast<int>(i), roll.first);
        roll.to = 0;
        t.segments.push_back(roll);
    }
    return t;
}

std::vector<std::string> TimelineLines(const Timeline& t, const std::vector<InputFacts>& inputs) {
    std::vector<std::string> lines;
    std::ostringstream head;
    head << "timeline: " << t.total() << " frames at " << t.fps << " fps (" << SecondsText(t.total() / t.fps) << ")";
    lines.push_back(head.str());
    for (const TimelineSegment& s : t.segments) {
        std::ostringstream line;
        const double start = s.first / t.fps, end = (s.first + s.frames) / t.fps;
        if (s.kind == TimelineSegment::Kind::Roll) {
            line << "  roll " << s.roll + 1 << " at " << SecondsText(start) << " to " << SecondsText(end) << " (frames "
                 << s.first << " to " << s.first + s.frames - 1 << "): input " << s.input + 1 << " rolls off at "
                 << SecondsText(s.from) << " into it, input " << s.input + 2 << " shows";
        } else {
            const TimelineInput& span = t.inputs[static_cast<size_t>(s.input)];
            line << "  input " << s.input + 1 << " " << inputs[static_cast<size_t>(s.input)].name << ": shows "
                 << SecondsText(span.first / t.fps) << " to " << SecondsText((span.first + span.frames) / t.fps)
                 << ", alone " << SecondsText(start) << " to " << SecondsText(end);
        }
        lines.push_back(line.str());
    }
    return lines;
}
