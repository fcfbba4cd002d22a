// The words of a failed connection. See connect_failure_text.h.
#include "client/http/connect_failure_text.h"

namespace http {

std::string_view ConnectFailureWords(platform::ConnectFailure why) {
    using platform::ConnectFailure;
    // The switch has no default; kNone and kOther fall out to the empty view, which is how
    // ConnectFailureText tells that there are no words.
    switch (why) {
        case ConnectFailure::kRefused:
            return kConnectionRefusedText;
        case ConnectFailure::kUnreachable:
            return kNetworkUnreachableText;
        case ConnectFailure::kTimedOut:
            return kConnectTimedOutText;
        case ConnectFailure::kNameNotFound:
            return kHostNotFoundText;
        case ConnectFailure::kProxyRefused:
            return kProxyRefusedText;
        case ConnectFailure::kProxyUnreachable:
            return kProxyUnreachableText;
        case ConnectFailure::kCertificate:
            return kCertificateRefusedText;
        case ConnectFailure::kTrustFiles:
            return kCaFileUnreadableText;
        case ConnectFailure::kTls:
            return kTlsFailedText;
        case ConnectFailure::kNone:
        case ConnectFailure::kOther:
            break;
    }
    return {};
}

std::string ConnectFailureText(platform::ConnectFailure why, std::string_view detail) {
    // The duration is removed before anything else, so it is gone from both the bracketed form and
    // the sentence-only form.
    const std::string sentence = WithoutDuration(std::string(detail));
    std::string text(ConnectFailureWords(why));
    if (text.empty()) return sentence;
    // The brackets are full-width, to match the Chinese words in front of them.
    if (!sentence.empty()) text.append("（").append(sentence).append("）");
    return text;
}

std::string WithoutDuration(std::string text) {
    // Tries each " after " in turn, searching again from one byte past the last hit. One that is
    // not followed by digits and then " ms" is left alone.
    for (size_t at = text.find(" after "); at != std::string::npos; at = text.find(" after ", at + 1)) {
        size_t end = at + 7;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // At least one digit is needed. For "port 1 after 14 ms: x", end stops after "14", " ms"
        // matches, and erasing from `at` through "ms" leaves "port 1: x". Only the first such
        // duration is removed.
        if (end > at + 7 && text.compare(end, 3, " ms") == 0) {
            text.erase(at, end + 3 - at);
            break;
        }
    }
    return text;
}

}  // namespace http
