// Roll.VFX on the real Win32 loader: exports, texts through LoadStringA,
// resources and the image's import and export tables.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "module_under_test.h"
#include "plugin/records.h"
#include "res/texts.h"
#include "roll_version.h"

namespace {

HMODULE Module() { return static_cast<HMODULE>(ModuleUnderTest().handle); }

// A loaded module's handle is its base address, so the relative addresses in its headers become
// pointers by adding them to this.
const uint8_t* Image() { return reinterpret_cast<const uint8_t*>(Module()); }

// Follows e_lfanew from the DOS header to the PE headers. The 32-bit layout is assumed: in a
// 64-bit image the directory table starts 16 bytes later. `which` is not range-checked, and the
// reference points into the mapped image.
const IMAGE_DATA_DIRECTORY& Directory(int which) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Image());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(Image() + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[which];
}

TEST(WindowsModule, ExportsByNameAndOrdinal) {
    HMODULE h = Module();
    FARPROC apply = GetProcAddress(h, "vxDLLApplyEffect");
    FARPROC info = GetProcAddress(h, "vxDLLGetEffInfo");
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(info, nullptr);
    // GetProcAddress takes a name pointer whose upper bits are zero as an ordinal. Getting the
    // same address shows that both routes reach one function.
    EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(1)), apply);
    EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(2)), info);
    EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(3)), nullptr);
}

TEST(WindowsModule, ExportDirectory) {
    const IMAGE_DATA_DIRECTORY& dir = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    // Address 0 means the directory is absent; going on would read the DOS header as an export
    // directory.
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(Image() + dir.VirtualAddress);
    EXPECT_STREQ(reinterpret_cast<const char*>(Image() + exp->Name), "ROLL.dll");
    EXPECT_EQ(exp->Base, 1u);
    EXPECT_EQ(exp->NumberOfFunctions, 2u);
    // Fatal, unlike the checks above it, because the loop below reads two entries from each table.
    ASSERT_EQ(exp->NumberOfNames, 2u);
    const auto* names = reinterpret_cast<const DWORD*>(Image() + exp->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(Image() + exp->AddressOfNameOrdinals);
    const std::pair<std::string, unsigned> want[] = {{"vxDLLApplyEffect", 1}, {"vxDLLGetEffInfo", 2}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(reinterpret_cast<const char*>(Image() + names[i]), want[i].first);
        // The table holds indexes into the function table, without the base: index 0 plus base 1
        // is ordinal 1.
        EXPECT_EQ(ordinals[i] + exp->Base, want[i].second) << want[i].first;
    }
}

TEST(WindowsModule, ImportsOnlySystemDlls) {
    const IMAGE_DATA_DIRECTORY& dir = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(dir.VirtualAddress, 0u);
    const std::set<std::string> allowed = {"KERNEL32.DLL", "USER32.DLL", "MSVCRT.DLL"};
    std::set<std::string> imported;
    // The descriptor array carries no count; an entry whose Name is 0 ends it.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(Image() + dir.VirtualAddress); d->Name != 0; ++d) {
        std::string name(reinterpret_cast<const char*>(Image() + d->Name));
        // The loader ignores case in DLL names, so they are compared in upper case. Taking
        // unsigned char keeps toupper from getting a negative value, which is undefined.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(toupper(c)); });
        imported.insert(name);
    }
    // The set is only an upper limit: KERNEL32 or MSVCRT may be absent, while USER32 is required
    // below.
    for (const std::string& name : imported) EXPECT_TRUE(allowed.count(name)) << "imports " << name;
    EXPECT_TRUE(imported.count("USER32.DLL")) << "LoadStringA comes from USER32";
}

TEST(WindowsModule, DescriptionOnCodePage950) {
    // LoadStringA converts to the process's ANSI code page, so the bytes expected below hold only
    // under 950.
    ASSERT_EQ(GetACP(), 950u) << "the test runner sets a Traditional Chinese locale";
    // The 0xEE fill makes the terminator check count: a zero after a text must have been written
    // by the call.
    std::vector<uint8_t> r(kEffInfoSize, 0xEE);
    ASSERT_EQ(ModuleUnderTest().getEffInfo(reinterpret_cast<EffInfo*>(r.data())), 1);
    // Lengths are in bytes, two to a Chinese character: the description's 13 are three ASCII bytes
    // and five characters.
    const std::pair<size_t, std::string> fields[] = {
        {kEffInfoName, std::string("\xC2\xE0\xB0\xCA", 4)},
        {kEffInfoLabel, std::string("\xB3\xE6\xA6\x56-\xC2\xE0\xB0\xCA", 9)},
        {kEffInfoDescription, std::string("Va \xC2\xE0\xA5\x58\xB5\x65\xAE\xE6\xA1\x43", 13)},
    };
    for (const auto& [offset, bytes] : fields) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + offset), bytes.size()), bytes);
        EXPECT_EQ(r[offset + bytes.size()], 0) << "terminator after the text at " << offset;
    }
}

// The string table block of ids 96 to 111, in language 0x0404.
TEST(WindowsModule, StringTable) {
    const WORD lang = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
    // Strings are stored in blocks of 16, numbered from 1: 101 / 16 + 1 is block 7, which starts
    // at id (7 - 1) * 16 = 96.
    HRSRC res = FindResourceExW(Module(), MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(101 / 16 + 1), lang);
    ASSERT_NE(res, nullptr);
    const auto* p = static_cast<const WCHAR*>(LockResource(LoadResource(Module(), res)));
    const std::pair<int, std::u16string> texts[] = {{ROLL_TEXT_LABEL_ID, u"" ROLL_TEXT_LABEL},
                                                    {ROLL_TEXT_NAME_ID, u"" ROLL_TEXT_NAME},
                                                    {ROLL_TEXT_DESCRIPTION_ID, u"" ROLL_TEXT_DESCRIPTION}};
    for (int id = 96; id < 112; ++id) {
        // Each string is a count of UTF-16 units and then the units, with no terminator. An unused
        // id is a lone zero count, so all 16 must be walked in order.
        const size_t length = *p++;
        const std::u16string text(reinterpret_cast<const char16_t*>(p), length);
        p += length;
        // Stays empty for an id that is not in `texts`, so the unused slots are checked to be
        // empty too.
        std::u16string want;
        for (const auto& [tid, t] : texts)
            if (tid == id) want = t;
        EXPECT_TRUE(text == want) << "string " << id << " has " << length << " units";
    }
}

// The block name is the translation pair in hex, 0804 then 04E4, as VersionResource checks it. A
// missing string gives a marker text, so the comparison fails without reading a null pointer.
std::wstring VersionString(const std::vector<uint8_t>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT size = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\080404E4\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &size) || !value) return L"<missing>";
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(WindowsModule, VersionResource) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(Module(), path, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // The root block is the fixed part. The pointer leads into `info`, which must stay alive and
    // unresized while it is used.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    // The project's version, major.minor.patch.tweak.
    const DWORD versionMS = ROLL_VERSION_MAJOR << 16 | ROLL_VERSION_MINOR;
    const DWORD versionLS = ROLL_VERSION_PATCH << 16 | ROLL_VERSION_TWEAK;
    EXPECT_EQ(fixed->dwFileVersionMS, versionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, versionLS);
    EXPECT_EQ(fixed->dwProductVersionMS, versionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, versionLS);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, 0x00010001u);
    EXPECT_EQ(fixed->dwFileType, 2u);
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);

    WORD* translation = nullptr;
    UINT translationSize = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &translationSize));
    // Four bytes are exactly one pair of language and code page, which makes the two reads below
    // valid.
    ASSERT_EQ(translationSize, 4u);
    EXPECT_EQ(translation[0], 0x0804);
    EXPECT_EQ(translation[1], 0x04E4);

    const std::string text = ROLL_VERSION_TEXT;
    // Widens char by char, which is right only while the version text is ASCII.
    const std::wstring projectVersion(text.begin(), text.end());
    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"CompanyName", L"rollfx project"}, {L"FileDescription", L"效果外掛式 DLL"},
        {L"FileVersion", projectVersion},    {L"InternalName", L"Roll"},
        {L"OriginalFilename", L"Roll.VFX"},  {L"ProductName", L"rollfx"},
        {L"ProductVersion", projectVersion}};
    for (const auto& [name, value] : strings) EXPECT_TRUE(VersionString(info, name) == value) << "version string";

    // The language a resource is filed under is separate from the translation pair inside it, so
    // 0x0404 here and 0x0804 above do not conflict.
    HRSRC version = FindResourceExW(Module(), MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1),
                                    MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL));
    EXPECT_NE(version, nullptr) << "the version resource is in language 0x0404";
}

TEST(WindowsModule, CarriesItsDescriptionText) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(Module(), path, MAX_PATH), 0u);
    // Binary mode keeps the bytes as they are on disk. The search is for narrow characters, so a
    // UTF-16 copy in the resources would not match; a file that fails to open reads as empty and
    // fails the test.
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("roll transition effect plug-in DLL for the host video editor, from the rollfx project"),
              std::string::npos);
}

}  // namespace
