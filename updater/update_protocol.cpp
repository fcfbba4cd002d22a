/*
 * Runs the client side of the update-list exchange: it walks the program folder into a sorted
 * inventory, hashes each file into a form-style POST body, sends it, and turns the answer into
 * rows for the view. RequestUpdateList drives the path in order: EnumerateLocalFiles,
 * BuildUpdateListBody, PostListQuery, CheckUpdateResponse, ReadUpdateList, then InstallTarget for
 * every row. Two helpers, IsWithin on canonical paths and IsUserDataName, serve both the choice of
 * what to report and the judgement of where a server-named file may be written. Each failure
 * branch of RequestUpdateList disables the update button and returns no rows.
 */
#include "updater/update_protocol.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "updater/endpoints.h"
#include "updater/file_md5.h"
#include "updater/install_transaction.h"
#include "updater/updater_http_request.h"
#include "updater/updater_json_document.h"
#include "updater/updater_text.h"
#include "updater/updater_tuning.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// Files of the user that live beside the program or in the data folder.
constexpr std::string_view kUserDataNames[] = {"data.db",    "data.db-journal", "data.db-wal", "data.db-shm",
                                               "Config.ini", "Error.txt",       "Error.txt.1", "client.lock"};

// Case-blind: a server (or a file system) that does not tell DATA.DB from data.db must not reach
// the user's database through it.
bool IsUserDataName(std::string_view name) {
    // Only ASCII A–Z are folded; every other byte, including those of multi-byte UTF-8 names, must
    // match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::any_of(std::begin(kUserDataNames), std::end(kUserDataNames), [&](std::string_view data) {
        // The size test comes first so std::equal never reads past the shorter name; "Config.INI"
        // matches, "Config.ini.bak" does not.
        return data.size() == name.size() && std::equal(data.begin(), data.end(), name.begin(),
                                                        [&](char a, char b) { return lower(a) == lower(b); });
    });
}

// True when a "/"-separated path has ".." as one of its segments ("a..b" is a name).
bool HasParentSegment(std::string_view path) {
    // Walks segment by segment: for "a/../b" the segments are "a" then "..", so it returns true on
    // the second; for "a..b" the only segment is the whole string and it returns false.
    for (size_t from = 0;;) {
        const size_t slash = path.find('/', from);
        if (path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from) ==
            "..")
            return true;
        // The last segment has just been tested, so no ".." segment exists.
        if (slash == std::string_view::npos) return false;
        from = slash + 1;
    }
}

fs::path Canonical(const std::string& path) {
    std::error_code error;
    // weakly_canonical resolves links, "." and ".." on the part of the path that exists and
    // normalizes the rest, so a file not yet on disk still gets a comparable path.
    fs::path canonical = fs::weakly_canonical(fs::path(path), error);
    // On a file-system error the path is only normalized as text, resolving no links, so later
    // containment checks compare textual forms.
    return error ? fs::path(path).lexically_normal() : canonical;
}

// True when `inner` is `outer` or lies below it (both canonical).
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    // Compares element by element: for outer C:/p, inner C:/p/x runs out outer and counts as
    // within, while C:/px differs at "px" versus "p" and does not, so a shared string prefix is
    // not enough.
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

// Carries the fixed state of one inventory through the recursive Folder calls; out is the caller's
// vector and is only appended to.
struct Walk {
    const UpdaterContext& context;
    fs::path program;
    fs::path data;       // empty when it is the program folder itself or outside it
    fs::path downloads;  // likewise
    std::vector<LocalFile>& out;

    // Lists one folder: relative is the "\"-joined path so far (empty at the program folder), and
    // top is true only for the program folder itself, the one level where user-data names and the
    // staging folder are skipped.
    void Folder(const fs::path& folder, const std::string& relative, bool top) {
        std::error_code error;
        std::vector<std::pair<std::string, bool>> entries;  // name, is folder
        // A read error ends the loop quietly, so an unreadable folder adds only the entries read
        // before the error and the walk goes on.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            std::error_code kind;
            if (it->is_symlink(kind) && it->is_directory(kind)) continue;  // links to folders: not followed
            // is_directory and is_regular_file follow links, so a link to a file is listed as a
            // file; anything else, such as a broken link or a device, is dropped.
            if (it->is_directory(kind)) {
                entries.emplace_back(name, true);
            } else if (it->is_regular_file(kind)) {
                entries.emplace_back(name, false);
            }
        }
        // Pairs sort by name first, in byte order; both loops below read this order, so a folder's
        // files come before its sub-folders and the output is repeatable.
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, isFolder] : entries) {
            if (isFolder) continue;
            if (name == context.own_file_name) continue;  // the updater's own file, at any depth
            if (top && IsUserDataName(name)) continue;
            if (IsLegacyTemporaryName(name)) continue;
            // The relative form begins with "\": a.dll in sub-folder x is reported as "\x\a.dll";
            // full_path keeps the native path for hashing.
            out.push_back({relative + "\\" + name, (folder / name).string()});
        }
        for (const auto& [name, isFolder] : entries) {
            if (!isFolder) continue;
            if (top && name == kStagingFolderName) continue;  // the updater's own temporaries
            // Compared canonically so a data or download folder reached through another spelling
            // is still recognised and skipped with all its contents.
            const fs::path sub = Canonical((folder / name).string());
            if ((!data.empty() && sub == data) || (!downloads.empty() && sub == downloads)) continue;
            // Recursion uses the path as named, not the canonical one, so full_path stays under
            // the program folder's own spelling.
            Folder(folder / name, relative + "\\" + name, false);
        }
    }
};

// A folder strictly inside the program folder, canonical; else empty.
fs::path InsideProgram(const std::string& folder, const fs::path& program) {
    // No folder configured means nothing extra to skip.
    if (folder.empty()) return {};
    const fs::path canonical = Canonical(folder);
    // The program folder itself yields empty: skipping it would skip everything, and its user
    // files are already filtered by name at the top level.
    return canonical != program && IsWithin(canonical, program) ? canonical : fs::path();
}

}  // namespace

std::vector<LocalFile> EnumerateLocalFiles(const UpdaterContext& context) {
    std::vector<LocalFile> files;
    // Canonical once so every sub-folder comparison in Walk uses the same form.
    const fs::path program = Canonical(context.program_folder);
    Walk walk{context, program, InsideProgram(context.data_folder, program),
              InsideProgram(context.download_folder, program), files};
    // Starts with an empty relative path so top-level entries come out as "\name".
    walk.Folder(fs::path(context.program_folder), "", true);
    return files;
}

std::string BuildListItem(std::string_view relative, std::string_view md5) {
    // The path is percent-encoded before it fills its placeholder while the MD5 goes in as given.
    return FillTemplate(R"({"pathName": "文件","md5": "数据"})",
                        {{"文件", UrlEncodeKeepUnreserved(relative)}, {"数据", std::string(md5)}});
}

// Each file is read and hashed here, in list order, so the query waits on the disk; no files gives
// "key=<key>&list=[]".
std::string BuildUpdateListBody(std::string_view key, const std::vector<LocalFile>& files) {
    std::string body = "key=";
    body.append(key).append("&list=[");
    for (size_t i = 0; i < files.size(); ++i) {
        // Commas go between items only, never after the last.
        if (i > 0) body += ",";
        body += BuildListItem(files[i].relative, FileMd5Hex(files[i].full_path));
    }
    body += "]";
    return body;
}

// Maps the server's msg for state 0 to the text shown: the two no-update messages pass unchanged,
// three known error messages get the update-error prefix, and any other msg becomes the
// unknown-error text.
std::string StateZeroMessage(std::string_view msg) {
    if (msg == "文件一致,无须更新") return "文件一致,无须更新";
    if (msg == "无须更新") return "无须更新";
    if (msg == "参数异常") return "更新错误，参数异常";
    if (msg == "数据异常") return "更新错误，数据异常";
    if (msg == "软件关闭,无须更新") return "更新错误，软件关闭,无须更新";
    return "更新错误，未知错误";
}

bool CheckUpdateResponse(std::string_view answer, int status, bool silent, UpdaterView& view,
                         const QueryFailure& failure) {
    // Every failure path returns false; silent only suppresses the message.
    auto fail = [&](const std::string& message) {
        if (!silent) view.ShowUpdateMessage(message);
        return false;
    };
    // "code：401" would tell a user nothing of a server that never answered.
    if (failure.kind == QueryFailure::Kind::kNotReached) return fail(kMessageNotReached + failure.reason);
    if (failure.kind == QueryFailure::Kind::kNoAnswer) return fail(kMessageNoAnswer + failure.reason);
    // An error status or an unreadable answer is a failure, never an empty list.
    if (status != 0 && (status < 200 || status > 299))
        return fail(kMessageHttpStatus + std::to_string(status));
    // Status 0 with no transport failure is an answer read short or refused as too long
    // (PostListQuery reports those as kNone); it ends here with the code-401 message, as does
    // unparsable JSON or a missing state.
    UpdaterJsonDocument document;
    if (status == 0 || !document.Parse(answer) || !document.Exists("state")) return fail(kMessageCode401);
    // Any state other than "0" means a list follows; only state 0 carries a msg to show.
    if (document.GetObject("state").ToText() != "0") return true;
    if (!silent) view.ShowUpdateMessage(StateZeroMessage(DecodeUnicodeEscapes(document.GetText("msg"))));
    return false;
}

std::optional<std::vector<UpdateListRow>> ReadUpdateList(std::string_view decodedAnswer) {
    UpdaterJsonDocument document;
    // A missing or non-array list gives nullopt, which the caller reports as a parse failure,
    // distinct from an empty array giving zero rows.
    if (!document.Parse(decodedAnswer) || document.GetType("list") != UpdaterJsonDocument::kArray) {
        return std::nullopt;
    }
    std::vector<UpdateListRow> rows;
    const int32_t count = document.GetCount("list");
    for (int32_t k = 0; k < count; ++k) {
        // Fields are addressed by path strings: for k = 2 the reads are "list[2].pathName",
        // "list[2].md5" and "list[2].url".
        const std::string item = "list[" + std::to_string(k) + "]";
        rows.push_back({document.GetText(item + ".pathName"), document.GetText(item + ".md5"),
                        document.GetText(item + ".url")});
    }
    return rows;
}

std::optional<std::string> InstallTarget(const UpdaterContext& context, std::string_view pathName,
                                         std::string* refusal) {
    // Each refusal writes its message followed by the server's path, when the caller passed
    // somewhere to put it.
    auto refuse = [&](const char* reason) -> std::optional<std::string> {
        if (refusal != nullptr) *refusal = reason + std::string(pathName);
        return std::nullopt;
    };
    constexpr const char* kUnsafe = "更新文件路径不安全，已停止更新：";
    std::string path(pathName);
    // Backslashes become "/" first so every test below sees one separator; "sub\a.dll" becomes
    // "sub/a.dll".
    std::replace(path.begin(), path.end(), '\\', '/');
    // A ':' as second character marks a drive form such as "C:x" or "C:/x", both refused.
    const bool drive = path.size() >= 2 && path[1] == ':';
    // Textual checks first: empty, rooted, drive, a ".." segment, a trailing "/" naming a folder,
    // or an embedded NUL.
    if (path.empty() || path.front() == '/' || drive || HasParentSegment(path) || path.back() == '/' ||
        path.find('\0') != std::string::npos) {
        return refuse(kUnsafe);
    }
    const fs::path program = fs::path(context.program_folder).lexically_normal();
    const fs::path target = (program / path).lexically_normal();
    // Then lexical containment: "a/." normalizes to a path with an empty file name and is refused,
    // as is "." which normalizes to the program folder itself.
    if (target == program || !IsWithin(target, program) || target.filename().empty()) return refuse(kUnsafe);

    constexpr const char* kUserData = "更新不能替换用户数据，已停止更新：";
    const fs::path relative = target.lexically_relative(program);
    // A relative path of one element sits directly in the program folder, the only depth where
    // user-data names are protected there.
    if (std::distance(relative.begin(), relative.end()) == 1 && IsUserDataName(relative.string())) {
        return refuse(kUserData);
    }
    if (!context.data_folder.empty()) {
        const fs::path data = Canonical(context.data_folder);
        // Resolving links on the existing part judges a target reached through a link by where it
        // really lands.
        const fs::path resolved = Canonical(target.string());
        if (resolved.parent_path() == data && IsUserDataName(resolved.filename().string()))
            return refuse(kUserData);
        // When the data folder is separate from the program folder nothing under it may be written
        // at any depth; when they are the same, only its top-level names are protected, by the
        // check above.
        if (data != Canonical(context.program_folder) && IsWithin(resolved, data)) return refuse(kUserData);
    }
    // A folder on the way that is a link out of the program folder would carry the file elsewhere.
    if (!IsWithin(Canonical(target.string()), Canonical(context.program_folder))) return refuse(kUnsafe);
    // The path returned is the lexical one, not the canonical form checked just above.
    return target.string();
}

// Blocks the calling thread until the exchange ends, times out or is cut by a stop.
std::string PostListQuery(const std::string& body, int& status, QueryFailure* failure) {
    platform::HttpFailure stage = platform::HttpFailure::kNone;
    std::string reason;
    // Method 1 is POST; the time limit and the answer cap come from the tuning values.
    std::string answer = UpdaterHttpRequestWinHttpCom(UpdateListEndpointAddress(),
                                                      {.method = 1,
                                                       .bodyText = body,
                                                       .headerText = kUpdaterUserAgentLine,
                                                       .status = &status,
                                                       .timeoutSeconds = GetTuning().request_timeout_seconds,
                                                       .maxBodyBytes = GetTuning().max_answer_bytes,
                                                       .failure = &stage,
                                                       .failureReason = &reason});
    if (failure != nullptr) {
        using Kind = QueryFailure::Kind;
        // kRead maps to kNone because the server did answer; CheckUpdateResponse then sees status
        // 0 and shows the code-401 message rather than a connection message.
        switch (stage) {
            case platform::HttpFailure::kBadUrl:
            case platform::HttpFailure::kSetup:
            case platform::HttpFailure::kConnect:
                *failure = {Kind::kNotReached, reason};
                break;
            case platform::HttpFailure::kNoResponse:
                *failure = {Kind::kNoAnswer, reason};
                break;
            case platform::HttpFailure::kNone:
            case platform::HttpFailure::kRead:
                *failure = {};
                break;
        }
    }
    return answer;
}

std::vector<UpdateListRow> RequestUpdateList(const UpdaterContext& context, UpdaterView& view) {
    // Inventory, hashing and query all finish before the view is touched.
    const std::vector<LocalFile> files = EnumerateLocalFiles(context);
    const std::string body = BuildUpdateListBody(context.update_key, files);
    int status = 0;
    QueryFailure failure;
    const std::string answer = PostListQuery(body, status, &failure);
    if (!CheckUpdateResponse(answer, status, false, view, failure)) {
        view.SetUpdateButtonEnabled(false);
        return {};
    }
    // The list is read from the whole answer percent-decoded.
    std::optional<std::vector<UpdateListRow>> rows = ReadUpdateList(UrlDecode(answer, true));
    if (!rows) {
        view.ShowUpdateMessage(kMessageParseFailed);
        view.SetUpdateButtonEnabled(false);
        return {};
    }
    // Every row is checked before any is added, so one refused path leaves the view with no rows
    // and only that path's message.
    for (const UpdateListRow& row : *rows) {
        std::string refusal;
        if (!InstallTarget(context, row.path_name, &refusal)) {
            view.ShowUpdateMessage(refusal);
            view.SetUpdateButtonEnabled(false);
            return {};
        }
    }
    for (const UpdateListRow& row : *rows) view.AddListRow(row);
    view.SetUpdateButtonEnabled(true);
    // The rows returned are exactly those shown; each failure returns an empty vector.
    return *rows;
}

}  // namespace updater
