// What rollfx tells the user besides its errors: warnings about the inputs,
// shown at FFmpeg's log level (-v warning and above).
#pragma once

#include <string>

// Prints "rollfx: warning: TEXT" on standard error unless the log level
// is below warning.
void Warn(const std::string& text);

// Prints "rollfx: TEXT" on standard error at the log level info.
void Inform(const std::string& text);

// A time as people read it in messages: "12.34 s".
std::string SecondsText(double seconds);
