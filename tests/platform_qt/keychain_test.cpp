/*
 * Tests KeychainSecretStore against a real Secret Service that SecretServiceFixture starts once
 * for the whole suite. A secret with quotes, a backslash and non-ASCII text survives a write and a
 * read. Removing it makes reads return nullopt with ok still true. Separate store objects share
 * entries only when made with the same service name.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/qt/keychain_secret_store.h"
#include "tests/platform_qt/secret_service_fixture.h"

namespace {

// Global so that one bus and one keyring daemon serve every test; g_started records whether Start
// succeeded, for SetUp to check.
SecretServiceFixture g_service;
bool g_started = false;

class KeychainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { g_started = g_service.Start(); }
    static void TearDownTestSuite() { g_service.Stop(); }
    // A fixture that could not start is a failure, never a skip.
    void SetUp() override { ASSERT_TRUE(g_started) << "no session bus or keyring daemon"; }
};

TEST_F(KeychainTest, StoresReadsBackAndDeletes) {
    platform::KeychainSecretStore store("VantorelTest");
    ASSERT_TRUE(store.Available());
    // Holds characters that could break quoting or encoding on the way to the keyring and back.
    const std::string secret = "s3cr'et%\\密钥";
    ASSERT_TRUE(store.Write(platform::kExchangeSecretName, secret).ok);

    platform::SecretResult result;
    EXPECT_EQ(store.Read(platform::kExchangeSecretName, &result), secret);
    EXPECT_TRUE(result.ok);

    ASSERT_TRUE(store.Remove(platform::kExchangeSecretName).ok);
    EXPECT_EQ(store.Read(platform::kExchangeSecretName, &result), std::nullopt);
    EXPECT_TRUE(result.ok) << "an absent entry is no failure";
}

TEST_F(KeychainTest, ANewStoreObjectSeesWhatAnEarlierOneWrote) {
    ASSERT_TRUE(platform::KeychainSecretStore("VantorelTest").Write("k", "v1").ok);
    EXPECT_EQ(platform::KeychainSecretStore("VantorelTest").Read("k"), "v1");
    // A store with a different service name does not see the same key.
    EXPECT_EQ(platform::KeychainSecretStore("OtherService").Read("k"), std::nullopt);
}

}  // namespace

int main(int argc, char** argv) {
    // Creates the Qt application object for the whole run before any test starts.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
