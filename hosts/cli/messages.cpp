/*
 * Prints notes on standard error, gated by FFmpeg's global log level, so one verbosity setting
 * governs these lines and the libraries' own.
 */
#include "messages.h"

extern "C" {
#include <libavutil/log.h>
}

#include <stdio.h>

void Warn(const std::string& text) {
    if (av_log_get_level() < AV_LOG_WARNING) return;
    fprintf(stderr, "rollfx: warning: %s\n", text.c_str());
}

void Inform(const std::string& text) {
    if (av_log_get_level() < AV_LOG_INFO) return;
    fprintf(stderr, "rollfx: %s\n", text.c_str());
}

std::string SecondsText(double seconds) {
    char text[64];
    snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}
