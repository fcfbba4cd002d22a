// A trading client whose data folder is taken from under it while an order is in flight, as a user
// sees it: the main window trades a task against the fake Huobi on loopback, fill confirmation on,
// the fake keeps the order open. Right after the order has left, data.db is renamed, removed or
// replaced, or client.lock is removed, or the whole folder is restored from another folder's files.
// Trading halts with a box that names the file holding every row and says how to go on with it. The
// step goes on after the halt: the exchange's answer (the order's id) and what the step learns of the
// order are written, into that file alone: nothing reaches data.db, data.db-wal or data.db-shm in
// the folder after the halt, the files put there keep every byte, and the order leaves once. The
// named file holds the order in flight with its id, for the next start to follow.
#include <gtest/gtest.h>

#include <QPushButton>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/engine/live_exchange.h"
#include "client/engine/trading_worker.h"
#include "client/exchanges/exchange_state.h"
#include "client/shell/engine_wiring.h"
#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/store/data_file.h"
#include "client/store/data_folder_lock.h"
#include "client/store/journal_store.h"
#include "client/store/pending_order_store.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/shell/live_ui.h"
#include "tests/support/after_order_exchange.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/message_boxes.h"
#include "tests/support/stored_task.h"
#include "tests/support/task_builder.h"
#include "tests/support/temp_data_folder.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using test_support::ProcessUntil;

std::string Bytes(const std::string& path) {
    if (!fs::exists(path)) return "<none>";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// data.db, its log and the log's index in `folder`, as bytes.
std::vector<std::string> FolderNames(const std::string& folder) {
    return {Bytes(folder + "/data.db"), Bytes(folder + "/data.db-wal"), Bytes(folder + "/data.db-shm")};
}

struct Taking {
    const char* name;
    // Takes the folder from the client; `other` holds another folder's client.lock, data.db and log.
    std::function<void(const std::string& folder, const std::string& other)> happen;
    const char* said;         // the box's sentence before the file's name
    bool files_put_in_place;  // the other folder's data.db and log now lie in the folder
};
void PrintTo(const Taking& taking, std::ostream* os) { *os << taking.name; }

const Taking kTakings[] = {
    {"DataDbRenamed",
     [](const std::string& folder, const std::string&) {
         fs::rename(folder + "/data.db", folder + "/data.db.bak");
     },
     kRowsInRenamedFileText, false},
    {"DataDbRemoved", [](const std::string& folder, const std::string&) { fs::remove(folder + "/data.db"); },
     kRowsCopiedText, false},
    {"AnotherDataDbAndItsLogPutInPlace",
     [](const std::string& folder, const std::string& other) {
         fs::rename(other + "/data.db", folder + "/data.db");
         fs::rename(other + "/data.db-wal", folder + "/data.db-wal");
     },
     kRowsCopiedText, true},
    {"ClientLockRemoved",
     [](const std::string& folder, const std::string&) { fs::remove(folder + "/" + kDataFolderLockName); },
     kRowsMovedText, false},
    {"WholeFolderRestored",
     [](const std::string& folder, const std::string& other) {
         for (const char* name : {"/client.lock", "/data.db", "/data.db-wal"})
             fs::rename(other + name, folder + name);
         fs::remove(folder + "/data.db-shm");
     },
     kRowsCopiedText, true},
};

class FolderTakenTest : public ::testing::TestWithParam<Taking> {
public:
    void SetUp() override {
        ASSERT_FALSE(root.path().empty());
        scope.Use(huobi);
        huobi.AddKey("K", "S");
        fakes::ServeBtcUsdtAfterAFall(huobi, fakes::kBtcUsdtTerms[0]);
        ASSERT_TRUE(huobi.SetNewOrderLife(fakes::FakeOrderLife::OpenThenFilled(100)));

        ASSERT_TRUE(fs::create_directory(folder));
        platform::MutableSettings().data_dir = folder;
        {
            Database db;
            ASSERT_TRUE(OpenAndPrepare(db, folder + "/data.db"));
            ASSERT_TRUE(InsertTaskRow(db, test_support::PriceFallTask(100001, 0.1234)));
            db.Shutdown();
        }
        // The other folder: task 300001 in its data.db, 300002 only in its log.
        ASSERT_TRUE(fs::create_directory(other));
        std::ofstream(other + "/" + kDataFolderLockName);
        {
            Database db;
            ASSERT_TRUE(OpenAndPrepare(db, other + "/building.db"));
            ASSERT_TRUE(InsertTaskRow(db, test_support::FullTask(300001, "eth")));
            ASSERT_TRUE(db.CheckpointLog());
            ASSERT_TRUE(InsertTaskRow(db, test_support::FullTask(300002, "eth")));
            fs::copy_file(other + "/building.db", other + "/data.db");
            fs::copy_file(other + "/building.db-wal", other + "/data.db-wal");
            db.Shutdown();
        }
        other_file = Bytes(other + "/data.db");
        other_log = Bytes(other + "/data.db-wal");

        lock = std::make_unique<DataFolderLock>(folder);
        ASSERT_EQ(lock->state(), DataFolderLock::State::kHeld);
        InitGlobals();
        Globals().SetAccount({kHuobiName, "K", "S"});
        window = std::make_unique<MainWindow>();
        SetTheMainWindow(window.get());
        EngineConnection connection;
        connection.exchangeFor = [this](const exchanges::ExchangeAccount& account) {
            return std::make_unique<test_support::AfterOrderExchange>(
                std::make_unique<engine::LiveExchange>(account), [this] { TakeTheFolder(); });
        };
        ConnectFolderLock(connection, *lock, held);
        engine = &ConnectEngine(*window, std::move(connection));
        window->InitMainWindow();
        ASSERT_TRUE(ProcessUntil([&] { return window->grid()->rowCount() == 1; }));
    }
    void TearDown() override {
        if (window) {
            window->close();
            window.reset();
        }
        SetTheMainWindow(nullptr);
        FreeGlobals();
        Services() = ShellServices{};
        exchanges::ResetExchangeState();
        lock.reset();
    }

    // On the engine thread, with the order out: the folder is taken, and the step goes on once the
    // halt has moved the connection (so the order's outcome is written after it).
    void TakeTheFolder() {
        if (taken.exchange(true)) return;
        GetParam().happen(folder, other);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Globals().TaskDatabase().Path() == folder + "/data.db" &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard guard(mutex);
        folder_at_halt = FolderNames(folder);
    }
    static std::vector<std::string> Told() { return test_support::MessageBoxTexts(); }
    std::vector<std::string> FolderAtHalt() {
        std::lock_guard guard(mutex);
        return folder_at_halt;
    }

    test_support::TempFolder root{"vantorel-taken"};
    std::string folder = root.file("data");
    std::string other = root.file("other");
    std::string other_file;
    std::string other_log;
    fakes::FakeHuobi huobi;
    fakes::FakeExchangeScope scope;
    test_support::LiveUi live;
    std::unique_ptr<DataFolderLock> lock;
    HeldFile held;
    std::unique_ptr<MainWindow> window;
    EngineWiring* engine = nullptr;
    std::atomic<bool> taken{false};
    std::mutex mutex;
    std::vector<std::string> folder_at_halt;
};

TEST_P(FolderTakenTest, TheOrderInFlightIsRecordedInTheFileTheBoxNamesAndNowhereElse) {
    window->findChild<QPushButton*>("按钮_自动交易")->click();
    const std::string halted = kFolderLockLostText;
    ASSERT_TRUE(ProcessUntil([&] {
        for (const std::string& text : Told())
            if (text.starts_with(halted)) return true;
        return false;
    })) << "no halt";
    // The step ends after the halt, the order still open at the exchange.
    ASSERT_TRUE(ProcessUntil([&] { return !engine->controller().thread().Running(); }));
    const std::string kept = held.path;
    ASSERT_FALSE(kept.empty());
    const std::string where = GetParam().said + kept + kRowsGoOnThereText;
    EXPECT_EQ(Told(), (std::vector<std::string>{engine::kStartTradingNotice,
                                                halted + "\n" + where + kTradingHaltedText}));
    EXPECT_EQ(Globals().TaskDatabase().Path(), kept);
    EXPECT_EQ(FolderNames(folder), FolderAtHalt()) << "nothing reached the folder's names after the halt";

    window->close();
    window.reset();
    EXPECT_EQ(FolderNames(folder), FolderAtHalt()) << "nor at the close";
    EXPECT_EQ(huobi.Orders().size(), 1u) << "the order left once";
    if (GetParam().files_put_in_place) {
        EXPECT_TRUE(Bytes(folder + "/data.db") == other_file) << "the file put in place keeps its bytes";
        EXPECT_TRUE(Bytes(folder + "/data.db-wal") == other_log) << "and so does its log";
    }

    // The named file alone holds the whole run: the order on record before it left, and its id and
    // state, written after the halt.
    test_support::TempFolder alone;
    fs::copy_file(kept, alone.file("data.db"));
    Database db;
    ASSERT_TRUE(db.Open(alone.file("data.db")));
    auto check = db.Query("PRAGMA integrity_check");
    ASSERT_TRUE(check.RewindAndCount());
    check.NextRow();
    EXPECT_EQ(check.FieldAt(0), "ok");
    const auto in_flight = PendingOrders(db);
    ASSERT_EQ(in_flight.size(), 1u);
    EXPECT_TRUE(in_flight[0].InFlight());
    EXPECT_EQ(in_flight[0].orderId, huobi.Orders().at(0).id);
    ASSERT_EQ(SelectJournalRows(db).rows.size(), 1u);
    EXPECT_TRUE(test_support::StoredTask(db, 100001));
    db.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Takings, FolderTakenTest, ::testing::ValuesIn(kTakings),
                         [](const ::testing::TestParamInfo<Taking>& info) { return info.param.name; });

}  // namespace
}  // namespace vantorel
