#include "platform/secret_store.h"

#include <atomic>

namespace platform {

SecretResult MemorySecretStore::Write(const std::string& name, const std::string& secret) {
    std::lock_guard lock(m_mutex);
    m_secrets[name] = secret;
    return {true, {}};
}

std::optional<std::string> MemorySecretStore::Read(const std::string& name, SecretResult* result) {
    std::lock_guard lock(m_mutex);
    if (result) *result = {true, {}};
    const auto it = m_secrets.find(name);
    if (it == m_secrets.end()) return std::nullopt;
    return it->second;
}

SecretResult MemorySecretStore::Remove(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_secrets.erase(name);
    return {true, {}};
}

namespace {
MemorySecretStore& RunOnlyStore() {
    static MemorySecretStore store;
    return store;
}
std::atomic<SecretStore*> g_store{nullptr};
}  // namespace

void SetSecretStore(SecretStore* store) { g_store.store(store); }

SecretStore& GetSecretStore() {
    SecretStore* store = g_store.load();
    return store ? *store : RunOnlyStore();
}

}  // namespace platform
