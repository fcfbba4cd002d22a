#include "updater/file_md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace updater {
namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

std::string ToHex(const unsigned char* digest, unsigned length, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

}  // namespace

std::string Md5Hex(std::string_view data, bool upperCase, bool shortForm) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    std::string hex = ToHex(digest, length, upperCase);
    return shortForm ? hex.substr(8, 16) : hex;
}

struct Md5Stream::Impl {
    MdCtx ctx{EVP_MD_CTX_new()};
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1;
};

Md5Stream::Md5Stream() : m_impl(new Impl) {}
Md5Stream::~Md5Stream() { delete m_impl; }

void Md5Stream::Update(std::string_view piece) {
    if (m_impl->ok) m_impl->ok = EVP_DigestUpdate(m_impl->ctx.get(), piece.data(), piece.size()) == 1;
}

std::string Md5Stream::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!m_impl->ok || EVP_DigestFinal_ex(m_impl->ctx.get(), digest, &length) != 1) return {};
    m_impl->ok = false;
    return ToHex(digest, length, false);
}

std::string FileMd5Hex(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kEmptyMd5;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return kEmptyMd5;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};
    // One buffer per thread: the inventory digests thousands of small files in a row.
    thread_local std::vector<unsigned char> buffer(256 * 1024);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return kEmptyMd5;  // a file that cannot be read through counts as unreadable
        }
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) != 1) return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return {};
    return ToHex(digest, length, false);
}

}  // namespace updater
