// An input file opened for its demuxer, read from the local file named and
// nothing else: no protocol but the file's own, and no demuxer that opens
// further files or addresses (playlists, concat lists, picture sequences,
// stream descriptions) unless the user allows playlists.
#pragma once

#include <functional>
#include <string>

#include "errors.h"
#include "ffmpeg_util.h"

struct InputRules {
    bool allowPlaylists = false;  // --allow-playlists: demuxers that read the local files a list names
    int decodeThreads = 0;        // threads of each clip's video decoder (--jobs); 0: FFmpeg's choice, by core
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

    // A decoder for stream `index` with `codec`, the file's other streams
    // discarded: the stream's parameters and time base, then `setUp`, then
    // opened. Throws UserError naming the file and "its `what` decoder"
    // when it cannot be opened.
    CodecContextPtr OpenDecoder(int index, const AVCodec* codec, const char* what,
                                const std::function<void(AVCodecContext*)>& setUp = {});

    // Reads the next packet of stream `index` into `packet`, passing over
    // the others: av_read_frame's result (below 0 at the end or a read
    // error).
    int ReadPacket(int index, AVPacket* packet);

    // A time stamp of stream `index` in seconds.
    double Seconds(int index, int64_t timestamp) const;

private:
    std::string path_;
    AVIOContext* io_ = nullptr;       // the file, opened here
    AVFormatContext* format_ = nullptr;  // the demuxer reading from io_
};

// Reads the local file `path` as InputFile opens it (the file protocol
// only, the name a file's whatever it looks like) into `into`: its first
// `most` bytes, or all of it when `most` is 0. 0, or FFmpeg's error code.
int ReadLocalFile(const std::string& path, size_t most, std::string& into);

// Whether FFmpeg's demuxer `name` opens files or addresses besides the one
// it is given (hls, concat, dash, rtsp, ...).
bool OpensFurtherInputs(const char* name);
