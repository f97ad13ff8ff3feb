/*
 * Runs libobs against a private Xvfb server and renders sources to plain bytes for tests. Start
 * first launches the server, which puts its number in DISPLAY, then opens that display, starts
 * libobs with video and audio, registers two test sources and loads the plug-in.
 * CreatePictureSource and CreateToneSource look those sources up by id, so they need a successful
 * Start. A failed step returns at once, and the destructor undoes whatever had been reached.
 */
#include "obs_session.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <obs-nix-platform.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <graphics/vec4.h>

#include <mutex>

namespace {

// Guards gLog, since libobs logs from its own threads as well as from the test's.
std::mutex gLogMutex;
std::string gLog;

// Lower level numbers are more severe in libobs, so "!! " marks warnings and errors. A message
// longer than 2047 characters is cut to fit the buffer.
void KeepLog(int level, const char* format, va_list args, void*) {
    char line[2048];
    vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLog += level <= LOG_WARNING ? "!! " : "   ";
    gLog += line;
    gLog += '\n';
}

// The picture source: its texture is made on first draw, in the graphics
// thread, and drawn with blending off so the target holds the bytes as given.
struct PictureSource {
    // Borrowed: read for the size on each call and for the pixels when the texture is made, never
    // freed here.
    const ObsTestPicture* picture;
    bool linear;
    // Once made it is reused, so later changes to the picture's pixels are not drawn.
    gs_texture_t* texture = nullptr;
};

const char* PictureName(void*) { return "rollfx test picture"; }

// The picture's address travels through the settings as an integer, which works because both ends
// are in one process. A missing setting reads as 0 and gives no source data.
void* PictureCreate(obs_data_t* settings, obs_source_t*) {
    const auto* picture = reinterpret_cast<const ObsTestPicture*>(obs_data_get_int(settings, "picture"));
    return picture ? new PictureSource{picture, obs_data_get_bool(settings, "linear")} : nullptr;
}

// Freeing a texture needs the graphics context; a source that was never drawn has none and skips
// entering it.
void PictureDestroy(void* data) {
    auto* p = static_cast<PictureSource*>(data);
    if (p->texture) {
        obs_enter_graphics();
        gs_texture_destroy(p->texture);
        obs_leave_graphics();
    }
    delete p;
}

uint32_t PictureWidth(void* data) { return static_cast<uint32_t>(static_cast<PictureSource*>(data)->picture->width); }
uint32_t PictureHeight(void* data) {
    return static_cast<uint32_t>(static_cast<PictureSource*>(data)->picture->height);
}

void PictureRender(void* data, gs_effect_t*) {
    auto* p = static_cast<PictureSource*>(data);
    const auto w = static_cast<uint32_t>(p->picture->width);
    const auto h = static_cast<uint32_t>(p->picture->height);
    if (p->texture == nullptr) {
        // libobs takes an array of pointers, one per mip level; with one level, the address of
        // this pointer serves as that array. The pixels must hold 4 * w * h bytes without row
        // padding.
        const uint8_t* rows = p->picture->pixels.data();
        p->texture = gs_texture_create(w, h, GS_RGBA, 1, &rows, 0);
        if (p->texture == nullptr) return;
    }
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_eparam_t* image = gs_effect_get_param_by_name(effect, "image");
    // This is state of the whole graphics context, so it is put back after the draw for whatever
    // renders next.
    const bool previousSrgb = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(p->linear);
    gs_blend_state_push();
    // The result is source * 1 + target * 0. A pixel such as (200, 100, 50, 0) lands unchanged,
    // where ordinary alpha blending would lose its colour.
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    if (p->linear)
        gs_effect_set_texture_srgb(image, p->texture);
    else
        gs_effect_set_texture(image, p->texture);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(p->texture, 0, w, h);
    gs_blend_state_pop();
    gs_enable_framebuffer_srgb(previousSrgb);
}

// Must agree with how PictureRender samples: decoded, linear values go with the half-float space,
// raw bytes with plain sRGB.
gs_color_space PictureSpace(void* data, size_t, const gs_color_space*) {
    return static_cast<PictureSource*>(data)->linear ? GS_CS_SRGB_16F : GS_CS_SRGB;
}

obs_source_info PictureInfo() {
    obs_source_info info = {};
    info.id = "rollfx_test_picture";
    info.type = OBS_SOURCE_TYPE_INPUT;
    // Custom draw keeps libobs from wrapping the callback in an effect pass of its own, so
    // PictureRender can run its own "Draw" loop.
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    info.get_name = PictureName;
    info.create = PictureCreate;
    info.destroy = PictureDestroy;
    info.get_width = PictureWidth;
    info.get_height = PictureHeight;
    info.video_render = PictureRender;
    info.video_get_color_space = PictureSpace;
    return info;
}

const char* ToneName(void*) { return "rollfx test tone"; }
// Nothing is allocated; the source pointer merely serves as non-null data, because libobs takes
// null for a failed create.
void* ToneCreate(obs_data_t*, obs_source_t* source) { return source; }
void ToneDestroy(void*) {}

obs_source_info ToneInfo() {
    obs_source_info info = {};
    info.id = "rollfx_test_tone";
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_AUDIO;
    info.get_name = ToneName;
    info.create = ToneCreate;
    info.destroy = ToneDestroy;
    return info;
}

}  // namespace

std::string ObsSession::Log() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gLog;
}

bool ObsSession::StartXvfb() {
    // Xvfb picks a free display itself and writes its number to the pipe.
    int fds[2];
    if (pipe(fds) != 0) {
        skip_ = "cannot make a pipe for Xvfb";
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        skip_ = "cannot fork for Xvfb";
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // The pipe's write end stays open across exec, so Xvfb can be given its descriptor number
        // as text.
        char fd[16];
        snprintf(fd, sizeof fd, "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24", "-nolisten", "tcp", "-nolisten",
               "unix", "-noreset", static_cast<char*>(nullptr));
        // Reached only if exec failed. _exit skips the exit handlers and buffered output copied
        // from the parent; 127 is the status the parent checks for.
        _exit(127);
    }
    // With the parent's copy open, the read below would never see end of file if the child died.
    close(fds[1]);
    xvfb_ = pid;
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    // The 20 seconds apply to each wait, not to the whole number. Reading "99" and a newline
    // leaves "99"; end of file or a timeout before any digit leaves it empty.
    while (poll(&p, 1, 20000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        int status = 0;
        const bool exited = waitpid(pid, &status, WNOHANG) == pid;
        // The child is already reaped, so the destructor must not signal a pid the system may
        // reuse.
        if (exited) xvfb_ = -1;
        skip_ = exited && WIFEXITED(status) && WEXITSTATUS(status) == 127
                    ? "Xvfb is not installed (Debian: xvfb)"
                    : "Xvfb did not start";
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

bool ObsSession::Start(const char* pluginPath, const char* dataPath) {
    // Installed before anything else so that messages from startup are kept too.
    base_set_log_handler(KeepLog, nullptr);
    if (!StartXvfb()) return false;
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        skip_ = std::string("cannot open the X display ") + getenv("DISPLAY");
        return false;
    }
    // libobs reads the platform and display while starting, so both are set before obs_startup.
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display_);
    if (!obs_startup("en-US", nullptr, nullptr)) {
        error_ = "obs_startup failed";
        return false;
    }
    // From here on a later failure still leads to obs_shutdown in the destructor.
    obsStarted_ = true;

    obs_video_info ovi = {};
    ovi.graphics_module = "libobs-opengl";
    ovi.fps_num = 30;
    ovi.fps_den = 1;
    ovi.base_width = ovi.output_width = kCanvasWidth;
    ovi.base_height = ovi.output_height = kCanvasHeight;
    // OBS's OpenGL canvas is BGRA; an RGBA output would not match it.
    ovi.output_format = VIDEO_FORMAT_BGRA;
    ovi.colorspace = VIDEO_CS_SRGB;
    ovi.range = VIDEO_RANGE_FULL;
    ovi.scale_type = OBS_SCALE_POINT;
    const int video = obs_reset_video(&ovi);
    // These two codes count as the machine lacking a usable renderer; other failures count as
    // errors.
    if (video == OBS_VIDEO_MODULE_NOT_FOUND || video == OBS_VIDEO_NOT_SUPPORTED) {
        skip_ = "OBS's OpenGL renderer cannot start here (libobs-opengl with Mesa's EGL and llvmpipe), code " +
                std::to_string(video);
        return false;
    }
    if (video != OBS_VIDEO_SUCCESS) {
        error_ = "obs_reset_video failed with code " + std::to_string(video);
        return false;
    }
    obs_audio_info oai = {};
    oai.samples_per_sec = 48000;
    oai.speakers = SPEAKERS_STEREO;
    if (!obs_reset_audio(&oai)) {
        error_ = "obs_reset_audio failed";
        return false;
    }

    static const obs_source_info picture = PictureInfo();
    obs_register_source(&picture);
    static const obs_source_info tone = ToneInfo();
    obs_register_source(&tone);

    obs_module_t* module = nullptr;
    // Opening loads the library; obs_init_module then runs the plug-in's own load function.
    const int opened = obs_open_module(&module, pluginPath, dataPath);
    if (opened != MODULE_SUCCESS) {
        error_ = std::string("obs_open_module failed for ") + pluginPath + " with code " + std::to_string(opened);
        return false;
    }
    if (!obs_init_module(module)) {
        error_ = std::string("obs_init_module failed for ") + pluginPath;
        return false;
    }
    return true;
}

// The order matters: libobs still uses the display while shutting down, and the connection closes
// before its server is stopped. The check on xvfb_ also matters, as kill with -1 would signal
// every process it may reach. waitpid leaves no zombie.
ObsSession::~ObsSession() {
    if (obsStarted_) obs_shutdown();
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
    if (xvfb_ > 0) {
        kill(xvfb_, SIGTERM);
        waitpid(xvfb_, nullptr, 0);
    }
}

obs_source_t* ObsSession::CreatePictureSource(const char* name, const ObsTestPicture* picture, bool linear) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_int(settings, "picture", reinterpret_cast<intptr_t>(picture));
    obs_data_set_bool(settings, "linear", linear);
    obs_source_t* source = obs_source_create("rollfx_test_picture", name, settings, nullptr);
    // Drops the local reference; the source keeps its own. The caller owns the returned source and
    // releases it.
    obs_data_release(settings);
    return source;
}

obs_source_t* ObsSession::CreateToneSource(const char* name) {
    return obs_source_create("rollfx_test_tone", name, nullptr, nullptr);
}

// On failure returns false and leaves `out` untouched. On success `out` holds 4 * width * height
// bytes with no row padding.
bool ObsSession::RenderAndRead(obs_source_t* source, int32_t width, int32_t height, std::vector<uint8_t>& out) {
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    bool ok = false;
    obs_enter_graphics();
    gs_texrender_t* target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    gs_stagesurf_t* stage = gs_stagesurface_create(w, h, GS_RGBA);
    if (target && stage && gs_texrender_begin(target, w, h)) {
        vec4 zero;
        vec4_zero(&zero);
        gs_clear(GS_CLEAR_COLOR, &zero, 0.0f, 0);
        // One unit is one pixel with the origin at the top left, so a source of the given size
        // fills the target exactly.
        gs_ortho(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), -100.0f, 100.0f);
        gs_matrix_push();
        gs_matrix_identity();
        obs_source_video_render(source);
        gs_matrix_pop();
        gs_texrender_end(target);

        // The target must be ended before its texture is copied to the staging surface, which the
        // CPU can map.
        gs_stage_texture(stage, gs_texrender_get_texture(target));
        uint8_t* data = nullptr;
        uint32_t linesize = 0;
        if (gs_stagesurface_map(stage, &data, &linesize)) {
            out.resize(4 * static_cast<size_t>(w) * h);
            // Mapped rows may be padded, so they are copied singly. At width 37 a row has 148
            // bytes; if linesize were 160, row 2 would go from offset 320 to 296.
            for (uint32_t y = 0; y < h; ++y) memcpy(out.data() + 4 * static_cast<size_t>(w) * y, data + linesize * y, 4 * w);
            gs_stagesurface_unmap(stage);
            ok = true;
        }
    }
    // Runs on failure too, when either object may be null, and still inside the graphics context
    // that destroying them needs.
    if (stage) gs_stagesurface_destroy(stage);
    if (target) gs_texrender_destroy(target);
    obs_leave_graphics();
    return ok;
}
