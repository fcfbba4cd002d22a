// The certificates every HTTPS connection trusts, parsed once per process.
//
// An order always goes over a new connection, so a connection that loaded its CA files itself
// would read and parse the whole system bundle (some 150 certificates) before every order.
// TrustStore keeps one OpenSSL store of the system bundle plus the extra CA file of the settings
// and hands it, shared, to each new connection. A file is read again only when it changes: before
// handing the store out, the two files are looked at (stat: device, inode, size, modification
// time), not opened.
//
// A file that cannot be used (missing, unreadable, no certificate) fails at once, without the other
// being read: the failure is kept with the files' stamps and given again until a file changes.
//
// Thread-safe: connections of several threads share one TrustStore and one store. A store handed
// out stays valid for its holder after a reload (OpenSSL counts its references), and is never
// changed after it was loaded: a connection verifies with it and may not set anything on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct x509_store_st;  // OpenSSL's X509_STORE

namespace platform {

// The files a store is made of. extraCa may be empty (the system's CAs only).
struct TrustFiles {
    std::string systemBundle;
    std::string extraCa;
};

// What the files of a store look like now (device, inode, size, modification time of each, as stat
// gives them; never opened). Equal stamps: neither file changed in between.
struct TrustStamp {
    struct File {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        bool operator==(const File&) const = default;
    };
    TrustFiles files;
    File system;
    File extra;
    bool operator==(const TrustStamp& other) const {
        return files.systemBundle == other.files.systemBundle && files.extraCa == other.files.extraCa &&
               system == other.system && extra == other.extra;
    }
};
TrustStamp StampOf(const TrustFiles& files);

class TrustStore {
public:
    TrustStore();
    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // The store for these files, with one reference for the caller (release it with
    // X509_STORE_free, or hand it on with SSL_CTX_set1_cert_store and then free it). Loads the
    // files when they differ from the last load or changed since. nullptr when a file is missing,
    // cannot be read or holds no certificate; *error then says which. The same failure again,
    // without reading, until a file changes.
    x509_store_st* Acquire(const TrustFiles& files, std::string* error);

    // How many times the files were read and parsed (a failed attempt that opened a file included).
    std::size_t loads() const;

    // The one store of the process, used by every HttpSession.
    static TrustStore& ForProcess();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
