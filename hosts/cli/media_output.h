// Writes Pictures as a video, an animated GIF or PNG, or a picture sequence,
// chosen by the output's name. Everything is written under temporary names
// beside the target and renamed into place by Finish(); an output that is not
// finished leaves nothing behind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ffmpeg_util.h"
#include "picture.h"

enum class OutputKind { Video, Gif, AnimatedPng, Sequence };

struct OutputTarget {
    OutputKind kind;
    std::string container;  // FFmpeg muxer name, for Video
    std::string encoder;    // FFmpeg encoder name
};

// What the name asks for; throws UserError for a name no format fits, or a
// sequence pattern other than one %d (optionally %0Nd).
OutputTarget OutputTargetFor(const std::string& path);

// The file a sequence pattern names for frame `index`.
std::string SequenceFileName(const std::string& pattern, int index);

class MediaOutput {
public:
    // Throws UserError when the target exists and `overwrite` is false, or
    // when its folder cannot be written.
    MediaOutput(const std::string& path, int width, int height, AVRational frameRate, bool overwrite);
    ~MediaOutput();
    MediaOutput(const MediaOutput&) = delete;
    MediaOutput& operator=(const MediaOutput&) = delete;

    void Write(const Picture& picture);
    // Flushes, closes and renames into place. Returns the files written.
    std::vector<std::string> Finish();
    int framesWritten() const { return frames_; }

private:
    void OpenEncoder();
    void Encode(AVFrame* frame);
    void Drain();
    void WriteSequenceFrame();
    void Discard();

    std::string path_;
    OutputTarget target_;
    int width_, height_;
    AVRational frameRate_;
    bool overwrite_;
    std::string tempPath_;  // the file, or for a sequence the folder, being written
    bool finished_ = false;
    int frames_ = 0;

    AVFormatContext* muxer_ = nullptr;
    AVStream* stream_ = nullptr;
    CodecContextPtr encoder_;
    SwsPtr sws_;
    FramePtr frame_;
    PacketPtr packet_;
    // GIF: the palette is chosen over all frames by FFmpeg's palettegen and
    // paletteuse filters before any frame is encoded.
    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    std::vector<std::string> sequenceFiles_;
};

// Throws UserError unless `path` names a .png file that may be written.
void CheckPngTarget(const std::string& path, bool overwrite);

// Writes one picture as a PNG file (through a temporary name).
void WritePng(const std::string& path, const Picture& picture, bool overwrite);
