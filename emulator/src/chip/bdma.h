// The S3C44B0X's bridge DMA, channels BDMA0 and BDMA1, after the Samsung
// S3C44B0X RISC microprocessor user's manual (chapter "DMA"): per channel
// BDCONn, the initial registers BDISRCn, BDIDESn, BDICNTn and the read-only
// current registers BDCSRCn, BDCDESn, BDCCNTn, BDMA1's 0x20 above BDMA0's.
//
// Fields, as the manual gives them:
// - BDISRC: DST [31:30] unit (00 byte, 01 half-word, 10 word), DAL [29:28]
//   source address (01 increment, 10 decrement, 11 fixed), [27:0] address.
// - BDIDES: TDM [31:30] direction (01 memory to internal peripheral, 10
//   peripheral to memory, 11 peripheral to peripheral), DAS [29:28] as DAL
//   for the destination, [27:0] address.
// - BDICNT: QSC [31:30] request source (01 IIS, 10 UART, 11 SIO), TMD
//   [27:26] transfer mode (01 handshake), INTS [23:22] (00 polling, 10 an
//   interrupt after every unit, 11 at the terminal count), AR [21]
//   auto-reload, EN [20] enable, ICNT [19:0] the count in bytes.
// - BDCON: STE [5:4] channel status, read only (00 ready, 01 not at the
//   terminal count yet, 10 terminal count), QDS [3:2] read back, CMD [1:0]
//   (11 cancels; the field clears itself).
//
// A write of BDICNT with EN set starts the channel: the current registers
// take the initial ones. Each time the selected source asks (its request line,
// a callback, is asserted while the channel runs with CLKCON's BDMA bit on) the
// channel moves one unit through the bus, source to destination, and counts
// the unit's bytes off. At the terminal count it raises its interrupt when
// INTS asks; with AR it takes the initial registers again and goes on, without
// AR it stops (EN keeps reading as written; STE tells). A peripheral asks
// again as long as it has room or data, so a channel moves units until the
// request drops, all at the moment of the request: the bus cycles a transfer
// takes from the CPU are not modelled.
//
// Time. The channel moves its units when its source asks, so it is as lazy as
// the source: a source that catches up on its own time (the IIS) is brought
// up to date through the sync given with connectRequest before every register
// access and clock change, and again after, so that it can plan around the
// channel's new settings. quietUnits() tells such a source how many units the
// channels may move for it with no trace outside their own registers: none
// while a unit writes memory, reads a register, raises an interrupt or would
// fault; up to the unit that ends a pass with an interrupt; all of them when
// the channel goes on or stops without one. A unit reads its memory source
// when the source catches up, which is after its moment when nobody looked:
// a store the CPU makes into a part of the array that the channel has passed
// but not yet been caught up with reaches the FIFO, where the unit, moved at
// its moment, would have taken the old value.
//
// Readings chosen where the manual leaves room:
// - BDCSRC, BDCDES and BDCCNT read like their initial registers, with the
//   current address or count in the low bits and the control bits as set.
// - A count that is not a multiple of the unit ends the transfer when less
//   than one unit is left (a warning at the start).
// - Writing BDISRC or BDIDES while the channel runs changes only what a
//   reload or the next start takes.
//
// Not modelled: the UART and SIO request sources, the unit and block transfer
// modes (TMD 10, 11), the QDS field, and units that do not reach memory or a
// register (faults when a channel starts with them or meets them). A unit
// whose address is in no memory or register block is a fault and stops the
// channel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bus/mmio_device.h"
#include "chip/clocks.h"
#include "chip/device_context.h"
#include "chip/interrupt_source.h"
#include "core/saved_state.h"

namespace vuzo {

class Bus;

// Saved with the board (see core/saved_state.h).
struct BdmaState {
    static constexpr unsigned kVersion = 1;
    enum class Status : std::uint32_t { Ready = 0, Running = 1, TerminalCount = 2 };

    struct Channel {
        std::uint32_t bdcon = 0;  // QDS only; CMD clears itself, STE comes from status
        std::uint32_t isrc = 0;
        std::uint32_t ides = 0;
        std::uint32_t icnt = 0;
        std::uint32_t csrc = 0;   // current addresses and count, low bits only
        std::uint32_t cdes = 0;
        std::uint32_t ccnt = 0;
        Status status = Status::Ready;
        bool running = false;
        bool operator==(const Channel&) const = default;
    };
    std::array<Channel, 2> channels_{};
    bool operator==(const BdmaState&) const = default;
};

class Bdma : public MmioDevice, public ClockListener, public Saves<BdmaState> {
public:
    static constexpr std::uint32_t kBase = 0x01F80000;
    static constexpr std::uint32_t kChannelStride = 0x20;
    static constexpr unsigned kChannelCount = 2;
    static_assert(std::tuple_size_v<decltype(BdmaState::channels_)> == kChannelCount);

    static constexpr std::uint32_t BDCON = 0x00;
    static constexpr std::uint32_t BDISRC = 0x04;
    static constexpr std::uint32_t BDIDES = 0x08;
    static constexpr std::uint32_t BDICNT = 0x0C;
    static constexpr std::uint32_t BDCSRC = 0x10;
    static constexpr std::uint32_t BDCDES = 0x14;
    static constexpr std::uint32_t BDCCNT = 0x18;

    // BDICNT's QSC field.
    enum class RequestSource : unsigned { None = 0, Iis = 1, Uart = 2, Sio = 3 };

    Bdma(DeviceContext& context, Bus& bus);

    std::string_view name() const override { return "BDMA"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override;

    void clockWillChange() override { syncSources(); }
    void clockChanged() override {
        serve();
        syncSources();
    }
    Picos stableUntil(std::uint32_t offset, unsigned size) const override;

    // The request line of a source: asserted while it wants a unit moved.
    // `sync` brings a lazy source up to now and lets it plan again; `next`
    // tells the earliest time its line may rise again (kNever: not before a
    // register write or a clock change).
    void connectRequest(RequestSource source, std::function<bool()> asserted, std::function<void()> sync = {},
                        std::function<Picos()> next = {});
    // How many units the running channels may move at `source`'s request
    // before one of them does something seen outside their registers.
    std::uint64_t quietUnits(RequestSource source) const;
    static constexpr std::uint64_t kUnbounded = ~std::uint64_t{0};
    // A request line may have risen: the channels move what is asked for.
    void requestChanged() { serve(); }

private:
    // What a channel is wired to and called.
    struct ChannelWiring {
        IrqSource irq;
        std::string name;
        std::array<std::string, 7> registerNames;
    };
    const ChannelWiring& wiringOf(const Channel& c) const {
        return wiring_[static_cast<std::size_t>(&c - channels_.data())];
    }

    bool writeRegister(Channel& c, std::uint32_t reg, std::uint32_t value);
    void start(Channel& c);
    // Why the channel cannot start with its settings; empty if it can.
    static std::string refusal(const Channel& c);
    void reload(Channel& c);
    void serve();
    // Moves one unit; false if the channel stopped on a fault.
    bool moveUnit(Channel& c);
    void terminalCount(Channel& c);
    bool requestAsserted(const Channel& c) const;
    bool readUnit(std::uint32_t address, unsigned size, std::uint32_t& value);
    bool writeUnit(std::uint32_t address, unsigned size, std::uint32_t value);
    void stopOnFault(Channel& c, const std::string& what);
    void syncSources();
    std::uint64_t quietUnits(const Channel& c) const;
    // Whether `units` units from `address` on, stepping in `direction`, all lie in one memory.
    bool inOneMemory(std::uint32_t address, unsigned direction, unsigned unit, std::uint64_t units) const;

    DeviceContext& context_;
    Bus& bus_;
    std::array<ChannelWiring, kChannelCount> wiring_;
    std::array<std::function<bool()>, 4> requests_;
    std::array<std::function<void()>, 4> syncs_;
    std::array<std::function<Picos()>, 4> nextRequests_;
    bool serving_ = false;
};

}  // namespace vuzo
