#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>

#include "platform/qt/keychain_secret_store.h"

namespace {

TEST(KeychainAbsent, WithoutSecretServiceEveryCallFailsAtOnceWithAReason) {
    platform::KeychainSecretStore store("VantorelTest");
    EXPECT_FALSE(store.Available());
    const auto written = store.Write("k", "v");
    EXPECT_FALSE(written.ok);
    EXPECT_FALSE(written.error.empty());
    platform::SecretResult result;
    EXPECT_EQ(store.Read("k", &result), std::nullopt);
    EXPECT_FALSE(result.ok);
}

}  // namespace

int main(int argc, char** argv) {
    // No session bus at all: the store must say so instead of hanging.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantorel-bus", 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
