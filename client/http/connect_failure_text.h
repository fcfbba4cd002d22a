// Why a connection could not be made, in the words people read: the one mapping from what the
// transport saw (platform::ConnectFailure) to the Chinese words that every window, box, tooltip and
// stderr line of both programs uses, so a refused port, a refused proxy, an unreachable address and
// a certificate refused never read the same. The transport's own (English) sentence comes at most
// as a detail after the words. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/http_session.h"

namespace http {

inline constexpr const char* kConnectionRefusedText = "连接被拒绝";
inline constexpr const char* kNetworkUnreachableText = "网络不可达";
inline constexpr const char* kConnectTimedOutText = "连接超时";
inline constexpr const char* kHostNotFoundText = "找不到服务器";
inline constexpr const char* kProxyRefusedText = "代理服务器拒绝连接";
inline constexpr const char* kProxyUnreachableText = "无法连接到代理服务器";
inline constexpr const char* kCertificateRefusedText = "证书验证失败";
inline constexpr const char* kCaFileUnreadableText = "无法读取证书文件";
inline constexpr const char* kTlsFailedText = "安全连接失败";

// The words of `why`; "" for kNone and kOther (the transport could not tell).
std::string_view ConnectFailureWords(platform::ConnectFailure why);

// The words, then the transport's sentence as a detail in brackets
// ("连接被拒绝（Failed to connect to 127.0.0.1 port 9: Couldn't connect to server）"); the words
// alone without a sentence; the sentence alone when the transport could not tell why. The
// sentence loses the time the attempt took (WithoutDuration).
std::string ConnectFailureText(platform::ConnectFailure why, std::string_view detail);

// The transport's sentence without the time it took ("Failed to connect to h port 1 after 14 ms:
// ..." loses " after 14 ms"), so the same failure reads the same every time.
std::string WithoutDuration(std::string text);

}  // namespace http
