/*
 * Compares two paths by device and inode, so that links to one file count as equal, and by
 * normalised path when either stat fails.
 */
#include "same_file.h"

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ec1, ec2;
    const fs::path pa = fs::weakly_canonical(fs::absolute(a), ec1), pb = fs::weakly_canonical(fs::absolute(b), ec2);
    return !ec1 && !ec2 && pa == pb;
}
