#include "platform/qt/program_part.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <map>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
std::string g_folder;
std::map<std::string, std::unique_ptr<QLibrary>> g_parts;

QString PartPath(const std::string& name) {
    const QString folder =
        g_folder.empty() ? QCoreApplication::applicationDirPath() : QString::fromStdString(g_folder);
    return folder + "/lib" + QString::fromStdString(name) + ".so";
}

// Why `part` did not load. For a missing file QLibrary has tried other names as well and reports
// the last of them; the reason given names the file asked for.
std::string LoadError(const QLibrary& part, const QString& path) {
    if (!QFileInfo::exists(path))
        return path.toStdString() + ": cannot open shared object file: No such file or directory";
    return part.errorString().toStdString();
}

}  // namespace

void* ProgramPartFunction(const std::string& name, const char* symbol, std::string* error) {
    std::lock_guard lock(g_mutex);
    std::unique_ptr<QLibrary>& part = g_parts[name];
    const QString path = PartPath(name);
    if (!part) part = std::make_unique<QLibrary>(path);
    if (!part->isLoaded() && !part->load()) {
        if (error != nullptr) *error = LoadError(*part, path);
        part.reset();  // a later call tries again (the file may have been restored)
        return nullptr;
    }
    void* function = reinterpret_cast<void*>(part->resolve(symbol));
    if (function == nullptr && error != nullptr) {
        *error = "no function " + std::string(symbol) + " in " + part->fileName().toStdString();
    }
    return function;
}

void SetProgramPartsFolder(const std::string& folder) {
    std::lock_guard lock(g_mutex);
    g_folder = folder;
}

}  // namespace platform
