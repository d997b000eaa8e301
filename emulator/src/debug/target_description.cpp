/*
 * Holds one ordered register table and derives from it both the XML that describes the registers
 * to gdb and the lookup from a name to a number. A slot's position is its register number, so
 * reordering or inserting slots renumbers the protocol's registers. The XML is built once, on
 * first use, and xferChunk cuts such a document into the pieces a client asks for.
 */
#include "debug/target_description.h"

#include <array>

#include "cpu/exceptions.h"

namespace vuzo::gdb {

namespace {

using Source = RegisterSlot::Source;
constexpr std::string_view kCoreFeature = "org.gnu.gdb.arm.core";
constexpr std::string_view kBankedFeature = "org.vuzo.arm.banked";
// Where the second feature starts in the table.
constexpr std::size_t kFirstBanked = 17;

// A live slot leaves the mode at 0, because its index refers to whichever mode is current.
constexpr RegisterSlot live(std::string_view name, int index, std::string_view type = "uint32") {
    return {name, type, Source::Live, index, 0};
}
constexpr RegisterSlot banked(std::string_view name, std::uint32_t mode, int index) {
    // Index 13 is typed as a data pointer and 14 as a code pointer; the SPSR slots, with index -1,
    // fall through to a plain integer.
    const std::string_view type = index == 13 ? "data_ptr" : index == 14 ? "code_ptr" : "uint32";
    return {name, type, Source::Banked, index, mode};
}

using namespace arm_mode;
// The user bank is reached through system mode, which shares it and, being
// privileged, can switch back to any mode.
constexpr auto kSlots = std::to_array<RegisterSlot>({
    live("r0", 0), live("r1", 1), live("r2", 2), live("r3", 3), live("r4", 4), live("r5", 5), live("r6", 6),
    live("r7", 7), live("r8", 8), live("r9", 9), live("r10", 10), live("r11", 11), live("r12", 12),
    live("sp", 13, "data_ptr"), live("lr", 14, ""), live("pc", 15, "code_ptr"),
    {"cpsr", "", Source::Cpsr, 0, 0},
    {"spsr", "uint32", Source::Spsr, -1, 0},
    banked("r8_usr", kSystem, 8), banked("r9_usr", kSystem, 9), banked("r10_usr", kSystem, 10),
    banked("r11_usr", kSystem, 11), banked("r12_usr", kSystem, 12), banked("r13_usr", kSystem, 13),
    banked("r14_usr", kSystem, 14),
    banked("r8_fiq", kFiq, 8), banked("r9_fiq", kFiq, 9), banked("r10_fiq", kFiq, 10), banked("r11_fiq", kFiq, 11),
    banked("r12_fiq", kFiq, 12), banked("r13_fiq", kFiq, 13), banked("r14_fiq", kFiq, 14),
    banked("r13_svc", kSupervisor, 13), banked("r14_svc", kSupervisor, 14),
    banked("r13_abt", kAbort, 13), banked("r14_abt", kAbort, 14),
    banked("r13_und", kUndefined, 13), banked("r14_und", kUndefined, 14),
    banked("r13_irq", kIrq, 13), banked("r14_irq", kIrq, 14),
    banked("spsr_fiq", kFiq, -1), banked("spsr_svc", kSupervisor, -1), banked("spsr_abt", kAbort, -1),
    banked("spsr_und", kUndefined, -1), banked("spsr_irq", kIrq, -1),
});
// Guards the split between the two features: slots 0 to 16 are the core ones, so spsr is number 17
// and r8_usr number 18. A register added before cpsr breaks the build until kFirstBanked follows.
static_assert(kSlots[kFirstBanked - 1].source == Source::Cpsr, "the core feature ends with cpsr");

std::string describe(const RegisterSlot& slot) {
    std::string text = "    <reg name=\"" + std::string(slot.name) + "\" bitsize=\"32\"";
    // An empty type leaves the attribute out, and gdb then applies its default.
    if (!slot.type.empty()) text += " type=\"" + std::string(slot.type) + "\"";
    return text + "/>\n";
}

std::string buildDescription() {
    std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
        "<target version=\"1.0\">\n"
        "  <architecture>armv4t</architecture>\n";
    xml += "  <feature name=\"" + std::string(kCoreFeature) + "\">\n";
    // No register number is written, so the output must keep the table's order across both loops.
    for (std::size_t i = 0; i < kFirstBanked; ++i) xml += describe(kSlots[i]);
    xml += "  </feature>\n";
    xml += "  <feature name=\"" + std::string(kBankedFeature) + "\">\n";
    for (std::size_t i = kFirstBanked; i < kSlots.size(); ++i) xml += describe(kSlots[i]);
    xml += "  </feature>\n</target>\n";
    return xml;
}

}  // namespace

std::span<const RegisterSlot> registerSlots() { return kSlots; }

int registerNumber(std::string_view name) {
    for (std::size_t i = 0; i < kSlots.size(); ++i)
        if (kSlots[i].name == name) return static_cast<int>(i);
    return -1;
}

const std::string& targetDescription() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::string xml = buildDescription();
    return xml;
}

std::string xferChunk(std::string_view document, std::uint32_t offset, std::uint32_t length) {
    // An offset at or past the end gets an empty last chunk; the test also keeps substr from
    // throwing.
    if (offset >= document.size()) return "l";
    const std::string_view chunk = document.substr(offset, length);
    // With a 10-byte document, offset 4 and length 4 end at 8 and give 'm'; offset 8 and length 4
    // are clipped to 2 bytes, end at 10 and give 'l'.
    std::string reply(1, offset + chunk.size() < document.size() ? 'm' : 'l');
    reply += chunk;
    return reply;
}

}  // namespace vuzo::gdb
