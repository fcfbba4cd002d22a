// Base64 of a byte string (RFC 4648 standard alphabet, "=" padding, no line breaks).
#pragma once

#include <string>
#include <string_view>

namespace http {

// The empty byte string gives the empty text. The input is never changed.
std::string EncodeBase64(std::string_view bytes);

}  // namespace http
