#include "client/http/encode_base64.h"

namespace http {

std::string EncodeBase64(std::string_view) { return {}; }

}  // namespace http
