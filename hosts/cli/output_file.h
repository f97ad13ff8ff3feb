// Where an output's bytes go while it is written.
//
// A file is written under a temporary name beside it: created exclusively
// (O_CREAT | O_EXCL | O_NOFOLLOW) under a name nobody can guess, so a link
// planted in the folder is never followed, and renamed over the target when
// done, which puts a regular file in place (a target that is a link is
// replaced, what it pointed to untouched). A stream (standard output, a
// pipe, a FIFO, a device) is written straight: nothing there can be renamed.
// What is not committed is removed.
#pragma once

#include <stddef.h>

#include <string>

#include "errors.h"

struct AVIOContext;

// ".NAME.partial-" and 16 random hexadecimal digits, in the folder of `path`.
std::string TempNameBeside(const std::string& path);

// Creates `path` for writing, exclusively and without following a link,
// readable as the umask allows; returns its descriptor or -1 with errno.
int CreateExclusive(const std::string& path);

class OutputFile {
public:
    // A file is `path`'s temporary file; a stream is `path` opened for
    // writing ("-": standard output). Throws UserError naming `shownName`.
    OutputFile(const std::string& path, bool stream, std::string shownName);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool seekable() const { return seekable_; }
    // Writes all of it; throws UserError with the reason.
    void Write(const void* data, size_t size);
    // The descriptor as FFmpeg's I/O context, for a muxer (owned here).
    AVIOContext* io();
    // Flushes and closes; a file is renamed over its target (refused when
    // the target exists and `overwrite` is false). Throws UserError.
    void Commit(bool overwrite);

private:
    std::string path_, shown_, temp_;
    int fd_ = -1;
    bool ownsFd_ = true, seekable_ = true;
    AVIOContext* io_ = nullptr;
};

// A folder beside `path` for files on their way into its folder, made
// exclusively (mode 0700) under a name nobody can guess; removed with what it
// holds unless emptied.
class TempFolder {
public:
    explicit TempFolder(const std::string& path);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
