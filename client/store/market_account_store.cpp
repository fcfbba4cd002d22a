#include "client/store/market_account_store.h"

#include "client/store/database.h"
#include "platform/message_box.h"
#include "platform/secret_store.h"

namespace vantorel {
namespace {

constexpr const char* kNoticeTitle = "提示";

void TellAboutSecret(const char* text) {
    platform::ShowMessageBox(text, kNoticeTitle, platform::MessageIcon::Warning);
}

// The secret's name for the account in Key_access now; nullopt when no account is stored.
std::optional<std::string> StoredSecretName(Database& db) {
    Recordset rs = db.Query("SELECT Trading_market, Public FROM Key_access ORDER BY id");
    if (!rs.RewindAndCount()) return std::nullopt;
    std::optional<std::string> name;
    for (rs.NextRow(); !rs.End(); rs.NextRow())  // the last row wins, as on load
        name = ExchangeSecretName(rs.FieldText("Trading_market"), rs.FieldText("Public"));
    return name;
}

}  // namespace

std::string ExchangeSecretName(const std::string& exchange, const std::string& access_key) {
    return std::string(platform::kExchangeSecretName) + "/" + exchange + "/" + access_key;
}

bool StoreMarketKeys(Database& db, const std::string& exchange, const std::string& access_key,
                     const std::string& secret_key) {
    platform::SecretStore& store = platform::GetSecretStore();
    const std::string name = ExchangeSecretName(exchange, access_key);
    const std::optional<std::string> old_name = StoredSecretName(db);
    // Relinking the same key pair name with a new secret overwrites it; keep the old one to put
    // back when the row cannot be written. The secret store may run an event loop: it is used
    // outside the database lock.
    platform::SecretResult read;
    const std::optional<std::string> previous =
        old_name == name ? store.Read(name, &read) : std::optional<std::string>();
    if (!store.Write(name, secret_key).ok) return false;
    const bool saved = db.Transaction([&](Database& d) {
        return d.Execute("DELETE FROM Key_access") &&
               d.Execute("INSERT INTO Key_access (Trading_market, Public, Private) VALUES (?, ?, ?)",
                         {exchange, access_key, ""});
    });
    if (!saved) {
        if (old_name != name)
            store.Remove(name);
        else if (previous)
            store.Write(name, *previous);
        else if (read.ok)
            store.Remove(name);
        return false;
    }
    // The new pair is complete; what follows only tidies up (a kill here leaves an unused entry).
    if (old_name && *old_name != name) store.Remove(*old_name);
    store.Remove(platform::kExchangeSecretName);
    return true;
}

bool RemoveMarketKeys(Database& db) {
    const std::optional<std::string> name = StoredSecretName(db);
    const bool deleted = db.Execute("DELETE FROM Key_access");
    platform::SecretStore& store = platform::GetSecretStore();
    bool removed = store.Remove(platform::kExchangeSecretName).ok;
    if (name) removed = store.Remove(*name).ok && removed;
    return deleted && removed;
}

std::optional<std::string> ResolveMarketSecret(Database& db, const std::string& row_id,
                                               const std::string& exchange, const std::string& access_key,
                                               const std::string& clear_text) {
    platform::SecretStore& store = platform::GetSecretStore();
    const std::string name = ExchangeSecretName(exchange, access_key);
    if (!clear_text.empty()) {
        // Empty the column only once the secret is safe in a store that outlives this run (a
        // store may fall back to memory during the write itself, so ask again after it).
        const bool moved = store.Persistent() && store.Write(name, clear_text).ok && store.Persistent();
        if (moved) {
            db.Execute("UPDATE Key_access SET Private = '' WHERE id = ?", {row_id});
        } else {
            store.Write(name, clear_text);
            TellAboutSecret(kSecretNotMovedText);
        }
        return clear_text;
    }
    std::optional<std::string> secret = store.Read(name);
    if (!secret || secret->empty()) {
        // Kept under one fixed name by earlier builds of this client: moved under the pair's name.
        secret = store.Read(platform::kExchangeSecretName);
        if (secret && !secret->empty() && store.Write(name, *secret).ok)
            store.Remove(platform::kExchangeSecretName);
    }
    if (secret && !secret->empty()) return secret;
    TellAboutSecret(kSecretUnreadableText);
    return std::nullopt;
}

bool SecretStoreIsPersistent() { return platform::GetSecretStore().Persistent(); }

}  // namespace vantorel
