// The linked exchange account at rest: the Key_access row (exchange, access key, an empty
// Private) in data.db and the secret key in the platform secret store.
//
// The two stores cannot change in one step, so the secret is kept under a name made of the
// exchange and the access key. A link lists the new name in data.db (Secret_names), writes the new
// secret under it, then rewrites the row in one transaction, then removes the old secret: a kill at
// any moment leaves the old row with its own secret or the new row with its own, never one row with
// another's secret, and whatever secret it leaves unused is listed, so the next start removes it.
// An account whose secret cannot be found is not linked: no request is signed with an empty key,
// and the user is told to link it again.
#pragma once

#include <optional>
#include <string>

namespace vantorel {

class Database;
struct MarketAccount;

// Told when a secret key can only be kept for this run (no secret store answers).
inline constexpr const char* kSecretRunOnlyText = "系统密钥库不可用，私匙只在本次运行中有效！";
// Told when an old clear-text secret key could not be moved into the secret store.
inline constexpr const char* kSecretNotMovedText = "系统密钥库不可用，私匙仍以明文保存在data.db中！";
// Told when a linked account's secret key cannot be read from the secret store.
inline constexpr const char* kSecretUnreadableText = "无法从系统密钥库读取私匙，请重新关联交易市场！";

// The secret store's name for the secret of (exchange, access key).
std::string ExchangeSecretName(const std::string& exchange, const std::string& access_key);

// Links (exchange, access key, secret): the secret under its name, then Key_access as one row in
// one transaction, then the previous account's secret removed. False when the secret or the row
// could not be written; the previous account then stays as it was. With a run-only secret store
// the key lasts for this run: the caller tells the user (kSecretRunOnlyText).
bool StoreMarketKeys(Database& db, const std::string& exchange, const std::string& access_key,
                     const std::string& secret_key);
// Deletes the Key_access rows, then the stored secret.
bool RemoveMarketKeys(Database& db);

// After the account is loaded: removes every secret this data folder listed whose name is not
// `linked` (the name of the account Key_access holds, also when its secret could not be read;
// nullopt when no account is stored). Nothing while the secret store does not outlive the run.
void RemoveUnusedSecrets(Database& db, const std::optional<std::string>& linked);

// The secret of the account read from a Key_access row (`row_id`, its exchange and access key,
// and the clear text an older client left in Private, moved into the secret store here). nullopt,
// after telling the user kSecretUnreadableText, when no secret can be found: the account is then
// not linked.
std::optional<std::string> ResolveMarketSecret(Database& db, const std::string& row_id,
                                               const std::string& exchange, const std::string& access_key,
                                               const std::string& clear_text);

// False while secrets can only be kept for this run.
bool SecretStoreIsPersistent();

}  // namespace vantorel
