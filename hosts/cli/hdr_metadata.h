// HDR10's static metadata: the mastering display's colours and light, and
// the content's light levels, as a clip carries them (in its container or
// in its first frame) and as x265 writes them.
#pragma once

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include <string>

#include "ffmpeg_util.h"

struct HdrMetadata {
    bool hasMastering = false;
    AVMasteringDisplayMetadata mastering{};
    bool hasLight = false;
    AVContentLightMetadata light{};

    bool any() const { return hasMastering || hasLight; }
};

// A stream's metadata, else its first frame's.
HdrMetadata HdrMetadataOf(const AVStream* stream, const AVFrame* first);

// x265's parameters for it: "master-display=G(..)B(..)R(..)WP(..)L(..,..):max-cll=..,..".
std::string X265HdrParams(const HdrMetadata& m);

// Adds it to a stream's side data, for the muxers that write it
// (Matroska's MasteringMetadata, MP4's mdcv and clli).
void AddHdrSideData(AVStream* stream, const HdrMetadata& m);
