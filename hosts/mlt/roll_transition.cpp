// The `roll` transition: frame A rolls up onto a shaded cylinder that
// travels across the picture and uncovers frame B. Its progress comes from
// the frame's place in the transition (in to out), so a transition dropped
// between two clips rolls with no keyframes; an animated `progress` property
// overrides it. Frames of the roll are RGBA (RGB when the consumer asks for
// RGB) and painted by the renderer in bands of rows on MLT's slice threads.
#include "hosts/mlt/roll_transition.h"

#include <stdint.h>

#include "render/roll.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"

namespace {

// Everything a band of rows needs, shared by the slice jobs of one frame.
struct RollJob {
    const uint8_t* first;
    const uint8_t* second;
    uint8_t* output;
    int width, height, pixelSize;
    float progress;
    RollLook look;
};

int PaintBand(int, int index, int jobs, void* cookie) {
    const RollJob& job = *static_cast<const RollJob*>(cookie);
    int firstRow = 0;
    const int rows = mlt_slices_size_slice(jobs, index, job.height, &firstRow);
    RollRenderFrameRows(job.first, job.second, job.output, job.width, job.height, job.pixelSize,
                        job.pixelSize * job.width, job.progress, job.look, firstRow, rows);
    return 0;
}

// How far the transition has gone at this frame: the animated `progress`
// property when the project sets one, else MLT's position in the transition.
float ProgressAt(mlt_transition transition, mlt_frame frame) {
    mlt_properties props = MLT_TRANSITION_PROPERTIES(transition);
    if (mlt_properties_get(props, "progress") != nullptr) {
        const int position = static_cast<int>(mlt_transition_get_position(transition, frame));
        const int length = static_cast<int>(mlt_transition_get_length(transition));
        return static_cast<float>(mlt_properties_anim_get_double(props, "progress", position, length));
    }
    return static_cast<float>(mlt_transition_get_progress(transition, frame));
}

RollLook LookAt(mlt_transition transition, mlt_frame frame) {
    mlt_properties props = MLT_TRANSITION_PROPERTIES(transition);
    const char* name = mlt_properties_get(props, "direction");
    const RollDirection* direction = RollDirectionNamed(name);
    if (direction == nullptr) {
        mlt_log_warning(MLT_TRANSITION_SERVICE(transition), "unknown direction \"%s\": rolling left\n",
                        name ? name : "");
        direction = &kRollDirections[0];
    }
    const int position = static_cast<int>(mlt_transition_get_position(transition, frame));
    const int length = static_cast<int>(mlt_transition_get_length(transition));
    const mlt_color c = mlt_properties_anim_get_color(props, "colour", position, length);
    return RollLook{direction->kind, mlt_properties_get_int(props, "reverse") != 0, {{c.r, c.g, c.b}}};
}

// Slice jobs for a frame of `height` rows: the `threads` property (0: as many
// as MLT's slice pool has; 1: on the calling thread), at most one per row.
int JobsFor(mlt_transition transition, int height) {
    int jobs = mlt_properties_get_int(MLT_TRANSITION_PROPERTIES(transition), "threads");
    if (jobs <= 0) jobs = mlt_slices_count_normal();
    if (jobs > height) jobs = height;
    return jobs < 1 ? 1 : jobs;
}

int GetImage(mlt_frame aFrame, uint8_t** image, mlt_image_format* format, int* width, int* height, int) {
    mlt_frame bFrame = mlt_frame_pop_frame(aFrame);
    mlt_transition transition = static_cast<mlt_transition>(mlt_frame_pop_service(aFrame));
    const float progress = ProgressAt(transition, aFrame);

    // At either end the frame is one input, untouched, in whatever format the
    // consumer asked for: no conversion at all.
    const RollEndpoint endpoint = RollEndpointOf(progress);
    if (endpoint == kRollAtFirst) return mlt_frame_get_image(aFrame, image, format, width, height, 0);
    if (endpoint == kRollAtSecond) return mlt_frame_get_image(bFrame, image, format, width, height, 0);

    const mlt_image_format wanted = *format == mlt_image_rgb ? mlt_image_rgb : mlt_image_rgba;
    const int pixelSize = wanted == mlt_image_rgb ? 3 : 4;
    mlt_image_format aFormat = wanted, bFormat = wanted;
    int aWidth = *width, aHeight = *height, bWidth = *width, bHeight = *height;
    uint8_t *a = nullptr, *b = nullptr;
    int error = mlt_frame_get_image(aFrame, &a, &aFormat, &aWidth, &aHeight, 0);
    if (error) return error;
    error = mlt_frame_get_image(bFrame, &b, &bFormat, &bWidth, &bHeight, 0);
    if (error || aFormat != wanted || bFormat != wanted || aWidth != bWidth || aHeight != bHeight ||
        aWidth <= 0 || aHeight <= 0) {
        // Nothing to roll between: show A as it came.
        mlt_log_warning(MLT_TRANSITION_SERVICE(transition), "frame B %s: showing frame A\n",
                        error ? "is missing" : "does not match frame A's size or format");
        *image = a, *format = aFormat, *width = aWidth, *height = aHeight;
        return 0;
    }

    const int size = mlt_image_format_size(wanted, aWidth, aHeight, nullptr);
    uint8_t* output = static_cast<uint8_t*>(mlt_pool_alloc(size));
    if (output == nullptr) return 1;
    RollJob job{a, b, output, aWidth, aHeight, pixelSize, progress, LookAt(transition, aFrame)};
    const int jobs = JobsFor(transition, aHeight);
    if (jobs == 1)
        PaintBand(0, 0, 1, &job);
    else
        mlt_slices_run_normal(jobs, PaintBand, &job);

    mlt_frame_set_image(aFrame, output, size, mlt_pool_release);
    *image = output, *format = wanted, *width = aWidth, *height = aHeight;
    return 0;
}

mlt_frame Process(mlt_transition transition, mlt_frame aFrame, mlt_frame bFrame) {
    mlt_frame_push_service(aFrame, transition);
    mlt_frame_push_frame(aFrame, bFrame);
    mlt_frame_push_get_image(aFrame, GetImage);
    return aFrame;
}

}  // namespace

mlt_transition RollTransitionInit(mlt_profile, mlt_service_type, const char*, const void*) {
    mlt_transition transition = mlt_transition_new();
    if (transition == nullptr) return nullptr;
    transition->process = Process;
    mlt_properties props = MLT_TRANSITION_PROPERTIES(transition);
    mlt_properties_set(props, "direction", kRollDirections[0].name);
    mlt_properties_set_int(props, "reverse", 0);
    mlt_properties_set(props, "colour", "#ffffff");
    // A video transition: MLT does not call it for audio.
    mlt_properties_set_int(props, "_transition_type", 1);
    return transition;
}
