// The trading worker's pass over 50 running tasks against a fake Huobi on loopback (HTTPS, in this
// process), with the rows it writes, beside the bare requests the pass makes. The pass is the
// worker's own (RunTradingPass on the live collaborators): per task the ticker price, one strategy
// step and the task's row written to data.db. The bare pass makes the same requests through the
// routers and nothing else. Wall time counts: the pass is paced by its requests.
//
//   BM_PassOf50Tasks          the prices trigger no trade and make no new high or low (most passes):
//                             ticker, balance; the rows at the pass's end, in one commit
//   BM_PassOf50TasksNewLow    the same at a new low of every task (a falling market): the rows at
//                             the pass's end, in one commit that does not wait for the disk
//   BM_PassOf50TasksBuying    every task buys at market and waits for the fill: ticker, balance, the
//                             order on record before it leaves, the order, the order's state, its
//                             outcome on record, the holding as the order left it (the pass's
//                             shared balance, which the order's money came off), the row
// Each iteration makes the bare requests of the pass, then the pass, and prints both and their ratio.
//
// The buying rows also follow each order from the decision (its record asked for) to its bytes
// handed to the socket (this process's send(), which libcurl calls), and after the pass, in the
// same iteration, write each order's record again as one bare durable commit (a plain SQLite
// connection on a data.db opened the same way), open one bare fresh TCP+TLS connection to the fake
// (a plain OpenSSL client whose store was loaded once, trusting what the client trusts: the
// system's CA bundle and the test CA) and time one bare fsync of the same file system.
// SQLite's syncs are counted through a pass-through file system (tests/support/power_cut_vfs.h).
//
// Argument 0: data.db in memory (/dev/shm): the client's own work. 1: data.db on disk (the system's
// temporary folder; the write-ahead log, synced at every commit): what waiting for the disk adds.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/engine/counted_region.h"
#include "client/engine/engine_session.h"
#include "client/engine/live_exchange.h"
#include "client/engine/live_order_records.h"
#include "client/engine/order_life.h"
#include "client/engine/strategy_step.h"
#include "client/engine/trading_worker.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/pass_reads.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/number_text.h"
#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/support/power_cut_vfs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vantorel::test_support::SyncsSoFar;

constexpr int kTasks = 50;
constexpr double kLastTrade = 6600;  // the tasks' last trade price
constexpr double kNoTrade = 6500.5;  // 1.5 % below it: no buy
constexpr double kSeenLow = 6400;    // a low the tasks have seen already (above kBuy)
constexpr double kBuy = 6200.5;      // 6 % below it: every task buys
constexpr double kHeld = 0.5;        // the coin held before a pass
constexpr double kBought = 0.001;    // what each filled buy adds to it

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// --- The order's bytes on the socket -------------------------------------------------------------
// libcurl writes with send(); the fake's server writes with write() (OpenSSL's socket BIO). This
// process's send() notes every call the order's PlaceOrder makes on the stepping thread. An order
// goes over a connection of its own (a POST is never sent on a kept-alive one): the connection's
// first byte is its TLS hello (a handshake record, type 0x16), and the order itself is the first
// TLS application-data record (type 0x17) on that connection, after the handshake (whose client
// Finished goes behind a change-cipher-spec record, type 0x14, as strace shows).
struct SendSeen {
    Clock::time_point at;
    int fd = -1;
    unsigned char type = 0;  // the first byte: the TLS record type
    int64_t syncs = 0;       // SQLite's syncs so far
};

// Whose sends are noted: the order in hand, or the bare libcurl connection beside it.
enum class Noting { kNothing, kOrder, kBareCurl };

struct OrderProbe {
    std::atomic<Noting> noting{Noting::kNothing};
    pthread_t thread{};
    Clock::time_point decision;  // the order's record asked for
    Clock::time_point recorded;  // ... and written
    int64_t syncsAtDecision = 0;
    std::vector<SendSeen> sends;  // of the order in hand

    // Per order, in milliseconds from the decision: the connection's first byte, the order's.
    std::vector<double> toConnectMs, toOrderMs;
    // Per order: from the record written to the connection's first byte, and the handshake (from
    // that byte to the order's).
    std::vector<double> recordToConnectMs, handshakeMs;
    int64_t syncsBeforeOrder = 0;  // summed over the orders
    int64_t unmatched = 0;         // orders whose request record was not found
    // The order connections' TLS handshakes that completed, and of them the resumed ones; the same
    // for the bare libcurl connections.
    int64_t handshakes = 0, resumed = 0;
    int64_t bareCurlHandshakes = 0, bareCurlResumed = 0;
    // Per order connection: the time libcurl spent making its SSL_CTX (one per connection).
    std::vector<double> ctxNewMs;
};

OrderProbe& Probe() {
    static OrderProbe probe;
    return probe;
}

// The sends of a new connection's request: its TLS hello and the request's first record on the
// same connection; both end() when not seen.
std::pair<std::vector<SendSeen>::const_iterator, std::vector<SendSeen>::const_iterator> HelloAndRequest(
    const std::vector<SendSeen>& sends) {
    const auto hello =
        std::find_if(sends.begin(), sends.end(), [](const SendSeen& s) { return s.type == 0x16; });
    if (hello == sends.end()) return {sends.end(), sends.end()};
    const auto request = std::find_if(hello + 1, sends.end(),
                                      [&](const SendSeen& s) { return s.fd == hello->fd && s.type == 0x17; });
    return {request == sends.end() ? sends.end() : hello, request};
}

// After the order's PlaceOrder returned: what its sends say.
void NoteOrderSends(OrderProbe& probe) {
    const auto [hello, request] = HelloAndRequest(probe.sends);
    if (request == probe.sends.end()) {
        ++probe.unmatched;
        return;
    }
    probe.toConnectMs.push_back(Ms(hello->at - probe.decision));
    probe.toOrderMs.push_back(Ms(request->at - probe.decision));
    probe.recordToConnectMs.push_back(Ms(hello->at - probe.recorded));
    probe.handshakeMs.push_back(Ms(request->at - hello->at));
    probe.syncsBeforeOrder += request->syncs - probe.syncsAtDecision;
}

}  // namespace

extern "C" ssize_t send(int fd, const void* buf, size_t n, int flags) {
    using Send = ssize_t (*)(int, const void*, size_t, int);
    static const Send real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "send"));
    OrderProbe& probe = Probe();
    if (probe.noting.load(std::memory_order_relaxed) != Noting::kNothing &&
        pthread_equal(probe.thread, pthread_self()) && n > 0)
        probe.sends.push_back(
            {Clock::now(), fd, *static_cast<const unsigned char*>(buf), SyncsSoFar().total()});
    return real(fd, buf, n, flags);
}

// libcurl makes an SSL_CTX for every connection and completes the handshake with SSL_connect: on
// the order's thread, while it is in hand, both are noted (the time the context took; whether the
// session was resumed); of the bare libcurl connection, whether its session was resumed.
namespace {
bool Noted(Noting what) {
    const OrderProbe& probe = Probe();
    return probe.noting.load(std::memory_order_relaxed) == what &&
           pthread_equal(probe.thread, pthread_self());
}
bool OrderThreadInOrder() { return Noted(Noting::kOrder); }
}  // namespace

extern "C" SSL_CTX* SSL_CTX_new(const SSL_METHOD* method) {
    using New = SSL_CTX* (*)(const SSL_METHOD*);
    static const New real = reinterpret_cast<New>(dlsym(RTLD_NEXT, "SSL_CTX_new"));
    if (!OrderThreadInOrder()) return real(method);
    const auto start = Clock::now();
    SSL_CTX* ctx = real(method);
    Probe().ctxNewMs.push_back(Ms(Clock::now() - start));
    return ctx;
}

extern "C" int SSL_connect(SSL* ssl) {
    using Connect = int (*)(SSL*);
    static const Connect real = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "SSL_connect"));
    const int rc = real(ssl);
    if (rc == 1 && OrderThreadInOrder()) {
        ++Probe().handshakes;
        if (SSL_session_reused(ssl) == 1) ++Probe().resumed;
    }
    if (rc == 1 && Noted(Noting::kBareCurl)) {
        ++Probe().bareCurlHandshakes;
        if (SSL_session_reused(ssl) == 1) ++Probe().bareCurlResumed;
    }
    return rc;
}

namespace {

// The live records, with the moment each order's record is asked for and what it held.
class TimedRecords final : public engine::OrderRecords {
public:
    explicit TimedRecords(engine::LiveOrderRecords& live) : m_live(live) {}

    std::optional<int64_t> RecordSent(const engine::SentOrder& order) override {
        OrderProbe& probe = Probe();
        probe.syncsAtDecision = SyncsSoFar().total();
        probe.decision = Clock::now();
        const std::optional<int64_t> ticket = m_live.RecordSent(order);
        probe.recorded = Clock::now();
        recordMs.push_back(Ms(probe.recorded - probe.decision));
        sent.push_back(order);
        return ticket;
    }
    bool RecordOutcome(const engine::OutcomeRow& outcome) override { return m_live.RecordOutcome(outcome); }
    bool RecordWithTask(const vantorel::JournalRow& row, const vantorel::TaskRecord& task) override {
        return m_live.RecordWithTask(row, task);
    }
    std::vector<vantorel::PendingOrder> OrdersInFlight() override { return m_live.OrdersInFlight(); }
    std::vector<vantorel::PendingOrder> OrdersOf(int32_t rwid) override { return m_live.OrdersOf(rwid); }
    bool RecordReads(const vantorel::PendingOrder& order) override { return m_live.RecordReads(order); }
    bool RecordDust(int64_t key, const vantorel::TaskRecord* task,
                    const vantorel::AlsoWritten& also) override {
        return m_live.RecordDust(key, task, also);
    }

    std::vector<engine::SentOrder> sent;  // the orders' records, as asked for
    std::vector<double> recordMs;         // how long each took to write

private:
    engine::LiveOrderRecords& m_live;
};

// The same rows as an order's record, written in one transaction by a plain SQLite connection on a
// data.db of the same folder, made as the client makes it and opened the same way (write-ahead
// log, synchronous FULL): the statements prepared once, nothing else.
class BareCommits {
public:
    BareCommits(const fs::path& folder, const std::vector<vantorel::TaskRecord>& tasks) {
        fs::create_directories(folder);
        const std::string path = (folder / "data.db").string();
        {
            vantorel::Database made;
            ok = vantorel::OpenAndPrepare(made, path);
            for (const vantorel::TaskRecord& task : tasks) ok = ok && vantorel::InsertTaskRow(made, task);
            made.Shutdown();
        }
        ok = ok && sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                   nullptr) == SQLITE_OK;
        ok = ok && sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK;
        ok = ok && Prepare(m_begin, "BEGIN IMMEDIATE") && Prepare(m_commit, "COMMIT") &&
             Prepare(m_journal,
                     "INSERT INTO Single_record (Trading_market, currency, object, attribute, content, "
                     "Transaction_status) VALUES (?, ?, ?, ?, ?, ?)") &&
             Prepare(m_pending,
                     "INSERT INTO Pending_order (id, rwid, order_type, amount, price, order_id, interrupted, "
                     "market, pair, effect, filled, unfilled) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") &&
             Prepare(m_task, vantorel::kUpdateTaskSql.c_str());
    }
    ~BareCommits() {
        for (sqlite3_stmt* statement : {m_begin, m_commit, m_journal, m_pending, m_task})
            sqlite3_finalize(statement);
        sqlite3_close_v2(m_db);
    }
    BareCommits(const BareCommits&) = delete;
    BareCommits& operator=(const BareCommits&) = delete;

    // Milliseconds of one commit of `order`'s rows; negative when a statement failed.
    double Commit(const engine::SentOrder& order) {
        const vantorel::JournalRow& row = order.row;
        const vantorel::PendingOrder& pending = order.order;
        const auto start = Clock::now();
        bool done = Run(m_begin, {}) && Run(m_journal, {row.market, row.currency, row.object, row.attribute,
                                                        row.content, row.status});
        const std::string id = std::to_string(sqlite3_last_insert_rowid(m_db));
        done = done &&
               Run(m_pending, {id, std::to_string(pending.rwid), pending.orderType, pending.amount,
                               pending.price, pending.orderId, pending.interruptedContent, pending.market,
                               vantorel::TradingPairText(pending.pair), pending.effect, pending.filledContent,
                               pending.unfilledContent}) &&
               (!order.task || Run(m_task, vantorel::UpdateTaskParameters(*order.task))) && Run(m_commit, {});
        const auto end = Clock::now();
        if (!done) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return done ? Ms(end - start) : -1;
    }

    bool ok = false;

private:
    bool Prepare(sqlite3_stmt*& statement, const char* sql) {
        return sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) == SQLITE_OK;
    }
    static bool Run(sqlite3_stmt* statement, const std::vector<std::string>& values) {
        for (size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].data(),
                              static_cast<int>(values[i].size()), SQLITE_STATIC);
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return rc == SQLITE_DONE;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    sqlite3_stmt* m_journal = nullptr;
    sqlite3_stmt* m_pending = nullptr;
    sqlite3_stmt* m_task = nullptr;
};

// The rows a pass writes at its end, written by the least a program must do: a plain SQLite
// connection on a data.db of the same folder holding the same rows, made as the client makes it,
// in the write-ahead log without a sync at the commit (as the pass's own commit), one transaction,
// each row found by its row id with a statement prepared once, the texts the client stores bound
// as they are. What it leaves out is what the client adds: finding each task in TaskList, the
// task's row by its id, and its statements by their text.
class BareRows {
public:
    BareRows(const fs::path& folder, const std::vector<vantorel::TaskRecord>& tasks) {
        fs::create_directories(folder);
        const std::string path = (folder / "data.db").string();
        {
            vantorel::Database made;
            ok = vantorel::OpenAndPrepare(made, path) && made.Transaction([&](vantorel::Database& d) {
                for (const vantorel::TaskRecord& task : tasks)
                    if (!vantorel::InsertTaskRow(d, task)) return false;
                return true;
            });
            made.Shutdown();
        }
        ok = ok && sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                   nullptr) == SQLITE_OK;
        ok = ok && sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK;
        // The client's UPDATE with the row found by its row id.
        const std::string& update = vantorel::kUpdateTaskSql;
        const std::string by_row_id = update.substr(0, update.find(" WHERE ")) + " WHERE id = ?";
        ok = ok && Prepare(m_begin, "BEGIN IMMEDIATE") && Prepare(m_commit, "COMMIT") &&
             Prepare(m_update, by_row_id.c_str());
        sqlite3_stmt* ids = nullptr;
        ok = ok && Prepare(ids, "SELECT id FROM Task ORDER BY id");
        while (ok && sqlite3_step(ids) == SQLITE_ROW) m_rowIds.push_back(sqlite3_column_int64(ids, 0));
        sqlite3_finalize(ids);
        ok = ok && m_rowIds.size() == tasks.size();
    }
    ~BareRows() {
        for (sqlite3_stmt* statement : {m_begin, m_commit, m_update}) sqlite3_finalize(statement);
        sqlite3_close_v2(m_db);
    }
    BareRows(const BareRows&) = delete;
    BareRows& operator=(const BareRows&) = delete;

    // Writes the rows of `tasks` (in the order they were made) in one commit; false when a
    // statement failed. A function of its own, for callgrind.
    __attribute__((noinline)) bool Write(const std::vector<vantorel::TaskRecord>& tasks) {
        bool done = Step(m_begin);
        for (size_t i = 0; done && i < tasks.size(); ++i) {
            const std::vector<std::string> texts = vantorel::UpdateTaskParameters(tasks[i]);
            // The 55 texts; the last parameter, the task's id, gives way to the row id.
            for (size_t c = 0; c + 1 < texts.size(); ++c)
                sqlite3_bind_text(m_update, static_cast<int>(c + 1), texts[c].data(),
                                  static_cast<int>(texts[c].size()), SQLITE_STATIC);
            sqlite3_bind_int64(m_update, static_cast<int>(texts.size()), m_rowIds[i]);
            done = Step(m_update) && sqlite3_changes(m_db) == 1;
        }
        if (done) return Step(m_commit);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

    bool ok = false;

private:
    bool Prepare(sqlite3_stmt*& statement, const char* sql) {
        return sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) == SQLITE_OK;
    }
    static bool Step(sqlite3_stmt* statement) {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        return rc == SQLITE_DONE;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    sqlite3_stmt* m_update = nullptr;
    std::vector<sqlite3_int64> m_rowIds;
};

// One 4 KB page overwritten in a file of the folder and synced as SQLite syncs its files
// (fdatasync): the least one durable write costs on that file system.
class BareFsync {
public:
    explicit BareFsync(const fs::path& folder)
        : m_fd(open((folder / "fsync-probe").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)), m_page(4096, 'p') {
        if (m_fd >= 0 && pwrite(m_fd, m_page.data(), m_page.size(), 0) == static_cast<ssize_t>(m_page.size()))
            fsync(m_fd);
    }
    ~BareFsync() {
        if (m_fd >= 0) close(m_fd);
    }
    BareFsync(const BareFsync&) = delete;
    BareFsync& operator=(const BareFsync&) = delete;

    // Milliseconds of the sync; negative when the write or the sync failed.
    double Once() {
        m_page[0] = static_cast<char>(m_page[0] + 1);
        if (pwrite(m_fd, m_page.data(), m_page.size(), 0) != static_cast<ssize_t>(m_page.size())) return -1;
        const auto start = Clock::now();
        const int rc = fdatasync(m_fd);
        return rc == 0 ? Ms(Clock::now() - start) : -1;
    }

private:
    int m_fd;
    std::string m_page;
};

// A fresh TCP connection and TLS handshake to the fake, then a request's first bytes: the least a
// new connection for an order costs on loopback. The context (and its certificate store: the
// system's bundle and the test CA, as the client trusts) is made once; the session of the last
// connection is resumed, as libcurl resumes its own.
class BareConnection {
public:
    explicit BareConnection(int port) : m_port(port), m_ctx(SSL_CTX_new(TLS_client_method())) {
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        m_ok = SSL_CTX_load_verify_locations(m_ctx, X509_get_default_cert_file(), nullptr) == 1 &&
               SSL_CTX_load_verify_locations(m_ctx, fakes::TestPki::Get().ca_file().c_str(), nullptr) == 1;
        m_request = "POST /v1/order/orders/place HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nContent-Length: 2\r\n\r\n{}";
    }
    ~BareConnection() {
        SSL_SESSION_free(m_session);
        SSL_CTX_free(m_ctx);
    }
    BareConnection(const BareConnection&) = delete;
    BareConnection& operator=(const BareConnection&) = delete;

    bool ok() const { return m_ok; }

    // Milliseconds from the socket to the request written; negative on any failure.
    double Once() {
        const auto start = Clock::now();
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        double ms = -1;
        SSL* ssl = nullptr;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            ssl = SSL_new(m_ctx);
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
            SSL_set_fd(ssl, fd);
            if (m_session != nullptr) SSL_set_session(ssl, m_session);
            if (SSL_connect(ssl) == 1 &&
                SSL_write(ssl, m_request.data(), static_cast<int>(m_request.size())) > 0)
                ms = Ms(Clock::now() - start);
            if (ms >= 0) {
                ++m_handshakes;
                if (SSL_session_reused(ssl) == 1) ++m_resumed;
            }
            // TLS 1.3 hands its tickets over after the handshake: read the answer to have them.
            char answer[4096];
            if (ms >= 0) SSL_read(ssl, answer, sizeof answer);
            // Shut down as libcurl does: a session whose connection was only freed is marked not
            // resumable, and every later connection would pay a full handshake.
            if (ms >= 0) SSL_shutdown(ssl);
            if (SSL_SESSION* session = SSL_get1_session(ssl)) {
                SSL_SESSION_free(m_session);
                m_session = session;
            }
            SSL_free(ssl);
        }
        close(fd);
        return ms;
    }

    // The handshakes that completed, and of them the resumed ones.
    int64_t handshakes() const { return m_handshakes; }
    int64_t resumed() const { return m_resumed; }

private:
    int m_port;
    SSL_CTX* m_ctx;
    SSL_SESSION* m_session = nullptr;
    int64_t m_handshakes = 0, m_resumed = 0;
    bool m_ok = false;
    std::string m_request;
};

// The same new connection made by libcurl alone, as well as libcurl makes one: one easy handle kept
// for every connection (its TLS sessions resumed), a fresh connection each time (as an order's POST
// takes), trusting what the client trusts (the system's bundle and the test CA) from one store
// loaded once and handed to each connection's SSL_CTX (the libcurl of Debian 12, 7.88.1, reads its
// CA file again for every connection whatever its CA cache is set to: some 25-40 ms, see
// bundle_load_ms). The time runs from the transfer's start to the request's first bytes on the
// socket, as the order's does from its commit; libcurl's own way to a connection (the SSL_CTX it
// makes for each among it) is in it, so a ratio to it shows the client's layers over libcurl.
class BareCurlConnection {
public:
    explicit BareCurlConnection(int port) : m_handle(curl_easy_init()), m_store(X509_STORE_new()) {
        m_ok = m_store != nullptr && X509_STORE_load_file(m_store, X509_get_default_cert_file()) == 1 &&
               X509_STORE_load_file(m_store, fakes::TestPki::Get().ca_file().c_str()) == 1;
        m_url = "https://127.0.0.1:" + std::to_string(port) + "/v1/order/orders/place";
        m_headers = curl_slist_append(nullptr, "Content-Type: application/json");
        m_ok = m_ok && m_handle != nullptr &&
               curl_easy_setopt(m_handle, CURLOPT_URL, m_url.c_str()) == CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_CAINFO, static_cast<const char*>(nullptr)) == CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr)) == CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_SSL_CTX_FUNCTION, &UseStore) == CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_SSL_CTX_DATA, m_store) == CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) ==
                   CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, m_headers) == CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_POSTFIELDS, "{}") == CURLE_OK &&
               curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &Discard) == CURLE_OK;
    }
    ~BareCurlConnection() {
        curl_easy_cleanup(m_handle);
        curl_slist_free_all(m_headers);
        X509_STORE_free(m_store);
    }
    BareCurlConnection(const BareCurlConnection&) = delete;
    BareCurlConnection& operator=(const BareCurlConnection&) = delete;

    bool ok() const { return m_ok; }

    // Milliseconds from the transfer's start to the request's first bytes on the socket; negative
    // when they were not seen. The start to the connection's first byte goes to toConnectMs.
    double Once() {
        OrderProbe& probe = Probe();
        probe.thread = pthread_self();
        probe.sends.clear();
        probe.noting.store(Noting::kBareCurl, std::memory_order_relaxed);
        const auto start = Clock::now();
        curl_easy_perform(m_handle);
        probe.noting.store(Noting::kNothing, std::memory_order_relaxed);
        const auto [hello, request] = HelloAndRequest(probe.sends);
        if (request == probe.sends.end()) return -1;
        toConnectMs.push_back(Ms(hello->at - start));
        return Ms(request->at - start);
    }

    std::vector<double> toConnectMs;

private:
    static size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }
    static CURLcode UseStore(CURL*, void* ctx, void* store) {
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ctx), static_cast<X509_STORE*>(store));
        return CURLE_OK;
    }

    CURL* m_handle;
    X509_STORE* m_store;
    curl_slist* m_headers = nullptr;
    std::string m_url;
    bool m_ok = false;
};

// Milliseconds to read and parse the system's CA bundle into a new store: what each new connection
// cost when it loaded the bundle itself.
double BundleLoadMs() {
    const auto start = Clock::now();
    X509_STORE* store = X509_STORE_new();
    const bool ok = X509_STORE_load_file(store, X509_get_default_cert_file()) == 1;
    const double ms = Ms(Clock::now() - start);
    X509_STORE_free(store);
    return ok ? ms : -1;
}

class NoSms final : public engine::SmsSender {
public:
    void Send(const std::string&, const std::string&) override {}
};

// The folder of data.db: in memory or on disk.
fs::path DataFolder(bool on_disk) {
    const fs::path base = on_disk ? fs::temp_directory_path() : fs::path("/dev/shm");
    return base / ("vantorel-pass-bench-" + std::to_string(getpid()));
}

struct Setup {
    // `low`: the lowest price the tasks have seen (a price under it is a new low, which the step's
    // row must keep at once).
    Setup(bool on_disk, double price, double low, int count = kTasks) : folder(DataFolder(on_disk)) {
        // Before any data.db is opened: every SQLite file goes through it.
        vantorel::test_support::InstallPowerCutVfs(false);
        // The client's own cost is measured: no limits set is installed (exchange_limits.h), for
        // Huobi's limit would hold a buying pass for seconds.
        huobi.AddKey("K", "S");
        scope.Use(huobi);
        huobi.SetTicker("btcusdt", fakes::FakeTicker{.last = platform::FormatDouble(price)});
        SetHolding(kHeld);
        huobi.AddSymbol({.base = "btc", .quote = "usdt"});
        huobi.SetNewOrderStates({"filled"});
        exchanges::SetHuobiAccountId("K", "100009");
        vantorel::ProgramState& state = link.state();
        state.OrderFeedbackDelay = 0;
        state.AutoTradingOn = 1;
        fs::remove_all(folder);
        fs::create_directories(folder);
        ok = vantorel::OpenAndPrepare(state.TaskDatabase(), (folder / "data.db").string());
        for (int i = 0; i < count; ++i) {
            vantorel::TaskRecord task;
            task.bz = {"btc", "usdt"};
            task.rwlx = vantorel::kRangeTradingType;
            task.rwxx.rwzt = 1;
            task.rwxx.rwid = i + 1;
            task.qjsx = {10000, 0};
            task.qjxx = {1000, 0};
            task.sccjj = task.zgwj = kLastTrade;
            task.zdwj = low;
            task.cjxdmr = 5;
            task.cjszmc = 5;
            task.mcmr = 10;
            task.mrcs = 1000;
            task.mrfs = 1;
            task.jccjzt = 1;
            task.mrxdjglx = task.mcxdjglx = "市价";
            tasks.push_back(task);
        }
        ok = ok && state.TaskDatabase().Transaction([&](vantorel::Database& db) {
            for (const vantorel::TaskRecord& task : tasks)
                if (!vantorel::InsertTaskRow(db, task)) return false;
            return true;
        });
        state.AppendTasks(tasks);
        rows = std::make_unique<BareRows>(folder / "bare-rows", tasks);
        ok = ok && rows->ok;
    }
    ~Setup() {
        link.state().TaskDatabase().Shutdown();
        bare.reset();
        rows.reset();
        fs::remove_all(folder);
    }
    // Every task as it was before the pass, so each pass makes the same steps, and a price a cent
    // away from the last pass's, so each row written changes as it does between real passes.
    double Reset(double price) {
        link.state().EditTaskList([&](std::vector<vantorel::TaskRecord>& list) { list = tasks; });
        SetHolding(kHeld);
        const double moved = price + 0.01 * static_cast<double>(++passes % 2);
        huobi.SetTicker("btcusdt", fakes::FakeTicker{.last = platform::FormatDouble(moved)});
        return moved;
    }
    void SetHolding(double coin) {
        held = coin;
        huobi.SetBalances({{"btc", platform::FormatDouble(coin)}, {"usdt", "100000"}});
    }
    int64_t passes = 0;
    double held = kHeld;

    fs::path folder;
    fakes::FakeHuobi huobi;
    fakes::FakeExchangeScope scope;
    fakes::LinkedAccount link{vantorel::kHuobiName, "K", "S"};
    std::vector<vantorel::TaskRecord> tasks;
    NoSms sms;
    engine::LiveOrderRecords records{link.state()};
    TimedRecords timed{records};
    std::unique_ptr<BareCommits> bare;
    std::unique_ptr<BareRows> rows;
    bool ok = false;
};

// The live exchange, on which a market buy the fake accepted has filled: the holding read after
// it shows the coin bought, as at a real exchange (the fake's balances do not follow its orders).
// The order's sends are noted (OrderProbe).
class FillingExchange final : public engine::StepExchange {
public:
    FillingExchange(exchanges::ExchangeAccount account, Setup& setup)
        : m_live(std::move(account)), m_setup(setup) {}
    std::string Market() const override { return m_live.Market(); }
    double QueryTickerPrice(const vantorel::TradingPair& pair) override {
        return m_live.QueryTickerPrice(pair);
    }
    std::optional<vantorel::PositionQuantity> QueryCoinBalance(const vantorel::TradingPair& pair) override {
        return m_live.QueryCoinBalance(pair);
    }
    std::optional<vantorel::PositionQuantity> ShownCoinBalance(const vantorel::TradingPair& pair) override {
        return m_live.ShownCoinBalance(pair);
    }
    exchanges::OrderOutcome PlaceOrder(const std::string& order_type, const std::string& amount,
                                       const std::string& price, const vantorel::TradingPair& pair) override {
        OrderProbe& probe = Probe();
        probe.thread = pthread_self();
        probe.sends.clear();
        probe.noting.store(Noting::kOrder, std::memory_order_relaxed);
        exchanges::OrderOutcome outcome = m_live.PlaceOrder(order_type, amount, price, pair);
        probe.noting.store(Noting::kNothing, std::memory_order_relaxed);
        NoteOrderSends(probe);
        if (outcome.kind == exchanges::OrderOutcome::Kind::Accepted)
            m_setup.SetHolding(m_setup.held + kBought);
        return outcome;
    }
    exchanges::OrderState ReadOrderState(const exchanges::AskedOrder& order) override {
        return m_live.ReadOrderState(order);
    }
    std::optional<int32_t> AmountDecimals(const std::string& order_type,
                                          const vantorel::TradingPair& pair) override {
        return m_live.AmountDecimals(order_type, pair);
    }

private:
    engine::LiveExchange m_live;
    Setup& m_setup;
};

// The same requests as the worker's pass, through the routers, and nothing else.
__attribute__((noinline)) void BarePass(const Setup& setup, bool buying) {
    // As the worker's pass: one balance answer for the account, which each order comes off; the
    // orders' states read after the steps, as the next pass reads them.
    exchanges::PassReads pass_reads;
    pass_reads.Begin();
    std::vector<exchanges::AskedOrder> placed;
    for (const vantorel::TaskRecord& task : setup.tasks) {
        exchanges::ExchangeAccount account = exchanges::LinkedAccount();
        account.passReads = &pass_reads;
        benchmark::DoNotOptimize(exchanges::QueryTickerPrice(account, task.bz));
        benchmark::DoNotOptimize(exchanges::QueryCoinBalance(account, task.bz));
        if (!buying) continue;
        const exchanges::OrderOutcome order =
            exchanges::PlaceOrderOutcome(account, "buy-market", "10", "", task);
        placed.push_back({order.orderId, task.bz, "buy-market", "10"});
        benchmark::DoNotOptimize(exchanges::QueryCoinBalance(account, task.bz));
    }
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
    for (const exchanges::AskedOrder& order : placed)
        benchmark::DoNotOptimize(exchanges::ReadOrderState(account, order));
}

// The available holding the last task's row holds ("total_available_frozen").
double RowHolding(vantorel::Database& db, int tasks) {
    vantorel::Recordset row = db.Query("SELECT sl FROM Task WHERE rwid = ?", {std::to_string(tasks)});
    row.RewindAndCount();
    row.NextRow();
    const std::string sl = row.FieldText("sl");
    const size_t cut = sl.find('_');
    return cut == std::string::npos ? -1 : platform::ParseLeadingNumber(sl.substr(cut + 1));
}

// The bare requests and the worker's pass take turns, so a machine whose speed drifts slows both
// alike: the row's time is the pass's median, ratio_median the median of the pairs' ratios. A pass
// without an order is also set beside its floor, its requests plus a bare write of the rows it
// wrote (BareRows, right after it): ratio_to_floor. The buying rows then write each order's record
// again as a bare commit and time bare fsyncs and bare connections, in the same iteration, so the
// first byte's ratio pairs figures of the same minute.
enum class Pass { kNoTrade, kNewLow, kBuying };

void PassBesideItsRequests(benchmark::State& state, Pass pass, const std::string& row, int tasks,
                           bool on_disk) {
    const bool buying = pass == Pass::kBuying;
    const double price = buying ? kBuy : kNoTrade;
    Setup setup(on_disk, price, pass == Pass::kNoTrade ? kSeenLow : kLastTrade, tasks);
    if (!setup.ok) state.SkipWithError("data.db could not be made");
    setup.bare = std::make_unique<BareCommits>(setup.folder / "bare", setup.tasks);
    if (!setup.bare->ok) state.SkipWithError("the bare data.db could not be made");
    BareFsync fsync_probe(setup.folder);
    BareConnection bare_connection(setup.huobi.port());
    if (!bare_connection.ok()) state.SkipWithError("the CA files could not be loaded");
    BareCurlConnection bare_curl(setup.huobi.port());
    if (!bare_curl.ok()) state.SkipWithError("the bare libcurl connection could not be set up");

    const engine::EngineEnvironment environment{setup.link.state(), setup.sms, setup.records,
                                                [&setup](const exchanges::ExchangeAccount& account) {
                                                    return std::make_unique<FillingExchange>(account, setup);
                                                }};
    engine::TradingLoopDeps deps = engine::LiveLoopDeps(environment);
    // The worker's step, with the records timed (the snapshot does not change between passes).
    engine::EngineSession session(environment, engine::TakeSnapshot(setup.link.state()));
    deps.step = [&](vantorel::TaskRecord& task, const engine::PassSnapshot&) {
        const engine::StepServices live = session.StepServices();
        const engine::StepServices timed{live.exchange,    live.ticks,    live.stop,
                                         live.sound,       live.sms,      setup.timed,
                                         live.indexQuotes, live.settings, live.backoff};
        return engine::RunRangeStrategyStep(task, timed);
    };

    std::vector<double> bare_ms, pass_ms, ratios, commit_ms, fsync_ms, order_ratios, floor_ratios;
    std::vector<double> connect_ms, curl_connect_ms, goal_ratios, openssl_ratios, bundle_ms;
    std::vector<double> rows_ms, rows_floor_ratios;
    int64_t pass_syncs = 0, bare_syncs = 0, bare_commits = 0;
    OrderProbe& probe = Probe();
    probe.toConnectMs.clear();
    probe.toOrderMs.clear();
    probe.recordToConnectMs.clear();
    probe.handshakeMs.clear();
    probe.syncsBeforeOrder = 0;
    probe.unmatched = 0;
    probe.handshakes = 0;
    probe.resumed = 0;
    probe.bareCurlHandshakes = 0;
    probe.bareCurlResumed = 0;
    probe.ctxNewMs.clear();
    double seen = price;
    if (!buying) {
        // One pass of each side first, neither timed nor counted: both sides' connections made and
        // statements prepared, as between the worker's passes.
        setup.Reset(price);
        BarePass(setup, false);
        engine::RunTradingPass(setup.link.state(), deps);
        setup.rows->Write(setup.link.state().TaskList());
    }
    for (auto _ : state) {
        seen = setup.Reset(price);
        setup.timed.sent.clear();
        const size_t first_order = probe.toOrderMs.size();
        const auto start = Clock::now();
        {
            bench::CountedRegion counted(row, "floor", tasks);
            BarePass(setup, buying);
        }
        const auto middle = Clock::now();
        const int64_t syncs_before = SyncsSoFar().total();
        {
            bench::CountedRegion counted(row, "client", tasks);
            engine::RunTradingPass(setup.link.state(), deps);
            // The orders' fills are read in the next pass: their reads and endings count with this
            // one, as the bare side reads each state once, and the next pass starts with none in
            // flight.
            if (buying) engine::FollowUnsteppedOrders(setup.link.state(), session.StepServices(), {});
        }
        const auto end = Clock::now();
        pass_syncs += SyncsSoFar().total() - syncs_before;
        bare_ms.push_back(Ms(middle - start));
        pass_ms.push_back(Ms(end - middle));
        ratios.push_back(pass_ms.back() / bare_ms.back());
        state.SetIterationTime(pass_ms.back() / 1e3);
        if (!buying) {
            // The rows the pass wrote at its end, as it left them, written again by the floor.
            const std::vector<vantorel::TaskRecord> written = setup.link.state().TaskList();
            const auto rows_start = Clock::now();
            bool rows_done = false;
            {
                bench::CountedRegion counted(row, "floor", 0);
                rows_done = setup.rows->Write(written);
            }
            rows_ms.push_back(Ms(Clock::now() - rows_start));
            if (!rows_done) state.SkipWithError("the bare write of the rows failed");
            rows_floor_ratios.push_back(pass_ms.back() / (bare_ms.back() + rows_ms.back()));
            continue;
        }

        // Each bare commit and fsync comes, as the order's record does, right after a balance read:
        // on this VM a sync that follows an idle pause costs up to twice one that follows another.
        std::vector<double> commits;
        const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
        int64_t syncs = 0;
        for (const engine::SentOrder& order : setup.timed.sent) {
            benchmark::DoNotOptimize(exchanges::QueryCoinBalance(account, order.order.pair));
            const int64_t before = SyncsSoFar().total();
            commits.push_back(setup.bare->Commit(order));
            syncs += SyncsSoFar().total() - before;
        }
        bare_syncs += syncs;
        bare_commits += static_cast<int64_t>(commits.size());
        for (const engine::SentOrder& order : setup.timed.sent) {
            benchmark::DoNotOptimize(exchanges::QueryCoinBalance(account, order.order.pair));
            fsync_ms.push_back(fsync_probe.Once());
        }
        std::vector<double> connects, curl_connects;
        for (const engine::SentOrder& order : setup.timed.sent) {
            benchmark::DoNotOptimize(exchanges::QueryCoinBalance(account, order.order.pair));
            connects.push_back(bare_connection.Once());
        }
        for (const engine::SentOrder& order : setup.timed.sent) {
            benchmark::DoNotOptimize(exchanges::QueryCoinBalance(account, order.order.pair));
            curl_connects.push_back(bare_curl.Once());
        }
        bundle_ms.push_back(BundleLoadMs());
        const auto failed = [](const std::vector<double>& v) {
            return std::any_of(v.begin(), v.end(), [](double ms) { return ms < 0; });
        };
        if (failed(commits) || failed(fsync_ms) || failed(connects) || failed(curl_connects) ||
            failed(bundle_ms))
            state.SkipWithError("a bare commit, fsync or connection failed");
        const std::vector<double> to_order(probe.toOrderMs.begin() + static_cast<ptrdiff_t>(first_order),
                                           probe.toOrderMs.end());
        order_ratios.push_back(Median(to_order) / Median(commits));
        goal_ratios.push_back(Median(to_order) / (Median(commits) + Median(curl_connects)));
        openssl_ratios.push_back(Median(to_order) / (Median(commits) + Median(connects)));
        connect_ms.insert(connect_ms.end(), connects.begin(), connects.end());
        curl_connect_ms.insert(curl_connect_ms.end(), curl_connects.begin(), curl_connects.end());
        // The least such a pass can take: its requests and the three durable commits of each order
        // (on record before it leaves, the answer with its id, the ending a later read brings).
        floor_ratios.push_back(pass_ms.back() /
                               (bare_ms.back() + 3 * Median(commits) * static_cast<double>(commits.size())));
        commit_ms.insert(commit_ms.end(), commits.begin(), commits.end());
    }
    // The pass wrote its rows: the last one holds the price it saw and the holding the pass read (a
    // buy takes money, not coins, off the balance the pass shares; its coins count once a state
    // read found the fill, in the next pass).
    vantorel::Database& db = setup.link.state().TaskDatabase();
    vantorel::Recordset last = db.Query("SELECT ssjg FROM Task WHERE rwid = ?", {std::to_string(tasks)});
    last.RewindAndCount();
    last.NextRow();
    if (platform::ParseLeadingNumber(last.FieldText("ssjg")) != seen)
        state.SkipWithError("the rows were not written");
    if (buying && std::abs(RowHolding(db, tasks) - kHeld) > 1e-9)
        state.SkipWithError("the holding the pass read was not written");
    const double orders =
        static_cast<double>(setup.huobi.Orders().size()) / static_cast<double>(state.iterations()) / 2;
    state.counters["bare_ms"] = Median(bare_ms);
    state.counters["pass_ms"] = Median(pass_ms);
    state.counters["ratio_median"] = Median(ratios);
    state.counters["orders_per_pass"] = orders;
    state.counters["syncs_per_pass"] =
        static_cast<double>(pass_syncs) / static_cast<double>(state.iterations());
    if (!buying) {
        state.counters["bare_rows_ms"] = Median(rows_ms);
        state.counters["ratio_to_floor"] = Median(rows_floor_ratios);
        return;
    }
    const double all_orders = orders * static_cast<double>(state.iterations());
    if (probe.unmatched > 0) state.SkipWithError("an order's request was not seen on its connection");
    state.counters["to_order_ms"] = Median(probe.toOrderMs);
    state.counters["to_connect_ms"] = Median(probe.toConnectMs);
    state.counters["record_ms"] = Median(setup.timed.recordMs);
    state.counters["record_to_connect_ms"] = Median(probe.recordToConnectMs);
    state.counters["handshake_ms"] = Median(probe.handshakeMs);
    state.counters["bare_commit_ms"] = Median(commit_ms);
    state.counters["ratio_to_order"] = Median(order_ratios);
    state.counters["bare_connect_ms"] = Median(connect_ms);
    state.counters["bare_curl_connect_ms"] = Median(curl_connect_ms);
    state.counters["bare_curl_to_connect_ms"] = Median(bare_curl.toConnectMs);
    state.counters["ratio_to_goal"] = Median(goal_ratios);
    state.counters["ratio_to_openssl"] = Median(openssl_ratios);
    state.counters["bundle_load_ms"] = Median(bundle_ms);
    state.counters["ratio_to_floor"] = Median(floor_ratios);
    state.counters["syncs_per_order"] = static_cast<double>(pass_syncs) / all_orders;
    state.counters["syncs_before_order"] = static_cast<double>(probe.syncsBeforeOrder) / all_orders;
    state.counters["bare_commit_syncs"] = static_cast<double>(bare_syncs) / static_cast<double>(bare_commits);
    state.counters["fsync_ms"] = Median(fsync_ms);
    const auto share = [](int64_t part, int64_t whole) {
        return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : -1.0;
    };
    // Both sides resume their TLS sessions, or the floor would pay full handshakes the client does not.
    state.counters["client_resumed"] = share(probe.resumed, probe.handshakes);
    state.counters["bare_resumed"] = share(bare_connection.resumed(), bare_connection.handshakes());
    state.counters["bare_curl_resumed"] = share(probe.bareCurlResumed, probe.bareCurlHandshakes);
    // What one SSL_CTX kept for every order connection would save: libcurl makes one per connection.
    state.counters["ctx_new_ms"] = Median(probe.ctxNewMs);
    state.counters["ctx_per_order"] = static_cast<double>(probe.ctxNewMs.size()) / all_orders;
}

std::string RowName(const char* name, std::initializer_list<int64_t> args) {
    std::string row = name;
    for (int64_t arg : args) row += "/" + std::to_string(arg);
    return row;
}

// Arguments: the tasks, then 0 (data.db in memory) or 1 (on disk).
void BM_PassWithoutAnOrder(benchmark::State& state) {
    const int tasks = static_cast<int>(state.range(0));
    PassBesideItsRequests(state, Pass::kNoTrade, RowName("BM_PassWithoutAnOrder", {tasks, state.range(1)}),
                          tasks, state.range(1) == 1);
}
BENCHMARK(BM_PassWithoutAnOrder)
    ->ArgsProduct({{50, 200, 1000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::Runs(60, 3));

void BM_PassOf50TasksNewLow(benchmark::State& state) {
    PassBesideItsRequests(state, Pass::kNewLow, RowName("BM_PassOf50TasksNewLow", {state.range(0)}), kTasks,
                          state.range(0) == 1);
}
BENCHMARK(BM_PassOf50TasksNewLow)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::Runs(60, 3));

void BM_PassOf50TasksBuying(benchmark::State& state) {
    PassBesideItsRequests(state, Pass::kBuying, RowName("BM_PassOf50TasksBuying", {state.range(0)}), kTasks,
                          state.range(0) == 1);
}
BENCHMARK(BM_PassOf50TasksBuying)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::Runs(20, 2));

// The requests of a pass whose tasks all wait for their orders, through the routers, and nothing
// else (a function of its own, for callgrind's inclusive counts).
__attribute__((noinline)) void BareInFlightPass(const Setup& setup, const exchanges::ExchangeAccount& account,
                                                const std::vector<std::string>& ids) {
    // As the worker's pass: one balance answer of the account and one price of the pair.
    exchanges::PassReads pass_reads;
    pass_reads.Begin();
    exchanges::ExchangeAccount shared = account;
    shared.passReads = &pass_reads;
    for (size_t i = 0; i < setup.tasks.size(); ++i) {
        const vantorel::TaskRecord& task = setup.tasks[i];
        benchmark::DoNotOptimize(exchanges::QueryTickerPrice(shared, task.bz));
        benchmark::DoNotOptimize(exchanges::ReadOrderState(shared, {ids[i], task.bz, "buy-market", "10"}));
        benchmark::DoNotOptimize(exchanges::QueryCoinBalance(shared, task.bz));
    }
}

// Every task with an order in flight that stays open (50, 200 and 1,000 tasks, data.db in memory):
// per task the ticker, the order's state read and the holding, and nothing sent (the task waits for
// its order); the rows at the pass's end. Beside it its floor: the same requests through the
// routers, then a bare write of the rows the pass wrote (BareRows). A step finds its task's orders
// by the task's id and the rows by their index, so the pass grows with the tasks, not with their
// square: pass_us_per_task stays flat from 50 to 1,000 tasks.
void BM_PassOfTasksInFlight(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string row = RowName("BM_PassOfTasksInFlight", {count});
    Setup setup(false, kBuy, kLastTrade, count);
    if (!setup.ok) state.SkipWithError("data.db could not be made");
    setup.huobi.SetNewOrderStates({"submitted"});
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
    vantorel::Database& db = setup.link.state().TaskDatabase();
    std::vector<std::string> ids;
    for (const vantorel::TaskRecord& task : setup.tasks) {
        // The setup's own orders, not measured. Under callgrind a handshake can outlast the fake's
        // read time-out (5 s) and the order never reaches it: such a one is placed again.
        exchanges::OrderOutcome order;
        for (int attempt = 0; attempt < 5 && order.orderId.empty(); ++attempt)
            order = exchanges::PlaceOrderOutcome(account, "buy-market", "10", "", task);
        if (order.orderId.empty()) state.SkipWithError("the fake did not take an order of the setup");
        vantorel::PendingOrder pending;
        pending.rwid = task.rwxx.rwid;
        pending.market = vantorel::kHuobiName;
        pending.pair = task.bz;
        pending.orderType = "buy-market";
        pending.amount = "10";
        pending.orderId = order.orderId;
        pending.interruptedContent = "第1次买入，订单已发出，程序在得到结果前中断，订单状态未知，请到交易所核实！";
        pending.effect = engine::EffectText({.kind = engine::OrderEffect::Kind::kBuy, .amount = 10, .price = kBuy});
        pending.filledContent = "第1次买入（订单号：" + order.orderId + "）";
        pending.unfilledContent = "第1次买入，交易所已结束订单（订单号：" + order.orderId + "），未完全成交";
        const std::optional<int64_t> key = vantorel::RecordOrderSent(
            db,
            {.market = vantorel::kHuobiName,
             .currency = "btc_usdt",
             .object = vantorel::kRangeTradingType,
             .attribute = "市价买入",
             .content = "第1次买入，订单已发出，等待交易所应答",
             .status = "未知"},
            pending, nullptr);
        if (!key) state.SkipWithError("an order could not be put on record");
        pending.key = key.value_or(0);
        if (!vantorel::RecordOrderInFlight(db, pending, "第1次买入，交易所已接受订单，等待查询成交", nullptr))
            state.SkipWithError("an order could not be put in flight");
        ids.push_back(order.orderId);
    }
    const size_t orders_at_start = setup.huobi.Orders().size();
    // The steps' clock stands still: every pass falls in the orders' first minute, when each pass
    // asks about each order (a run under callgrind lasts minutes; the reads would thin out).
    struct StillTicks final : engine::TickSource {
        int64_t NowMs() override { return 1'000'000; }
    } ticks;
    const engine::EngineEnvironment environment{setup.link.state(), setup.sms, setup.records, {}, nullptr, &ticks};
    const engine::TradingLoopDeps deps = engine::LiveLoopDeps(environment);
    std::vector<double> bare_ms, pass_ms, ratios, rows_ms, floor_ratios;
    const std::string state_endpoint = setup.huobi.OrderStateEndpoint();
    size_t reads_before = 0, pass_reads = 0, bare_requests = 0, pass_requests = 0;
    // One pass of each side first, neither timed nor counted (connections made, statements
    // prepared, as between the worker's passes).
    setup.Reset(kBuy);
    BareInFlightPass(setup, account, ids);
    engine::RunTradingPass(setup.link.state(), deps);
    setup.rows->Write(setup.link.state().TaskList());
    for (auto _ : state) {
        setup.Reset(kBuy);
        const size_t at_start = setup.huobi.request_count();
        const auto start = Clock::now();
        {
            bench::CountedRegion counted(row, "floor", count);
            BareInFlightPass(setup, account, ids);
        }
        const auto middle = Clock::now();
        const size_t at_middle = setup.huobi.request_count();
        reads_before = setup.huobi.request_count(state_endpoint);
        {
            bench::CountedRegion counted(row, "client", count);
            engine::RunTradingPass(setup.link.state(), deps);
        }
        const auto end = Clock::now();
        pass_reads += setup.huobi.request_count(state_endpoint) - reads_before;
        bare_requests += at_middle - at_start;
        pass_requests += setup.huobi.request_count() - at_middle;
        // The rows the pass wrote at its end, as it left them, written again by the floor.
        const std::vector<vantorel::TaskRecord> written = setup.link.state().TaskList();
        const auto rows_start = Clock::now();
        bool rows_done = false;
        {
            bench::CountedRegion counted(row, "floor", 0);
            rows_done = setup.rows->Write(written);
        }
        rows_ms.push_back(Ms(Clock::now() - rows_start));
        if (!rows_done) state.SkipWithError("the bare write of the rows failed");
        bare_ms.push_back(Ms(middle - start));
        pass_ms.push_back(Ms(end - middle));
        ratios.push_back(pass_ms.back() / bare_ms.back());
        floor_ratios.push_back(pass_ms.back() / (bare_ms.back() + rows_ms.back()));
        state.SetIterationTime(pass_ms.back() / 1e3);
    }
    if (setup.huobi.Orders().size() != orders_at_start)
        state.SkipWithError("an order was placed while the task waited for one");
    if (vantorel::PendingOrders(db).size() != static_cast<size_t>(count))
        state.SkipWithError("an order left the records");
    state.counters["bare_ms"] = Median(bare_ms);
    state.counters["pass_ms"] = Median(pass_ms);
    state.counters["ratio_median"] = Median(ratios);
    state.counters["bare_rows_ms"] = Median(rows_ms);
    state.counters["ratio_to_floor"] = Median(floor_ratios);
    state.counters["pass_us_per_task"] = Median(pass_ms) * 1000 / count;
    // Every pass asks about every order.
    state.counters["state_reads_per_pass"] =
        static_cast<double>(pass_reads) / static_cast<double>(state.iterations());
    // Both sides make the same requests, or the ratio compares unlike work.
    state.counters["bare_requests_per_pass"] =
        static_cast<double>(bare_requests) / static_cast<double>(state.iterations());
    state.counters["pass_requests_per_pass"] =
        static_cast<double>(pass_requests) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PassOfTasksInFlight)
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::Runs(10, 3));

// The pass's end write alone, of 50, 200 and 1,000 rows (data.db in memory): the worker's write
// (WriteTaskRows, one commit without a sync, every task's row as TaskList holds it) beside the
// bare write of the same rows (BareRows), taking turns. The price moves a cent each time, so every
// row changes. A row's cost stays the same from 50 to 1,000 rows: each row's UPDATE finds its row
// through the index on its id, not by reading the table.
void BM_PassEndWrite(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string row = RowName("BM_PassEndWrite", {count});
    Setup setup(false, kNoTrade, kSeenLow, count);
    if (!setup.ok) state.SkipWithError("data.db could not be made");
    vantorel::ProgramState& program = setup.link.state();
    std::vector<int32_t> ids;
    for (const vantorel::TaskRecord& task : setup.tasks) ids.push_back(task.rwxx.rwid);
    std::vector<double> client_us, bare_us, ratios;
    double price = kNoTrade;
    for (auto _ : state) {
        price = kNoTrade + 0.01 * static_cast<double>(client_us.size() % 2 + 1);
        program.EditTaskList([&](std::vector<vantorel::TaskRecord>& list) {
            for (vantorel::TaskRecord& task : list) task.ssjg = price;
        });
        const std::vector<vantorel::TaskRecord> seen = program.TaskList();
        const auto start = Clock::now();
        bool written = false;
        {
            bench::CountedRegion counted(row, "client", count);
            written = vantorel::WriteTaskRows(program, ids, nullptr, vantorel::CommitSync::kWithNextDurable);
        }
        const auto middle = Clock::now();
        bool bare_written = false;
        {
            bench::CountedRegion counted(row, "floor", count);
            bare_written = setup.rows->Write(seen);
        }
        const auto end = Clock::now();
        if (!written || !bare_written) state.SkipWithError("a write of the rows failed");
        client_us.push_back(Ms(middle - start) * 1000 / count);
        bare_us.push_back(Ms(end - middle) * 1000 / count);
        ratios.push_back(client_us.back() / bare_us.back());
        state.SetIterationTime(Ms(middle - start) / 1e3);
    }
    vantorel::Recordset last =
        program.TaskDatabase().Query("SELECT ssjg FROM Task WHERE rwid = ?", {std::to_string(count)});
    last.RewindAndCount();
    last.NextRow();
    if (platform::ParseLeadingNumber(last.FieldText("ssjg")) != price)
        state.SkipWithError("the rows were not written");
    state.counters["us_per_row"] = Median(client_us);
    state.counters["bare_us_per_row"] = Median(bare_us);
    state.counters["ratio_to_floor"] = Median(ratios);
}
BENCHMARK(BM_PassEndWrite)
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::Runs(100, 5));

}  // namespace

BENCHMARK_MAIN();
