// The digests behind the four exchanges' request signatures, computed natively (OpenSSL through
// HashCalculator) with the outputs the exchanges expect:
//   Huobi   base64 HMAC-SHA256 of a canonical text (SignHmacSha256Huobi)
//   Binance lower-hex HMAC-SHA256 of the query (ComputeHmacSha256Hex)
//   FCoin   base64 HMAC-SHA1 of base64(payload) (SignFcoinRequest, HmacSha1Base64)
//   OKEX    upper-hex MD5 of the sorted parameters and the secret (ToUpperText of an MD5 hex)
// What each exchange signs is built in its own module (huobi.h, binance.h, fcoin.h, okex.h).
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exchanges {

// One request ready to send: what a signer returns. It changes nothing it is given.
struct SignedRequest {
    std::string method;   // "GET" or "POST"
    std::string url;      // "https://" + host + path, with the query for a GET
    std::string body;     // POST body ("" for a GET)
    std::string headers;  // extra header lines joined by CR LF, no trailing CR LF
    bool operator==(const SignedRequest&) const = default;
};

// Request parameters in the order they are given (name, value).
using RequestParameters = std::vector<std::pair<std::string, std::string>>;

// Turns every two-character "\n" (backslash, n) of `signed_text` into a line feed, then
// base64(HMAC-SHA256(secret, text)): 44 characters ending in "=". Key and text count as GBK bytes
// (ASCII in practice).
std::string SignHmacSha256Huobi(std::string_view signed_text, std::string_view secret_key);

// HMAC-SHA256 of the message's UTF-8 bytes under the key's UTF-8 bytes, 64 lower-case hex digits.
std::string ComputeHmacSha256Hex(std::string_view message, std::string_view key);

// HMAC-SHA1 in base64 WITHOUT the closing "=" (27 characters). Each character of key and data
// counts with its low 8 bits (a UTF-8 text is read as characters first).
std::string HmacSha1Base64(std::string_view key, std::string_view data);

// HmacSha1Base64(secret, EncodeBase64(payload bytes)): 27 characters; the FCoin header appends "=".
std::string SignFcoinRequest(std::string_view payload, std::string_view secret_key);

// ASCII letters upper-cased; every other byte unchanged.
std::string ToUpperText(std::string_view text);

// ToUpperText(MD5 hex of the text's GBK bytes): OKEX's "sign".
std::string Md5UpperHex(std::string_view text);

}  // namespace exchanges
