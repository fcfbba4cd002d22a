// Preparing Qt WebEngine's start. See web_engine_start.h.
#include "client/charts/web_engine_start.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <cstdio>

namespace charts {
namespace {

constexpr char kHelperPathVariable[] = "QTWEBENGINEPROCESS_PATH";
constexpr char kHelperName[] = "QtWebEngineProcess";

bool SandboxSwitchedOff() {
    return qEnvironmentVariableIsSet(kDisableSandboxVariable) || qEnvironmentVariable(kChromiumFlagsVariable)
                                                                     .split(' ', Qt::SkipEmptyParts)
                                                                     .contains("--no-sandbox");
}

// The places Qt WebEngine looks for its helper program, in its order: only the one the
// environment names when it names one.
QStringList HelperCandidates() {
    const QString named = qEnvironmentVariable(kHelperPathVariable);
    if (!named.isEmpty()) return {named};
    return {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/" + kHelperName,
            QCoreApplication::applicationDirPath() + "/" + kHelperName};
}

}  // namespace

void DisableSandboxWhereItCannotRun() {
    static bool done = false;
    if (done) return;
    done = true;
    if (geteuid() != 0) return;
    // The client sets the switch at its start, before any thread reads the environment; a
    // program that loads the view without doing so gets it here.
    if (!SandboxSwitchedOff()) qputenv(kDisableSandboxVariable, "1");
    std::fprintf(stderr,
                 "vantorel: running as root: the chart's web engine (Chromium) starts without its sandbox, "
                 "which cannot run as root\n");
}

std::string WebEngineStartProblem() {
    const QStringList helpers = HelperCandidates();
    bool helper_found = false;
    for (const QString& path : helpers) {
        const QFileInfo helper(path);
        if (helper.isFile() && helper.isExecutable()) {
            helper_found = true;
            break;
        }
    }
    if (!helper_found) return "no web engine helper program at " + helpers.join(" or ").toStdString();
    return {};
}

}  // namespace charts
