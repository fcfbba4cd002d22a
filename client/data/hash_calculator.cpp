// HashCalculator on OpenSSL libcrypto. See hash_calculator.h.
#include "client/data/hash_calculator.h"

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <cstring>

#include "platform/codepage.h"

namespace data {
namespace {

Bytes Digest(const EVP_MD* md, ByteSpan bytes) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    // EVP_Digest fails only on allocation failure inside OpenSSL; the result is then empty.
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, md, nullptr) != 1) size = 0;
    out.resize(size);
    return out;
}

enum class HmacDigest { kMd5, kSha1, kSha256 };
constexpr const char* kHmacDigestNames[] = {"MD5", "SHA1", "SHA256"};

// The calling thread's HMAC context for a digest, its algorithms fetched once. OpenSSL 3's one-shot
// HMAC() fetches the MAC and the digest again on every call, which costs more than hashing a
// request's signature text; a context set up once is only keyed again per call. nullptr when
// OpenSSL cannot make one.
EVP_MAC_CTX* HmacContext(HmacDigest digest) {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    struct Contexts {
        EVP_MAC_CTX* of[3] = {};
        ~Contexts() {
            for (EVP_MAC_CTX* context : of) EVP_MAC_CTX_free(context);
        }
    };
    thread_local Contexts contexts;
    EVP_MAC_CTX*& context = contexts.of[static_cast<int>(digest)];
    if (context == nullptr && mac != nullptr) {
        context = EVP_MAC_CTX_new(mac);
        char* name = const_cast<char*>(kHmacDigestNames[static_cast<int>(digest)]);
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, name, 0), OSSL_PARAM_construct_end()};
        if (context != nullptr && EVP_MAC_CTX_set_params(context, params) != 1) {
            EVP_MAC_CTX_free(context);
            context = nullptr;
        }
    }
    return context;
}

Bytes Hmac(HmacDigest digest, ByteSpan key, ByteSpan data) {
    Bytes out(EVP_MAX_MD_SIZE);
    size_t size = 0;
    // OpenSSL wants a non-null key pointer even for an empty key (a null one keeps the last key).
    static const uint8_t kNoKey = 0;
    const uint8_t* keyData = key.empty() ? &kNoKey : key.data();
    EVP_MAC_CTX* context = HmacContext(digest);
    if (context == nullptr || EVP_MAC_init(context, keyData, key.size(), nullptr) != 1 ||
        EVP_MAC_update(context, data.data(), data.size()) != 1 ||
        EVP_MAC_final(context, out.data(), &size, out.size()) != 1) {
        size = 0;
    }
    out.resize(size);
    return out;
}

}  // namespace

Bytes HashCalculator::TextBytes(std::string_view text) {
    // A text ends at its first zero byte: what follows never reaches a digest.
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    const std::string gbk = platform::Utf8ToGbk(text);
    return Bytes(gbk.begin(), gbk.end());
}

Bytes HashCalculator::Md5OfBytes(ByteSpan bytes) const { return Digest(EVP_md5(), bytes); }
Bytes HashCalculator::Sha1OfBytes(ByteSpan bytes) const { return Digest(EVP_sha1(), bytes); }
Bytes HashCalculator::Sha256OfBytes(ByteSpan bytes) const { return Digest(EVP_sha256(), bytes); }

Bytes HashCalculator::HmacMd5(ByteSpan key, ByteSpan data) const { return Hmac(HmacDigest::kMd5, key, data); }
Bytes HashCalculator::HmacSha1(ByteSpan key, ByteSpan data) const { return Hmac(HmacDigest::kSha1, key, data); }
Bytes HashCalculator::HmacSha256(ByteSpan key, ByteSpan data) const { return Hmac(HmacDigest::kSha256, key, data); }

std::string HashCalculator::HmacMd5Hex(ByteSpan key, ByteSpan data) const {
    return BytesToHex(HmacMd5(key, data));
}
std::string HashCalculator::HmacSha1Hex(ByteSpan key, ByteSpan data) const {
    return BytesToHex(HmacSha1(key, data));
}
std::string HashCalculator::HmacSha256Hex(ByteSpan key, ByteSpan data) const {
    return BytesToHex(HmacSha256(key, data));
}
std::string HashCalculator::HmacMd5Base64(ByteSpan key, ByteSpan data) const {
    return BytesToBase64(HmacMd5(key, data));
}
std::string HashCalculator::HmacSha1Base64(ByteSpan key, ByteSpan data) const {
    return BytesToBase64(HmacSha1(key, data));
}
std::string HashCalculator::HmacSha256Base64(ByteSpan key, ByteSpan data) const {
    return BytesToBase64(HmacSha256(key, data));
}

std::string HashCalculator::HmacMd5Hex(std::string_view key, std::string_view data) const {
    return HmacMd5Hex(TextBytes(key), TextBytes(data));
}
std::string HashCalculator::HmacSha1Hex(std::string_view key, std::string_view data) const {
    return HmacSha1Hex(TextBytes(key), TextBytes(data));
}
std::string HashCalculator::HmacSha256Hex(std::string_view key, std::string_view data) const {
    return HmacSha256Hex(TextBytes(key), TextBytes(data));
}
std::string HashCalculator::HmacMd5Base64(std::string_view key, std::string_view data) const {
    return HmacMd5Base64(TextBytes(key), TextBytes(data));
}
std::string HashCalculator::HmacSha1Base64(std::string_view key, std::string_view data) const {
    return HmacSha1Base64(TextBytes(key), TextBytes(data));
}
std::string HashCalculator::HmacSha256Base64(std::string_view key, std::string_view data) const {
    return HmacSha256Base64(TextBytes(key), TextBytes(data));
}

std::string HashCalculator::Md5Hex(ByteSpan bytes) const { return BytesToHex(Md5OfBytes(bytes)); }
std::string HashCalculator::Sha1Hex(ByteSpan bytes) const { return BytesToHex(Sha1OfBytes(bytes)); }
std::string HashCalculator::Sha256Hex(ByteSpan bytes) const { return BytesToHex(Sha256OfBytes(bytes)); }
std::string HashCalculator::Md5Base64(ByteSpan bytes) const { return BytesToBase64(Md5OfBytes(bytes)); }
std::string HashCalculator::Sha1Base64(ByteSpan bytes) const { return BytesToBase64(Sha1OfBytes(bytes)); }
std::string HashCalculator::Sha256Base64(ByteSpan bytes) const { return BytesToBase64(Sha256OfBytes(bytes)); }

std::string HashCalculator::Md5Hex(std::string_view text) const { return Md5Hex(TextBytes(text)); }
std::string HashCalculator::Sha1Hex(std::string_view text) const { return Sha1Hex(TextBytes(text)); }
std::string HashCalculator::Sha256Hex(std::string_view text) const { return Sha256Hex(TextBytes(text)); }
std::string HashCalculator::Md5Base64(std::string_view text) const { return Md5Base64(TextBytes(text)); }
std::string HashCalculator::Sha1Base64(std::string_view text) const { return Sha1Base64(TextBytes(text)); }
std::string HashCalculator::Sha256Base64(std::string_view text) const {
    return Sha256Base64(TextBytes(text));
}

std::string HashCalculator::BytesToHex(ByteSpan bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0f]);
    }
    return out;
}

std::string HashCalculator::BytesToBase64(ByteSpan bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace data
