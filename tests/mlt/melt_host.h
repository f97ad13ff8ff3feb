// MLT run over the project's plug-ins in a scratch folder: melt for its
// queries, and projects (laid out as melt and as Kdenlive lay them out) of
// two pictures rendered by roll_mlt_frames, which reads their frames as a
// consumer does, on one thread, in the format asked for; checked against the
// reference renderer.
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

// Two clips of one picture each, `clipLength` frames long: clip A from
// frame 0 and clip B from frame `bStart`, so that A plays first and B
// follows. A is on the lower track and B on the upper one, or the other way
// round (`firstOnTop`, as every other overlap is on a timeline whose clips
// alternate between two tracks). A transition of `service` with the given
// properties has the lower track as a_track and the upper as b_track, and
// runs from bStart over the overlap and `pastOverlap` frames further (as a
// composition longer than the overlap does, over B alone). The tracks are
// playlists, or laid out as Kdenlive saves a project (`kdenliveTracks`): a
// black track first, then each track a tractor of two playlists, and after
// the transition Kdenlive's compositing of each track over the black one
// (frei0r's cairoblend). A profile
// of the pictures' size at 25 fps.
struct TwoClipProject {
    std::string service;
    std::map<std::string, std::string> properties;
    int clipLength = 12, bStart = 6;
    bool firstOnTop = false;
    bool kdenliveTracks = false;
    int pastOverlap = 0;
    int length() const { return clipLength - bStart; }  // the overlap, in frames
};

// The look a transition's frames must have.
struct ExpectedLook {
    int32_t kind;
    bool reverse;
    RollColour colour;
};

// The two pictures: 64 pixels wide, `height` rows (odd by default: bands of
// unequal rows), random opaque pixels or, with `smoothColour`, random greys
// under a colour that changes slowly across the picture (whose chroma, at
// half resolution, says much the same as at full).
struct MeltPictures {
    int height = 47;
    bool smoothColour = false;
};

class MeltSandbox {
public:
    // melt sees the system's MLT modules and `modules` (MLT_REPOSITORY names
    // one folder: it gets links to all of them), and the frei0r folders
    // `frei0rDirs` before the system's.
    MeltSandbox(const std::string& name, const std::vector<fs::path>& modules,
                const std::vector<fs::path>& frei0rDirs = {}, MeltPictures pictures = {});

    const int kWidth, kHeight;

    const fs::path& dir() const { return dir_.path(); }

    // Runs a command under melt's environment; its output (stdout and
    // stderr) into `output`. Returns the exit status, -1 if it did not exit.
    int Run(const std::string& command, std::string* output) const;

    // The frames MLT renders for `project`, read as a consumer reads them
    // (failing the test, with MLT's log, if it fails or any frame is
    // missing), in `rgba`, `rgb24` (or `rgb`), `yuv422` or `yuv420p`.
    std::vector<std::vector<uint8_t>> Render(const TwoClipProject& project, const std::string& name,
                                             const std::string& pixelFormat = "rgba", std::string* log = nullptr) const;

    // The first `frames` frames MLT renders for the project file `project`
    // (one written by Kdenlive, say), read as Render reads them, with the
    // same checks.
    std::vector<std::vector<uint8_t>> RenderFile(const fs::path& project, int frames,
                                                 const std::string& pixelFormat = "rgba",
                                                 std::string* log = nullptr) const;

    // The bytes of one frame in MLT's image format `format`.
    size_t FrameBytes(const std::string& format) const;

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
