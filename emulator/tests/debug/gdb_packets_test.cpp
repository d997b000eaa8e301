/*
 * Checks the GDB remote protocol layer on plain strings, with no socket and no board. Bytes go
 * through a PacketReader, which turns them into events; the payload of a Packet event goes to
 * parseCommand, which returns a variant holding a command, Unsupported or ParseError. The target
 * description is tested against the register slots, because a register's position in the XML is
 * the number that the p, P, g and G packets use. The last test drives the reader, the parser and
 * the replies together with pseudo-random input.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cpu/exceptions.h"
#include "debug/gdb_packets.h"
#include "debug/target_description.h"

namespace vuzo::gdb {
namespace {

// Uses a fresh reader for each call, so no framing state carries over from earlier input. A packet
// still unfinished when the bytes run out produces no event and is dropped with the reader.
std::vector<PacketEvent> readAll(std::string_view bytes) {
    PacketReader reader;
    std::vector<PacketEvent> events;
    reader.feed(bytes, events);
    return events;
}

// The sum is a single byte, so it wraps modulo 256 and always gives two lower-case hex digits.
std::string rawChecksum(std::string_view body) {
    const std::uint8_t sum = checksum(body);
    return toHex(&sum, 1);
}

// A packet framed exactly as given, without escaping.
std::string rawPacket(std::string_view body) {
    // The body must already be in wire form, since the checksum covers it as it stands. A bare '#'
    // in it would end the packet early.
    std::string packet(1, '$');
    packet += body;
    packet += '#';
    packet += rawChecksum(body);
    return packet;
}

// For "OK" the sum is 0x4f + 0x4b = 0x9a. In the escape case the literal is split after \x03
// because 'b' is a hex digit and would otherwise be read as part of the escape.
TEST(GdbFraming, ChecksumAndFrameMatchTheWireFormat) {
    EXPECT_EQ(checksum(""), 0);
    EXPECT_EQ(checksum("OK"), 0x9a);
    EXPECT_EQ(framePacket("OK"), "$OK#9a");
    EXPECT_EQ(framePacket(""), "$#00");
    // '$', '#', '}' and '*' are escaped as '}' and the byte xor 0x20; the sum covers the escaped form.
    EXPECT_EQ(framePacket("a#b"), "$a}\x03" "b#" + rawChecksum("a}\x03" "b"));
    // Each of the four bytes becomes two: 0x24 to 0x04, 0x23 to 0x03, 0x7d to 0x5d (']') and 0x2a
    // to 0x0a (newline). With the leading '$' and the closing '#' that makes the 10 characters
    // compared; the checksum digits after them are left out.
    std::string framed = framePacket("$#}*");
    EXPECT_EQ(framed.substr(0, 10), "$}\x04}\x03}]}\n#");
    // Error codes are two hex digits with leading zeros, so a reply is three characters long
    // whatever the code.
    EXPECT_EQ(errorReply(1), "E01");
    EXPECT_EQ(errorReply(0x2a), "E2a");
}

// The payload holds the framing characters and the bytes 0x00 and 0x03 as well, so it shows that
// inside a packet 0x03 is data and not an interrupt, and that a zero byte does not cut the payload
// short.
TEST(GdbFraming, ReaderRoundTripsEveryByteThroughEscapes) {
    std::string payload;
    for (int c = 0; c < 256; ++c) payload.push_back(static_cast<char>(c));
    auto events = readAll(framePacket(payload));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, PacketEvent::Kind::Packet);
    EXPECT_EQ(events[0].payload, payload);
}

TEST(GdbFraming, ReaderSeparatesAcksInterruptsAndPacketsSplitAcrossFeeds) {
    PacketReader reader;
    std::vector<PacketEvent> events;
    std::string stream = "+-\x03" + framePacket("m0,4") + "noise+";
    // One byte per feed puts a split at every possible place: before the '#', between the checksum
    // digits, and so on. The reader has to keep its state between calls, and events accumulate in
    // the same vector.
    for (char c : stream) reader.feed(std::string_view(&c, 1), events);
    // Five events and not more: the letters of "noise" lie outside a packet and are skipped
    // without a report, while the '+' after them still counts as an ack.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, PacketEvent::Kind::Ack);
    EXPECT_EQ(events[1].kind, PacketEvent::Kind::Nack);
    EXPECT_EQ(events[2].kind, PacketEvent::Kind::Interrupt);
    EXPECT_EQ(events[3].kind, PacketEvent::Kind::Packet);
    EXPECT_EQ(events[3].payload, "m0,4");
    EXPECT_EQ(events[4].kind, PacketEvent::Kind::Ack);
    EXPECT_FALSE(reader.inPacket());
}

TEST(GdbFraming, ReaderExpandsRunLength) {
    // "0* " is '0' and 32 - 29 = 3 more.
    std::string body = "0* ";
    // Needs rawPacket, because framePacket would escape the '*' and the reader would then take it
    // as a literal character instead of a repeat mark.
    auto events = readAll(rawPacket(body));
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].kind, PacketEvent::Kind::Packet);
    EXPECT_EQ(events[0].payload, "0000");
}

TEST(GdbFraming, ReaderRejectsBadChecksumsOverflowAndBrokenRunLength) {
    struct Case {
        std::string bytes;
        PacketEvent::Kind expected;
    };
    // Both run-length cases carry the right checksum, so only the repeat can be refused: 0x2a +
    // 0x21 = 0x4b, and 0x61 + 0x2a + 0x01 = 0x8c. In the second the count would be 1 - 29 = -28.
    const std::vector<Case> cases = {
        {"$OK#00", PacketEvent::Kind::BadChecksum},
        {"$OK#9A", PacketEvent::Kind::Packet},  // upper-case checksum digits are fine
        {"$OK#zz", PacketEvent::Kind::BadChecksum},
        {"$OK#g9", PacketEvent::Kind::BadChecksum},
        {"$*!#4b", PacketEvent::Kind::Overflow},   // nothing to repeat
        {"$a*\x01#" + std::string("8c"), PacketEvent::Kind::Overflow},  // count below zero
        {"$" + std::string(kMaxPacketSize + 1, 'a') + "#00", PacketEvent::Kind::Overflow},
    };
    for (const auto& c : cases) {
        auto events = readAll(c.bytes);
        ASSERT_EQ(events.size(), 1u) << c.bytes.substr(0, 20);
        EXPECT_EQ(events[0].kind, c.expected) << c.bytes.substr(0, 20);
    }
    // A '$' inside a packet restarts framing.
    auto events = readAll("$garbage" + framePacket("g"));
    // The abandoned "garbage" gives no event of its own, not even a bad checksum; only the packet
    // that starts at the second '$' is reported.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, "g");
}

// std::get throws when the variant holds another type, so a command parsed as the wrong kind fails
// the test at that line.
TEST(GdbCommands, ParsesEveryImplementedCommand) {
    EXPECT_TRUE(std::holds_alternative<QueryHalt>(parseCommand("?")));
    EXPECT_TRUE(std::holds_alternative<ReadRegisters>(parseCommand("g")));
    auto g = std::get<WriteRegisters>(parseCommand("G0102030405060708"));
    EXPECT_EQ(g.bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Register numbers are hex: "p10" is register 16, the cpsr, and "Pf" further down is register
    // 15, the pc.
    EXPECT_EQ(std::get<ReadRegister>(parseCommand("p10")).number, kCpsrRegister);
    auto p = std::get<WriteRegister>(parseCommand("Pf=78563412"));
    EXPECT_EQ(p.number, 15);
    // Register values travel in target byte order, lowest byte first, so 78 56 34 12 is
    // 0x12345678. Addresses and lengths are ordinary hex numbers with the highest digit first.
    EXPECT_EQ(p.value, 0x12345678u);
    auto m = std::get<ReadMemory>(parseCommand("mC000000,40"));
    EXPECT_EQ(m.address, 0xC000000u);
    EXPECT_EQ(m.length, 0x40u);
    auto w = std::get<WriteMemory>(parseCommand("M0c001000,3:aBcdef"));
    EXPECT_EQ(w.address, 0x0c001000u);
    EXPECT_EQ(w.bytes, (std::vector<std::uint8_t>{0xab, 0xcd, 0xef}));
    // A zero-length write is valid and gives an empty byte list, not an error.
    EXPECT_TRUE(std::get<WriteMemory>(parseCommand("M10,0:")).bytes.empty());
    // The address is optional: a bare "c" or "s" leaves it empty, which differs from an address of
    // 0.
    EXPECT_FALSE(std::get<Continue>(parseCommand("c")).address);
    EXPECT_EQ(std::get<Continue>(parseCommand("c8000")).address, 0x8000u);
    EXPECT_FALSE(std::get<Step>(parseCommand("s")).address);
    EXPECT_EQ(std::get<Step>(parseCommand("s0c000010")).address, 0x0c000010u);
    EXPECT_TRUE(std::holds_alternative<ReverseStep>(parseCommand("bs")));
    EXPECT_TRUE(std::holds_alternative<ReverseContinue>(parseCommand("bc")));
    EXPECT_TRUE(std::holds_alternative<Unsupported>(parseCommand("bx")));
    auto z0 = std::get<Breakpoint>(parseCommand("Z0,c0080a4,4"));
    EXPECT_TRUE(z0.insert);
    EXPECT_EQ(z0.kind, BreakKind::Software);
    EXPECT_EQ(z0.address, 0xc0080a4u);
    EXPECT_EQ(z0.length, 4u);
    auto z1 = std::get<Breakpoint>(parseCommand("z1,100,2"));
    EXPECT_FALSE(z1.insert);
    EXPECT_EQ(z1.kind, BreakKind::Hardware);
    // What follows the ';' is ignored, so the length is 8 and the packet still parses.
    auto z2 = std::get<Breakpoint>(parseCommand("Z2,c100000,8;X1,0"));
    EXPECT_EQ(z2.kind, BreakKind::WriteWatch);
    EXPECT_EQ(z2.length, 8u);
    EXPECT_EQ(std::get<Breakpoint>(parseCommand("Z3,0,1")).kind, BreakKind::ReadWatch);
    EXPECT_EQ(std::get<Breakpoint>(parseCommand("Z4,0,1")).kind, BreakKind::AccessWatch);
    EXPECT_TRUE(std::holds_alternative<QuerySupported>(parseCommand("qSupported:multiprocess+;swbreak+")));
    EXPECT_TRUE(std::holds_alternative<QueryAttached>(parseCommand("qAttached")));
    EXPECT_TRUE(std::holds_alternative<QueryAttached>(parseCommand("qAttached:1")));
    auto x = std::get<ReadFeatures>(parseCommand("qXfer:features:read:target.xml:7f,ffb"));
    EXPECT_EQ(x.annex, "target.xml");
    EXPECT_EQ(x.offset, 0x7fu);
    EXPECT_EQ(x.length, 0xffbu);
    EXPECT_TRUE(std::holds_alternative<SetThread>(parseCommand("Hg0")));
    EXPECT_TRUE(std::holds_alternative<Kill>(parseCommand("k")));
    EXPECT_TRUE(std::holds_alternative<Detach>(parseCommand("D")));
    // Unknown packets must be Unsupported and not ParseError: the protocol answers an unsupported
    // packet with an empty reply, which tells gdb to do without it, whereas an error code would
    // mean that the command exists and failed.
    for (const char* unknown : {"", "vMustReplyEmpty", "qTStatus", "!", "vCont?"})
        EXPECT_TRUE(std::holds_alternative<Unsupported>(parseCommand(unknown))) << unknown;
}

TEST(GdbCommands, MalformedPacketsGiveAnErrorCode) {
    // Each entry breaks one rule of a command the parser does know. In the long M case, 0x1001
    // bytes need 0x2002 hex digits, so the data matches the stated length and only the size is
    // refused. The X entries with "abc" state 4 and 2 bytes but bring 3.
    const std::vector<std::string> malformed = {
        "gx",                 // g takes no arguments
        "G", "G0", "G010203", "Gzz00aa11",  // odd, empty, not whole words, not hex
        "p", "pzz", "p123456789", "p41",    // missing, not hex, over 8 digits, beyond the register file
        "P", "Pf", "Pf=", "Pf=123", "Pf=1234567890", "P=00000000", "Pf=zz000000",
        "m", "m100", "m,4", "m100,", "m100,zz", "m123456789,4", "m0,1001", "m0,ffffffff",
        "M100,4", "M100,4:0102", "M100,2:010203", "M100,2:zzzz", "M0,1001:" + std::string(0x2002, '0'),
        "cxyz", "c123456789", "sq",
        "Z", "Z0", "Z0,100", "Z5,100,4", "Z0,zz,4", "Z0,100,0", "Z0,100,ffff", "z9,0,4", "Z0,,4",
        "X", "X100", "X100,4", "X,1:a", "Xzz,1:a", "X100,zz:a", "X100,4:abc", "X100,2:abc", "X123456789,1:a",
        "Z2,100", "Z3,100,0", "Z4,100,1001", "z2,,4",
        "qXfer:features:read:target.xml", "qXfer:features:read:target.xml:0",
        "qXfer:features:read:target.xml:zz,10", "qXfer:features:read:target.xml:0,123456789",
    };
    // ASSERT has to come before std::get, which would throw on another alternative. The code must
    // be above zero, so a malformed packet is never answered with E00.
    for (const auto& packet : malformed) {
        Command command = parseCommand(packet);
        ASSERT_TRUE(std::holds_alternative<ParseError>(command)) << packet;
        EXPECT_GT(std::get<ParseError>(command).code, 0) << packet;
    }
}

// X data is raw bytes: the reader undoes gdb's escapes of '#', '$', '}' and
// '*', and the parser must take ':' and ',' inside the data as data.
TEST(GdbCommands, BinaryWritesCarryEveryByteThroughTheReader) {
    // The data with a zero byte needs an explicit length, or the string would end at its first
    // character. "X1,1:a" looks like a command of its own, and the last entry is larger than the
    // limit that hex writes have to respect.
    const std::vector<std::string> data = {
        "", "\x23\x24\x7d\x2a", std::string("\0\x03\xff", 3), ":,:,", "X1,1:a", std::string(kMaxMemoryTransfer + 1000, '*'),
    };
    for (const std::string& bytes : data) {
        // Eight hex digits and the terminator. The length counts the data before escaping: the
        // four characters '#', '$', '}' and '*' are announced as 4 although they take 8 bytes on
        // the wire.
        char length[9];
        std::snprintf(length, sizeof length, "%zx", bytes.size());
        const std::string payload = "X0c001000," + std::string(length) + ":" + bytes;
        auto events = readAll(framePacket(payload));
        ASSERT_EQ(events.size(), 1u);
        ASSERT_EQ(events[0].kind, PacketEvent::Kind::Packet);
        const Command command = parseCommand(events[0].payload);
        ASSERT_TRUE(std::holds_alternative<WriteMemory>(command)) << payload.substr(0, 40);
        const auto& write = std::get<WriteMemory>(command);
        EXPECT_EQ(write.address, 0x0c001000u);
        EXPECT_EQ(std::string(write.bytes.begin(), write.bytes.end()), bytes);
    }
}

TEST(GdbCommands, WatchpointPacketsCarryKindAddressAndLength) {
    struct Case {
        const char* packet;
        bool insert;
        BreakKind kind;
        std::uint32_t address, length;
    };
    // Covers insertion and removal for the three watch kinds. Lengths are hex, so 100 is 256
    // bytes, and the last case shows that a removal may also carry a ';' suffix.
    const Case cases[] = {
        {"Z2,c0012a0,4", true, BreakKind::WriteWatch, 0x0c0012a0, 4},
        {"z2,c0012a0,4", false, BreakKind::WriteWatch, 0x0c0012a0, 4},
        {"Z3,1d00000,1", true, BreakKind::ReadWatch, 0x01d00000, 1},
        {"z3,1d00000,1", false, BreakKind::ReadWatch, 0x01d00000, 1},
        {"Z4,c7fff00,100", true, BreakKind::AccessWatch, 0x0c7fff00, 0x100},
        {"z4,c7fff00,100;X1,0", false, BreakKind::AccessWatch, 0x0c7fff00, 0x100},
    };
    for (const Case& c : cases) {
        const Command command = parseCommand(c.packet);
        ASSERT_TRUE(std::holds_alternative<Breakpoint>(command)) << c.packet;
        const auto& b = std::get<Breakpoint>(command);
        EXPECT_EQ(b.insert, c.insert) << c.packet;
        EXPECT_EQ(b.kind, c.kind) << c.packet;
        EXPECT_EQ(b.address, c.address) << c.packet;
        EXPECT_EQ(b.length, c.length) << c.packet;
    }
}

// Balanced tags, one level of elements at a time: enough to catch a tag left
// open or closed twice.
bool tagsBalance(const std::string& xml) {
    // Used as a stack of element names: an opening tag pushes, a closing tag must match the top
    // and pops. For "<a><b/></a>" it holds a, skips b and ends empty.
    std::vector<std::string> open;
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        const std::size_t end = xml.find('>', at);
        if (end == std::string::npos) return false;
        const std::string tag = xml.substr(at + 1, end - at - 1);
        // Declarations, doctype lines and self-closing elements have no closing tag, so they never
        // go on the stack.
        if (tag.starts_with("?") || tag.starts_with("!") || tag.ends_with("/")) continue;
        if (tag.starts_with("/")) {
            if (open.empty() || open.back() != tag.substr(1)) return false;
            open.pop_back();
        } else {
            // Cuts the attributes off, so that the name can be compared with the closing tag.
            // Without a space, find returns npos and substr keeps the whole tag.
            open.push_back(tag.substr(0, tag.find(' ')));
        }
    }
    return open.empty();
}

TEST(GdbTargetDescription, IsWellFormedAndNumbersRegistersLikeTheRegisterPackets) {
    const std::string& xml = targetDescription();
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\"?>"));
    EXPECT_TRUE(tagsBalance(xml)) << xml;
    EXPECT_EQ(xml.find("regnum"), std::string::npos) << "numbering must be positional";
    // Without '&' there are no entities to resolve, and printable ASCII plus newlines means that
    // the document needs no encoding rules.
    for (char c : xml) EXPECT_TRUE(c != '&' && (c == '\n' || (c >= ' ' && c < 0x7f))) << int(c);

    // gdb numbers the registers in the order they are described.
    std::vector<std::string> described;
    // Matches only when bitsize="32" directly follows the name. A register described in another
    // way is not collected, and the size comparison below then fails.
    const std::regex reg("<reg name=\"([a-z0-9_]+)\" bitsize=\"32\"");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), reg); it != std::sregex_iterator(); ++it)
        described.push_back((*it)[1]);
    const auto slots = registerSlots();
    // Must be an ASSERT, since the loop indexes both lists with the same i.
    ASSERT_EQ(described.size(), slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(described[i], slots[i].name) << i;
        EXPECT_EQ(registerNumber(described[i]), static_cast<int>(i));
    }
    EXPECT_EQ(std::set<std::string>(described.begin(), described.end()).size(), described.size()) << "a name twice";

    // gdb's ARM core feature: exactly its registers, in its order, cpsr last.
    const std::size_t core = xml.find("<feature name=\"org.gnu.gdb.arm.core\">");
    const std::size_t coreEnd = xml.find("</feature>", core);
    ASSERT_NE(core, std::string::npos);
    const std::vector<std::string> coreNames = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9",
                                                "r10", "r11", "r12", "sp", "lr", "pc", "cpsr"};
    for (std::size_t i = 0; i < coreNames.size(); ++i) {
        EXPECT_EQ(described[i], coreNames[i]);
        // The quotes are part of the search, so that "r1" does not match inside "r10".
        const std::size_t at = xml.find("\"" + coreNames[i] + "\"");
        EXPECT_TRUE(at > core && at < coreEnd) << coreNames[i];
    }
    EXPECT_EQ(registerNumber("cpsr"), kCpsrRegister);
    EXPECT_EQ(registerNumber("pc"), 15);
    // The highest described number is size() - 1, which therefore lies below the bound that the
    // fuzz test applies to the p and P packets.
    EXPECT_LE(slots.size(), static_cast<std::size_t>(kMaxRegisterNumber));
    EXPECT_EQ(xml.find("f0"), std::string::npos) << "no FPA registers";

    // Every banked register reaches the mode and register its name says.
    const std::map<std::string, std::uint32_t> modes = {{"usr", arm_mode::kSystem}, {"fiq", arm_mode::kFiq},
                                                        {"svc", arm_mode::kSupervisor}, {"abt", arm_mode::kAbort},
                                                        {"und", arm_mode::kUndefined}, {"irq", arm_mode::kIrq}};
    std::set<std::string> banked;
    for (const RegisterSlot& slot : slots) {
        // Only slots tied to a fixed bank are checked here. The core registers and the plain spsr
        // follow the current mode and have other sources.
        if (slot.source != RegisterSlot::Source::Banked) continue;
        const std::string name(slot.name);
        const std::size_t bar = name.find('_');
        ASSERT_NE(bar, std::string::npos) << name;
        ASSERT_TRUE(modes.contains(name.substr(bar + 1))) << name;
        EXPECT_EQ(slot.mode, modes.at(name.substr(bar + 1))) << name;
        // A negative index stands for the saved status register. So "r13_irq" needs index 13 in
        // IRQ mode, and "spsr_svc" a negative index in supervisor mode.
        EXPECT_EQ(name.substr(0, bar), slot.index < 0 ? "spsr" : "r" + std::to_string(slot.index)) << name;
        banked.insert(name);
    }
    // Guards against a slot missing altogether, which the loop above would not notice. The usr
    // bank is not in this list because user mode has no spsr.
    for (const char* mode : {"fiq", "svc", "abt", "und", "irq"}) {
        for (const char* reg : {"r13_", "r14_", "spsr_"}) EXPECT_TRUE(banked.contains(reg + std::string(mode))) << reg << mode;
    }
    // FIQ is the one mode with its own r8 to r12; the others share the user registers.
    for (int r = 8; r <= 12; ++r) EXPECT_TRUE(banked.contains("r" + std::to_string(r) + "_fiq")) << r;
    EXPECT_EQ(slots[registerNumber("spsr")].source, RegisterSlot::Source::Spsr);
}

TEST(GdbTargetDescription, TransfersInPiecesThatJoinUpToTheDocument) {
    const std::string& xml = targetDescription();
    for (std::uint32_t piece : {1u, 7u, 100u, 0xffbu}) {
        std::string joined;
        // The first character of each reply says whether more follows ('m') or this is the last
        // piece ('l'), and the rest is document text. With a piece of 7, a reply is at most 8
        // characters long.
        for (std::uint32_t offset = 0;; offset += piece) {
            const std::string reply = xferChunk(xml, offset, piece);
            ASSERT_FALSE(reply.empty());
            ASSERT_LE(reply.size(), piece + 1u);
            joined += reply.substr(1);
            if (reply[0] == 'l') break;
            ASSERT_EQ(reply[0], 'm');
            ASSERT_LT(joined.size(), xml.size()) << "'m' although nothing follows";
        }
        EXPECT_EQ(joined, xml) << piece;
    }
    // Reading at or past the end gives an empty last piece. The second offset also checks for
    // wrap-around: 0xFFFFFFFF + 10 is 9 in 32 bits, which would look like a position inside the
    // document.
    EXPECT_EQ(xferChunk(xml, static_cast<std::uint32_t>(xml.size()), 10), "l");
    EXPECT_EQ(xferChunk(xml, 0xFFFFFFFFu, 10), "l");
}

// Signs, a 0x prefix, an empty string and values over 32 bits are refused, although strtoul and
// its relatives accept some of these. Byte strings need an even number of hex digits.
TEST(GdbCommands, HexHelpersAreStrict) {
    EXPECT_EQ(parseHexNumber("ffffffff"), 0xffffffffu);
    EXPECT_EQ(parseHexNumber("0"), 0u);
    EXPECT_FALSE(parseHexNumber(""));
    EXPECT_FALSE(parseHexNumber("100000000"));
    EXPECT_FALSE(parseHexNumber("-1"));
    EXPECT_FALSE(parseHexNumber("0x1"));
    EXPECT_EQ(hexWordLE(0x12345678), "78563412");
    const std::uint8_t bytes[] = {0x00, 0x7f, 0xff};
    EXPECT_EQ(toHex(bytes, 3), "007fff");
    EXPECT_FALSE(parseHexBytes("abc"));
    EXPECT_FALSE(parseHexBytes("g0"));
}

// Random byte streams, mostly built from pieces of real commands with random
// numbers, escapes, run-length and framing errors: the reader and the parser
// must survive all of them, and what they produce must stay within bounds.
TEST(GdbFuzz, RandomStreamsNeverBreakTheReaderOrParser) {
    // The fixed seed makes each run produce the same streams, so a failure can be repeated.
    std::mt19937 random(20261222);
    const std::vector<std::string> heads = {"g", "G", "p", "P", "m", "M", "c", "s", "Z", "z", "q", "qXfer:features:read:",
                                            "qSupported", "H", "k", "D", "?", "v", "X", "X0c001000,",
                                            "Z2,", "z3,", "Z4,", "qXfer:features:read:target.xml:"};
    const std::string alphabet = "0123456789abcdefABCDEF,:;=#$}*xyz\x03+-";
    // Returns an index from 0 to n - 1; n must not be zero.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // One reader serves all the rounds, so a packet left open by one round runs on into the next,
    // as it can on a real connection.
    PacketReader reader;
    std::vector<PacketEvent> events;
    std::size_t packets = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string payload = heads[pick(heads.size())];
        // Every fiftieth round may add up to 2999 characters, the others up to 39, which keeps the
        // run short while still reaching long packets.
        std::size_t extra = pick(round % 50 == 0 ? 3000 : 40);
        for (std::size_t i = 0; i < extra; ++i)
            payload.push_back(pick(8) == 0 ? static_cast<char>(random()) : alphabet[pick(alphabet.size())]);
        std::string wire;
        // The first 22 characters of the alphabet are the hex digits in both cases, so case 1 has
        // well-formed checksum digits that are usually wrong. The default case overwrites one byte
        // of a good frame, which may hit the '$', the body, the '#' or the checksum.
        switch (pick(4)) {
        case 0: wire = framePacket(payload); break;  // well formed
        case 1: wire = "$" + payload + "#" + std::string(1, alphabet[pick(22)]) + alphabet[pick(22)]; break;
        case 2: wire = payload; break;  // raw noise
        default: {
            wire = framePacket(payload);
            wire[pick(wire.size())] = static_cast<char>(random());
            break;
        }
        }
        // feed appends, so without this the events of earlier rounds would be parsed and counted
        // again.
        events.clear();
        reader.feed(wire, events);
        for (const auto& event : events) {
            if (event.kind != PacketEvent::Kind::Packet) continue;
            ++packets;
            ASSERT_LE(event.payload.size(), kMaxPacketSize);
            Command command = parseCommand(event.payload);
            if (auto* read = std::get_if<ReadMemory>(&command)) {
                ASSERT_LE(read->length, kMaxMemoryTransfer);
            }
            // Hex and binary writes yield the same type, so the first payload character decides
            // which limit applies.
            if (auto* write = std::get_if<WriteMemory>(&command)) {
                // Binary writes are bounded by the packet only.
                ASSERT_LE(write->bytes.size(), event.payload[0] == 'X' ? kMaxPacketSize : kMaxMemoryTransfer);
            }
            if (auto* breakpoint = std::get_if<Breakpoint>(&command)) {
                ASSERT_LE(static_cast<int>(breakpoint->kind), 4);
                // A zero length must have been refused by the parser, so code that handles a
                // breakpoint can count on at least one byte.
                ASSERT_GE(breakpoint->length, 1u);
                ASSERT_LE(breakpoint->length, kMaxMemoryTransfer);
            }
            // The sum is done in size_t because a length of 0xffffffff plus 1 would wrap to 0 in
            // 32 bits.
            if (auto* features = std::get_if<ReadFeatures>(&command)) {
                ASSERT_LE(xferChunk(targetDescription(), features->offset, features->length).size(),
                          std::size_t{features->length} + 1);
            }
            if (auto* reg = std::get_if<ReadRegister>(&command)) {
                ASSERT_LE(reg->number, kMaxRegisterNumber);
            }
            if (auto* reg = std::get_if<WriteRegister>(&command)) {
                ASSERT_LE(reg->number, kMaxRegisterNumber);
            }
            // Sends the error reply back through framing. Three characters means 'E' and two
            // digits, so the code has to fit in one byte. readAll has its own reader, which leaves
            // the state of the shared one untouched.
            if (auto* error = std::get_if<ParseError>(&command)) {
                std::string reply = framePacket(errorReply(error->code));
                auto echoed = readAll(reply);
                ASSERT_EQ(echoed.size(), 1u);
                ASSERT_EQ(echoed[0].kind, PacketEvent::Kind::Packet);
                ASSERT_EQ(echoed[0].payload.size(), 3u);
            }
        }
    }
    // The generator must have exercised the parser, not only the framing errors.
    EXPECT_GT(packets, 40000u);
}

}  // namespace
}  // namespace vuzo::gdb
