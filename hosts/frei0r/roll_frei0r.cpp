// The roll as a frei0r mixer2 plug-in (RGBA8888), for MLT (Kdenlive,
// Shotcut, melt) and GStreamer. Frames are rendered by the module's own roll
// renderer, with 4-byte pixels: bytes 0 to 2 are red, green and blue, so the
// roll colour's values go in that order, and alpha travels with the pixels.
#include <math.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include <new>

extern "C" {
#include <frei0r.h>
}

#include "render/roll.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"
#include "roll_version.h"

#define ROLL_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum Param { kProgress, kDirection, kReverse, kColour, kParamCount };

// Parameters, described once.
const f0r_param_info_t kParams[kParamCount] = {
    {"progress", F0R_PARAM_DOUBLE,
     "How far the transition has gone, 0 to 1: exactly 0 shows input 1, exactly 1 shows input 2, and in between "
     "input 1 rolls up onto a cylinder that travels across the frame and uncovers input 2. Animate it from 0 to 1 "
     "over the transition (in MLT: progress=\"0=0;-1=1\")"},
    {"direction", F0R_PARAM_STRING,
     "One of: left, right, up, down. The way the roll travels across the picture: left starts at the right edge, "
     "right at the left edge, up at the bottom, down at the top (default left; any other text is ignored)"},
    {"reverse", F0R_PARAM_BOOL,
     "Run the roll backwards: input 2 unrolls over input 1, still from input 1 at progress 0 to input 2 at 1"},
    {"colour", F0R_PARAM_COLOR, "The colour of the cylinder, shaded to black at its edges (default white)"},
};

struct Instance {
    int32_t width, height;
    // A frame the renderer cannot address (a row of more than 2^31 - 1
    // bytes): input 1 is passed through, as said when it was made.
    bool passThrough;
    size_t passBytes;  // one frame's bytes, for passing input 1 through
    double progress;
    const RollDirection* direction;  // frames are stored top row first
    bool reverse;
    f0r_param_color_t colour;
};

// The renderer addresses a row of 4-byte pixels with a 32-bit stride.
constexpr unsigned int kWidestFrame = 0x7FFFFFFF / 4;

uint8_t ColourByte(float c) {
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return static_cast<uint8_t>(lrintf(c * 255.0f));
}

}  // namespace

ROLL_FREI0R_EXPORT int f0r_init() { return 1; }

ROLL_FREI0R_EXPORT void f0r_deinit() {}

ROLL_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = "roll";
    info->author = "the rollfx authors";
    info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = ROLL_VERSION_MAJOR;
    info->minor_version = ROLL_VERSION_MINOR;
    info->num_params = kParamCount;
    // A frei0r host cannot tell a plug-in that it hands it strips of a frame:
    // the explanation says what to do.
    info->explanation =
        "Roll: input 1 rolls up onto a shaded cylinder that travels across the frame and uncovers input 2. Give it "
        "whole frames: in MLT leave the transition's threads unset (in strips, up and down paint one cylinder per "
        "strip), or use MLT's native roll transition";
}

ROLL_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (index >= 0 && index < kParamCount) *info = kParams[index];
}

// Every size gets an instance: a host that is refused one calls the
// instance's functions with a null instance all the same. An empty frame
// paints nothing, and one wider than the renderer can address passes input 1
// through, saying so once here.
ROLL_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    Instance* in = new (std::nothrow) Instance;
    if (!in) return nullptr;
    in->passThrough = width > kWidestFrame || height > 0x7FFFFFFFu;
    if (in->passThrough)
        fprintf(stderr,
                "frei0r roll: a frame of %ux%u is wider than %u pixels or taller than 2147483647 rows: the "
                "transition shows input 1 unchanged\n",
                width, height, kWidestFrame);
    in->width = in->passThrough ? 0 : static_cast<int32_t>(width);
    in->height = in->passThrough ? 0 : static_cast<int32_t>(height);
    in->passBytes = 4 * static_cast<size_t>(width) * static_cast<size_t>(height);
    in->progress = 0.0;
    in->direction = &kRollDirections[0];  // left
    in->reverse = false;
    in->colour = f0r_param_color_t{1.0f, 1.0f, 1.0f};
    return in;
}

ROLL_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

ROLL_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    Instance* in = static_cast<Instance*>(instance);
    if (in == nullptr || param == nullptr) return;
    switch (index) {
        case kProgress:
            in->progress = *static_cast<f0r_param_double*>(param);
            break;
        case kDirection: {
            const char* name = *static_cast<f0r_param_string*>(param);
            // An unknown name leaves the direction as it was.
            if (const RollDirection* d = RollDirectionNamed(name)) in->direction = d;
            break;
        }
        case kReverse:
            in->reverse = *static_cast<f0r_param_bool*>(param) >= 0.5;
            break;
        case kColour:
            in->colour = *static_cast<f0r_param_color_t*>(param);
            break;
        default:
            break;
    }
}

ROLL_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    Instance* in = static_cast<Instance*>(instance);
    if (in == nullptr || param == nullptr) return;
    switch (index) {
        case kProgress:
            *static_cast<f0r_param_double*>(param) = in->progress;
            break;
        case kDirection:
            *static_cast<f0r_param_string*>(param) = const_cast<char*>(in->direction->name);
            break;
        case kReverse:
            *static_cast<f0r_param_bool*>(param) = in->reverse ? 1.0 : 0.0;
            break;
        case kColour:
            *static_cast<f0r_param_color_t*>(param) = in->colour;
            break;
        default:
            break;
    }
}

ROLL_FREI0R_EXPORT void f0r_update2(f0r_instance_t instance, double, const uint32_t* inframe1,
                                    const uint32_t* inframe2, const uint32_t*, uint32_t* outframe) {
    const Instance* in = static_cast<const Instance*>(instance);
    if (in == nullptr) return;
    if (in->passThrough) {
        memcpy(outframe, inframe1, in->passBytes);
        return;
    }
    const RollLook look = {in->direction->kind, in->reverse,
                           {{ColourByte(in->colour.r), ColourByte(in->colour.g), ColourByte(in->colour.b)}}};
    // The same single-precision progress as the module's apply entry.
    RollRenderFrame(reinterpret_cast<const uint8_t*>(inframe1), reinterpret_cast<const uint8_t*>(inframe2),
                    reinterpret_cast<uint8_t*>(outframe), in->width, in->height, 4, 4 * in->width,
                    static_cast<float>(in->progress), look);
}

ROLL_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                                   uint32_t* outframe) {
    // Only mixers are meant to be called with two inputs; a host calling the
    // single-input entry gets the input back.
    (void)time;
    const Instance* in = static_cast<const Instance*>(instance);
    if (in != nullptr) memcpy(outframe, inframe, in->passBytes);
}
