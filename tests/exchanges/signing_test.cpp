// Known-answer tests of the four signature schemes and of the signed requests built on them.
// The Binance and FCoin vectors are those of the exchanges' API documentation; the Huobi and OKEX
// ones were computed with the openssl command line.
#include "client/exchanges/signing.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "client/exchanges/binance.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/exchanges/okex.h"

namespace exchanges {
namespace {

struct Vector {
    const char* name;
    std::string (*sign)(std::string_view text, std::string_view key);
    const char* key;
    const char* text;
    const char* expected;
};

std::string Binance(std::string_view text, std::string_view key) { return ComputeHmacSha256Hex(text, key); }
std::string Fcoin(std::string_view text, std::string_view key) { return SignFcoinRequest(text, key) + "="; }
std::string Huobi(std::string_view text, std::string_view key) { return SignHmacSha256Huobi(text, key); }
std::string Okex(std::string_view text, std::string_view) { return Md5UpperHex(text); }

TEST(SigningTest, KnownAnswers) {
    const Vector vectors[] = {
        {"binance documentation", Binance, "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j",
         "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1&recvWindow=5000&timestamp="
         "1499827319559",
         "c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71"},
        {"fcoin documentation", Fcoin, "3600d0a74aa3410fb3b1996cca2419c8",
         "POSThttps://api.fcoin.com/v2/"
         "orders1523069544359amount=100.0&price=100.0&side=buy&symbol=btcusdt&type=limit",
         "DeP6oftldIrys06uq3B7Lkh3a0U="},
        {"huobi account list", Huobi, "b0xxxxxx-c6xxxxxx-94xxxxxx-dxxxx",
         "GET\\napi.huobi.pro\\n/v1/account/accounts\\nAccessKeyId=e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx"
         "&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=2019-01-01T00%3A05%3A09",
         "dhyMPZefqFvwGSIkPvPWJRbvF91rys2pBgGKduRfjZM="},
        {"huobi order on a port", Huobi, "S1",
         "GET\\n127.0.0.1:8443\\n/v1/order/orders/59378\\nAccessKeyId=K1&SignatureMethod=HmacSHA256"
         "&SignatureVersion=2&Timestamp=2018-12-31T23%3A30%3A00",
         "Fu6UfXsAsLxmSGuHVl5BhQYYGWpaqaZlnIGs1PQPwns="},
        {"okex user info", Okex, "",
         "api_key=c821db84-6fbd-11e4-a9e3-c86000d26d7c&secret_key=6A2D4F1E9B3C5A7D8E0F1A2B3C4D5E6F",
         "4117E02DFD88E1327CA2CEB71A5D45F3"},
        {"okex order info", Okex, "", "api_key=K2&order_id=10000591&symbol=btc_usdt&secret_key=S2",
         "19AEA5DE176F03F505B5CC9E98CED91E"},
    };
    for (const Vector& v : vectors) EXPECT_EQ(v.sign(v.text, v.key), v.expected) << v.name;
}

TEST(SigningTest, DigestForms) {
    // HMAC-SHA1 in base64 without its padding: 27 characters.
    const std::string sha1 = HmacSha1Base64("key", "The quick brown fox jumps over the lazy dog");
    EXPECT_EQ(sha1, "3nybhbi3iqa8ino29wqQcBydtNk");
    // A real line feed signs differently from the two characters backslash-n.
    EXPECT_NE(SignHmacSha256Huobi("a\\nb", "k"), SignHmacSha256Huobi("a\\\\nb", "k"));
    EXPECT_EQ(SignHmacSha256Huobi("a\\nb", "k"), SignHmacSha256Huobi("a\nb", "k"));
    EXPECT_EQ(SignHmacSha256Huobi("x", "k").size(), 44u);
    EXPECT_EQ(ToUpperText("abc-XYZ_09"), "ABC-XYZ_09");
    EXPECT_EQ(OkexSortedForm({{"symbol", "btc_usdt"}, {"api_key", "K"}, {"amount", "0.5"}}),
              "amount=0.5&api_key=K&symbol=btc_usdt");
}

TEST(SigningTest, HuobiRequestCarriesEncodedSignature) {
    const SignedRequest r =
        SignRequestHuobi("GET", "api.huobi.pro", "/v1/account/accounts", "e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx",
                         "b0xxxxxx-c6xxxxxx-94xxxxxx-dxxxx", "2019-01-01T00%3A05%3A09");
    EXPECT_EQ(r.url,
              "https://api.huobi.pro/v1/account/accounts?AccessKeyId=e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx"
              "&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=2019-01-01T00%3A05%3A09"
              "&Signature=dhyMPZefqFvwGSIkPvPWJRbvF91rys2pBgGKduRfjZM%3D");
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(r.headers.empty());
    const SignedRequest order = SignRequestHuobi("GET", "127.0.0.1:8443", "/v1/order/orders/59378", "K1",
                                                 "S1", "2018-12-31T23%3A30%3A00");
    EXPECT_TRUE(order.url.ends_with("&Signature=Fu6UfXsAsLxmSGuHVl5BhQYYGWpaqaZlnIGs1PQPwns%3D"));
}

TEST(SigningTest, BinanceGetAndPost) {
    const char* secret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";
    const SignedRequest post = SignRequestBinance(
        "POST", "api.binance.com", "/api/v3/order",
        "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1&recvWindow=5000",
        "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A", secret, "1499827319559");
    EXPECT_EQ(post.url, "https://api.binance.com/api/v3/order");
    EXPECT_EQ(post.body,
              "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1&recvWindow=5000"
              "&timestamp=1499827319559&signature="
              "c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71");
    EXPECT_EQ(post.headers, "X-MBX-APIKEY: vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A");

    const SignedRequest get =
        SignRequestBinance("GET", "h", "/api/v3/account", "recvWindow=5000", "K", "S", "1");
    EXPECT_EQ(get.url, "https://h/api/v3/account?recvWindow=5000&timestamp=1&signature=" +
                           ComputeHmacSha256Hex("recvWindow=5000&timestamp=1", "S"));
    EXPECT_TRUE(get.body.empty());
}

TEST(SigningTest, FcoinHeaders) {
    const SignedRequest r = SignRequestFcoin(
        "POST", "api.fcoin.com", "/v2/orders", "amount=100.0&price=100.0&side=buy&symbol=btcusdt&type=limit",
        R"({"amount": "100.0"})", "KEY", "3600d0a74aa3410fb3b1996cca2419c8", "1523069544359");
    EXPECT_EQ(r.url, "https://api.fcoin.com/v2/orders");
    EXPECT_EQ(r.body, R"({"amount": "100.0"})");
    EXPECT_EQ(r.headers,
              "FC-ACCESS-KEY: KEY\r\nFC-ACCESS-SIGNATURE: DeP6oftldIrys06uq3B7Lkh3a0U=\r\n"
              "FC-ACCESS-TIMESTAMP: 1523069544359");
}

TEST(SigningTest, OkexSignOverSortedParameters) {
    EXPECT_EQ(SignOkex({{"symbol", "btc_usdt"}, {"order_id", "10000591"}, {"api_key", "K2"}}, "S2"),
              "19AEA5DE176F03F505B5CC9E98CED91E");
}

// ThreadSanitizer sees OpenSSL's copies into a context (its interceptors of memcpy and memset),
// though libcrypto is not built for it; scripts/tsan.supp must not hide such a race of our own. An
// HMAC context written by two threads at once (the signing's contexts are one per thread) has to
// come out as a report. Only a build with ThreadSanitizer can show it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Two threads key and update one HMAC context as the signing does with its own thread's, then the
// process ends (at the first report already under halt_on_error).
[[noreturn]] void SignWithOneContextFromTwoThreads() {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* shared = EVP_MAC_CTX_new(mac);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    EVP_MAC_CTX_set_params(shared, params);
    const auto sign = [shared] {
        const std::string key = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";
        const std::string text =
            "symbol=LTCBTC&side=BUY&type=LIMIT&quantity=1&price=0.1&timestamp=1499827319559";
        unsigned char out[EVP_MAX_MD_SIZE];
        for (int i = 0; i < 200; ++i) {
            size_t size = 0;
            EVP_MAC_init(shared, reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr);
            EVP_MAC_update(shared, reinterpret_cast<const unsigned char*>(text.data()), text.size());
            EVP_MAC_final(shared, out, &size, sizeof out);
        }
    };
    std::thread first(sign);
    std::thread second(sign);
    first.join();
    second.join();
    std::_Exit(0);
}

TEST(SigningTsanTest, AnHmacContextSharedByTwoThreadsIsReported) {
    if (!kThreadSanitizer) GTEST_SKIP() << "not built with ThreadSanitizer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Whatever the exit status (66 under halt_on_error, 0 otherwise): the report is what counts.
    EXPECT_EXIT(
        SignWithOneContextFromTwoThreads(), [](int) { return true; }, "ThreadSanitizer: data race");
}

}  // namespace
}  // namespace exchanges
