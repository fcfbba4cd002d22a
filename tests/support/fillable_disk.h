// A data folder whose disk a test can fill and free again, to see what the program does when its
// writes fail for want of space.
//
// Two kinds: a small tmpfs mounted on the folder for the test (needs root and a system that lets
// it mount; Available() says whether it could), or, anywhere, SQLite's own failure path: a VFS
// registered as the default that answers SQLITE_FULL to every write while the disk is "full", as
// the unix VFS does on ENOSPC. Either way the program sees SQLite report a full disk. Make it
// before the program opens data.db; it goes after every connection has closed.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/temp_data_folder.h"

namespace vantorel::test_support {

enum class DiskKind { kTmpfs, kSqliteVfs };

class FillableDisk {
public:
    explicit FillableDisk(DiskKind kind) : m_kind(kind), m_folder("vantorel-disk") {
        if (m_folder.path().empty()) return;
        if (kind == DiskKind::kTmpfs) {
            m_available = ::mount("tmpfs", m_folder.path().c_str(), "tmpfs", 0, "size=8m") == 0;
        } else {
            m_available = RegisterVfs();
        }
    }
    ~FillableDisk() {
        if (!m_available) return;
        if (m_kind == DiskKind::kTmpfs) {
            ::umount2(m_folder.path().c_str(), MNT_DETACH);
        } else {
            Full().store(false);
            sqlite3_vfs_unregister(&Vfs());
        }
    }
    FillableDisk(const FillableDisk&) = delete;
    FillableDisk& operator=(const FillableDisk&) = delete;

    bool Available() const { return m_available; }
    const std::string& path() const { return m_folder.path(); }
    std::string file(const std::string& name) const { return m_folder.file(name); }

    // Takes every byte that is left; writes fail from now on. Any thread.
    void Fill() {
        if (m_kind == DiskKind::kSqliteVfs) {
            Full().store(true);
            return;
        }
        const int fd = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const std::vector<char> block(64 * 1024, 0);
        for (size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        ::close(fd);
    }
    // Gives the space back.
    void Free() {
        if (m_kind == DiskKind::kSqliteVfs) {
            Full().store(false);
            return;
        }
        ::unlink(file("filler").c_str());
    }

private:
    // --- The VFS: the default one's files, whose writes fail while Full().
    struct File {
        sqlite3_file base;
        sqlite3_file* real;  // right behind this struct, of the default VFS's size
    };
    static std::atomic<bool>& Full() {
        static std::atomic<bool> full{false};
        return full;
    }
    static sqlite3_vfs*& Real() {
        static sqlite3_vfs* real = nullptr;
        return real;
    }
    static sqlite3_file* R(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    static int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        if (Full().load()) return SQLITE_FULL;
        return R(f)->pMethods->xWrite(R(f), data, amount, offset);
    }
    static int Truncate(sqlite3_file* f, sqlite3_int64 size) {
        if (Full().load()) return SQLITE_FULL;
        return R(f)->pMethods->xTruncate(R(f), size);
    }
    static sqlite3_io_methods& Io() {
        static sqlite3_io_methods io = {
            3,
            [](sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); },
            [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
                return R(f)->pMethods->xRead(R(f), data, amount, offset);
            },
            Write,
            Truncate,
            [](sqlite3_file* f, int flags) {
                return Full().load() ? SQLITE_FULL : R(f)->pMethods->xSync(R(f), flags);
            },
            [](sqlite3_file* f, sqlite3_int64* size) { return R(f)->pMethods->xFileSize(R(f), size); },
            [](sqlite3_file* f, int lock) { return R(f)->pMethods->xLock(R(f), lock); },
            [](sqlite3_file* f, int lock) { return R(f)->pMethods->xUnlock(R(f), lock); },
            [](sqlite3_file* f, int* out) { return R(f)->pMethods->xCheckReservedLock(R(f), out); },
            [](sqlite3_file* f, int op, void* arg) { return R(f)->pMethods->xFileControl(R(f), op, arg); },
            [](sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); },
            [](sqlite3_file* f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); },
            [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
                return R(f)->pMethods->xShmMap(R(f), page, size, extend, out);
            },
            [](sqlite3_file* f, int offset, int n, int flags) {
                return R(f)->pMethods->xShmLock(R(f), offset, n, flags);
            },
            [](sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); },
            [](sqlite3_file* f, int remove) { return R(f)->pMethods->xShmUnmap(R(f), remove); },
            [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
                return R(f)->pMethods->xFetch(R(f), offset, amount, out);
            },
            [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
                return R(f)->pMethods->xUnfetch(R(f), offset, page);
            },
        };
        return io;
    }
    static sqlite3_vfs& Vfs() {
        static sqlite3_vfs vfs{};
        return vfs;
    }
    static bool RegisterVfs() {
        sqlite3_initialize();
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        if (!real || real->iVersion < 3) return false;
        Real() = real;
        sqlite3_vfs& vfs = Vfs();
        vfs = *real;  // every call but the open goes to the default VFS as it is
        vfs.zName = "vantorel-fillable";
        vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
        vfs.pNext = nullptr;
        vfs.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
            File* file = reinterpret_cast<File*>(f);
            file->real = reinterpret_cast<sqlite3_file*>(file + 1);
            file->real->pMethods = nullptr;
            const int rc = Real()->xOpen(Real(), name, file->real, flags, out_flags);
            // A file the default VFS opened, also in part, is closed through this one.
            file->base.pMethods = file->real->pMethods ? &Io() : nullptr;
            return rc;
        };
        return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
    }

    DiskKind m_kind;
    TempFolder m_folder;
    bool m_available = false;
};

}  // namespace vantorel::test_support
