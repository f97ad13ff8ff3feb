// A file or folder being written under a temporary name: removed with
// everything in it unless it was kept (put in place).
#pragma once

#include <filesystem>
#include <string>

class TempPath {
public:
    TempPath() = default;
    explicit TempPath(std::string path) : path_(std::move(path)) {}
    ~TempPath() { Remove(); }
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;

    const std::string& path() const { return path_; }
    // Takes charge of `path` (after removing what it had).
    void Reset(std::string path) {
        Remove();
        path_ = std::move(path);
    }
    void Keep() { path_.clear(); }
    void Remove() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
        path_.clear();
    }

private:
    std::string path_;
};

// ".NAME.partial-PID" in the folder of `path`.
std::string TempNameBeside(const std::string& path);
