// The `roll` transition: the clip that plays first rolls up onto a shaded
// cylinder that travels across the picture and uncovers the clip that
// follows, whichever of the two tracks each is on. Its progress comes from
// the frame's place in the stretch where both clips are there (the
// transition's in to out when it lies within both), so a transition dropped
// between two clips rolls with no keyframes and never stops part way where
// one clip ends; an animated `progress` property overrides it. Where the
// consumer asks for YUV (yuv422, yuv420p) the roll is painted in it, only
// the band's lines going through RGBA; else frames of the roll are RGBA (RGB
// when the consumer asks for RGB). Painted by the renderer in bands of rows
// on MLT's slice threads, the two clips' frames fetched side by side.
#include "hosts/mlt/roll_transition.h"

#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "render/roll.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"
#include "hosts/mlt/roll_fetch.h"
#include "hosts/mlt/roll_timeline.h"
#include "hosts/mlt/roll_yuv.h"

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
// property when the project sets one, else the frame's place in the
// stretch where both clips are there (MLT's own progress, (position - in) /
// (out - in + 1), over that stretch).
float ProgressAt(mlt_transition transition, mlt_frame frame, const RollOverlap& overlap) {
    mlt_properties props = MLT_TRANSITION_PROPERTIES(transition);
    if (mlt_properties_get(props, "progress") != nullptr) {
        const int position = static_cast<int>(mlt_transition_get_position(transition, frame));
        const int length = static_cast<int>(mlt_transition_get_length(transition));
        return static_cast<float>(mlt_properties_anim_get_double(props, "progress", position, length));
    }
    if (!overlap.known) return static_cast<float>(mlt_transition_get_progress(transition, frame));
    if (overlap.in == overlap.out) return 0.5f;
    const mlt_position position = mlt_frame_get_position(frame);
    return static_cast<float>(static_cast<double>(position - overlap.in) /
                              static_cast<double>(overlap.out - overlap.in + 1));
}

// Whether MLT reads `text` as a colour: a name it knows, #rrggbb or
// #aarrggbb, 0xrrggbbaa, or a whole number. Anything else it takes as black.
bool IsColourValue(const std::string& text) {
    for (const char* name : {"red", "green", "blue", "black", "white"})
        if (text == name) return true;
    auto hexDigits = [&](size_t from) {
        if (from >= text.size()) return false;
        for (size_t i = from; i < text.size(); ++i)
            if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
        return true;
    };
    if (text[0] == '#') return (text.size() == 7 || text.size() == 9) && hexDigits(1);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.size() <= 10 && hexDigits(2);
    for (char c : text)
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    return !text.empty();
}

// A colour property, plain or animated ("0=#ff0000;50=#0000ff"): whether
// every value in it reads as a colour.
bool IsColour(const char* property) {
    if (property == nullptr) return false;
    const std::string text(property);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(at, end - at);
        const size_t equals = item.find('=');
        if (equals != std::string::npos) item = item.substr(equals + 1);
        if (!IsColourValue(item)) return false;
        at = end + 1;
    }
    return true;
}

// Warns about a property's value once for each value it takes, not at every
// frame: the value warned about is kept beside it.
void WarnOnce(mlt_transition transition, const char* property, const char* message) {
    mlt_properties props = MLT_TRANSITION_PROPERTIES(transition);
    const char* value = mlt_properties_get(props, property);
    const std::string key = std::string("_warned_") + property;
    const char* warned = mlt_properties_get(props, key.c_str());
    const std::string now = value ? value : "";
    if (warned != nullptr && now == warned) return;
    mlt_properties_set(props, key.c_str(), now.c_str());
    mlt_log_warning(MLT_TRANSITION_SERVICE(transition), message, now.c_str());
}

// The settings' faults, told once per value.
void CheckSettings(mlt_transition transition) {
    mlt_properties props = MLT_TRANSITION_PROPERTIES(transition);
    if (RollDirectionNamed(mlt_properties_get(props, "direction")) == nullptr)
        WarnOnce(transition, "direction", "unknown direction \"%s\": rolling left\n");
    if (!IsColour(mlt_properties_get(props, "colour")))
        WarnOnce(transition, "colour", "colour \"%s\" is not a colour (#rrggbb, #aarrggbb or 0xrrggbbaa): the cylinder is black\n");
}

RollLook LookAt(mlt_transition transition, mlt_frame frame) {
    mlt_properties props = MLT_TRANSITION_PROPERTIES(transition);
    const RollDirection* direction = RollDirectionNamed(mlt_properties_get(props, "direction"));
    if (direction == nullptr) direction = &kRollDirections[0];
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

// How a frame's YUV relates to RGB: its colour space (the profile's when it
// names none) and range.
RollYuvSpace SpaceOf(mlt_transition transition, mlt_frame frame) {
    mlt_properties props = MLT_FRAME_PROPERTIES(frame);
    int colorspace = mlt_properties_get_int(props, "colorspace");
    if (colorspace == 0) colorspace = mlt_service_profile(MLT_TRANSITION_SERVICE(transition))->colorspace;
    return RollYuvSpace{colorspace == 709, mlt_properties_get_int(props, "full_range") != 0};
}

// The roll in the consumer's YUV format, when both frames come in it at the
// size asked for, opaque; false, with nothing set, when they do not (the
// RGBA path then paints the frame).
bool PaintInYuv(mlt_transition transition, mlt_frame firstFrame, mlt_frame secondFrame, mlt_frame aFrame,
                float progress, uint8_t** image, mlt_image_format* format, int* width, int* height) {
    const mlt_image_format wanted = *format;
    const int jobs = JobsFor(transition, *height);
    RollImage one, two;
    RollFetchImages(firstFrame, secondFrame, wanted, *width, *height, jobs > 1, &one, &two);
    if (one.error || two.error) return false;
    if (one.format != wanted || two.format != wanted || one.width != *width || two.width != *width ||
        one.height != *height || two.height != *height)
        return false;
    const uint8_t *first = one.image, *second = two.image;
    // A frame with transparency (a title, a picture with alpha) keeps it
    // through the RGBA path, for the compositing after the roll.
    if (mlt_frame_get_alpha(firstFrame) != nullptr || mlt_frame_get_alpha(secondFrame) != nullptr) return false;
    const int size = mlt_image_format_size(wanted, *width, *height, nullptr);
    uint8_t* output = static_cast<uint8_t*>(mlt_pool_alloc(size));
    if (output == nullptr) return false;
    if (!RollPaintYuv(first, second, output, wanted, *width, *height, progress, LookAt(transition, aFrame),
                      SpaceOf(transition, firstFrame), jobs)) {
        mlt_pool_release(output);
        return false;
    }
    mlt_frame_set_image(aFrame, output, size, mlt_pool_release);
    *image = output;
    return true;
}

int GetImage(mlt_frame aFrame, uint8_t** image, mlt_image_format* format, int* width, int* height, int) {
    mlt_frame bFrame = mlt_frame_pop_frame(aFrame);
    int32_t progressBits = mlt_frame_pop_service_int(aFrame);
    const bool bPlaysFirst = mlt_frame_pop_service_int(aFrame) != 0;
    mlt_transition transition = static_cast<mlt_transition>(mlt_frame_pop_service(aFrame));
    float progress;
    memcpy(&progress, &progressBits, sizeof progress);
    // The roll runs from the clip that plays first to the one that follows.
    mlt_frame firstFrame = bPlaysFirst ? bFrame : aFrame;
    mlt_frame secondFrame = bPlaysFirst ? aFrame : bFrame;

    // At either end the frame is one input, untouched, in whatever format the
    // consumer asked for: no conversion at all.
    const RollEndpoint endpoint = RollEndpointOf(progress);
    if (endpoint != kRollBetween) {
        return mlt_frame_get_image(endpoint == kRollAtFirst ? firstFrame : secondFrame, image, format, width, height,
                                   0);
    }

    if (RollPaintsInYuv(*format, *width, *height) &&
        PaintInYuv(transition, firstFrame, secondFrame, aFrame, progress, image, format, width, height))
        return 0;

    const mlt_image_format wanted = *format == mlt_image_rgb ? mlt_image_rgb : mlt_image_rgba;
    const int pixelSize = wanted == mlt_image_rgb ? 3 : 4;
    // Both inputs at once on MLT's threads' allowance: their trip from the
    // clips' YUV to RGBA is most of the frame's cost.
    RollImage one, two;
    RollFetchImages(firstFrame, secondFrame, wanted, *width, *height, JobsFor(transition, *height) > 1, &one,
                    &two);
    if (one.error) return one.error;
    uint8_t *a = one.image, *b = two.image;
    const mlt_image_format aFormat = one.format, bFormat = two.format;
    const int aWidth = one.width, aHeight = one.height, bWidth = two.width, bHeight = two.height;
    const int error = two.error;
    if (error || aFormat != wanted || bFormat != wanted || aWidth != bWidth || aHeight != bHeight ||
        aWidth <= 0 || aHeight <= 0) {
        // Nothing to roll between: show the first clip's frame as it came.
        mlt_log_warning(MLT_TRANSITION_SERVICE(transition), "the second frame %s: showing the first\n",
                        error ? "is missing" : "does not match the first one's size or format");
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

// Runs where MLT gathers the frame, on the thread that reads the timeline:
// the tracks are read here, not where the image is painted.
mlt_frame Process(mlt_transition transition, mlt_frame aFrame, mlt_frame bFrame) {
    CheckSettings(transition);
    const RollOverlap overlap = RollOverlapAt(transition, mlt_frame_get_position(aFrame));
    const float progress = ProgressAt(transition, aFrame, overlap);
    int32_t progressBits;
    memcpy(&progressBits, &progress, sizeof progressBits);
    mlt_frame_push_service(aFrame, transition);
    mlt_frame_push_service_int(aFrame, overlap.bPlaysFirst ? 1 : 0);
    mlt_frame_push_service_int(aFrame, progressBits);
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
