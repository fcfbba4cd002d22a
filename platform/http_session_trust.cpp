// One OpenSSL certificate store for the process, read again only when one of its files changes.
#include "platform/http_session_trust.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <utility>

namespace platform {
namespace {

TrustStamp::File StampOfFile(const std::string& path) {
    TrustStamp::File stamp;
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.seconds = info.st_mtim.tv_sec;
    stamp.nanoseconds = info.st_mtim.tv_nsec;
    return stamp;
}

std::string OpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no certificate";
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Adds every certificate of a PEM file to the store.
bool LoadInto(X509_STORE* store, const std::string& path, std::string* error) {
    if (X509_STORE_load_file(store, path.c_str()) == 1) return true;
    *error = "cannot load CA file " + path + ": " + OpenSslError();
    ERR_clear_error();
    return false;
}

}  // namespace

TrustStamp StampOf(const TrustFiles& files) {
    return TrustStamp{
        .files = files, .system = StampOfFile(files.systemBundle), .extra = StampOfFile(files.extraCa)};
}

struct TrustStore::Impl {
    std::mutex lock;
    X509_STORE* store = nullptr;  // guarded by lock, as are the fields below
    TrustStamp stamp;             // of the files `store` was loaded from
    // The last attempt that failed, given again while the files stay as they were.
    std::optional<TrustStamp> failedStamp;
    std::string failure;
    std::size_t loads = 0;

    ~Impl() { X509_STORE_free(store); }

    // A new store of the files, or nullptr with *error.
    X509_STORE* Load(const TrustStamp& now, std::string* error) {
        // A missing file fails before the other is read: a bundle of some 150 certificates is not
        // parsed for nothing on every attempt.
        for (const auto& [path, file] :
             {std::pair{now.files.systemBundle, now.system}, {now.files.extraCa, now.extra}}) {
            if (!path.empty() && !file.exists) {
                *error = "cannot load CA file " + path + ": no such file";
                return nullptr;
            }
        }
        X509_STORE* fresh = X509_STORE_new();
        if (fresh == nullptr) {
            *error = "out of memory";
            return nullptr;
        }
        ++loads;
        bool ok = LoadInto(fresh, now.files.systemBundle, error);
        if (ok && !now.files.extraCa.empty()) ok = LoadInto(fresh, now.files.extraCa, error);
        if (!ok) {
            X509_STORE_free(fresh);
            return nullptr;
        }
        // As libcurl sets up its own stores: a trusted intermediate ends the chain, and trusted
        // certificates are preferred over ones the server sends. Set once, here: the store is
        // shared by every handshake from now on.
        X509_STORE_set_flags(fresh, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
        return fresh;
    }
};

TrustStore::TrustStore() : m_impl(std::make_unique<Impl>()) {}
TrustStore::~TrustStore() = default;

x509_store_st* TrustStore::Acquire(const TrustFiles& files, std::string* error) {
    const TrustStamp now = StampOf(files);
    std::lock_guard<std::mutex> hold(m_impl->lock);
    Impl& d = *m_impl;
    if (d.store == nullptr || !(d.stamp == now)) {
        std::string why;
        if (d.failedStamp && *d.failedStamp == now) {
            why = d.failure;
        } else if (X509_STORE* fresh = d.Load(now, &why)) {
            X509_STORE_free(d.store);
            d.store = fresh;
            d.stamp = now;
            d.failedStamp.reset();
        } else {
            d.failedStamp = now;
            d.failure = why;
        }
        if (d.failedStamp) {
            if (error != nullptr) *error = why;
            return nullptr;
        }
    }
    X509_STORE_up_ref(d.store);
    return d.store;
}

std::size_t TrustStore::loads() const {
    std::lock_guard<std::mutex> hold(m_impl->lock);
    return m_impl->loads;
}

TrustStore& TrustStore::ForProcess() {
    // Never destroyed: a connection of a thread still running at exit may be using it.
    static TrustStore* const store = new TrustStore;
    return *store;
}

}  // namespace platform
