// The gateway's Modbus TCP server: one thread, one poll over the listening
// socket and every client, a frame buffer per client, so that no client can
// hold up another. libmodbus builds every answer.
#ifndef MODBUS_SERVER_H
#define MODBUS_SERVER_H

#include <string>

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

// Listens on 127.0.0.1:port (0: any free port). False with a reason.
bool listen_on(int port, int *bound_port, std::string *error);

// Serves the map from the feed's image until SIGINT or SIGTERM; returns
// what it counted.
server_counts serve(const register_map &map, image_feed &feed);

}  // namespace gateway

#endif
