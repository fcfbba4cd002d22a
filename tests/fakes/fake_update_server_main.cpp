// The fake update server as a program, for trying an update by hand:
//   fake_update_server <folder of the new version> ~/vantorel-fake-update-ca.pem
// offers every file below the folder (the server lists those the client's folder lacks or holds
// with another MD5), prints the VANTOREL_* settings to start the client with, then serves until
// it is ended. A file named like the updater at the folder's top is offered as a newer updater.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fakes/fake_update_server.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // The CA file is the caller's to name: a fixed path in a shared folder could be anyone's.
    if (argc < 3) {
        std::fprintf(stderr, "usage: fake_update_server <folder of the new version> <file for the CA certificate>\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code ec;
    const std::string ca_copy = fs::absolute(argv[2], ec).string();
    fakes::FakeUpdateServer server;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string relative = entry.path().lexically_relative(folder).generic_string();
        if (relative == "UpDate") {
            server.SetSelfUpdate("UpDate", content);
        } else {
            server.AddFile(relative, content);
        }
    }
    server.SetNotesAnswer(R"({"state":1,"msg":"本地更新服务器的测试版本"})");
    fs::copy_file(fakes::TestPki::Get().ca_file(), ca_copy, fs::copy_options::overwrite_existing);
    std::printf("VANTOREL_UPDATE_LIST_URL=%s VANTOREL_UPDATE_NOTES_URL=%s VANTOREL_CA_FILE=%s\n",
                server.list_url().c_str(), server.notes_url().c_str(), ca_copy.c_str());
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
