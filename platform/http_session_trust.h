// The certificates every HTTPS connection trusts, parsed once per process.
//
// An order always goes over a new connection, so a connection that loaded its CA files itself
// would read and parse the whole system bundle (some 150 certificates) before every order.
// TrustStore keeps one OpenSSL store of the system bundle plus the extra CA file of the settings
// and hands it, shared, to each new connection. A file is read again only when it changes: before
// handing the store out, the two files are looked at (stat: device, inode, size, modification
// time), not opened.
//
// Thread-safe: connections of several threads share one TrustStore and one store. A store handed
// out stays valid for its holder after a reload (OpenSSL counts its references).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct x509_store_st;  // OpenSSL's X509_STORE

namespace platform {

// The files a store is made of. extraCa may be empty (the system's CAs only).
struct TrustFiles {
    std::string systemBundle;
    std::string extraCa;
};

class TrustStore {
public:
    TrustStore();
    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // The store for these files, with one reference for the caller (release it with
    // X509_STORE_free, or hand it on with SSL_CTX_set1_cert_store and then free it). Loads the
    // files when they differ from the last load or changed since. nullptr when a file cannot be
    // read or holds no certificate; *error then says which.
    x509_store_st* Acquire(const TrustFiles& files, std::string* error);

    // How many times the files were read and parsed.
    std::size_t loads() const;

    // The one store of the process, used by every HttpSession.
    static TrustStore& ForProcess();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
