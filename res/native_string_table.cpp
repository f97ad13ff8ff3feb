// The module's string table on a native build: the same texts the Windows
// resource script compiles, held as UTF-16 like a Windows string table.
#include "platform/native_resources.h"
#include "res/texts.h"

namespace {

struct StringEntry {
    unsigned id;
    const char16_t* text;
    size_t length;
};

#define ROLL_UTF16(text) u"" text
#define ROLL_ENTRY(id, text) {id, ROLL_UTF16(text), sizeof(ROLL_UTF16(text)) / sizeof(char16_t) - 1}

const StringEntry kStringTable[] = {
    ROLL_ENTRY(ROLL_TEXT_LABEL_ID, ROLL_TEXT_LABEL),
    ROLL_ENTRY(ROLL_TEXT_NAME_ID, ROLL_TEXT_NAME),
    ROLL_ENTRY(ROLL_TEXT_DESCRIPTION_ID, ROLL_TEXT_DESCRIPTION),
};

}  // namespace

const char16_t* RollNativeFindString(unsigned id, size_t* length) {
    for (const StringEntry& e : kStringTable) {
        if (e.id == id) {
            *length = e.length;
            return e.text;
        }
    }
    return nullptr;
}
