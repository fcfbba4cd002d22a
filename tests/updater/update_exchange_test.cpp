// The update-list exchange against the fake update server, with its faults.
#include <gtest/gtest.h>

#include "tests/updater/recording_view.h"
#include "tests/updater/update_fixture.h"
#include "updater/file_md5.h"
#include "updater/self_update.h"
#include "updater/updater_http_request.h"

namespace updater {
namespace {

using Fault = fakes::FakeUpdateServer::QueryFault;
using testing::RecordingView;

class UpdateExchangeTest : public testing::UpdateServerFixture {};

// A folder of three files against a server list of three: same.txt matches, old.dll differs and
// the added plugin file is missing locally, so exactly two rows come back; the updater's own file
// UpDate is never inventoried, so it neither appears in the body nor in the rows.
TEST_F(UpdateExchangeTest, TheServerGetsTheInventoryAndListsWhatDiffers) {
    m_folder.Write("prog/same.txt", "same");
    m_folder.Write("prog/old.dll", "old");
    m_folder.Write("prog/UpDate", "updater");
    m_server->AddFile("same.txt", "same");
    m_server->AddFile("old.dll", "new");
    m_server->AddFile("插件/新.dll", "added");

    RecordingView view;
    const std::vector<UpdateListRow> rows = RequestUpdateList(m_context, view);
    EXPECT_TRUE(view.messages().empty());
    EXPECT_EQ(view.enabled(), true);
    // Rows keep the server's order: old.dll first, then the added file.
    ASSERT_EQ(view.rows().size(), 2u);
    EXPECT_EQ(view.rows()[0].path_name, "old.dll");
    EXPECT_EQ(view.rows()[0].md5, Md5Hex("new"));
    EXPECT_EQ(view.rows()[0].url, m_server->FileUrl("old.dll"));
    EXPECT_EQ(view.rows()[1].path_name, "插件/新.dll") << "percent-decoded before the list is read";

    const fakes::RecordedRequest request = m_server->requests().at(0);
    EXPECT_EQ(request.method, "POST");
    // The body lists local files sorted (old.dll before same.txt) with the leading backslash
    // percent-encoded as %5C; UpDate is absent, and the key comes first.
    EXPECT_EQ(request.body, "key=" + std::string(kKey) + R"(&list=[{"pathName": "%5Cold.dll","md5": ")" +
                                Md5Hex("old") + R"("},{"pathName": "%5Csame.txt","md5": ")" + Md5Hex("same") +
                                R"("}])");
    // kUpdaterUserAgentLine is a whole header line; substr(12) drops the 12 characters of
    // "User-Agent: " to leave only the value the server received.
    EXPECT_EQ(request.Header("User-Agent"), std::string(kUpdaterUserAgentLine).substr(12));
    EXPECT_EQ(request.Header("Accept"), "*/*");
    EXPECT_EQ(request.Header("Referer"), m_server->list_url());
    EXPECT_EQ(request.Header("Accept-Language"), "zh-cn");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
}

// The side server is queried directly with the updater's HTTP call, so the raw request head can be
// checked for header order, not just header presence.
TEST_F(UpdateExchangeTest, TheFiveHeadersGoInTheirOrder) {
    // The side server keeps request heads byte for byte.
    m_server->AddFile("x", "x", fakes::FakeUpdateServer::DownloadFault::kNoLength);
    std::string sent;
    // Method 1 with a body is the POST form; sentHeaders receives the header block the call built,
    // and the one-second timeout keeps the test short.
    UpdaterHttpRequestWinHttpCom(m_server->FileUrl("x"), {.method = 1,
                                                          .bodyText = "key=",
                                                          .headerText = kUpdaterUserAgentLine,
                                                          .sentHeaders = &sent,
                                                          .timeoutSeconds = 1});
    const std::string head = m_server->side_requests().at(0);
    const std::vector<std::string> names = {
        "User-Agent: ", "Accept: ", "Referer: ", "Accept-Language: ", "Content-Type: "};
    size_t at = 0;
    for (const std::string& name : names) {
        // Each name is searched from just past the previous match, so a header found earlier in
        // the head than its predecessor fails the assertion.
        const size_t found = head.find("\r\n" + name, at);
        ASSERT_NE(found, std::string::npos) << name << " in\n" << head;
        at = found + 1;
    }
    // The Referer is the requested URL itself, and the five headers are joined by CRLF with no
    // trailing CRLF.
    EXPECT_EQ(sent, std::string(kUpdaterUserAgentLine) +
                        "\r\nAccept: */*\r\nReferer: " + m_server->FileUrl("x") +
                        "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded");
    std::string getSent;
    // Left at its defaults, the request sends no body and so gets no Content-Type header.
    UpdaterHttpRequestWinHttpCom(m_server->FileUrl("x"), {.sentHeaders = &getSent, .timeoutSeconds = 1});
    EXPECT_EQ(getSent.find("Content-Type"), std::string::npos) << "a GET has no Content-Type";
}

TEST_F(UpdateExchangeTest, EveryBrokenAnswerIsAFailureNeverAnEmptyList) {
    // With the shortened limits a stalled (kSlow) query is abandoned after about two seconds
    // instead of five.
    ShortLimits();
    m_folder.Write("prog/a.txt", "a");
    m_server->AddFile("a.txt", "b");
    // The server took the query: no answer is said so with the transport's reason after the
    // text, an answer with its status (the POST's redirect is not followed).
    struct Case {
        Fault fault;
        std::string message;
        bool reasonFollows;
    };
    const Case faults[] = {
        {Fault::kNoAnswer, kMessageNoAnswer, true},
        {Fault::kSlow, kMessageNoAnswer, true},
        {Fault::kHtml500, "更新错误，code：500", false},
        {Fault::kRedirect, "更新错误，code：302", false},
    };
    for (const Case& c : faults) {
        SCOPED_TRACE(c.message);
        m_server->SetQueryFault(fakes::FakeUpdateServer::kListPath, c.fault);
        RecordingView view;
        EXPECT_TRUE(RequestUpdateList(m_context, view).empty());
        ASSERT_EQ(view.messages().size(), 1u);
        const std::string shown = view.messages()[0];
        if (c.reasonFollows) {
            // For transport failures the text must start with the case's message and carry
            // something after it, the transport's reason.
            EXPECT_TRUE(shown.starts_with(c.message) && shown.size() > c.message.size()) << shown;
        } else {
            EXPECT_EQ(shown, c.message);
        }
        EXPECT_EQ(view.enabled(), false);
        EXPECT_TRUE(view.rows().empty());
    }
    // Each malformed answer gets its own fake server whose URL replaces the fixture's; TearDown
    // restores the saved settings afterwards.
    for (const char* raw : {"", "{}", R"({"state":1})", R"({"state":1,"list":"none"})"}) {
        fakes::FakeUpdateServer server;
        platform::MutableSettings().update_list_url = server.list_url();
        server.SetRawListAnswer(raw);
        RecordingView view;
        RequestUpdateList(m_context, view);
        ASSERT_EQ(view.messages().size(), 1u) << raw;
        // Either message is accepted, but there must be exactly one and the view must stay
        // disabled.
        EXPECT_TRUE(view.messages()[0] == "更新错误，code：401" || view.messages()[0] == "数据解析异常！")
            << raw;
        EXPECT_EQ(view.enabled(), false);
    }
}

// Both with and without a Content-Length header, the answer must be cut off while streaming
// instead of read to the end and then rejected.
TEST_F(UpdateExchangeTest, AnAnswerPastTheLimitIsCutOffAsItArrives) {
    // 50 MB against the 4 MB limit, announced by its length or not.
    for (const bool announced : {true, false}) {
        fakes::FakeUpdateServer server;
        server.SetHugeListAnswer(50 * 1000 * 1000, announced);
        platform::MutableSettings().update_list_url = server.huge_list_url();
        RecordingView view;
        EXPECT_TRUE(RequestUpdateList(m_context, view).empty());
        EXPECT_EQ(view.messages(), std::vector<std::string>{"更新错误，code：401"}) << announced;
        EXPECT_EQ(view.enabled(), false);
        EXPECT_TRUE(view.rows().empty());
        // What the updater took: the limit and what the sockets held, far from the whole answer.
        EXPECT_LT(server.side_bytes_streamed(), 25u * 1000 * 1000) << announced;
    }
}

// A matching file makes the server answer with state 0 and its reason, which is shown as the only
// message, and nothing is enabled.
TEST_F(UpdateExchangeTest, TheServersReasonsAreShown) {
    m_folder.Write("prog/a.txt", "a");
    m_server->AddFile("a.txt", "a");
    RecordingView same;
    RequestUpdateList(m_context, same);
    EXPECT_EQ(same.messages(), std::vector<std::string>{"文件一致,无须更新"});
    EXPECT_EQ(same.enabled(), false);

    // A key the fake server does not know draws its parameter-error reason, shown with the
    // update-error prefix.
    m_context.update_key = "wrong";
    RecordingView wrongKey;
    RequestUpdateList(m_context, wrongKey);
    EXPECT_EQ(wrongKey.messages(), std::vector<std::string>{"更新错误，参数异常"});
}

// Each list holds a harmless row first and one bad row after it; a single bad row must empty the
// whole result, not just drop that row.
TEST_F(UpdateExchangeTest, AHostileListIsRefusedWhole) {
    const std::pair<const char*, const char*> cases[] = {
        {"../VantorelClient", "更新文件路径不安全，已停止更新：../VantorelClient"},
        {"/etc/cron.d/x", "更新文件路径不安全，已停止更新：/etc/cron.d/x"},
        {"%2E%2E/x", "更新文件路径不安全，已停止更新：../x"},
        {"data.db", "更新不能替换用户数据，已停止更新：data.db"},
    };
    // The third case shows that percent escapes are decoded before the path check, and the refusal
    // quotes the decoded path.
    for (const auto& [path, message] : cases) {
        m_server->SetRawListAnswer(
            std::string(R"({"state":1,"list":[{"pathName":"ok.txt","url":"u","md5":"m"},)") +
            R"({"pathName":")" + path + R"(","url":"u","md5":"m"}]})");
        RecordingView view;
        EXPECT_TRUE(RequestUpdateList(m_context, view).empty());
        EXPECT_EQ(view.messages(), std::vector<std::string>{message});
        EXPECT_TRUE(view.rows().empty());
        EXPECT_EQ(view.enabled(), false);
    }
}

// The certificate is rejected during the handshake, so the server records no request at all.
TEST_F(UpdateExchangeTest, AServerThatFailsTlsVerificationIsNotAnswered) {
    fakes::FakeUpdateServer expired(fakes::Tls::kExpired);
    expired.AddFile("a.txt", "a");
    platform::MutableSettings().update_list_url = expired.list_url();
    RecordingView view;
    RequestUpdateList(m_context, view);
    ASSERT_EQ(view.messages().size(), 1u);
    // In the words the client uses, the transport's sentence after them.
    EXPECT_TRUE(view.messages()[0].starts_with(std::string(kMessageNotReached) + "证书验证失败（SSL"))
        << view.messages()[0];
    EXPECT_TRUE(expired.requests().empty());
}

// The fake server is destroyed at the end of its scope, leaving a URL whose port no longer accepts
// connections.
TEST_F(UpdateExchangeTest, AServerThatCannotBeReachedIsToldOnceWithTheReason) {
    // Both queries of a start (the list and the self-update's) against a closed port.
    std::string closed;
    {
        fakes::FakeUpdateServer gone;
        closed = gone.list_url();
    }
    platform::MutableSettings().update_list_url = closed;
    m_folder.Write("prog/UpDate", "updater");
    RecordingView view;
    EXPECT_TRUE(RequestUpdateList(m_context, view).empty());
    SelfUpdateInfo info;
    // The self-update query fails against the same closed port but stays silent, so the list
    // query's message is the only one shown.
    EXPECT_FALSE(QuerySelfUpdate(m_context, view, info));
    ASSERT_EQ(view.messages().size(), 1u);
    const std::string message = view.messages()[0];
    EXPECT_TRUE(message.starts_with(std::string(kMessageNotReached) + "连接被拒绝（")) << message;
    EXPECT_TRUE(message.ends_with("）")) << "the transport's sentence follows: " << message;
    // With no HTTP status ever received, the message carries no status code.
    EXPECT_EQ(message.find("code"), std::string::npos) << message;
    EXPECT_EQ(view.enabled(), false);
}

}  // namespace
}  // namespace updater
