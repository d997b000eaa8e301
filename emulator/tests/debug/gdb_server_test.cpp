#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>

#include "debug/gdb_packets.h"
#include "debug/gdb_server.h"
#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

// A minimal debugger: frames requests, checks the ack and the reply's checksum.
class GdbClient {
public:
    explicit GdbClient(std::uint16_t port) {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~GdbClient() { ::close(socket_); }
    bool connected() const { return connected_; }

    void sendRaw(const std::string& bytes) { ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // The next event from the server.
    gdb::PacketEvent next() {
        while (events_.empty()) {
            char buffer[4096];
            const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
            if (got <= 0) return {gdb::PacketEvent::Kind::Nack, "<closed>"};
            reader_.feed(std::string_view(buffer, static_cast<std::size_t>(got)), events_);
        }
        gdb::PacketEvent event = std::move(events_.front());
        events_.erase(events_.begin());
        return event;
    }

    std::string request(const std::string& payload) {
        sendRaw(gdb::framePacket(payload));
        const auto ack = next();
        EXPECT_EQ(ack.kind, gdb::PacketEvent::Kind::Ack) << payload;
        const auto reply = next();
        EXPECT_EQ(reply.kind, gdb::PacketEvent::Kind::Packet) << payload;
        sendRaw("+");
        return reply.payload;
    }

private:
    int socket_ = -1;
    bool connected_ = false;
    gdb::PacketReader reader_;
    std::vector<gdb::PacketEvent> events_;
};

std::uint32_t wordFromHex(const std::string& text, std::size_t index) {
    auto bytes = gdb::parseHexBytes(text.substr(index * 8, 8));
    return (*bytes)[0] | (*bytes)[1] << 8 | (*bytes)[2] << 16 | std::uint32_t((*bytes)[3]) << 24;
}

std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

class GdbServerTest : public FirmwareTest {};

TEST_F(GdbServerTest, DebuggerReadsStateStopsAtBreakpointsStepsAndInterrupts) {
    const std::uint32_t main = addressOf("main");
    const std::uint32_t keypadInit = addressOf("keypad_init");
    const std::uint32_t lcdInit = addressOf("lcd_init");
    const std::uint32_t firstWordOfMain = board().read32(main);
    const Picos startedAt = board().now();

    GdbServer server(board(), 0);
    auto session = std::async(std::launch::async, [&] { return server.serveOneClient(); });
    GdbClient gdb(server.port());
    ASSERT_TRUE(gdb.connected());

    EXPECT_EQ(gdb.request("qSupported:swbreak+"), "PacketSize=2000");
    EXPECT_EQ(gdb.request("qAttached"), "1");
    EXPECT_EQ(gdb.request("?"), "S05");
    std::string registers = gdb.request("g");
    ASSERT_EQ(registers.size(), (16 + 8 * 3 + 1 + 1) * 8u);
    EXPECT_EQ(wordFromHex(registers, 15), main);
    EXPECT_EQ(wordFromHex(registers, 16 + 8 * 3 + 1) & 0x1F, 0x13u);  // SVC mode, as the monitor leaves it
    EXPECT_EQ(gdb.request("pf"), gdb::hexWordLE(main));
    EXPECT_EQ(gdb.request("m" + hex8(main) + ",4"), gdb::hexWordLE(firstWordOfMain));
    EXPECT_EQ(gdb.request("m0c000000,zz"), "E01");
    EXPECT_EQ(gdb.request("m" + hex8(main) + ",100000"), "E02");
    EXPECT_EQ(gdb.request("p7f"), "E03");
    EXPECT_EQ(gdb.request("vMustReplyEmpty"), "");
    // A corrupted packet is refused with '-' and the session goes on.
    gdb.sendRaw("$g#00");
    EXPECT_EQ(gdb.next().kind, gdb::PacketEvent::Kind::Nack);

    // Writing memory and a register reads back.
    EXPECT_EQ(gdb.request("P4=efbeadde"), "OK");
    EXPECT_EQ(gdb.request("p4"), "efbeadde");

    EXPECT_EQ(gdb.request("Z0," + hex8(keypadInit) + ",4"), "OK");
    EXPECT_EQ(gdb.request("Z1," + hex8(lcdInit) + ",4"), "OK");
    EXPECT_EQ(gdb.request("c"), "S05");
    EXPECT_EQ(gdb.request("pf"), gdb::hexWordLE(keypadInit));
    EXPECT_EQ(gdb.request("s"), "S05");
    EXPECT_EQ(gdb.request("pf"), gdb::hexWordLE(keypadInit + 4));
    // Continuing from a breakpoint runs on to the next one.
    EXPECT_EQ(gdb.request("c"), "S05");
    EXPECT_EQ(gdb.request("pf"), gdb::hexWordLE(lcdInit));
    EXPECT_EQ(gdb.request("z0," + hex8(keypadInit) + ",4"), "OK");
    EXPECT_EQ(gdb.request("z1," + hex8(lcdInit) + ",4"), "OK");

    // Ctrl-C stops a free-running board.
    gdb.sendRaw(gdb::framePacket("c"));
    EXPECT_EQ(gdb.next().kind, gdb::PacketEvent::Kind::Ack);
    ::usleep(100000);
    gdb.sendRaw("\x03");
    const auto stop = gdb.next();
    EXPECT_EQ(stop.payload, "S02");
    gdb.sendRaw("+");
    EXPECT_EQ(gdb.request("D"), "OK");
    EXPECT_EQ(session.get(), GdbServer::End::Detached);

    EXPECT_GT(board().now(), startedAt);
    EXPECT_EQ(board().reportText(), "");
}

}  // namespace
}  // namespace vuzo::testing
