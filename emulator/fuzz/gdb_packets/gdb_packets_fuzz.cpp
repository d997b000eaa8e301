// The GDB server's wire layer: the bytes a debugger sends, through the
// packet reader, and every packet through the command parser, which must
// never throw.
#include <string_view>
#include <vector>

#include "debug/gdb_packets.h"
#include "fuzz_targets.h"

void vuzo::fuzz::fuzzGdbPackets(const std::uint8_t* data, std::size_t size) {
    gdb::PacketReader reader;
    std::vector<gdb::PacketEvent> events;
    reader.feed(std::string_view(reinterpret_cast<const char*>(data), size), events);
    for (const gdb::PacketEvent& event : events)
        if (event.kind == gdb::PacketEvent::Kind::Packet) gdb::parseCommand(event.payload);
}
