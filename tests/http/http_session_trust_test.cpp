// The process's certificate store: the system bundle and the extra CA both trusted, read once,
// read again when a file changes, and shared by every new connection.
#include "platform/http_session_trust.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/http_session.h"
#include "platform/settings.h"
#include "tests/fakes/loopback_server.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using fakes::TestPki;

// The bundle libcurl was built to trust, as the session finds it.
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Cert = std::unique_ptr<X509, X509Deleter>;

// The first certificate of a PEM text.
Cert FirstCertificate(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert;
}

bool Verifies(X509_STORE* store, X509* cert) {
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, cert, nullptr);
    const bool ok = X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    return ok;
}

class TrustStoreTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trust_store_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_TRUE(fs::exists(kSystemBundle)) << "the system's CA bundle (ca-certificates) is missing";
    }
    void TearDown() override { fs::remove_all(dir); }
    // Writes a file the way a package update does: a new file renamed over the old one.
    std::string Replace(const std::string& name, const std::string& text) const {
        const std::string path = dir + "/" + name;
        std::ofstream(path + ".new", std::ios::binary) << text;
        fs::rename(path + ".new", path);
        return path;
    }
    std::string dir;
};

TEST_F(TrustStoreTest, TheSystemBundleAndTheExtraCaAreBothTrusted) {
    TrustStore trust;
    std::string error;
    X509_STORE* both = trust.Acquire({kSystemBundle, TestPki::Get().ca_file()}, &error);
    ASSERT_NE(both, nullptr) << error;
    const Cert ours = FirstCertificate(TestPki::Get().identity("valid").cert_pem);
    const Cert systemRoot = FirstCertificate(ReadFile(kSystemBundle));
    const Cert otherCa = FirstCertificate(TestPki::Get().identity("unknown-ca").cert_pem);
    ASSERT_TRUE(ours && systemRoot && otherCa);
    EXPECT_TRUE(Verifies(both, ours.get()));
    EXPECT_TRUE(Verifies(both, systemRoot.get()));
    EXPECT_FALSE(Verifies(both, otherCa.get()));
    X509_STORE_free(both);

    X509_STORE* systemOnly = trust.Acquire({kSystemBundle, ""}, &error);
    ASSERT_NE(systemOnly, nullptr) << error;
    EXPECT_FALSE(Verifies(systemOnly, ours.get()));
    EXPECT_TRUE(Verifies(systemOnly, systemRoot.get()));
    X509_STORE_free(systemOnly);
}

TEST_F(TrustStoreTest, FilesAreReadOnceUntilOneChanges) {
    TrustStore trust;
    std::string error;
    const std::string extra = Replace("extra.pem", ReadFile(TestPki::Get().ca_file()));
    const TrustFiles files{kSystemBundle, extra};
    X509_STORE* first = trust.Acquire(files, &error);
    ASSERT_NE(first, nullptr) << error;
    for (int i = 0; i < 5; ++i) {
        X509_STORE* again = trust.Acquire(files, &error);
        EXPECT_EQ(again, first);
        X509_STORE_free(again);
    }
    EXPECT_EQ(trust.loads(), 1u);

    // Another CA in the same file: read again, and the old store stays usable by its holder.
    Replace("extra.pem", ReadFile(TestPki::Get().other_ca_file()));
    X509_STORE* reloaded = trust.Acquire(files, &error);
    ASSERT_NE(reloaded, nullptr) << error;
    EXPECT_EQ(trust.loads(), 2u);
    const Cert ours = FirstCertificate(TestPki::Get().identity("valid").cert_pem);
    const Cert others = FirstCertificate(TestPki::Get().identity("unknown-ca").cert_pem);
    EXPECT_TRUE(Verifies(reloaded, others.get()));
    EXPECT_FALSE(Verifies(reloaded, ours.get()));
    EXPECT_TRUE(Verifies(first, ours.get()));
    X509_STORE_free(first);
    X509_STORE_free(reloaded);

    // Another set of files is another store.
    X509_STORE* systemOnly = trust.Acquire({kSystemBundle, ""}, &error);
    EXPECT_EQ(trust.loads(), 3u);
    X509_STORE_free(systemOnly);
}

// A file that cannot be used fails every attempt, and is not read again (nor the system bundle
// beside it) until it changes: a missing file is not read at all.
TEST_F(TrustStoreTest, AnUnusableCaFileFailsWithoutRereadingUntilItChanges) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        std::size_t loads;
    };
    const Case cases[] = {
        {"missing", nullptr, 0},
        {"no certificate", "no certificate here\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/extra.pem";
        fs::remove(path);
        if (c.text != nullptr) Replace("extra.pem", c.text);
        TrustStore trust;
        for (int attempt = 0; attempt < 4; ++attempt) {
            std::string error;
            EXPECT_EQ(trust.Acquire({kSystemBundle, path}, &error), nullptr);
            EXPECT_NE(error.find(path), std::string::npos) << error;
        }
        EXPECT_EQ(trust.loads(), c.loads);

        Replace("extra.pem", ReadFile(TestPki::Get().ca_file()));
        std::string error;
        X509_STORE* fixed = trust.Acquire({kSystemBundle, path}, &error);
        EXPECT_NE(fixed, nullptr) << error;
        EXPECT_EQ(trust.loads(), c.loads + 1);
        X509_STORE_free(fixed);
    }
}

// Every order opens a new connection; none of them reads the CA files again.
TEST(HttpSessionTrustTest, NewConnectionsShareTheStore) {
    fakes::LoopbackServer server(fakes::Tls::kValid);
    server.Set("/order", fakes::Reply{.body = "placed"});
    fakes::TrustTestCa trustTestCa;
    HttpSession session;
    HttpRequest order;
    order.method = "POST";
    order.url = server.url("/order");
    order.body = std::string("amount=1");
    ASSERT_EQ(session.Perform(order).body, "placed");
    const std::size_t loads = TrustStore::ForProcess().loads();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(session.Perform(order).body, "placed");
    EXPECT_EQ(server.connection_count(), 6u);
    EXPECT_EQ(TrustStore::ForProcess().loads(), loads);
}

TEST(HttpSessionTrustTest, AMissingCaFileSendsNothing) {
    fakes::LoopbackServer server(fakes::Tls::kValid);
    server.Set("/order", fakes::Reply{.body = "placed"});
    const std::string previous = GetSettings().ca_file;
    MutableSettings().ca_file = TestPki::Get().ca_file() + ".missing";
    HttpRequest order;
    order.method = "POST";
    order.url = server.url("/order");
    order.body = std::string("amount=1");
    const HttpResponse response = HttpSession().Perform(order);
    MutableSettings().ca_file = previous;
    EXPECT_EQ(response.failure, HttpFailure::kConnect);
    EXPECT_NE(response.detail.find(".missing"), std::string::npos) << response.detail;
    EXPECT_EQ(server.request_count(), 0u);
}

// What each new connection trusts is the CA file as it is at that moment, on a transfer object
// that already made a handshake with the file as it was: a certificate taken out is refused, one
// written back is trusted, for orders (a new connection each) and reads (a kept connection) alike.
class TrustChangeTest : public TrustStoreTest {
protected:
    void SetUp() override {
        TrustStoreTest::SetUp();
        server.Set("/x", fakes::Reply{.body = "x"});
        previous = GetSettings().ca_file;
        MutableSettings().ca_file = dir + "/extra.pem";
    }
    void TearDown() override {
        MutableSettings().ca_file = previous;
        TrustStoreTest::TearDown();
    }
    void TrustTestCa() const { Replace("extra.pem", ReadFile(TestPki::Get().ca_file())); }
    void TrustOnlyOtherCa() const { Replace("extra.pem", ReadFile(TestPki::Get().other_ca_file())); }
    HttpRequest Request(const char* method) const {
        HttpRequest request;
        request.method = method;
        request.url = server.url("/x");
        if (request.method == "POST") request.body = std::string("amount=1");
        return request;
    }
    fakes::LoopbackServer server{fakes::Tls::kValid};
    std::string previous;
};

TEST_F(TrustChangeTest, EveryConnectionTrustsTheCaFileAsItIsNow) {
    for (const char* method : {"POST", "GET"}) {
        SCOPED_TRACE(method);
        HttpSession session;
        // Out and in a few times on the same transfer objects: each change holds from the next
        // request on.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            server.ClearRequests();
            TrustTestCa();
            const HttpResponse trusted = session.Perform(Request(method));
            EXPECT_EQ(trusted.failure, HttpFailure::kNone) << trusted.detail;
            EXPECT_EQ(trusted.body, "x");

            TrustOnlyOtherCa();
            const HttpResponse refused = session.Perform(Request(method));
            EXPECT_EQ(refused.failure, HttpFailure::kConnect) << refused.body;
            EXPECT_EQ(server.request_count(), 1u) << "a request went out to a certificate no longer trusted";
        }
    }
}

TEST_F(TrustChangeTest, ACaWrittenBackIsTrustedByTheNextConnection) {
    for (const char* method : {"POST", "GET"}) {
        SCOPED_TRACE(method);
        HttpSession session;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            TrustOnlyOtherCa();
            EXPECT_EQ(session.Perform(Request(method)).failure, HttpFailure::kConnect);
            TrustTestCa();
            const HttpResponse trusted = session.Perform(Request(method));
            EXPECT_EQ(trusted.failure, HttpFailure::kNone) << trusted.detail;
            EXPECT_EQ(trusted.body, "x");
        }
    }
}

}  // namespace
}  // namespace platform
