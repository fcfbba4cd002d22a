// The secret store on the desktop's Secret Service, through QtKeychain.
#pragma once

#include <string>

#include "platform/secret_store.h"

namespace platform {

class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(std::string service = "Vantorel");
    SecretResult Write(const std::string& name, const std::string& secret) override;
    std::optional<std::string> Read(const std::string& name, SecretResult* result = nullptr) override;
    SecretResult Remove(const std::string& name) override;
    bool Persistent() const override { return true; }

    // True when a Secret Service answers (a write and delete of a probe entry succeed).
    bool Available();

private:
    std::string m_service;
};

}  // namespace platform
