/*
 * Turns the debugger's byte stream into parsed commands and builds the text of replies.
 * PacketReader keeps its state between calls to feed, so a packet may arrive in several pieces;
 * once its checksum has been read, an event is queued for the caller. A packet's payload, already
 * unescaped and expanded, then goes to parseCommand, which chooses a parser by the first
 * character. In the other direction toHex, hexWordLE and errorReply make payloads and framePacket
 * wraps them for the wire. Bad input comes back as nullopt or a ParseError.
 */
#include "debug/gdb_packets.h"

namespace vuzo::gdb {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// Error codes of the replies: the wire format is only "Exx", the numbers are ours.
constexpr std::uint8_t kMalformed = 0x01;
constexpr std::uint8_t kTooLong = 0x02;
constexpr std::uint8_t kBadRegister = 0x03;

// Gives -1 for anything but a hex digit; callers must test for that before they shift or combine
// the result.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits `text` at the first `separator`; nullopt if there is none.
std::optional<std::pair<std::string_view, std::string_view>> split(std::string_view text, char separator) {
    auto at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{text.substr(0, at), text.substr(at + 1)};
}

enum class Transfer { Read, WriteHex, WriteBinary };

// Parses what follows the command letter: "1000,4" reads four bytes at 0x1000, and "1000,2:abcd"
// writes ab cd there.
Command parseMemory(std::string_view args, Transfer transfer) {
    const bool write = transfer != Transfer::Read;
    auto addrLen = split(args, ',');
    if (!addrLen) return ParseError{kMalformed};
    auto address = parseHexNumber(addrLen->first);
    std::string_view lengthText = addrLen->second;
    std::string_view data;
    if (write) {
        // The split is at the first ':', which precedes the data, so binary data may itself hold
        // ':' or ',' bytes.
        auto lenData = split(lengthText, ':');
        if (!lenData) return ParseError{kMalformed};
        lengthText = lenData->first;
        data = lenData->second;
    }
    auto length = parseHexNumber(lengthText);
    if (!address || !length) return ParseError{kMalformed};
    // Binary data is bounded by the packet itself; hex reads and writes by
    // the reply or request that doubles them.
    if (transfer != Transfer::WriteBinary && *length > kMaxMemoryTransfer) return ParseError{kTooLong};
    if (!write) return ReadMemory{*address, *length};
    if (transfer == Transfer::WriteBinary) {
        // The announced length must match the data exactly; a shorter or longer body is refused
        // rather than cut or padded.
        if (data.size() != *length) return ParseError{kMalformed};
        return WriteMemory{*address, std::vector<std::uint8_t>(data.begin(), data.end())};
    }
    auto bytes = parseHexBytes(data);
    if (!bytes || bytes->size() != *length) return ParseError{kMalformed};
    return WriteMemory{*address, std::move(*bytes)};
}

Command parseBreakpoint(std::string_view args, bool insert) {
    auto typeRest = split(args, ',');
    if (!typeRest) return ParseError{kMalformed};
    auto addrKind = split(typeRest->second, ',');
    if (!addrKind) return ParseError{kMalformed};
    // Conditions and commands after ';' are not supported; the kind ends at it.
    std::string_view kindText = addrKind->second.substr(0, addrKind->second.find(';'));
    auto type = parseHexNumber(typeRest->first);
    auto address = parseHexNumber(addrKind->first);
    auto kind = parseHexNumber(kindText);
    // The limit of 4 keeps the cast to BreakKind below within its enumerators.
    if (!type || !address || !kind || *type > 4) return ParseError{kMalformed};
    // For a watchpoint the kind is the number of bytes watched, so zero would watch nothing.
    if (*kind == 0 || *kind > kMaxMemoryTransfer) return ParseError{kTooLong};
    return Breakpoint{insert, static_cast<BreakKind>(*type), *address, *kind};
}

// On success the number is stored in `number` and Unsupported is returned merely as a "no error"
// value; callers look only for ParseError. On failure `number` is left as it was.
Command parseRegisterNumber(std::string_view text, int& number) {
    auto value = parseHexNumber(text);
    if (!value) return ParseError{kMalformed};
    if (*value > static_cast<std::uint32_t>(kMaxRegisterNumber)) return ParseError{kBadRegister};
    number = static_cast<int>(*value);
    return Unsupported{};
}

Command parseResume(std::string_view args, bool step) {
    std::optional<std::uint32_t> address;
    // Without an address the optional stays empty, which tells the server to resume where the
    // board stopped.
    if (!args.empty()) {
        address = parseHexNumber(args);
        if (!address) return ParseError{kMalformed};
    }
    if (step) return Step{address};
    return Continue{address};
}

// Takes the whole payload, with its leading 'q', unlike the other parsers here.
Command parseQuery(std::string_view payload) {
    if (payload.starts_with("qSupported")) return QuerySupported{};
    if (payload == "qAttached" || payload.starts_with("qAttached:")) return QueryAttached{};
    constexpr std::string_view kFeatures = "qXfer:features:read:";
    if (payload.starts_with(kFeatures)) {
        // With "target.xml:0,ffb" left after the prefix, the annex is "target.xml", the offset 0
        // and the length 0xffb, or 4091 bytes.
        auto annexRange = split(payload.substr(kFeatures.size()), ':');
        if (!annexRange) return ParseError{kMalformed};
        auto offsetLength = split(annexRange->second, ',');
        if (!offsetLength) return ParseError{kMalformed};
        auto offset = parseHexNumber(offsetLength->first);
        auto length = parseHexNumber(offsetLength->second);
        if (!offset || !length) return ParseError{kMalformed};
        return ReadFeatures{std::string(annexRange->first), *offset, *length};
    }
    return Unsupported{};
}

}  // namespace

// Wraps modulo 256 by the cast: "OK" is 0x4f + 0x4b = 0x9a.
std::uint8_t checksum(std::string_view payload) {
    std::uint8_t sum = 0;
    for (char c : payload) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    return sum;
}

std::string framePacket(std::string_view payload) {
    std::string escaped;
    escaped.reserve(payload.size() + 4);
    for (char c : payload) {
        // '*' is escaped too, since gdb would otherwise take it for a run-length mark. A lone '}'
        // goes out as "}]", because 0x7d ^ 0x20 is 0x5d.
        if (c == '$' || c == '#' || c == '}' || c == '*') {
            escaped.push_back('}');
            escaped.push_back(static_cast<char>(c ^ 0x20));
        } else {
            escaped.push_back(c);
        }
    }
    // The sum covers the escaped bytes, as the receiver adds up what it sees on the wire.
    std::uint8_t sum = checksum(escaped);
    std::string framed = "$" + escaped + "#";
    framed.push_back(kHexDigits[sum >> 4]);
    framed.push_back(kHexDigits[sum & 0xF]);
    return framed;
}

std::string errorReply(std::uint8_t code) {
    return std::string("E") + kHexDigits[code >> 4] + kHexDigits[code & 0xF];
}

std::string toHex(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(kHexDigits[bytes[i] >> 4]);
        text.push_back(kHexDigits[bytes[i] & 0xF]);
    }
    return text;
}

// The least significant byte comes first whatever the host's byte order: 0x12345678 becomes
// "78563412".
std::string hexWordLE(std::uint32_t value) {
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return toHex(bytes, 4);
}

std::optional<std::uint32_t> parseHexNumber(std::string_view text) {
    // Eight digits fill 32 bits exactly, so the shifts below cannot lose a leading digit.
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        int digit = hexValue(c);
        if (digit < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// An empty text gives an empty vector, not nullopt, so a write of zero bytes is well formed.
std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = hexValue(text[i]);
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

void PacketReader::feed(std::string_view bytes, std::vector<PacketEvent>& out) {
    for (char c : bytes) addByte(c, out);
}

void PacketReader::addByte(char c, std::vector<PacketEvent>& out) {
    // Past the cap bytes are dropped but the packet is still followed to its checksum, so that its
    // tail is not read as new input; the flag then turns it into an Overflow event.
    auto append = [this](char byte) {
        if (payload_.size() >= kMaxPacketSize) {
            overflow_ = true;
            return;
        }
        payload_.push_back(byte);
    };
    switch (state_) {
    case State::Idle:
        if (c == '$') {
            payload_.clear();
            sum_ = 0;
            overflow_ = false;
            state_ = State::Payload;
        } else if (c == '+') {
            out.push_back({PacketEvent::Kind::Ack, {}});
        } else if (c == '-') {
            out.push_back({PacketEvent::Kind::Nack, {}});
        } else if (c == '\x03') {
            out.push_back({PacketEvent::Kind::Interrupt, {}});
        }
        // Anything else between packets is line noise.
        return;
    case State::Payload:
        if (c == '#') {
            state_ = State::Checksum1;
            return;
        }
        if (c == '$') {  // a new packet restarts framing: the old one was cut short
            payload_.clear();
            sum_ = 0;
            overflow_ = false;
            return;
        }
        // Added before decoding, so that '}' and '*' count towards the sum as they do for the
        // sender.
        sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(c));
        if (c == '}') {
            state_ = State::Escape;
        } else if (c == '*') {
            // RunLength is entered only with a byte to repeat, which is what makes payload_.back()
            // valid there.
            state_ = payload_.empty() ? State::Payload : State::RunLength;
            if (payload_.empty()) overflow_ = true;  // nothing to repeat: reject the packet
        } else {
            append(c);
        }
        return;
    // Whatever follows '}' is data, even a '#' or '$', so framing characters are not looked for in
    // this state. The sum takes the byte before the xor.
    case State::Escape:
        sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(c));
        append(static_cast<char>(c ^ 0x20));
        state_ = State::Payload;
        return;
    case State::RunLength: {
        sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(c));
        // The count byte is 29 + repeats; gdb never sends counts below 3 repeats.
        int repeats = static_cast<std::uint8_t>(c) - 29;
        // The range ends at '~' (126 - 29 = 97). After "0*" a blank, 32, adds three repeats,
        // giving "0000".
        if (repeats < 0 || repeats > 97) {
            overflow_ = true;
        } else {
            char last = payload_.back();
            for (int i = 0; i < repeats; ++i) append(last);
        }
        state_ = State::Payload;
        return;
    }
    case State::Checksum1: {
        int digit = hexValue(c);
        // A bad first digit is only remembered, because the second must still be consumed before
        // the packet ends.
        checksumDigitBad_ = digit < 0;
        received_ = static_cast<std::uint8_t>(digit < 0 ? 0 : digit << 4);
        state_ = State::Checksum2;
        return;
    }
    case State::Checksum2: {
        int digit = hexValue(c);
        state_ = State::Idle;
        // Overflow is tested first: the payload is incomplete then, whatever the checksum says.
        if (overflow_) {
            out.push_back({PacketEvent::Kind::Overflow, {}});
        } else if (digit < 0 || checksumDigitBad_ || static_cast<std::uint8_t>(received_ | digit) != sum_) {
            out.push_back({PacketEvent::Kind::BadChecksum, {}});
        } else {
            out.push_back({PacketEvent::Kind::Packet, std::move(payload_)});
        }
        // The payload may have just been moved from; clearing gives the string a known state
        // again.
        payload_.clear();
        return;
    }
    }
}

// The switch is on the first character, and most parsers get only what follows it. Letters not
// listed become Unsupported, while a known letter with bad arguments becomes ParseError.
Command parseCommand(std::string_view payload) {
    if (payload.empty()) return Unsupported{};
    std::string_view args = payload.substr(1);
    switch (payload[0]) {
    case '?':
        return QueryHalt{};
    case 'g':
        return args.empty() ? Command{ReadRegisters{}} : Command{ParseError{kMalformed}};
    case 'G': {
        auto bytes = parseHexBytes(args);
        // The bytes must form whole 32-bit registers; how many are acceptable is left to the
        // server.
        if (!bytes || bytes->empty() || bytes->size() % 4 != 0) return ParseError{kMalformed};
        return WriteRegisters{std::move(*bytes)};
    }
    case 'p': {
        int number = 0;
        Command result = parseRegisterNumber(args, number);
        if (std::holds_alternative<ParseError>(result)) return result;
        return ReadRegister{number};
    }
    case 'P': {
        auto numberValue = split(args, '=');
        if (!numberValue) return ParseError{kMalformed};
        int number = 0;
        Command result = parseRegisterNumber(numberValue->first, number);
        if (std::holds_alternative<ParseError>(result)) return result;
        // Only 32-bit registers are writable; the FPA registers are 12 bytes.
        auto bytes = parseHexBytes(numberValue->second);
        if (!bytes || bytes->size() != 4) return ParseError{kMalformed};
        // The top byte is widened before the shift, since 0x80 << 24 does not fit in an int.
        // "78563412" gives 0x12345678.
        std::uint32_t value = (*bytes)[0] | (*bytes)[1] << 8 | (*bytes)[2] << 16 | std::uint32_t((*bytes)[3]) << 24;
        return WriteRegister{number, value};
    }
    case 'm':
        return parseMemory(args, Transfer::Read);
    case 'M':
        return parseMemory(args, Transfer::WriteHex);
    case 'X':
        return parseMemory(args, Transfer::WriteBinary);
    case 'c':
        return parseResume(args, false);
    case 's':
        return parseResume(args, true);
    case 'Z':
        return parseBreakpoint(args, true);
    case 'z':
        return parseBreakpoint(args, false);
    case 'q':
        return parseQuery(payload);
    case 'H':
        return SetThread{};
    case 'b':
        if (args == "s") return ReverseStep{};
        if (args == "c") return ReverseContinue{};
        return Unsupported{};
    case 'k':
        return Kill{};
    case 'D':
        return Detach{};
    default:
        return Unsupported{};
    }
}

}  // namespace vuzo::gdb
