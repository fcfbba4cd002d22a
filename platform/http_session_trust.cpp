// One OpenSSL certificate store for the process, read again only when one of its files changes.
#include "platform/http_session_trust.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <mutex>

namespace platform {
namespace {

// What identifies the content of a file without opening it. A file replaced by another (a package
// update writes a new one and renames it) has a new inode; one edited in place a new time or size.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp& other) const {
        return exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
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
    if (error != nullptr) *error = "cannot load CA file " + path + ": " + OpenSslError();
    ERR_clear_error();
    return false;
}

}  // namespace

struct TrustStore::Impl {
    std::mutex lock;
    X509_STORE* store = nullptr;  // guarded by lock, as are the fields below
    TrustFiles files;
    FileStamp systemStamp;
    FileStamp extraStamp;
    std::size_t loads = 0;

    ~Impl() { X509_STORE_free(store); }
};

TrustStore::TrustStore() : m_impl(std::make_unique<Impl>()) {}
TrustStore::~TrustStore() = default;

x509_store_st* TrustStore::Acquire(const TrustFiles& files, std::string* error) {
    const FileStamp systemStamp = StampOf(files.systemBundle);
    const FileStamp extraStamp = StampOf(files.extraCa);
    std::lock_guard<std::mutex> hold(m_impl->lock);
    Impl& d = *m_impl;
    const bool current = d.store != nullptr && d.files.systemBundle == files.systemBundle &&
                         d.files.extraCa == files.extraCa && d.systemStamp == systemStamp &&
                         d.extraStamp == extraStamp;
    if (!current) {
        X509_STORE* fresh = X509_STORE_new();
        if (fresh == nullptr) {
            if (error != nullptr) *error = "out of memory";
            return nullptr;
        }
        ++d.loads;
        bool ok = LoadInto(fresh, files.systemBundle, error);
        if (ok && !files.extraCa.empty()) ok = LoadInto(fresh, files.extraCa, error);
        if (!ok) {
            X509_STORE_free(fresh);
            return nullptr;
        }
        // As libcurl sets up its own stores: a trusted intermediate ends the chain, and trusted
        // certificates are preferred over ones the server sends.
        X509_STORE_set_flags(fresh, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
        X509_STORE_free(d.store);
        d.store = fresh;
        d.files = files;
        d.systemStamp = systemStamp;
        d.extraStamp = extraStamp;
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
