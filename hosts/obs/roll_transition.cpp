// The roll as an OBS transition. Each frame the CPU decides what every line
// (column or row) of the picture shows, with the renderer's own geometry, and
// uploads that as a one-texel-per-line texture; the effect's pixel shader
// only fetches texels, so 8-bit frames get the renderer's bytes without a
// read-back from the GPU.
#include "hosts/obs/roll_transition.h"

#include <graphics/vec2.h>
#include <obs-module.h>
#include <stdint.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "hosts/obs/line_plan.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"

namespace {

constexpr const char* kSettingDirection = "direction";
constexpr const char* kSettingReverse = "reverse";
constexpr const char* kSettingColour = "colour";
constexpr long long kDefaultColour = 0xFFFFFFFF;  // OBS's 0xAABBGGRR: opaque white

struct RollTransition {
    obs_source_t* source = nullptr;
    gs_effect_t* effect = nullptr;
    gs_eparam_t* baseParam = nullptr;
    gs_eparam_t* revealParam = nullptr;
    gs_eparam_t* planParam = nullptr;
    gs_eparam_t* sizeParam = nullptr;
    gs_eparam_t* columnsParam = nullptr;

    // Graphics thread only.
    gs_texture_t* planTexture = nullptr;
    int32_t planLines = 0;
    std::vector<uint8_t> texels;

    // Written by update (the UI's thread), read by the render.
    std::mutex lookMutex;
    RollLook look{kRollDirections[0].kind, false, {{255, 255, 255}}};
};

RollLook LookOf(obs_data_t* settings) {
    const RollDirection* d = RollDirectionNamed(obs_data_get_string(settings, kSettingDirection));
    if (d == nullptr) d = &kRollDirections[0];
    const auto c = static_cast<uint32_t>(obs_data_get_int(settings, kSettingColour));
    // Textures are RGBA: pixel bytes 0, 1, 2 are red, green and blue.
    const RollColour colour = {{static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                                static_cast<uint8_t>((c >> 16) & 0xFF)}};
    return RollLook{d->kind, obs_data_get_bool(settings, kSettingReverse), colour};
}

const char* GetName(void*) { return obs_module_text("Roll"); }

void Update(void* data, obs_data_t* settings) {
    auto* roll = static_cast<RollTransition*>(data);
    const RollLook look = LookOf(settings);
    std::lock_guard<std::mutex> lock(roll->lookMutex);
    roll->look = look;
}

void Destroy(void* data) {
    auto* roll = static_cast<RollTransition*>(data);
    obs_enter_graphics();
    if (roll->planTexture) gs_texture_destroy(roll->planTexture);
    if (roll->effect) gs_effect_destroy(roll->effect);
    obs_leave_graphics();
    delete roll;
}

void* Create(obs_data_t* settings, obs_source_t* source) {
    char* file = obs_module_file("roll_transition.effect");
    if (file == nullptr) {
        blog(LOG_ERROR, "rollfx-obs: roll_transition.effect is missing from the plug-in's data folder");
        return nullptr;
    }
    char* errors = nullptr;
    obs_enter_graphics();
    gs_effect_t* effect = gs_effect_create_from_file(file, &errors);
    obs_leave_graphics();
    if (effect == nullptr) {
        blog(LOG_ERROR, "rollfx-obs: could not load %s: %s", file, errors ? errors : "(no message)");
        bfree(errors);
        bfree(file);
        return nullptr;
    }
    bfree(errors);
    bfree(file);

    auto* roll = new (std::nothrow) RollTransition;
    if (roll == nullptr) {
        obs_enter_graphics();
        gs_effect_destroy(effect);
        obs_leave_graphics();
        return nullptr;
    }
    roll->source = source;
    roll->effect = effect;
    roll->baseParam = gs_effect_get_param_by_name(effect, "base_tex");
    roll->revealParam = gs_effect_get_param_by_name(effect, "reveal_tex");
    roll->planParam = gs_effect_get_param_by_name(effect, "plan_tex");
    roll->sizeParam = gs_effect_get_param_by_name(effect, "frame_size");
    roll->columnsParam = gs_effect_get_param_by_name(effect, "plan_columns");
    Update(roll, settings);
    return roll;
}

// The plan texture, one RGBA texel per line, remade when the count changes.
gs_texture_t* UploadPlan(RollTransition& roll, int32_t lines) {
    if (roll.planTexture == nullptr || roll.planLines != lines) {
        if (roll.planTexture) gs_texture_destroy(roll.planTexture);
        // UNORM: the bytes as they are, never taken for sRGB.
        roll.planTexture = gs_texture_create(static_cast<uint32_t>(lines), 1, GS_RGBA_UNORM, 1, nullptr, GS_DYNAMIC);
        roll.planLines = roll.planTexture ? lines : 0;
    }
    if (roll.planTexture)
        gs_texture_set_image(roll.planTexture, roll.texels.data(), 4 * static_cast<uint32_t>(lines), false);
    return roll.planTexture;
}

void RenderFrame(void* data, gs_texture_t* a, gs_texture_t* b, float t, uint32_t cx, uint32_t cy) {
    auto& roll = *static_cast<RollTransition*>(data);
    RollLook look;
    {
        std::lock_guard<std::mutex> lock(roll.lookMutex);
        look = roll.look;
    }
    const auto width = static_cast<int32_t>(cx);
    const auto height = static_cast<int32_t>(cy);
    const RollPlanShape shape = RollPlanShapeOf(look.kind, width, height);
    if (shape.lineCount <= 0 || shape.lineCount > kRollPlanMaxLines) return;
    roll.texels.resize(4 * static_cast<size_t>(shape.lineCount));
    RollBuildLinePlan(roll.texels.data(), width, height, t, look);
    gs_texture_t* plan = UploadPlan(roll, shape.lineCount);
    if (plan == nullptr) return;

    // The frame rule's choice of base and reveal, made on the two textures.
    const RollImages images =
        RollImagesOf(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b), look.reverse);
    gs_texture_t* base = reinterpret_cast<gs_texture_t*>(const_cast<uint8_t*>(images.base));
    gs_texture_t* reveal = reinterpret_cast<gs_texture_t*>(const_cast<uint8_t*>(images.reveal));

    // 8-bit scenes drawn onto an 8-bit target are read and written as stored
    // bytes (no sRGB decoding or encoding), so every pixel is the renderer's.
    // Otherwise (half-float scenes, or a half-float target) the textures are
    // read as linear light and written so, as OBS's own transitions do, and
    // the technique converts where the roll works on sRGB bytes.
    const bool bytes = gs_texture_get_color_format(a) == GS_RGBA && gs_texture_get_color_format(b) == GS_RGBA &&
                       gs_get_color_space() == GS_CS_SRGB;
    const bool previousSrgb = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(!bytes);

    if (bytes) {
        gs_effect_set_texture(roll.baseParam, base);
        gs_effect_set_texture(roll.revealParam, reveal);
    } else {
        gs_effect_set_texture_srgb(roll.baseParam, base);
        gs_effect_set_texture_srgb(roll.revealParam, reveal);
    }
    gs_effect_set_texture(roll.planParam, plan);
    vec2 size;
    vec2_set(&size, static_cast<float>(cx), static_cast<float>(cy));
    gs_effect_set_vec2(roll.sizeParam, &size);
    gs_effect_set_bool(roll.columnsParam, shape.columns);
    while (gs_effect_loop(roll.effect, bytes ? "Roll" : "RollLinear")) gs_draw_sprite(nullptr, 0, cx, cy);

    gs_enable_framebuffer_srgb(previousSrgb);
}

void VideoRender(void* data, gs_effect_t*) {
    obs_transition_video_render(static_cast<RollTransition*>(data)->source, RenderFrame);
}

gs_color_space VideoColorSpace(void* data, size_t, const gs_color_space*) {
    return obs_transition_video_get_color_space(static_cast<RollTransition*>(data)->source);
}

// The usual crossfade: the sound follows the picture's progress.
float MixA(void*, float t) { return 1.0f - t; }
float MixB(void*, float t) { return t; }

bool AudioRender(void* data, uint64_t* tsOut, obs_source_audio_mix* audio, uint32_t mixers, size_t channels,
                 size_t sampleRate) {
    return obs_transition_audio_render(static_cast<RollTransition*>(data)->source, tsOut, audio, mixers, channels,
                                       sampleRate, MixA, MixB);
}

void GetDefaults(obs_data_t* settings) {
    obs_data_set_default_string(settings, kSettingDirection, kRollDirections[0].name);
    obs_data_set_default_bool(settings, kSettingReverse, false);
    obs_data_set_default_int(settings, kSettingColour, kDefaultColour);
}

obs_properties_t* GetProperties(void*) {
    obs_properties_t* props = obs_properties_create();
    obs_property_t* list = obs_properties_add_list(props, kSettingDirection, obs_module_text("Direction"),
                                                   OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    for (const RollDirection& d : kRollDirections) {
        const std::string key = std::string("Direction.") + d.name;
        obs_property_list_add_string(list, obs_module_text(key.c_str()), d.name);
    }
    obs_properties_add_bool(props, kSettingReverse, obs_module_text("Reverse"));
    obs_properties_add_color(props, kSettingColour, obs_module_text("Colour"));
    return props;
}

obs_source_info MakeInfo() {
    obs_source_info info = {};
    info.id = ROLL_OBS_TRANSITION_ID;
    info.type = OBS_SOURCE_TYPE_TRANSITION;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    info.get_name = GetName;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_defaults = GetDefaults;
    info.get_properties = GetProperties;
    info.video_render = VideoRender;
    info.audio_render = AudioRender;
    info.video_get_color_space = VideoColorSpace;
    return info;
}

}  // namespace

const obs_source_info& RollTransitionInfo() {
    static const obs_source_info info = MakeInfo();
    return info;
}
