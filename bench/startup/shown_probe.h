// Marks the moment a program's window shows a table of kShownRows rows: the first time a table's
// viewport has been painted with that many rows, the probe prints "app <ns>" (when QApplication
// was made) and "shown <ns>" (CLOCK_MONOTONIC, so the starting process can subtract its own clock)
// on stdout and ends the event loop (or, with STARTUP_PROBE_EXIT_AT_SHOWN set, the process). Every
// start-up program carries the same probe, so whatever it costs is on both sides of a ratio.
//
// With STARTUP_PROBE_CONTENT set it first prints "content <digest>" of what the table shows (its
// titles, column widths, the cells' default colours and every cell's text and background), so a
// floor can be proven to show what the client shows, cell by cell. That run is not one to time.
#pragma once

#include <QBrush>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEvent>
#include <QPalette>
#include <QTableWidget>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/startup/probe_clock.h"

namespace startup_probe {

class ShownProbe : public QObject {
public:
    explicit ShownProbe(int64_t appNs) : m_appNs(appNs) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_done || event->type() != QEvent::Paint) return false;
        auto* table = watched->parent() ? qobject_cast<QTableWidget*>(watched->parent()) : nullptr;
        if (table == nullptr || table->viewport() != watched || table->rowCount() < kShownRows) return false;
        m_done = true;
        if (qEnvironmentVariableIsSet("STARTUP_PROBE_CONTENT"))
            std::printf("content %s\n", ContentDigest(*table).constData());
        // The paint runs after this filter returns; the next turn of the loop comes after it.
        QTimer::singleShot(0, [this] {
            std::printf("app %lld\nshown %lld\n", static_cast<long long>(m_appNs),
                        static_cast<long long>(MonotonicNs()));
            std::fflush(stdout);
            // For profiles of the start-up alone (callgrind, perf): end here, without tear-down.
            if (qEnvironmentVariableIsSet("STARTUP_PROBE_EXIT_AT_SHOWN")) std::_Exit(0);
            QCoreApplication::exit(0);
        });
        return false;
    }

private:
    static QByteArray ContentDigest(const QTableWidget& table) {
        QCryptographicHash digest(QCryptographicHash::Sha256);
        const auto add = [&digest](const QString& text) {
            digest.addData(text.toUtf8());
            digest.addData(QByteArrayView("\n"));
        };
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* title = table.horizontalHeaderItem(c);
            add(title ? title->text() : QString());
            add(QString::number(table.columnWidth(c)));
        }
        // A cell without a background of its own shows the palette's.
        add(table.palette().color(QPalette::Base).name());
        add(table.palette().color(QPalette::Text).name());
        for (int r = 0; r < table.rowCount(); ++r) {
            for (int c = 0; c < table.columnCount(); ++c) {
                const QTableWidgetItem* cell = table.item(r, c);
                add(cell ? cell->text() : QString());
                const QVariant background = cell ? cell->data(Qt::BackgroundRole) : QVariant();
                add(background.isValid() ? background.value<QBrush>().color().name() : QStringLiteral("-"));
            }
        }
        return digest.result().toHex();
    }

    int64_t m_appNs;
    bool m_done = false;
};

// Called while QApplication is being made (Q_COREAPP_STARTUP_FUNCTION) or right after.
inline void Install() {
    const int64_t now = MonotonicNs();
    QCoreApplication::instance()->installEventFilter(new ShownProbe(now));
}

}  // namespace startup_probe
