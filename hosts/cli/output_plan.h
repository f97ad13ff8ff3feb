// One output, planned before anything is opened: the format and encoder
// its name (or --format) chooses, with every encoding option checked
// against them. The writer is handed the plan and reads only the plan.
#pragma once

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "frame_bound.h"
#include "hdr_metadata.h"
#include "output_formats.h"

// What the user asked of every output's encoding.
struct OutputRequest {
    std::string format;      // --format: FFmpeg's muxer name; "": from the output's name
    std::string codec;       // --codec: h264, hevc, vp9, prores; "": the format's usual
    std::optional<int> crf;  // --crf
    std::string preset;      // --preset
    std::string pixFmt;      // --pix-fmt
    int threads = 0;         // --jobs: the encoder's threads; 0: one per core
};

// Where the bytes go.
enum class Destination {
    File,     // a file, written under a temporary name and renamed into place
    Stream,   // standard output, a pipe, a FIFO or a device: written straight
    Nowhere,  // the null output
};

class StreamSplice;

struct PlannedOutput {
    std::string path;  // as given; "-" is standard output
    const OutputFormat* format = nullptr;
    const VideoEncoder* encoder = nullptr;
    AVPixelFormat pixFmt = AV_PIX_FMT_YUV420P;  // the encoder's
    int crf = -1;                               // -1: none
    std::string preset;                         // "": the encoder's default
    int threads = 0;
    Destination destination = Destination::File;
    OutputRequest request;  // what it was planned from
    HdrMetadata hdr;        // HDR10's metadata to write, where the encoder can
    std::shared_ptr<StreamSplice> splice;  // copied clips' packets join the encoder's; null: none

    OutputKind kind() const { return format->kind; }
    bool takesSound() const { return *format->soundEncoder != '\0'; }
    // The name for messages: the path, or "standard output".
    std::string name() const { return path == "-" ? std::string("standard output") : path; }
};

// Plans `path` with `request`. Throws UsageError for anything wrong in the
// name or the options themselves: a name no format fits, an unknown
// --format, a codec the format cannot hold, a CRF, preset or pixel format
// the encoder does not take, a format that cannot be written into a pipe.
PlannedOutput PlanOutput(const std::string& path, const OutputRequest& request = {});

// Checks the place the output goes: its folder exists and may be written,
// it is not a folder, it does not exist unless `overwrite` (nor, for a
// sequence, its first frame). Throws UserError.
void CheckDestination(const PlannedOutput& output, bool overwrite);

// "" when `output` can hold frames of width x height (rollfx's bound and
// the codec's highest level); else what is wrong, with a --size that fits.
std::string FrameSizeProblem(const PlannedOutput& output, int width, int height);

// Plans the contact sheet `path` (a .png file) beside the outputs. Throws
// UsageError for another extension or a name that is one of the outputs.
void PlanSheet(const std::string& path, const std::vector<PlannedOutput>& outputs);

// Whether a name is a picture sequence pattern (one %d or %0Nd; %% for a
// percent sign). Throws UsageError for other % conversions.
bool IsSequencePattern(const std::string& path);

// The file a sequence pattern names for frame `index`.
std::string SequenceFileName(const std::string& pattern, int index);

// The name's extension in lower case: ".mp4".
std::string ExtensionOf(const std::string& path);
