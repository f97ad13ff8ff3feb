// The native module's dynamic symbol table holds the two entry points and
// nothing else that it defines.
#include <elf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "module_under_test.h"

namespace {

#if UINTPTR_MAX == 0xFFFFFFFFu
using Ehdr = Elf32_Ehdr;
using Shdr = Elf32_Shdr;
using Sym = Elf32_Sym;
// The ELF accessors are macros, so they cannot be aliased with using as the types are. The test
// program's pointer width picks the layout, and the module must have the same width.
#define SYM_BIND ELF32_ST_BIND
#define SYM_VISIBILITY ELF32_ST_VISIBILITY
#else
using Ehdr = Elf64_Ehdr;
using Shdr = Elf64_Shdr;
using Sym = Elf64_Sym;
#define SYM_BIND ELF64_ST_BIND
#define SYM_VISIBILITY ELF64_ST_VISIBILITY
#endif

// Copies the bytes out because a file offset need not be aligned for T. Reading past the end
// throws, which GoogleTest reports as a failure of the running test.
template <typename T>
T ReadAt(const std::vector<char>& file, size_t offset) {
    T v;
    if (offset + sizeof v > file.size()) throw std::runtime_error("truncated ELF file");
    memcpy(&v, file.data() + offset, sizeof v);
    return v;
}

// Names of the symbols the file defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that cannot be opened gives an empty vector, so the first ReadAt throws.
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Ehdr eh = ReadAt<Ehdr>(file, 0);
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) throw std::runtime_error("not an ELF file");
    std::set<std::string> names;
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Shdr sh = ReadAt<Shdr>(file, eh.e_shoff + i * eh.e_shentsize);
        if (sh.sh_type != SHT_DYNSYM) continue;
        // The sh_link of a symbol table is the section index of the string table that holds its
        // names.
        const Shdr strings = ReadAt<Shdr>(file, eh.e_shoff + sh.sh_link * eh.e_shentsize);
        // Starts one entry in, because entry 0 of an ELF symbol table is a reserved null symbol.
        for (size_t at = sh.sh_offset + sizeof(Sym); at < sh.sh_offset + sh.sh_size; at += sizeof(Sym)) {
            const Sym sym = ReadAt<Sym>(file, at);
            // Undefined entries are the module's imports, such as C library functions.
            if (sym.st_shndx == SHN_UNDEF) continue;
            const int bind = SYM_BIND(sym.st_info);
            if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
            if (SYM_VISIBILITY(sym.st_other) != STV_DEFAULT) continue;
            names.insert(std::string(file.data() + strings.sh_offset + sym.st_name));
        }
    }
    return names;
}

TEST(NativeModule, ExportsExactlyTheTwoEntryPoints) {
    const std::set<std::string> expected = {"vxDLLApplyEffect", "vxDLLGetEffInfo"};
    EXPECT_EQ(DefinedDynamicSymbols(BuiltModulePath()), expected);
}

// Loading the module ran its DLL entry with its own handle: the texts load.
TEST(NativeModule, LoadingAttachesTheModule) {
    std::vector<uint8_t> record(kEffInfoSize, 0xEE);
    ASSERT_EQ(ModuleUnderTest().getEffInfo(reinterpret_cast<EffInfo*>(record.data())), 1);
    EXPECT_GT(strnlen(reinterpret_cast<const char*>(record.data() + kEffInfoName), kEffInfoNameCapacity), 0u);
}

}  // namespace
