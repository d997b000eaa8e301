#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <map>
#include <memory>
#include <string>

#include "debug/gdb_packets.h"
#include "debug/gdb_server.h"
#include "debug/target_description.h"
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
        int yes = 1;  // an ack and the next request go out at once, as gdb sends them
        ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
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

TEST_F(GdbServerTest, APortInUseIsRefusedWithTheSystemsReason) {
    GdbServer first(board(), 0);
    const std::string port = std::to_string(first.port());
    try {
        GdbServer second(board(), first.port());
        ADD_FAILURE() << "two servers on port " << port;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "gdb server: cannot listen on 127.0.0.1:" + port + ": Address already in use");
    }
}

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

    EXPECT_EQ(gdb.request("qSupported:swbreak+"), "PacketSize=2000;qXfer:features:read+;ReverseStep+;ReverseContinue+");
    EXPECT_EQ(gdb.request("qAttached"), "1");
    EXPECT_EQ(gdb.request("?"), "S05");
    std::string registers = gdb.request("g");
    ASSERT_EQ(registers.size(), gdb::registerSlots().size() * 8u);
    EXPECT_EQ(wordFromHex(registers, 15), main);
    EXPECT_EQ(wordFromHex(registers, gdb::kCpsrRegister) & 0x1F, 0x13u);  // SVC mode, as the monitor leaves it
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
    // Back over the step, then back to the start of the history (the attach), and forward again.
    EXPECT_EQ(gdb.request("bs"), "S05");
    EXPECT_EQ(gdb.request("pf"), gdb::hexWordLE(keypadInit));
    EXPECT_EQ(gdb.request("p4"), "efbeadde");  // written before the step: still there
    EXPECT_EQ(gdb.request("bc"), "T05replaylog:begin;");
    EXPECT_EQ(gdb.request("pf"), gdb::hexWordLE(main));
    EXPECT_EQ(gdb.request("bs"), "T05replaylog:begin;");
    EXPECT_EQ(gdb.request("c"), "S05");
    EXPECT_EQ(gdb.request("pf"), gdb::hexWordLE(keypadInit));
    EXPECT_EQ(gdb.request("s"), "S05");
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

std::string hexBytes(const std::string& bytes) {
    return gdb::toHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A session on the firmware board stopped at main (SVC mode, IRQ and FIQ
// masked), and a small program of the test's own in free SDRAM: all of it
// one translated block, so a stop that lands on a block boundary instead of
// the instruction after an access cannot pass for right.
class GdbSessionTest : public FirmwareTest {
protected:
    static constexpr std::uint32_t kProgram = 0x0C100000;
    static constexpr std::uint32_t kVariable = kProgram + 0x40;
    static constexpr std::uint32_t kSentinel = 0x5EA7C0DE;
    // Offsets into the program.
    static constexpr std::uint32_t kStore = 0x08, kLoad = 0x10, kByteStore = 0x18, kLoop = 0x1C;
    static constexpr std::uint32_t kTCMPB1 = 0x01D5001C;  // the compare buffer: read back, drives nothing

    void SetUp() override {
        FirmwareTest::SetUp();
        loadProgram(kVariable);
    }
    void TearDown() override {
        if (client_) {
            EXPECT_EQ(client_->request("D"), "OK");
            EXPECT_EQ(session_.get(), GdbServer::End::Detached);
        }
        client_.reset();
        server_.reset();
        FirmwareTest::TearDown();
    }
    // The program accesses `target`: a word store and load, then a byte
    // store to the byte after it, and loops.
    void loadProgram(std::uint32_t target) {
        const std::uint32_t code[] = {
            0xE59F0018,  // ldr r0, [pc, #24]   (the literal below)
            0xE3A01005,  // mov r1, #5
            0xE5801000,  // str r1, [r0]
            0xE2812001,  // add r2, r1, #1
            0xE5903000,  // ldr r3, [r0]
            0xE2834001,  // add r4, r3, #1
            0xE5C01001,  // strb r1, [r0, #1]
            0xEAFFFFFE,  // b .
            target,
        };
        for (std::size_t i = 0; i < std::size(code); ++i)
            board().write32(kProgram + static_cast<std::uint32_t>(i) * 4, code[i]);
    }
    GdbClient& connect() {
        server_ = std::make_unique<GdbServer>(board(), 0);
        session_ = std::async(std::launch::async, [this] { return server_->serveOneClient(); });
        client_ = std::make_unique<GdbClient>(server_->port());
        EXPECT_TRUE(client_->connected());
        EXPECT_EQ(client_->request("qSupported:swbreak+"), "PacketSize=2000;qXfer:features:read+;ReverseStep+;ReverseContinue+");
        return *client_;
    }
    // Puts the program at its start with marked registers and a cleared variable.
    void restart(GdbClient& gdb) {
        ASSERT_EQ(gdb.request("P2=" + gdb::hexWordLE(kSentinel)), "OK");
        ASSERT_EQ(gdb.request("P3=" + gdb::hexWordLE(kSentinel)), "OK");
        ASSERT_EQ(gdb.request("P4=" + gdb::hexWordLE(kSentinel)), "OK");
        ASSERT_EQ(gdb.request("M" + hex8(kVariable) + ",4:00000000"), "OK");
        ASSERT_EQ(gdb.request("Pf=" + gdb::hexWordLE(kProgram)), "OK");
    }
    std::uint32_t reg(GdbClient& gdb, int number) {
        std::string request = "p";  // not "p" + ...: GCC 12 warns falsely (-Wrestrict) on that at -O3
        request += hex8(static_cast<std::uint32_t>(number));
        return wordFromHex(gdb.request(request), 0);
    }

    std::unique_ptr<GdbServer> server_;
    std::future<GdbServer::End> session_;
    std::unique_ptr<GdbClient> client_;
};

TEST_F(GdbSessionTest, WatchpointsStopBeforeTheAccessingInstruction) {
    struct Stop {
        std::string reply;
        std::uint32_t pc;  // offset into the program
    };
    struct Case {
        std::string watch;  // type,address,length
        std::vector<Stop> stops;
    };
    const std::string v = hex8(kVariable);
    const std::vector<Case> cases = {
        {"2," + v + ",4", {{"T05watch:" + v + ";", kStore}, {"T05watch:" + hex8(kVariable + 1) + ";", kByteStore}}},
        {"3," + v + ",4", {{"T05rwatch:" + v + ";", kLoad}}},
        {"4," + v + ",4",
         {{"T05awatch:" + v + ";", kStore},
          {"T05awatch:" + v + ";", kLoad},
          {"T05awatch:" + hex8(kVariable + 1) + ";", kByteStore}}},
        // A word access reaches a watched byte inside it; the stop names that byte.
        {"2," + hex8(kVariable + 2) + ",1", {{"T05watch:" + hex8(kVariable + 2) + ";", kStore}}},
        {"3," + hex8(kVariable + 3) + ",1", {{"T05rwatch:" + hex8(kVariable + 3) + ";", kLoad}}},
        // Next to the variable, but not touched.
        {"4," + hex8(kVariable + 4) + ",4", {}},
        {"4," + hex8(kVariable - 8) + ",8", {}},
    };
    GdbClient& gdb = connect();
    ASSERT_EQ(gdb.request("Z0," + hex8(kProgram + kLoop) + ",4"), "OK");
    // Run once unwatched, so that the watchpoints meet code already translated.
    restart(gdb);
    ASSERT_EQ(gdb.request("c"), "S05");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.watch);
        restart(gdb);
        ASSERT_EQ(gdb.request("Z" + c.watch), "OK");
        // The debugger's own accesses are not the CPU's.
        ASSERT_EQ(gdb.request("m" + v + ",4"), "00000000");
        ASSERT_EQ(gdb.request("M" + v + ",4:00000000"), "OK");
        for (const Stop& stop : c.stops) {
            // Continuing from a stop executes the instruction it stopped before.
            ASSERT_EQ(gdb.request("c"), stop.reply);
            EXPECT_EQ(reg(gdb, 15), kProgram + stop.pc);
            // The accessing instruction has not run; the ones before it have.
            if (stop.pc == kStore) {
                EXPECT_EQ(gdb.request("m" + v + ",4"), "00000000");
                EXPECT_EQ(reg(gdb, 1), 5u);
                EXPECT_EQ(reg(gdb, 2), kSentinel);
            }
            if (stop.pc == kLoad) {
                EXPECT_EQ(reg(gdb, 3), kSentinel);
                EXPECT_EQ(reg(gdb, 4), kSentinel);
                EXPECT_EQ(reg(gdb, 2), 6u);
                EXPECT_EQ(gdb.request("m" + v + ",4"), gdb::hexWordLE(5));
            }
            if (stop.pc == kByteStore) {
                EXPECT_EQ(gdb.request("m" + v + ",4"), gdb::hexWordLE(5));
                EXPECT_EQ(reg(gdb, 4), 6u);
            }
        }
        EXPECT_EQ(gdb.request("c"), "S05");
        EXPECT_EQ(reg(gdb, 15), kProgram + kLoop);
        EXPECT_EQ(gdb.request("m" + v + ",4"), gdb::hexWordLE(0x0505));
        EXPECT_EQ(reg(gdb, 3), 5u);
        EXPECT_EQ(gdb.request("z" + c.watch), "OK");
    }
    // With the watchpoints gone the program runs through.
    restart(gdb);
    EXPECT_EQ(gdb.request("c"), "S05");
    EXPECT_EQ(reg(gdb, 15), kProgram + kLoop);
    EXPECT_EQ(gdb.request("Z2,ffffff00,101"), "E16");  // past the end of the address space
}

TEST_F(GdbSessionTest, WatchpointsOnADeviceRegisterAndWithASingleStep) {
    loadProgram(kTCMPB1);
    GdbClient& gdb = connect();
    const std::string r = hex8(kTCMPB1);
    // The byte store would be a size the register does not take: stop before it.
    ASSERT_EQ(gdb.request("Z0," + hex8(kProgram + kByteStore) + ",4"), "OK");
    restart(gdb);
    ASSERT_EQ(gdb.request("Z2," + r + ",4"), "OK");
    ASSERT_EQ(gdb.request("Z3," + r + ",4"), "OK");
    EXPECT_EQ(gdb.request("c"), "T05watch:" + r + ";");
    EXPECT_EQ(reg(gdb, 15), kProgram + kStore);
    EXPECT_EQ(reg(gdb, 2), kSentinel);
    // A step from the stop executes the store and reports nothing more.
    EXPECT_EQ(gdb.request("s"), "S05");
    EXPECT_EQ(reg(gdb, 15), kProgram + kStore + 4);
    EXPECT_EQ(gdb.request("s"), "S05");  // the add touches nothing
    EXPECT_EQ(reg(gdb, 15), kProgram + kLoad);
    // The step ended before the load without running it: continuing stops there.
    EXPECT_EQ(gdb.request("c"), "T05rwatch:" + r + ";");
    EXPECT_EQ(reg(gdb, 15), kProgram + kLoad);
    EXPECT_EQ(reg(gdb, 3), kSentinel);
    EXPECT_EQ(gdb.request("c"), "S05");
    EXPECT_EQ(reg(gdb, 15), kProgram + kByteStore);
    EXPECT_EQ(reg(gdb, 3), 5u);  // TCMPB1 read back
    EXPECT_EQ(gdb.request("z2," + r + ",4"), "OK");
    EXPECT_EQ(gdb.request("z3," + r + ",4"), "OK");
    EXPECT_EQ(board().reportText(), "");
}

// gdb takes every breakpoint and watchpoint out at a stop and puts them back
// before it resumes, one packet each: with many set, the ones that matter
// still stop the program where they are, inside a block or at its start,
// and the ones taken out no longer do.
TEST_F(GdbSessionTest, ManyBreakpointsAndWatchpointsGoInAndOutOneAtATime) {
    GdbClient& gdb = connect();
    std::vector<std::string> points;
    for (std::uint32_t i = 0; i < 1000; ++i) points.push_back("0," + hex8(0x0C400000 + 8 * i) + ",4");
    for (std::uint32_t i = 0; i < 200; ++i) points.push_back("2," + hex8(0x0C500000 + 16 * i) + ",4");
    points.push_back("0," + hex8(kProgram + kLoad) + ",4");  // inside the program's one block
    points.push_back("0," + hex8(kProgram + kLoop) + ",4");  // a block of its own
    const auto insertAll = [&] {
        for (const std::string& p : points) ASSERT_EQ(gdb.request("Z" + p), "OK") << p;
    };
    const auto removeAll = [&] {
        for (const std::string& p : points) ASSERT_EQ(gdb.request("z" + p), "OK") << p;
    };
    restart(gdb);
    insertAll();
    EXPECT_EQ(gdb.request("c"), "S05");
    EXPECT_EQ(reg(gdb, 15), kProgram + kLoad);
    for (int stop = 0; stop < 3; ++stop) {
        removeAll();
        insertAll();
    }
    EXPECT_EQ(gdb.request("s"), "S05");
    EXPECT_EQ(reg(gdb, 15), kProgram + kLoad + 4);
    EXPECT_EQ(gdb.request("c"), "S05");
    EXPECT_EQ(reg(gdb, 15), kProgram + kLoop);
    // The one inside the block out: the next run goes by it to the loop.
    removeAll();
    points.erase(points.end() - 2);
    insertAll();
    restart(gdb);
    EXPECT_EQ(gdb.request("c"), "S05");
    EXPECT_EQ(reg(gdb, 15), kProgram + kLoop);
    EXPECT_EQ(reg(gdb, 3), 5u);
    removeAll();
    EXPECT_EQ(board().reportText(), "");
}

// A second debugger is not left waiting behind the first: it is told why at
// once, as gdb shows it ("Remote failure reply: E.vuzo-emu: ..."), and
// nothing it sends reaches the board.
TEST_F(GdbSessionTest, ASecondDebuggerIsToldAtOnceAndTheFirstGoesOn) {
    GdbClient& gdb = connect();
    ASSERT_EQ(gdb.request("Z0," + hex8(kProgram + kLoop) + ",4"), "OK");
    restart(gdb);
    {
        GdbClient second(server_->port());
        ASSERT_TRUE(second.connected());
        second.sendRaw(gdb::framePacket("k"));  // a kill that must not reach the board
        EXPECT_EQ(second.next().kind, gdb::PacketEvent::Kind::Ack);
        const gdb::PacketEvent reply = second.next();
        EXPECT_EQ(reply.kind, gdb::PacketEvent::Kind::Packet);
        EXPECT_EQ(reply.payload.rfind("E.vuzo-emu: another debugger is attached to this board", 0), 0u)
            << reply.payload;
        EXPECT_EQ(second.next().payload, "<closed>");
    }
    EXPECT_EQ(gdb.request("c"), "S05");
    EXPECT_EQ(reg(gdb, 15), kProgram + kLoop);
}

// gdb patches code with M and loads it with X: code that has run already,
// and so sits translated in the CPU, must run as newly written.
TEST_F(GdbSessionTest, CodeWrittenByTheDebuggerRunsAsWritten) {
    GdbClient& gdb = connect();
    ASSERT_EQ(gdb.request("Z0," + hex8(kProgram + kLoop) + ",4"), "OK");
    restart(gdb);
    ASSERT_EQ(gdb.request("c"), "S05");
    ASSERT_EQ(gdb.request("m" + hex8(kVariable) + ",4"), gdb::hexWordLE(0x0505));
    EXPECT_EQ(gdb.request("X" + hex8(kProgram) + ",0:"), "OK");  // gdb's probe for X
    // mov r1, #imm: the X cases put each byte that framing escapes into the data.
    for (const auto& [packet, immediate] : std::vector<std::pair<char, std::uint32_t>>{
             {'M', 0x07}, {'X', 0x23}, {'X', 0x24}, {'X', 0x7D}, {'X', 0x2A}, {'M', 0x05}}) {
        SCOPED_TRACE(std::string(1, packet) + " " + std::to_string(immediate));
        const std::uint32_t instruction = 0xE3A01000 | immediate;
        std::string data(4, '\0');
        for (int i = 0; i < 4; ++i) data[i] = static_cast<char>(instruction >> (8 * i));
        const std::string address = hex8(kProgram + 4) + ",4:";
        ASSERT_EQ(gdb.request(packet + address + (packet == 'M' ? hexBytes(data) : data)), "OK");
        EXPECT_EQ(gdb.request("m" + hex8(kProgram + 4) + ",4"), gdb::hexWordLE(instruction));
        restart(gdb);
        ASSERT_EQ(gdb.request("c"), "S05");
        EXPECT_EQ(gdb.request("m" + hex8(kVariable) + ",4"), gdb::hexWordLE(immediate | immediate << 8));
    }
}

// Every mode's bank filled with values of its own, then looked at from each
// mode: the named banked registers never move, the live ones follow the mode.
TEST_F(GdbSessionTest, BankedRegistersOfEveryModeReadAndWriteFromAnyMode) {
    using namespace arm_mode;
    ArmCpu& cpu = board().cpu;
    const std::uint32_t entryCpsr = cpu.cpsr();
    auto bankValue = [](std::uint32_t mode, int index) { return 0x0C700000u + mode * 0x100 + static_cast<std::uint32_t>(index + 1) * 4; };
    const std::uint32_t banks[] = {kSystem, kFiq, kSupervisor, kAbort, kUndefined, kIrq};
    for (std::uint32_t bank : banks) {
        cpu.setCpsr((entryCpsr & ~psr::kModeMask) | bank);
        for (int index = bank == kSystem || bank == kFiq ? 8 : 13; index <= 14; ++index) cpu.setReg(index, bankValue(bank, index));
        if (bank != kSystem) cpu.setSpsr(bankValue(bank, -1));
    }
    cpu.setCpsr(entryCpsr);
    const std::map<std::string, std::uint32_t> suffixes = {{"usr", kSystem}, {"fiq", kFiq}, {"svc", kSupervisor},
                                                           {"abt", kAbort}, {"und", kUndefined}, {"irq", kIrq}};
    GdbClient& gdb = connect();
    const auto slots = gdb::registerSlots();
    for (std::uint32_t mode : {kUser, kSystem, kFiq, kIrq, kSupervisor, kAbort, kUndefined}) {
        SCOPED_TRACE(mode);
        const std::uint32_t status = (entryCpsr & ~psr::kModeMask) | mode;
        ASSERT_EQ(gdb.request("P" + hex8(gdb::kCpsrRegister) + "=" + gdb::hexWordLE(status)), "OK");
        const std::uint32_t own = mode == kUser ? kSystem : mode;  // user and system share a bank
        const std::string all = gdb.request("g");
        ASSERT_EQ(all.size(), slots.size() * 8);
        for (std::size_t n = 0; n < slots.size(); ++n) {
            const std::string name(slots[n].name);
            SCOPED_TRACE(name);
            std::string read = hex8(static_cast<std::uint32_t>(n));
            read.insert(read.begin(), 'p');
            EXPECT_EQ(gdb.request(read), all.substr(n * 8, 8));
            std::uint32_t expected = 0;
            if (const auto bar = name.find('_'); bar != std::string::npos) {
                const int index = name.starts_with("spsr") ? -1 : std::stoi(name.substr(1, bar - 1));
                expected = bankValue(suffixes.at(name.substr(bar + 1)), index);
            } else if (name == "cpsr") {
                expected = status;
            } else if (name == "spsr") {
                expected = own == kSystem ? 0 : bankValue(own, -1);
            } else if (name == "sp" || name == "lr") {
                expected = bankValue(own, name == "sp" ? 13 : 14);
            } else if (n >= 8 && n <= 12) {
                expected = bankValue(mode == kFiq ? kFiq : kSystem, static_cast<int>(n));
            } else {
                continue;  // r0-r7 and pc: not banked
            }
            EXPECT_EQ(wordFromHex(all, n), expected);
        }
        // The spsr of user and system mode does not exist.
        const std::string spsr = hex8(static_cast<std::uint32_t>(gdb::registerNumber("spsr")));
        EXPECT_EQ(gdb.request("P" + spsr + "=" + gdb::hexWordLE(0x10)), own == kSystem ? "E03" : "OK");
        if (own != kSystem) {
            EXPECT_EQ(cpu.bankedReg(own, -1), 0x10u);
            cpu.setBankedReg(own, -1, bankValue(own, -1));
        }
    }

    // Writes reach the bank whatever the mode; a write to the live register
    // of the current mode is a write to its named copy.
    const std::string r13irq = hex8(static_cast<std::uint32_t>(gdb::registerNumber("r13_irq")));
    const std::string r8fiq = hex8(static_cast<std::uint32_t>(gdb::registerNumber("r8_fiq")));
    ASSERT_EQ(gdb.request("P" + hex8(gdb::kCpsrRegister) + "=" + gdb::hexWordLE(entryCpsr)), "OK");
    EXPECT_EQ(gdb.request("P" + r13irq + "=" + gdb::hexWordLE(0x0C7FFA00)), "OK");
    EXPECT_EQ(gdb.request("P" + r8fiq + "=" + gdb::hexWordLE(0x12345678)), "OK");
    EXPECT_EQ(cpu.bankedReg(kIrq, 13), 0x0C7FFA00u);
    EXPECT_EQ(cpu.bankedReg(kFiq, 8), 0x12345678u);
    EXPECT_EQ(reg(gdb, 8), bankValue(kSystem, 8));
    EXPECT_EQ(reg(gdb, 13), bankValue(kSupervisor, 13));
    EXPECT_EQ(gdb.request("Pd=" + gdb::hexWordLE(0x0C7FF000)), "OK");
    EXPECT_EQ(reg(gdb, gdb::registerNumber("r13_svc")), 0x0C7FF000u);

    // G writes what changed: sp edited in the block, r13_svc left as read.
    std::string all = gdb.request("g");
    EXPECT_EQ(gdb.request("G" + all), "OK");
    EXPECT_EQ(gdb.request("g"), all);
    all.replace(13 * 8, 8, gdb::hexWordLE(0x0C7FE000));
    EXPECT_EQ(gdb.request("G" + all), "OK");
    EXPECT_EQ(reg(gdb, 13), 0x0C7FE000u);
    EXPECT_EQ(reg(gdb, gdb::registerNumber("r13_svc")), 0x0C7FE000u);
    EXPECT_EQ(gdb.request("G" + all + "00000000"), "E03");  // more registers than described
    EXPECT_EQ(gdb.request("p" + hex8(static_cast<std::uint32_t>(slots.size()))), "E03");
    EXPECT_EQ(cpu.cpsr(), entryCpsr);
}

TEST_F(GdbSessionTest, TargetDescriptionIsServedInPieces) {
    GdbClient& gdb = connect();
    std::string joined;
    for (std::uint32_t offset = 0;; offset += 0x100) {
        const std::string reply = gdb.request("qXfer:features:read:target.xml:" + hex8(offset) + ",100");
        ASSERT_FALSE(reply.empty());
        joined += reply.substr(1);
        if (reply[0] == 'l') break;
        ASSERT_EQ(reply[0], 'm');
        ASSERT_LT(offset, 0x10000u);
    }
    EXPECT_EQ(joined, gdb::targetDescription());
    EXPECT_EQ(gdb.request("qXfer:features:read:other.xml:0,100"), "E00");
}

}  // namespace
}  // namespace vuzo::testing
