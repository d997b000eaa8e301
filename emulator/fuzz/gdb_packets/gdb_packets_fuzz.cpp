// The GDB server's wire layer: the bytes a debugger sends, through the
// packet reader, and every packet through the command parser, which must
// never throw. Each packet read is also framed the way the server frames its
// replies and read back: the two directions must agree on every payload.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "debug/gdb_packets.h"
#include "fuzz_targets.h"

void vuzo::fuzz::fuzzGdbPackets(const std::uint8_t* data, std::size_t size) {
    gdb::PacketReader reader;
    std::vector<gdb::PacketEvent> events;
    reader.feed(std::string_view(reinterpret_cast<const char*>(data), size), events);
    for (const gdb::PacketEvent& event : events) {
        if (event.kind != gdb::PacketEvent::Kind::Packet) continue;
        gdb::parseCommand(event.payload);
        gdb::PacketReader back;
        std::vector<gdb::PacketEvent> again;
        back.feed(gdb::framePacket(event.payload), again);
        if (again.size() != 1 || again[0].kind != gdb::PacketEvent::Kind::Packet || again[0].payload != event.payload)
            std::abort();
    }
}
