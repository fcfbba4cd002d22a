#include "platform/qt/keychain_secret_store.h"

#include <QEventLoop>
#include <QString>
#include <qt6keychain/keychain.h>

namespace platform {
namespace {

// Runs a keychain job to its end in a local event loop (jobs report asynchronously).
template <typename Job>
void RunJob(Job& job) {
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    loop.exec();
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(std::string service) : m_service(std::move(service)) {}

SecretResult KeychainSecretStore::Write(const std::string& name, const std::string& secret) {
    QKeychain::WritePasswordJob job(QString::fromStdString(m_service));
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(name));
    job.setTextData(QString::fromStdString(secret));
    RunJob(job);
    if (job.error() != QKeychain::NoError) return {false, job.errorString().toStdString()};
    return {true, {}};
}

std::optional<std::string> KeychainSecretStore::Read(const std::string& name, SecretResult* result) {
    QKeychain::ReadPasswordJob job(QString::fromStdString(m_service));
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(name));
    RunJob(job);
    if (job.error() == QKeychain::EntryNotFound) {
        if (result) *result = {true, {}};
        return std::nullopt;
    }
    if (job.error() != QKeychain::NoError) {
        if (result) *result = {false, job.errorString().toStdString()};
        return std::nullopt;
    }
    if (result) *result = {true, {}};
    return job.textData().toStdString();
}

SecretResult KeychainSecretStore::Remove(const std::string& name) {
    QKeychain::DeletePasswordJob job(QString::fromStdString(m_service));
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(name));
    RunJob(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        return {false, job.errorString().toStdString()};
    return {true, {}};
}

bool KeychainSecretStore::Available() {
    const std::string probe = "availability-probe";
    if (!Write(probe, "probe").ok) return false;
    return Remove(probe).ok;
}

}  // namespace platform
