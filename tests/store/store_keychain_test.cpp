// The secret key of the linked account against a real Secret Service (a private session bus and
// an unlocked gnome-keyring): saving, loading, removing, and the move of an older client's
// clear-text Key_access.Private into the keychain.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/qt/keychain_secret_store.h"
#include "tests/platform_qt/secret_service_fixture.h"
#include "tests/store/store_fixture.h"

namespace {

// The Secret Service runs once for the whole suite. g_started keeps whether it came up, so each
// test fails with a message instead of using a missing daemon.
SecretServiceFixture g_service;
bool g_started = false;

class StoreKeychainTest : public StoreTest {
protected:
    static void SetUpTestSuite() { g_started = g_service.Start(); }
    static void TearDownTestSuite() { g_service.Stop(); }
    // The keychain becomes the secret store before any ProgramState is made, so every load and
    // save in a test goes through it.
    void SetUp() override {
        ASSERT_TRUE(g_started) << "no session bus or keyring daemon";
        StoreTest::SetUp();
        platform::SetSecretStore(&keychain);
        ASSERT_TRUE(keychain.Available());
    }
    // The base TearDown destroys the state while the keychain is still installed. Then the two
    // entries the tests write are removed, so a rerun starts with none.
    void TearDown() override {
        StoreTest::TearDown();
        keychain.Remove(vantorel::ExchangeSecretName("火币网", "access"));
        keychain.Remove(vantorel::ExchangeSecretName("币安网", "pub"));
        platform::SetSecretStore(nullptr);
    }

    // "<no row>" keeps a missing Key_access row apart from an empty Private text. Only the first
    // row is read.
    std::string PrivateColumn() {
        vantorel::Database db;
        EXPECT_TRUE(db.Open(folder.file("data.db")));
        auto rs = vantorel::QueryTable(db, "select Private from Key_access");
        if (!rs || rs->RowCount() == 0) return "<no row>";
        rs->NextRow();
        return rs->FieldText("Private");
    }

    platform::KeychainSecretStore keychain{"VantorelStoreTest"};
};

// The quote and the Chinese characters check that the secret moves byte for byte.
TEST_F(StoreKeychainTest, AnOldClearTextSecretMovesIntoTheKeychain) {
    vantorel::Database db;
    ASSERT_TRUE(vantorel::OpenAndPrepare(db, folder.file("data.db")));
    ASSERT_TRUE(db.Execute("INSERT INTO Key_access (Trading_market, Public, Private) VALUES (?, ?, ?)",
                           {"火币网", "access", "old'secret密"}));
    // The connection is closed before the ProgramState opens the same file.
    db.Close();

    vantorel::ProgramState& s = MakeState();
    vantorel::OpenTaskDatabase(s);
    EXPECT_EQ(s.Account(), (vantorel::MarketAccount{"火币网", "access", "old'secret密"}));
    EXPECT_TRUE(Texts().empty());
    EXPECT_TRUE(keychain.Persistent());
    EXPECT_EQ(PrivateColumn(), "") << "no clear text left in data.db";
    // A fresh store object under the same name reads the entry, so the secret reached the service
    // and not just this object.
    EXPECT_EQ(platform::KeychainSecretStore("VantorelStoreTest")
                  .Read(vantorel::ExchangeSecretName("火币网", "access")),
              "old'secret密");

    // The next start reads it from the keychain.
    state.reset();
    // A new state over the same folder stands for the next start; its secret must come from the
    // keychain, since the column is now empty.
    vantorel::ProgramState& next = MakeState();
    vantorel::OpenTaskDatabase(next);
    EXPECT_EQ(next.ApiSecretKey(), "old'secret密");
    EXPECT_TRUE(Texts().empty());
}

TEST_F(StoreKeychainTest, SavedKeysComeBackAndRemovedKeysAreGone) {
    vantorel::ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
    ASSERT_TRUE(vantorel::StoreMarketKeys(s.TaskDatabase(), "币安网", "pub", "new-secret"));
    EXPECT_TRUE(vantorel::SecretStoreIsPersistent());
    EXPECT_EQ(PrivateColumn(), "");

    // This state has no hooks. It opens the file itself and runs only LoadMarketKeysAndReminder.
    vantorel::ProgramState loaded(folder.path());
    ASSERT_TRUE(loaded.TaskDatabase().Open(folder.file("data.db")));
    ASSERT_TRUE(vantorel::LoadMarketKeysAndReminder(loaded));
    EXPECT_EQ(loaded.Account(), (vantorel::MarketAccount{"币安网", "pub", "new-secret"}));

    ASSERT_TRUE(vantorel::RemoveMarketKeys(s.TaskDatabase()));
    EXPECT_EQ(PrivateColumn(), "<no row>");
    // Read gives nullopt for both absence and failure; result.ok shows the entry is absent, not
    // unreadable.
    platform::SecretResult result;
    EXPECT_EQ(keychain.Read(vantorel::ExchangeSecretName("币安网", "pub"), &result), std::nullopt);
    EXPECT_TRUE(result.ok);
}

}  // namespace

// The Qt application object is made first and lives for the whole test run, which the Qt-based
// keychain store uses.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
