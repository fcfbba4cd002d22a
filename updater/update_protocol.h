// The update protocol: the inventory of the program folder, the update-list query and the reading
// of its answer.
//
// The inventory lists every file below the program folder with its MD5, except the updater's own
// program file (at any depth), the user's data (data.db and its journals, Config.ini, Error.txt,
// Error.txt.1 and the client's lock file at the top of the program or data folder, in any letter
// case; anything under a data folder that lies inside the program folder) and the updater's
// temporaries (its staging folder, and those an earlier version left beside files). Paths go to the server in
// the form it expects:
// "\" before each folder and the file, percent-encoded as UTF-8.
//
// Answers are strict JSON, never evaluated, and at most Tuning::max_answer_bytes long. A server
// that cannot be reached fails with "无法连接更新服务器：" and why (in the words every window uses for
// a connection that could not be made: "连接被拒绝", "证书验证失败", ...), one that
// took the query and gave no answer with "更新服务器无应答：" and the reason, an HTTP error status
// with "更新错误，code：" and that status; an empty, cut or too long answer, one that is no JSON
// object or array, or one without "state" fails with "更新错误，code：401"; a list answer whose
// list cannot be read fails with "数据解析异常！"; a path that is absolute, has ".." as a segment,
// leaves the program folder or names user data stops the update with a message naming it. So a
// failure never looks like an empty list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/updater_view.h"

namespace updater {

// What the updater's routines need to know about this run.
struct UpdaterContext {
    std::string update_key;                      // the first argument (UpdateKey)
    std::vector<std::string> command_line_args;  // every argument (CommandLineArgs)
    std::string main_program_name;               // Config.ini [SoftName] Name (MainProgramName)
    std::string program_folder;                  // the updater's own folder, no trailing "/"
    std::string own_file_name;                   // the updater's program file name
    std::string data_folder;                     // the user's data folder, no trailing "/"
    std::string download_folder;                 // the private download folder, no trailing "/"
};

// One file of the inventory.
struct LocalFile {
    std::string relative;  // "\" + folders and name joined by "\" (LocalFileList's form)
    std::string full_path;
};

// The files below the program folder, a folder's own files (by name) before its sub-folders (by
// name), depth first. Symbolic links to folders are not followed.
std::vector<LocalFile> EnumerateLocalFiles(const UpdaterContext& context);

// key=<key>&list=[{"pathName": "<encoded>","md5": "<md5>"},...]: the files' MD5s are taken now.
std::string BuildUpdateListBody(std::string_view key, const std::vector<LocalFile>& files);
// One item of the list body.
std::string BuildListItem(std::string_view relative, std::string_view md5);

// Why a query got no answer: the server could not be reached (its name, the connection or TLS
// failed), or it took the query and gave no answer; with the transport's reason. kNone when an
// answer came, also one cut short or too long (the server did answer).
struct QueryFailure {
    enum class Kind { kNone, kNotReached, kNoAnswer };
    Kind kind = Kind::kNone;
    std::string reason{};
};

// POSTs `body` to the list address with the updater's User-Agent and time limit; the answer's
// body ("" without one), its status in `status` (0 without an answer) and, when given, why no
// answer came in `failure`.
std::string PostListQuery(const std::string& body, int& status, QueryFailure* failure = nullptr);

// The messages of the protocol.
inline constexpr const char* kMessageCode401 = "更新错误，code：401";
inline constexpr const char* kMessageParseFailed = "数据解析异常！";
// Followed by the transport's reason.
inline constexpr const char* kMessageNotReached = "无法连接更新服务器：";
inline constexpr const char* kMessageNoAnswer = "更新服务器无应答：";
// Followed by the HTTP status the server answered with.
inline constexpr const char* kMessageHttpStatus = "更新错误，code：";

// The message for a state-0 answer's msg (after DecodeUnicodeEscapes).
std::string StateZeroMessage(std::string_view msg);

// Checks an answer to a list query (status: its HTTP status; failure: why none came). True when
// a list follows. False with the message shown unless silent (see above for which): the
// self-update's query runs beside the list query against the same server, which says it once.
bool CheckUpdateResponse(std::string_view answer, int status, bool silent, UpdaterView& view,
                         const QueryFailure& failure = {});

// The rows of a list answer already percent-decoded; nullopt when it is no JSON object or its
// "list" is no array.
std::optional<std::vector<UpdateListRow>> ReadUpdateList(std::string_view decodedAnswer);

// Where a row's file goes: the program folder joined with its pathName ("\" read as "/"). nullopt
// and the message naming the path when it is refused: absolute, with ".." as a segment, leaving
// the program folder, or naming user data.
std::optional<std::string> InstallTarget(const UpdaterContext& context, std::string_view pathName,
                                         std::string* refusal = nullptr);

// The whole list exchange (on the update-list thread): inventory, query, check, then either the
// rows added and the button enabled, or a message and the button disabled. Returns the rows.
std::vector<UpdateListRow> RequestUpdateList(const UpdaterContext& context, UpdaterView& view);

}  // namespace updater
