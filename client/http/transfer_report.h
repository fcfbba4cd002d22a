// How far one request got, for callers that must tell a refusal from a lost answer (orders) or
// show why a request failed (the balance label's tooltip). The request routines fill it when the
// caller passes one; their own results stay as they were.
#pragma once

#include <string>

#include "platform/http_session.h"

namespace http {

enum class TransferStage {
    kNeverSent,  // refused before any byte left this machine (bad URL, no connection, TLS refused)
    kNoAnswer,   // the request went out and no complete answer head came back
    kCutShort,   // the head arrived but the body was cut short
    kAnswered,   // a complete answer of any HTTP status
};

struct TransferReport {
    TransferStage stage = TransferStage::kNeverSent;
    int status = 0;        // HTTP status of the final answer; 0 when none came
    std::string detail;    // what failed, for people ("" when answered)
    std::string received;  // kCutShort: the body bytes that arrived before the cut (an order's
                           // answer may name the order there); "" otherwise
    // kNeverSent: why no connection was made, when the transport could tell (kNone otherwise).
    platform::ConnectFailure connect = platform::ConnectFailure::kNone;
};

}  // namespace http
