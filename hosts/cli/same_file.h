// Outputs that would overwrite an input.
#pragma once

#include <string>

// Whether `a` and `b` name the same file: the same device and inode when
// both exist, else the same path once made absolute and normal.
bool SameFile(const std::string& a, const std::string& b);
