// A test-only client that runs one pass of automatic trading on a data folder, against exchanges
// named on its command line, and can kill itself (SIGKILL) at a chosen point of an order's life.
// The kill test (order_kill_test.cpp) starts it, kills it or lets it kill itself, and starts it
// again on the same folder, as a user restarts the client after a crash.
//
// It starts the way the client does (OpenTaskDatabase, which settles orders left in flight) and
// trades through the engine's live path (EngineSession, LiveOrderRecords, the pauses after refused
// orders kept in data.db, the worker's pass). The
// kill points are hooks of this program only: a wrapper around the live exchange, and SQLite's
// commit hook on every connection it opens. Its SQLite files go through a file system that knows
// what a power cut would keep (power_cut_vfs.h): an order about to leave while its record is not
// all on the disk ends the program (exit 3) before it is sent; with --power-cut-images=1 the
// synced state is kept beside the files for the test to put back.
//
//   order_kill_driver --data=DIR --exchange=NAME --kill=POINT [--huobi=HOST] [--binance=HOST]
//                     [--binance-web=HOST] [--binance-proxy=ADDR] [--fcoin=HOST] [--okex=HOST]
//                     [--ca=FILE] [--power-cut-images=1]
//
// POINT: none; sent-commit (inside the commit that puts the order on record); before-send (on
// record, not sent); after-answer (the exchange answered, nothing of it written); outcome-commit
// (inside the commit of the answer: the order in flight with its id, or its end, or of the read
// that ends it); pause-commit (inside the first commit that writes a pause after a refused order
// or an order ended with nothing filled, table Order_pause); feedback-wait
// (the answer on record, at the holding read after it: before the first state read, which a later
// pass makes); in-flight (a state read left an order in flight, at the next holding read); dust-read
// (a read ended an order filled, at the next holding read: a fixed-amount sale's dust is still
// owed); pass-end (the steps done, before the rows of the quiet ones are written).
// Ends 0 after the pass, 2 on bad arguments, 3 when an order was about to leave unrecorded.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/engine/engine_session.h"
#include "client/engine/live_exchange.h"
#include "client/engine/order_backoff.h"
#include "client/exchanges/exchange_limits.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_pump.h"
#include "platform/settings.h"
#include "tests/support/power_cut_vfs.h"

namespace {

std::string g_kill;
// What the transaction in hand did to the table of orders in flight.
bool g_inserted_pending = false;
bool g_updated_pending = false;
bool g_deleted_pending = false;
bool g_changed_pause = false;
// How far the pass's order got: placed and answered, asked about and still in flight, read filled.
bool g_ordered = false;
bool g_in_flight = false;
bool g_filled = false;

[[noreturn]] void Die() {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

void OnUpdate(void*, int op, const char*, const char* table, sqlite3_int64) {
    if (std::strcmp(table, "Order_pause") == 0) g_changed_pause = true;
    if (std::strcmp(table, "Pending_order") != 0) return;
    if (op == SQLITE_INSERT) g_inserted_pending = true;
    if (op == SQLITE_UPDATE) g_updated_pending = true;
    if (op == SQLITE_DELETE) g_deleted_pending = true;
}

// Runs at the commit, before anything of it is durable.
int OnCommit(void*) {
    if (g_kill == "sent-commit" && g_inserted_pending) Die();
    // The answer's commit: the order in flight with its id (an update), or its end (a delete).
    if (g_kill == "outcome-commit" && (g_deleted_pending || g_updated_pending)) Die();
    if (g_kill == "pause-commit" && g_changed_pause) Die();
    g_inserted_pending = g_updated_pending = g_deleted_pending = g_changed_pause = false;
    return 0;
}

void OnRollback(void*) {
    g_inserted_pending = g_updated_pending = g_deleted_pending = g_changed_pause = false;
}

int HookConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_update_hook(db, OnUpdate, nullptr);
    sqlite3_commit_hook(db, OnCommit, nullptr);
    sqlite3_rollback_hook(db, OnRollback, nullptr);
    return SQLITE_OK;
}

// The live exchange, with the kill points around the order.
class KillingExchange final : public engine::StepExchange {
public:
    explicit KillingExchange(std::unique_ptr<engine::StepExchange> inner) : m_inner(std::move(inner)) {}
    std::string Market() const override { return m_inner->Market(); }
    double QueryTickerPrice(const vantorel::TradingPair& pair) override {
        return m_inner->QueryTickerPrice(pair);
    }
    std::optional<vantorel::PositionQuantity> QueryCoinBalance(const vantorel::TradingPair& pair) override {
        DieAtHoldingRead();
        return m_inner->QueryCoinBalance(pair);
    }
    std::optional<vantorel::PositionQuantity> ShownCoinBalance(const vantorel::TradingPair& pair) override {
        DieAtHoldingRead();
        return m_inner->ShownCoinBalance(pair);
    }
    exchanges::OrderOutcome PlaceOrder(const std::string& type, const std::string& amount,
                                       const std::string& price, const vantorel::TradingPair& pair) override {
        if (g_kill == "before-send") Die();
        if (const auto unsynced = vantorel::test_support::UnsyncedChanges(); !unsynced.empty()) {
            std::fprintf(stderr, "order about to leave before its record is on the disk:");
            for (const std::string& change : unsynced) std::fprintf(stderr, " %s", change.c_str());
            std::fprintf(stderr, "\n");
            std::_Exit(3);
        }
        exchanges::OrderOutcome outcome = m_inner->PlaceOrder(type, amount, price, pair);
        if (g_kill == "after-answer") Die();
        g_ordered = true;
        return outcome;
    }
    exchanges::OrderState ReadOrderState(const exchanges::AskedOrder& order) override {
        const exchanges::OrderState state = m_inner->ReadOrderState(order);
        if (state.inFlight()) g_in_flight = true;
        if (state.filled()) g_filled = true;
        return state;
    }
    std::optional<int32_t> AmountDecimals(const std::string& type,
                                          const vantorel::TradingPair& pair) override {
        return m_inner->AmountDecimals(type, pair);
    }

private:
    static void DieAtHoldingRead() {
        // After the answer's commit, before the order's first state read (a later pass's).
        if (g_kill == "feedback-wait" && g_ordered) Die();
        // After a read that left an order in flight, or that ended it filled (before a fixed-amount
        // sale's dust decision, which its task's next step makes).
        if (g_kill == "in-flight" && g_in_flight) Die();
        if (g_kill == "dust-read" && g_filled) Die();
    }

    std::unique_ptr<engine::StepExchange> m_inner;
};

class NoSms final : public engine::SmsSender {
public:
    void Send(const std::string&, const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) != 0 || eq == std::string::npos) {
            std::fprintf(stderr, "bad argument: %s\n", arg.c_str());
            return 2;
        }
        args[arg.substr(2, eq - 2)] = arg.substr(eq + 1);
    }
    if (args["data"].empty() || args["exchange"].empty()) return 2;
    g_kill = args.count("kill") ? args["kill"] : "none";

    platform::Settings& settings = platform::MutableSettings();
    settings.huobi_host = args["huobi"];
    settings.binance_host = args["binance"];
    settings.binance_web_host = args["binance-web"];
    settings.binance_proxy = args["binance-proxy"];
    settings.fcoin_host = args["fcoin"];
    settings.okex_host = args["okex"];
    settings.ca_file = args["ca"];
    settings.data_dir = args["data"];
    settings.read_retry_pause_ms = 1;

    vantorel::test_support::InstallPowerCutVfs(args["power-cut-images"] == "1");
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(HookConnection));

    vantorel::ProgramState state(args["data"]);
    vantorel::SetGlobals(&state);
    // The exchanges' request limits, as the client keeps them (its pauses for this run only).
    exchanges::ExchangeLimitsSet limits;
    exchanges::SetProgramLimits(&limits);
    vantorel::OpenTaskDatabase(state);
    state.SetAccount({args["exchange"], "K", "S"});
    state.OrderFeedbackDelay = 0;
    state.AutoTradingOn = 1;

    NoSms sms;
    engine::LiveOrderRecords records(state);
    engine::DataFilePauses pauses(state.TaskDatabase());
    engine::OrderBackoff backoff(&pauses);
    const engine::EngineEnvironment environment{
        state, sms, records,
        [](const exchanges::ExchangeAccount& account) {
            return std::make_unique<KillingExchange>(std::make_unique<engine::LiveExchange>(account));
        },
        &backoff};
    // On a thread of its own, as the trading worker runs it.
    engine::TradingLoopDeps deps = engine::LiveLoopDeps(environment);
    deps.writeRows = [write = deps.writeRows](const std::vector<int32_t>& rwids) {
        if (g_kill == "pass-end") Die();
        write(rwids);
    };
    std::thread worker(
        [&] { platform::RunWithStopToken(std::stop_token{}, [&] { engine::RunTradingPass(state, deps); }); });
    worker.join();
    // Before the pass's end: the rows of the quiet steps are not written.
    if (g_kill == "pass-end") Die();

    state.Shutdown();
    exchanges::SetProgramLimits(nullptr);
    vantorel::SetGlobals(nullptr);
    std::printf("pass done\n");
    return 0;
}
