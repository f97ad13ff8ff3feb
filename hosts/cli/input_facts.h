// What the job knows of an input once it has been probed: enough to plan
// the timeline, the frame and the sound after the input is closed again.
#pragma once

#include <string>

#include "colour_space.h"
#include "ffmpeg_util.h"
#include "hdr_metadata.h"
#include "picture_shape.h"

struct InputFacts {
    std::string name;
    bool still = true;             // a picture: one frame only
    bool animatedPicture = false;  // GIF, APNG, WebP: frames at their own times
    PictureShape shape;
    ColourSpace colour;
    AVRational frameRate{25, 1};
    HdrMetadata hdr;
    double duration = 0;      // seconds; 0 for a picture
    double startSeconds = 0;  // the first picture's time stamp
    std::string soundPath;    // the file its sound would come from; "" for none
    // Its sound, when the job probed it (an output takes sound): none, or
    // the rate and channels of its first frame.
    bool sound = false;
    int soundRate = 0, soundChannels = 0;
};

// The name messages give input `index` of `count`: its file, and in a job
// of more than two, its place: "c.mp4 (input 3)".
inline std::string InputLabel(const std::string& name, size_t index, size_t count) {
    return count <= 2 ? name : name + " (input " + std::to_string(index + 1) + ")";
}
