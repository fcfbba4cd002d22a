/*
 * Keeps secrets in the system keychain through QKeychain jobs, each run to completion or timeout
 * by RunJob in a local event loop. After the first failed or timed-out job, m_service_ok stays
 * false and every later call goes to m_run_only.
 */
#include "platform/qt/keychain_secret_store.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace platform {
namespace {

struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString error_text;
    QString data;
};

// Runs a keychain job in a local event loop (jobs report asynchronously), at most `timeout_ms`.
// A job that has not finished by then is left to delete itself when it does.
template <typename Job>
JobOutcome RunJob(Job* job, int timeout_ms) {
    // Shared, so the handler's captured copy of the outcome stays valid for as long as the
    // connection exists.
    auto outcome = std::make_shared<JobOutcome>();
    // This text stays only when the job never reports.
    outcome->error_text = QStringLiteral("密钥库无应答");
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [outcome, &loop](QKeychain::Job* done) {
        outcome->finished = true;
        outcome->error = done->error();
        outcome->error_text = done->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) outcome->data = read->textData();
        loop.quit();
    });
    // The job deletes itself once it finishes, so nothing here deletes it; a job still running at
    // the timeout outlives this call.
    job->setAutoDelete(true);
    job->start();
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    // A job may finish during start(), in which case the loop is skipped.
    if (!outcome->finished) loop.exec();
    // Disconnects so that a late finish cannot reach the local loop after this function returns.
    if (!outcome->finished) QObject::disconnect(job, nullptr, &loop, nullptr);
    return *outcome;
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(std::string service, int timeout_ms)
    : m_service(std::move(service)), m_timeout_ms(timeout_ms) {}

SecretResult KeychainSecretStore::Write(const std::string& name, const std::string& secret) {
    if (m_service_ok) {
        auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(m_service));
        // Turned off so that the library keeps no plain-text copy when the keychain is
        // unavailable.
        job->setInsecureFallback(false);
        job->setKey(QString::fromStdString(name));
        job->setTextData(QString::fromStdString(secret));
        const JobOutcome outcome = RunJob(job, m_timeout_ms);
        if (outcome.finished && outcome.error == QKeychain::NoError) return {true, {}};
        // Any error or timeout switches this object to m_run_only for good, and this secret goes
        // there instead.
        m_service_ok = false;
    }
    return m_run_only.Write(name, secret);
}

std::optional<std::string> KeychainSecretStore::Read(const std::string& name, SecretResult* result) {
    if (m_service_ok) {
        auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(m_service));
        job->setInsecureFallback(false);
        job->setKey(QString::fromStdString(name));
        const JobOutcome outcome = RunJob(job, m_timeout_ms);
        // A missing entry counts as success with no value, so callers tell "absent" from "failed"
        // by result->ok.
        if (outcome.finished && outcome.error == QKeychain::EntryNotFound) {
            if (result) *result = {true, {}};
            return std::nullopt;
        }
        if (outcome.finished && outcome.error == QKeychain::NoError) {
            if (result) *result = {true, {}};
            return outcome.data.toStdString();
        }
        // This failed read returns no value and does not ask m_run_only; only later calls use it.
        m_service_ok = false;
        if (result) *result = {false, outcome.error_text.toStdString()};
        return std::nullopt;
    }
    return m_run_only.Read(name, result);
}

SecretResult KeychainSecretStore::Remove(const std::string& name) {
    // m_run_only is cleared first in every case, so a copy written there after a fallback is
    // removed too.
    m_run_only.Remove(name);
    if (!m_service_ok) return {true, {}};
    auto* job = new QKeychain::DeletePasswordJob(QString::fromStdString(m_service));
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(name));
    const JobOutcome outcome = RunJob(job, m_timeout_ms);
    if (outcome.finished && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound))
        return {true, {}};
    m_service_ok = false;
    return {false, outcome.error_text.toStdString()};
}

bool KeychainSecretStore::Available() {
    const std::string probe = "availability-probe";
    // Write can succeed through m_run_only after the keychain fails, so m_service_ok shows whether
    // the keychain itself took the probe; a timeout thus gives false.
    if (!Write(probe, "probe").ok || !m_service_ok) return false;
    return Remove(probe).ok;
}

}  // namespace platform
