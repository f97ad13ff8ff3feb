/*
 * Carries an output's bytes to a descriptor, either straight from Write or through the FFmpeg
 * context that io() makes on first use; both end in WritePacket. For a file the descriptor belongs
 * to a temporary name, and Commit's rename is what makes it appear at the target. temp_ stays set
 * until that rename succeeds, which tells the destructor there is something to remove. Commit
 * comes last, since it closes a descriptor owned here.
 */
#include "output_file.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "errors.h"
#include "stop_signals.h"

namespace fs = std::filesystem;

namespace {

// Loops because write may take only part of the data; returns `size` or a negative AVERROR. An
// interrupted write is retried unless a stop signal caused it, which ends as AVERROR_EXIT.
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
    // AVSEEK_SIZE asks for the file's size and must leave the position alone.
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag, which lseek would not understand.
    const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

}  // namespace

std::string TempNameBeside(const std::string& path) {
    const fs::path p(path);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    unsigned char bytes[8];
    size_t got = 0;
    // getrandom may be interrupted or return fewer bytes than asked.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw UserError(path + ": cannot make a temporary name: " + strerror(errno));
        got += static_cast<size_t>(n);
    }
    char hex[17];
    // Each call writes two digits and a terminator that the next one overwrites; the last lands in
    // hex[16].
    for (size_t i = 0; i < sizeof bytes; ++i) snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    return (dir / ("." + p.filename().string() + ".partial-" + hex)).string();
}

int CreateExclusive(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

OutputFile::OutputFile(const std::string& path, bool stream, std::string shownName)
    : path_(path), shown_(std::move(shownName)) {
    if (stream && path == "-") {
        fd_ = STDOUT_FILENO;
        ownsFd_ = false;
    } else if (stream) {
        // A FIFO's writer waits here for its reader; a signal stops the wait.
        while ((fd_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0 && errno == EINTR) ThrowIfStopped();
        if (fd_ < 0) Fail(shown_, std::string("cannot open for writing: ") + strerror(errno));
    } else {
        // A name taken by someone else (or a link planted under it) is
        // never written through: another name is drawn.
        for (int tries = 0; fd_ < 0; ++tries) {
            temp_ = TempNameBeside(path);
            fd_ = CreateExclusive(temp_);
            // Only a taken name is worth another draw, and the tenth failure (tries == 9) gives
            // up.
            if (fd_ < 0 && (errno != EEXIST || tries == 9)) {
                const int error = errno;
                temp_.clear();
                Fail(shown_, std::string("cannot create a file beside it: ") + strerror(error));
            }
        }
    }
    // A pipe refuses lseek; standard output redirected to a regular file accepts it and counts as
    // seekable.
    seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
}

OutputFile::~OutputFile() {
    if (io_) {
        // Freed through the context, since FFmpeg may have replaced the buffer io() gave it, and
        // avio_context_free leaves the buffer behind.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0 && ownsFd_) close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

void OutputFile::Write(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // WritePacket takes an int, so large data goes in pieces of at most 1 GiB: 2.5 GiB makes
        // three calls.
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

void OutputFile::Commit(bool overwrite) {
    if (io_) {
        avio_flush(io_);
        // Writes made through the context report failure late: the error stays in io_->error, so
        // it is checked after the flush.
        if (io_->error < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(io_->error, text, sizeof text);
            throw UserError(shown_ + ": cannot write: " + text);
        }
    }
    if (ownsFd_) {
        const int rc = close(fd_);
        // Cleared before the check, so that the destructor does not close the descriptor again
        // when Fail throws.
        fd_ = -1;
        if (rc != 0) Fail(shown_, std::string("cannot write: ") + strerror(errno));
    }
    if (temp_.empty()) return;
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link counts as an existing target.
    if (!overwrite && fs::exists(fs::symlink_status(path_, ec)))
        throw UserError(shown_ + ": already exists (use -y to overwrite)");
    if (rename(temp_.c_str(), path_.c_str()) != 0) Fail(shown_, std::string("cannot put in place: ") + strerror(errno));
    // The temporary name is gone now; the destructor has nothing to unlink.
    temp_.clear();
}

TempFolder::TempFolder(const std::string& path) {
    // path_ stays empty until mkdir succeeds, which ends the loop.
    for (int tries = 0; path_.empty(); ++tries) {
        const std::string name = TempNameBeside(path);
        if (mkdir(name.c_str(), 0700) == 0) {
            path_ = name;
        } else if (errno != EEXIST || tries == 9) {
            Fail(path, std::string("cannot create a folder beside it: ") + strerror(errno));
        }
    }
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, as a destructor needs.
    fs::remove_all(path_, ec);
}
