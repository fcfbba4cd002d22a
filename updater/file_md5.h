// MD5 digests of the updater: of bytes, and of a file's content.
//
// Every file of the program folder is known to the update server by the MD5 of its bytes as 32
// lower-case hex digits; a download is accepted only when its digest equals the server's. Files
// are digested in pieces as they are read, so a file of any size needs one small buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace updater {

// The digest of the empty input: what an unreadable file is known by.
inline constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// MD5 of `data` as 32 hex digits, lower case unless `upperCase`; with `shortForm` only the 16
// digits from the 9th to the 24th. The empty input gives its RFC 1321 digest, never "".
std::string Md5Hex(std::string_view data, bool upperCase = false, bool shortForm = false);

// An MD5 digest fed piece by piece (a download hashed as it arrives). One thread.
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    void Update(std::string_view piece);
    // 32 lower-case hex digits of everything fed; "" when the digest failed. Ends the stream.
    std::string HexDigest();

private:
    struct Impl;
    Impl* m_impl;
};

// Digests files on a thread of its own while another thread writes them, so the hashing overlaps
// the writing (a download hashed as it arrives without slowing its receiving thread). For each file
// the writer calls Begin, says after each write how many bytes the file holds, and ends with Finish
// (or Abandon); the follower reads the bytes back (from the page cache) and digests them, and once
// a file is digested hands it to the disk (fdatasync) while the writer goes on, so a later flush
// of it finds little to wait for. One thread, started with the first file, serves every file of
// the object's life. Used by one writing thread.
class Md5Follower {
public:
    Md5Follower();
    // Gives up a file still followed and ends the thread.
    ~Md5Follower();
    Md5Follower(const Md5Follower&) = delete;
    Md5Follower& operator=(const Md5Follower&) = delete;

    // Starts on the file at `path`, which exists (open for writing by the caller). False when it
    // cannot be read.
    bool Begin(const std::string& path);
    // The file holds its first `bytes` bytes for good (they were written). Cheap: two atomic
    // stores, and a wake only when the follower waits.
    void Written(int64_t bytes);
    // Waits until the first `bytes` bytes are digested: their 32 lower-case hex digits, "" when the
    // file could not be read back.
    std::string Finish(int64_t bytes);
    // Ends the file without a digest.
    void Abandon();

private:
    struct Impl;
    Impl* m_impl;
};

// MD5 of the bytes of the file at `path` (UTF-8), 32 lower-case hex digits. A file that cannot be
// read (missing, a folder, no permission, a read error midway) gives kEmptyMd5, so the server sees
// it as changed and a check against it never passes for a real file. Any thread.
std::string FileMd5Hex(const std::string& path);

}  // namespace updater
