// The linked account at rest: the Key_access row and the secret under its pair's name, loading
// (an account without its secret is not linked), and links that are killed halfway.
#include "client/store/market_account_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "client/store/task_store.h"
#include "platform/secret_store.h"
#include "tests/store/store_fixture.h"
#include "tests/support/test_secret_store.h"

namespace {

using vantorel::Database;
using vantorel::MarketAccount;
using vantorel::ProgramState;

// A secret store that outlives the run, as the keychain does; writes can be made to fail.
using PersistentStore = vantorel::test_support::TestSecretStore;

// Installs `store` as the secret store for its lifetime.
struct UseStore {
    explicit UseStore(platform::SecretStore& store) { platform::SetSecretStore(&store); }
    ~UseStore() { platform::SetSecretStore(nullptr); }
};

void Schema(const TempFolder& f, const std::vector<std::string>& rows = {}) {
    Database db;
    ASSERT_TRUE(vantorel::OpenAndPrepare(db, f.file("data.db")));
    for (const auto& sql : rows) ASSERT_TRUE(db.Execute(sql)) << sql;
}

std::string StoredPrivate(const std::string& path) {
    Database db;
    EXPECT_TRUE(db.Open(path));
    auto rs = vantorel::QueryTable(db, "select Private from Key_access");
    if (!rs || rs->RowCount() == 0) return "<no row>";
    rs->NextRow();
    return rs->FieldText("Private");
}

// The account a fresh start loads from the folder's data.db.
MarketAccount LoadedAccount(const TempFolder& f) {
    ProgramState s(f.path());
    EXPECT_TRUE(s.TaskDatabase().Open(f.file("data.db")));
    vantorel::LoadMarketKeysAndReminder(s);
    return s.Account();
}

std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& call : platform::RecordedMessageBoxes()) texts.push_back(call.text);
    return texts;
}

const std::string kHuobiPub = vantorel::ExchangeSecretName("火币网", "pub");

TEST(MarketAccountStore, SecretKeyOnLoad) {
    struct Case {
        const char* name;
        const char* private_column;  // as an older or this client left it
        bool persistent;
        bool fail_writes;
        bool fall_back_on_write;
        std::map<std::string, std::string> in_store;
        MarketAccount loaded;
        std::string column_after;
        std::vector<std::string> messages;
    };
    const MarketAccount linked{"火币网", "pub", "s'1"};
    const std::string legacy = platform::kExchangeSecretName;
    const Case cases[] = {
        {"old clear text moves into the store", "s'1", true, false, false, {}, linked, "", {}},
        {"store refuses the move",
         "s'1",
         true,
         true,
         false,
         {},
         linked,
         "s'1",
         {vantorel::kSecretNotMovedText}},
        {"store falls back to memory during the move",
         "s'1",
         true,
         false,
         true,
         {},
         linked,
         "s'1",
         {vantorel::kSecretNotMovedText}},
        {"no secret store: kept, user told",
         "s'1",
         false,
         false,
         false,
         {},
         linked,
         "s'1",
         {vantorel::kSecretNotMovedText}},
        {"secret under the pair's name",
         "",
         true,
         false,
         false,
         {{kHuobiPub, "k2"}},
         {"火币网", "pub", "k2"},
         "",
         {}},
        {"secret under the name of earlier builds",
         "",
         true,
         false,
         false,
         {{legacy, "k3"}},
         {"火币网", "pub", "k3"},
         "",
         {}},
        {"another pair's secret is not taken",
         "",
         true,
         false,
         false,
         {{vantorel::ExchangeSecretName("火币网", "other"), "k4"}},
         {},
         "",
         {vantorel::kSecretUnreadableText}},
        // Not linked: no request may be signed with an empty key; the user links again.
        {"secret missing from the store",
         "",
         true,
         false,
         false,
         {},
         {},
         "",
         {vantorel::kSecretUnreadableText}},
        {"no secret store, nothing to read",
         "",
         false,
         false,
         false,
         {},
         {},
         "",
         {vantorel::kSecretUnreadableText}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder f;
        Schema(f,
               {std::string(
                    "INSERT INTO Key_access (Trading_market, Public, Private) VALUES ('火币网', 'pub', '") +
                (std::string(c.private_column) == "s'1" ? "s''1" : c.private_column) + "')"});
        PersistentStore persistent;
        persistent.fail_writes = c.fail_writes;
        persistent.fall_back_on_write = c.fall_back_on_write;
        persistent.secrets = c.in_store;
        platform::MemorySecretStore run_only;
        platform::ClearRecordedMessageBoxes();
        {
            UseStore use(c.persistent ? static_cast<platform::SecretStore&>(persistent) : run_only);
            EXPECT_EQ(LoadedAccount(f), c.loaded);
        }
        EXPECT_EQ(StoredPrivate(f.file("data.db")), c.column_after);
        EXPECT_EQ(Texts(), c.messages);
        if (c.persistent && !c.fail_writes && !c.fall_back_on_write && !c.loaded.ApiSecretKey.empty()) {
            EXPECT_EQ(persistent.secrets[kHuobiPub], c.loaded.ApiSecretKey);
            EXPECT_EQ(persistent.secrets.count(legacy), 0u) << "moved under the pair's name";
        }
    }
}

TEST_F(StoreTest, ARunOnlyLinkIsNotLinkedAtTheNextStartAndStartsNoMonitor) {
    {
        platform::MemorySecretStore this_run;
        UseStore use(this_run);
        ProgramState& s = MakeState();
        ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
        ASSERT_TRUE(vantorel::StoreMarketKeys(s.TaskDatabase(), "币安网", "K", "S"));
        state.reset();
    }
    platform::MemorySecretStore next_run;  // the run-only secret is gone
    UseStore use(next_run);
    platform::ClearRecordedMessageBoxes();
    monitors_started = 0;
    ProgramState& s = MakeState();
    vantorel::OpenTaskDatabase(s);
    EXPECT_EQ(s.Account(), MarketAccount{});
    EXPECT_EQ(monitors_started, 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{vantorel::kSecretUnreadableText});
}

TEST_F(StoreTest, KeysAndReminderAreRewrittenAsOneRowEach) {
    PersistentStore store;
    UseStore use(store);
    Schema(folder);
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
    Database& db = s.TaskDatabase();
    ASSERT_TRUE(vantorel::StoreMarketKeys(db, "币安网", "old", "old-secret"));
    ASSERT_TRUE(vantorel::StoreMarketKeys(db, "FCoin网", "ac'cess", "se'cret密"));
    ASSERT_TRUE(vantorel::StoreReminderSettings(db, "", 0));
    ASSERT_TRUE(vantorel::StoreReminderSettings(db, "138'0", 1));
    EXPECT_EQ(StoredPrivate(folder.file("data.db")), "") << "the secret never reaches data.db";
    EXPECT_EQ(store.secrets, (std::map<std::string, std::string>{
                                 {vantorel::ExchangeSecretName("FCoin网", "ac'cess"), "se'cret密"}}))
        << "the previous account's secret is removed";

    ProgramState reloaded(folder.path());
    ASSERT_TRUE(reloaded.TaskDatabase().Open(folder.file("data.db")));
    ASSERT_TRUE(vantorel::LoadMarketKeysAndReminder(reloaded));
    EXPECT_EQ(reloaded.Account(), (MarketAccount{"FCoin网", "ac'cess", "se'cret密"}));
    EXPECT_EQ(reloaded.Sms(), (vantorel::SmsSettings{1, "138'0"}));
    auto rows = vantorel::QueryTable(db, "select id from Key_access");
    auto remind = vantorel::QueryTable(db, "select id from Remind_set");
    ASSERT_TRUE(rows && remind);
    EXPECT_EQ(rows->RowCount(), 1);
    EXPECT_EQ(remind->RowCount(), 1);

    ASSERT_TRUE(vantorel::RemoveMarketKeys(db));
    EXPECT_EQ(StoredPrivate(folder.file("data.db")), "<no row>");
    EXPECT_TRUE(store.secrets.empty());
}

TEST_F(StoreTest, AFailedKeySaveKeepsTheOldRowAndTheOldSecret) {
    PersistentStore store;
    UseStore use(store);
    // A Key_access whose INSERT fails after the DELETE ran: the DELETE must be undone with it.
    Sql(
        {"CREATE TABLE Key_access( id INTEGER PRIMARY KEY, Trading_market TEXT , Public TEXT, "
         "Private TEXT CHECK (Private IS NULL) )",
         "INSERT INTO Key_access (Trading_market, Public) VALUES ('火币网', 'kept')"});
    const std::string kept = vantorel::ExchangeSecretName("火币网", "kept");
    store.secrets[kept] = "kept-secret";
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenAndPrepare(s.TaskDatabase(), folder.file("data.db")));
    for (const char* access_key : {"new", "kept"}) {  // another pair, and the same pair relinked
        SCOPED_TRACE(access_key);
        EXPECT_FALSE(vantorel::StoreMarketKeys(s.TaskDatabase(), "火币网", access_key, "new-secret"));
        auto rs = vantorel::QueryTable(s.TaskDatabase(), "select * from Key_access");
        ASSERT_TRUE(rs);
        ASSERT_EQ(rs->RowCount(), 1);
        rs->NextRow();
        EXPECT_EQ(rs->FieldText("Public"), "kept");
        EXPECT_EQ(store.secrets, (std::map<std::string, std::string>{{kept, "kept-secret"}}));
    }
    store.fail_writes = true;
    EXPECT_FALSE(vantorel::StoreMarketKeys(s.TaskDatabase(), "币安网", "new", "new-secret"));
}

// The secret store is shared with the clients of other data folders: a start removes the secrets
// this folder left unused, never another folder's, and nothing while the store lasts this run only.
TEST_F(StoreTest, AStartRemovesTheSecretsThisFolderLeftUnusedAndNoOthers) {
    PersistentStore store;
    UseStore use(store);
    Schema(folder);
    const std::string theirs = vantorel::ExchangeSecretName("OKEX网", "another-folders-key");
    const std::string first = vantorel::ExchangeSecretName("火币网", "A1");
    const std::string second = vantorel::ExchangeSecretName("币安网", "A2");
    store.secrets[theirs] = "their-secret";
    {
        ProgramState& s = MakeState();
        ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
        ASSERT_TRUE(vantorel::StoreMarketKeys(s.TaskDatabase(), "火币网", "A1", "S1"));
        store.fail_removes = true;  // the old secret stays, as a kill before its removal leaves it
        ASSERT_TRUE(vantorel::StoreMarketKeys(s.TaskDatabase(), "币安网", "A2", "S2"));
        store.fail_removes = false;
        state.reset();
    }
    ASSERT_EQ(store.secrets.size(), 3u);
    const MarketAccount linked{"币安网", "A2", "S2"};

    store.persistent = false;
    EXPECT_EQ(LoadedAccount(folder), linked);
    EXPECT_EQ(store.secrets.size(), 3u) << "a run-only store is left alone";

    store.persistent = true;
    EXPECT_EQ(LoadedAccount(folder), linked);
    EXPECT_EQ(store.secrets, (std::map<std::string, std::string>{{second, "S2"}, {theirs, "their-secret"}}));
    EXPECT_EQ(LoadedAccount(folder), linked) << "and the linked one stays at every start";
    EXPECT_EQ(store.secrets.size(), 2u);

    // The account cleared with its secret's removal cut short: the next start removes that too.
    {
        Database db;
        ASSERT_TRUE(db.Open(folder.file("data.db")));
        store.fail_removes = true;
        EXPECT_FALSE(vantorel::RemoveMarketKeys(db));
        store.fail_removes = false;
    }
    EXPECT_EQ(LoadedAccount(folder), MarketAccount{});
    EXPECT_EQ(store.secrets, (std::map<std::string, std::string>{{theirs, "their-secret"}}));
}

// --- Kills during a link ------------------------------------------------------------------------

// The desktop's secret store as another process sees it: a file, rewritten whole on every change
// (rename, so a kill leaves the old or the new file). `kill_at` ends the process (as a kill does,
// no clean-up) just before the change with that number (1-based); 0 never.
class FileSecretStore final : public platform::SecretStore {
public:
    FileSecretStore(std::string path, int kill_at) : m_path(std::move(path)), m_kill_at(kill_at) {}
    platform::SecretResult Write(const std::string& name, const std::string& secret) override {
        auto all = Load();
        all[name] = secret;
        Save(all);
        return {true, {}};
    }
    std::optional<std::string> Read(const std::string& name, platform::SecretResult* result) override {
        if (result) *result = {true, {}};
        const auto all = Load();
        const auto it = all.find(name);
        if (it == all.end()) return std::nullopt;
        return it->second;
    }
    platform::SecretResult Remove(const std::string& name) override {
        auto all = Load();
        all.erase(name);
        Save(all);
        return {true, {}};
    }
    bool Persistent() const override { return true; }

    // The names it holds.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& [name, secret] : Load()) names.push_back(name);
        return names;
    }

private:
    std::map<std::string, std::string> Load() const {
        std::map<std::string, std::string> all;
        std::ifstream in(m_path);
        for (std::string name, secret; std::getline(in, name) && std::getline(in, secret);)
            all[name] = secret;
        return all;
    }
    void Save(const std::map<std::string, std::string>& all) {
        if (++m_changes == m_kill_at) _exit(0);
        {
            std::ofstream out(m_path + ".new", std::ios::trunc);
            for (const auto& [name, secret] : all) out << name << "\n" << secret << "\n";
        }
        std::rename((m_path + ".new").c_str(), m_path.c_str());
    }
    std::string m_path;
    int m_kill_at;
    int m_changes = 0;
};

// Links `to` in a child process that is killed before its `kill_at`-th change of the secret
// store (0: not killed). Returns the child's exit: killed or done.
void LinkInChild(const TempFolder& f, const MarketAccount& to, int kill_at) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileSecretStore store(f.file("secrets"), kill_at);
        platform::SetSecretStore(&store);
        Database db;
        const bool ok = db.Open(f.file("data.db")) &&
                        vantorel::StoreMarketKeys(db, to.CurrentExchange, to.ApiAccessKey, to.ApiSecretKey);
        _exit(ok ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 4) << "the link failed without a kill";
}

TEST(MarketAccountStoreKills, AKilledLinkLeavesTheOldPairOrTheNewPairNeverAMix) {
    struct Case {
        const char* name;
        MarketAccount from;
        MarketAccount to;
    };
    const Case cases[] = {
        {"another exchange and key", {"火币网", "A1", "S1"}, {"币安网", "A2", "S2"}},
        {"another key, same exchange", {"火币网", "A1", "S1"}, {"火币网", "A2", "S2"}},
        {"same key, new secret", {"火币网", "A1", "S1"}, {"火币网", "A1", "S2"}},
        {"first link", {}, {"OKEX网", "A2", "S2"}},
    };
    for (const auto& c : cases) {
        // A link makes at most three changes to the secret store; kill before each, and not at all.
        for (int kill_at = 1; kill_at <= 4; ++kill_at) {
            SCOPED_TRACE(std::string(c.name) + ", killed before change " + std::to_string(kill_at));
            TempFolder f;
            Schema(f);
            FileSecretStore setup(f.file("secrets"), 0);
            {
                UseStore use(setup);
                Database db;
                ASSERT_TRUE(db.Open(f.file("data.db")));
                if (!c.from.CurrentExchange.empty()) {
                    ASSERT_TRUE(vantorel::StoreMarketKeys(db, c.from.CurrentExchange, c.from.ApiAccessKey,
                                                          c.from.ApiSecretKey));
                }
            }
            LinkInChild(f, c.to, kill_at);
            platform::ClearRecordedMessageBoxes();
            UseStore use(setup);
            const MarketAccount after = LoadedAccount(f);
            EXPECT_TRUE(after == c.from || after == c.to)
                << after.CurrentExchange << " " << after.ApiAccessKey << " " << after.ApiSecretKey;
            if (kill_at == 4) {
                EXPECT_EQ(after, c.to);
            }
            // Whatever the kill left in the secret store, the start removed: only the linked
            // account's secret is kept.
            const std::vector<std::string> kept =
                after.CurrentExchange.empty()
                    ? std::vector<std::string>{}
                    : std::vector<std::string>{vantorel::ExchangeSecretName(after.CurrentExchange,
                                                                             after.ApiAccessKey)};
            EXPECT_EQ(setup.Names(), kept);
        }
    }
}

}  // namespace
