// modbus-gateway: the logger's Modbus TCP server. Reads the zones of the
// register table once at start, then answers reads of holding registers
// (function 3) and input registers (function 4) from copies of the
// published image that no request waits for (image_feed.h). While no
// scaling loop has published for a second, reads of the zones answer
// exception 0x0B (the gateway's target does not respond); with the server
// segment or the lock missing, exception 4.
//
//   modbus-gateway [--port N]     (default 1502; 0: any free port)
//
// Listens on 127.0.0.1 only. When it serves, prints the zones' registers
// and a line naming the port; on SIGINT or SIGTERM prints what it counted
// and ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "modbus_server.h"
#include "files/paths.h"
#include "register_zones.h"

namespace {

constexpr int default_port = 1502;

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: modbus-gateway [--port N]   (N from 0 to 65535; 0: any free port)\n");
    std::exit(2);
}

int parse_port(int argc, char **argv) {
    if (argc == 1) return default_port;
    if (argc != 3 || std::strcmp(argv[1], "--port") != 0) usage();
    const char *t = argv[2];
    if (*t == '\0' || std::strlen(t) > 5) usage();
    for (const char *p = t; *p; ++p)
        if (*p < '0' || *p > '9') usage();
    const int port = std::atoi(t);
    if (port > 65535) usage();
    return port;
}

[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "modbus-gateway: %s\n", why.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
    const int port = parse_port(argc, argv);

    std::string text, error;
    if (!gateway::read_table_file(linear::register_table_path, &text, &error)) fail(error);
    std::vector<gateway::zone> zones;
    if (!gateway::read_zones(text, &zones, &error)) fail(std::string(linear::register_table_path) + ", " + error);
    if (zones.empty()) fail(std::string(linear::register_table_path) + " holds no zone item");
    gateway::register_map map;
    if (!map.build(zones, &error)) fail(std::string(linear::register_table_path) + ", " + error);

    // Copying begins before the port is open, so that the first client
    // already gets a verdict on the loop; without a loop the port opens
    // after the time the values would count as live.
    gateway::image_feed feed;
    feed.wait_first_verdict(gateway::live_for);

    gateway::modbus_server server(map, feed);
    if (!server.listen_on(port, &error)) fail(error);
    std::string ranges;
    for (const gateway::zone &z : zones)
        ranges += (ranges.empty() ? "" : ", ") + std::to_string(z.first) + "-" + std::to_string(z.last) +
                  " " + gateway::numbering(z.format).format_name;
    std::printf("modbus-gateway: registers %s\n", ranges.c_str());
    std::printf("modbus-gateway: %zu zone%s of %s served on 127.0.0.1:%d\n", zones.size(), zones.size() == 1 ? "" : "s",
                linear::register_table_path, server.port());
    std::fflush(stdout);

    const gateway::server_counts c = server.serve();
    std::printf("modbus-gateway: %lu clients served, %lu refused, %lu dropped; %lu requests, %lu answers (%lu exceptions)\n",
                c.connections, c.refused, c.dropped, c.requests, c.answers, c.exceptions);
    return 0;
}
