/*
 * Counts how often each block of instructions ran and turns the counts into an lcov tracefile.
 * While the board runs, blockExecuted and blockCut keep one counter per start address and length,
 * so a block cut short is counted apart from the whole one. At the end write spreads these
 * counters over single instruction addresses, walks the image's compile units to join them with
 * lines and functions, and prints the merged result per source file.
 */
#include "debug/coverage.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#include "board/firmware_image.h"
#include "core/output_file.h"

namespace vuzo {

namespace {

// One source file's results, merged over all compile units that mention it, as with a header
// included in several. The ordered maps make the tracefile come out sorted.
struct FileCoverage {
    std::map<int, std::uint64_t> lines;
    std::map<std::string, std::pair<int, std::uint64_t>> functions;  // name -> (line, count)
};

// Passed through libdw's untyped callback argument. The pointers borrow maps local to write, and
// compDir belongs to a single compile unit.
struct Collected {
    const std::unordered_map<std::uint32_t, std::uint64_t>* counts;
    std::map<std::string, FileCoverage>* files;
    std::string compDir;
};

// Gives one spelling per file, so that its counts meet under one key: "../lib/a.h" compiled in
// "/fw/build" becomes "/fw/lib/a.h". The work is purely textual and follows no symbolic links.
std::string resolve(const char* name, const std::string& compDir) {
    std::filesystem::path path(name);
    if (path.is_relative() && !compDir.empty()) path = std::filesystem::path(compDir) / path;
    return path.lexically_normal().string();
}

std::uint64_t countAt(const std::unordered_map<std::uint32_t, std::uint64_t>& counts, std::uint32_t address) {
    const auto it = counts.find(address);
    return it == counts.end() ? 0 : it->second;
}

int onFunction(Dwarf_Die* die, void* arg) {
    auto& c = *static_cast<Collected*>(arg);
    Dwarf_Addr low = 0;
    if (dwarf_lowpc(die, &low) != 0) return DWARF_CB_OK;  // declared or only inlined: no code of its own
    Dwarf_Attribute attribute;
    // The linkage name tells overloads apart; functions without one, such as C functions, fall
    // back to the plain name.
    const char* name = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_linkage_name, &attribute));
    if (name == nullptr) name = dwarf_diename(die);
    const char* file = dwarf_decl_file(die);
    int line = 0;
    if (name == nullptr || file == nullptr || dwarf_decl_line(die, &line) != 0) return DWARF_CB_OK;
    auto& entry = (*c.files)[resolve(file, c.compDir)].functions[name];
    entry.first = line;
    // Adds rather than overwrites, so copies of a function at different addresses share one total.
    entry.second += countAt(*c.counts, static_cast<std::uint32_t>(low));
    return DWARF_CB_OK;
}

void collectLines(Dwarf_Die* cu, Collected& c) {
    Dwarf_Lines* lines = nullptr;
    std::size_t count = 0;
    if (dwarf_getsrclines(cu, &lines, &count) != 0) return;
    // A row's code extends to the next row's address, so the last row only serves as an end.
    // Writing i + 1 < count also keeps an empty table from wrapping around.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        Dwarf_Line* row = dwarf_onesrcline(lines, i);
        bool end = false;
        dwarf_lineendsequence(row, &end);
        // The addresses between one sequence and the next are not code of this row.
        if (end) continue;
        Dwarf_Addr from = 0, to = 0;
        int line = 0;
        dwarf_lineaddr(row, &from);
        dwarf_lineaddr(dwarf_onesrcline(lines, i + 1), &to);
        dwarf_lineno(row, &line);
        const char* file = dwarf_linesrc(row, nullptr, nullptr);
        if (line <= 0 || file == nullptr || to <= from) continue;  // a row with no instructions of its own
        std::uint64_t runs = 0;
        for (Dwarf_Addr a = from; a < to; a += 4) runs = std::max(runs, countAt(*c.counts, static_cast<std::uint32_t>(a)));
        // The entry is created even when runs is 0, which is how a line that never ran gets into
        // the report. A line split over several rows keeps the highest: rows with 1 and 10 runs
        // give 10, not 11.
        std::uint64_t& total = (*c.files)[resolve(file, c.compDir)].lines[line];
        total = std::max(total, runs);
    }
}

}  // namespace

void Coverage::blockExecuted(std::uint32_t address, std::uint32_t instructions, std::uint64_t repeat, Picos) {
    const std::uint64_t key = std::uint64_t{instructions} << 32 | address;
    // Blocks whose starts differ by a multiple of 4096 bytes share a slot, as do different lengths
    // from one start. A clash only costs a lookup, since the count itself lives in blocks_.
    Slot& slot = recent_[(address >> 2) % recent_.size()];
    if (slot.key != key) slot = {key, &blocks_[key]};  // the map's nodes stay where they are
    *slot.count += repeat;
}

// Corrects a run already counted as whole: a block of 8 cut after 3 loses one run at length 8 and
// gains one at length 3. Entries that drop to 0 are not erased, because recent_ may still point at
// them.
void Coverage::blockCut(std::uint32_t address, std::uint32_t instructions, std::uint32_t ran) {
    if (ran >= instructions) return;
    const auto whole = blocks_.find(std::uint64_t{instructions} << 32 | address);
    if (whole == blocks_.end() || whole->second == 0) return;  // reported before this listener came
    --whole->second;
    if (ran > 0) ++blocks_[std::uint64_t{ran} << 32 | address];
}

std::uint64_t Coverage::executions(std::uint32_t address) const {
    std::uint64_t runs = 0;
    for (const auto& [key, times] : blocks_) {
        const auto start = static_cast<std::uint32_t>(key);
        const auto length = static_cast<std::uint32_t>(key >> 32);
        // 4ull widens the product, so a long block cannot overflow 32 bits. A block of 3 at 0x100
        // matches 0x100, 0x104 and 0x108.
        if (address >= start && address - start < 4ull * length && (address - start) % 4 == 0) runs += times;
    }
    return runs;
}

CoverageSummary Coverage::write(const std::string& path, const std::string& elfPath, const std::string& testName) const {
    std::unordered_map<std::uint32_t, std::uint64_t> counts;
    for (const auto& [key, times] : blocks_) {
        const auto start = static_cast<std::uint32_t>(key);
        const auto length = static_cast<std::uint32_t>(key >> 32);
        // Overlapping blocks add up: if 4 instructions from 0x100 ran twice and 2 from 0x108 ran 5
        // times, 0x108 gets 7.
        for (std::uint32_t i = 0; i < length; ++i) counts[start + 4 * i] += times;
    }

    const int fd = ::open(elfPath.c_str(), O_RDONLY);
    if (fd < 0) throw InputError(elfPath + ": cannot open the image for its line table");
    Dwarf* dwarf = dwarf_begin(fd, DWARF_C_READ);
    if (dwarf == nullptr) {
        ::close(fd);
        throw InputError(elfPath + ": no DWARF line table (build the firmware with -g): " + dwarf_errmsg(-1));
    }
    std::map<std::string, FileCoverage> files;
    Dwarf_Off offset = 0, next = 0;
    std::size_t headerSize = 0;
    while (dwarf_nextcu(dwarf, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die cu;
        // The unit's top entry follows its header, hence the added header size.
        if (dwarf_offdie(dwarf, offset + headerSize, &cu) != nullptr) {
            Dwarf_Attribute attribute;
            const char* compDir = dwarf_formstring(dwarf_attr(&cu, DW_AT_comp_dir, &attribute));
            Collected c{&counts, &files, compDir ? compDir : ""};
            collectLines(&cu, c);
            dwarf_getfuncs(&cu, onFunction, &c, 0);
        }
        offset = next;
    }
    // libdw does not close a descriptor it was handed, so it is closed separately, after the last
    // use of the data.
    dwarf_end(dwarf);
    ::close(fd);

    std::string name = testName;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    std::ostringstream out;
    CoverageSummary summary;
    for (const auto& [file, data] : files) {
        // The toolchain's own sources (libgcc's assembly) are not on this machine: no report can show them.
        std::error_code error;
        if (!std::filesystem::exists(file, error)) continue;
        ++summary.files;
        out << "TN:" << name << "\nSF:" << file << '\n';
        std::size_t hit = 0;
        for (const auto& [function, entry] : data.functions) out << "FN:" << entry.first << ',' << function << '\n';
        for (const auto& [function, entry] : data.functions) {
            out << "FNDA:" << entry.second << ',' << function << '\n';
            hit += entry.second > 0;
        }
        out << "FNF:" << data.functions.size() << "\nFNH:" << hit << '\n';
        summary.functions += data.functions.size();
        summary.functionsHit += hit;
        hit = 0;
        for (const auto& [line, runs] : data.lines) {
            out << "DA:" << line << ',' << runs << '\n';
            hit += runs > 0;
        }
        out << "LF:" << data.lines.size() << "\nLH:" << hit << "\nend_of_record\n";
        summary.lines += data.lines.size();
        summary.linesHit += hit;
    }
    // The text is complete before the output is touched, so an unreadable image throws without
    // writing anything.
    writeOutputFile(path, out.str(), "the coverage");
    return summary;
}

}  // namespace vuzo
