// MD5 digests of the updater: of bytes, and of a file's content.
//
// Every file of the program folder is known to the update server by the MD5 of its bytes as 32
// lower-case hex digits; a download is accepted only when its digest equals the server's. Files
// are digested in pieces as they are read, so a file of any size needs one small buffer.
#pragma once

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

// MD5 of the bytes of the file at `path` (UTF-8), 32 lower-case hex digits. A file that cannot be
// read (missing, a folder, no permission, a read error midway) gives kEmptyMd5, so the server sees
// it as changed and a check against it never passes for a real file. Any thread.
std::string FileMd5Hex(const std::string& path);

}  // namespace updater
