// FakeSmsGateway: the SMS gateway's single-send endpoint on a LoopbackServer.
#include "tests/fakes/fake_sms_gateway.h"

#include <cctype>
#include <map>
#include <mutex>
#include <optional>

#include "platform/codepage.h"

namespace fakes {
namespace {

// This is the only path the loopback server is given.
constexpr const char* kPath = "/sms/v2/std/single_send";

void SkipBlanks(std::string_view text, size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
}

// A JSON string at `at` (the opening quote); the escapes the gateway's clients use.
std::optional<std::string> ReadString(std::string_view text, size_t& at) {
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    std::string out;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return out;
        }
        if (c == '\\') {
            if (++at >= text.size()) return std::nullopt;
            const char e = text[at];
            out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        out.push_back(c);
    }
    return std::nullopt;
}

// A flat JSON object of string members; nullopt for anything else.
std::optional<std::map<std::string, std::string>> ReadFlatObject(std::string_view text) {
    // Every value must be a string. "{}" and a trailing comma are refused because a key must
    // follow, anything after the closing brace is refused, and a repeated key keeps its last
    // value.
    std::map<std::string, std::string> members;
    size_t at = 0;
    SkipBlanks(text, at);
    if (at >= text.size() || text[at++] != '{') return std::nullopt;
    for (;;) {
        SkipBlanks(text, at);
        auto key = ReadString(text, at);
        if (!key) return std::nullopt;
        SkipBlanks(text, at);
        if (at >= text.size() || text[at++] != ':') return std::nullopt;
        SkipBlanks(text, at);
        auto value = ReadString(text, at);
        if (!value) return std::nullopt;
        members[*key] = *value;
        SkipBlanks(text, at);
        if (at < text.size() && text[at] == ',') {
            ++at;
            continue;
        }
        if (at < text.size() && text[at] == '}') break;
        return std::nullopt;
    }
    // ++at steps past the '}' before the trailing blanks are skipped.
    SkipBlanks(text, ++at);
    if (at != text.size()) return std::nullopt;
    return members;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "%C4%FA" -> the bytes; nullopt unless every byte is written as %XX.
std::optional<std::string> DecodeEveryByte(std::string_view text) {
    // Checking that the length is a multiple of three keeps text[i + 2] in range. "%C4%FA" gives
    // two bytes, and an empty text gives an empty string, which Handle refuses.
    if (text.size() % 3 != 0) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 3) {
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (text[i] != '%' || high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// An empty text is not all digits.
bool AllDigits(std::string_view text) {
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return !text.empty();
}

// Error answers carry msgid 0 and an empty custid.
std::string ResultAnswer(int result) {
    return "{\"result\":" + std::to_string(result) + ",\"msgid\":0,\"custid\":\"\"}";
}

}  // namespace

// The mutex guards the scripted result, the id counter and the taken notices; ids count up from
// 9000000000.
struct FakeSmsGateway::State {
    mutable std::mutex mutex;
    int result = 0;
    int64_t next_id = 9000000000;
    std::vector<Notice> taken;
};

FakeSmsGateway::FakeSmsGateway(std::string apikey)
    : m_apikey(std::move(apikey)), m_state(std::make_unique<State>()) {
    m_server.On(kPath, [this](const RecordedRequest& request) { return Handle(request); });
}

FakeSmsGateway::~FakeSmsGateway() = default;

void FakeSmsGateway::SetResult(int result) {
    std::lock_guard lock(m_state->mutex);
    m_state->result = result;
}

std::vector<FakeSmsGateway::Notice> FakeSmsGateway::Taken() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->taken;
}

// The Content-Type must begin with application/json, so "application/json; charset=utf-8" passes.
// Checks run in order: request shape, key, mobile, content and timestamp, then the scripted
// result.
Reply FakeSmsGateway::Handle(const RecordedRequest& request) {
    if (request.method != "POST" || request.Header("Content-Type").find("application/json") != 0)
        return {.body = ResultAnswer(kBadRequest)};
    const auto members = ReadFlatObject(request.body);
    if (!members) return {.body = ResultAnswer(kBadRequest)};
    const auto member = [&](const char* name) {
        const auto found = members->find(name);
        return found == members->end() ? std::string() : found->second;
    };
    // An absent apikey compares as "".
    if (member("apikey") != m_apikey) return {.body = ResultAnswer(kBadKey)};
    const std::string mobile = member("mobile");
    if (!AllDigits(mobile)) return {.body = ResultAnswer(kBadMobile)};
    // The content must be all %XX bytes, which are converted from GBK to UTF-8 for the notice. The
    // timestamp must be exactly 10 digits.
    const auto bytes = DecodeEveryByte(member("content"));
    const std::string timestamp = member("timestamp");
    if (!bytes || bytes->empty() || timestamp.size() != 10 || !AllDigits(timestamp))
        return {.body = ResultAnswer(kBadRequest)};

    std::lock_guard lock(m_state->mutex);
    // A nonzero result set through SetResult fails otherwise valid sends; they are not recorded
    // and use no id.
    if (m_state->result != 0) return {.body = ResultAnswer(m_state->result)};
    m_state->taken.push_back(
        {member("apikey"), mobile, member("content"), platform::GbkToUtf8(*bytes), timestamp});
    const int64_t id = m_state->next_id++;
    // custid is echoed back as sent, with no escaping.
    return {.body = "{\"result\":0,\"msgid\":" + std::to_string(id) + ",\"custid\":\"" + member("custid") +
                    "\"}"};
}

}  // namespace fakes
