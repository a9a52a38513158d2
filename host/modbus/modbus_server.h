// The gateway's Modbus TCP server: one thread, one poll over the listening
// socket and every client, a frame buffer per client, so that no client can
// hold up another. libmodbus builds every answer.
#ifndef MODBUS_SERVER_H
#define MODBUS_SERVER_H

#include <modbus/modbus.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "image_feed.h"
#include "register_zones.h"

namespace gateway {

// Clients served at once. A further one takes the place of the connection
// that has waited longest without a request answered, or, when every place
// is held by a client that was served, is accepted and closed at once; so is
// one that comes when no descriptor is free.
constexpr int max_clients = 32;

struct server_counts {
    unsigned long connections = 0;  // accepted and served
    unsigned long refused = 0;      // accepted and closed: too many clients or descriptors
    unsigned long requests = 0;     // whole frames received
    unsigned long answers = 0;      // answers sent whole (exceptions included)
    unsigned long exceptions = 0;
    unsigned long dropped = 0;      // clients closed for a broken frame, a stall or a newcomer
};

// The server and everything it holds: the libmodbus context that builds
// the answers, the listening socket, the register table libmodbus answers
// from, the clients and their buffers, the counts. One per gateway; it
// answers from the map and the feed it is given, which outlive it.
class modbus_server {
public:
    modbus_server(const register_map &map, image_feed &feed);
    ~modbus_server();
    modbus_server(const modbus_server &) = delete;
    modbus_server &operator=(const modbus_server &) = delete;

    // Listens on 127.0.0.1:port (0: any free port). False with a reason.
    bool listen_on(int port, std::string *error);
    // The port listened on (the one picked for port 0).
    int port() const { return port_; }

    // Serves until SIGINT or SIGTERM; returns what it counted.
    server_counts serve();

private:
    using clock = std::chrono::steady_clock;

    struct client {
        int fd = -1;
        unsigned char buf[MODBUS_TCP_MAX_ADU_LENGTH];
        size_t have = 0;
        bool served = false;  // a whole request of it was answered
        clock::time_point connected;
        clock::time_point last_byte;
        clock::time_point frame_begun;
    };

    const register_map &map_;
    image_feed &feed_;
    modbus_t *context_ = nullptr;
    int listen_fd_ = -1;
    int port_ = 0;
    modbus_mapping_t *mapping_ = nullptr;
    std::vector<client> clients_;
    server_counts counts_;
    unsigned char image_[linear::segment_size];
    // Held open so that, out of descriptors, there is one to accept a
    // newcomer with and close it: a connection left waiting would keep the
    // listener readable and every poll would return at once.
    int spare_fd_ = -1;
    clock::time_point listen_resumes_;

    server_counts run();
    int accept_one();
    void accept_all(clock::time_point now);
    void drop(int index);
    bool make_room();
    bool newcomer_waiting() const;
    bool out_of_descriptors(clock::time_point now);
    bool stalled(const client &c, clock::time_point now);
    bool receive(client &c, clock::time_point now);
    int exception(const unsigned char *frame, unsigned code);
    bool answer(client &c, const unsigned char *frame, int length);
};

}  // namespace gateway

#endif
