// A real Secret Service for tests: a private session bus and an unlocked gnome-keyring in a
// temporary HOME. The keyring daemon creates its login collection without a prompt when it is
// fed a non-empty password on stdin.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

class SecretServiceFixture {
public:
    bool Start() {
        char tmpl[] = "/tmp/vantorel-keyring-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        m_home = tmpl;
        setenv("HOME", m_home.c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home + "/.local/share").c_str(), 1);
        const std::string address = Capture("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        const auto newline = address.find('\n');
        if (newline == std::string::npos) return false;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.substr(0, newline).c_str(), 1);
        m_bus_pid = std::stoi(address.substr(newline + 1));
        if (std::system("printf 'test-password' | gnome-keyring-daemon --unlock --components=secrets"
                        " >/dev/null 2>&1") != 0)
            return false;
        return WaitUntilReady();
    }

    void Stop() {
        KillProcessesWithHome();
        if (m_bus_pid > 0) kill(m_bus_pid, SIGTERM);
        std::error_code ec;
        if (!m_home.empty()) std::filesystem::remove_all(m_home, ec);
    }

private:
    // The daemon forks and answers on the bus a moment later. Asking the service before it owns
    // its name can make the bus start a second, locked daemon, so first wait for the owner, then
    // for the unlocked login collection behind the default alias.
    static bool WaitUntilReady() {
        return PollBus("--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner"
                       " string:org.freedesktop.secrets",
                       "boolean true") &&
               PollBus("--dest=org.freedesktop.secrets /org/freedesktop/secrets"
                       " org.freedesktop.Secret.Service.ReadAlias string:default",
                       "/collection/");
    }

    // Repeats a call on the session bus for up to ten seconds until its reply contains `expect`.
    static bool PollBus(const std::string& call, const std::string& expect) {
        return Capture("for i in $(seq 200); do dbus-send --session --print-reply " + call +
                       " 2>/dev/null | grep -q '" + expect + "' && { echo ready; break; }; sleep 0.05; done")
                   .find("ready") != std::string::npos;
    }

    // Ends the keyring daemon started for this HOME only (other tests may run their own).
    void KillProcessesWithHome() const {
        const std::string marker = "HOME=" + m_home;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            FILE* f = std::fopen((entry.path() / "environ").c_str(), "r");
            if (!f) continue;
            std::string env;
            std::array<char, 4096> buf{};
            size_t n = 0;
            while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) env.append(buf.data(), n);
            std::fclose(f);
            const pid_t pid = std::stoi(name);
            if (pid != getpid() && env.find(std::string(1, '\0') + marker + '\0') != std::string::npos) kill(pid, SIGTERM);
        }
    }

    static std::string Capture(const std::string& command) {
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return out;
        std::array<char, 256> buf{};
        while (fgets(buf.data(), buf.size(), pipe)) out += buf.data();
        pclose(pipe);
        return out;
    }

    std::string m_home;
    pid_t m_bus_pid = 0;
};
