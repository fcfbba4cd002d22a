/*
 * Reads the embedded chart script once, on first call, and returns that same string to every
 * caller.
 */
#include "client/charts/chart_library.h"

#include <QFile>

namespace charts {

const std::string& ChartLibraryScript() {
    static const std::string script = [] {
        QFile file(":/charts/echarts.min.js");
        // If the resource cannot be opened, the empty string is cached and returned from then on.
        if (!file.open(QIODevice::ReadOnly)) return std::string();
        return file.readAll().toStdString();
    }();
    return script;
}

}  // namespace charts
