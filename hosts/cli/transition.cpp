#include "transition.h"

#include <algorithm>

#include "contact_sheet.h"
#include "copy_plan.h"
#include "job_inputs.h"
#include "join_copy.h"
#include "job_outputs.h"
#include "job_plan.h"
#include "messages.h"
#include "progress_bar.h"
#include "sheet_colour.h"
#include "span_source.h"
#include "stop_signals.h"
#include "transition_frames.h"

namespace {

TransitionResult RenderJob(JobInputs& inputs, const TransitionSettings& s, const ModuleHost& module,
                           const std::vector<PlannedOutput>& outputs, const std::string& sheet) {
    // --audio's track is read before anything is written, as the inputs are.
    if (!s.music.empty() && WantsSound(s, outputs)) OpenMusic(s.music, s.input);
    JobPlan plan = PlanJob(inputs.facts(), s, outputs, sheet);
    const Timeline& t = plan.timeline;
    for (const std::string& line : TimelineLines(t, inputs.facts())) Inform(line);
    // Video the roll does not touch may be copied as the clips store it:
    // then only the frames between the keyframes around the roll are made.
    // In a join of more than two, every clip's between its rolls.
    const bool join = inputs.size() > 2;
    const JoinCopyPlan joinCopy = join ? PlanJoinCopy(inputs.facts(), s, plan) : JoinCopyPlan();
    const CopyPlan copy = join ? CopyPlan() : PlanCopy(inputs.facts(), s, plan);
    if (copy.active()) plan.outputs[0].output.splice = copy.splice;
    if (joinCopy.active()) plan.outputs[0].output.splice = joinCopy.splice;
    TransitionResult result;
    result.transitionFrames = t.RollSegment(0).frames;
    result.frames = t.total();
    result.frameRate = t.rate;

    JobOutputs job = OpenOutputs(inputs, s, plan, outputs);
    result.width = job.lanes.empty() ? plan.fitWidth : job.lanes[0]->format().width;
    result.height = job.lanes.empty() ? plan.fitHeight : job.lanes[0]->format().height;
    result.sound = job.mix != nullptr;

    // The contact sheet's frames come from the lane nearest the module's RGB.
    size_t sheetLane = 0;
    for (size_t l = 0; l < job.lanes.size(); ++l)
        if (job.lanes[l]->format().format == AV_PIX_FMT_BGR24) sheetLane = l;
    const std::vector<int> sheetIndices =
        sheet.empty() ? std::vector<int>() : SheetFrameIndices(result.transitionFrames);
    ProgressBar bar(result.frames, !s.quiet);
    std::unique_ptr<SpanSource> aSpan;
    if (copy.a) aSpan = std::make_unique<SpanSource>(inputs.Open(0), *copy.a, copy.aEnd, s.input, t.rate);
    std::unique_ptr<SoundAlongside> sound;
    if (copy.active() && job.mix) {
        job.writers[0]->EncodeSoundInChunks(plan.threads);
        sound = std::make_unique<SoundAlongside>(job, t.total() / t.fps);
    }
    std::vector<Picture> sheetFrames;
    if (joinCopy.active()) {
        sheetFrames = WriteJoinCopy(joinCopy, inputs, plan, job, module, s, sheetIndices, sheetLane, bar);
    } else {
        WriteCopiedStart(copy, s, job, bar);
        sheetFrames = WriteTransitionFrames(inputs, plan, job, module, s, sheetIndices, sheetLane, bar, copy.aEnd,
                                            copy.active() ? copy.bFrom : -1, aSpan.get());
        if (copy.active()) WriteCopiedEnd(copy, s, plan, job, bar, sound.get());
    }
    sound.reset();

    // The encoders still hold frames (x264's look-ahead, say): the bar ends
    // when they are flushed.
    for (auto& w : job.writers) w->Close();
    bar.Finish();
    std::unique_ptr<OutputFile> sheetFile;
    if (!sheet.empty()) {
        if (!job.lanes.empty()) ToSdr(sheetFrames, job.lanes[sheetLane]->format().colour);
        sheetFile = StagePng(sheet, ContactSheet(sheetFrames, 320));
    }

    // Every output is put in place together, last: a job that fails at
    // any step leaves every file as it was.
    std::vector<StagedFile> staged;
    for (auto& w : job.writers) {
        const std::vector<StagedFile> files = w->Staged();
        staged.insert(staged.end(), files.begin(), files.end());
    }
    if (sheetFile) {
        const std::vector<StagedFile> files = sheetFile->Staged();
        staged.insert(staged.end(), files.begin(), files.end());
    }
    ThrowIfStopped();
    PutInPlace(staged, s.overwrite);
    for (auto& w : job.writers) {
        const std::vector<std::string> files = w->Written();
        result.files.insert(result.files.end(), files.begin(), files.end());
        w->Placed();
    }
    if (sheetFile) {
        sheetFile->Placed();
        result.files.push_back(sheet);
    }
    return result;
}

}  // namespace

TransitionResult RenderJoin(const std::vector<std::string>& paths, const TransitionSettings& s,
                            const ModuleHost& module, const std::vector<PlannedOutput>& outputs,
                            const std::string& sheet) {
    JobInputs inputs(paths, s, WantsSound(s, outputs));
    return RenderJob(inputs, s, module, outputs, sheet);
}

TransitionResult RenderTransition(FrameSource& a, FrameSource& b, const TransitionSettings& s,
                                  const ModuleHost& module, const std::vector<PlannedOutput>& outputs,
                                  const std::string& sheet) {
    JobInputs inputs(a, b, s, WantsSound(s, outputs));
    return RenderJob(inputs, s, module, outputs, sheet);
}
