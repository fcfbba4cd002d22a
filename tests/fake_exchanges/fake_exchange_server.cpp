// A fake Binance as a program, for trying the client by hand against a local exchange:
//   fake_exchange_server ~/vantorel-fake-exchange-ca.pem
// writes its CA certificate to the file given (one of the user's own: a fixed name in a shared
// folder could be another user's file or link), prints the VANTOREL_* settings to start the client
// with, then serves until it is ended (SIGINT or SIGTERM). The account it serves: demo_binance.h.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/fake_exchanges/demo_binance.h"
#include "tests/fakes/loopback_server.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CA-FILE  (the file its CA certificate is written to)\n", argv[0]);
        return 2;
    }
    const std::string ca_copy = std::filesystem::absolute(argv[1]).string();
    fakes::FakeBinance binance;
    fakes::ServeDemoAccount(binance);
    std::filesystem::copy_file(fakes::TestPki::Get().ca_file(), ca_copy,
                               std::filesystem::copy_options::overwrite_existing);
    std::printf(
        "VANTOREL_BINANCE_HOST=%s VANTOREL_BINANCE_WEB_HOST=%s VANTOREL_BINANCE_PROXY=%s "
        "VANTOREL_CA_FILE=%s\n",
        binance.host().c_str(), binance.host().c_str(), binance.proxy_address().c_str(), ca_copy.c_str());
    std::fflush(stdout);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
