// FakeUpdateServer: the update server on loopback, for the updater's tests and benchmarks.
//
// It answers the three queries the way the updater relies on: the update list (POST key=...&
// list=[...]: every file of its current version that the client lacks or holds with another MD5,
// percent-encoding non-ASCII path characters; state 0 with a reason word when there is nothing or
// the key is wrong), the self-update query (the same with an empty key, about the updater's own
// file), and the release notes (GET ?key=...). Downloads carry an exact Content-Length.
//
// Faults: each query can go unanswered, stall, answer an HTML 500 page or redirect to an HTML
// page; each download can do that too, or be cut short, carry other bytes of the same length,
// come chunked, without a length, with the length header spelt in lower case or one byte every
// 20 ms (those four from a plain-HTTP side server that writes its answers by hand). The side
// server also answers list queries with an answer of any size, streamed, and counts what the
// updater took of it. Every request is recorded.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/loopback_server.h"

namespace fakes {

class FakeUpdateServer {
public:
    enum class QueryFault { kNone, kNoAnswer, kSlow, kHtml500, kRedirect };
    enum class DownloadFault {
        kNone,
        kNoAnswer,
        kSlow,  // the head and half the body, then nothing until Release()
        kHtml500,
        kRedirect,  // to an HTML page answered with 200 and its length
        kChunked,
        kNoLength,
        kLowerCaseLength,
        kTruncated,
        kWrongContent,
        kTrickle,  // the head, then one byte every 20 ms
    };
    static constexpr const char* kListPath = "/api/v1/update/list";
    static constexpr const char* kNotesPath = "/api/v1/update/notes";

    explicit FakeUpdateServer(Tls tls = Tls::kValid);
    ~FakeUpdateServer();
    FakeUpdateServer(const FakeUpdateServer&) = delete;
    FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

    std::string list_url() const;
    std::string notes_url() const;

    // The software key the list query must carry (else state 0 "参数异常"); empty: any.
    void SetKey(const std::string& key);
    // A file of the current version ("/" between folders, as the list names it).
    void AddFile(const std::string& pathName, const std::string& content,
                 DownloadFault fault = DownloadFault::kNone);
    // The MD5 the list gives for the file instead of its content's.
    void SetListedMd5(const std::string& pathName, const std::string& md5);
    // The download address the list gives for the file instead of the server's own.
    void SetListedUrl(const std::string& pathName, const std::string& url);
    // Answers every list query with `raw` as it is.
    void SetRawListAnswer(const std::string& raw);
    // The current updater's program file: the self-update query names it when the client's MD5
    // differs. `name` is the updater's file name.
    void SetSelfUpdate(const std::string& name, const std::string& content);
    // The release-notes answer as it is.
    void SetNotesAnswer(const std::string& raw);
    void SetQueryFault(const std::string& path, QueryFault fault);

    // huge_list_url() answers a list query with a JSON answer of `bytes` bytes, with or without
    // its Content-Length; side_bytes_streamed() tells how much of the streamed answers (huge,
    // trickling) the updater took before it hung up.
    void SetHugeListAnswer(size_t bytes, bool announceLength);
    std::string huge_list_url() const;
    size_t side_bytes_streamed() const;

    // The download address of a file.
    std::string FileUrl(const std::string& pathName) const;
    // Ends every stall.
    void Release();

    // Queries and downloads of the main server, in order.
    std::vector<RecordedRequest> requests() const;
    // Request heads received by the side server.
    std::vector<std::string> side_requests() const;
    // The inventory of the last list query with a key: path (as sent, decoded) -> MD5.
    std::map<std::string, std::string> last_inventory() const;
    // Number of download requests (main and side server).
    size_t download_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace fakes
