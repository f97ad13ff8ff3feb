// Where an output's bytes go while it is written, and how a job's outputs
// are put in place.
//
// A file is written under a temporary name beside it: created exclusively
// (O_CREAT | O_EXCL | O_NOFOLLOW), relative to its folder's descriptor,
// under a name nobody can guess, so a link planted in the folder is never
// followed. Every file of a job is put in place at the end, all or none
// (PutInPlace): a target that is a link is replaced, what it pointed to
// untouched. A stream (standard output, a pipe, a FIFO, a device) is written
// straight: nothing there can be renamed.
//
// A temporary holds a lock (flock) for as long as its job runs; one whose
// lock is free was left by a job that no longer runs (killed with SIGKILL,
// say) and is removed by the next job that writes the same name.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "errors.h"

struct AVIOContext;

// ".NAME.partial-" and 16 random hexadecimal digits, in the folder of `path`.
std::string TempNameBeside(const std::string& path);

// Creates `path` for writing, exclusively and without following a link,
// readable as the umask allows; returns its descriptor or -1 with errno.
int CreateExclusive(const std::string& path);

// A folder's descriptor, owned; opened without following a link at its
// last component.
class FolderHandle {
public:
    FolderHandle() = default;
    FolderHandle(int parent, const std::string& name, const std::string& shown);  // relative to `parent`
    explicit FolderHandle(const std::string& path);  // the folder `path` names (its own last component followed)
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// A file waiting under a temporary name to be put in place.
struct StagedFile {
    int fromFolder;     // the descriptor of the folder that holds it
    std::string from;   // its temporary name there
    int toFolder;       // the target's folder
    std::string to;     // the target's name there
    std::string shown;  // the target as the user named it, for messages
};

// Puts every file in place, or none of them. A target that exists is
// refused without `overwrite` (decided when the file is put in place, so
// of two jobs writing one name, one fails) and exchanged for the new file
// with it; one that is a folder is refused. When a file cannot be put in
// place, those before it are put back as they were (the targets they
// replaced restored) and UserError names it.
void PutInPlace(const std::vector<StagedFile>& files, bool overwrite);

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
    // Flushes and closes. Throws UserError.
    void Close();
    // After Close(): the file to put in place (none for a stream).
    std::vector<StagedFile> Staged() const;
    // Once put in place: the temporary name is no longer removed.
    void Placed();
    // Close(), then puts the file in place alone (refused when the target
    // exists and `overwrite` is false). Throws UserError.
    void Commit(bool overwrite);

private:
    std::string path_, shown_, temp_, target_;
    FolderHandle folder_;
    int fd_ = -1;
    int lock_ = -1;  // holds the temporary's lock until it is put in place
    bool ownsFd_ = true, seekable_ = true;
    AVIOContext* io_ = nullptr;
};

// A folder beside `path` for files on their way into its folder, made
// exclusively (mode 0700) under a name nobody can guess; its files are made
// relative to its descriptor, so they land in it even if its name is taken
// over meanwhile. Removed with what it holds unless its files were put in
// place.
class TempFolder {
public:
    explicit TempFolder(const std::string& path);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Creates `name` in it exclusively; its descriptor or -1 with errno.
    int Create(const std::string& name);
    // Files made in it, to be put in place under the same names beside it;
    // `shownFolder` is the folder as the user named it.
    std::vector<StagedFile> Staged(const std::string& shownFolder) const;
    void Placed() { files_.clear(); }

private:
    FolderHandle parent_, folder_;
    std::string name_;
    std::vector<std::string> files_;
};
