// What each built module library exports: its ELF dynamic symbol table read from the
// file, and the library loaded through the module binding. The contract is two
// exports, mModuleCreate and mModuleDestroy; anything else leaking out (the base
// library's functions, a template instantiated in a header, a static library's
// symbols) could bind to another library's copy when the program loads them all.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ceplat/Text.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/ModuleLibrary.h"

namespace {

const std::string kProgramDir = TOVIRA_PROGRAM_DIR;

// Reads the object at `offset` of `bytes` into `out`; false when it does not fit.
template <typename T>
bool ReadAt(const std::vector<char>& bytes, uint64_t offset, T* out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(out, bytes.data() + offset, sizeof(T));
  return true;
}

// The names of the symbols that the shared object `path` defines in its dynamic symbol
// table (what the dynamic linker can bind to). Fails the test on a file that is not a
// native ELF shared object or whose tables do not fit in it.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::set<std::string> names;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ElfW(Ehdr) header;
  if (!ReadAt(bytes, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) || header.e_type != ET_DYN ||
      header.e_shentsize != sizeof(ElfW(Shdr))) {
    ADD_FAILURE() << path << " is not a native ELF shared object";
    return names;
  }
  std::vector<ElfW(Shdr)> sections(header.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i) {
    if (!ReadAt(bytes, header.e_shoff + i * sizeof(ElfW(Shdr)), &sections[i])) {
      ADD_FAILURE() << path << ": section header " << i << " lies outside the file";
      return names;
    }
  }
  int tables = 0;
  for (const ElfW(Shdr) & table : sections) {
    if (table.sh_type != SHT_DYNSYM) continue;
    ++tables;
    if (table.sh_link >= sections.size()) {
      ADD_FAILURE() << path << ": .dynsym names a missing string table";
      return names;
    }
    const ElfW(Shdr)& strings = sections[table.sh_link];
    // Entry 0 is the reserved null symbol.
    for (uint64_t i = 1; i < table.sh_size / sizeof(ElfW(Sym)); ++i) {
      ElfW(Sym) symbol;
      if (!ReadAt(bytes, table.sh_offset + i * sizeof(ElfW(Sym)), &symbol) || symbol.st_name >= strings.sh_size ||
          strings.sh_offset + strings.sh_size > bytes.size()) {
        ADD_FAILURE() << path << ": dynamic symbol " << i << " lies outside the file";
        return names;
      }
      if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) == STT_SECTION) continue;
      const char* name = bytes.data() + strings.sh_offset + symbol.st_name;
      names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
    }
  }
  EXPECT_EQ(tables, 1) << path << ": dynamic symbol tables";
  return names;
}

const char* const kModules[] = {"PixovaU.so", "Tessel.so", "Mirel.so", "ZEF.so", "Relavo.so"};

TEST(ModuleExports, EachLibraryDefinesOnlyItsTwoExports) {
  const std::set<std::string> expected = {"mModuleCreate", "mModuleDestroy"};
  for (const char* module : kModules) {
    EXPECT_EQ(DefinedDynamicSymbols(kProgramDir + "/" + module), expected) << module;
  }
}

// The reader itself on a library that exports a whole interface: the platform
// library shows the functions the loader uses, and not the symbols it only imports.
TEST(ModuleExports, ReaderListsAWholeInterface) {
  const std::set<std::string> names = DefinedDynamicSymbols(kProgramDir + "/libceplat.so");
  EXPECT_GT(names.size(), 100u);
  for (const char* name :
       {"_Z12LoadLibraryWPKDs", "_Z15GetProcAddressWP11HINSTANCE__PKDs", "_Z11FreeLibraryP11HINSTANCE__"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  for (const char* imported : {"dlopen", "mModuleCreate"}) EXPECT_EQ(names.count(imported), 0u) << imported;
}

// Through the loader: both exports resolve, the base library compiled into every
// module (its log and file functions) does not.
TEST(ModuleExports, LoaderFindsTheExportsAndNoBaseLibrarySymbol) {
  DeviceTree tree;
  for (const char* module : kModules) {
    ModuleLibrary<ModuleInterface, ModuleInterfaceOps> lib(tree, module);
    ASSERT_TRUE(lib.ok()) << module;
    EXPECT_NE(lib.create(), nullptr) << module;
    EXPECT_NE(lib.destroy(), nullptr) << module;
    for (const char16_t* hidden : {u"_Z10DebugPrintPKDsz", u"_ZN5mFile4OpenEPKDsj", u"_Z19ModuleDestroyObjectPv"}) {
      EXPECT_EQ(GetProcAddressW(lib.library(), hidden), nullptr) << module << " " << ceplat::ToUtf8(hidden);
    }
  }
}

}  // namespace
