// Where the exchange secret key rests.
//
// The key is kept in the desktop's secret store (QtKeychain over the Secret Service), never in
// data.db. The GUI registers the keychain store at start; until then, and whenever no secret
// store answers, the in-memory store keeps the key for this run only.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

struct SecretResult {
    bool ok = false;
    std::string error;  // why it failed, for the user
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretResult Write(const std::string& name, const std::string& secret) = 0;
    // nullopt with `error` set when the store could not be read; nullopt with ok when absent.
    virtual std::optional<std::string> Read(const std::string& name, SecretResult* result = nullptr) = 0;
    virtual SecretResult Remove(const std::string& name) = 0;
    // False for the run-only store.
    virtual bool Persistent() const = 0;
};

// Keeps secrets in memory for the run.
class MemorySecretStore final : public SecretStore {
public:
    SecretResult Write(const std::string& name, const std::string& secret) override;
    std::optional<std::string> Read(const std::string& name, SecretResult* result = nullptr) override;
    SecretResult Remove(const std::string& name) override;
    bool Persistent() const override { return false; }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_secrets;
};

// The store in use (not owned; nullptr restores the in-memory one).
void SetSecretStore(SecretStore* store);
SecretStore& GetSecretStore();

// The name under which the linked account's secret key is kept.
inline constexpr const char* kExchangeSecretName = "exchange-secret-key";

}  // namespace platform
