// HashCalculator: MD5, SHA-1, SHA-256 and their HMACs as bytes, lower-case hex or base64.
//
// The digests are OpenSSL's; the word-level building blocks of a hand-written implementation are
// not needed. A text (UTF-8 std::string) is digested over its GBK bytes up to its first zero byte,
// so a Chinese character contributes its two GBK bytes, the bytes the exchanges' signatures are
// computed over. The overloads taking Bytes digest raw bytes as they
// are, zero bytes included. No operation fails; the object holds no state, so one object (or any
// number of copies) serves any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace data {

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;

// The bytes of a std::string (or any byte buffer) as they are, for the Bytes overloads.
inline ByteSpan AsBytes(std::string_view bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

class HashCalculator {
public:
    // The GBK bytes of a UTF-8 text up to its first zero byte: what every text entry point digests.
    static Bytes TextBytes(std::string_view text);

    // Digest bytes: 16 (MD5), 20 (SHA-1), 32 (SHA-256).
    Bytes Md5OfBytes(ByteSpan bytes) const;
    Bytes Sha1OfBytes(ByteSpan bytes) const;
    Bytes Sha256OfBytes(ByteSpan bytes) const;

    // HMAC (RFC 2104, 64-byte block) as digest bytes.
    Bytes HmacMd5(ByteSpan key, ByteSpan data) const;
    Bytes HmacSha1(ByteSpan key, ByteSpan data) const;
    Bytes HmacSha256(ByteSpan key, ByteSpan data) const;

    // HMAC as lower-case hex (32, 40, 64 digits) or base64 (24, 28, 44 characters). The text forms
    // take key and data as texts (GBK bytes up to the first zero byte).
    std::string HmacMd5Hex(std::string_view key, std::string_view data) const;
    std::string HmacSha1Hex(std::string_view key, std::string_view data) const;
    std::string HmacSha256Hex(std::string_view key, std::string_view data) const;
    std::string HmacMd5Base64(std::string_view key, std::string_view data) const;
    std::string HmacSha1Base64(std::string_view key, std::string_view data) const;
    std::string HmacSha256Base64(std::string_view key, std::string_view data) const;
    std::string HmacMd5Hex(ByteSpan key, ByteSpan data) const;
    std::string HmacSha1Hex(ByteSpan key, ByteSpan data) const;
    std::string HmacSha256Hex(ByteSpan key, ByteSpan data) const;
    std::string HmacMd5Base64(ByteSpan key, ByteSpan data) const;
    std::string HmacSha1Base64(ByteSpan key, ByteSpan data) const;
    std::string HmacSha256Base64(ByteSpan key, ByteSpan data) const;

    // Digest as lower-case hex or base64, of a text (GBK bytes up to the first zero byte) or of
    // raw bytes.
    std::string Md5Hex(std::string_view text) const;
    std::string Sha1Hex(std::string_view text) const;
    std::string Sha256Hex(std::string_view text) const;
    std::string Md5Base64(std::string_view text) const;
    std::string Sha1Base64(std::string_view text) const;
    std::string Sha256Base64(std::string_view text) const;
    std::string Md5Hex(ByteSpan bytes) const;
    std::string Sha1Hex(ByteSpan bytes) const;
    std::string Sha256Hex(ByteSpan bytes) const;
    std::string Md5Base64(ByteSpan bytes) const;
    std::string Sha1Base64(ByteSpan bytes) const;
    std::string Sha256Base64(ByteSpan bytes) const;

    // Two lower-case hex digits per byte; base64 (standard alphabet, "=" padding, one line).
    static std::string BytesToHex(ByteSpan bytes);
    static std::string BytesToBase64(ByteSpan bytes);
};

}  // namespace data
