/*
 * Reads the firmware as a raw image and a table of names taken from the matching ELF file. load()
 * settles the image's path, has readSymbols() walk the ELF with libelf, and then reads the image's
 * bytes. The table keeps each name for find() and at(), and a second map by address for
 * describe(), where symbols at one address compete for a single place.
 */
#include "board/firmware_image.h"

#include <gelf.h>
#include <libelf.h>

#include <cstdio>
#include <memory>

namespace vuzo {

// By name, the last symbol added wins. By address, a function or sized object replaces whatever is
// there, while a marker only takes a free address, so the order in the ELF does not let a marker
// hide a function.
void SymbolTable::add(Symbol symbol) {
    // Functions and sized objects name addresses; linker-script markers that
    // share an address with them (_code_end, _data_start, ...) do not.
    if (symbol.isFunction || symbol.size > 0 || byAddress_.count(symbol.address) == 0)
        byAddress_[symbol.address] = symbol;
    byName_[symbol.name] = std::move(symbol);
}

std::optional<Symbol> SymbolTable::find(const std::string& name) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) return std::nullopt;
    return it->second;
}

const Symbol& SymbolTable::at(const std::string& name) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) throw std::out_of_range("the firmware has no symbol '" + name + "'");
    return it->second;
}

std::string SymbolTable::describe(std::uint32_t address) const {
    // upper_bound gives the first symbol beyond the address, so the one before it is the
    // candidate; if there is none before, the address lies below every symbol.
    auto it = byAddress_.upper_bound(address);
    if (it == byAddress_.begin()) return {};
    --it;
    const Symbol& s = it->second;
    const std::uint32_t offset = address - s.address;
    // A symbol of size 0 counts as one byte and matches only its exact address. With a function at
    // 0x100 of size 0x20, 0x11C gives "+0x1c" after its name and 0x120 gives nothing.
    if (offset >= std::max<std::uint32_t>(s.size, 1)) return {};
    if (offset == 0) return s.name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "+0x%x", offset);
    return s.name + buf;
}

namespace {

struct ElfCloser {
    void operator()(Elf* e) const { elf_end(e); }
};

// Far more than any build of the firmware, debugging information included.
constexpr std::uint64_t kMaxElfBytes = 256 * kMebibyte;
// The image goes into RAM, so it cannot be larger; the monitor says where it has to fit.
constexpr std::uint64_t kMaxImageBytes = 8 * kMebibyte;

SymbolTable readSymbols(const std::string& path) {
    // libelf requires this call before any other.
    if (elf_version(EV_CURRENT) == EV_NONE) throw std::runtime_error("libelf is unusable");
    const InputFile file(path, kMaxElfBytes);
    if (!file.ok()) throw InputError(path + ": cannot read the firmware's ELF file: " + file.why());
    // Declared after `file`, so it is destroyed first and elf_end() runs while the file object
    // still exists.
    std::unique_ptr<Elf, ElfCloser> elf(elf_begin(file.fd(), ELF_C_READ, nullptr));
    auto fail = [&](const std::string& why) { return InputError(path + ": " + why); };
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF) throw fail("not an ELF file");
    GElf_Ehdr header;
    if (gelf_getehdr(elf.get(), &header) == nullptr || header.e_ident[EI_CLASS] != ELFCLASS32 ||
        header.e_machine != EM_ARM)
        throw fail("not a 32-bit ARM ELF file");

    SymbolTable table;
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf.get(), section)) != nullptr) {
        GElf_Shdr sh;
        if (gelf_getshdr(section, &sh) == nullptr || sh.sh_type != SHT_SYMTAB) continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (data == nullptr || sh.sh_entsize == 0) continue;
        const std::size_t count = sh.sh_size / sh.sh_entsize;
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Sym sym;
            if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) continue;
            const int type = GELF_ST_TYPE(sym.st_info);
            if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
            const char* name = elf_strptr(elf.get(), sh.sh_link, sym.st_name);
            // ARM mapping symbols ($a, $d) and the file's local labels name nothing useful.
            if (name == nullptr || name[0] == '\0' || name[0] == '$' || name[0] == '.') continue;
            // Bit 0 of a function's value marks Thumb code and is not part of its address: 0x8001
            // is stored as 0x8000.
            table.add(Symbol{name, static_cast<std::uint32_t>(sym.st_value & ~(type == STT_FUNC ? 1u : 0u)),
                             static_cast<std::uint32_t>(sym.st_size), type == STT_FUNC});
        }
    }
    if (table.size() == 0) throw InputError(path + ": has no symbol table (was it stripped?)");
    return table;
}

}  // namespace

FirmwareImage FirmwareImage::load(const std::string& elfPath, const std::string& binPath) {
    FirmwareImage image;
    image.elfPath = elfPath;
    image.binPath = binPath;
    // "build/vuzo.elf" gives "build/vuzo.bin", and a path without ".elf" simply gets ".bin" added.
    if (image.binPath.empty()) {
        const auto dot = elfPath.rfind(".elf");
        image.binPath = (dot == std::string::npos ? elfPath : elfPath.substr(0, dot)) + ".bin";
    }
    image.symbols = readSymbols(elfPath);
    image.bytes = readInputFile(image.binPath, "firmware image", kMaxImageBytes);
    return image;
}

}  // namespace vuzo
