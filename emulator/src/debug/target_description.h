// The register file that the GDB server shows, and the target description
// (target.xml) that tells gdb about it. One table is the source of both, so
// the numbering of `g`, `G`, `p` and `P` is the order of the registers in the
// description: gdb numbers a description's registers in the order given.
//
// The first feature is gdb's org.gnu.gdb.arm.core (r0-r12, sp, lr, pc,
// cpsr), which makes gdb drop the FPA registers of its legacy layout. The
// second, our own, holds the SPSR of the current mode and the banked
// registers of every mode by name: r8_fiq..r14_fiq, r13/r14 of svc, abt, und
// and irq, the user bank r8_usr..r14_usr (which system mode shares and FIQ
// mode hides), and the SPSRs of the five exception modes. A banked register
// of the mode the core is in is the live register itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vuzo::gdb {

struct RegisterSlot {
    enum class Source {
        Live,    // R0..R15 of the current mode
        Cpsr,
        Spsr,    // of the current mode: none in user and system mode
        Banked,  // `index` (8..14, or -1 for the SPSR) of `mode`
    };
    std::string_view name;
    std::string_view type;  // gdb's type name, "" for the default (int)
    Source source;
    int index;
    std::uint32_t mode;
};

std::span<const RegisterSlot> registerSlots();
// The number of the register called `name`, -1 if there is none.
int registerNumber(std::string_view name);

inline constexpr std::string_view kTargetDescriptionAnnex = "target.xml";
const std::string& targetDescription();

// A qXfer read of `document`: "m" and the bytes if more follow, "l" and the
// bytes (possibly none) if this is the end.
std::string xferChunk(std::string_view document, std::uint32_t offset, std::uint32_t length);

}  // namespace vuzo::gdb
