// The secret store on the desktop's Secret Service, through QtKeychain.
//
// When the Secret Service does not answer (no session bus, no keyring, no answer within the
// time-out), the store falls back to keeping secrets in memory for the rest of the run and
// reports itself as not persistent, so callers can tell the user. A job never blocks for ever.
#pragma once

#include <atomic>
#include <string>

#include "platform/secret_store.h"

namespace platform {

class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(std::string service = "Vantorel", int timeout_ms = 30000);
    SecretResult Write(const std::string& name, const std::string& secret) override;
    std::optional<std::string> Read(const std::string& name, SecretResult* result = nullptr) override;
    SecretResult Remove(const std::string& name) override;
    // True until the Secret Service has failed once.
    bool Persistent() const override { return m_service_ok.load(); }

    // True when a Secret Service answers (a write and delete of a probe entry succeed).
    bool Available();

private:
    std::string m_service;
    int m_timeout_ms;
    std::atomic<bool> m_service_ok{true};
    MemorySecretStore m_run_only;
};

}  // namespace platform
