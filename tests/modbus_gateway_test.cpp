// The Modbus TCP gateway seen by real clients on loopback: mbpoll, a client
// that no one here wrote, and libmodbus clients or plain sockets where a
// test needs more control. The register table is the plug-in's own export
// (-g) inside the logger's enclosing items; the values are published by the
// scaling loop, from a fixed raw image that it passes through or under
// full-speed acquisition. The gateway answers values only while a loop
// publishes them.
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exchange_harness.h"
#include "logger_exchange.h"
#include "logger_fixture.h"
#include "files/paths.h"
#include "exchange/memory.h"
#include "test_support.h"
#include "float_bits.h"

namespace {

// ---------------------------------------------------------------------------
// The logger: slots A, B and C present with every channel in use (or the
// given modes), labels L0 to L23, the float flag, and the register table as
// the logger builds it: its enclosing items around the plug-in's export.

void write_logger(bool float_format, const std::vector<int> &modes = std::vector<int>(24, 1)) {
    fixture::slot_settings slots;
    slots.slot(0).slot(1).slot(2);
    for (int n = 0; n < 24; ++n) slots.mode[n / 8][n % 8] = static_cast<unsigned char>(modes[n]);
    fixture::write_slot_settings(slots);
    std::vector<std::string> labels;
    for (int n = 0; n < 24; ++n) labels.push_back("L" + std::to_string(n));
    fixture::write_labels(labels);
    fixture::write_float_flag(float_format ? "1\n" : "0\n");
}

void export_register_table() {
    fixture::write_file(linear::register_table_path,
                        "<SI name = \"RegisterTable\" type = \"list\">\n   <SI name = \"Zones\" type = \"list\">\n");
    const command_result g = run_plugin({"-g"});
    ASSERT_EQ(g.status, 0);
    ASSERT_EQ(g.out, "Generating the file..");
    FILE *f = std::fopen(linear::register_table_path, "a");
    ASSERT_NE(f, nullptr);
    std::fputs("   </SI>\n</SI>\n", f);
    std::fclose(f);
}

// Writes image into the server segment, made first when it is missing.
void write_server_segment(const unsigned char *image) {
    const int id = shmget(linear::server_segment_key, fixture::image_size, IPC_CREAT | 0666);
    ASSERT_GE(id, 0);
    void *at = shmat(id, nullptr, 0);
    ASSERT_NE(at, reinterpret_cast<void *>(-1));
    std::memcpy(at, image, fixture::image_size);
    shmdt(at);
}

// The scaling loop of the test, when one was started (each test runs in a
// process and a sandbox of its own, which ends the loop with it).
pid_t test_loop = -1;

void start_test_loop() {
    test_loop = harness::start_loop("/var/www/loop.log");
    ASSERT_TRUE(harness::attach_server());
}

// Has image published by the scaling loop: with no channel enabled the loop
// passes the raw image through whole. Waits until the server segment holds it.
void publish(const unsigned char *image) {
    ASSERT_TRUE(fixture::open_logger_side());
    fixture::write_t_image(image);
    if (test_loop < 0 || !harness::alive(test_loop)) start_test_loop();
    unsigned char published[fixture::image_size];
    ASSERT_TRUE(harness::wait_until([&] {
        fixture::read_server_image(published);
        return std::memcmp(published, image, sizeof published) == 0;
    })) << read_file("/var/www/loop.log");
}

// ---------------------------------------------------------------------------
// The gateway, started on any free port of 127.0.0.1.

constexpr char gateway_log[] = "/var/www/gateway.log";

struct gateway {
    pid_t pid = -1;
    int port = 0;

    // descriptor_limit > 0: started under that limit of open files.
    void start(int descriptor_limit = 0) {
        const std::string exe = build_dir() + "/../host/modbus-gateway";
        pid = descriptor_limit > 0
                  ? start_background({"sh", "-c", "ulimit -n " + std::to_string(descriptor_limit) + " && exec \"$0\" --port 0", exe},
                                     gateway_log)
                  : start_background({exe, "--port", "0"}, gateway_log);
        std::smatch m;
        const std::regex served("served on 127[.]0[.]0[.]1:([0-9]+)");
        ASSERT_TRUE(harness::wait_until([&] {
            const std::string log = read_file(gateway_log);
            if (!std::regex_search(log, m, served)) return !harness::alive(pid) ? true : false;
            port = std::stoi(m[1]);
            return true;
        })) << read_file(gateway_log);
        ASSERT_NE(port, 0) << read_file(gateway_log);
    }
    // SIGTERM; returns the counts line the gateway prints as it ends.
    // A gateway that does not end within 5 s is killed, and the test fails.
    std::string stop() {
        if (pid < 0) return "";
        kill(pid, SIGTERM);
        int st = 0;
        const bool ended = harness::wait_until([&] { return waitpid(pid, &st, WNOHANG) == pid; }, 5.0);
        if (!ended) kill_and_reap(pid);
        pid = -1;
        EXPECT_TRUE(ended && WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(gateway_log);
        const std::string log = read_file(gateway_log);
        const auto at = log.rfind("modbus-gateway: ");
        return at == std::string::npos ? log : log.substr(at);
    }
    ~gateway() {
        if (pid > 0) kill_and_reap(pid);
    }
};

// ---------------------------------------------------------------------------
// Clients.

// mbpoll reading count values of type (e.g. "3:float", "4:hex") from
// register first, once. Values by register number, as mbpoll prints them
// (a 16-bit register above 32767 as "65535 (-1)").
std::map<int, std::string> mbpoll_read(int port, int first, int count, const char *type, std::string *err = nullptr) {
    const command_result r = run_command({"mbpoll", "-m", "tcp", "-p", std::to_string(port), "-a", "1", "-r",
                                          std::to_string(first), "-c", std::to_string(count), "-t", type, "-1",
                                          "-o", "2", "127.0.0.1"});
    if (err) *err = r.err;
    std::map<int, std::string> values;
    const std::regex line(R"(^\[([0-9]+)\]:\s+(.*\S)\s*$)");
    std::smatch m;
    size_t from = 0;
    for (size_t to; (to = r.out.find('\n', from)) != std::string::npos; from = to + 1) {
        const std::string l = r.out.substr(from, to - from);
        if (std::regex_match(l, m, line)) values[std::stoi(m[1])] = m[2];
    }
    return values;
}

// The signed reading of mbpoll's 16-bit register text.
std::string signed_reading(const std::string &shown) {
    const auto open = shown.find(" (");
    return open == std::string::npos ? shown : shown.substr(open + 2, shown.size() - open - 3);
}

// A libmodbus client connected to the gateway, with a 2 s answer timeout.
struct mb_client {
    modbus_t *ctx = nullptr;
    explicit mb_client(int port) {
        ctx = modbus_new_tcp("127.0.0.1", port);
        if (ctx == nullptr) return;
        modbus_set_response_timeout(ctx, 2, 0);
        if (modbus_connect(ctx) != 0) {
            modbus_free(ctx);
            ctx = nullptr;
        }
    }
    ~mb_client() {
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }
};

// A plain TCP connection for frames that no Modbus library would send.
int connect_raw(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    timeval tv = {6, 0};  // longer than the gateway's time for a whole frame
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

using bytes = std::vector<unsigned char>;

bytes frame(uint16_t tid, const bytes &pdu, uint8_t unit = 1) {
    const size_t length = pdu.size() + 1;
    bytes f;
    f.reserve(6 + length);
    for (unsigned v : {unsigned(tid >> 8), unsigned(tid & 0xFF), 0u, 0u, unsigned(length >> 8), unsigned(length & 0xFF), unsigned{unit}})
        f.push_back(static_cast<unsigned char>(v));
    for (unsigned char b : pdu) f.push_back(b);
    return f;
}

bool send_bytes(int fd, const bytes &b) {
    return send(fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
}

// What the server sends back before it stops sending for the receive time
// or closes; *closed tells whether it closed. Reads until want bytes when want > 0.
bytes receive(int fd, size_t want, bool *closed = nullptr) {
    bytes got;
    unsigned char buf[512];
    if (closed) *closed = false;
    while (want == 0 || got.size() < want) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // A close with our request unread arrives as a reset.
        if ((n == 0 || (n < 0 && errno == ECONNRESET)) && closed) *closed = true;
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

// Connects count clients that each get their request answered, kept open
// in held; false at the first that is not served.
bool hold_served_clients(int port, int count, const bytes &request, const bytes &answer, std::vector<int> *held) {
    for (int i = 0; i < count; ++i) {
        const int fd = connect_raw(port);
        if (fd < 0) return false;
        held->push_back(fd);
        if (!send_bytes(fd, request) || receive(fd, answer.size()) != answer) {
            ADD_FAILURE() << "client " << i << " not served";
            return false;
        }
    }
    return true;
}

// Whether a client connecting now gets its request answered in full.
bool newcomer_served(int port, const bytes &request, const bytes &answer) {
    const int fd = connect_raw(port);
    const bool served = send_bytes(fd, request) && receive(fd, answer.size()) == answer;
    close(fd);
    return served;
}

uint16_t word_at(const unsigned char *image, int offset) {
    return static_cast<uint16_t>(image[offset] << 8 | image[offset + 1]);
}

// The values viewer's value text of each slot channel, by its label L<n>.
std::map<int, std::string> viewer_values() {
    const command_result v = run_plugin({"-v"});
    EXPECT_EQ(v.status, 0);
    std::map<int, std::string> values;
    const std::regex row(R"(<b>CH[1-8]</b></center></td><td><center>L([0-9]+)</center></td><td><center><span class="standard_red">([^<]*)</span>)");
    for (auto it = std::sregex_iterator(v.out.begin(), v.out.end(), row); it != std::sregex_iterator(); ++it)
        values[std::stoi((*it)[1])] = (*it)[2];
    return values;
}

float float_of_words(uint16_t low, uint16_t high) { return from_bits(uint32_t{high} << 16 | low); }

// ---------------------------------------------------------------------------
// (a) Values by the exported map equal the values viewer's.

// Float cells: values that the viewer's %f and mbpoll's shorter form both
// print exactly; the hex read below checks every bit.
const float slot_floats[24] = {0.0f,   1.0f,    -2.0f,   10.0f,     0.25f,   -1234.5f, 65535.0f,  3.125f,
                               -7.125f, 100.5f, 2047.75f, 0.015625f, -0.5f,   4.0f,     20.0f,     99999.0f,
                               -99999.0f, 12.5f, 1e-3f,  -32768.0f, 32767.0f, 0.75f,    1500.25f, -0.0f};

TEST(ModbusGateway, FloatChannelsReadByTheExportedMapEqualTheViewersValues) {
    write_logger(true);
    export_register_table();
    unsigned char image[fixture::image_size];
    for (int i = 0; i < fixture::image_size; ++i) image[i] = static_cast<unsigned char>(i * 13 + 5);
    for (int n = 0; n < 24; ++n) fixture::put_float_cell(image + fixture::channel_cell(n), slot_floats[n]);
    publish(image);
    const std::map<int, std::string> shown = viewer_values();
    ASSERT_EQ(shown.size(), 24u);

    gateway gw;
    gw.start();
    // Every channel alone, by function 4 and by function 3: registers
    // 2n + 7 and 2n + 8, low-order word first (mbpoll's default order).
    for (int n = 0; n < 24; ++n) {
        const int reg = 2 * n + 7;
        for (const char *type : {"3:float", "4:float"}) {
            const auto got = mbpoll_read(gw.port, reg, 1, type);
            ASSERT_EQ(got.count(reg), 1u) << "channel " << n << " " << type;
            EXPECT_EQ(std::strtof(got.at(reg).c_str(), nullptr), std::strtof(shown.at(n).c_str(), nullptr))
                << "channel " << n << " " << type << ": mbpoll " << got.at(reg) << ", viewer " << shown.at(n);
        }
    }
    // All 54 registers in one read, as 16-bit words: each pair, low-order
    // word first, gives the viewer's text under its %f; the leading six are
    // bytes 0-11 of the image.
    const auto words = mbpoll_read(gw.port, 1, 54, "3:hex");
    ASSERT_EQ(words.size(), 54u);
    auto word = [&](int reg) { return static_cast<uint16_t>(std::stoul(words.at(reg), nullptr, 16)); };
    for (int r = 1; r <= 6; ++r) EXPECT_EQ(word(r), word_at(image, 2 * (r - 1))) << "register " << r;
    for (int n = 0; n < 24; ++n)
        EXPECT_EQ(fmt("%f", float_of_words(word(2 * n + 7), word(2 * n + 8))), shown.at(n)) << "channel " << n;
    gw.stop();
}

TEST(ModbusGateway, IntegerChannelsReadByTheExportedMapEqualTheViewersValues) {
    write_logger(false);
    export_register_table();
    const int slot_ints[24] = {0,    1,     -1,    -2,   32767, -32768, 4095, -4095, 100,  -100,  12345, -12345,
                               256,  -256,  255,   -255, 7,     -7,     1000, 2000,  3000, -3000, 16384, -16385};
    unsigned char image[fixture::image_size];
    for (int i = 0; i < fixture::image_size; ++i) image[i] = static_cast<unsigned char>(i * 13 + 5);
    // Bytes 2-3 of each cell are the logger's and belong to no register.
    for (int n = 0; n < 24; ++n) fixture::put_int_cell(image + fixture::channel_cell(n), slot_ints[n]);
    publish(image);
    const std::map<int, std::string> shown = viewer_values();
    ASSERT_EQ(shown.size(), 24u);

    gateway gw;
    gw.start();
    // Register n + 4 per channel, mbpoll's signed 16-bit reading.
    for (int n = 0; n < 24; ++n) {
        for (const char *type : {"3", "4"}) {
            const auto got = mbpoll_read(gw.port, n + 4, 1, type);
            ASSERT_EQ(got.count(n + 4), 1u) << "channel " << n;
            EXPECT_EQ(signed_reading(got.at(n + 4)), shown.at(n)) << "channel " << n << " function " << type;
        }
    }
    // One read of all 27: the three leading cells, then the channels.
    const auto words = mbpoll_read(gw.port, 1, 27, "3:hex");
    ASSERT_EQ(words.size(), 27u);
    for (int r = 1; r <= 27; ++r)
        EXPECT_EQ(std::stoul(words.at(r), nullptr, 16), word_at(image, 4 * (r - 1))) << "register " << r;
    gw.stop();
}

// ---------------------------------------------------------------------------
// (b) Refusals, garbage and many clients.

// Slot A channels 1-4 and slot C in use: zones 1-14 and 39-54 (float).
std::vector<int> a1_to_a4_and_c() {
    std::vector<int> m(24, 0);
    for (int n : {0, 1, 2, 3, 16, 17, 18, 19, 20, 21, 22, 23}) m[n] = 1;
    return m;
}

void two_zone_logger(unsigned char *image) {
    write_logger(true, a1_to_a4_and_c());
    export_register_table();
    for (int i = 0; i < fixture::image_size; ++i) image[i] = static_cast<unsigned char>(i * 29 + 1);
    publish(image);
}

TEST(ModbusGateway, OutOfZoneReadsAndEveryOtherFunctionGetTheirExceptions) {
    unsigned char image[fixture::image_size];
    two_zone_logger(image);
    gateway gw;
    gw.start();
    mb_client c(gw.port);
    ASSERT_NE(c.ctx, nullptr);
    uint16_t regs[125];

    // Reads by protocol address (register - 1); a read must lie wholly in
    // zones, which may touch.
    struct read_case {
        int function, address, count;
        bool answered;
    };
    const read_case reads[] = {
        {4, 0, 14, true},   {3, 38, 16, true},  {4, 13, 1, true},   {4, 38, 1, true},  {4, 14, 1, false},
        {3, 13, 2, false},  {4, 37, 2, false},  {4, 53, 2, false},  {3, 54, 1, false}, {4, 0, 54, false},
        {3, 999, 1, false}, {4, 1000, 1, false}, {4, 65535, 1, false},
    };
    for (const read_case &r : reads) {
        errno = 0;
        const int got = r.function == 3 ? modbus_read_registers(c.ctx, r.address, r.count, regs)
                                        : modbus_read_input_registers(c.ctx, r.address, r.count, regs);
        if (r.answered) {
            ASSERT_EQ(got, r.count) << r.function << "@" << r.address << ": " << modbus_strerror(errno);
            for (int i = 0; i < r.count; ++i) EXPECT_EQ(regs[i], word_at(image, 2 * (r.address + i)));
        } else {
            EXPECT_EQ(got, -1) << r.function << "@" << r.address;
            EXPECT_EQ(errno, EMBXILADD) << r.function << "@" << r.address << ": " << modbus_strerror(errno);
        }
    }

    // Writes and every other function, at registers inside a zone.
    uint8_t bits[8];
    const uint16_t values[2] = {1, 2};
    const struct {
        const char *what;
        int rc;
    } others[] = {
        {"write single register (6)", modbus_write_register(c.ctx, 6, 0x1234)},
        {"write multiple registers (16)", modbus_write_registers(c.ctx, 6, 2, values)},
        {"mask write register (22)", modbus_mask_write_register(c.ctx, 6, 0xFF00, 0x00FF)},
        {"read/write registers (23)", modbus_write_and_read_registers(c.ctx, 6, 2, values, 6, 2, regs)},
        {"read coils (1)", modbus_read_bits(c.ctx, 0, 8, bits)},
        {"read discrete inputs (2)", modbus_read_input_bits(c.ctx, 0, 8, bits)},
        {"write single coil (5)", modbus_write_bit(c.ctx, 0, 1)},
        {"write multiple coils (15)", modbus_write_bits(c.ctx, 0, 8, bits)},
    };
    for (const auto &o : others) EXPECT_EQ(o.rc, -1) << o.what;
    // (errno is that of the last call; each is checked on raw frames below)
    EXPECT_EQ(errno, EMBXILFUN);

    // The same and the malformed ones as raw frames: exact answers, on one
    // connection that stays open throughout.
    const int fd = connect_raw(gw.port);
    ASSERT_GE(fd, 0);
    const struct {
        const char *what;
        bytes pdu;
        bytes answer_pdu;
    } frames[] = {
        {"write single register", {6, 0, 6, 0x12, 0x34}, {0x86, 1}},
        {"write multiple registers", {16, 0, 6, 0, 1, 2, 0, 1}, {0x90, 1}},
        {"read coils", {1, 0, 0, 0, 8}, {0x81, 1}},
        {"write single coil", {5, 0, 0, 0xFF, 0}, {0x85, 1}},
        {"report server id", {17}, {0x91, 1}},
        {"encapsulated interface", {43, 14, 1, 0}, {0xAB, 1}},
        {"count 0", {4, 0, 0, 0, 0}, {0x84, 3}},
        {"count 126", {3, 0, 0, 0, 126}, {0x83, 3}},
        {"count 65535 from address 0", {4, 0, 0, 0xFF, 0xFF}, {0x84, 3}},
        {"read without its count", {4, 0, 0}, {0x84, 3}},
        {"read with a byte too many", {3, 0, 0, 0, 1, 0}, {0x83, 3}},
        {"out of zone", {4, 0, 14, 0, 1}, {0x84, 2}},
    };
    uint16_t tid = 100;
    for (const auto &f : frames) {
        ++tid;
        ASSERT_TRUE(send_bytes(fd, frame(tid, f.pdu))) << f.what;
        const bytes want = frame(tid, f.answer_pdu);
        EXPECT_EQ(receive(fd, want.size()), want) << f.what;
    }
    // Still served, whatever unit it names.
    ASSERT_TRUE(send_bytes(fd, frame(7, {4, 0, 6, 0, 2}, 0xFF)));
    EXPECT_EQ(receive(fd, 13), frame(7, {4, 4, image[12], image[13], image[14], image[15]}, 0xFF));
    close(fd);

    // The image was not written.
    ASSERT_EQ(modbus_read_input_registers(c.ctx, 6, 2, regs), 2);
    EXPECT_EQ(regs[0], word_at(image, 12));

    // mbpoll's view of the same refusals.
    std::string err;
    EXPECT_TRUE(mbpoll_read(gw.port, 15, 1, "3", &err).empty());
    EXPECT_NE(err.find("Illegal data address"), std::string::npos) << err;
    const command_result w = run_command({"mbpoll", "-m", "tcp", "-p", std::to_string(gw.port), "-a", "1", "-r",
                                          "7", "-t", "4", "-1", "-o", "2", "127.0.0.1", "--", "5"});
    EXPECT_NE(w.err.find("Illegal function"), std::string::npos) << w.out << w.err;
    gw.stop();
}

TEST(ModbusGateway, GarbageAndHalfFramesFromOneClientStopNoneOfTwentyReaders) {
    unsigned char image[fixture::image_size];
    two_zone_logger(image);
    gateway gw;
    gw.start();

    // Connections that hold a half frame, open, during the whole run.
    std::vector<int> halves;
    for (const bytes &half : {bytes{0, 1, 0}, frame(2, {4, 0, 0, 0, 14}), bytes{0, 3, 0, 0, 0, 6, 1, 4, 0}}) {
        const int fd = connect_raw(gw.port);
        ASSERT_GE(fd, 0);
        const size_t cut = half.size() > 8 ? 7 : half.size();
        ASSERT_TRUE(send_bytes(fd, bytes(half.begin(), half.begin() + static_cast<long>(cut))));
        halves.push_back(fd);
    }

    constexpr int readers = 20, reads_each = 300;
    std::atomic<bool> done{false};
    std::atomic<long> requests{0}, answers{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < readers; ++t) {
        threads.emplace_back([&, t] {
            mb_client c(gw.port);
            if (c.ctx == nullptr) return;
            uint16_t regs[16];
            for (int i = 0; i < reads_each; ++i) {
                const int address = (i + t) % 2 ? 0 : 38;  // either zone
                const int count = address == 0 ? 14 : 16;
                ++requests;
                // A reader that was not answered in time gives up.
                if (modbus_read_input_registers(c.ctx, address, count, regs) != count) break;
                ++answers;
                for (int k = 0; k < count; ++k)
                    if (regs[k] != word_at(image, 2 * (address + k))) ++wrong;
            }
        });
    }

    // Meanwhile, one client after another that sends what no server should
    // have to read: framing it cannot follow (closed), garbage inside good
    // framing (answered), half frames abandoned, frames cut at every byte.
    long garbage_connections = 0, garbage_left_open = 0;
    std::thread garbage([&] {
        unsigned seed = 12345;
        auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
        while (!done) {
            const int fd = connect_raw(gw.port);
            if (fd < 0) continue;
            ++garbage_connections;
            bytes b;
            switch (garbage_connections % 4) {
                case 0:  // random bytes
                    for (unsigned i = 0, n = 1 + rnd() % 200; i < n; ++i) b.push_back(static_cast<unsigned char>(rnd()));
                    break;
                case 1:  // good framing, random function and data
                    b = frame(1, {static_cast<unsigned char>(1 + rnd() % 0x7F), static_cast<unsigned char>(rnd()),
                                  static_cast<unsigned char>(rnd())});
                    break;
                case 2:  // a request cut short, then gone
                    b = frame(1, {4, 0, 0, 0, 14});
                    b.resize(1 + rnd() % (b.size() - 1));
                    break;
                default:  // a header claiming a long frame, never sent
                    b = {0, 1, 0, 0, 0, 254, 1, 3};
                    break;
            }
            // One connection at a time: the next once the gateway has
            // closed this one (at once, or at the end of its input).
            send_bytes(fd, b);
            shutdown(fd, SHUT_WR);
            bool closed = false;
            receive(fd, 0, &closed);
            if (!closed) ++garbage_left_open;
            close(fd);
        }
    });
    for (auto &t : threads) t.join();
    done = true;
    garbage.join();

    EXPECT_EQ(answers.load(), long{readers} * reads_each);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(garbage_connections, 20);
    EXPECT_EQ(garbage_left_open, 0);
    // The half frames are closed once the time for a whole frame is over.
    for (int fd : halves) {
        bool closed = false;
        receive(fd, 0, &closed);
        EXPECT_TRUE(closed);
        close(fd);
    }
    const std::string counts = gw.stop();
    std::printf("%ld readers' requests, %ld answered; %ld garbage connections; %s", requests.load(), answers.load(),
                garbage_connections, counts.c_str());
}

TEST(ModbusGateway, ClientsBeyondTheBoundAreClosedAtOnceAndAPlaceFreedIsTakenAgain) {
    unsigned char image[fixture::image_size];
    two_zone_logger(image);
    gateway gw;
    gw.start();
    constexpr int bound = 32;  // the gateway's max_clients
    const bytes request = frame(1, {4, 0, 6, 0, 1});
    const bytes answer = frame(1, {4, 2, image[12], image[13]});
    std::vector<int> held;
    ASSERT_TRUE(hold_served_clients(gw.port, bound, request, answer, &held));
    // Every held one was heard from just now: further clients connect, are
    // closed without a byte, and the held ones are still served.
    for (int i = 0; i < 4; ++i) {
        const int fd = connect_raw(gw.port);
        ASSERT_GE(fd, 0);
        bool closed = false;
        send_bytes(fd, request);
        EXPECT_TRUE(receive(fd, 0, &closed).empty());
        EXPECT_TRUE(closed) << "client " << bound + i;
        close(fd);
    }
    for (int fd : held) {
        ASSERT_TRUE(send_bytes(fd, request));
        EXPECT_EQ(receive(fd, answer.size()), answer);
    }
    // One leaves: a newcomer is served (once the gateway has seen it go).
    close(held.back());
    held.pop_back();
    EXPECT_TRUE(harness::wait_until([&] { return newcomer_served(gw.port, request, answer); }));
    for (int fd : held) close(fd);
    const std::string counts = gw.stop();
    EXPECT_NE(counts.find("4 refused"), std::string::npos) << counts;
    std::printf("%s", counts.c_str());
}

// ---------------------------------------------------------------------------
// (c) Under full-speed acquisition with the scaling loop running, every
// answer comes from one published image.

TEST(ModbusGateway, EveryAnswerUnderFullSpeedAcquisitionComesFromOneImage) {
    write_logger(true);
    export_register_table();
    // Even channels scaled onto 1000 + 2x (exact for the sequence's values,
    // multiples of 0.25 below 2048); odd ones pass through.
    fixture::linear_settings settings;
    for (int n = 0; n < 24; n += 2) settings.channel(n, 0, 1, 1000, 1002);
    fixture::write_settings(settings);
    const fixture::cell_forms forms = fixture::forms_from_logger_files();
    auto expected = [&](uint32_t seq, unsigned char *image) {
        fixture::sequence_image(seq, forms, image);
        for (int n = 0; n < 24; n += 2)
            fixture::put_float_cell(image + fixture::channel_cell(n), 1000.0f + 2.0f * fixture::sequence_float(seq, n));
    };

    ASSERT_TRUE(fixture::open_logger_side());
    const pid_t acquire = start_background({build_dir() + "/../host/acquire", "--sequence", "--start", "1"});
    const pid_t loop = harness::start_loop("/var/www/loop.log");
    ASSERT_TRUE(harness::attach_server());
    unsigned char published[fixture::image_size];
    ASSERT_TRUE(harness::wait_until([&] {
        fixture::read_server_image(published);
        return fixture::sequence_number(published) != 0;
    }));
    gateway gw;
    gw.start();

    // Four clients, each reading registers 1-54 (the image number in bytes
    // 0-3, then every slot channel) and single channels' pairs.
    constexpr int clients = 4;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::atomic<long> answers{0}, failed{0}, mixed{0}, pairs{0}, pairs_unknown{0};
    std::vector<std::set<uint32_t>> seen(clients);
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            mb_client c(gw.port);
            if (c.ctx == nullptr) {
                ++failed;
                return;
            }
            uint16_t regs[54];
            unsigned char want[fixture::image_size];
            for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
                if (i % 2 == 0) {
                    if (modbus_read_input_registers(c.ctx, 0, 54, regs) != 54) {
                        ++failed;
                        continue;
                    }
                    ++answers;
                    const uint32_t seq = uint32_t{regs[0]} << 16 | regs[1];
                    seen[t].insert(seq);
                    expected(seq, want);
                    for (int r = 0; r < 54; ++r)
                        if (regs[r] != word_at(want, 2 * r)) {
                            ++mixed;
                            break;
                        }
                } else {
                    // One channel's two registers alone: its value must be
                    // that channel's in some image (raw values repeat every
                    // 8192 images, so all of them are known).
                    const int n = (i / 2 + t) % 24;
                    if (modbus_read_registers(c.ctx, 2 * n + 6, 2, regs) != 2) {
                        ++failed;
                        continue;
                    }
                    ++pairs;
                    const float v = float_of_words(regs[0], regs[1]);
                    const float raw = n % 2 == 0 ? (v - 1000.0f) / 2.0f : v;
                    const float steps = raw * 4.0f;
                    if (!(raw >= 0.0f && raw < 2048.0f && steps == static_cast<float>(static_cast<int>(steps))))
                        ++pairs_unknown;
                }
            }
        });
    }
    for (auto &th : threads) th.join();
    const std::string counts = gw.stop();
    kill_and_reap(loop);
    kill_and_reap(acquire);

    std::set<uint32_t> all;
    for (const auto &s : seen) all.insert(s.begin(), s.end());
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(pairs_unknown.load(), 0);
    EXPECT_GT(answers.load(), 100);
    // The reads raced the publication: many images were seen.
    EXPECT_GT(all.size(), 50u);
    std::printf("%ld whole reads from %zu distinct images, %ld mixed; %ld single-channel pairs, %ld unknown; %s",
                answers.load(), all.size(), mixed.load(), pairs.load(), pairs_unknown.load(), counts.c_str());
}

// ---------------------------------------------------------------------------
// (d) Values that no scaling loop publishes are answered as a gateway's
// target that failed to respond, whoever else uses the lock meanwhile.

using seconds_since = std::chrono::duration<double>;

// What mbpoll gets for one read of Slot A CH1 (registers 7-8): "value",
// "0x0B" (libmodbus's text of the gateway-target exception), "4" or what it
// printed.
std::string mbpoll_outcome(int port) {
    std::string err;
    const auto got = mbpoll_read(port, 7, 1, "3:float", &err);
    if (got.count(7)) return "value";
    if (err.find("Target device failed to respond") != std::string::npos) return "0x0B";
    if (err.find("Slave device or server failure") != std::string::npos) return "4";
    return err;
}

// Reads with mbpoll one after the other until one gets want, at most for
// most seconds. The time, from since, at which that answer came (< 0 when
// none did); each answer seen on the way is added to seen with the times
// of its first and last reading.
double first_outcome(int port, const std::string &want, std::chrono::steady_clock::time_point since, double most,
                     std::string *seen) {
    std::string last;
    for (double first_at = 0, last_at = 0;;) {
        const std::string got = mbpoll_outcome(port);
        const double at = seconds_since(std::chrono::steady_clock::now() - since).count();
        if (got != last) {
            if (!last.empty()) *seen += fmt(" %s %.2f-%.2f s,", last.c_str(), first_at, last_at);
            first_at = at;
        }
        last = got;
        last_at = at;
        if (got == want) {
            *seen += fmt(" %s at %.2f s;", got.c_str(), at);
            return at;
        }
        if (at > most) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(ModbusGateway, ALoopKilledStoppedOrRestartedIsSeenByEveryClientWithinASecond) {
    unsigned char image[fixture::image_size];
    two_zone_logger(image);
    const pid_t first_loop = test_loop;
    gateway gw;
    gw.start();
    // A values viewer every 0.5 s throughout, each operating on the lock.
    std::atomic<bool> done{false};
    std::atomic<int> viewers{0}, viewers_failed{0};
    std::thread viewer([&] {
        while (!done) {
            if (run_plugin({"-v"}).status != 0) ++viewers_failed;
            ++viewers;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    using clock = std::chrono::steady_clock;
    std::string seen;
    EXPECT_EQ(mbpoll_outcome(gw.port), "value");

    // Stopped: values for about a second, then 0x0B until it goes on.
    ASSERT_EQ(kill(first_loop, SIGSTOP), 0);
    auto t = clock::now();
    seen += " stopped:";
    const double stopped_stale = first_outcome(gw.port, "0x0B", t, 4.0, &seen);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(mbpoll_outcome(gw.port), "0x0B");
    ASSERT_EQ(kill(first_loop, SIGCONT), 0);
    t = clock::now();
    seen += " continued:";
    const double continued_live = first_outcome(gw.port, "value", t, 4.0, &seen);

    // Killed (and left unreaped for a while, as a zombie): 0x0B, and so it
    // stays while viewers come and go.
    ASSERT_EQ(kill(first_loop, SIGKILL), 0);
    t = clock::now();
    seen += " killed:";
    const double killed_stale = first_outcome(gw.port, "0x0B", t, 4.0, &seen);
    int st = 0;
    ASSERT_EQ(waitpid(first_loop, &st, 0), first_loop);
    int still_stale = 0, reads_dead = 0;
    for (const auto until = clock::now() + std::chrono::seconds(2); clock::now() < until; ++reads_dead) {
        if (mbpoll_outcome(gw.port) == "0x0B") ++still_stale;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // Started again: values again.
    t = clock::now();
    start_test_loop();
    seen += " restarted:";
    const double restarted_live = first_outcome(gw.port, "value", t, 4.0, &seen);
    done = true;
    viewer.join();
    const std::string counts = gw.stop();

    EXPECT_GE(stopped_stale, 0.9);
    EXPECT_LE(stopped_stale, 2.0);
    EXPECT_GE(continued_live, 0.0);
    EXPECT_LE(continued_live, 1.0);
    EXPECT_GE(killed_stale, 0.9);
    EXPECT_LE(killed_stale, 2.0);
    EXPECT_EQ(still_stale, reads_dead);
    EXPECT_GE(restarted_live, 0.0);
    EXPECT_LE(restarted_live, 2.0);
    EXPECT_GE(viewers.load(), 10);
    EXPECT_EQ(viewers_failed.load(), 0);
    std::printf("mbpoll's answers, seconds after each change:%s\n%d reads while dead, %d viewers; %s", seen.c_str(),
                reads_dead, viewers.load(), counts.c_str());
}

// ---------------------------------------------------------------------------
// (e) No client stalls the others or keeps the places taken; the gateway
// outlives the loop's segment and the lock; a table it cannot read is
// refused at start.

bytes frames_of(const std::vector<bytes> &frames) {
    bytes all;
    for (const bytes &f : frames) all.insert(all.end(), f.begin(), f.end());
    return all;
}

TEST(ModbusGateway, ABadCountIsAnsweredAtOnceAndTheRequestsBehindItToo) {
    unsigned char image[fixture::image_size];
    two_zone_logger(image);
    gateway gw;
    gw.start();
    const bytes good = frame(2, {4, 0, 6, 0, 1});
    const bytes good_answer = frame(2, {4, 2, image[12], image[13]});
    // A good request sent while the gateway deals with a bad count on the
    // same connection is answered after it.
    for (const bytes &bad_pdu : {bytes{4, 0, 6, 0, 0}, bytes{3, 0, 6, 0, 126}, bytes{4, 0, 6, 0xFF, 0xFF}}) {
        const int fd = connect_raw(gw.port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_bytes(fd, frame(1, bad_pdu)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(send_bytes(fd, good));
        const bytes refusal = frame(1, {static_cast<unsigned char>(bad_pdu[0] | 0x80), 3});
        EXPECT_EQ(receive(fd, refusal.size() + good_answer.size()), frames_of({refusal, good_answer}))
            << "count " << (bad_pdu[3] << 8 | bad_pdu[4]);
        close(fd);
    }
    // Twenty bad counts in one segment hold up no other client: its read is
    // answered within its 2 s timeout, and each bad count gets its answer.
    std::vector<bytes> burst, refusals;
    for (uint16_t t = 1; t <= 20; ++t) {
        burst.push_back(frame(t, {4, 0, 6, 0, 0}));
        refusals.push_back(frame(t, {0x84, 3}));
    }
    mb_client other(gw.port);
    ASSERT_NE(other.ctx, nullptr);
    const int bad = connect_raw(gw.port);
    ASSERT_GE(bad, 0);
    ASSERT_TRUE(send_bytes(bad, frames_of(burst)));
    uint16_t reg = 0;
    EXPECT_EQ(modbus_read_input_registers(other.ctx, 6, 1, &reg), 1) << modbus_strerror(errno);
    EXPECT_EQ(reg, word_at(image, 12));
    EXPECT_EQ(receive(bad, 20 * refusals[0].size()), frames_of(refusals));
    close(bad);
    gw.stop();
}

TEST(ModbusGateway, ALockHeldElsewhereHoldsUpNoClientAndItsValuesTurnStale) {
    unsigned char image[fixture::image_size];
    two_zone_logger(image);
    gateway gw;
    gw.start();
    const int pipelining = connect_raw(gw.port), other = connect_raw(gw.port);
    ASSERT_GE(pipelining, 0);
    ASSERT_GE(other, 0);
    auto value = [&](uint16_t t) { return frame(t, {4, 2, image[12], image[13]}); };
    std::vector<bytes> reads, values;
    for (uint16_t t = 1; t <= 20; ++t) {
        reads.push_back(frame(t, {4, 0, 6, 0, 1}));
        values.push_back(value(t));
    }
    // The lock taken here and kept: the loop waits for it, and so does the
    // gateway's copying, but none of the answers. Twenty reads in one
    // segment, then another client's read outside the zones, which needs no
    // image at all.
    ASSERT_TRUE(fixture::lock_exchange(1000));
    const auto taken = std::chrono::steady_clock::now();
    ASSERT_TRUE(send_bytes(pipelining, frames_of(reads)));
    ASSERT_TRUE(send_bytes(other, frame(99, {4, 0, 14, 0, 1})));
    EXPECT_EQ(receive(other, 9), frame(99, {0x84, 2}));
    const double other_after = seconds_since(std::chrono::steady_clock::now() - taken).count();
    // The last copy, of a moment ago while the loop was publishing.
    EXPECT_EQ(receive(pipelining, 20 * values[0].size()), frames_of(values));
    const double pipelined_after = seconds_since(std::chrono::steady_clock::now() - taken).count();
    EXPECT_LT(other_after, 0.5);
    EXPECT_LT(pipelined_after, 0.5);
    // Held on, the lock lets no loop publish: the values turn stale.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(send_bytes(other, frame(100, {4, 0, 6, 0, 1})));
    EXPECT_EQ(receive(other, 9), frame(100, {0x84, 0x0B}));
    fixture::release_exchange();
    // Given back, the loop publishes again and values are answered.
    EXPECT_TRUE(harness::wait_until(
        [&] {
            if (!send_bytes(other, frame(101, {4, 0, 6, 0, 1}))) return false;
            bytes got = receive(other, 9);
            if (got.size() == 9 && got[7] == 4) {
                const bytes rest = receive(other, 2);
                got.insert(got.end(), rest.begin(), rest.end());
            }
            return got == value(101);
        },
        2.0));
    close(pipelining);
    close(other);
    std::printf("lock held: the other client answered after %.3f s, twenty pipelined reads after %.3f s\n", other_after,
                pipelined_after);
    gw.stop();
}

TEST(ModbusGateway, ASegmentOrALockMadeAgainIsAttachedAgain) {
    unsigned char image[fixture::image_size];
    two_zone_logger(image);
    gateway gw;
    gw.start();
    mb_client c(gw.port);
    ASSERT_NE(c.ctx, nullptr);
    uint16_t regs[2];
    auto read_pair = [&] {
        errno = 0;
        return modbus_read_input_registers(c.ctx, 6, 2, regs) == 2;
    };
    ASSERT_TRUE(read_pair()) << modbus_strerror(errno);
    EXPECT_EQ(regs[0], word_at(image, 12));

    // The server segment removed and made again with new values, as a loop
    // started anew makes it.
    const int old_segment = shmget(linear::server_segment_key, 0, 0);
    ASSERT_GE(old_segment, 0);
    ASSERT_EQ(shmctl(old_segment, IPC_RMID, nullptr), 0);
    unsigned char next[fixture::image_size];
    for (int i = 0; i < fixture::image_size; ++i) next[i] = static_cast<unsigned char>(~image[i]);
    // (Answers come from the gateway's last copy, some milliseconds old.)
    write_server_segment(next);
    EXPECT_TRUE(harness::wait_until([&] { return read_pair() && regs[0] == word_at(next, 12); }, 2.0))
        << modbus_strerror(errno);
    EXPECT_EQ(regs[1], word_at(next, 14));

    // The lock removed: a server failure while it is missing (the loop,
    // whose lock failed, ends); made again (free, as the logger makes it),
    // values that no loop publishes; with a loop started again, every read
    // is served again.
    const int old_lock = semget(linear::exchange_lock_key, 1, 0);
    ASSERT_GE(old_lock, 0);
    ASSERT_EQ(semctl(old_lock, 0, IPC_RMID), 0);
    EXPECT_TRUE(harness::wait_until([&] { return !read_pair() && errno == EMBXSFAIL; }, 2.0))
        << modbus_strerror(errno);
    int st = 0;
    ASSERT_EQ(waitpid(test_loop, &st, 0), test_loop);
    const int lock = semget(linear::exchange_lock_key, 1, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_GE(lock, 0);
    union {
        int val;
        semid_ds *buf;
        unsigned short *array;
    } one;
    one.val = 1;
    ASSERT_EQ(semctl(lock, 0, SETVAL, one), 0);
    EXPECT_TRUE(harness::wait_until([&] { return !read_pair() && errno == EMBXGTAR; })) << modbus_strerror(errno);
    publish(next);
    EXPECT_TRUE(harness::wait_until([&] { return read_pair(); }, 2.0)) << modbus_strerror(errno);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(read_pair()) << "read " << i << ": " << modbus_strerror(errno);
        EXPECT_EQ(regs[0], word_at(next, 12));
    }
    gw.stop();
}

TEST(ModbusGateway, AFrameTrickledByteByByteIsClosedAtItsDeadline) {
    unsigned char image[fixture::image_size];
    two_zone_logger(image);
    gateway gw;
    gw.start();
    const int fd = connect_raw(gw.port);
    ASSERT_GE(fd, 0);
    // A header announcing the longest frame, then one byte every 150 ms:
    // the frame would be whole after some 38 s, and has 3 s.
    ASSERT_TRUE(send_bytes(fd, {0, 1, 0, 0, 0, 254, 1, 3}));
    bool closed = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!closed && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        unsigned char b;
        const ssize_t n = recv(fd, &b, 1, MSG_DONTWAIT);
        closed = n == 0 || (n < 0 && errno == ECONNRESET) || !send_bytes(fd, {0});
    }
    EXPECT_TRUE(closed);
    close(fd);
    const std::string counts = gw.stop();
    EXPECT_NE(counts.find("1 dropped"), std::string::npos) << counts;
}

TEST(ModbusGateway, ABurstOfSilentConnectionsPushesOutNoClientThatWasServed) {
    unsigned char image[fixture::image_size];
    two_zone_logger(image);
    gateway gw;
    gw.start();
    const bytes request = frame(1, {4, 0, 6, 0, 1});
    const bytes answer = frame(1, {4, 2, image[12], image[13]});
    auto poll = [&](int fd) { return send_bytes(fd, request) && receive(fd, answer.size()) == answer; };
    // Two clients polling as a collector does, every 5 s and every 10 s.
    const int every5 = connect_raw(gw.port), every10 = connect_raw(gw.port);
    ASSERT_GE(every5, 0);
    ASSERT_GE(every10, 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(poll(every5));
    ASSERT_TRUE(poll(every10));
    // 3.5 s after their poll, 32 connections that never send a byte: they
    // fill the places left, and each further one takes the place of the one
    // that has waited longest without a request; so does a newcomer that
    // asks, and it is served.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(3500));
    std::vector<int> burst;
    for (int i = 0; i < 32; ++i) {
        burst.push_back(connect_raw(gw.port));
        ASSERT_GE(burst.back(), 0);
    }
    EXPECT_TRUE(newcomer_served(gw.port, request, answer));
    std::this_thread::sleep_until(start + std::chrono::seconds(5));
    EXPECT_TRUE(poll(every5));
    std::this_thread::sleep_until(start + std::chrono::seconds(10));
    EXPECT_TRUE(poll(every5));
    EXPECT_TRUE(poll(every10));
    // The three closed are the burst's first.
    std::vector<int> closed;
    for (size_t i = 0; i < burst.size(); ++i) {
        unsigned char b;
        const ssize_t n = recv(burst[i], &b, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) closed.push_back(static_cast<int>(i));
        close(burst[i]);
    }
    EXPECT_EQ(closed, (std::vector<int>{0, 1, 2}));
    close(every5);
    close(every10);
    const std::string counts = gw.stop();
    EXPECT_NE(counts.find("0 refused, 3 dropped"), std::string::npos) << counts;
}

TEST(ModbusGateway, OutOfDescriptorsANewcomerIsClosedAtOnceAndServedOnceOneLeaves) {
    unsigned char image[fixture::image_size];
    two_zone_logger(image);
    gateway gw;
    gw.start(16);
    const bytes request = frame(1, {4, 0, 6, 0, 1});
    const bytes answer = frame(1, {4, 2, image[12], image[13]});
    // More clients than the gateway has descriptors for, each one kept:
    // every one is either served or closed without a byte, none left waiting.
    std::vector<int> served;
    int closed_at_once = 0;
    for (int i = 0; i < 24; ++i) {
        const int fd = connect_raw(gw.port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_bytes(fd, request));
        bool closed = false;
        const bytes got = receive(fd, answer.size(), &closed);
        if (got == answer) {
            served.push_back(fd);
            continue;
        }
        ASSERT_TRUE(got.empty() && closed) << "client " << i << " neither served nor closed";
        ++closed_at_once;
        close(fd);
    }
    EXPECT_GT(served.size(), 4u);
    EXPECT_GT(closed_at_once, 0);
    for (int fd : served) {
        ASSERT_TRUE(send_bytes(fd, request));
        EXPECT_EQ(receive(fd, answer.size()), answer);
    }
    close(served.back());
    served.pop_back();
    EXPECT_TRUE(harness::wait_until([&] { return newcomer_served(gw.port, request, answer); }));
    for (int fd : served) close(fd);
    const std::string counts = gw.stop();
    EXPECT_NE(counts.find(" " + std::to_string(closed_at_once) + " refused"), std::string::npos) << counts;
}

TEST(ModbusGateway, ARegisterTableItCannotReadIsRefusedAtStartNamingTheFile) {
    const std::string path = linear::register_table_path;
    std::string nested;
    for (int i = 0; i < 300000; ++i) nested += "<SI name = \"Zones\" type = \"list\">\n";
    struct hostile {
        const char *what;
        std::string setup;
        std::string message;
    };
    const hostile cases[] = {
        {"300,000 nested lists", "", path + ", line 33: lists nested deeper than 32"},
        {"a FIFO", "mkfifo " + path, path + " is not a regular file"},
        {"a link to /dev/zero", "ln -s /dev/zero " + path, path + " is not a regular file"},
        {"a folder", "mkdir " + path, path + " is not a regular file"},
        {"a file over 16 MiB", "truncate -s 16777217 " + path, path + " is larger than 16777216 bytes"},
        {"no file", "", "cannot read " + path + ": No such file or directory"},
    };
    for (const hostile &h : cases) {
        ASSERT_EQ(shell("rm -rf " + path), 0);
        if (std::string(h.what) == "300,000 nested lists") fixture::write_file(path, nested);
        if (!h.setup.empty()) {
            ASSERT_EQ(shell(h.setup), 0) << h.what;
        }
        const pid_t pid = start_background({build_dir() + "/../host/modbus-gateway", "--port", "0"}, gateway_log);
        int st = 0;
        const bool ended = harness::wait_until([&] { return waitpid(pid, &st, WNOHANG) == pid; }, 10.0);
        if (!ended) kill_and_reap(pid);
        EXPECT_TRUE(ended) << h.what << ": still running";
        EXPECT_TRUE(ended && WIFEXITED(st) && WEXITSTATUS(st) == 1) << h.what << ": status " << st;
        EXPECT_EQ(read_file(gateway_log), "modbus-gateway: " + h.message + "\n") << h.what;
    }
}

}  // namespace
