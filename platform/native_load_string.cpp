// Native LoadStringA: the module's UTF-16 texts converted with iconv to the
// code set of the current LC_CTYPE locale.
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <string.h>

#include "platform/native_resources.h"
#include "platform/win32.h"

namespace {

// iconv's name for UTF-16 in this machine's byte order, so the table's
// char16_t units can be handed over as they lie in memory.
const char* NativeUtf16() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return "UTF-16BE";
#else
    return "UTF-16LE";
#endif
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Converts one character (one code unit, or a surrogate pair) into `out`.
// Returns its length in bytes, or 0 when the code set cannot hold it.
size_t ConvertOne(iconv_t cd, const char16_t* unit, size_t units, char* out, size_t room) {
    char* in = const_cast<char*>(reinterpret_cast<const char*>(unit));
    size_t inLeft = units * sizeof(char16_t);
    char* o = out;
    size_t oLeft = room;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    if (r == static_cast<size_t>(-1) || inLeft != 0 || r != 0) {
        // r > 0 counts irreversible conversions: glibc may substitute a
        // look-alike, which is not the character; treat it as unrepresentable.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return 0;
    }
    // Flush any shift state so every character stands alone.
    if (iconv(cd, nullptr, nullptr, &o, &oLeft) == static_cast<size_t>(-1)) return 0;
    return room - oLeft;
}

}  // namespace

extern "C" int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    buffer[0] = '\0';

    size_t length = 0;
    const char16_t* text = nullptr;
    if (instance != nullptr && instance == RollNativeModuleHandle()) text = RollNativeFindString(id, &length);
    if (text == nullptr) return 0;

    iconv_t cd = iconv_open(nl_langinfo(CODESET), NativeUtf16());
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;

    const size_t limit = static_cast<size_t>(capacity) - 1;
    size_t used = 0;
    for (size_t i = 0; i < length;) {
        size_t units = 1;
        if (IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1])) units = 2;

        char encoded[16];
        size_t n = ConvertOne(cd, text + i, units, encoded, sizeof encoded);
        if (n == 0) {
            encoded[0] = '?';
            n = 1;
        }
        if (used + n > limit) break;  // never store part of a character
        memcpy(buffer + used, encoded, n);
        used += n;
        i += units;
    }
    iconv_close(cd);
    buffer[used] = '\0';
    return static_cast<int>(used);
}
