// The one saver of the board: every part that decides what the board does
// next, walked in one fixed order for saving, loading and comparing.
//
// A saved board is a sequence of parts, each its name, the signature of
// its layout (see core/saved_state.h) and its bytes: the clock and the
// pending events, the core, every device's declared state in the order of
// the board's table, the board's own few fields, and the memories. Memory
// is kept as the 4 KB pages that differ from what the monitor leaves at
// power-on (erased ROM, the RAM laid out with the same image and media,
// cleared internal SRAM), which a board loading the state has as well: a
// state is only ever loaded into a board with the same image and media.
//
// Loading reads the whole state into values first and changes the board
// only once every part has been read and checked, so a state that does not
// fit is refused with the board as it was. Values that follow from the
// state (MCLK, the interrupt lines, the LEDs, the codec's gain, the
// internal SRAM's mapping, the core's clock rate) are worked out again.
#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>

#include "board/s3cev40.h"
#include "core/saved_state.h"

namespace vuzo {

namespace {

// Part of the saved format: the memory part's layout text names it, so a state saved with another
// page size has another signature. Each memory's size must be a multiple of it, since pages are
// compared and copied whole.
constexpr std::size_t kPageSize = 4096;

// The fields that Board keeps itself rather than in a device. kVersion enters the signature of the
// "board" part, and the defaulted comparison serves difference().
struct OwnState {
    static constexpr unsigned kVersion = 1;
    bool internalRamVisible = true;
    unsigned resets = 0;
    bool operator==(const OwnState&) const = default;
};

// The pages of one memory that differ from its power-on content.
struct MemoryPages {
    // Page numbers, not addresses, strictly ascending: offset 0x5000 is page 5. pagesDiffering()
    // produces this order and getPages() insists on it.
    std::vector<std::uint32_t> index;
    std::vector<std::uint8_t> bytes;  // kPageSize for each index, in the same order
    bool operator==(const MemoryPages&) const = default;
};

// Each memory has its own reference content, which capture() and apply() must agree on: erased
// ROM, the laid-out RAM, zeroed internal SRAM.
struct Memories {
    MemoryPages rom;
    MemoryPages ram;
    MemoryPages internalRam;
    bool operator==(const Memories&) const = default;
};

// Compares page by page with `base`, which must be as long as `memory`, or with pages full of
// `fill` when `base` is null. One changed byte keeps its whole page: a change at offset 0x2345
// stores index 2 and the bytes from 0x2000 to 0x2FFF.
MemoryPages pagesDiffering(const std::vector<std::uint8_t>& memory, const std::uint8_t* base, std::uint8_t fill) {
    MemoryPages pages;
    // One page of the fill value stands in for the whole reference, so no second copy of the
    // memory is needed.
    std::vector<std::uint8_t> filled(base == nullptr ? kPageSize : 0, fill);
    for (std::size_t at = 0; at < memory.size(); at += kPageSize) {
        const std::uint8_t* reference = base != nullptr ? base + at : filled.data();
        if (std::memcmp(memory.data() + at, reference, kPageSize) == 0) continue;
        pages.index.push_back(static_cast<std::uint32_t>(at / kPageSize));
        pages.bytes.insert(pages.bytes.end(), memory.begin() + static_cast<std::ptrdiff_t>(at),
                           memory.begin() + static_cast<std::ptrdiff_t>(at + kPageSize));
    }
    return pages;
}

// The reverse of pagesDiffering(). The whole memory goes back to its power-on content first,
// because a page missing from the list means "as at power-on", not "as it is now". The indexes are
// not checked here: getPages() has done that.
void restorePages(std::vector<std::uint8_t>& memory, const std::uint8_t* base, std::uint8_t fill,
                  const MemoryPages& pages) {
    if (base != nullptr)
        std::memcpy(memory.data(), base, memory.size());
    else
        std::fill(memory.begin(), memory.end(), fill);
    for (std::size_t i = 0; i < pages.index.size(); ++i)
        std::memcpy(memory.data() + std::size_t{pages.index[i]} * kPageSize, pages.bytes.data() + i * kPageSize,
                    kPageSize);
}

// The page bytes go out without a length of their own; the reader works it out from the number of
// indexes.
void putPages(StateWriter& out, const MemoryPages& pages) {
    out.put(pages.index);
    out.putBytes(pages.bytes.data(), pages.bytes.size());
}

// Reads what putPages() wrote. The indexes are checked before the bytes are taken, so that
// restorePages() can copy without going past the memory's end.
void getPages(StateReader& in, MemoryPages& pages, std::size_t memorySize) {
    in.get(pages.index);
    for (std::size_t i = 0; i < pages.index.size(); ++i) {
        // The first index past the end is the page count itself: a memory of 64 KB has 16 pages,
        // so 15 passes and 16 fails.
        if (std::size_t{pages.index[i]} >= memorySize / kPageSize) in.fail("page " + std::to_string(pages.index[i]) + " is past the memory's end");
        // Equal neighbours fail too, so no page appears twice. With one possible order, two equal
        // memories also have equal lists, which the defaulted comparison relies on.
        if (i > 0 && pages.index[i] <= pages.index[i - 1]) in.fail("its pages are out of order");
    }
    const std::size_t length = pages.index.size() * kPageSize;
    const std::uint8_t* bytes = in.take(length);
    pages.bytes.assign(bytes, bytes + length);
}

// Two lower-case digits for each byte, the high half first: 0x3F becomes "3f".
std::string hexDigest(const std::uint8_t* digest, std::size_t length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0xF]);
    }
    return out;
}

// A running SHA-256: successive add() calls hash the concatenation of their bytes, with no mark
// between them.
class Sha256 {
public:
    Sha256() { sha256_init(&context_); }
    void add(const void* data, std::size_t length) {
        sha256_update(&context_, length, static_cast<const std::uint8_t*>(data));
    }
    // The value goes in as eight bytes, lowest first, whatever the host's byte order, so a digest
    // is the same everywhere: 0x0102 is hashed as 02 01 and six zeros.
    void add(std::uint64_t value) {
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        add(bytes, sizeof bytes);
    }
    // Ends the message. Nettle resets the context when it gives the digest, so a second call would
    // not return the same value.
    std::string hex() {
        std::uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_digest(&context_, sizeof digest, digest);
        return hexDigest(digest, sizeof digest);
    }

private:
    sha256_ctx context_;
};

}  // namespace

// Every saved part of the board, by value.
struct BoardParts {
    SchedulerState scheduler;
    // One timing for each event, in the order of Board::savedEvents(). Nothing here names the
    // event, so position alone ties the two together.
    std::vector<EventTiming> events;
    CpuState cpu;
    ClockPowerState clock;
    InterruptControllerState intc;
    InterruptJitterState interruptPath;
    SystemConfigState systemConfig;
    BusPriorityState busPriority;
    MemoryControllerState memoryController;
    WatchdogState watchdog;
    GpioState gpio;
    PwmTimersState timers;
    UartState uart0;
    UartState uart1;
    LcdControllerState lcd;
    IisState iis;
    BdmaState bdma;
    Uda1341tsState codec;
    SevenSegmentState segs;
    KeypadState keypad;
    PushButtonsState buttons;
    InputsState inputs;
    SerialConsoleState console;
    OwnState own;
    Memories memory;
};

// The single description of what a saved board holds. capture() and apply() move values between a
// Board and BoardParts, encode() and decode() between BoardParts and bytes, and difference()
// compares two BoardParts. All of them go through devices(), so a device added there is saved,
// loaded, checked and compared without further code.
struct BoardStateWalk {
    // The devices with a declared state, in the board's order: visit(name,
    // the device's member of Board, the member of BoardParts that holds its state).
    template <class Visit>
    static void devices(Visit&& visit) {
        // The order and the names are part of the format: decode() expects each name at its place,
        // so moving or renaming an entry makes states saved earlier unreadable.
        visit("clock and power", &Board::clock, &BoardParts::clock);
        visit("interrupt controller", &Board::intc, &BoardParts::intc);
        visit("interrupt jitter", &Board::interruptPath, &BoardParts::interruptPath);
        visit("system configuration", &Board::systemConfig, &BoardParts::systemConfig);
        visit("bus priority", &Board::busPriority, &BoardParts::busPriority);
        visit("memory controller", &Board::memoryController, &BoardParts::memoryController);
        visit("watchdog", &Board::watchdog, &BoardParts::watchdog);
        visit("I/O ports", &Board::gpio, &BoardParts::gpio);
        visit("PWM timers", &Board::timers, &BoardParts::timers);
        visit("UART0", &Board::uart0, &BoardParts::uart0);
        visit("UART1", &Board::uart1, &BoardParts::uart1);
        visit("LCD controller", &Board::lcd, &BoardParts::lcd);
        visit("IIS", &Board::iis, &BoardParts::iis);
        visit("BDMA", &Board::bdma, &BoardParts::bdma);
        visit("codec", &Board::codec, &BoardParts::codec);
        visit("seven-segment latch", &Board::segs, &BoardParts::segs);
        visit("keypad", &Board::keypad, &BoardParts::keypad);
        visit("push buttons", &Board::buttons, &BoardParts::buttons);
        visit("inputs", &Board::inputs, &BoardParts::inputs);
        visit("console", &Board::console, &BoardParts::console);
    }

    // These names go into the scheduler part's signature. Timings are matched to events by
    // position, so adding, renaming or reordering events has to change the signature even though
    // the layout of EventTiming stays the same.
    static std::string eventNames(Board& board) {
        std::string names;
        for (const Event* e : board.savedEvents()) names += e->name() + ";";
        return names;
    }

    // Copies values only and writes no bytes. The board must not run meanwhile, since the parts
    // are read one after another and have to belong to the same moment.
    static BoardParts capture(Board& board) {
        BoardParts parts;
        parts.scheduler = board.scheduler.savedState();
        for (const Event* e : board.savedEvents()) parts.events.push_back(Scheduler::timingOf(*e));
        parts.cpu = board.cpu.savedState();
        devices([&](const char*, auto device, auto slot) { parts.*slot = (board.*device).savedState(); });
        // Filled by position, so this follows the order of OwnState's fields.
        parts.own = {board.internalRamVisible_, board.resets_};
        parts.memory.rom = pagesDiffering(board.bus.rom(), nullptr, kErasedRom);
        // Measured against the RAM as the monitor lays it out, not against zeros, so the loaded
        // image and media take no room in the state unless the run has changed them.
        parts.memory.ram = pagesDiffering(board.bus.ram(), board.bootRam().data(), 0);
        parts.memory.internalRam = pagesDiffering(board.bus.internalRam(), nullptr, 0);
        return parts;
    }

    // Expects parts that decode() has checked against this board. Stored values go in first, and
    // the values derived from them are worked out afterwards, so the stateLoaded() calls have to
    // stay below the walk over the devices.
    static void apply(Board& board, const BoardParts& parts) {
        restorePages(board.bus.rom(), nullptr, kErasedRom, parts.memory.rom);
        restorePages(board.bus.ram(), board.bootRam().data(), 0, parts.memory.ram);
        restorePages(board.bus.internalRam(), nullptr, 0, parts.memory.internalRam);
        devices([&](const char*, auto device, auto slot) { (board.*device).restoreState(parts.*slot); });
        board.internalRamVisible_ = parts.own.internalRamVisible;
        board.resets_ = parts.own.resets;
        // Not part of the saved state: a reset still pending in the run being left must not strike
        // the loaded one.
        board.resetPending_ = false;
        // The same list, in the same order, as capture() used, so parts.events[i] belongs to
        // events[i].
        const std::vector<Event*> events = board.savedEvents();
        board.scheduler.restore(parts.scheduler, events, parts.events);

        // What the run recorded belongs to the run the board was in before.
        board.segs.clearHistory();
        board.inputs.clearHistory();
        board.bus.clearWriteLog();
        board.clock.stateLoaded();
        board.intc.stateLoaded();
        // The LEDs have no part of their own. They follow the levels of port B, which are right
        // only once the I/O ports have been restored above.
        board.leds.stateLoaded(board.gpio.pinLevels(Gpio::Port::B));
        board.codec.stateLoaded();
        board.console.stateLoaded();
        // Uses the field set from parts.own above, so that the core's view of the internal SRAM
        // matches the loaded state.
        board.cpu.setInternalRamVisible(board.internalRamVisible_);
        board.cpu.restoreState(parts.cpu);
    }

    // The signatures every part is checked against, in the order of the body.
    template <class Visit>
    static void layouts(Board& board, Visit&& visit) {
        // Covers three things at once: the scheduler's own state, the layout of one timing, and
        // the names and order of the events.
        visit("scheduler", layoutSignature(layoutOf<SchedulerState>() + layoutOf<EventTiming>() + eventNames(board),
                                           SchedulerState::kVersion));
        visit("cpu", layoutSignature(layoutOf<CpuState>(), CpuState::kVersion));
        // The state's type is deduced from the member pointer, so each device's signature follows
        // its struct and its kVersion without a second list to keep up.
        devices([&](const char* name, auto, auto slot) {
            using State = std::remove_cvref_t<decltype(BoardParts{}.*slot)>;
            visit(name, layoutSignature(layoutOf<State>(), State::kVersion));
        });
        visit("board", layoutSignature(layoutOf<OwnState>(), OwnState::kVersion));
        // Pages have no struct to describe, so a text with the page size, "pages of 4096", takes
        // its place.
        visit("memory", layoutSignature("pages of " + std::to_string(kPageSize), 1));
    }

    // Each part is written as name, signature, payload length and payload. decode() reads the same
    // sequence, so the two must change together.
    static std::vector<std::uint8_t> encode(Board& board, const BoardParts& parts) {
        StateWriter out;
        const auto section = [&](const char* name, std::uint64_t signature, auto&& write) {
            // The length stands before the payload, so the payload is built in a writer of its own
            // first.
            StateWriter payload;
            write(payload);
            out.put(std::string(name));
            out.put(signature);
            out.put(std::uint64_t{payload.bytes().size()});
            out.putBytes(payload.bytes().data(), payload.bytes().size());
        };
        // signatureOf() hands these out by position without looking at the names. The sections
        // below must therefore come in exactly the order of layouts(), or a part would carry its
        // neighbour's signature.
        std::vector<std::pair<std::string, std::uint64_t>> signatures;
        layouts(board, [&](const char* name, std::uint64_t signature) { signatures.emplace_back(name, signature); });
        std::size_t next = 0;
        const auto signatureOf = [&] { return signatures[next++].second; };

        section("scheduler", signatureOf(), [&](StateWriter& w) {
            w.put(parts.scheduler);
            w.put(parts.events);
        });
        section("cpu", signatureOf(), [&](StateWriter& w) { w.put(parts.cpu); });
        devices([&](const char* name, auto, auto slot) {
            section(name, signatureOf(), [&](StateWriter& w) { w.put(parts.*slot); });
        });
        section("board", signatureOf(), [&](StateWriter& w) { w.put(parts.own); });
        section("memory", signatureOf(), [&](StateWriter& w) {
            putPages(w, parts.memory.rom);
            putPages(w, parts.memory.ram);
            putPages(w, parts.memory.internalRam);
        });
        return std::move(out.bytes());
    }

    // `board` gives the signatures to check against; null: take the ones in the body.
    static BoardParts decode(Board* board, std::span<const std::uint8_t> body) {
        // Without a board, names, lengths and page lists are still checked, but neither the
        // signatures nor the number of events.
        BoardParts parts;
        StateReader in(body, "state");
        std::vector<std::pair<std::string, std::uint64_t>> expected;
        if (board != nullptr)
            layouts(*board, [&](const char* name, std::uint64_t signature) { expected.emplace_back(name, signature); });
        std::size_t next = 0;
        const auto section = [&](const char* name, auto&& read) {
            std::string saved;
            std::uint64_t signature = 0, length = 0;
            in.get(saved);
            // `next` counts from 0 and the message from 1, so a wrong first name is reported as
            // part 1.
            if (saved != name) in.fail("part " + std::to_string(next + 1) + " is '" + saved + "', not '" + name + "'");
            in.get(signature);
            // Checked before the payload is touched, because bytes of another layout would be read
            // into the wrong fields.
            if (board != nullptr && signature != expected[next].second)
                throw StateError("the " + saved + " part has another layout: the state was saved by another build");
            ++next;
            in.get(length);
            // Compared while still 64 bits wide, so the casts below cannot cut a huge length down
            // to a plausible one.
            if (length > in.left()) in.fail("the " + saved + " part runs past the end");
            // The part gets a reader of its own, limited to its length, so one part's reading
            // stays out of the next and errors name the part at fault.
            StateReader payload({in.take(static_cast<std::size_t>(length)), static_cast<std::size_t>(length)}, saved);
            read(payload);
            if (!payload.atEnd()) payload.fail(std::to_string(payload.left()) + " bytes are left over");
        };
        section("scheduler", [&](StateReader& r) {
            r.get(parts.scheduler);
            r.get(parts.events);
        });
        section("cpu", [&](StateReader& r) { r.get(parts.cpu); });
        devices([&](const char* name, auto, auto slot) {
            section(name, [&](StateReader& r) { r.get(parts.*slot); });
        });
        section("board", [&](StateReader& r) { r.get(parts.own); });
        section("memory", [&](StateReader& r) {
            getPages(r, parts.memory.rom, memory_map::kRomSize);
            getPages(r, parts.memory.ram, memory_map::kRamSize);
            getPages(r, parts.memory.internalRam, memory_map::kInternalRamSize);
        });
        if (!in.atEnd()) in.fail(std::to_string(in.left()) + " bytes follow its last part");
        // The signature fixes which events exist, but the number of timings is data in the
        // payload. apply() pairs them by position, so the counts must agree.
        if (board != nullptr && parts.events.size() != board->savedEvents().size())
            throw StateError("the scheduler part holds " + std::to_string(parts.events.size()) + " events, not " +
                             std::to_string(board->savedEvents().size()));
        return parts;
    }

    // The first field of `a` and `b` that differs, as its index ("field 3").
    template <class State>
    static std::string firstField(State& a, State& b) {
        // Only aggregates can be taken apart into fields. For others, such as the vector of
        // timings, and for std::array, the result is empty and difference() gives the part's name
        // alone. Two ROM page lists with different indexes give "ROM, field 0"; the same indexes
        // with different bytes give "ROM, field 1".
        if constexpr (std::is_aggregate_v<State> && !saved::IsStdArray<State>::value) {
            std::size_t index = 0;
            std::string found;
            fields::forEachPair(a, b, [&](auto& x, auto& y) {
                if (found.empty() && !(x == y)) found = "field " + std::to_string(index);
                ++index;
            });
            return found;
        } else {
            return {};
        }
    }

    // Empty when the two are equal. compare() does nothing once something was found, so the order
    // of the calls decides which of several differences is reported.
    static std::string difference(BoardParts& a, BoardParts& b) {
        std::string found;
        const auto compare = [&](const std::string& name, auto& x, auto& y) {
            if (!found.empty() || x == y) return;
            const std::string field = firstField(x, y);
            found = field.empty() ? name : name + ", " + field;
        };
        compare("scheduler", a.scheduler, b.scheduler);
        // Parts decoded without a board may hold different numbers of timings. The common ones are
        // compared singly: with 3 against 4 and the first three equal, the longer list shows up as
        // "pending events" below.
        for (std::size_t i = 0; i < std::min(a.events.size(), b.events.size()); ++i)
            compare("event " + std::to_string(i), a.events[i], b.events[i]);
        compare("pending events", a.events, b.events);
        compare("cpu", a.cpu, b.cpu);
        devices([&](const char* name, auto, auto slot) { compare(name, a.*slot, b.*slot); });
        compare("board", a.own, b.own);
        compare("ROM", a.memory.rom, b.memory.rom);
        compare("RAM", a.memory.ram, b.memory.ram);
        compare("internal SRAM", a.memory.internalRam, b.memory.internalRam);
        return found;
    }

    // capture() leaves out pages full of this value and apply() puts them back, so both must use
    // the same one.
    static constexpr std::uint8_t kErasedRom = 0xFF;
};

// The order is part of the saved format, through eventNames() and through the position of each
// timing. The cache mode event comes first and is therefore "event 0" in stateDifference().
std::vector<Event*> Board::savedEvents() {
    std::vector<Event*> events{&cacheModeEvent_};
    const auto add = [&](auto list) { events.insert(events.end(), list.begin(), list.end()); };
    add(watchdog.savedEvents());
    add(timers.savedEvents());
    add(uart0.savedEvents());
    add(uart1.savedEvents());
    add(iis.savedEvents());
    add(inputs.savedEvents());
    add(interruptPath.savedEvents());
    return events;
}

// Built on the first call and kept, as both saving and loading need it; an empty vector means not
// built yet. It has to match what the monitor leaves at power-on, or the pages left out of a state
// would come back with other content.
const std::vector<std::uint8_t>& Board::bootRam() {
    if (bootRam_.empty()) {
        bootRam_.resize(memory_map::kRamSize);
        Monitor::layOutRam(bootRam_, empty_ ? nullptr : &image_, media_ ? &*media_ : nullptr);
    }
    return bootRam_;
}

// The sync has to come before capture(), which copies the IIS state as it finds it.
std::vector<std::uint8_t> Board::saveState() {
    iis.sync();
    return BoardStateWalk::encode(*this, BoardStateWalk::capture(*this));
}

// decode() has returned before apply() starts, so when it throws, the board has not been touched.
void Board::loadState(std::span<const std::uint8_t> state) {
    BoardStateWalk::apply(*this, BoardStateWalk::decode(this, state));
}

// Works on the bytes alone, taking the signatures as they stand in each. Returns an empty string
// for equal states, else the first differing part.
std::string Board::stateDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    BoardParts left = BoardStateWalk::decode(nullptr, a);
    BoardParts right = BoardStateWalk::decode(nullptr, b);
    return BoardStateWalk::difference(left, right);
}

// Worked out once and kept. It covers the raw image bytes only, not the symbols or the file paths;
// an empty board gives "none".
const std::string& Board::firmwareDigest() const {
    if (firmwareDigest_.empty()) {
        if (empty_) {
            firmwareDigest_ = "none";
        } else {
            Sha256 sha;
            sha.add(image_.bytes.data(), image_.bytes.size());
            firmwareDigest_ = sha.hex();
        }
    }
    return firmwareDigest_;
}

// Media without entries still give a digest, that of an empty message, and so differ from "none"
// for no media at all.
const std::string& Board::mediaDigest() const {
    if (mediaDigest_.empty()) {
        if (!media_) {
            mediaDigest_ = "none";
        } else {
            Sha256 sha;
            for (const MediaEntry& entry : media_->entries()) {
                sha.add(static_cast<std::uint64_t>(entry.kind));
                sha.add(std::uint64_t{entry.address});
                // The length goes in ahead of the bytes to mark where each entry ends, since add()
                // itself leaves no boundary between calls.
                sha.add(std::uint64_t{entry.bytes.size()});
                sha.add(entry.bytes.data(), entry.bytes.size());
            }
            mediaDigest_ = sha.hex();
        }
    }
    return mediaDigest_;
}

}  // namespace vuzo
