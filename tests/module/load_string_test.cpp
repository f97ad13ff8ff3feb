// The native stand-in for LoadStringA and the native DLL entry.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "locale_scope.h"
#include "platform/win32.h"
#include "plugin/dll_entry.h"
#include "res/texts.h"

namespace {

// `capacity` counts the terminator. For example, the Big5 description at 13 leaves room for 12
// bytes: "Va " and four two-byte characters take 11, and a fifth would need 13, so the result has
// 11 bytes.
struct LoadCase {
    const char* locale;
    UINT id;
    int capacity;
    const char* expected;
};

// Truncation to capacity - 1 bytes never splits a character.
const LoadCase kLoads[] = {
    {kBig5Locale, ROLL_TEXT_DESCRIPTION_ID, 129, "Va \xC2\xE0\xA5\x58\xB5\x65\xAE\xE6\xA1\x43"},
    {kBig5Locale, ROLL_TEXT_DESCRIPTION_ID, 14, "Va \xC2\xE0\xA5\x58\xB5\x65\xAE\xE6\xA1\x43"},
    {kBig5Locale, ROLL_TEXT_DESCRIPTION_ID, 13, "Va \xC2\xE0\xA5\x58\xB5\x65\xAE\xE6"},
    {kBig5Locale, ROLL_TEXT_DESCRIPTION_ID, 5, "Va "},
    {kBig5Locale, ROLL_TEXT_NAME_ID, 4, "\xC2\xE0"},
    {kBig5Locale, ROLL_TEXT_NAME_ID, 2, ""},
    {kBig5Locale, ROLL_TEXT_NAME_ID, 1, ""},
    {kUtf8Locale, ROLL_TEXT_NAME_ID, 25, "轉動"},
    {kUtf8Locale, ROLL_TEXT_NAME_ID, 6, "轉"},
    {kUtf8Locale, ROLL_TEXT_LABEL_ID, 9, "單向-"},
    {kUtf8Locale, ROLL_TEXT_LABEL_ID, 8, "單向-"},
    {kUtf8Locale, ROLL_TEXT_LABEL_ID, 7, "單向"},
    {"C", ROLL_TEXT_LABEL_ID, 20, "?\?-?\?"},
    {"C", ROLL_TEXT_LABEL_ID, 4, "?\?-"},
    {kUtf8Locale, 104, 20, ""},  // no such string
    {kUtf8Locale, 0, 20, ""},
};

TEST(NativeLoadString, ConvertsTruncatesAndTerminates) {
    const HINSTANCE self = RollNativeModuleHandle();
    for (const LoadCase& c : kLoads) {
        LocaleScope scope(c.locale);
        ASSERT_TRUE(scope.ok()) << "locale " << c.locale << " is not installed (scripts/bootstrap creates it)";
        char buffer[160];
        // The filler makes a write past the capacity visible at buffer[capacity]. For that index
        // to exist, each capacity in kLoads must stay below the buffer's 160 bytes; the largest is
        // 129.
        memset(buffer, 'x', sizeof buffer);
        const int n = LoadStringA(self, c.id, buffer, c.capacity);
        const std::string where = std::string(c.locale) + " id " + std::to_string(c.id) + " capacity " +
                                  std::to_string(c.capacity);
        // The return value counts bytes, not characters, and leaves out the terminator. An unknown
        // id gives 0 and an empty string.
        EXPECT_EQ(n, static_cast<int>(strlen(c.expected))) << where;
        EXPECT_STREQ(buffer, c.expected) << where;
        EXPECT_EQ(buffer[c.capacity], 'x') << where << ": wrote past the capacity";
    }
}

TEST(NativeLoadString, OtherModulesHaveNoSuchStrings) {
    LocaleScope scope(kUtf8Locale);
    // Only the address of `local` matters: it is a valid pointer that is not the module's handle.
    int local = 0;
    char buffer[32] = "unchanged";
    EXPECT_EQ(LoadStringA(&local, ROLL_TEXT_NAME_ID, buffer, sizeof buffer), 0);
    // A failed load still writes the terminator when there is room for one, so the old text must
    // be gone.
    EXPECT_STREQ(buffer, "");
    strcpy(buffer, "unchanged");
    EXPECT_EQ(LoadStringA(nullptr, ROLL_TEXT_NAME_ID, buffer, sizeof buffer), 0);
    strcpy(buffer, "unchanged");
    // With capacity 0 there is no room even for a terminator, so the buffer must keep the text put
    // back just before.
    EXPECT_EQ(LoadStringA(RollNativeModuleHandle(), ROLL_TEXT_NAME_ID, buffer, 0), 0);
    EXPECT_STREQ(buffer, "unchanged") << "capacity 0 writes nothing";
}

TEST(DllEntry, AcceptsEveryReasonAndOnlyAttachKeepsTheHandle) {
    int first = 0, second = 0;
    // Read before any step, so the first three rows hold whatever handle is already kept.
    const HINSTANCE before = RollModuleInstance();
    struct Step {
        HINSTANCE handle;
        DWORD reason;
        HINSTANCE kept;
    };
    // The steps run in order and build on each other: after the attach in the fourth row, &first
    // must survive the later calls with &second. 77 stands for a reason outside the four DLL_
    // constants.
    const Step steps[] = {
        {&first, DLL_PROCESS_DETACH, before}, {&first, DLL_THREAD_ATTACH, before},
        {&first, DLL_THREAD_DETACH, before},  {&first, DLL_PROCESS_ATTACH, &first},
        {&second, DLL_THREAD_ATTACH, &first}, {&second, DLL_PROCESS_DETACH, &first},
        {&second, 77, &first},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(DllMain(s.handle, s.reason, nullptr), TRUE) << "reason " << s.reason;
        EXPECT_EQ(RollModuleInstance(), s.kept) << "reason " << s.reason;
    }
}

}  // namespace
