/*
 * Serves one debugger at a time on a loopback TCP port and carries out its commands on the board.
 * Either the host calls service before each slice of its run and takeStop after it, or
 * serveOneClient runs the board itself until the session ends. Received bytes go through the
 * packet reader to process, which deals with interrupts, continue and kill and passes other
 * commands to handle for a reply. state_ says whether the board may run. The execution history is
 * told of the start and end of slices and of completed edits, which the reverse commands rely on.
 */
#include "debug/gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <variant>

#include "board/s3cev40.h"
#include "debug/target_description.h"

namespace vuzo {

namespace {

// Emulated time run between two looks at the socket: short enough that
// Ctrl-C feels immediate, long enough that the look costs nothing.
constexpr Picos kRunSlice = milliseconds(5);
constexpr std::uint8_t kNoMemory = 0x14;
constexpr std::uint8_t kBadRegister = 0x03;
constexpr std::uint8_t kBadWatchpoint = 0x16;
constexpr std::uint8_t kNoSuchAnnex = 0x00;
// Stop signals in the replies: SIGINT for Ctrl-C, SIGTRAP for breakpoints and steps.
constexpr const char* kStoppedByInterrupt = "S02";
constexpr const char* kStoppedByTrap = "S05";
constexpr const char* kStoppedByFault = "S0b";
// The run's time is up: to gdb, the program exited normally.
constexpr const char* kRunEndedReply = "W00";
// To a second debugger: an error reply with a text, which gdb prints.
constexpr const char* kBusyReply =
    "E.vuzo-emu: another debugger is attached to this board; try again once it has detached";
constexpr auto kRefusedLinger = std::chrono::seconds(2);
// Going back reached the oldest state kept: gdb says there is no more history.
constexpr const char* kHistoryStartReply = "T05replaylog:begin;";
constexpr std::uint8_t kNoHistory = 0x01;

}  // namespace

GdbServer::GdbServer(Board& board, std::uint16_t port) : board_(board), history_(board) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error(std::string("gdb server: no socket: ") + std::strerror(errno));
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0) {
        // Saved before the close, which may overwrite errno.
        const int error = errno;
        ::close(listener_);
        throw std::runtime_error("gdb server: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::strerror(error));
    }
    // With port 0 the system picks a free port, so the number really bound is read back into
    // port_.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

// Only closes sockets: the session-end callback is not called and the board is not touched.
GdbServer::~GdbServer() {
    closeRefused(true);
    if (client_ >= 0) ::close(client_);
    if (listener_ >= 0) ::close(listener_);
}

// A wait of -1 has no time limit. An interrupted or failed poll also gives false, so a caller that
// needs a client has to ask again.
bool GdbServer::clientWaiting(int waitMs) const {
    pollfd fd{listener_, POLLIN, 0};
    return ::poll(&fd, 1, waitMs) > 0 && (fd.revents & POLLIN) != 0;
}

// If accept fails, client_ is negative and state_ stays as it was; callers must check client_
// before going on.
void GdbServer::attach() {
    client_ = ::accept(listener_, nullptr, nullptr);
    if (client_ < 0) return;
    int yes = 1;
    ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // A packet half read from the previous debugger must not be joined to this one's first bytes,
    // nor an old reply be sent again on its '-'.
    reader_ = {};
    lastReply_.clear();
    state_ = State::Halted;  // a debugger that attaches finds the board stopped
    // Even with no breakpoints set this is needed, as it gives the CPU the history's own stop
    // address.
    updateBreakpoints();
    history_.start();
}

// Must take waiting connections off the listener: receive polls that socket too, and one left in
// the queue would end each of its waits at once.
void GdbServer::refuseNewcomers() {
    while (clientWaiting(0)) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        // The '+' acknowledges the packet a debugger opens with, so that the busy text is read as
        // the answer to it.
        const std::string reply = "+" + gdb::framePacket(kBusyReply);
        (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // Closing with unread input can reset the connection and lose the reply before the
        // debugger has read it. The socket is therefore kept for up to two seconds while
        // closeRefused drains it.
        refused_.push_back({fd, std::chrono::steady_clock::now() + kRefusedLinger});
    }
    closeRefused(false);
}

// Drains each refused socket and closes it once its peer has gone or its time is up; `all` closes
// them regardless, for the destructor.
void GdbServer::closeRefused(bool all) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(refused_, [&](const Refused& r) {
        char buffer[512];
        ssize_t got = 0;
        // These sockets are non-blocking, so the loop ends with EAGAIN when nothing more has
        // arrived.
        while ((got = ::recv(r.fd, buffer, sizeof buffer, 0)) > 0) {
        }
        // errno is meaningful only for a negative result, hence the test for 0, the peer's orderly
        // close, comes first.
        const bool gone = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        if (!all && !gone && now < r.until) return false;
        ::close(r.fd);
        return true;
    });
}

// Takes the debugger's stops out of the CPU, so that the board can run on without halting for
// nobody. The callback comes last, when the socket is closed and state_ is already NoClient.
void GdbServer::endSession(End end) {
    board_.cpu.setBreakpoints({});
    breakpoints_.clear();
    clearWatchpoints();
    ::close(client_);
    client_ = -1;
    state_ = State::NoClient;
    // Remembered for service, which turns it into a single EndRun for the host.
    killed_ = end == End::Killed;
    if (onSessionEnd_) onSessionEnd_(end);
}

// One turn of the session, called between slices. Hold means the board must not run yet, Run that
// a slice may follow, with or without a debugger, and EndRun that the debugger killed the run.
GdbServer::Control GdbServer::service(int waitMs) {
    if (!refused_.empty()) closeRefused(false);
    if (state_ == State::NoClient) {
        if (!clientWaiting()) return Control::Run;
        attach();
        if (client_ < 0) return Control::Run;
    }
    refuseNewcomers();
    std::vector<gdb::PacketEvent> events;
    // Only a halted board may wait for input; while it runs the socket is merely looked at, so
    // emulation is not held up.
    if (!receive(events, state_ == State::Halted ? waitMs : 0)) {
        endSession(End::Disconnected);
        return Control::Run;
    }
    for (const auto& event : events) {
        process(event);
        // A kill or detach closes the client, so later events of the same batch have no one to
        // answer and are dropped.
        if (state_ == State::NoClient) break;
    }
    if (killed_) {
        killed_ = false;
        return Control::EndRun;
    }
    if (state_ == State::Running) history_.beforeSlice();  // the host runs a slice next
    return state_ == State::Halted ? Control::Hold : Control::Run;
}

// Called after a slice with the reason it ended. True means the debugger was told and the board is
// now halted. Other reasons, such as the slice's time being up, give false and leave the session
// running.
bool GdbServer::takeStop(StopReason reason) {
    if (state_ != State::Running) return false;
    history_.afterSlice();
    if (reason != StopReason::Breakpoint && reason != StopReason::Watchpoint && reason != StopReason::Fault)
        return false;
    halt(stopReply(reason));
    return true;
}

void GdbServer::halt(const std::string& stopPacket) {
    sendPacket(stopPacket);
    state_ = State::Halted;
}

void GdbServer::runEnded() {
    // Only a running debugger waits for a stop reply; a halted one would get a packet it did not
    // ask for.
    if (state_ != State::Running) return;
    sendPacket(kRunEndedReply);
    endSession(End::RunEnded);
}

// Blocks until one debugger has come and gone, running the board itself, and returns how the
// session ended.
GdbServer::End GdbServer::serveOneClient() {
    std::optional<End> end;
    const auto outerListener = onSessionEnd_;
    // The callback is how this loop learns of the end, wherever endSession is called. It refers to
    // locals, so the outer listener must be put back before returning.
    onSessionEnd_ = [&](End e) {
        end = e;
        if (outerListener) outerListener(e);
    };
    while (!clientWaiting(-1)) {
    }
    attach();
    // Without a connection no session starts and no callback would come, so the end is set by
    // hand.
    if (client_ < 0) end = End::Disconnected;
    while (!end) {
        // service also returns Run when the debugger has disconnected, so `end` is checked again
        // before the board moves.
        if (service(-1) != Control::Run || end) continue;
        if (board_.now() >= runEnd_) {
            runEnded();
            continue;
        }
        history_.beforeSlice();
        // The slice is cut at the run's end: with 2 ms left it runs 2 ms, not 5.
        const StopReason reason = board_.runUntil(std::min(runEnd_, board_.now() + kRunSlice));
        history_.afterSlice();
        if (reason != StopReason::TimeReached && reason != StopReason::CallReturned) {
            // Stopped from outside (the runner's Ctrl-C): to gdb, an interrupt.
            if (!takeStop(reason)) halt(stopReply(reason));
        }
    }
    onSessionEnd_ = outerListener;
    killed_ = false;
    return *end;
}

// Acts on one event from the reader. '-' repeats the last reply, and a damaged or oversized packet
// is answered with '-' to ask for it again.
void GdbServer::process(const gdb::PacketEvent& event) {
    using Kind = gdb::PacketEvent::Kind;
    switch (event.kind) {
    case Kind::Ack: return;
    case Kind::Nack: return sendRaw(lastReply_);
    case Kind::BadChecksum:
    case Kind::Overflow: return sendRaw("-");
    case Kind::Interrupt:
        // Ctrl-C: the board is between two slices of its run.
        if (state_ == State::Running) halt(kStoppedByInterrupt);
        return;
    case Kind::Packet: break;
    }
    // Acknowledged before the command is carried out, because '+' must come ahead of the reply and
    // a step or a reverse search may take a while.
    sendRaw("+");
    const gdb::Command command = gdb::parseCommand(event.payload);
    if (auto* go = std::get_if<gdb::Continue>(&command)) {
        if (go->address) board_.cpu.setResumeAddress(*go->address);
        state_ = State::Running;  // the reply is the stop, whenever it comes
        return;
    }
    if (std::holds_alternative<gdb::Kill>(command)) return endSession(End::Killed);  // kill has no reply
    sendPacket(handle(command));
    // The "OK" has to go out first, since endSession closes the socket.
    if (std::holds_alternative<gdb::Detach>(command)) endSession(End::Detached);
}

// MSG_NOSIGNAL keeps a vanished debugger from raising SIGPIPE, which would end the process by
// default.
void GdbServer::sendRaw(std::string_view bytes) { ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

void GdbServer::sendPacket(const std::string& payload) {
    // Kept with its framing, so that a '-' gets the same bytes again.
    lastReply_ = gdb::framePacket(payload);
    sendRaw(lastReply_);
}

// False means the connection is over. True may come with no events: on a timeout, an interrupted
// wait, a newcomer, or a packet still incomplete.
bool GdbServer::receive(std::vector<gdb::PacketEvent>& events, int waitMs) {
    // A debugger that connects meanwhile ends the wait, to be refused.
    pollfd fds[2] = {{client_, POLLIN, 0}, {listener_, POLLIN, 0}};
    int ready = ::poll(fds, 2, waitMs);
    // A signal that interrupts the wait is not a lost connection.
    if (ready < 0) return errno == EINTR;
    // With nothing on the client only the listener woke the poll, and recv would block. A hang-up
    // does set revents, and recv then reports it.
    if (ready == 0 || fds[0].revents == 0) return true;
    char buffer[4096];
    const ssize_t got = ::recv(client_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    reader_.feed(std::string_view(buffer, static_cast<std::size_t>(got)), events);
    return true;
}

// A watchpoint stop names its kind and address, e.g. "T05watch:c000010;", so that gdb can tell
// which one was hit. If the CPU has no hit to report, a plain trap is sent.
std::string GdbServer::stopReply(StopReason reason) const {
    switch (reason) {
    case StopReason::Watchpoint:
        if (const auto hit = board_.cpu.watchHit()) {
            const char* kind = hit->kind == WatchKind::Write  ? "watch"
                               : hit->kind == WatchKind::Read ? "rwatch"
                                                              : "awatch";
            // Room for eight hex digits and the terminating zero.
            char address[9];
            std::snprintf(address, sizeof address, "%x", hit->address);
            return std::string("T05") + kind + ":" + address + ";";
        }
        return kStoppedByTrap;
    case StopReason::Fault: return kStoppedByFault;
    case StopReason::ExternalStop: return kStoppedByInterrupt;
    default: return kStoppedByTrap;
    }
}

namespace {

bool hasSpsr(std::uint32_t cpsr) {
    const std::uint32_t mode = cpsr & psr::kModeMask;
    return mode != arm_mode::kUser && mode != arm_mode::kSystem;
}

}  // namespace

// Does not check the number: callers must keep it below registerSlots().size(). Slot index 15 is
// the resume address, here and in setRegister, not the CPU's reg(15).
std::uint32_t GdbServer::registerValue(int number) const {
    using Source = gdb::RegisterSlot::Source;
    const gdb::RegisterSlot& slot = gdb::registerSlots()[static_cast<std::size_t>(number)];
    switch (slot.source) {
    case Source::Live: return slot.index == 15 ? board_.cpu.resumeAddress() : board_.cpu.reg(slot.index);
    case Source::Cpsr: return board_.cpu.cpsr();
    // Reads as 0 where the mode has no SPSR, so that the register still fills its place in the `g`
    // reply.
    case Source::Spsr: return hasSpsr(board_.cpu.cpsr()) ? board_.cpu.spsr() : 0;
    case Source::Banked: return board_.cpu.bankedReg(slot.mode, slot.index);
    }
    return 0;
}

// False means that the number is out of range or the current mode has no such register; nothing
// has been written then.
bool GdbServer::setRegister(int number, std::uint32_t value) {
    using Source = gdb::RegisterSlot::Source;
    if (number < 0 || static_cast<std::size_t>(number) >= gdb::registerSlots().size()) return false;
    const gdb::RegisterSlot& slot = gdb::registerSlots()[static_cast<std::size_t>(number)];
    switch (slot.source) {
    case Source::Live:
        if (slot.index == 15)
            board_.cpu.setResumeAddress(value);
        else
            board_.cpu.setReg(slot.index, value);
        return true;
    case Source::Cpsr: board_.cpu.setCpsr(value); return true;
    case Source::Spsr:
        if (!hasSpsr(board_.cpu.cpsr())) return false;  // user and system mode have none
        board_.cpu.setSpsr(value);
        return true;
    case Source::Banked: board_.cpu.setBankedReg(slot.mode, slot.index, value); return true;
    }
    return false;
}

std::string GdbServer::readRegisters() const {
    std::string text;
    for (std::size_t i = 0; i < gdb::registerSlots().size(); ++i)
        text += gdb::hexWordLE(registerValue(static_cast<int>(i)));
    return text;
}

void GdbServer::updateBreakpoints() {
    std::vector<std::uint32_t> stops(breakpoints_.begin(), breakpoints_.end());
    // The history's own address is added only to the CPU's list. It stays out of breakpoints_,
    // which the reverse search is given as the debugger's breakpoints.
    stops.push_back(ExecutionHistory::kHeldOpen);
    board_.cpu.setBreakpoints(stops);
}

std::string GdbServer::changeWatchpoint(const gdb::Breakpoint& request) {
    // Summed in 64 bits so that it cannot wrap: 0xfffffffc with length 4 just reaches the end and
    // is accepted, with length 5 it is refused.
    if (std::uint64_t{request.address} + request.length > 0x100000000ull) return gdb::errorReply(kBadWatchpoint);
    const WatchKind kind = request.kind == gdb::BreakKind::WriteWatch  ? WatchKind::Write
                           : request.kind == gdb::BreakKind::ReadWatch ? WatchKind::Read
                                                                       : WatchKind::Access;
    const Watchpoint watchpoint{request.address, request.length, kind};
    // Kept here too, for the history to look back for; the CPU takes the one change.
    const auto known = std::find(watchpoints_.begin(), watchpoints_.end(), watchpoint);
    // Inserting a known watchpoint or removing an unknown one changes nothing and still answers
    // "OK", so a repeated request does no harm.
    if (request.insert && known == watchpoints_.end()) {
        watchpoints_.push_back(watchpoint);
        board_.cpu.insertWatchpoint(watchpoint);
    }
    if (!request.insert && known != watchpoints_.end()) {
        watchpoints_.erase(known);
        board_.cpu.removeWatchpoint(watchpoint);
    }
    return "OK";
}

void GdbServer::clearWatchpoints() {
    watchpoints_.clear();
    board_.cpu.setWatchpoints({});
}

// Rewrites the CPU's stops from the server's own copies. Both reverse commands call it after using
// the history, on their error path as well.
void GdbServer::restoreStops() {
    updateBreakpoints();
    board_.cpu.setWatchpoints(watchpoints_);
}

std::string GdbServer::reverseStep() {
    std::string reply = kStoppedByTrap;
    try {
        // No earlier position means the start of the history: the board stays where it is and gdb
        // is told so.
        if (const std::optional<RunPosition> before = history_.previous())
            history_.goTo(*before);
        else
            reply = kHistoryStartReply;
    } catch (const std::runtime_error&) {
        reply = gdb::errorReply(kNoHistory);
    }
    restoreStops();
    return reply;
}

std::string GdbServer::reverseContinue() {
    std::string reply = kStoppedByTrap;
    try {
        // Looks for the latest breakpoint or watchpoint hit before the present position, which is
        // where running backwards would stop first.
        const auto hit = history_.lastHitBefore({breakpoints_.begin(), breakpoints_.end()}, watchpoints_);
        if (!hit) {
            // With nothing hit on the way back, the board goes to the oldest position kept.
            history_.goTo(history_.earliest());
            reply = kHistoryStartReply;
        } else if (hit->access) {
            // After the access: gdb steps back over it with the watchpoint out, and sees the value change.
            history_.afterAccess(hit->position);
            const char* kind = hit->access->kind == WatchKind::Write  ? "watch"
                               : hit->access->kind == WatchKind::Read ? "rwatch"
                                                                      : "awatch";
            char address[9];
            std::snprintf(address, sizeof address, "%x", hit->access->address);
            reply = std::string("T05") + kind + ":" + address + ";";
        } else {
            history_.goTo(hit->position);
        }
    } catch (const std::runtime_error&) {
        reply = gdb::errorReply(kNoHistory);
    }
    restoreStops();
    return reply;
}

// Carries out one command and returns its reply's payload, unframed. Continue and Kill do not get
// here, as process takes them first.
std::string GdbServer::handle(const gdb::Command& command) {
    using namespace gdb;
    if (std::holds_alternative<QueryHalt>(command)) return kStoppedByTrap;
    if (std::holds_alternative<ReadRegisters>(command)) return readRegisters();
    if (auto* write = std::get_if<WriteRegisters>(&command)) {
        // Registers in the description's order, as many as given. Only those
        // that differ from what `g` would read are written: sp and the r13 of
        // the current mode are one register, and the unchanged copy must not
        // undo an edit of the other.
        const auto& bytes = write->bytes;
        const std::size_t count = bytes.size() / 4;
        // The parser has made sure of whole registers, but not of their number: at least sixteen
        // are required, and no more than the description has.
        if (count < 16 || count > registerSlots().size()) return errorReply(kBadRegister);
        std::vector<std::uint32_t> before(count);
        // The old values are read in one pass before the first write. If sp goes from 0x1000 to
        // 0x2000, its banked copy still arrives as 0x1000; compared with the changed register it
        // would look like an edit and put the old value back.
        for (std::size_t i = 0; i < count; ++i) before[i] = registerValue(static_cast<int>(i));
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = i * 4;
            const std::uint32_t value =
                bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t(bytes[at + 3]) << 24;
            if (value != before[i] && !setRegister(static_cast<int>(i), value)) return errorReply(kBadRegister);
        }
        history_.changedHere();
        return "OK";
    }
    if (auto* read = std::get_if<ReadRegister>(&command)) {
        // The parser admits numbers up to kMaxRegisterNumber; this checks against the slots that
        // really exist.
        if (static_cast<std::size_t>(read->number) >= registerSlots().size()) return errorReply(kBadRegister);
        return hexWordLE(registerValue(read->number));
    }
    if (auto* write = std::get_if<WriteRegister>(&command)) {
        if (!setRegister(write->number, write->value)) return errorReply(kBadRegister);
        history_.changedHere();
        return "OK";
    }
    if (auto* read = std::get_if<ReadMemory>(&command)) {
        std::vector<std::uint8_t> bytes(read->length);
        // Goes byte by byte to find where readable memory ends: eight bytes asked for with four
        // readable give eight hex digits. Only a failure on the first byte is an error.
        for (std::uint32_t i = 0; i < read->length; ++i) {
            if (!board_.bus.readMemory(read->address + i, &bytes[i], 1)) {
                if (i == 0) return errorReply(kNoMemory);
                bytes.resize(i);  // a partial read is allowed
                break;
            }
        }
        return toHex(bytes.data(), bytes.size());
    }
    if (auto* write = std::get_if<WriteMemory>(&command)) {
        for (std::size_t i = 0; i < write->bytes.size(); ++i) {
            std::uint8_t byte = write->bytes[i];
            if (!board_.bus.writeMemory(write->address + static_cast<std::uint32_t>(i), &byte, 1)) {
                // The bytes before the failing one are already in memory, so code held for them is
                // dropped before the error is returned.
                board_.cpu.invalidateCode(write->address, static_cast<std::uint32_t>(i));
                return errorReply(kNoMemory);
            }
        }
        // The bytes may be code that has run already (a patch, a `load`).
        board_.cpu.invalidateCode(write->address, static_cast<std::uint32_t>(write->bytes.size()));
        history_.changedHere();
        return "OK";
    }
    if (auto* step = std::get_if<Step>(&command)) {
        if (step->address) board_.cpu.setResumeAddress(*step->address);
        history_.beforeSlice();
        board_.cpu.requestStep();
        // Runs at once, inside the command, while state_ stays Halted. If nothing stops the board
        // within one second of its time, stopReply's default still answers with a trap.
        const StopReason reason = board_.runFor(seconds(1));
        history_.afterSlice();
        return stopReply(reason);
    }
    if (std::holds_alternative<ReverseStep>(command)) return reverseStep();
    if (std::holds_alternative<ReverseContinue>(command)) return reverseContinue();
    if (auto* breakpoint = std::get_if<Breakpoint>(&command)) {
        if (breakpoint->kind != BreakKind::Software && breakpoint->kind != BreakKind::Hardware)
            return changeWatchpoint(*breakpoint);
        // Software and hardware breakpoints share one set, and the CPU is told only when that set
        // really changes, so repeated requests are harmless.
        if (breakpoint->insert && breakpoints_.insert(breakpoint->address).second)
            board_.cpu.insertBreakpoint(breakpoint->address);
        else if (!breakpoint->insert && breakpoints_.erase(breakpoint->address) != 0)
            board_.cpu.removeBreakpoint(breakpoint->address);
        return "OK";
    }
    // 0x2000 bytes a packet: gdb then keeps an M write's data within kMaxMemoryTransfer.
    if (std::holds_alternative<QuerySupported>(command))
        return "PacketSize=2000;qXfer:features:read+;ReverseStep+;ReverseContinue+";
    if (auto* features = std::get_if<ReadFeatures>(&command)) {
        if (features->annex != kTargetDescriptionAnnex) return errorReply(kNoSuchAnnex);
        return xferChunk(targetDescription(), features->offset, features->length);
    }
    if (std::holds_alternative<QueryAttached>(command)) return "1";
    if (std::holds_alternative<SetThread>(command)) return "OK";
    if (std::holds_alternative<Detach>(command)) return "OK";
    if (auto* error = std::get_if<ParseError>(&command)) return errorReply(error->code);
    return "";
}

}  // namespace vuzo
