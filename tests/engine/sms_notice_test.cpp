// SMS notices: the request body byte for byte, the time stamp, the gateway address, a notice sent
// to the fake gateway, and the notifier that never holds the step.
#include "client/engine/sms_notice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/fakes/fake_sms_gateway.h"

namespace {

constexpr const char* kKey = "5eb2e86215b756fdd017a526453975c1";

// The body keeps the gateway's exact layout: CRLF line ends, tab indents, and fixed svrtype, exno,
// custid and exdata values. Each byte of the content comes out as %XX, so two characters give four
// escapes.
TEST(SmsNoticeTest, BodyIsTheGatewayTemplateByteForByte) {
    EXPECT_EQ(engine::SmsNoticeBody(kKey, "13800138000", "您好", "0605093007"),
              "{\r\n"
              "\t\"apikey\": \"5eb2e86215b756fdd017a526453975c1\",\r\n"
              "\t\"mobile\": \"13800138000\",\r\n"
              "\t\"content\": \"%C4%FA%BA%C3\",\r\n"
              "\t\"timestamp\": \"0605093007\",\r\n"
              "\t\"svrtype\": \"abc\",\r\n"
              "\t\"exno\": \"333\",\r\n"
              "\t\"custid\": \"c333333\",\r\n"
              "\t\"exdata\": \"123\"\r\n"
              "}");
}

TEST(SmsNoticeTest, ContentEncodesEveryByteSoPlaceholdersInItStay) {
    // Every byte is escaped, letters included: "a" becomes %61 and "{" becomes %7B. A "{time}" in
    // the text therefore reaches the gateway as escapes and is never taken for a placeholder.
    const std::string body = engine::SmsNoticeBody(kKey, "1", "a{time}", "0101000000");
    EXPECT_NE(body.find("\"content\": \"%61%7B%74%69%6D%65%7D\""), std::string::npos) << body;
}

TEST(SmsNoticeTest, TimestampIsMonthDayHourMinuteSecond) {
    // tm_year counts from 1900 and tm_mon from zero, so 118 and 5 mean June 2018. The stamp drops
    // the year and gives 06, 05, 09, 30 and 07.
    std::tm morning{};
    morning.tm_year = 118;
    morning.tm_mon = 5;
    morning.tm_mday = 5;
    morning.tm_hour = 9;
    morning.tm_min = 30;
    morning.tm_sec = 7;
    EXPECT_EQ(engine::SmsTimestamp(morning), "0605093007");
    // The year is left at zero here because only month through second is printed; month 11 prints
    // as 12.
    std::tm late{};
    late.tm_mon = 11;
    late.tm_mday = 31;
    late.tm_hour = 23;
    late.tm_min = 59;
    late.tm_sec = 59;
    EXPECT_EQ(engine::SmsTimestamp(late), "1231235959");
}

TEST(SmsNoticeTest, GatewayAddress) {
    // A bare host gets port 7901, while a host that already names a port keeps it.
    EXPECT_EQ(engine::SmsGatewayUrl("sms.example.com"), "http://sms.example.com:7901/sms/v2/std/single_send");
    EXPECT_EQ(engine::SmsGatewayUrl("127.0.0.1:40123"), "http://127.0.0.1:40123/sms/v2/std/single_send");
}

TEST(SmsNoticeTest, SuccessIsResultZero) {
    // A result of 0 counts whether it is sent as a number or a string. A negative code, an empty
    // answer, a non-JSON page or a missing result all fail.
    EXPECT_TRUE(engine::SmsAnswerIsSuccess(R"({"result":0,"msgid":1,"custid":"c333333"})"));
    EXPECT_TRUE(engine::SmsAnswerIsSuccess(R"({"result":"0"})"));
    EXPECT_FALSE(engine::SmsAnswerIsSuccess(R"({"result":-100002})"));
    EXPECT_FALSE(engine::SmsAnswerIsSuccess(""));
    EXPECT_FALSE(engine::SmsAnswerIsSuccess("<html>502</html>"));
    EXPECT_FALSE(engine::SmsAnswerIsSuccess(R"({"msgid":1})"));
}

// Points the settings at a fake gateway and fixes the clock at 2018-06-05 09:30:07 China time.
class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are saved whole so TearDown can put back every setting the tests change.
        m_saved = platform::MutableSettings();
        platform::MutableSettings().sms_host = gateway.host();
        platform::MutableSettings().sms_apikey = gateway.apikey();
        // CST-8 is a POSIX zone eight hours ahead of UTC. The fixed instant 1528162207 is 01:30:07
        // UTC, so local time gives the stamp 0605093007.
        setenv("TZ", "CST-8", 1);
        tzset();
        engine::SetSmsClock([] { return std::chrono::system_clock::from_time_t(1528162207); });
    }
    void TearDown() override {
        // These steps undo SetUp in reverse order: the clock first, then the settings.
        engine::SetSmsClock(nullptr);
        platform::MutableSettings() = m_saved;
    }

    // The gateway is built before SetUp runs, so its host and key are ready to copy into the
    // settings.
    fakes::FakeSmsGateway gateway{"0123456789abcdef0123456789abcdef"};

private:
    platform::Settings m_saved;
};

TEST_F(GatewayTest, NoticeReachesTheGateway) {
    // The text holds a comma, a "%" and Chinese characters, so each kind of escaping is checked on
    // a real request.
    const std::string answer =
        engine::SendSmsNotice("13800138000", "您好，btcusdt下跌-3.2%执行买入，当前价6500.1234");
    EXPECT_TRUE(engine::SmsAnswerIsSuccess(answer)) << answer;
    const auto requests = gateway.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/sms/v2/std/single_send");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body,
              engine::SmsNoticeBody(gateway.apikey(), "13800138000",
                                    "您好，btcusdt下跌-3.2%执行买入，当前价6500.1234", "0605093007"));
    // Taken shows what the fake decoded from the body, which proves that the escapes turn back
    // into the original text and stamp.
    const auto taken = gateway.Taken();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].text, "您好，btcusdt下跌-3.2%执行买入，当前价6500.1234");
    EXPECT_EQ(taken[0].timestamp, "0605093007");
}

TEST_F(GatewayTest, NotifierLogsAnAnswerThatIsNoSuccessWithoutTheKey) {
    gateway.SetResult(fakes::FakeSmsGateway::kBadMobile);
    std::vector<std::string> lines;
    std::mutex mutex;
    {
        // No transport is given, yet the notice still reaches the fake gateway named in the
        // settings, as the logged code shows. The lock guards lines because the notifier sends
        // without waiting, so the logger can run on another thread.
        engine::SmsNotifier notifier({}, [&](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
        notifier.Send("13800138000", "您好");
        // Flush lets the queued notice finish before the block ends and lines is read.
        notifier.Flush();
    }
    ASSERT_EQ(lines.size(), 1u);
    // kBadMobile makes the fake answer -100012. The log line carries that code but never the key.
    EXPECT_NE(lines[0].find("-100012"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find(gateway.apikey()), std::string::npos);
}

TEST_F(GatewayTest, NotifierLogsADeadGateway) {
    // The fake closes the connection without answering, and the notifier logs exactly one fixed
    // line for it.
    gateway.server().SetFault("/sms/v2/std/single_send", fakes::Fault::kCloseWithoutAnswer);
    std::vector<std::string> lines;
    {
        engine::SmsNotifier notifier({}, [&](const std::string& line) { lines.push_back(line); });
        notifier.Send("13800138000", "您好");
        notifier.Flush();
    }
    EXPECT_EQ(lines, std::vector<std::string>{"SMS gateway: no answer"});
}

// A transport that holds every notice until released.
class HeldTransport {
public:
    // Records the call, wakes any WaitStarted, then blocks until Release. Once released, every
    // later call returns at once.
    std::string Send(const std::string& phone, const std::string& content) {
        std::unique_lock lock(m_mutex);
        m_started.push_back(phone + ":" + content);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        return R"({"result":0})";
    }
    void WaitStarted(size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_started.size() >= count; });
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::vector<std::string> Started() {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_started;
    // The flag only ever goes from false to true; nothing sets it back.
    bool m_released = false;
};

// If Send waited on the transport, the loop would never reach Release and the test would hang.
TEST(SmsNotifierTest, SendNeverWaitsForTheGatewayAndDropsWhatPilesUp) {
    HeldTransport transport;
    engine::SmsNotifier notifier(
        [&](const std::string& p, const std::string& c) { return transport.Send(p, c); },
        [](const std::string&) {});
    notifier.Send("1", "first");
    // Waiting here takes "first" off the queue before the burst, so it does not count against
    // kMaxQueued.
    transport.WaitStarted(1);  // in flight and held
    // kMaxQueued+3 notices arrive while one is held. The queue keeps the first kMaxQueued of them,
    // numbered 0 to kMaxQueued-1, and drops the last three.
    for (size_t i = 0; i < engine::SmsNotifier::kMaxQueued + 3; ++i) notifier.Send("1", std::to_string(i));
    transport.Release();
    notifier.Flush();
    const auto started = transport.Started();
    ASSERT_EQ(started.size(), engine::SmsNotifier::kMaxQueued + 1);
    EXPECT_EQ(started.front(), "1:first");
    EXPECT_EQ(started.back(), "1:" + std::to_string(engine::SmsNotifier::kMaxQueued - 1));
}

}  // namespace
