/*
 * Copies an input that gives its bytes only once into an unnamed temporary file and keeps the
 * descriptor in a process-wide map under the input's name. SpoolIfStream fills the map, OpenNameOf
 * turns a name into a path to its copy, and SpooledInputs empties the map. So a path has to be
 * spooled before its name is asked for, and the copy opened before the SpooledInputs goes.
 */
#include "input_spool.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "errors.h"
#include "stop_signals.h"

namespace {

// The copies, by the input's name; open until the process ends.
struct Copies {
    std::mutex mutex;
    std::map<std::string, int> fds;
    ~Copies() {
        for (auto& [name, fd] : fds) close(fd);
    }
};

Copies& TheCopies() {
    static Copies copies;
    return copies;
}

// A descriptor, closed when it goes out of scope unless released.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

}  // namespace

void SpoolIfStream(const std::string& path) {
    struct stat st;
    // A path that stat cannot reach is passed over too, so the error comes from whoever opens it
    // later.
    if (stat(path.c_str(), &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode))) return;
    {
        std::lock_guard<std::mutex> lock(TheCopies().mutex);
        if (TheCopies().fds.count(path)) return;  // A and B the same stream: one copy
    }
    const char* tmp = getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    // O_TMPFILE gives the file no name, so it vanishes with its last descriptor, even when a throw
    // below unwinds.
    Fd copy{open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)};
    if (copy.fd < 0)
        Fail(path, "is read as it comes (a FIFO, a pipe or a device), and a copy of it cannot be made in " + folder +
                       ": " + strerror(errno));
    Fd in{-1};
    // A FIFO's reader waits here for its writer; a signal stops the wait.
    while ((in.fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC)) < 0 && errno == EINTR) ThrowIfStopped();
    if (in.fd < 0) Fail(path, std::string("cannot open: ") + strerror(errno));
    char block[1 << 16];
    for (;;) {
        ThrowIfStopped();
        const ssize_t n = read(in.fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(path, std::string("cannot read: ") + strerror(errno));
        if (n == 0) break;
        // write may take fewer bytes than asked: of 65536, 40000 may go first, and the next pass
        // starts at 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(copy.fd, block + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                ThrowIfStopped();
                continue;
            }
            if (w < 0)
                Fail(path, "is read as it comes (a FIFO, a pipe or a device), and its copy in " + folder +
                               " cannot be written: " + strerror(errno));
            done += w;
        }
    }
    std::lock_guard<std::mutex> lock(TheCopies().mutex);
    TheCopies().fds.emplace(path, copy.release());
}

std::string OpenNameOf(const std::string& path) {
    std::lock_guard<std::mutex> lock(TheCopies().mutex);
    const auto it = TheCopies().fds.find(path);
    // Opening this path gives a new file offset, so each reader starts at byte 0 although the
    // copying left fd at the end.
    return it == TheCopies().fds.end() ? path : "/proc/self/fd/" + std::to_string(it->second);
}

SpooledInputs::~SpooledInputs() {
    std::lock_guard<std::mutex> lock(TheCopies().mutex);
    for (auto& [name, fd] : TheCopies().fds) close(fd);
    // Without this, ~Copies would close the same numbers again, when they may belong to other
    // files.
    TheCopies().fds.clear();
}
