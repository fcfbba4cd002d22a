// The inventory, the list body, the reading of answers and the refusal of hostile paths.
#include "updater/update_protocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/updater/recording_view.h"
#include "tests/updater/temp_folder.h"
#include "updater/file_md5.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::RecordingView;
using testing::TempFolder;

// The data folder lies inside the program folder, so its contents must be left out of the
// inventory and refused as install targets.
UpdaterContext ContextFor(const TempFolder& folder) {
    UpdaterContext context;
    context.update_key = "0123456789abcdef0123456789abcdef";
    context.program_folder = folder.path() + "/prog";
    context.own_file_name = "UpDate";
    context.data_folder = folder.path() + "/prog/userdata";
    context.download_folder = folder.path() + "/downloads";
    return context;
}

// Left out: UpDate at any depth, the user-data names only at the top level and in any letter case
// (DATA.DB-wal too), the data folder, and the directory symlink "link"; sub/data.db stays because
// the name is only reserved at the top.
TEST(UpdateInventoryTest, TheListBodyNamesEveryProgramFileExceptTheUpdaterAndUserData) {
    TempFolder folder;
    folder.Write("prog/a.txt", "A");
    folder.Write("prog/UpDate", "own file");
    folder.Write("prog/data.db", "tasks");
    folder.Write("prog/Config.ini", "[SoftName]");
    folder.Write("prog/Error.txt", "errors");
    folder.Write("prog/Error.txt.1", "older errors");
    folder.Write("prog/client.lock", "");
    folder.Write("prog/DATA.DB-wal", "the user's journal, in another letter case");
    folder.Write("prog/sub/UpDate", "own file at depth");
    folder.Write("prog/sub/中文.txt", "中");
    folder.Write("prog/sub/deeper/z.bin", std::string("\0z", 2));
    folder.Write("prog/sub/data.db", "a program file that happens to share the name");
    folder.Write("prog/userdata/anything.txt", "user data under the data folder");
    // Opens, but cannot be read: a file held by another program would be inventoried the same way.
    fs::create_symlink("/proc/self/mem", folder.path() + "/prog/broken.bin");
    fs::create_directories(folder.path() + "/elsewhere");
    fs::create_directory_symlink(folder.path() + "/elsewhere", folder.path() + "/prog/link");

    const UpdaterContext context = ContextFor(folder);
    const std::vector<LocalFile> files = EnumerateLocalFiles(context);
    std::vector<std::string> relative;
    for (const LocalFile& file : files) relative.push_back(file.relative);
    // Within a folder its files come before its sub-folders' contents: sub\deeper\z.bin follows
    // sub\中文.txt although "deeper" sorts before it bytewise.
    EXPECT_EQ(relative, (std::vector<std::string>{"\\a.txt", "\\broken.bin", "\\sub\\data.db",
                                                  "\\sub\\中文.txt", "\\sub\\deeper\\z.bin"}));

    // Separators become %5C and non-ASCII names are percent-encoded as UTF-8 bytes; each entry has
    // the fixed form with a space after each colon.
    EXPECT_EQ(BuildUpdateListBody(context.update_key, files),
              "key=0123456789abcdef0123456789abcdef&list=["
              R"({"pathName": "%5Ca.txt","md5": "7fc56270e7a70fa81a5935b72eacbe29"},)"
              R"({"pathName": "%5Cbroken.bin","md5": "d41d8cd98f00b204e9800998ecf8427e"},)"
              R"({"pathName": "%5Csub%5Cdata.db","md5": ")" +
                  Md5Hex("a program file that happens to share the name") + R"("},)" +
                  R"({"pathName": "%5Csub%5C%E4%B8%AD%E6%96%87.txt","md5": ")" + Md5Hex("中") + R"("},)" +
                  R"({"pathName": "%5Csub%5Cdeeper%5Cz.bin","md5": ")" + Md5Hex(std::string("\0z", 2)) +
                  R"("}])");
}

// With nothing but the updater present, the list is the empty array, never omitted.
TEST(UpdateInventoryTest, AFolderHoldingOnlyTheUpdaterSendsAnEmptyList) {
    TempFolder folder;
    folder.Write("prog/UpDate", "own");
    const UpdaterContext context = ContextFor(folder);
    EXPECT_EQ(BuildUpdateListBody("k", EnumerateLocalFiles(context)), "key=k&list=[]");
}

// State zero means the JSON number zero in any spelling (0.0, -0, 0e5); the string "0", false and
// null are not zero and let the list be read, while a missing state, a non-object or non-JSON
// shows the code-401 message.
TEST(UpdateAnswerTest, OnlyTheNumberZeroIsStateZero) {
    struct Case {
        const char* answer;
        bool list_follows;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {R"({"state":0,"msg":"无须更新"})", false, {"无须更新"}},
        {R"({"state":0.0,"msg":"无须更新"})", false, {"无须更新"}},
        {R"({"state":-0,"msg":"无须更新"})", false, {"无须更新"}},
        {R"({"state":0e5,"msg":"无须更新"})", false, {"无须更新"}},
        {R"({"state":"0","msg":"无须更新","list":[]})", true, {}},
        {R"({"state":false,"list":[]})", true, {}},
        {R"({"state":null,"list":[]})", true, {}},
        {R"({"state":1,"list":[]})", true, {}},
        {R"({"msg":"无须更新","list":[]})", false, {kMessageCode401}},
        {R"([])", false, {kMessageCode401}},
        {"", false, {kMessageCode401}},
        {"<html><body>500</body></html>", false, {kMessageCode401}},
    };
    for (const Case& c : cases) {
        RecordingView view;
        // The third argument silences messages; status 200 marks an answer that arrived.
        EXPECT_EQ(CheckUpdateResponse(c.answer, 200, false, view), c.list_follows) << c.answer;
        EXPECT_EQ(view.messages(), c.messages) << c.answer;
    }
}

// Not reached and no answer are told apart by the failure kind, each followed by the transport's
// reason; any other non-200 status shows its own code; a 200 or status-0 answer that cannot be
// read shows code 401.
TEST(UpdateAnswerTest, AFailedExchangeSaysWhetherTheServerWasReachedAndWhatItAnswered) {
    using Kind = QueryFailure::Kind;
    struct Case {
        const char* name;
        std::string answer;
        int status;
        QueryFailure failure;
        std::string message;
    };
    const std::string list = R"({"state":1,"list":[]})";
    const Case cases[] = {
        {"refused",
         "",
         0,
         {Kind::kNotReached, "Connection refused"},
         "无法连接更新服务器：Connection refused"},
        {"no answer",
         "",
         0,
         {Kind::kNoAnswer, "Empty reply from server"},
         "更新服务器无应答：Empty reply from server"},
        {"error status", list, 500, {}, "更新错误，code：500"},
        {"refused by the server", list, 401, {}, "更新错误，code：401"},
        {"redirect not followed", "", 302, {}, "更新错误，code：302"},
        {"answered, unreadable", "<html>", 200, {}, "更新错误，code：401"},
        {"answered, cut short", "", 0, {}, "更新错误，code：401"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingView view;
        EXPECT_FALSE(CheckUpdateResponse(c.answer, c.status, false, view, c.failure));
        EXPECT_EQ(view.messages(), std::vector<std::string>{c.message});
        // The self-update's query runs beside the list query, which says it: one box, not two.
        RecordingView silent;
        EXPECT_FALSE(CheckUpdateResponse(c.answer, c.status, true, silent, c.failure));
        EXPECT_TRUE(silent.messages().empty());
    }
}

// Known reasons are shown, most with the update-error prefix; an unknown reason becomes the
// unknown-error text, and the silent flag always suppresses the box.
TEST(UpdateAnswerTest, StateZeroReasonsAndSilence) {
    const std::pair<const char*, const char*> cases[] = {
        {"文件一致,无须更新", "文件一致,无须更新"},
        {"无须更新", "无须更新"},
        {"参数异常", "更新错误，参数异常"},
        {"数据异常", "更新错误，数据异常"},
        {"软件关闭,无须更新", "更新错误，软件关闭,无须更新"},
        {"服务器维护", "更新错误，未知错误"},
        {"\\\\u65e0\\\\u987b\\\\u66f4\\\\u65b0", "无须更新"},  // \u escapes left in the text
    };
    for (const auto& [msg, message] : cases) {
        RecordingView view;
        const std::string answer = std::string(R"({"state":0,"msg":")") + msg + "\"}";
        EXPECT_FALSE(CheckUpdateResponse(answer, 200, false, view));
        EXPECT_EQ(view.messages(), std::vector<std::string>{message}) << msg;
        RecordingView silent;
        EXPECT_FALSE(CheckUpdateResponse(answer, 200, true, silent));
        EXPECT_TRUE(silent.messages().empty());
    }
}

// Rows keep the server's order; a list that is missing or an object instead of an array makes the
// whole read fail.
TEST(UpdateAnswerTest, ListRowsAreReadInOrderAndAListThatIsNoArrayFails) {
    const auto rows = ReadUpdateList(
        R"({"state":1,"list":[{"pathName":"a/b.dll","url":"https://h/1","md5":"m1"},{"pathName":"c","url":"u","md5":"m2"}]})");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].path_name, "a/b.dll");
    EXPECT_EQ((*rows)[0].url, "https://h/1");
    EXPECT_EQ((*rows)[1].md5, "m2");
    EXPECT_FALSE(ReadUpdateList(R"({"state":1})"));
    EXPECT_FALSE(ReadUpdateList(R"({"state":1,"list":{}})"));
}

// A ".." component is refused even where it would resolve inside the folder ("a/../x.dll"), while
// names merely containing two dots pass; backslashes count as separators, and a symlinked folder
// is refused like an escape.
TEST(InstallTargetTest, PathsFromTheServerStayInsideTheProgramFolderAndAwayFromUserData) {
    TempFolder folder;
    folder.Write("prog/a.txt", "a");
    fs::create_directories(folder.path() + "/elsewhere");
    fs::create_directory_symlink(folder.path() + "/elsewhere", folder.path() + "/prog/link");
    const UpdaterContext context = ContextFor(folder);
    const std::string prog = context.program_folder;

    struct Case {
        const char* path;
        std::string target;  // "" = refused
        const char* refusal_start;
    };
    const char* unsafe = "更新文件路径不安全，已停止更新：";
    const char* userData = "更新不能替换用户数据，已停止更新：";
    const Case cases[] = {
        {"x.dll", prog + "/x.dll", ""},
        {"data/sub/y.txt", prog + "/data/sub/y.txt", ""},
        {"a\\b.txt", prog + "/a/b.txt", ""},
        {"sub/data.db", prog + "/sub/data.db", ""},
        {"a..b.txt", prog + "/a..b.txt", ""},
        {"..x/y..", prog + "/..x/y..", ""},
        {"../x.dll", "", unsafe},
        {"a/../../x.dll", "", unsafe},
        {"a/../x.dll", "", unsafe},
        {"a\\..\\x.dll", "", unsafe},
        {"a/..", "", unsafe},
        {"/etc/passwd", "", unsafe},
        {"\\etc\\passwd", "", unsafe},
        {"C:/x.dll", "", unsafe},
        {"", "", unsafe},
        {"dir/", "", unsafe},
        {"link/x.dll", "", unsafe},
        {"data.db", "", userData},
        {"DATA.DB", "", userData},
        {"Data.db-Journal", "", userData},
        {"config.INI", "", userData},
        {"Config.ini", "", userData},
        {"Error.txt", "", userData},
        {"Error.txt.1", "", userData},
        {"client.lock", "", userData},
        {"./data.db", "", userData},
        {"userdata/tasks.txt", "", userData},
    };
    for (const Case& c : cases) {
        std::string refusal;
        const std::optional<std::string> target = InstallTarget(context, c.path, &refusal);
        if (c.target.empty()) {
            EXPECT_FALSE(target) << c.path;
            // The refusal text is the prefix followed by the path exactly as the server sent it.
            EXPECT_EQ(refusal, c.refusal_start + std::string(c.path));
        } else {
            // value_or gives a readable failure when a path expected to pass is refused.
            EXPECT_EQ(target.value_or("refused"), c.target) << c.path;
        }
    }
}

}  // namespace
}  // namespace updater
