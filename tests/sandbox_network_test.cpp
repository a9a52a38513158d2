// The sandbox's network: every test that listens does so in a network of
// its own, so that it takes no port of the machine and tests side by side
// never race for one. A sandbox started here (inside this test's own)
// reaches none of this test's ports unless it shares the network, and its
// network answers the lookups a collector makes of 127.0.0.1.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::string sandbox() { return build_dir() + "/../sandbox"; }

// A listening socket on any free port of 127.0.0.1; the port.
int listen_on_loopback(int *fd) {
    *fd = socket(AF_INET, SOCK_STREAM, 0);
    if (*fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(*fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(*fd, 4) != 0 ||
        getsockname(*fd, reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

struct network_case {
    const char *option;  // before the command; empty: the default
    bool shares_this_network;
};
const network_case network_cases[] = {
    {"", false},
    {"--network-only", false},
    {"--shared-network", true},
};

std::vector<std::string> in_sandbox(const network_case &c, const std::string &shell_line) {
    std::vector<std::string> argv{sandbox()};
    if (*c.option) argv.push_back(c.option);
    argv.insert(argv.end(), {"bash", "-c", shell_line});
    return argv;
}

TEST(SandboxNetwork, ASandboxReachesItsCallersPortOnlyWhenItSharesTheNetwork) {
    int fd = -1;
    const int port = listen_on_loopback(&fd);
    ASSERT_NE(port, 0);
    const std::string connect = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port);
    for (const network_case &c : network_cases) {
        const command_result r = run_command(in_sandbox(c, connect));
        EXPECT_EQ(r.status == 0, c.shares_this_network)
            << "sandbox " << c.option << ": status " << r.status << "\n" << r.err;
    }
    close(fd);
}

// collectd's modbus plugin resolves a host's address for IPv4 with
// AI_ADDRCONFIG, as getent ahostsv4 does: on loopback alone even the
// numeric 127.0.0.1 is "not known", and no host is read.
TEST(SandboxNetwork, APrivateNetworkResolvesTheLoopbackAsACollectorAsksForIt) {
    for (const network_case &c : network_cases) {
        if (c.shares_this_network) continue;
        // The interfaces that are up (the loopback alone), then the lookup.
        const command_result r =
            run_command(in_sandbox(c, "ip -o link show up && echo --- && getent ahostsv4 127.0.0.1"));
        EXPECT_EQ(r.status, 0) << "sandbox " << c.option << ": " << r.out << r.err;
        const std::string links = r.out.substr(0, r.out.find("---"));
        EXPECT_EQ(links.rfind("1: lo: <LOOPBACK,UP", 0), 0u) << "sandbox " << c.option << ": " << links;
        EXPECT_EQ(links.find('\n'), links.size() - 1) << "sandbox " << c.option << ": " << links;
        EXPECT_NE(r.out.find("STREAM"), std::string::npos) << "sandbox " << c.option << ": " << r.out;
    }
}

}  // namespace
