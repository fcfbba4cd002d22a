#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>

#include "platform/qt/keychain_secret_store.h"

namespace {

TEST(KeychainAbsent, WithoutSecretServiceTheKeyIsKeptForTheRunOnly) {
    platform::KeychainSecretStore store("VantorelTest");
    EXPECT_TRUE(store.Persistent()) << "nothing has failed yet";
    platform::SecretResult result;
    EXPECT_EQ(store.Read("k", &result), std::nullopt);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_FALSE(store.Persistent());

    // From now on the key lives in memory: usable for this run, and the store says so.
    EXPECT_TRUE(store.Write("k", "v").ok);
    EXPECT_EQ(store.Read("k"), "v");
    EXPECT_TRUE(store.Remove("k").ok);
    EXPECT_EQ(store.Read("k"), std::nullopt);
    EXPECT_FALSE(store.Available());
}

}  // namespace

int main(int argc, char** argv) {
    // No session bus at all: the store must say so instead of hanging.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantorel-bus", 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
