/*
 * Keeps the LCD registers and works out from them, on demand, both the frame to show and the line
 * being scanned. A write is masked, stored and, where it affects the output, checked, with the
 * first problem found going to the diagnostics. The scan position is not stepped: it is an anchor
 * time and phase from which the elapsed MCLK cycles are counted. Anything that alters the timing
 * must therefore call holdScan() before the change and resumeScan() after it.
 */
#include "chip/lcd_controller.h"

#include <algorithm>

#include "bus/bus.h"
#include "core/diagnostics.h"
#include "core/scheduler.h"

namespace vuzo {

namespace {

// One row a register: write() drops the value's bits outside the mask, so they read back as 0, and
// reset() loads the reset value unmasked.
struct RegisterInfo {
    std::string_view name;
    std::uint32_t bits;  // implemented and writable
    std::uint32_t reset;
};

// By offset / 4. The dithering patterns reset to the values the manual recommends.
constexpr std::array<RegisterInfo, 18> kRegisters{{
    {"LCDCON1", 0x003FFFFF, 0x0},  // LINECNT [31:22] is read-only
    {"LCDCON2", 0xFFFFFFFF, 0x0},
    {"LCDSADDR1", 0x1FFFFFFF, 0x0},
    {"LCDSADDR2", 0x3FFFFFFF, 0x0},
    {"LCDSADDR3", 0x000FFFFF, 0x0},
    {"REDLUT", 0xFFFFFFFF, 0x0},
    {"GREENLUT", 0xFFFFFFFF, 0x0},
    {"BLUELUT", 0x0000FFFF, 0x0},
    {"DP1_2", 0x0000FFFF, 0xA5A5},
    {"DP4_7", 0x0FFFFFFF, 0xBA5DA65},
    {"DP3_5", 0x000FFFFF, 0xA5A5F},
    {"DP2_3", 0x00000FFF, 0xD6B},
    {"DP5_7", 0x0FFFFFFF, 0xEB7B5ED},
    {"DP3_4", 0x0000FFFF, 0x7DBE},
    {"DP4_5", 0x000FFFFF, 0x7EBDF},
    {"DP6_7", 0x0FFFFFFF, 0x7FDFBFE},
    {"LCDCON3", 0x00000001, 0x0},
    {"DITHMODE", 0x0007FFFF, 0x0},
}};
// The table is indexed by offset / 4 with no search, so a missing or extra row would shift the
// registers after it.
static_assert(kRegisters.size() == LcdController::DITHMODE / 4 + 1);

// LCDCON1
constexpr std::uint32_t kEnvid = 1u << 0;
constexpr std::uint32_t kInvvd = 1u << 1;
constexpr unsigned kDismodeShift = 5;   // [6:5]
constexpr unsigned kWdlyShift = 8;      // [9:8]
constexpr unsigned kWlhShift = 10;      // [11:10]
constexpr unsigned kClkvalShift = 12;   // [21:12]
constexpr unsigned kLinecntShift = 22;  // [31:22]
constexpr unsigned kMinimumClkval = 2;
// LCDCON2
constexpr unsigned kHozvalShift = 10;     // [20:10]; LINEVAL [9:0]
constexpr unsigned kLineblankShift = 21;  // [31:21]
// LCDCON3
constexpr std::uint32_t kSelfRefresh = 1u << 0;
// LCDSADDR1; LCDBASEU [20:0]
constexpr unsigned kLcdbankShift = 21;   // [26:21]
constexpr unsigned kModeselShift = 27;   // [28:27]
// LCDSADDR2; LCDBASEL [20:0]
constexpr std::uint32_t kBswp = 1u << 29;
// LCDSADDR3; PAGEWIDTH [8:0]
constexpr unsigned kOffsizeShift = 9;  // [19:9]

// The address registers count half-words, hence 21 bits here; a shift left by one gives the 22-bit
// byte address within the bank.
constexpr std::uint32_t kHalfwordAddressBits = 0x1FFFFF;  // A[21:1]
constexpr std::uint32_t kInBankBits = 0x3FFFFF;           // A[21:0]
constexpr unsigned kBankShift = 22;                       // A[27:22]

// The width must stay below 32, or the shift that builds the mask is undefined. For example,
// field(0x13C00, 10, 11) gives 79.
constexpr std::uint32_t field(std::uint32_t value, unsigned shift, unsigned width) {
    return (value >> shift) & ((1u << width) - 1);
}

std::string describe(LcdController::ColourMode mode) {
    switch (mode) {
        case LcdController::ColourMode::Mono: return "monochrome (MODESEL 00)";
        case LcdController::ColourMode::Grey4: return "4 grey levels (MODESEL 01)";
        case LcdController::ColourMode::Grey16: return "16 grey levels (MODESEL 10)";
        case LcdController::ColourMode::Colour: return "colour (MODESEL 11)";
    }
    return {};
}

std::string describe(LcdController::PanelInterface panel) {
    switch (panel) {
        case LcdController::PanelInterface::DualScan4Bit: return "a 4-bit dual-scan panel (DISMODE 00)";
        case LcdController::PanelInterface::SingleScan4Bit: return "a 4-bit single-scan panel (DISMODE 01)";
        case LcdController::PanelInterface::SingleScan8Bit: return "an 8-bit single-scan panel (DISMODE 10)";
        case LcdController::PanelInterface::Reserved: return "the reserved DISMODE 11";
    }
    return {};
}

// The DMA reads ROM (bank 0) and SDRAM (bank 6); the other banks hold no memory.
bool inMemory(std::uint32_t first, std::uint32_t last) {
    using namespace memory_map;
    const bool inRom = last < kRomBase + kRomSize;
    const bool inRam = first >= kRamBase && last < kRamBase + kRamSize;
    // Both ends must lie in the same memory: a range that starts in ROM and ends in RAM passes
    // neither test.
    return first <= last && (inRom || inRam);
}

}  // namespace

std::uint32_t LcdController::Frame::address(unsigned line, std::uint32_t offset) const {
    return bankBase | ((start + line * lineStride + offset) & kInBankBits);
}

std::uint8_t LcdController::Frame::pixelOfWord(std::uint32_t word, unsigned x) const {
    if (byteSwap) word = __builtin_bswap32(word);
    // Pixel 0 is the top nibble and pixel 7 the bottom one. For the word 0x12345678 pixel 0 is 1,
    // or 7 with byteSwap, since the word then becomes 0x78563412; inverted, that 7 shows as 8. An
    // x above 7 would make the shift count wrap to a huge value.
    const auto level = static_cast<std::uint8_t>((word >> (4 * (7 - x))) & 0xF);
    return invertedData ? static_cast<std::uint8_t>(15 - level) : level;
}

LcdController::LcdController(DeviceContext& context) : context_(context) {
    // Registers for clock changes so that the scan can be held and anchored again around them; the
    // context is kept by reference and must outlive this object.
    context_.clocks.addListener(*this);
    reset();
}

void LcdController::reset() {
    for (std::size_t i = 0; i < kRegisters.size(); ++i) regs_[i] = kRegisters[i].reset;
    running_ = false;
    anchorTime_ = context_.scheduler.now();
    anchorPhase_ = 0;
    heldLine_ = 0;
    heldIntoLine_ = 0;
    // Forgetting the last report lets the same problem be reported again after a reset.
    reported_.clear();
    gateWarned_ = false;
}

std::string_view LcdController::registerName(std::uint32_t offset) const {
    if (offset % 4 != 0 || offset / 4 >= kRegisters.size()) return {};
    return kRegisters[offset / 4].name;
}

bool LcdController::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    if (size != 4 || offset % 4 != 0 || offset / 4 >= kRegisters.size()) return false;
    checkClockGate();
    value = reg(offset);
    // The write mask keeps bits 31..22 of the stored value at 0, so the live count can simply be
    // ORed in.
    if (offset == LCDCON1) value |= lineCounter() << kLinecntShift;
    return true;
}

// Gives the time up to which a read of this register would return the same value with no new side
// effect. 0 means that the read must really be made, because it fails or warns.
Picos LcdController::stableUntil(std::uint32_t offset, unsigned size) const {
    if (size != 4 || offset % 4 != 0 || offset / 4 >= kRegisters.size()) return 0;  // reported
    if (!clockEnabled() && !gateWarned_) return 0;  // the read warns
    // Only a running LINECNT changes by itself, and with LINEVAL 0 it stays at 0.
    if (offset != LCDCON1 || !running_ || lineval() == 0) return kNever;
    // LINECNT moves at the next line's start.
    const std::uint64_t length = lineCycles();
    const std::uint64_t elapsed = cyclesIn(context_.scheduler.now() - anchorTime_, context_.clocks.mclkHz());
    const std::uint64_t toNextLine = length - phaseNow() % length;
    return anchorTime_ + cyclesToPicos(elapsed + toNextLine, context_.clocks.mclkHz());
}

bool LcdController::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    if (size != 4 || offset % 4 != 0 || offset / 4 >= kRegisters.size()) return false;
    checkClockGate();
    writeRegister(offset, value & kRegisters[offset / 4].bits);
    return true;
}

void LcdController::writeRegister(std::uint32_t offset, std::uint32_t value) {
    switch (offset) {
        case LCDCON1: {
            // The position has to be taken before the store, because phaseNow() would otherwise
            // divide the elapsed cycles by the new line length.
            holdScan();
            const bool wasOn = videoEnabled();
            regs_[offset / 4] = value;
            // Only a change of ENVID from 0 to 1 restarts the frame and checks LCDBASEL; rewriting
            // LCDCON1 with ENVID still set keeps the scan position.
            const bool rose = !wasOn && videoEnabled();
            if (rose) {
                heldLine_ = 0;  // a frame starts at its top line
                heldIntoLine_ = 0;
            }
            resumeScan();
            checkSettings(rose);
            return;
        }
        case LCDCON2:
            holdScan();
            regs_[offset / 4] = value;
            resumeScan();
            checkSettings(false);
            return;
        case LCDCON3:
        case LCDSADDR1:
        case LCDSADDR3:
            regs_[offset / 4] = value;
            checkSettings(false);
            return;
        // This is the last write when a frame is moved, so both address registers should agree by
        // now and the end can be checked.
        case LCDSADDR2:
            regs_[offset / 4] = value;
            checkSettings(true);
            return;
        default:
            regs_[offset / 4] = value;  // look-up tables and dithering: read back only
            return;
    }
}

// Warns once for each spell of use with the clock off. The warning is armed again only by a
// register access made with the clock on, not by the clock change itself.
void LcdController::checkClockGate() {
    if (clockEnabled()) {
        gateWarned_ = false;
    } else if (!gateWarned_) {
        gateWarned_ = true;
        context_.diag.warning("LCD controller registers used while CLKCON's LCD clock is off");
    }
}

// Compares the problem's whole text with the last one reported, so a changed number in it counts
// as a new problem. Clearing ENVID forgets the report, and the same bad setting is reported again
// when video is next turned on.
void LcdController::checkSettings(bool checkEnd) {
    if (!videoEnabled()) {
        reported_.clear();
        return;
    }
    std::string problem = unmodelledSetting();
    // The end is looked at only when nothing else is wrong, so one write raises at most one fault.
    if (problem.empty() && checkEnd) problem = endMismatch();
    if (problem == reported_) return;
    reported_ = problem;
    if (!problem.empty()) context_.diag.fault("LCD video output on (ENVID) with " + problem);
}

// --- decoded settings ---

bool LcdController::videoEnabled() const { return (reg(LCDCON1) & kEnvid) != 0; }

bool LcdController::clockEnabled() const { return context_.clocks.enabled(ClockGate::Lcd); }

LcdController::ColourMode LcdController::colourMode() const {
    // Two bits give 0 to 3, and each of these has an enumerator, so the cast cannot yield an
    // unnamed mode.
    return static_cast<ColourMode>(field(reg(LCDSADDR1), kModeselShift, 2));
}

LcdController::PanelInterface LcdController::panelInterface() const {
    return static_cast<PanelInterface>(field(reg(LCDCON1), kDismodeShift, 2));
}

unsigned LcdController::clkval() const { return field(reg(LCDCON1), kClkvalShift, 10); }
unsigned LcdController::hozval() const { return field(reg(LCDCON2), kHozvalShift, 11); }
unsigned LcdController::lineval() const { return field(reg(LCDCON2), 0, 10); }
unsigned LcdController::pagewidth() const { return field(reg(LCDSADDR3), 0, 9); }
unsigned LcdController::offsize() const { return field(reg(LCDSADDR3), kOffsizeShift, 11); }
// LCDBANK 0x30, for example, gives 0x0C000000.
std::uint32_t LcdController::bankBase() const { return field(reg(LCDSADDR1), kLcdbankShift, 6) << kBankShift; }
std::uint32_t LcdController::lcdbaseu() const { return reg(LCDSADDR1) & kHalfwordAddressBits; }
std::uint32_t LcdController::lcdbasel() const { return reg(LCDSADDR2) & kHalfwordAddressBits; }

std::uint32_t LcdController::expectedLcdbasel() const {
    // Counted in half-words: 80 a line with no offset, 240 lines and LCDBASEU 0x1000 give 0x1000 +
    // 0x4B00 = 0x5B00. The mask makes a frame that wraps in its bank end at the wrapped address.
    return (lcdbaseu() + (pagewidth() + offsize()) * (lineval() + 1)) & kHalfwordAddressBits;
}

// Built afresh from the registers at each call, so a caller that keeps a Frame won't see later
// writes. A wrong LCDBASEL does not withhold the frame; it only shows in the end field.
std::optional<LcdController::Frame> LcdController::frame() const {
    if (!videoEnabled() || !clockEnabled() || !unmodelledSetting().empty()) return std::nullopt;
    return Frame{
        .bankBase = bankBase(),
        .start = lcdbaseu() << 1,
        .end = bankBase() | (lcdbasel() << 1),
        .lineStride = 2 * (pagewidth() + offsize()),
        .width = 4 * (hozval() + 1),  // HOZVAL + 1 VCLKs of 4 pixels
        .height = lineval() + 1,
        .byteSwap = (reg(LCDSADDR2) & kBswp) != 0,
        .invertedData = (reg(LCDCON1) & kInvvd) != 0,
    };
}

// Returns the first problem in this order. The order matters at the end: frameInMemory() relies on
// the PAGEWIDTH test before it, which rules out lines of zero bytes.
std::string LcdController::unmodelledSetting() const {
    const std::string notModelled = ": not modelled";
    if (colourMode() != ColourMode::Grey16) return describe(colourMode()) + notModelled;
    if (panelInterface() != PanelInterface::SingleScan4Bit) return describe(panelInterface()) + notModelled;
    if (reg(LCDCON3) & kSelfRefresh) return "self-refresh (LCDCON3 SELFREF)" + notModelled;
    if (clkval() < kMinimumClkval)
        return "CLKVAL " + std::to_string(clkval()) + ", below the manual's minimum of 2" + notModelled;
    // 16 greys: a line of 4 (HOZVAL + 1) pixels is HOZVAL + 1 half-words.
    if (pagewidth() != hozval() + 1)
        return "PAGEWIDTH " + std::to_string(pagewidth()) + " for lines of " + std::to_string(4 * (hozval() + 1)) +
               " pixels (" + std::to_string(hozval() + 1) + " half-words)" + notModelled;
    // An even first address and an even stride, both in half-words, put every line on a word
    // boundary, as pixelOfWord() takes its pixels from whole words.
    if (lcdbaseu() % 2 != 0 || (pagewidth() + offsize()) % 2 != 0)
        return "lines that do not start on word boundaries (LCDBASEU " + hex32(lcdbaseu()) + ", PAGEWIDTH + OFFSIZE " +
               std::to_string(pagewidth() + offsize()) + " half-words)" + notModelled;
    if (!frameInMemory()) return "a frame at " + hex32(bankBase() | (lcdbaseu() << 1)) + " that is not all in ROM or RAM";
    return {};
}

// Tests each line by itself, since only the bytes displayed need memory behind them; the gap that
// OFFSIZE leaves between lines may fall outside.
bool LcdController::frameInMemory() const {
    const std::uint32_t bank = bankBase();
    const std::uint32_t lineBytes = 2 * pagewidth();
    const std::uint32_t stride = 2 * (pagewidth() + offsize());
    for (unsigned line = 0; line <= lineval(); ++line) {
        const std::uint32_t first = ((lcdbaseu() << 1) + line * stride) & kInBankBits;
        // A line can itself cross the bank's end: 160 bytes from 0x3FFFC0 end at 0x5F. The last
        // offset is then below the first, and the two pieces, up to the bank's end and from its
        // start, are tested separately.
        const std::uint32_t last = (first + lineBytes - 1) & kInBankBits;
        const bool fits = last >= first ? inMemory(bank | first, bank | last)
                                        : inMemory(bank | first, bank | kInBankBits) && inMemory(bank, bank | last);
        if (!fits) return false;
    }
    return true;
}

std::string LcdController::endMismatch() const {
    if (lcdbasel() == expectedLcdbasel()) return {};
    return "LCDBASEL " + hex32(lcdbasel()) + " where a frame of " + std::to_string(lineval() + 1) + " lines of " +
           std::to_string(pagewidth() + offsize()) + " half-words from LCDBASEU " + hex32(lcdbaseu()) + " ends at " +
           hex32(expectedLcdbasel()) + ": not modelled";
}

// --- timing ---

std::uint64_t LcdController::lineCycles() const {
    const std::uint32_t con1 = reg(LCDCON1);
    const std::uint64_t wlh = 4 * (field(con1, kWlhShift, 2) + 1);
    const std::uint64_t wdly = 4 * (field(con1, kWdlyShift, 2) + 1);
    const std::uint64_t lineblank = field(reg(LCDCON2), kLineblankShift, 11);
    return 2ull * clkval() * (hozval() + 1) + wlh + wdly + lineblank;
}

double LcdController::framesPerSecond() const {
    if (clkval() < kMinimumClkval || context_.clocks.mclkHz() == 0) return 0.0;
    // With 1628 cycles a line and 240 lines, 60 MHz gives about 153.6 frames a second.
    return static_cast<double>(context_.clocks.mclkHz()) / static_cast<double>(lineCycles() * (lineval() + 1));
}

bool LcdController::scanRuns() const {
    return videoEnabled() && clockEnabled() && clkval() >= kMinimumClkval && context_.clocks.mclkHz() != 0;
}

std::uint64_t LcdController::phaseNow() const {
    const std::uint64_t elapsed = cyclesIn(context_.scheduler.now() - anchorTime_, context_.clocks.mclkHz());
    // The remainder drops whole frames, so the result divided by lineCycles() is at most LINEVAL.
    return (anchorPhase_ + elapsed) % (lineCycles() * (lineval() + 1));
}

unsigned LcdController::lineCounter() const {
    // LINEVAL may have been lowered below the held line; without the limit the unsigned
    // subtraction that follows would wrap round.
    const unsigned line = running_ ? static_cast<unsigned>(phaseNow() / lineCycles()) : std::min(heldLine_, lineval());
    return lineval() - line;
}

void LcdController::holdScan() {
    // While stopped, the held position is already the right one, so a repeated hold must not
    // recompute it from an old anchor.
    if (!running_) return;
    const std::uint64_t phase = phaseNow();
    heldLine_ = static_cast<unsigned>(phase / lineCycles());
    heldIntoLine_ = phase % lineCycles();
    running_ = false;
}

void LcdController::resumeScan() {
    running_ = scanRuns();
    if (!running_) return;
    const std::uint64_t length = lineCycles();
    const std::uint64_t intoLine = heldIntoLine_ < length ? heldIntoLine_ : 0;
    anchorPhase_ = std::min(heldLine_, lineval()) * length + intoLine;
    anchorTime_ = context_.scheduler.now();
}

// Must run while the clocks still report the old MCLK, since the cycles elapsed so far are counted
// at that rate.
void LcdController::clockWillChange() { holdScan(); }

// Also serves a change of the LCD clock gate: scanRuns() reads the gate again, so the scan stops
// or goes on from the held position.
void LcdController::clockChanged() { resumeScan(); }

}  // namespace vuzo
