// Inputs that can be read only once. rollfx opens an input more than once
// (its pictures and its sound are read apart); a FIFO, a pipe or a device
// gives its bytes to one reader only, from its start. Such an input is read
// once, into an unnamed temporary file (in $TMPDIR, else /tmp), and every
// reader opens that copy. Messages still name the input as given.
#pragma once

#include <string>

// Copies `path` when it is a FIFO, a socket or a character device. Throws
// UserError naming it when it cannot be read or copied, Stopped on a stop.
void SpoolIfStream(const std::string& path);

// The name to open for `path`: its copy's, or `path` itself.
std::string OpenNameOf(const std::string& path);

// The copies made while it lives, closed (and so removed) when it goes: one
// for each run of rollfx, which a process (Python's) may make many of.
class SpooledInputs {
public:
    SpooledInputs() = default;
    ~SpooledInputs();
    SpooledInputs(const SpooledInputs&) = delete;
    SpooledInputs& operator=(const SpooledInputs&) = delete;
};
