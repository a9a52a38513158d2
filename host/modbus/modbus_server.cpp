#include "modbus_server.h"

#include <fcntl.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "image_feed.h"

namespace gateway {
namespace {

// A request that has begun must be whole within this time; a client that
// sends nothing at all for the idle time is closed, so that silent
// connections cannot keep the client places taken. Both are checked on every
// turn, whether the client sent something or not.
constexpr auto frame_time = std::chrono::seconds(3);
constexpr auto idle_time = std::chrono::seconds(60);
// Out of descriptors with no spare one to refuse a newcomer with (or out of
// kernel memory), the listening socket is left alone this long rather than
// polled in vain.
constexpr auto accept_pause = std::chrono::seconds(1);

// Modbus TCP framing: the MBAP header is transaction (2), protocol (2),
// length (2) and unit (1); the length counts the unit and the PDU.
constexpr int mbap_size = 7;
constexpr int min_length = 2;  // unit and function code
constexpr int max_length = MODBUS_TCP_MAX_ADU_LENGTH - mbap_size + 1;
// A read request: function, address (2), count (2).
constexpr int read_request_size = mbap_size + 5;

// The flag the signal handler raises. Process-wide because a handler can
// reach nothing else; the server reads it at every turn of its poll.
volatile sig_atomic_t stop_requested = 0;

void on_stop(int) { stop_requested = 1; }

unsigned be16(const unsigned char *p) { return unsigned{p[0]} << 8 | p[1]; }

int open_spare() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

modbus_server::modbus_server(const register_map &map, image_feed &feed) : map_(map), feed_(feed) {
    mapping_ = modbus_mapping_new(0, 0, map.highest(), map.highest());
    clients_.reserve(max_clients);
    spare_fd_ = open_spare();
}

modbus_server::~modbus_server() {
    for (auto &c : clients_) close(c.fd);
    if (spare_fd_ >= 0) close(spare_fd_);
    if (listen_fd_ >= 0) close(listen_fd_);
    // Not modbus_close: the context's socket is whichever client it
    // answered last, closed already.
    if (context_ != nullptr) modbus_free(context_);
    modbus_mapping_free(mapping_);
}

bool modbus_server::listen_on(int port, std::string *error) {
    context_ = modbus_new_tcp("127.0.0.1", port);
    if (context_ == nullptr) {
        *error = std::string("libmodbus: ") + modbus_strerror(errno);
        return false;
    }
    listen_fd_ = modbus_tcp_listen(context_, max_clients);
    if (listen_fd_ < 0) {
        *error = errno == EADDRINUSE ? "127.0.0.1:" + std::to_string(port) + " is in use by another program"
                                     : "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                           std::strerror(errno);
        return false;
    }
    fcntl(listen_fd_, F_SETFL, fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    return true;
}

server_counts modbus_server::serve() {
    // SIGINT and SIGTERM are taken only while the server waits in ppoll, so
    // that a stop always ends the loop at its next turn.
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    return run();
}

server_counts modbus_server::run() {
    if (mapping_ == nullptr || listen_fd_ < 0) return counts_;
    sigset_t during_poll;
    sigemptyset(&during_poll);
    std::vector<pollfd> fds;
    while (!stop_requested) {
        fds.clear();
        // A negative descriptor is skipped by ppoll: the listener rests.
        fds.push_back({clock::now() < listen_resumes_ ? -1 : listen_fd_, POLLIN, 0});
        for (const auto &c : clients_) fds.push_back({c.fd, POLLIN, 0});
        const timespec tick = {0, 250 * 1000 * 1000};
        const int n = ppoll(fds.data(), fds.size(), &tick, &during_poll);
        if (n < 0 && errno != EINTR) break;
        const auto now = clock::now();
        // Clients first, by their place at the poll: accepting may add.
        std::vector<int> closing;
        for (size_t i = 1; i < fds.size(); ++i) {
            client &c = clients_[i - 1];
            const bool ready = n > 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR));
            if ((ready && !receive(c, now)) || stalled(c, now)) closing.push_back(static_cast<int>(i - 1));
        }
        for (auto it = closing.rbegin(); it != closing.rend(); ++it) drop(*it);
        if (n > 0 && (fds[0].revents & POLLIN)) accept_all(now);
    }
    return counts_;
}

int modbus_server::accept_one() { return accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }

void modbus_server::accept_all(clock::time_point now) {
    for (;;) {
        const int fd = accept_one();
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (errno == EMFILE || errno == ENFILE) {
                if (out_of_descriptors(now)) continue;
                return;
            }
            if (errno == ENOBUFS || errno == ENOMEM) listen_resumes_ = now + accept_pause;
            return;  // EAGAIN: none left; other errors: that client is gone
        }
        if (clients_.size() >= static_cast<size_t>(max_clients) && !make_room()) {
            close(fd);
            ++counts_.refused;
            continue;
        }
        client c;
        c.fd = fd;
        c.connected = now;
        c.last_byte = now;
        clients_.push_back(c);
        ++counts_.connections;
    }
}

void modbus_server::drop(int index) {
    close(clients_[index].fd);
    clients_.erase(clients_.begin() + index);
}

// Closes, for a newcomer, the connection that has waited longest without a
// whole request answered. A client that was served keeps its place however
// long it is silent between its polls (up to the idle time): so a burst of
// connections that send nothing pushes out only each other. With every
// place held by served clients the newcomer is refused.
bool modbus_server::make_room() {
    int oldest = -1;
    for (size_t i = 0; i < clients_.size(); ++i)
        if (!clients_[i].served && (oldest < 0 || clients_[i].connected < clients_[oldest].connected))
            oldest = static_cast<int>(i);
    if (oldest < 0) return false;
    drop(oldest);
    ++counts_.dropped;
    return true;
}

bool modbus_server::newcomer_waiting() const {
    pollfd p = {listen_fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// accept4 found no descriptor free, which it says whether or not a newcomer
// waits. True when accepting may go on: a silent client made room, or the
// newcomer was refused by way of the spare descriptor. Otherwise the
// listener rests for a while.
bool modbus_server::out_of_descriptors(clock::time_point now) {
    if (!newcomer_waiting()) return false;
    if (make_room()) return true;
    if (spare_fd_ < 0) spare_fd_ = open_spare();
    if (spare_fd_ >= 0) {
        close(spare_fd_);
        const int fd = accept_one();
        if (fd >= 0) close(fd);
        spare_fd_ = open_spare();
        if (fd >= 0) {
            ++counts_.refused;
            return true;
        }
    }
    listen_resumes_ = now + accept_pause;
    return false;
}

bool modbus_server::stalled(const client &c, clock::time_point now) {
    const bool late = c.have > 0 ? now - c.frame_begun > frame_time : now - c.last_byte > idle_time;
    if (late) ++counts_.dropped;
    return late;
}

// Reads what the client sent and answers every whole frame in it. False when
// the client has gone or must be closed.
bool modbus_server::receive(client &c, clock::time_point now) {
    const ssize_t n = read(c.fd, c.buf + c.have, sizeof c.buf - c.have);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (c.have == 0) c.frame_begun = now;
    c.have += static_cast<size_t>(n);
    c.last_byte = now;
    size_t used = 0;
    while (c.have - used >= static_cast<size_t>(mbap_size)) {
        const unsigned char *frame = c.buf + used;
        const unsigned protocol = be16(frame + 2);
        const int length = static_cast<int>(be16(frame + 4));
        // A frame that cannot be delimited leaves no way to find the next
        // one: the connection is closed.
        if (protocol != 0 || length < min_length || length > max_length) {
            ++counts_.dropped;
            return false;
        }
        const size_t total = static_cast<size_t>(mbap_size - 1 + length);
        if (c.have - used < total) break;
        if (!answer(c, frame, static_cast<int>(total))) {
            ++counts_.dropped;
            return false;
        }
        c.served = true;
        used += total;
    }
    if (used > 0) {
        std::memmove(c.buf, c.buf + used, c.have - used);
        c.have -= used;
        c.frame_begun = now;
    }
    return true;
}

int modbus_server::exception(const unsigned char *frame, unsigned code) {
    ++counts_.exceptions;
    return modbus_reply_exception(context_, frame, code);
}

// Answers one whole frame. False when the frame is no request at all or the
// answer could not be sent whole (a client that does not read).
bool modbus_server::answer(client &c, const unsigned char *frame, int length) {
    ++counts_.requests;
    const int function = frame[mbap_size];
    if (function == 0 || function >= 0x80) return false;
    modbus_set_socket(context_, c.fd);
    int rc;
    if (function == MODBUS_FC_READ_HOLDING_REGISTERS || function == MODBUS_FC_READ_INPUT_REGISTERS) {
        if (length != read_request_size) {
            // The length that the function implies is not the frame's.
            rc = exception(frame, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        } else {
            const int address = static_cast<int>(be16(frame + mbap_size + 1));
            const int count = static_cast<int>(be16(frame + mbap_size + 3));
            if (count < 1 || count > MODBUS_MAX_READ_REGISTERS) {
                // Answered here, not by libmodbus: its answer to a bad count
                // first sleeps and flushes the socket, which holds up every
                // client and loses the requests sent behind it.
                rc = exception(frame, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            } else if (!map_.covers(address + 1, count)) {
                rc = exception(frame, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
            } else if (const image_state state = feed_.read(image_); state != image_state::live) {
                // Values that no loop is publishing are answered as a
                // gateway's source that does not respond, not as values.
                rc = exception(frame, state == image_state::stale ? MODBUS_EXCEPTION_GATEWAY_TARGET
                                                                  : MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
            } else {
                uint16_t *table = function == MODBUS_FC_READ_HOLDING_REGISTERS ? mapping_->tab_registers
                                                                               : mapping_->tab_input_registers;
                // Register r is protocol address r - 1.
                for (int a = address; a < address + count; ++a) table[a] = map_.value(image_, a + 1);
                rc = modbus_reply(context_, frame, length, mapping_);
            }
        }
    } else {
        rc = exception(frame, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    }
    if (rc < 0) return false;
    ++counts_.answers;
    return true;
}

}  // namespace gateway
