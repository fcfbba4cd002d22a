// A secret store for tests: persistent like the desktop keychain, or run-only, and able to fail.
//
// Installed with platform::SetSecretStore for the lifetime of a ScopedSecretStore. Writes can be
// made to fail, or to fall back to memory during the write itself (as the keychain store does when
// the Secret Service stops answering).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/secret_store.h"

namespace vantorel::test_support {

class TestSecretStore final : public platform::SecretStore {
public:
    platform::SecretResult Write(const std::string& name, const std::string& secret) override {
        if (fail_writes) return {false, "locked"};
        if (fall_back_on_write) persistent = false;
        secrets[name] = secret;
        return {true, {}};
    }
    std::optional<std::string> Read(const std::string& name, platform::SecretResult* result) override {
        if (fail_reads) {
            if (result) *result = {false, "locked"};
            return std::nullopt;
        }
        if (result) *result = {true, {}};
        const auto it = secrets.find(name);
        if (it == secrets.end()) return std::nullopt;
        return it->second;
    }
    platform::SecretResult Remove(const std::string& name) override {
        if (fail_removes) return {false, "locked"};
        secrets.erase(name);
        return {true, {}};
    }
    bool Persistent() const override { return persistent; }

    bool persistent = true;
    bool fail_writes = false;
    bool fail_reads = false;
    bool fail_removes = false;
    bool fall_back_on_write = false;  // the next write turns the store run-only
    std::map<std::string, std::string> secrets;
};

// Installs a TestSecretStore for its lifetime; the in-memory store comes back after.
class ScopedSecretStore {
public:
    ScopedSecretStore() { platform::SetSecretStore(&store); }
    ~ScopedSecretStore() { platform::SetSecretStore(nullptr); }
    ScopedSecretStore(const ScopedSecretStore&) = delete;
    ScopedSecretStore& operator=(const ScopedSecretStore&) = delete;

    TestSecretStore* operator->() { return &store; }
    TestSecretStore store;
};

}  // namespace vantorel::test_support
