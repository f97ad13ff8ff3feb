/*
 * Writes a job's output to a locked temporary beside its target, or straight to a stream, and
 * renames finished files into place together. OutputFile handles one file and TempFolder a group;
 * both first clear what dead jobs left, then create and lock their own temporary under the
 * folder's lock. The order for a file is write, Close(), Staged(), PutInPlace(), Placed(); an
 * object destroyed before Placed() removes its temporary. Names are resolved against open folder
 * descriptors, which staged files borrow, so the objects must live until PutInPlace() returns.
 */
#include "output_file.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "errors.h"
#include "stop_signals.h"

namespace fs = std::filesystem;

namespace {

// Shared by OutputFile::Write and FFmpeg's I/O context. A short write is continued from where it
// stopped. An interrupted one is tried again unless StopSignal() reports a stop, which gives
// AVERROR_EXIT.
int WritePacket(void* opaque, uint8_t* data, int size) {
    int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR && !StopSignal()) continue;
        if (n < 0) return errno == EINTR ? AVERROR_EXIT : AVERROR(errno);
        done += static_cast<int>(n);
    }
    return size;
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    // FFmpeg asks for the file's size through the seek callback; the position must not move.
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag and means nothing to lseek, so it is masked out.
    const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

std::string FolderOf(const std::string& path) {
    const fs::path p(path);
    // A bare "out.mp4" has no parent path, and an empty string could not be opened as a folder.
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

// flock, waiting through signals that do not stop the job.
int Lock(int fd, int how) {
    int rc;
    while ((rc = flock(fd, how)) != 0 && errno == EINTR && !StopSignal()) {
    }
    return rc;
}

// Holds a folder's lock while temporaries in it are judged or made: a
// temporary is made and locked in one step as the other jobs see it.
class FolderLock {
public:
    // Where the lock is not obtained, fd_ is -1 and the destructor leaves the descriptor alone.
    // This is so for a folder opened with O_PATH, which flock refuses.
    explicit FolderLock(int fd) : fd_(Lock(fd, LOCK_EX) == 0 ? fd : -1) {}
    ~FolderLock() {
        if (fd_ >= 0) flock(fd_, LOCK_UN);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// Removes what a folder left by a dead job holds (files only: rollfx makes
// nothing else in it), then the folder.
void RemoveFolder(int parent, const std::string& name, int fd) {
    // closedir closes the descriptor it was given, so it gets a duplicate and the caller's stays
    // open, along with the lock on it.
    const int listed = dup(fd);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir && listed >= 0) close(listed);
    if (dir) {
        std::vector<std::string> names;
        while (const dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(dir);
        // Names are gathered first and removed after, so the folder does not change while it is
        // being read.
        for (const std::string& n : names) unlinkat(fd, n.c_str(), 0);
    }
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// The temporaries of `target` in the folder `parent` whose lock no job
// holds: left by a job that was killed. Only this user's files and folders
// are judged; a link is never followed nor removed. Called with the
// folder's lock held.
void RemoveStaleTemporaries(int parent, const std::string& shownFolder, const std::string& target) {
    const std::string prefix = "." + target + ".partial-";
    // The duplicate shares its read position with `parent`, so the listing is complete only if
    // nothing has read from that descriptor before.
    const int listed = dup(parent);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0) close(listed);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        const std::string n = e->d_name;
        // 16 is the number of hexadecimal digits TempNameBeside appends; the two must change
        // together.
        if (n.size() == prefix.size() + 16 && n.compare(0, prefix.size(), prefix) == 0) names.push_back(n);
    }
    closedir(dir);
    for (const std::string& n : names) {
        // O_NONBLOCK keeps a FIFO under such a name from holding up the open, and O_NOFOLLOW makes
        // a link fail here.
        const int fd = openat(parent, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // The lock is tried last and without waiting: failure means that a job still holds it. A
        // fresh open has its own flock state, so this also respects temporaries of this very
        // process.
        if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (S_ISDIR(st.st_mode)) RemoveFolder(parent, n, fd);
            else unlinkat(parent, n.c_str(), 0);
            fprintf(stderr, "rollfx: %s: removed, the unfinished output of a job that no longer runs\n",
                    (fs::path(shownFolder) / n).c_str());
        }
        close(fd);
    }
}

// A new name for a temporary of `target`, from the random part of TempNameBeside.
std::string TempName(const std::string& target) { return NameOf(TempNameBeside(target)); }

}  // namespace

std::string TempNameBeside(const std::string& path) {
    const fs::path p(path);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    unsigned char bytes[8];
    size_t got = 0;
    // getrandom may be interrupted or return fewer bytes than asked for, so the loop runs until
    // all 8 are there.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw UserError(path + ": cannot make a temporary name: " + strerror(errno));
        got += static_cast<size_t>(n);
    }
    char hex[17];
    // Two digits and a terminator go in at a time, the next pair overwriting the terminator: 8
    // bytes fill 16 places, and the 17th holds the last terminator.
    for (size_t i = 0; i < sizeof bytes; ++i) snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    return (dir / ("." + p.filename().string() + ".partial-" + hex)).string();
}

int CreateExclusive(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

FolderHandle::FolderHandle(int parent, const std::string& name, const std::string& shown)
    : fd_(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
    if (fd_ < 0) Fail(shown, std::string("cannot open the folder: ") + strerror(errno));
}

// The O_PATH descriptor used as a fallback serves for openat, renameat and the like, but cannot be
// listed or locked: no stale temporaries are removed in such a folder.
FolderHandle::FolderHandle(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // A folder that may be written but not read is still one to make files in.
    if (fd_ < 0 && errno == EACCES) fd_ = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) Fail(path, std::string("cannot open the folder: ") + strerror(errno));
}

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) close(fd_);
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    // Without this check, assigning a handle to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        // The source is usually a temporary about to be destroyed; its destructor must not close
        // the descriptor now held here.
        other.fd_ = -1;
    }
    return *this;
}

void PutInPlace(const std::vector<StagedFile>& files, bool overwrite) {
    enum class How { Added, Exchanged, Renamed };
    // done[i] tells how files[i] was placed. The replaced targets wait under the temporary names
    // and are deleted after the whole loop has succeeded, since undo needs them until then.
    std::vector<How> done;
    auto undo = [&]() {
        // Backwards, so that when two files share a target the later exchange is reversed before
        // the earlier step.
        for (size_t i = done.size(); i-- > 0;) {
            const StagedFile& f = files[i];
            if (done[i] == How::Exchanged)
                renameat2(f.fromFolder, f.from.c_str(), f.toFolder, f.to.c_str(), RENAME_EXCHANGE);
            else if (done[i] == How::Added)
                renameat2(f.toFolder, f.to.c_str(), f.fromFolder, f.from.c_str(), RENAME_NOREPLACE);
            // (Renamed: the file system exchanges nothing; what was replaced is gone.)
        }
    };
    auto fail = [&](const StagedFile& f, const std::string& what) {
        undo();
        throw UserError(f.shown + ": " + what);
    };
    auto isFolder = [](int folder, const std::string& name) {
        struct stat st;
        return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    };
    for (const StagedFile& f : files) {
        // The kernel checks and renames in one step, so a target that appears at the last moment
        // is refused, not overwritten.
        if (renameat2(f.fromFolder, f.from.c_str(), f.toFolder, f.to.c_str(), RENAME_NOREPLACE) == 0) {
            done.push_back(How::Added);
            continue;
        }
        // Kept because later calls may change errno.
        const int error = errno;
        if (error == EEXIST) {
            if (!overwrite) fail(f, "already exists (use -y to overwrite)");
            if (isFolder(f.toFolder, f.to)) fail(f, "is a folder; choose another name");
            if (renameat2(f.fromFolder, f.from.c_str(), f.toFolder, f.to.c_str(), RENAME_EXCHANGE) == 0) {
                // Recorded before the check below, so that undo also reverses this exchange.
                done.push_back(How::Exchanged);
                // A folder put there since it was looked at goes back.
                if (isFolder(f.fromFolder, f.from)) fail(f, "is a folder; choose another name");
                continue;
            }
            // EINVAL and ENOSYS mean that the exchange is not supported; control then falls
            // through to the plain rename.
            if (errno != EINVAL && errno != ENOSYS) fail(f, std::string("cannot put in place: ") + strerror(errno));
        } else if (error != EINVAL && error != ENOSYS) {
            fail(f, std::string("cannot put in place: ") + strerror(error));
        }
        // A file system that neither refuses to replace nor exchanges: the
        // target is looked at, then replaced.
        struct stat st;
        const bool exists = fstatat(f.toFolder, f.to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && !overwrite) fail(f, "already exists (use -y to overwrite)");
        if (exists && S_ISDIR(st.st_mode)) fail(f, "is a folder; choose another name");
        if (renameat(f.fromFolder, f.from.c_str(), f.toFolder, f.to.c_str()) != 0)
            fail(f, std::string("cannot put in place: ") + strerror(errno));
        done.push_back(exists ? How::Renamed : How::Added);
    }
    // What the new files replaced now has their temporary names.
    for (size_t i = 0; i < files.size(); ++i)
        if (done[i] == How::Exchanged) unlinkat(files[i].fromFolder, files[i].from.c_str(), 0);
}

OutputFile::OutputFile(const std::string& path, bool stream, std::string shownName)
    : path_(path), shown_(std::move(shownName)) {
    if (stream && path == "-") {
        fd_ = STDOUT_FILENO;
        // Standard output belongs to the process, so neither Close() nor the destructor closes it.
        ownsFd_ = false;
    } else if (stream) {
        // A FIFO's writer waits here for its reader; a signal stops the wait.
        // The name is the FIFO or device itself: a link put there since it
        // was planned is not followed (but the system's own names for
        // descriptors, /dev/stdout and /dev/fd/N, are links by design).
        const int noFollow = path.compare(0, 5, "/dev/") == 0 ? 0 : O_NOFOLLOW;
        while ((fd_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | noFollow)) < 0 && errno == EINTR)
            ThrowIfStopped();
        if (fd_ < 0 && errno == ELOOP) Fail(shown_, "is a link now; name the FIFO or device itself");
        if (fd_ < 0) Fail(shown_, std::string("cannot open for writing: ") + strerror(errno));
    } else {
        folder_ = FolderHandle(FolderOf(path));
        target_ = NameOf(path);
        // Held to the end of this block: a temporary that exists but is not yet locked would look
        // abandoned to another job.
        const FolderLock lock(folder_.fd());
        RemoveStaleTemporaries(folder_.fd(), FolderOf(path), target_);
        // A name taken by someone else (or a link planted under it) is
        // never written through: another name is drawn.
        for (int tries = 0; fd_ < 0; ++tries) {
            temp_ = TempName(path);
            fd_ = openat(folder_.fd(), temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            // A taken name leads to another draw, up to ten in all; other errors end the loop at
            // once.
            if (fd_ < 0 && (errno != EEXIST || tries == 9)) {
                const int error = errno;
                temp_.clear();
                Fail(shown_, std::string("cannot create a file beside it: ") + strerror(error));
            }
        }
        // A duplicate shares the flock of fd_, so the lock outlasts Close() and goes when the
        // destructor closes lock_.
        lock_ = dup(fd_);
        if (lock_ >= 0) flock(lock_, LOCK_EX | LOCK_NB);
    }
    // lseek fails on pipes and FIFOs; io() then offers FFmpeg no seek callback.
    seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
}

OutputFile::~OutputFile() {
    if (io_) {
        // avio_context_free does not free the buffer. It is reached through the context because
        // FFmpeg may have replaced the one io() allocated. Nothing is flushed here, so bytes still
        // buffered are lost without Close().
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0 && ownsFd_) close(fd_);
    // Removed before the lock is let go, so that no other job finds the name unlocked. folder_ is
    // still open, as members are destroyed after this body.
    if (!temp_.empty()) unlinkat(folder_.fd(), temp_.c_str(), 0);
    if (lock_ >= 0) close(lock_);
}

void OutputFile::Write(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // WritePacket takes an int, so larger data goes out in pieces of at most 1 GiB. The bytes
        // bypass the buffer of io(), so mixing both without a flush would put them out of order.
        const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 30));
        const int rc = WritePacket(&fd_, const_cast<uint8_t*>(bytes), chunk);
        if (rc < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(rc, text, sizeof text);
            throw UserError(shown_ + ": cannot write: " + text);
        }
        bytes += chunk;
        size -= static_cast<size_t>(chunk);
    }
}

AVIOContext* OutputFile::io() {
    // Made on first use and kept. The context is handed the address of fd_, not its value, which
    // holds because the object can be neither copied nor moved.
    if (io_) return io_;
    const int size = 1 << 16;
    unsigned char* buffer = static_cast<unsigned char*>(av_malloc(size));
    if (buffer) io_ = avio_alloc_context(buffer, size, 1, &fd_, nullptr, WritePacket, seekable_ ? Seek : nullptr);
    if (!io_) {
        av_free(buffer);
        throw UserError(shown_ + ": out of memory");
    }
    io_->seekable = seekable_ ? AVIO_SEEKABLE_NORMAL : 0;
    return io_;
}

void OutputFile::Close() {
    if (io_) {
        avio_flush(io_);
        // The context remembers an error from an earlier write too, so a failure the muxer did not
        // report still surfaces here.
        if (io_->error < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(io_->error, text, sizeof text);
            throw UserError(shown_ + ": cannot write: " + text);
        }
    }
    if (ownsFd_ && fd_ >= 0) {
        const int rc = close(fd_);
        // Cleared before the result is judged, so that the destructor does not close the number a
        // second time.
        fd_ = -1;
        if (rc != 0) Fail(shown_, std::string("cannot write: ") + strerror(errno));
    }
}

std::vector<StagedFile> OutputFile::Staged() const {
    if (temp_.empty()) return {};
    return {StagedFile{folder_.fd(), temp_, folder_.fd(), target_, shown_}};
}

void OutputFile::Placed() { temp_.clear(); }

void OutputFile::Commit(bool overwrite) {
    // The file is closed first, so a late write error is met before the target is touched. If
    // placing fails, temp_ is still set and the destructor removes the temporary; for a stream
    // Staged() is empty and nothing is renamed.
    Close();
    PutInPlace(Staged(), overwrite);
    Placed();
}

TempFolder::TempFolder(const std::string& path) : parent_(FolderOf(path)) {
    const std::string target = NameOf(path);
    // Lives until the constructor ends, past the flock on the new folder, so the folder is not
    // seen unlocked.
    const FolderLock lock(parent_.fd());
    RemoveStaleTemporaries(parent_.fd(), FolderOf(path), target);
    for (int tries = 0; name_.empty(); ++tries) {
        const std::string name = TempName(path);
        if (mkdirat(parent_.fd(), name.c_str(), 0700) == 0) {
            name_ = name;
        } else if (errno != EEXIST || tries == 9) {
            Fail(path, std::string("cannot create a folder beside it: ") + strerror(errno));
        }
    }
    // A constructor that throws gets no destructor call, so the new folder has to be removed here.
    try {
        folder_ = FolderHandle(parent_.fd(), name_, path);
    } catch (...) {
        unlinkat(parent_.fd(), name_.c_str(), AT_REMOVEDIR);
        throw;
    }
    // No duplicate is needed as in OutputFile: folder_ stays open for the object's whole life.
    flock(folder_.fd(), LOCK_EX | LOCK_NB);
}

TempFolder::~TempFolder() {
    // After Placed() the list is empty and just the folder itself is left to remove.
    for (const std::string& name : files_) unlinkat(folder_.fd(), name.c_str(), 0);
    // Removed by name only while the name is still this folder.
    struct stat mine, named;
    // Device and inode are compared because another folder may have taken the name meanwhile.
    if (fstat(folder_.fd(), &mine) == 0 && fstatat(parent_.fd(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
        unlinkat(parent_.fd(), name_.c_str(), AT_REMOVEDIR);
}

int TempFolder::Create(const std::string& name) {
    const int fd = openat(folder_.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Recorded after success alone, so the destructor does not delete a file that Create did not
    // make. The descriptor is not kept here; closing it is up to the caller.
    if (fd >= 0) files_.push_back(name);
    return fd;
}

std::vector<StagedFile> TempFolder::Staged(const std::string& shownFolder) const {
    std::vector<StagedFile> staged;
    for (const std::string& name : files_)
        staged.push_back(StagedFile{folder_.fd(), name, parent_.fd(), name, (fs::path(shownFolder) / name).string()});
    return staged;
}
