// The access decoder against Unicorn's ARMv4T core as the oracle: each
// instruction runs alone in a bare engine whose memory hooks record what it
// really touched, and the decoder must have predicted exactly that.
#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cpu/arm_memory_access.h"

namespace vuzo {
namespace {

constexpr std::uint32_t kWindow = 0x00000000, kWindowSize = 0x40000;  // all RAM, code in the middle
constexpr std::uint32_t kCode = 0x20000;
constexpr std::uint32_t kSvcMasked = 0xD3;
constexpr std::uint32_t N = 1u << 31, Z = 1u << 30, C = 1u << 29, V = 1u << 28;

struct Observed {
    bool ran = false;  // false: undefined, or touched unmapped memory
    std::vector<MemoryAccess> accesses;
};

// Byte sets per direction: enough to compare an LDM's word-by-word accesses
// with the decoder's single block.
struct ByteRanges {
    std::vector<std::pair<std::uint64_t, bool>> bytes;  // (address, write), sorted
    static ByteRanges of(const std::vector<MemoryAccess>& accesses) {
        ByteRanges r;
        for (const MemoryAccess& a : accesses)
            for (std::uint32_t i = 0; i < a.length; ++i) r.bytes.emplace_back(std::uint32_t(a.address + i), a.write);
        std::sort(r.bytes.begin(), r.bytes.end());
        r.bytes.erase(std::unique(r.bytes.begin(), r.bytes.end()), r.bytes.end());
        return r;
    }
    bool operator==(const ByteRanges&) const = default;
};

class Oracle {
public:
    Oracle() {
        EXPECT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), UC_ERR_OK);
        EXPECT_EQ(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), UC_ERR_OK);
        EXPECT_EQ(uc_mem_map(uc_, kWindow, kWindowSize, UC_PROT_ALL), UC_ERR_OK);
        uc_hook hook;
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Oracle::onAccess),
                    this, 1, 0);
        uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Oracle::onInterrupt), this, 1, 0);
    }
    ~Oracle() { uc_close(uc_); }

    // Runs `instruction` at kCode with R0..R14 and CPSR as given.
    Observed run(std::uint32_t instruction, const std::array<std::uint32_t, 16>& regs, std::uint32_t cpsr) {
        uc_mem_write(uc_, kCode, &instruction, 4);
        uc_ctl_remove_cache(uc_, kCode, kCode + 4);
        uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
        static constexpr int ids[15] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                                        UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                                        UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};
        for (int i = 0; i < 15; ++i) uc_reg_write(uc_, ids[i], &regs[static_cast<std::size_t>(i)]);
        accesses_.clear();
        const uc_err err = uc_emu_start(uc_, kCode, 0xFFFFFFFF, 0, 1);
        Observed observed;
        observed.ran = err == UC_ERR_OK;
        observed.accesses = accesses_;
        return observed;
    }

private:
    static void onAccess(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* self) {
        static_cast<Oracle*>(self)->accesses_.push_back(
            {static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(size), type == UC_MEM_WRITE});
    }
    static void onInterrupt(uc_engine* uc, std::uint32_t, void*) { uc_emu_stop(uc); }

    uc_engine* uc_ = nullptr;
    std::vector<MemoryAccess> accesses_;
};

// Registers as the decoder sees them for an instruction at kCode.
RegisterReader readerOf(const std::array<std::uint32_t, 16>& regs) {
    return [&regs](int index) { return index == 15 ? kCode + 8 : regs[static_cast<std::size_t>(index)]; };
}

// Unicorn does not model the ARM7TDMI's aligned bus cycle for a misaligned
// word or halfword: it reports the misaligned access and then the two
// aligned ones it splits it into. The bus cycle is the aligned one at or
// below the address, which is what the decoder reports.
std::vector<MemoryAccess> asBusCycles(const std::vector<MemoryAccess>& accesses) {
    std::vector<MemoryAccess> cycles;
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        const MemoryAccess& a = accesses[i];
        const std::uint32_t aligned = a.address & ~(a.length - 1);
        cycles.push_back({aligned, a.length, a.write});
        if (aligned == a.address) continue;
        const MemoryAccess low{aligned, a.length, a.write}, high{aligned + a.length, a.length, a.write};
        if (i + 2 < accesses.size() && accesses[i + 1] == low && accesses[i + 2] == high) i += 2;
    }
    return cycles;
}

std::string describe(const std::vector<MemoryAccess>& accesses) {
    std::string text;
    for (const MemoryAccess& a : accesses) {
        char item[48];
        std::snprintf(item, sizeof item, " %s %08x+%u", a.write ? "W" : "R", a.address, a.length);
        text += item;
    }
    return text.empty() ? " none" : text;
}

std::vector<MemoryAccess> predicted(std::uint32_t instruction, const std::array<std::uint32_t, 16>& regs,
                                    std::uint32_t cpsr) {
    const MemoryAccesses accesses = armMemoryAccesses(instruction, readerOf(regs), cpsr);
    return {accesses.begin(), accesses.end()};
}

std::array<std::uint32_t, 16> registers(std::initializer_list<std::pair<int, std::uint32_t>> values) {
    std::array<std::uint32_t, 16> regs{};
    for (int i = 0; i < 15; ++i) regs[static_cast<std::size_t>(i)] = 0x10000 + 0x100 * static_cast<std::uint32_t>(i);
    for (const auto& [index, value] : values) regs[static_cast<std::size_t>(index)] = value;
    return regs;
}

struct Case {
    const char* text;
    std::uint32_t instruction;
    std::array<std::uint32_t, 16> regs;
    std::uint32_t cpsr;
    std::vector<MemoryAccess> expected;  // bus cycles, in the order the core makes them
};

TEST(ArmMemoryAccess, PredictsTheAccessesOfHandPickedInstructions) {
    const std::uint32_t flagsNone = kSvcMasked, carry = kSvcMasked | C;
    const std::vector<Case> cases = {
        {"ldr r0, [r1]", 0xE5910000, registers({{1, 0x8000}}), flagsNone, {{0x8000, 4, false}}},
        {"str r0, [r1, #-4]!", 0xE5210004, registers({{1, 0x8000}}), flagsNone, {{0x7FFC, 4, true}}},
        {"ldr r0, [r1], #8 (post: the base)", 0xE4910008, registers({{1, 0x8000}}), flagsNone, {{0x8000, 4, false}}},
        {"ldrb r0, [r1, #0xfff]", 0xE5D10FFF, registers({{1, 0x8000}}), flagsNone, {{0x8FFF, 1, false}}},
        {"strb r0, [r1, -r2]", 0xE7410002, registers({{1, 0x8000}, {2, 3}}), flagsNone, {{0x7FFD, 1, true}}},
        {"ldr r0, [pc, #16]", 0xE59F0010, registers({}), flagsNone, {{kCode + 24, 4, false}}},
        {"ldr r0, [r1, r2, lsl #2]", 0xE7910102, registers({{1, 0x8000}, {2, 0x10}}), flagsNone, {{0x8040, 4, false}}},
        {"ldr r0, [r1, r2, lsr #32]", 0xE7910022, registers({{1, 0x8000}, {2, 0xFFFFFFFF}}), flagsNone,
         {{0x8000, 4, false}}},
        {"ldr r0, [r1, r2, asr #32]", 0xE7910042, registers({{1, 0x8000}, {2, 0x80000000}}), flagsNone,
         {{0x7FFC, 4, false}}},
        {"ldr r0, [r1, -r2, asr #1]", 0xE71100C2, registers({{1, 0x8000}, {2, 0xFFFFFFF0}}), flagsNone,
         {{0x8008, 4, false}}},
        {"ldr r0, [r1, r2, ror #4]", 0xE7910262, registers({{1, 0x8000}, {2, 0x00000040}}), flagsNone,
         {{0x8004, 4, false}}},
        {"ldr r0, [r1, -r2, rrx] with C", 0xE7110062, registers({{1, 0x80010000}, {2, 0x20}}), carry,
         {{0xFFF0, 4, false}}},
        {"ldr r0, [r1, r2, rrx] without C", 0xE7910062, registers({{1, 0x8000}, {2, 0x20}}), flagsNone,
         {{0x8010, 4, false}}},
        {"ldr r0, [r1, #1] (misaligned: the aligned word)", 0xE5910001, registers({{1, 0x8000}}), flagsNone,
         {{0x8000, 4, false}}},
        {"ldrt r0, [r1], #4", 0xE4B10004, registers({{1, 0x8000}}), flagsNone, {{0x8000, 4, false}}},
        {"strbt r0, [r1], -r2", 0xE6610002, registers({{1, 0x8001}, {2, 1}}), flagsNone, {{0x8001, 1, true}}},
        {"ldrh r0, [r1, #0x22]", 0xE1D102B2, registers({{1, 0x8000}}), flagsNone, {{0x8022, 2, false}}},
        {"strh r0, [r1], -r2", 0xE00100B2, registers({{1, 0x8000}, {2, 6}}), flagsNone, {{0x8000, 2, true}}},
        {"ldrsb r0, [r1, #-1]", 0xE15100D1, registers({{1, 0x8000}}), flagsNone, {{0x7FFF, 1, false}}},
        {"ldrsh r0, [r1, r2]!", 0xE1B100F2, registers({{1, 0x8000}, {2, 0x100}}), flagsNone, {{0x8100, 2, false}}},
        {"ldrh r0, [r1, #1] (misaligned: the aligned halfword)", 0xE1D100B1, registers({{1, 0x8000}}), flagsNone,
         {{0x8000, 2, false}}},
        {"ldmia r0, {r1-r3}", 0xE890000E, registers({{0, 0x8000}}), flagsNone, {{0x8000, 12, false}}},
        {"ldmib r0!, {r1, r5}", 0xE9B00022, registers({{0, 0x8000}}), flagsNone, {{0x8004, 8, false}}},
        {"stmda r0, {r1-r4}", 0xE800001E, registers({{0, 0x8000}}), flagsNone, {{0x7FF4, 16, true}}},
        {"stmdb sp!, {r4-r11, lr}", 0xE92D4FF0, registers({{13, 0x9000}}), flagsNone, {{0x9000 - 36, 36, true}}},
        {"ldmfd sp!, {r0-r12, pc}", 0xE8BD9FFF, registers({{13, 0x9000}}), flagsNone, {{0x9000, 56, false}}},
        {"stmia r0, {r0-r15}", 0xE880FFFF, registers({{0, 0x8000}}), flagsNone, {{0x8000, 64, true}}},
        {"stmia r0, {r1}^ (user bank)", 0xE8C00002, registers({{0, 0x8000}}), flagsNone, {{0x8000, 4, true}}},
        {"ldmia r0, {r1, r2} at a misaligned base", 0xE8900006, registers({{0, 0x8002}}), flagsNone,
         {{0x8000, 8, false}}},
        {"swp r0, r1, [r2]", 0xE1020091, registers({{2, 0x8000}}), flagsNone, {{0x8000, 4, false}, {0x8000, 4, true}}},
        {"swpb r0, r1, [r2]", 0xE1420091, registers({{2, 0x8003}}), flagsNone, {{0x8003, 1, false}, {0x8003, 1, true}}},
        // Conditions: each pair once passing, once failing.
        {"ldreq taken", 0x05910000, registers({{1, 0x8000}}), kSvcMasked | Z, {{0x8000, 4, false}}},
        {"ldreq not taken", 0x05910000, registers({{1, 0x8000}}), flagsNone, {}},
        {"strhi taken", 0x85810000, registers({{1, 0x8000}}), carry, {{0x8000, 4, true}}},
        {"strhi not taken (Z)", 0x85810000, registers({{1, 0x8000}}), carry | Z, {}},
        {"ldmge taken (N=V)", 0xA8900002, registers({{0, 0x8000}}), kSvcMasked | N | V, {{0x8000, 4, false}}},
        {"ldmlt not taken (N=V)", 0xB8900002, registers({{0, 0x8000}}), kSvcMasked | N | V, {}},
        {"ldrgt not taken (Z)", 0xC5910000, registers({{1, 0x8000}}), kSvcMasked | Z, {}},
        {"ldrle taken (N!=V)", 0xD5910000, registers({{1, 0x8000}}), kSvcMasked | V, {{0x8000, 4, false}}},
        // No access at all.
        {"mov r0, r1", 0xE1A00001, registers({}), flagsNone, {}},
        {"add r0, r1, r2, lsl r3", 0xE0810312, registers({}), flagsNone, {}},
        {"mul r0, r1, r2", 0xE0000291, registers({}), flagsNone, {}},
        {"umull r0, r1, r2, r3", 0xE0810392, registers({}), flagsNone, {}},
        {"mrs r0, cpsr", 0xE10F0000, registers({}), flagsNone, {}},
        {"msr cpsr_f, #0xf0000000", 0xE328F20F, registers({}), flagsNone, {}},
        {"b .", 0xEAFFFFFE, registers({}), flagsNone, {}},
        {"bl .+8", 0xEB000000, registers({}), flagsNone, {}},
        {"bx r1", 0xE12FFF11, registers({{1, 0x8000}}), flagsNone, {}},
        {"svc #0", 0xEF000000, registers({}), flagsNone, {}},
    };
    Oracle oracle;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto predictedAccesses = predicted(c.instruction, c.regs, c.cpsr);
        EXPECT_EQ(describe(predictedAccesses), describe(c.expected));
        const Observed observed = oracle.run(c.instruction, c.regs, c.cpsr);
        ASSERT_TRUE(observed.ran);
        EXPECT_EQ(ByteRanges::of(asBusCycles(observed.accesses)), ByteRanges::of(c.expected))
            << "Unicorn made" << describe(observed.accesses);
    }
}

// Undefined for ARMv4T: the doubleword and exclusive forms, a register
// offset with bit 4 set, the NV condition. Unicorn agrees they do not run.
TEST(ArmMemoryAccess, EncodingsTheCoreDoesNotDefineMakeNoAccess) {
    const std::uint32_t undefined[] = {
        0xE1C100D0,  // ldrd r0, [r1]
        0xE1C100F0,  // strd r0, [r1]
        0xE1910F9F,  // ldrex r0, [r1]
        0xE7910012,  // a register offset with bit 4 set
        0xF5910000,  // ldr with the NV condition
    };
    Oracle oracle;
    const auto regs = registers({{1, 0x8000}, {2, 4}});
    for (std::uint32_t instruction : undefined) {
        SCOPED_TRACE(instruction);
        EXPECT_EQ(describe(predicted(instruction, regs, kSvcMasked)), " none");
        EXPECT_FALSE(oracle.run(instruction, regs, kSvcMasked).ran);
    }
}

// Random words from each encoding class of loads and stores, and entirely
// random words, with registers mostly pointing into the mapped window.
TEST(ArmMemoryAccess, AgreesWithUnicornOnRandomInstructions) {
    std::mt19937 random(20260103);
    auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    auto randomRegister = [&]() -> std::uint32_t {
        switch (below(8)) {
            case 0: case 1: case 2: case 3: return kCode - 0x8000 + below(0x10000);
            case 4: case 5: return below(0x200);
            case 6: return 0u - below(0x200);  // small negative offsets
            default: return static_cast<std::uint32_t>(random());
        }
    };
    struct Class {
        const char* name;
        std::uint32_t mask, value;  // bits forced by the class
        int wanted;                 // instructions Unicorn must have run for it
    };
    const Class classes[] = {
        {"word/byte immediate", 0x0E000000, 0x04000000, 1500},
        {"word/byte register", 0x0E000010, 0x06000000, 1500},
        {"halfword/signed", 0x0E000090, 0x00000090, 1200},
        {"block", 0x0E000000, 0x08000000, 1500},
        {"swap", 0x0FB00FF0, 0x01000090, 300},
        {"anything", 0, 0, 1500},
    };
    Oracle oracle;
    for (const Class& k : classes) {
        SCOPED_TRACE(k.name);
        int compared = 0, accessing = 0, attempts = 0;
        while (compared < k.wanted && ++attempts < 50 * k.wanted) {
            std::uint32_t instruction = (static_cast<std::uint32_t>(random()) & ~k.mask) | k.value;
            if (below(4) != 0) instruction = (instruction & 0x0FFFFFFF) | 0xE0000000;  // mostly AL
            // Halfword class: bits 6:5 of zero are multiplies and swaps, covered elsewhere.
            if (k.value == 0x00000090 && (instruction & 0x60) == 0) instruction |= 0x20;
            std::array<std::uint32_t, 16> regs{};
            for (int i = 0; i < 15; ++i) regs[static_cast<std::size_t>(i)] = randomRegister();
            const std::uint32_t cpsr = kSvcMasked | (static_cast<std::uint32_t>(random()) & 0xF0000000);
            const Observed observed = oracle.run(instruction, regs, cpsr);
            if (!observed.ran) continue;  // undefined, or an access outside the window
            ++compared;
            if (!observed.accesses.empty()) ++accessing;
            auto predictedAccesses = predicted(instruction, regs, cpsr);
            const auto bus = asBusCycles(observed.accesses);
            // Unicorn runs a misaligned word swap without reporting its write
            // to the hooks: only the read can be checked against it.
            const bool wordSwap = (instruction & 0x0FF00FF0) == 0x01000090;
            if (wordSwap && (regs[(instruction >> 16) & 15] & 3) != 0 && predictedAccesses.size() == 2)
                predictedAccesses.pop_back();
            // Whole bus cycles in the core's order for single transfers and
            // swaps; a block compares as the bytes it covers in each direction.
            if ((instruction & 0x0E000000) == 0x08000000) {
                EXPECT_EQ(ByteRanges::of(bus), ByteRanges::of(predictedAccesses));
            } else {
                EXPECT_EQ(describe(bus), describe(predictedAccesses));
            }
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << std::hex << "instruction " << instruction << " cpsr " << cpsr
                              << ": Unicorn" << describe(observed.accesses) << ", predicted"
                              << describe(predictedAccesses);
                return;
            }
        }
        EXPECT_EQ(compared, k.wanted) << "too many instructions skipped";
        // The class really exercised accesses (condition failures aside).
        if (k.mask != 0) {
            EXPECT_GT(accessing, compared / 2);
        }
    }
}

}  // namespace
}  // namespace vuzo
