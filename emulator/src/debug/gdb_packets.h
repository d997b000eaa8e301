// The GDB remote serial protocol's framing and command parsing, free of
// sockets and of the board so that every byte path can be tested on the host.
//
// Framing: `$payload#cs`, cs the modulo-256 sum of the payload bytes as two
// hex digits; `}` escapes the next byte (xor 0x20); `*` run-length encoding
// may appear in what gdb sends and is expanded; '+'/'-' acknowledge; a bare
// 0x03 outside a packet is the interrupt request. Nothing here trusts a
// length or a number from the wire: packets are capped at kMaxPacketSize,
// hex numbers at 8 digits, `m` and `M` transfers at kMaxMemoryTransfer
// bytes, `X` writes at what fits in a packet. The binary data of `X` arrives
// unescaped from the reader, so any byte may follow its ':'.
// A malformed command parses to an error code, never to an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vuzo::gdb {

inline constexpr std::size_t kMaxPacketSize = 16384;
// Leaves room for the hex doubling and framing of an `m` reply in one packet.
inline constexpr std::uint32_t kMaxMemoryTransfer = 4096;
// In the numbering of the target description (see target_description.h).
inline constexpr int kCpsrRegister = 16;
inline constexpr int kMaxRegisterNumber = 64;

std::uint8_t checksum(std::string_view payload);
// `$payload#cs` with the bytes gdb treats specially escaped.
std::string framePacket(std::string_view payload);
std::string errorReply(std::uint8_t code);  // "Exx"
std::string toHex(const std::uint8_t* bytes, std::size_t size);
std::string hexWordLE(std::uint32_t value);  // a 32-bit register as target bytes
// nullopt unless `text` is 1..8 hex digits.
std::optional<std::uint32_t> parseHexNumber(std::string_view text);
// nullopt unless `text` is an even number of hex digits.
std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text);

// What the byte stream from the debugger contained.
struct PacketEvent {
    enum class Kind { Packet, BadChecksum, Overflow, Ack, Nack, Interrupt } kind;
    std::string payload;  // the unescaped, expanded payload of a Packet
};

class PacketReader {
public:
    // Consumes bytes; complete events are appended to `out`.
    void feed(std::string_view bytes, std::vector<PacketEvent>& out);
    bool inPacket() const { return state_ != State::Idle; }

private:
    enum class State { Idle, Payload, Escape, RunLength, Checksum1, Checksum2 };
    void addByte(char c, std::vector<PacketEvent>& out);
    State state_ = State::Idle;
    std::string payload_;
    std::uint8_t sum_ = 0;
    std::uint8_t received_ = 0;
    bool overflow_ = false;
    bool checksumDigitBad_ = false;
};

// Parsed commands.
struct QueryHalt {};                                    // ?
struct ReadRegisters {};                                // g
struct WriteRegisters { std::vector<std::uint8_t> bytes; };  // G
struct ReadRegister { int number; };                    // p n
struct WriteRegister { int number; std::uint32_t value; };   // P n=v
struct ReadMemory { std::uint32_t address; std::uint32_t length; };  // m a,l
struct WriteMemory { std::uint32_t address; std::vector<std::uint8_t> bytes; };  // M a,l:hex or X a,l:binary
struct Continue { std::optional<std::uint32_t> address; };  // c [a]
struct Step { std::optional<std::uint32_t> address; };      // s [a]
struct ReverseStep {};                                  // bs
struct ReverseContinue {};                              // bc
enum class BreakKind { Software = 0, Hardware = 1, WriteWatch = 2, ReadWatch = 3, AccessWatch = 4 };
struct Breakpoint { bool insert; BreakKind kind; std::uint32_t address; std::uint32_t length; };  // Z/z t,a,k
struct QuerySupported {};
struct QueryAttached {};
struct ReadFeatures { std::string annex; std::uint32_t offset; std::uint32_t length; };  // qXfer:features:read
struct SetThread {};  // H: one thread, any selection is fine
struct Kill {};
struct Detach {};
// A command this target does not implement: the reply is the empty packet.
struct Unsupported {};
struct ParseError { std::uint8_t code; };

using Command = std::variant<QueryHalt, ReadRegisters, WriteRegisters, ReadRegister, WriteRegister, ReadMemory,
                             WriteMemory, Continue, Step, ReverseStep, ReverseContinue, Breakpoint, QuerySupported,
                             QueryAttached, ReadFeatures, SetThread, Kill, Detach, Unsupported, ParseError>;

Command parseCommand(std::string_view payload);

}  // namespace vuzo::gdb
