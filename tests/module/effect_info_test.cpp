// vxDLLGetEffInfo through the loaded module.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "module_under_test.h"
#include "plugin/records.h"
#if !defined(_WIN32)
#include "locale_scope.h"
#endif

namespace {

// The last word the tests expect to be written is the one at 264, so bytes 268 to 399 serve as a
// guard area that must keep its old contents.
constexpr size_t kRecordBytes = 400;  // more than the module may write

// Random bytes make an unwritten byte recognisable by its unchanged value. The same seed gives the
// same record on every run.
std::vector<uint8_t> RandomRecord(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> r(kRecordBytes);
    for (uint8_t& b : r) b = static_cast<uint8_t>(rng());
    return r;
}

// Takes the record by value, so the caller's vector keeps the bytes from before the call for
// comparison.
std::vector<uint8_t> Describe(std::vector<uint8_t> record) {
    EXPECT_EQ(ModuleUnderTest().getEffInfo(reinterpret_cast<EffInfo*>(record.data())), 1);
    return record;
}

uint32_t WordAt(const std::vector<uint8_t>& r, size_t offset) { return RecordReadU32(r.data(), offset); }

// The text of a field: its bytes up to the terminator, which must lie inside it.
std::string TextAt(const std::vector<uint8_t>& r, size_t offset, size_t capacity) {
    // strnlen stops at the capacity, so a field without a terminator yields n == capacity and
    // fails the check below instead of being read past its end.
    const char* p = reinterpret_cast<const char*>(r.data() + offset);
    const size_t n = strnlen(p, capacity);
    EXPECT_LT(n, capacity) << "field at " << offset << " is not terminated inside its width";
    return std::string(p, n);
}

// The result is 1 with or without a record, so a caller cannot tell from it whether anything was
// written.
TEST(EffectInfo, NullRecordReturnsOne) { EXPECT_EQ(ModuleUnderTest().getEffInfo(nullptr), 1); }

TEST(EffectInfo, NumbersAndUntouchedBytes) {
    const std::vector<uint8_t> before = RandomRecord(1);
    const std::vector<uint8_t> after = Describe(before);
    const std::pair<size_t, uint32_t> numbers[] = {{196, 0}, {200, 15}, {204, 8}, {208, 8}, {212, 9},
                                                   {216, 0}, {220, 1},  {248, 0}, {264, 40}};
    for (const auto& [offset, value] : numbers) EXPECT_EQ(WordAt(after, offset), value) << "offset " << offset;

    // The ranges are half-open: {194, 196} checks bytes 194 and 195, just before the word at 196,
    // and {224, 248} begins right after the word at 220.
    const std::pair<size_t, size_t> untouched[] = {{25, 45}, {194, 196}, {224, 248}, {252, 264}, {268, kRecordBytes}};
    for (const auto& [from, to] : untouched)
        for (size_t i = from; i < to; ++i) EXPECT_EQ(after[i], before[i]) << "byte " << i;

    // Inside the text fields, only the text and its terminator are written.
    const std::pair<size_t, size_t> fields[] = {{kEffInfoName, kEffInfoNameCapacity},
                                                {kEffInfoLabel, kEffInfoLabelCapacity},
                                                {kEffInfoDescription, kEffInfoDescriptionCapacity}};
    for (const auto& [offset, capacity] : fields) {
        // The added 1 counts the terminator. Without a terminator, used exceeds the capacity and
        // the loop does not run; TextAt has already reported the failure.
        const size_t used = TextAt(after, offset, capacity).size() + 1;
        for (size_t i = offset + used; i < offset + capacity; ++i) EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }

    EXPECT_EQ(Describe(after), after) << "a second call writes the same bytes";
}

#if !defined(_WIN32)
struct TextCase {
    const char* locale;
    const char* name;
    const char* label;
    const char* description;
};

const TextCase kTexts[] = {
    // Big5 (code page 950): 4, 9 and 13 bytes.
    {kBig5Locale, "\xC2\xE0\xB0\xCA", "\xB3\xE6\xA6\x56-\xC2\xE0\xB0\xCA",
     "Va \xC2\xE0\xA5\x58\xB5\x65\xAE\xE6\xA1\x43"},
    {kUtf8Locale, "轉動", "單向-轉動", "Va 轉出畫格。"},
    // A code set without these characters gets "?" for each.
    {"C", "??", "?\?-?\?", "Va ?????"},
};

// Each LocaleScope ends with its iteration, so the thread's former locale is back before the next
// one is set.
TEST(EffectInfo, TextsInTheLocalesCodeSet) {
    for (const TextCase& c : kTexts) {
        LocaleScope scope(c.locale);
        ASSERT_TRUE(scope.ok()) << "locale " << c.locale << " is not installed (scripts/bootstrap creates it)";
        const std::vector<uint8_t> r = Describe(RandomRecord(2));
        EXPECT_EQ(TextAt(r, kEffInfoName, kEffInfoNameCapacity), c.name) << c.locale;
        EXPECT_EQ(TextAt(r, kEffInfoLabel, kEffInfoLabelCapacity), c.label) << c.locale;
        EXPECT_EQ(TextAt(r, kEffInfoDescription, kEffInfoDescriptionCapacity), c.description) << c.locale;
    }
    {
        LocaleScope scope(kBig5Locale);
        const std::vector<uint8_t> r = Describe(RandomRecord(3));
        EXPECT_EQ(TextAt(r, kEffInfoName, kEffInfoNameCapacity).size(), 4u);
        EXPECT_EQ(TextAt(r, kEffInfoLabel, kEffInfoLabelCapacity).size(), 9u);
        EXPECT_EQ(TextAt(r, kEffInfoDescription, kEffInfoDescriptionCapacity).size(), 13u);
    }
}
#endif

}  // namespace
