// The Embest S3CEV40 board: the S3C44B0X with its peripherals, the board's
// memories and devices, and the monitor's part in starting the firmware. The
// board is laid out as a table (block, base address), the way its manual
// lists them; everything else talks to it through this class.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/firmware_image.h"
#include "board/inputs.h"
#include "board/keypad.h"
#include "board/lcd_panel.h"
#include "board/leds.h"
#include "board/media_pack.h"
#include "board/monitor.h"
#include "board/push_buttons.h"
#include "board/serial_console.h"
#include "board/seven_segment.h"
#include "board/uda1341ts.h"
#include "bus/bus.h"
#include "chip/bdma.h"
#include "chip/bus_config.h"
#include "chip/clock_power.h"
#include "chip/device_context.h"
#include "chip/interrupt_jitter.h"
#include "chip/gpio.h"
#include "chip/iis.h"
#include "chip/interrupt_controller.h"
#include "chip/lcd_controller.h"
#include "chip/pwm_timers.h"
#include "chip/uart.h"
#include "chip/watchdog.h"
#include "core/diagnostics.h"
#include "core/scheduler.h"
#include "cpu/arm_cpu.h"

namespace vuzo {

struct BoardOptions {
    bool strict = true;           // a fault ends the run
    bool logDeviceWrites = false;  // keep every register write (address, value, size, PC, time)
    unsigned cyclesPerInstruction = kDefaultCyclesPerInstruction;
    bool skipBusyWaits = true;     // see ArmCpu::setBusyWaitSkipping
    // Devices catch up on elapsed time when looked at instead of running an
    // event for every step. The DMA's units are register writes, so a log of
    // them keeps the audio path eager.
    bool lazyDevices = true;
    // Every device's interrupt request delayed by a few instructions drawn
    // from this seed (see InterruptJitter); none: on time.
    std::optional<std::uint64_t> jitterSeed = std::nullopt;
};

class Board {
public:
    explicit Board(BoardOptions options = {});
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Loads the firmware and the media the way the monitor does and leaves
    // the core at main. A watchdog reset loads both again.
    void load(FirmwareImage image, std::optional<MediaPack> media = {});
    // A board whose monitor has loaded nothing (see Monitor::bootEmpty); a
    // watchdog reset leaves it empty again.
    void loadNothing();
    const FirmwareImage& firmware() const { return image_; }
    const std::optional<MediaPack>& media() const { return media_; }
    const SymbolTable& symbols() const { return image_.symbols; }

    StopReason runFor(Picos duration) { return runUntil(scheduler.now() + duration); }
    StopReason runUntil(Picos until);
    // Ends the present runUntil at the next instruction boundary, before its
    // time, with StopReason::TimeReached: for a watcher that has seen what it
    // waited for in an event (a script waiting for console text).
    void stopRunEarly() {
        earlyStop_ = true;
        cpu.requestExternalStop();
    }
    Picos now() const { return scheduler.now(); }

    // Calls a firmware function by name through the emulated CPU; nullopt if
    // it has not returned within `timeout` (it is then left running).
    std::optional<std::uint32_t> call(const std::string& function, std::initializer_list<std::uint32_t> args = {},
                                      Picos timeout = seconds(10));

    std::uint32_t read32(std::uint32_t address) const;
    std::uint8_t read8(std::uint32_t address) const;
    void write32(std::uint32_t address, std::uint32_t value);
    void write8(std::uint32_t address, std::uint8_t value);
    std::vector<std::uint8_t> readBytes(std::uint32_t address, std::size_t length) const;
    void writeBytes(std::uint32_t address, std::span<const std::uint8_t> bytes);
    std::uint32_t addressOf(const std::string& symbol) const { return image_.symbols.at(symbol).address; }

    // "main+0x40" style description of an address, for reports.
    std::string describe(std::uint32_t address) const;
    // Every report so far, formatted with symbols, one per line.
    std::string reportText() const;

    unsigned watchdogResets() const { return resets_; }

    // The whole board as bytes, between runs (see board/board_state.cpp):
    // every device's saved state, the core, the pending events, the memories.
    // Saving brings the lazy devices up to date, as looking at them does;
    // what the run recorded (sound, histories, reports) is not part of it.
    std::vector<std::uint8_t> saveState();
    // Throws StateError, with the board unchanged, if `state` is not a
    // saved state of a board like this one.
    void loadState(std::span<const std::uint8_t> state);
    // The first part in which two saved states differ (its name and the
    // field's index), or empty if they are the same.
    static std::string stateDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
    // SHA-256 of the loaded image and of the media pack, in hex; "none" for none.
    const std::string& firmwareDigest() const;
    const std::string& mediaDigest() const;

    // The bench instruments' listeners (null: none); the board does not own them.
    void attachSignalProbe(SignalProbe* probe) {
        context.probe = probe;
        segs.probe = probe;
    }

    // Declared in construction order: each part may use the ones above it.
    Scheduler scheduler;
    Diagnostics diag{scheduler};
    Bus bus{scheduler, diag};
    ClockPower clock{scheduler, diag};
    InterruptController intc{scheduler, diag};
    InterruptJitter interruptPath{scheduler, clock, intc};  // the devices' requests on their way to intc
    DeviceContext context{scheduler, diag, interruptPath, clock};
    SystemConfig systemConfig{diag};
    BusPriority busPriority;
    MemoryController memoryController;
    Watchdog watchdog;
    Gpio gpio{context};
    PwmTimers timers{context};
    Uart uart0{context, "UART0", ClockGate::Uart0, IrqSource::URXD0, IrqSource::UTXD0};
    Uart uart1{context, "UART1", ClockGate::Uart1, IrqSource::URXD1, IrqSource::UTXD1};
    LcdController lcd{context};
    LcdPanel panel{lcd, bus};
    Iis iis{context};
    Bdma bdma{context, bus};
    Uda1341ts codec{gpio, iis, scheduler, diag};
    SevenSegment segs{scheduler};
    Leds leds{gpio, scheduler};
    Keypad keypad{gpio};
    PushButtons buttons{gpio};
    Inputs inputs{scheduler, keypad, buttons};
    SerialConsole console{uart0, scheduler};
    ArmCpu cpu{bus, scheduler, diag, intc, clock};
    Monitor monitor{bus, cpu, diag};

private:
    friend struct BoardStateWalk;
    void boot();
    void resetBoard();
    // Every event a device of the board schedules, in one fixed order.
    std::vector<Event*> savedEvents();
    // What the monitor leaves in SDRAM at power-on, the base a saved state's RAM is told against.
    const std::vector<std::uint8_t>& bootRam();

    BoardOptions options_;
    FirmwareImage image_;
    std::optional<MediaPack> media_;
    Event cacheModeEvent_;
    bool internalRamVisible_ = true;
    bool resetPending_ = false;
    bool earlyStop_ = false;
    unsigned resets_ = 0;
    bool empty_ = false;  // loadNothing(): the monitor loads no image
    mutable std::string firmwareDigest_;
    mutable std::string mediaDigest_;
    std::vector<std::uint8_t> bootRam_;
};

}  // namespace vuzo
