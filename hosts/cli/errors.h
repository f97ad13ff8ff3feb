// What goes wrong in rollfx, as the user is told it: the error types main()
// turns into exit statuses, and the one way a message names what it is about.
#pragma once

#include <stdexcept>
#include <string>

// A problem with what the user gave the program: reported as it stands,
// with exit status 1.
struct UserError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An option or argument that makes no sense in itself (not a number, an
// unknown name, out of range): exit status 2, as for a usage error.
struct UsageError : UserError {
    using UserError::UserError;
};

// Throws UserError "NAME: WHAT", the form of every message about a file or
// other named thing.
[[noreturn]] inline void Fail(const std::string& name, const std::string& what) {
    throw UserError(name + ": " + what);
}
