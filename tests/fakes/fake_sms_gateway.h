// A fake SMS gateway on 127.0.0.1 (plain HTTP, as the gateway speaks): it serves
// POST /sms/v2/std/single_send, reads the JSON body the way the gateway does, checks the key,
// the phone number, the %XX-encoded content and the 10-digit time stamp, and answers
// {"result":0,"msgid":<n>,"custid":"c333333"} for a notice it takes, or a negative "result" for
// one it refuses. Handlers run on the server's threads; every member is thread-safe.
//
//     fakes::FakeSmsGateway gateway("0123456789abcdef0123456789abcdef");
//     platform::MutableSettings().sms_host = gateway.host();
//     platform::MutableSettings().sms_apikey = gateway.apikey();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/loopback_server.h"

namespace fakes {

class FakeSmsGateway {
public:
    // The gateway's answers for what it refuses.
    static constexpr int kBadKey = -100002;
    static constexpr int kBadRequest = -100001;
    static constexpr int kBadMobile = -100012;

    struct Notice {
        std::string apikey;
        std::string mobile;
        std::string content;  // as sent (%XX)
        std::string text;     // the content decoded: its GBK bytes as UTF-8
        std::string timestamp;
    };

    explicit FakeSmsGateway(std::string apikey);
    ~FakeSmsGateway();
    FakeSmsGateway(const FakeSmsGateway&) = delete;
    FakeSmsGateway& operator=(const FakeSmsGateway&) = delete;

    std::string host() const { return m_server.host(); }
    const std::string& apikey() const { return m_apikey; }
    LoopbackServer& server() { return m_server; }

    // Every later notice is refused with `result` (0: taken again).
    void SetResult(int result);
    // Notices the gateway took, in order.
    std::vector<Notice> Taken() const;
    // Every request that reached the gateway, taken or not.
    std::vector<RecordedRequest> requests() const { return m_server.requests(); }

private:
    Reply Handle(const RecordedRequest& request);

    LoopbackServer m_server;
    const std::string m_apikey;
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace fakes
