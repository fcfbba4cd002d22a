// Base64 through OpenSSL's block encoder, which writes no line breaks.
#include "client/http/encode_base64.h"

#include <openssl/evp.h>

namespace http {

std::string EncodeBase64(std::string_view bytes) {
    // In whole groups of three bytes, so the pieces join without padding in between; each piece
    // is followed by a terminator that the next piece (or the final resize) overwrites.
    constexpr size_t kChunk = 3 * 1024 * 1024;
    const size_t total = 4 * ((bytes.size() + 2) / 3);
    std::string out(total + 1, '\0');
    size_t written = 0;
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::string_view piece = bytes.substr(at, kChunk);
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                      reinterpret_cast<const unsigned char*>(piece.data()),
                                      static_cast<int>(piece.size()));
        written += n > 0 ? static_cast<size_t>(n) : 0;
    }
    out.resize(written);
    return out;
}

}  // namespace http
