// melt, MLT's command-line player, run over the project's plug-ins in a
// scratch folder: two pictures in, projects laid out as Kdenlive lays them
// out, raw RGBA frames out, checked against the reference renderer.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "render/roll.h"

namespace fs = std::filesystem;

// A fresh folder in the system's temporary folder, removed with everything
// in it.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string ReadText(const fs::path& file);

// Clip A on track 0 from frame 0 and clip B on track 1 from frame `bStart`,
// both `clipLength` frames of one picture, and a transition of `service`
// over their overlap (in at bStart, out at clipLength - 1) with the given
// properties, in a profile of the pictures' size at 25 fps.
struct TwoClipProject {
    std::string service;
    std::map<std::string, std::string> properties;
    int clipLength = 12, bStart = 6;
    int length() const { return clipLength - bStart; }
};

// The look a transition's frames must have.
struct ExpectedLook {
    int32_t kind;
    bool reverse;
    RollColour colour;
};

class MeltSandbox {
public:
    static constexpr int kWidth = 64, kHeight = 47;  // an odd height: bands of unequal rows

    // melt sees the system's MLT modules and `modules` (MLT_REPOSITORY names
    // one folder: it gets links to all of them), and the frei0r folders
    // `frei0rDirs` before the system's.
    MeltSandbox(const std::string& name, const std::vector<fs::path>& modules,
                const std::vector<fs::path>& frei0rDirs = {});

    const fs::path& dir() const { return dir_.path(); }

    // Runs a command under melt's environment; its output (stdout and
    // stderr) into `output`. Returns the exit status, -1 if it did not exit.
    int Run(const std::string& command, std::string* output) const;

    // The frames melt renders for `project` (failing the test if melt
    // does), in FFmpeg's pixel format `rgba` or `rgb24`.
    std::vector<std::vector<uint8_t>> Render(const TwoClipProject& project, const std::string& name,
                                             const std::string& pixelFormat = "rgba") const;

    // Every frame of a rendered project: A before the transition, B after
    // it, and in it the reference frame at `progress(k)` for its frame k;
    // pixels of 4 bytes (RGBA) or 3 (RGB).
    void ExpectTimeline(const std::vector<std::vector<uint8_t>>& frames, const TwoClipProject& project,
                        const std::function<float(int)>& progress, const ExpectedLook& look,
                        const std::string& what, int pixelSize = 4) const;

    const std::vector<uint8_t> a, b;  // the two pictures, opaque RGBA

private:
    std::string ProjectXml(const TwoClipProject& project) const;

    ScratchDir dir_;
    std::string env_;
};

// The progress MLT gives frame k of a transition of n frames: k / n.
float PositionProgress(int k, int n);

// The `values` listed for parameter `parameter` in `melt -query` output.
std::vector<std::string> QueriedValues(const std::string& query, const std::string& parameter);
