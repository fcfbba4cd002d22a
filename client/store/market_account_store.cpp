#include "client/store/market_account_store.h"

#include <vector>

#include "client/store/database.h"
#include "platform/message_box.h"
#include "platform/secret_store.h"

namespace vantorel {
namespace {

constexpr const char* kNoticeTitle = "提示";

// The names under which this data folder has put secrets. A link lists its name before it writes
// the secret, so whatever a kill leaves in the secret store is listed and removed at the next
// start. Only listed names are ever removed: the secret store cannot be searched through
// QtKeychain, and clients of other data folders keep their accounts' secrets in the same store.
constexpr const char* kCreateSecretNamesSql = "CREATE TABLE IF NOT EXISTS Secret_names( name TEXT PRIMARY KEY )";
constexpr const char* kListSecretNameSql = "INSERT OR IGNORE INTO Secret_names (name) VALUES (?)";
constexpr const char* kForgetSecretNameSql = "DELETE FROM Secret_names WHERE name = ?";
constexpr const char* kListedSecretNamesSql = "SELECT name FROM Secret_names";

// Lists `names` (nullopt ones skipped) before their secrets are written. Only a store that
// outlives the run needs the listing; true without one.
bool ListSecretNames(Database& db, platform::SecretStore& store,
                     const std::vector<std::optional<std::string>>& names) {
    if (!store.Persistent()) return true;
    return db.Transaction([&](Database& d) {
        if (!d.Execute(kCreateSecretNamesSql)) return false;
        for (const auto& name : names)
            if (name && !d.Execute(kListSecretNameSql, {*name})) return false;
        return true;
    });
}

// Removes the secret `name`, and its listing once it is gone from a store that outlives the run.
void RemoveListedSecret(Database& db, platform::SecretStore& store, const std::string& name) {
    if (store.Remove(name).ok && store.Persistent()) db.Execute(kForgetSecretNameSql, {name});
}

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
    // The old name too: an earlier build of this client did not list it.
    if (!ListSecretNames(db, store, {name, old_name})) return false;
    if (!store.Write(name, secret_key).ok) {
        if (old_name != name) RemoveListedSecret(db, store, name);
        return false;
    }
    const bool saved = db.Transaction([&](Database& d) {
        return d.Execute("DELETE FROM Key_access") &&
               d.Execute("INSERT INTO Key_access (Trading_market, Public, Private) VALUES (?, ?, ?)",
                         {exchange, access_key, ""});
    });
    if (!saved) {
        if (old_name != name)
            RemoveListedSecret(db, store, name);
        else if (previous)
            store.Write(name, *previous);
        else if (read.ok)
            store.Remove(name);
        return false;
    }
    // The new pair is complete; what follows only tidies up (what a kill leaves here, the next
    // start removes).
    if (old_name && *old_name != name) RemoveListedSecret(db, store, *old_name);
    store.Remove(platform::kExchangeSecretName);
    return true;
}

bool RemoveMarketKeys(Database& db) {
    const std::optional<std::string> name = StoredSecretName(db);
    const bool deleted = db.Execute("DELETE FROM Key_access");
    platform::SecretStore& store = platform::GetSecretStore();
    bool removed = store.Remove(platform::kExchangeSecretName).ok;
    if (name) {
        removed = store.Remove(*name).ok && removed;
        if (removed && store.Persistent()) db.Execute(kForgetSecretNameSql, {*name});
    }
    return deleted && removed;
}

void RemoveUnusedSecrets(Database& db, const std::optional<std::string>& linked) {
    platform::SecretStore& store = platform::GetSecretStore();
    // A store that does not answer now holds whatever it holds until a start where it does.
    if (!store.Persistent()) return;
    Recordset rs = db.Query(kListedSecretNamesSql);
    if (!rs.RewindAndCount()) return;  // nothing was ever listed (no link by this build)
    std::vector<std::string> unused;
    for (rs.NextRow(); !rs.End(); rs.NextRow())
        if (rs.FieldText("name") != linked) unused.push_back(rs.FieldText("name"));
    for (const std::string& name : unused) RemoveListedSecret(db, store, name);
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
