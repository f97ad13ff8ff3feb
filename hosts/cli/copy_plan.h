// Which of a job's video is copied as it is stored and which is encoded:
// a clip whose video is already what the output is (codec, size, rate,
// pixel format, colour tags) keeps its compressed frames outside the roll,
// and only the frames from its last keyframe before the roll to the first
// keyframe after it are decoded, rolled and encoded. `-v info` says, per
// clip, what is copied, and why not.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <string>

#include "clip_index.h"
#include "input_facts.h"
#include "job_outputs.h"
#include "join_sound.h"
#include "job_plan.h"
#include "progress_bar.h"
#include "stream_splice.h"
#include "transition_settings.h"

struct CopyPlan {
    std::unique_ptr<ClipIndex> a, b;  // the copied clips' indices (null: not copied)
    int aEnd = 0;   // output frames [0, aEnd) are A's packets
    int bCut = 0;   // B's frame (and decode position) its copy starts at
    int bFrom = 0;  // output frames [bFrom, total) are B's packets from bCut
    int lead = 0;   // the output frame B's first shows at
    std::shared_ptr<StreamSplice> splice;  // null: everything encoded, as ever
    bool active() const { return splice != nullptr; }
};

// Why no output of `plan` can take copied video ("" when the one output can).
std::string CopyOutputProblem(const JobPlan& plan);
// Why clip `in` (indexed as `ix`, null when it is not H.264 or HEVC, then
// named `codecName`) cannot be copied into the output of `plan` at all (""
// when its frames can be, at clean cuts).
std::string CopyClipProblem(const InputFacts& in, const ClipIndex* ix, const std::string& codecName,
                            const JobPlan& plan);
// " (its keyframes there start open GOPs: ...)" when keyframes at decode
// positions [from, to) of `ix` were passed over for the pictures after them
// that refer back; else "".
std::string OpenKeyframes(const ClipIndex& ix, int from, int to);
// "2.000 s (frame 50)": output or clip frame `frame` at `fps`, for messages.
std::string FrameAtText(int frame, double fps);

// Decides, for the job `plan` of `inputs` (A and B: a job of two), what
// is copied. Throws UserError naming the clip and the reason when `s.copy`
// is Always and a clip cannot be copied.
CopyPlan PlanCopy(const std::vector<InputFacts>& inputs, const TransitionSettings& s, const JobPlan& plan);

// In a copied job the sound is most of the work left (decoded, mixed and
// encoded whole, the video mostly copied): it is written on a thread of its
// own beside the video. The muxer takes one packet at a time and
// interleaves them (FFmpeg's muxers write what they hold once one stream
// runs 10 s ahead of the other). Takes the job's mix while it lives.
class SoundAlongside {
public:
    // `seconds`: the output's length.
    SoundAlongside(JobOutputs& job, double seconds);
    ~SoundAlongside();  // stops the sound where it is (after an error)
    SoundAlongside(const SoundAlongside&) = delete;
    SoundAlongside& operator=(const SoundAlongside&) = delete;

    // Waits for the rest of the sound; throws what writing it threw.
    void Finish();

private:
    void Run();

    JobOutputs& job_;
    std::unique_ptr<JoinSound> mix_;
    double seconds_;
    std::atomic<bool> quit_{false};
    std::exception_ptr error_;
    std::thread thread_;
};

// Writes A's copied frames (before the encoded ones) and B's (after them,
// once the encoder is flushed) into the job's one output; then waits for
// `sound`, if any.
void WriteCopiedStart(const CopyPlan& copy, const TransitionSettings& s, JobOutputs& job, ProgressBar& bar);
void WriteCopiedEnd(const CopyPlan& copy, const TransitionSettings& s, const JobPlan& plan, JobOutputs& job,
                    ProgressBar& bar, SoundAlongside* sound);
