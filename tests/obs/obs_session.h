// libobs started headless for the OBS plug-in's tests: a private Xvfb on a
// free display, OBS's OpenGL renderer on Mesa, and the plug-in loaded from
// the build tree. One per test process.
#pragma once

#include <obs.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

// An RGBA picture, row 0 first, 4 * width bytes a row.
struct ObsTestPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

class ObsSession {
public:
    ObsSession() = default;
    ObsSession(const ObsSession&) = delete;
    ObsSession& operator=(const ObsSession&) = delete;
    ~ObsSession();

    // Starts everything. False with `skipReason` set when the machine cannot
    // run OBS at all (no Xvfb, no X display); false with `error` set when OBS
    // itself fails.
    bool Start(const char* pluginPath, const char* dataPath);
    const std::string& skipReason() const { return skip_; }
    const std::string& error() const { return error_; }

    // libobs's log since the start, for failure messages.
    static std::string Log();

    // A source that draws `picture` unchanged (its bytes, alpha and all).
    // With `linear`, it is a half-float source instead: it draws the picture
    // as linear light (sRGB decoded), as OBS's HDR-capable sources do. The
    // picture must outlive the source.
    static obs_source_t* CreatePictureSource(const char* name, const ObsTestPicture* picture, bool linear = false);

    // The size of OBS's canvas, and so of its program output.
    static constexpr int32_t kCanvasWidth = 64, kCanvasHeight = 48;

    // A source of sound only, fed by obs_source_output_audio.
    static obs_source_t* CreateToneSource(const char* name);

    // Renders `source` (width x height) into an RGBA target cleared to zero
    // and reads it back through a staging surface.
    static bool RenderAndRead(obs_source_t* source, int32_t width, int32_t height, std::vector<uint8_t>& out);

private:
    bool StartXvfb();

    pid_t xvfb_ = -1;
    void* display_ = nullptr;
    bool obsStarted_ = false;
    std::string skip_, error_;
};
