// The ARM7TDMI's exceptions as the core takes them: the mode it enters, the
// vector it would fetch from, and the offset of the return address in LR.
#pragma once

#include <cstdint>
#include <string_view>

namespace vuzo {

enum class ArmException { Undefined, SoftwareInterrupt, PrefetchAbort, DataAbort, Irq, Fiq };

namespace arm_mode {
inline constexpr std::uint32_t kUser = 0x10;
inline constexpr std::uint32_t kFiq = 0x11;
inline constexpr std::uint32_t kIrq = 0x12;
inline constexpr std::uint32_t kSupervisor = 0x13;
inline constexpr std::uint32_t kAbort = 0x17;
inline constexpr std::uint32_t kUndefined = 0x1B;
inline constexpr std::uint32_t kSystem = 0x1F;
}  // namespace arm_mode

namespace psr {
inline constexpr std::uint32_t kModeMask = 0x1F;
inline constexpr std::uint32_t kThumb = 1u << 5;
inline constexpr std::uint32_t kFiqDisable = 1u << 6;
inline constexpr std::uint32_t kIrqDisable = 1u << 7;
}  // namespace psr

struct ExceptionEntry {
    std::uint32_t mode;
    std::uint32_t vector;
    bool masksFiq;
};

constexpr ExceptionEntry entryOf(ArmException e) {
    switch (e) {
        case ArmException::Undefined: return {arm_mode::kUndefined, 0x04, false};
        case ArmException::SoftwareInterrupt: return {arm_mode::kSupervisor, 0x08, false};
        case ArmException::PrefetchAbort: return {arm_mode::kAbort, 0x0C, false};
        case ArmException::DataAbort: return {arm_mode::kAbort, 0x10, false};
        case ArmException::Irq: return {arm_mode::kIrq, 0x18, false};
        case ArmException::Fiq: return {arm_mode::kFiq, 0x1C, true};
    }
    return {arm_mode::kUndefined, 0x04, false};
}

// How far before LR the handler's ordinary return resumes: IRQ, FIQ and
// prefetch abort handlers return with SUBS PC, LR, #4, a data abort handler
// with #8 (to retry the access), SWI and undefined with MOVS PC, LR.
constexpr std::uint32_t resumeOffsetOf(ArmException e) {
    switch (e) {
        case ArmException::Irq:
        case ArmException::Fiq:
        case ArmException::PrefetchAbort: return 4;
        case ArmException::DataAbort: return 8;
        case ArmException::Undefined:
        case ArmException::SoftwareInterrupt: return 0;
    }
    return 0;
}

constexpr std::string_view exceptionName(ArmException e) {
    switch (e) {
        case ArmException::Undefined: return "undefined instruction";
        case ArmException::SoftwareInterrupt: return "software interrupt";
        case ArmException::PrefetchAbort: return "prefetch abort";
        case ArmException::DataAbort: return "data abort";
        case ArmException::Irq: return "IRQ";
        case ArmException::Fiq: return "FIQ";
    }
    return "exception";
}

}  // namespace vuzo
