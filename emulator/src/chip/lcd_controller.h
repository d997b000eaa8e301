// The S3C44B0X's LCD controller, after the Samsung S3C44B0X RISC
// microprocessor user's manual (chapter "LCD controller"): LCDCON1..3, the
// frame address registers LCDSADDR1..3, the colour look-up tables, the
// dithering patterns DP1_2..DP6_7 and DITHMODE.
//
// Modelled: the one mode this board's panel takes, 16 grey levels (MODESEL
// 10) on a 4-bit single-scan panel (DISMODE 01). The frame is 4 (HOZVAL + 1)
// pixels by LINEVAL + 1 lines, 4 bits a pixel; line y starts (PAGEWIDTH +
// OFFSIZE) half-words after line y - 1, from A[21:1] = LCDBASEU inside the
// 4 MB bank A[27:22] = LCDBANK. The DMA's address counter covers A[21:0] only,
// so a frame that runs past the end of its bank continues at the bank's
// start. The controller fetches words: without BSWP the first pixel of a word
// is its bits 31..28 (in little-endian memory the high nibble of the word's
// last byte); BSWP reverses the four bytes of each word, so the first pixel is
// the high nibble of the word's first byte. INVVD inverts the data sent to
// the panel, which with the manual's symmetric duty table shows level v as
// level 15 - v. What the controller scans out is described by frame(); the
// board's panel samples memory through it on demand, so there is no DMA
// timing and nothing is scheduled.
//
// Setting ENVID in any other mode (monochrome, 4 greys, colour, dual scan,
// 8-bit panel, self-refresh), with CLKVAL below the manual's minimum of 2,
// with PAGEWIDTH other than the line's HOZVAL + 1 half-words, with lines that
// do not start on word boundaries, or with a frame outside ROM and RAM, is a
// fault and leaves the output without a frame. LCDBASEL must be the manual's
// LCDBASEU + (PAGEWIDTH + OFFSIZE) x (LINEVAL + 1) (modulo the bank); it is
// checked when ENVID is set and when LCDSADDR2 is written with ENVID set,
// since a frame moved while the output is on is moved by writing LCDSADDR1
// and then LCDSADDR2. The other settings are checked at every write while
// ENVID is set. Each distinct problem is reported once while it lasts.
//
// Not modelled: the dithering itself (the DP registers and DITHMODE only read
// back; the panel shows the nominal grey level), the colour look-up tables
// (read back only), the VM rate (MMODE, MVAL), the signal polarities other
// than INVVD, and the DMA's bus traffic.
//
// Timing: VCLK = MCLK / (2 CLKVAL); a line takes (HOZVAL + 1) VCLK periods
// plus WLH, WDLY (4, 8, 12 or 16 MCLK each) and LINEBLANK MCLK periods, a
// frame LINEVAL + 1 lines (the manual's frame-rate formula). LINECNT, read
// only, counts down from LINEVAL to 0 over a frame; it is worked out from the
// time elapsed. Readings chosen: setting ENVID starts a frame at its top line
// (LINECNT = LINEVAL); while ENVID is clear or CLKCON's LCD bit is off the
// count holds where it was; a change of MCLK or of the line's length keeps
// the current line and the MCLK cycles already elapsed in it (from the
// line's start if the new line is shorter than that).
//
// Registers are 32-bit only; unimplemented bits read 0. Register use with
// CLKCON's LCD bit off draws a warning.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bus/mmio_device.h"
#include "chip/clocks.h"
#include "chip/device_context.h"
#include "core/saved_state.h"
#include "core/time.h"

namespace vuzo {

// Saved with the board (see core/saved_state.h).
struct LcdControllerState {
    static constexpr unsigned kVersion = 1;
    static constexpr std::size_t kRegisterCount = 0x44 / 4 + 1;  // LCDCON1 .. DITHMODE
    std::array<std::uint32_t, kRegisterCount> regs_{};  // as written, masked; LINECNT is not stored

    bool running_ = false;
    Picos anchorTime_ = 0;
    std::uint64_t anchorPhase_ = 0;  // MCLK cycles into the frame at anchorTime_
    unsigned heldLine_ = 0;          // from the top, while not running
    std::uint64_t heldIntoLine_ = 0;  // MCLK cycles into that line

    std::string reported_;  // the settings problem last reported, while it lasts
    bool gateWarned_ = false;
    bool operator==(const LcdControllerState&) const = default;
};

class LcdController : public MmioDevice, public ClockListener, public Saves<LcdControllerState> {
public:
    static constexpr std::uint32_t kBase = 0x01F00000;

    static constexpr std::uint32_t LCDCON1 = 0x00;
    static constexpr std::uint32_t LCDCON2 = 0x04;
    static constexpr std::uint32_t LCDSADDR1 = 0x08;
    static constexpr std::uint32_t LCDSADDR2 = 0x0C;
    static constexpr std::uint32_t LCDSADDR3 = 0x10;
    static constexpr std::uint32_t REDLUT = 0x14;
    static constexpr std::uint32_t GREENLUT = 0x18;
    static constexpr std::uint32_t BLUELUT = 0x1C;
    static constexpr std::uint32_t DP1_2 = 0x20;
    static constexpr std::uint32_t DP4_7 = 0x24;
    static constexpr std::uint32_t DP3_5 = 0x28;
    static constexpr std::uint32_t DP2_3 = 0x2C;
    static constexpr std::uint32_t DP5_7 = 0x30;
    static constexpr std::uint32_t DP3_4 = 0x34;
    static constexpr std::uint32_t DP4_5 = 0x38;
    static constexpr std::uint32_t DP6_7 = 0x3C;
    static constexpr std::uint32_t LCDCON3 = 0x40;
    static constexpr std::uint32_t DITHMODE = 0x44;

    // MODESEL, LCDSADDR1 bits 28..27.
    enum class ColourMode : unsigned { Mono = 0, Grey4 = 1, Grey16 = 2, Colour = 3 };
    // DISMODE, LCDCON1 bits 6..5.
    enum class PanelInterface : unsigned { DualScan4Bit = 0, SingleScan4Bit = 1, SingleScan8Bit = 2, Reserved = 3 };

    // A frame of the modelled mode as the controller's DMA reads it.
    struct Frame {
        std::uint32_t bankBase;    // A[27:22] of every address the DMA reads (LCDBANK)
        std::uint32_t start;       // A[21:0] of the first pixel (LCDBASEU)
        std::uint32_t end;         // address where the frame ends (LCDBANK, LCDBASEL)
        std::uint32_t lineStride;  // bytes from a line's start to the next's: PAGEWIDTH + OFFSIZE half-words
        unsigned width;            // pixels a line
        unsigned height;           // lines
        bool byteSwap;             // BSWP
        bool invertedData;         // INVVD

        // Address of byte `offset` of line `line`: the counter wraps inside the bank.
        std::uint32_t address(unsigned line, std::uint32_t offset) const;
        // The grey level of pixel `x` (0..7) of a word read from memory.
        std::uint8_t pixelOfWord(std::uint32_t word, unsigned x) const;
    };

    explicit LcdController(DeviceContext& context);

    std::string_view name() const override { return "LCD controller"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override;

    Picos stableUntil(std::uint32_t offset, unsigned size) const override;

    void clockWillChange() override;
    void clockChanged() override;

    bool videoEnabled() const;  // ENVID
    bool clockEnabled() const;  // CLKCON's LCD bit
    ColourMode colourMode() const;
    PanelInterface panelInterface() const;

    // What goes to the panel: present while ENVID is set, the block is
    // clocked and its settings are the modelled mode.
    std::optional<Frame> frame() const;
    // Why the settings are not the modelled mode (LCDBASEL aside); empty when they are.
    std::string unmodelledSetting() const;
    // The frame rate the timing registers give at the present MCLK; 0 while
    // CLKVAL is below 2.
    double framesPerSecond() const;
    // LINECNT: LINEVAL on the frame's top line, 0 on its last.
    unsigned lineCounter() const;

private:
    unsigned clkval() const;
    unsigned hozval() const;
    unsigned lineval() const;
    unsigned pagewidth() const;
    unsigned offsize() const;
    std::uint32_t bankBase() const;  // LCDBANK as an address
    std::uint32_t lcdbaseu() const;
    std::uint32_t lcdbasel() const;
    std::uint32_t expectedLcdbasel() const;
    std::uint64_t lineCycles() const;
    bool frameInMemory() const;
    std::string endMismatch() const;

    // Around every change of the timing (registers, MCLK, the gate):
    // holdScan() takes the scan position as of now, resumeScan() anchors it
    // again under the new settings.
    void holdScan();
    void resumeScan();
    bool scanRuns() const;
    std::uint64_t phaseNow() const;  // MCLK cycles into the frame, while running

    void writeRegister(std::uint32_t offset, std::uint32_t value);
    void checkSettings(bool checkEnd);
    void checkClockGate();

    static_assert(kRegisterCount == DITHMODE / 4 + 1);

    std::uint32_t reg(std::uint32_t offset) const { return regs_[offset / 4]; }

    DeviceContext& context_;
};

}  // namespace vuzo
