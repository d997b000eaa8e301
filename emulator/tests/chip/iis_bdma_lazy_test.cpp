// The IIS and BDMA0 driven by a long, seeded sequence of register accesses
// (playing and recording by DMA and by the processor),
// clock changes and steps of time, once with an event per slot and once
// lazily: every value read, every interrupt pulse counted after each step,
// every frame the sink got with its time, every report and the RAM must be
// the same.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "chip/bdma.h"
#include "chip/iis.h"
#include "support/fake_chip.h"

namespace vuzo::testing {
namespace {

constexpr std::uint32_t BDCON0 = 0x01F80000, BDISRC0 = 0x01F80004, BDIDES0 = 0x01F80008, BDICNT0 = 0x01F8000C;
constexpr std::uint32_t IISCON = 0x01D18000, IISMOD = 0x01D18004, IISPSR = 0x01D18008, IISFCON = 0x01D1800C;
constexpr std::uint32_t IISFIF = 0x01D18010;
// The registers that the random run reads back in one sweep. IISFIF is left out because reading it
// takes an entry from the FIFO; the run has a separate step for that.
constexpr std::uint32_t kRegisters[] = {IISCON,     IISMOD,     IISPSR,     IISFCON,    BDCON0,    BDISRC0,
                                        BDIDES0,    BDICNT0,    0x01F80010, 0x01F80014, 0x01F80018};
constexpr std::uint32_t kBuffer = 0x0C100000;
constexpr Picos kSlot = microseconds(32);

struct Frame {
    Picos time;
    StereoFrame frame;
    bool operator==(const Frame&) const = default;
};

// All that a run lets an observer see. Two runs count as equal when each of these fields is equal,
// so anything newly observable has to be added here and compared in the test.
struct Trace {
    std::vector<std::uint64_t> steps;  // values read and pulses counted, in order
    std::vector<Frame> frames;
    std::vector<std::pair<Picos, std::string>> reports;
    std::vector<std::uint8_t> ram;
    Picos end = 0;
};

// The two devices wired together on one bus, with RAM and a sink that records frames. The members
// are built in the order they are declared, since the bus needs the bench and the BDMA needs the
// bus.
class Rig {
public:
    explicit Rig(bool lazy) {
        bus.attachSfr(Iis::kBase, iis);
        bus.attachSfr(Bdma::kBase, bdma);
        iis.setDmaRequestListener([this] { bdma.requestChanged(); });
        // The BDMA gets three ways into the interface: whether it is asking now, a call to bring
        // it up to the present, and when it will next ask.
        bdma.connectRequest(
            Bdma::RequestSource::Iis, [this] { return iis.dmaRequest(); }, [this] { iis.sync(); },
            [this] { return iis.nextDmaRequestTime(); });
        iis.setFrameSink([this](std::int16_t l, std::int16_t r) { frames.push_back({iis.slotTime(), {l, r}}); });
        int received = 0;
        // The lambda keeps its own counter, so frame n is {n, -n} and a lost or repeated frame
        // shifts all later ones. Both runs count from 1 because each has its own Rig.
        iis.setReceiveSource([received]() mutable {
            ++received;
            return StereoFrame{static_cast<std::int16_t>(received), static_cast<std::int16_t>(-received)};
        });
        // The sink says it needs no frame at its exact moment, which lets the lazy device put the
        // work off. How far the DMA side allows the same is asked of the BDMA.
        iis.setSinkQuiet([](bool, bool) { return true; });
        iis.setDmaQuietUnits([this] { return bdma.quietUnits(Bdma::RequestSource::Iis); });
        iis.setLazy(lazy);
        for (std::uint32_t i = 0; i < 0x4000; ++i) {
            // The shift term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but
            // byte 256 is 2. A transfer from an address 256 bytes off would therefore show.
            const auto b = static_cast<std::uint8_t>(i * 37 + (i >> 7));
            bus.writeMemory(kBuffer + i, &b, 1);
        }
    }

    DeviceBench bench;
    Bus bus{bench.scheduler, bench.diag};
    Iis iis{bench.context};
    Bdma bdma{bench.context, bus};
    std::vector<Frame> frames;
};

// The draws depend on the seed and on earlier draws, never on a value read from a device. Both
// runs thus make the same accesses even if their answers differ; a new step must keep to this.
Trace run(bool lazy, std::uint32_t seed) {
    Rig rig(lazy);
    Bus& bus = rig.bus;
    Trace trace;
    std::mt19937 random(seed);
    const auto pick = [&](std::initializer_list<std::uint32_t> values) {
        return *(values.begin() + std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random));
    };
    const auto chance = [&](unsigned percent) { return random() % 100 < percent; };
    bool recording = false;
    bus.sfrWrite(IISPSR, 0x77, 4);
    for (int step = 0; step < 1500; ++step) {
        switch (random() % 12) {
            // The request direction follows the transfer: a channel writing a FIFO that asks
            // to be emptied would never see its request drop.
            case 0:
                bus.sfrWrite(IISCON, recording ? pick({0x00, 0x03, 0x13, 0x12, 0x17, 0x01})
                                               : pick({0x00, 0x03, 0x23, 0x22, 0x2B, 0x01}), 4);
                break;
            case 1: bus.sfrWrite(IISMOD, pick({0x89, 0x49, 0xC9, 0x8D, 0x09}), 4); break;
            case 2:
                bus.sfrWrite(IISFCON, recording ? pick({0x500, 0x100, 0x300, 0x000}) : pick({0xA00, 0x200, 0x300, 0x000}), 4);
                break;
            case 3: bus.sfrWrite(IISPSR, pick({0x77, 0x33, 0x77, 0x80}), 4); break;
            case 4: bus.sfrWrite(IISFIF, random() & 0xFFFF, chance(50) ? 2 : 4); break;
            case 5: trace.steps.push_back(bus.sfrRead(IISFIF, 4)); break;
            case 6: {
                // A transfer from RAM to the FIFO, of a random length, mode and interrupt setting.
                const std::uint32_t length = 2 * (1 + random() % 600);
                const std::uint32_t memory = kBuffer + 2 * (random() % 64);
                // The interface is turned off first, so it makes no request while the channel's
                // addresses, count and direction are being replaced.
                bus.sfrWrite(IISCON, 0, 4);
                recording = chance(25);
                if (recording) {  // from the FIFO into RAM
                    bus.sfrWrite(BDISRC0, 0x71D18010, 4);
                    bus.sfrWrite(BDIDES0, memory | 0x90000000, 4);
                } else {
                    bus.sfrWrite(BDISRC0, memory | pick({0x50000000, 0x90000000, 0x60000000}), 4);
                    bus.sfrWrite(BDIDES0, 0x71D18010, 4);
                }
                bus.sfrWrite(BDCON0, 0, 4);
                bus.sfrWrite(BDICNT0, length | pick({0x44D00000, 0x44300000, 0x44100000, 0x44F00000, 0x44900000}), 4);
                // The interface as iis_playwav and iis_recwav start it, most of the time.
                if (chance(80)) {
                    bus.sfrWrite(IISMOD, recording ? 0x49 : 0x89, 4);
                    bus.sfrWrite(IISFCON, recording ? 0x500 : 0xA00, 4);
                    bus.sfrWrite(IISCON, recording ? 0x13 : 0x23, 4);
                }
                break;
            }
            case 7: bus.sfrWrite(BDCON0, pick({0x0, 0x3}), 4); break;
            case 8: {
                // Toggles the interface's clock gate, bit 14, or bit 7, or leaves both. Since it
                // flips the current value, a gate that was closed can open again later.
                const std::uint32_t clkcon = rig.bench.clocks.clkcon ^ pick({1u << 14, 1u << 7, 0u});
                rig.bench.clocks.set(pick({64'000'000, 64'000'000, 32'000'000}), clkcon);
                break;
            }
            case 9:
                for (std::uint32_t reg : kRegisters) trace.steps.push_back(bus.sfrRead(reg, 4));
                break;
            // Mostly whole slots, up to 39, so that accesses can fall exactly on a slot's
            // boundary; one time in ten a long stretch of 1 to 30 ms. The default step, anything
            // below 96 us, lands inside slots instead.
            case 10: rig.bench.advance(chance(10) ? milliseconds(1 + random() % 30) : kSlot * (random() % 40)); break;
            default: rig.bench.advance(random() % (3 * kSlot)); break;
        }
        // Taken after each step, so an interrupt that comes in a different step shows even when
        // the totals agree. The last entry is also the run's total, which the test adds up.
        trace.steps.push_back(static_cast<std::uint64_t>(rig.bench.irq.pulseCount(IrqSource::BDMA0)));
    }
    // A lazy interface may still owe the sink some frames; they must be delivered before the trace
    // is collected.
    rig.iis.sync();
    trace.frames = rig.frames;
    for (const Report& r : rig.bench.diag.reports()) trace.reports.emplace_back(r.time, r.text);
    trace.ram.resize(0x4000);
    bus.readMemory(kBuffer, trace.ram.data(), trace.ram.size());
    trace.end = rig.bench.scheduler.now();
    return trace;
}

TEST(IisBdmaLazy, ASeededMixOfAccessesClocksAndTimeLeavesTheSameTraceBothWays) {
    std::size_t frames = 0, pulses = 0;
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Trace eager = run(false, seed), lazy = run(true, seed);
        frames += eager.frames.size();
        pulses += eager.steps.back();
        EXPECT_EQ(lazy.end, eager.end);
        // Fatal on purpose of the loop below, which indexes both vectors by the eager one's size.
        ASSERT_EQ(lazy.steps.size(), eager.steps.size());
        for (std::size_t i = 0; i < eager.steps.size(); ++i) {
            if (lazy.steps[i] == eager.steps[i]) continue;
            ADD_FAILURE() << "step value " << i << ": " << eager.steps[i] << " eager, " << lazy.steps[i] << " lazy";
            // One early difference tends to bring many after it, so the first is enough.
            break;
        }
        EXPECT_TRUE(lazy.frames == eager.frames) << "frames or their times differ";
        EXPECT_TRUE(lazy.reports == eager.reports) << "reports differ";
        EXPECT_TRUE(lazy.ram == eager.ram) << "RAM differs";
    }
    // Two traces with nothing in them would match as well. These totals over the eight seeds make
    // sure that frames were sent and transfers completed.
    EXPECT_GT(frames, 5'000u) << "the interface hardly ran";
    EXPECT_GT(pulses, 20u) << "hardly a transfer ended with its interrupt";
}

}  // namespace
}  // namespace vuzo::testing
