// The firmware as the monitor loads it: the raw image (vuzo.bin) and the
// symbols of the ELF it was made from (vuzo.elf), which the harness, the
// runner and the reports use to name addresses.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/input_file.h"

namespace vuzo {

struct Symbol {
    std::string name;
    std::uint32_t address;
    std::uint32_t size;
    bool isFunction;
};

class SymbolTable {
public:
    void add(Symbol symbol);
    std::optional<Symbol> find(const std::string& name) const;
    // Like find, but throws naming the symbol when it is missing.
    const Symbol& at(const std::string& name) const;
    // "function+0x1c" for an address inside a known function or object.
    std::string describe(std::uint32_t address) const;
    std::size_t size() const { return byName_.size(); }
    // Every symbol by its address, for tools that map addresses to names.
    const std::map<std::uint32_t, Symbol>& byAddress() const { return byAddress_; }

private:
    std::map<std::string, Symbol> byName_;
    std::map<std::uint32_t, Symbol> byAddress_;
};

struct FirmwareImage {
    std::string elfPath;
    std::string binPath;
    std::vector<std::uint8_t> bytes;  // what is loaded at loadAddress
    SymbolTable symbols;

    // Reads `elfPath` for its symbols and the image from `binPath` (default:
    // the .elf path with .bin). Throws InputError naming the file at fault.
    static FirmwareImage load(const std::string& elfPath, const std::string& binPath = {});
};

}  // namespace vuzo
