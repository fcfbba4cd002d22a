// The signature digests on HashCalculator (OpenSSL). See signing.h.
#include "client/exchanges/signing.h"

#include "client/data/hash_calculator.h"
#include "client/http/encode_base64.h"
#include "platform/codepage.h"

namespace exchanges {
namespace {

// ORs every byte, so any byte of 0x80 or more sets the high bit. A zero byte also fails the test,
// since the GBK form ends at the first zero byte; an empty text passes.
bool IsPlainAscii(std::string_view text) {
    unsigned char any = 0;
    bool zero = false;
    for (unsigned char c : text) {
        any |= c;
        zero |= c == 0;
    }
    return any < 0x80 && !zero;
}

// The bytes a text digests as: its GBK bytes up to the first zero byte. ASCII (every key and
// signed text in practice) is its own GBK form, so it skips the conversion.
std::string GbkDigestBytes(std::string_view text) {
    if (IsPlainAscii(text)) return std::string(text);
    const data::Bytes bytes = data::HashCalculator::TextBytes(text);
    return std::string(bytes.begin(), bytes.end());
}

// Each character's low 8 bits, as the published SHA-1 script reads a string.
std::string LowBytesOfCharacters(std::string_view text) {
    // Decoded to UTF-16 and each unit cut to its low byte: "é" (U+00E9) becomes the byte 0xE9; a
    // character outside the BMP gives two bytes, one for each surrogate.
    if (IsPlainAscii(text)) return std::string(text);
    const std::u16string units = platform::Utf8ToUtf16(text);
    std::string out;
    out.reserve(units.size());
    for (char16_t u : units) out += static_cast<char>(u & 0xff);
    return out;
}

}  // namespace

std::string SignHmacSha256Huobi(std::string_view signed_text, std::string_view secret_key) {
    std::string text;
    text.reserve(signed_text.size());
    // Each two-character backslash-n becomes a line feed: "GET\\napi" becomes "GET", LF, "api"; a
    // backslash followed by anything else is kept.
    for (size_t start = 0;;) {
        const size_t escape = signed_text.find("\\n", start);
        if (escape == std::string_view::npos) {
            text.append(signed_text.substr(start));
            break;
        }
        text.append(signed_text.substr(start, escape - start));
        text += '\n';
        start = escape + 2;
    }
    const data::HashCalculator hash;
    // When both are plain ASCII their bytes are signed directly; otherwise both go through the GBK
    // conversion.
    if (IsPlainAscii(secret_key) && IsPlainAscii(text))
        return hash.HmacSha256Base64(data::AsBytes(secret_key), data::AsBytes(text));
    const std::string key = GbkDigestBytes(secret_key);
    const std::string message = GbkDigestBytes(text);
    return hash.HmacSha256Base64(data::AsBytes(key), data::AsBytes(message));
}

std::string ComputeHmacSha256Hex(std::string_view message, std::string_view key) {
    return data::HashCalculator().HmacSha256Hex(data::AsBytes(key), data::AsBytes(message));
}

std::string HmacSha1Base64(std::string_view key, std::string_view data) {
    const std::string key_bytes = LowBytesOfCharacters(key);
    const std::string data_bytes = LowBytesOfCharacters(data);
    std::string out =
        data::HashCalculator().HmacSha1Base64(data::AsBytes(key_bytes), data::AsBytes(data_bytes));
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

std::string SignFcoinRequest(std::string_view payload, std::string_view secret_key) {
    // The payload is base64-encoded first, and that encoded text is what gets signed.
    return HmacSha1Base64(secret_key, http::EncodeBase64(payload));
}

std::string ToUpperText(std::string_view text) {
    std::string out(text);
    // Only ASCII letters change; bytes of UTF-8 sequences stay as they are.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string Md5UpperHex(std::string_view text) {
    const std::string bytes = GbkDigestBytes(text);
    return ToUpperText(data::HashCalculator().Md5Hex(data::AsBytes(bytes)));
}

}  // namespace exchanges
