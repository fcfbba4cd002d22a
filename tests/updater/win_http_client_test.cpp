// Downloads into files with progress, against the fake update server and its faults.
#include "updater/win_http_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "tests/updater/update_fixture.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using DownloadFault = fakes::FakeUpdateServer::DownloadFault;

// Builds a body whose bytes depend on their position, so a truncated, shifted or reordered
// download never compares equal; for example i = 2 gives (262 ^ 0) cast to char, which is 6.
std::string Content(size_t size) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131) ^ (i >> 9));
    return content;
}

class WinHttpClientTest : public testing::UpdateServerFixture {
protected:
    struct Report {
        int64_t user, total, done, elapsed;
    };
    bool Download(const std::string& url, const std::string& name, std::vector<Report>* reports = nullptr) {
        WinHttpClient client;
        if (!client.Open("get", url)) return false;
        // The Referer line uses "=" instead of ":" and so names no header; the first test checks
        // that it is never sent.
        client.SetRequestHeaders("Accept:*/*\r\nReferer=/\r\nUser-Agent:Mozilla/5.0 Test\r\n");
        client.Send();
        // The routine takes this lock before appending, so the report list stays consistent even
        // if the client calls it from another thread.
        std::mutex mutex;
        // Left empty when the caller passes no report list, so ReceiveToFile gets no progress
        // callback.
        ProgressRoutine routine;
        if (reports != nullptr) {
            routine = [&](int64_t user, int64_t total, int64_t done, int64_t elapsed) {
                std::lock_guard lock(mutex);
                reports->push_back({user, total, done, elapsed});
            };
        }
        // The 7 is an opaque user value that the client hands back in every progress report, and
        // the first test expects it unchanged.
        return client.ReceiveToFile(m_context.download_folder, name, routine, 7);
    }
};

TEST_F(WinHttpClientTest, ADownloadWritesExactlyTheBodyAndReportsUpToAll) {
    // The size is 3145745 bytes, so the body does not end on a mebibyte boundary and the last
    // partial piece must be written too.
    const std::string content = Content(3 * 1024 * 1024 + 17);
    m_server->AddFile("big.bin", content);
    std::vector<Report> reports;
    ASSERT_TRUE(Download(m_server->FileUrl("big.bin"), "big.bin", &reports));
    EXPECT_EQ(m_folder.ReadFile(m_context.download_folder + "/big.bin"), content);
    ASSERT_FALSE(reports.empty());
    // Progress may repeat a value but never go back, and the last report must reach the total.
    int64_t previous = 0;
    for (const Report& r : reports) {
        EXPECT_EQ(r.user, 7);
        EXPECT_EQ(r.total, static_cast<int64_t>(content.size()));
        EXPECT_GE(r.done, previous);
        previous = r.done;
    }
    EXPECT_EQ(reports.back().done, reports.back().total);
    EXPECT_EQ(ComputeProgressPercent(reports.back().total, reports.back().done), 100);
    if (reports.size() >= 2) {
        EXPECT_EQ(reports.back().elapsed, reports[reports.size() - 2].elapsed + 50);
    }

    // The last recorded request is the one this download made, so its headers are the ones set in
    // Download.
    const fakes::RecordedRequest request = m_server->requests().back();
    EXPECT_EQ(request.Header("Accept"), "*/*");
    EXPECT_EQ(request.Header("User-Agent"), "Mozilla/5.0 Test");
    EXPECT_FALSE(request.HasHeader("Referer")) << "a line that names no header is not sent";
}

TEST_F(WinHttpClientTest, FaultyDownloadsLeaveNoFileOrAFileThatFailsItsCheck) {
    ShortLimits();
    const std::string content = Content(200000);
    struct Case {
        DownloadFault fault;
        bool written;  // a file arrives (its content then decides)
    };
    // Seven faults must leave no file and make Download return false; kRedirect and kWrongContent
    // do deliver a file, but with different content, so only a later check can reject it.
    const Case cases[] = {
        {DownloadFault::kNoAnswer, false},    {DownloadFault::kSlow, false},
        {DownloadFault::kHtml500, false},     {DownloadFault::kChunked, false},
        {DownloadFault::kNoLength, false},    {DownloadFault::kLowerCaseLength, false},
        {DownloadFault::kTruncated, false},   {DownloadFault::kRedirect, true},
        {DownloadFault::kWrongContent, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a fresh name (f0 to f8), so a file left by one case cannot be mistaken
        // for another's.
        const std::string name = "f" + std::to_string(n++);
        m_server->AddFile(name, content, c.fault);
        std::vector<Report> reports;
        EXPECT_EQ(Download(m_server->FileUrl(name), name, &reports), c.written) << static_cast<int>(c.fault);
        const std::string path = m_context.download_folder + "/" + name;
        EXPECT_EQ(fs::exists(path), c.written) << static_cast<int>(c.fault);
        if (c.written) {
            EXPECT_NE(m_folder.ReadFile(path), content);
        } else if (!reports.empty()) {
            EXPECT_LT(reports.back().done, static_cast<int64_t>(content.size()));
        }
    }
    // Across all nine cases the server must see exactly three requests besides the downloads
    // themselves.
    EXPECT_EQ(m_server->side_requests().size(), 3u);
}

TEST_F(WinHttpClientTest, AMissingFolderSendsNothing) {
    m_server->AddFile("a", "a");
    WinHttpClient client;
    ASSERT_TRUE(client.Open("GET", m_server->FileUrl("a")));
    client.Send();
    // The target folder does not exist, so the call fails, and the server's download count shows
    // the body was never fetched.
    EXPECT_FALSE(client.ReceiveToFile(m_context.download_folder + "/missing", "a"));
    EXPECT_EQ(m_server->download_count(), 0u);
}

TEST_F(WinHttpClientTest, AddressesAreCutIntoHostPortAndPath) {
    m_server->AddFile("a", "body");
    WinHttpClient client;
    // Upper-case scheme and host; the path keeps its letters.
    std::string url = m_server->FileUrl("a");
    url.replace(0, 8, "HTTPS://");
    ASSERT_TRUE(client.Open("GET", url));
    client.Send();
    EXPECT_EQ(client.ReceiveBytes(), "body");
    EXPECT_EQ(client.Status(), 200);
    EXPECT_EQ(client.GetResponseHeader("Content-Length"), "4");
    EXPECT_EQ(client.GetLocation(), "");
    // An address with an empty host cannot be cut into host and path, so Open refuses it.
    EXPECT_FALSE(WinHttpClient().Open("GET", "http:///x"));
}

TEST(ProgressPercentTest, CutTowardZeroWithinTheBar) {
    EXPECT_EQ(ComputeProgressPercent(0, 0), 0);
    EXPECT_EQ(ComputeProgressPercent(3, 1), 33);
    // Two thirds is 66.67, cut toward zero to 66 rather than rounded to 67.
    EXPECT_EQ(ComputeProgressPercent(3, 2), 66);
    EXPECT_EQ(ComputeProgressPercent(3, 3), 100);
    // Both numbers exceed 32 bits; 3·2³² of 6·2³² must still give 50.
    EXPECT_EQ(ComputeProgressPercent(int64_t{6} << 32, int64_t{3} << 32), 50) << "past 4 GB";
}

}  // namespace
}  // namespace updater
