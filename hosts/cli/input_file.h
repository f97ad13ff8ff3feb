// An input file opened for its demuxer, read from the local file named and
// nothing else: no protocol but the file's own, and no demuxer that opens
// further files or addresses (playlists, concat lists, picture sequences,
// stream descriptions) unless the user allows playlists.
#pragma once

#include <string>

#include "errors.h"
#include "ffmpeg_util.h"

struct InputRules {
    bool allowPlaylists = false;  // --allow-playlists: demuxers that read the local files a list names
};

class InputFile {
public:
    // Opens `path` and reads its stream information. Throws UserError naming
    // the file when it cannot be opened or read, or when its demuxer would
    // read other files or addresses against `rules`.
    InputFile(const std::string& path, const InputRules& rules);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    AVFormatContext* get() const { return format_; }
    AVFormatContext* operator->() const { return format_; }

private:
    AVIOContext* io_ = nullptr;       // the file, opened here
    AVFormatContext* format_ = nullptr;  // the demuxer reading from io_
};

// Whether FFmpeg's demuxer `name` opens files or addresses besides the one
// it is given (hls, concat, dash, rtsp, ...).
bool OpensFurtherInputs(const char* name);
