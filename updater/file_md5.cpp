#include "updater/file_md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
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

struct Md5Follower::Impl {
    std::mutex mutex;
    std::condition_variable changed;
    // Under the mutex: the start and the end of each file.
    bool quit = false;
    bool started = false;  // a file to follow has begun and the thread has not taken it yet
    bool finished = true;  // the current file is digested (or given up); `result` holds its digest
    std::string result;
    int fd = -1;  // of the file begun, until the thread takes it (and closes it when done)
    MdCtx ctx{EVP_MD_CTX_new()};
    // The hot path, no lock: the writer's progress, Finish's byte count (-1 before it), giving up.
    std::atomic<int64_t> written{0};
    std::atomic<int64_t> target{-1};
    std::atomic<bool> abandon{false};
    std::atomic<uint64_t> news{0};  // changed after each of the three above; the thread waits on it
    std::thread thread;

    void Tell() {
        news.fetch_add(1, std::memory_order_release);
        news.notify_one();
    }

    // Digests the current file up to Finish's byte count; "" when it cannot be read back or is
    // given up.
    std::string Follow(int file, std::vector<unsigned char>& buffer) {
        int64_t done = 0;
        for (;;) {
            const uint64_t seen = news.load(std::memory_order_acquire);
            const int64_t available = written.load(std::memory_order_acquire);
            if (abandon.load(std::memory_order_acquire)) return {};
            if (done >= available) {
                const int64_t end = target.load(std::memory_order_acquire);
                if (end >= 0 && done >= end) break;
                news.wait(seen, std::memory_order_acquire);
                continue;
            }
            while (done < available) {
                const auto step = static_cast<size_t>(std::min<int64_t>(available - done, buffer.size()));
                const ssize_t n = pread(file, buffer.data(), step, done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0 || EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) != 1)
                    return {};
                done += n;
            }
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return {};
        return ToHex(digest, length, false);
    }

    void Run() {
        // Read back in steps large enough to keep the digest's loop long, small enough to stay near
        // the writer in the cache.
        std::vector<unsigned char> buffer(1024 * 1024);
        for (;;) {
            int file = -1;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return quit || started; });
                if (quit) return;
                started = false;
                file = fd;
            }
            std::string digest = Follow(file, buffer);
            const bool digested = !digest.empty();
            {
                std::lock_guard lock(mutex);
                result = std::move(digest);
                finished = true;
                fd = -1;  // the thread closes it
            }
            changed.notify_all();
            // While the writer goes on to its next file the disk takes this one, so a flush before
            // its install finds little left to wait for.
            if (digested) fdatasync(file);
            close(file);
        }
    }

    // Waits until the current file is digested or given up; its digest.
    std::string WaitFinished() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return finished; });
        return std::exchange(result, {});
    }
};

Md5Follower::Md5Follower() : m_impl(new Impl) {}

Md5Follower::~Md5Follower() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->quit = true;
    }
    m_impl->abandon.store(true, std::memory_order_release);
    m_impl->Tell();
    m_impl->changed.notify_all();
    if (m_impl->thread.joinable()) m_impl->thread.join();
    delete m_impl;
}

bool Md5Follower::Begin(const std::string& path) {
    {
        std::unique_lock lock(m_impl->mutex);
        m_impl->changed.wait(lock, [this] { return m_impl->finished; });
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        if (!m_impl->ctx || EVP_DigestInit_ex(m_impl->ctx.get(), EVP_md5(), nullptr) != 1) {
            close(fd);
            return false;
        }
        m_impl->fd = fd;
        m_impl->written.store(0, std::memory_order_relaxed);
        m_impl->target.store(-1, std::memory_order_relaxed);
        m_impl->abandon.store(false, std::memory_order_relaxed);
        m_impl->result.clear();
        m_impl->finished = false;
        m_impl->started = true;
        if (!m_impl->thread.joinable()) m_impl->thread = std::thread([impl = m_impl] { impl->Run(); });
    }
    m_impl->changed.notify_all();
    return true;
}

void Md5Follower::Written(int64_t bytes) {
    m_impl->written.store(bytes, std::memory_order_release);
    m_impl->Tell();
}

std::string Md5Follower::Finish(int64_t bytes) {
    m_impl->target.store(bytes, std::memory_order_release);
    Written(bytes);
    return m_impl->WaitFinished();
}

void Md5Follower::Abandon() {
    m_impl->abandon.store(true, std::memory_order_release);
    m_impl->Tell();
    m_impl->WaitFinished();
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
