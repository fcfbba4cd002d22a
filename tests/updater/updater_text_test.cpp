// The updater's digests, text routines and stored endpoint addresses.
#include "updater/updater_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/settings.h"
#include "tests/updater/endpoint_cipher.h"
#include "updater/endpoints.h"
#include "updater/file_md5.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// Md5Hex's second argument gives the hex in upper case and its third keeps only the middle 16
// digits: "3cd24fb0d6963f7d" is characters 8 to 23 of the 32-digit digest of "abc".
TEST(FileMd5Test, DigestsFollowRfc1321InBothCasesAndTheShortForm) {
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex("abc", true), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Md5Hex("abc", false, true), "3cd24fb0d6963f7d");
    EXPECT_EQ(Md5Hex(""), kEmptyMd5);
}

// A missing path, a folder and a file that cannot be read all give the same digest as empty input,
// so the result alone does not tell them apart from an empty file.
TEST(FileMd5Test, FilesAreDigestedWholeAndUnreadableOnesAsTheEmptyInput) {
    std::string dir = (fs::temp_directory_path() / "vantorel-md5-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    // Larger than one read buffer, so the pieces are joined right.
    std::string big(700000, '\0');
    // The i / 251 term shifts the pattern every 251 bytes, so a piece that is dropped, repeated or
    // joined at the wrong offset changes the digest.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    std::ofstream(dir + "/big", std::ios::binary) << big;
    std::ofstream(dir + "/locked", std::ios::binary) << "secret";
    chmod((dir + "/locked").c_str(), 0);
    EXPECT_EQ(FileMd5Hex(dir + "/big"), Md5Hex(big));
    EXPECT_EQ(FileMd5Hex(dir + "/missing"), kEmptyMd5);
    EXPECT_EQ(FileMd5Hex(dir), kEmptyMd5) << "a folder";
    // Root reads a file whatever its mode bits, so the unreadable case is checked only for other
    // users.
    if (geteuid() != 0) {
        EXPECT_EQ(FileMd5Hex(dir + "/locked"), kEmptyMd5);
    }
    fs::remove_all(dir);
}

// Md5Follower digests a file while a separate descriptor writes it: Begin takes the path, Written
// is told the total bytes written so far, Finish takes the final length and returns the digest,
// and Abandon drops the current file so the same follower can Begin the next one.
TEST(FileMd5Test, AFollowerDigestsEachFileAsItIsWrittenFileAfterFile) {
    std::string dir = (fs::temp_directory_path() / "vantorel-md5-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    Md5Follower follower;
    // Files of several sizes, written in pieces of odd sizes while the follower reads behind; one
    // given up halfway, and the next one right after it.
    const size_t sizes[] = {0, 1, 3 * 1024 * 1024 + 17, 65536, 5000};
    // The sizes cover an empty file, a single byte, just over 3 MiB and exactly 64 KiB, each
    // filled with a different pattern through the f term.
    for (size_t f = 0; f < std::size(sizes); ++f) {
        std::string content(sizes[f], '\0');
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + f + i / 4093);
        const std::string path = dir + "/" + std::to_string(f);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(follower.Begin(path));
        // The fourth file is written only a little past half and then abandoned, so the 5000-byte
        // file after it checks that nothing of the dropped file is carried over.
        const bool giveUp = f == 3;
        size_t written = 0;
        // Piece lengths run 1, 10, 37, 118, 361 and so on (each times 3 plus 7), so the follower
        // sees growth in uneven steps; n cuts the last piece to what remains.
        for (size_t piece = 1; written < content.size(); piece = piece * 3 + 7) {
            const size_t n = std::min(piece, content.size() - written);
            ASSERT_EQ(write(fd, content.data() + written, n), static_cast<ssize_t>(n));
            written += n;
            // Written takes the running total, not the length of the piece just written.
            follower.Written(static_cast<int64_t>(written));
            if (giveUp && written > content.size() / 2) break;
        }
        close(fd);
        if (giveUp) {
            follower.Abandon();
            continue;
        }
        EXPECT_EQ(follower.Finish(static_cast<int64_t>(written)), Md5Hex(content)) << sizes[f];
    }
    // Begin on a path that does not exist returns false rather than starting a digest.
    EXPECT_FALSE(follower.Begin(dir + "/missing"));
    fs::remove_all(dir);
}

// When the delimiter or needle is absent, TextAfterLast and TextBeforeFirst both return an empty
// string, not the whole text.
TEST(UpdaterTextTest, CuttingAndSplitting) {
    EXPECT_EQ(TextAfterLast("a/b/c.dll", "/"), "c.dll");
    EXPECT_EQ(TextAfterLast("c.dll", "/"), "");
    EXPECT_EQ(TextBeforeFirst("lib/x/x.dll", "x.dll"), "lib/x/");
    EXPECT_EQ(TextBeforeFirst("lib/x/x.dll", "y.dll"), "");
    EXPECT_EQ(TextBeforeFirst("UpDate-Vantorel - x", " - "), "UpDate-Vantorel");

    struct Case {
        std::string text, delimiter;
        int n;
        std::vector<std::string> parts;
    };
    // With n = 2 the text is split at the first delimiter only and padded to two parts ("abc"
    // gives "abc" and ""); n = 0 splits at every delimiter and drops the trailing empty part but
    // keeps the inner one; with an empty delimiter "a,b" is still split at its comma and padded to
    // three parts.
    const Case cases[] = {
        {"a:b:c", ":", 2, {"a", "b:c"}},
        {"abc", ":", 2, {"abc", ""}},
        {"User-Agent:Mozilla/5.0 (X; rv:23.0)", ":", 2, {"User-Agent", "Mozilla/5.0 (X; rv:23.0)"}},
        {"a::b:", ":", 0, {"a", "", "b"}},
        {"", ":", 2, {"", ""}},
        {"a,b", "", 3, {"a", "b", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitTextLimited(c.text, c.delimiter, c.n), c.parts) << c.text;
}

TEST(UpdaterTextTest, TemplatesReplaceEveryOccurrencePairAfterPair) {
    // Matching ignores letter case, so "{X}" is filled too, and text put in by a later pair is not
    // filled again: "{y}" becomes "{x}" and stays so. A pair with an empty key is passed over.
    EXPECT_EQ(FillTemplate("{x}-{X}-{y}", {{"{x}", "1"}, {"{y}", "{x}"}}), "1-1-{x}");
    EXPECT_EQ(FillTemplate("文件 文件", {{"文件", "f"}, {"", "ignored"}}), "f f");
}

TEST(UpdaterTextTest, PercentAndUnicodeEscapes) {
    // With true the result is read as text; both forms give the same UTF-8 bytes here, and they
    // differ only for bytes that are not valid UTF-8, as the "%FF" case shows.
    EXPECT_EQ(UrlDecode("%E4%BD%A0a%2Fb", true), "你a/b");
    EXPECT_EQ(UrlDecode("%E4%BD%A0a%2Fb"),
              "\xE4\xBD\xA0"
              "a/b");
    EXPECT_EQ(UrlDecode("%e4%bd%a0"), "你") << "either case";
    // A plus sign stays a plus rather than becoming a space, and "%ZZ", whose digits are not hex,
    // is left as written.
    EXPECT_EQ(UrlDecode("a+b"), "a+b");
    EXPECT_EQ(UrlDecode("100%"), std::string("100\0", 4)) << "a digit missing at the end counts as 0";
    EXPECT_EQ(UrlDecode("%ZZ"), "%ZZ");
    EXPECT_EQ(UrlDecode("%FF", true), "\xEF\xBF\xBD") << "read as text, a stray byte is U+FFFD";

    EXPECT_EQ(DecodeUnicodeEscapes("\\u6587\\u4ef6"), "文件");
    EXPECT_EQ(DecodeUnicodeEscapes("%u6587%E4"), "文\u00E4") << "unescape: %XX is one character";
    EXPECT_EQ(DecodeUnicodeEscapes("it's"), "it's");
    EXPECT_EQ(DecodeUnicodeEscapes("a\r\nb"), "a\r\nb");
    EXPECT_EQ(DecodeUnicodeEscapes("tab\\tend"), "tab\tend");
    EXPECT_EQ(DecodeUnicodeEscapes("broken\\"), "broken\\") << "unreadable escapes leave the text";

    // Backslashes, spaces and every byte of a multi-byte character become upper-case %XX; "_" and
    // "~" are escaped as well, while letters, digits and "." are kept.
    EXPECT_EQ(UrlEncodeKeepUnreserved("\\data\\b.txt"), "%5Cdata%5Cb.txt");
    EXPECT_EQ(UrlEncodeKeepUnreserved("\\中 a_~"), "%5C%E4%B8%AD%20a%5F%7E");
}

// A stored address is hex followed by kEndpointCheckLength check characters; the decoded address
// comes back only when all of it reads and the key matches, otherwise the result is empty.
TEST(EndpointAddressTest, StoredFormsDecodeOnlyWhenWholeAndUnderTheirKey) {
    const std::string address = "https://update.example.com/api/list?x=1";
    const std::string stored = testing::EncipherEndpointAddress(address);
    std::string damagedTail = stored;
    // Swapping between '0' and '1' always changes the last character, whatever it was.
    damagedTail.back() = damagedTail.back() == '0' ? '1' : '0';
    std::string damagedBody = stored;
    // 'G' is not a hex digit, so the body no longer reads.
    damagedBody[3] = 'G';
    std::string controlByte = stored;
    controlByte.replace(0, 2, "A7");  // masks to 0x00

    struct Case {
        const char* name;
        std::string stored, key, expected;
    };
    const Case cases[] = {
        {"worked example", stored, kEndpointKey, address},
        {"lower-case hex reads too",
         [&] {
             // Only the part before the check is lowered; the check characters stay as stored.
             std::string lower = stored.substr(0, stored.size() - kEndpointCheckLength);
             for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             return lower + stored.substr(stored.size() - kEndpointCheckLength);
         }(),
         kEndpointKey, address},
        {"damaged tail", damagedTail, kEndpointKey, ""},
        {"damaged body", damagedBody, kEndpointKey, ""},
        {"odd body", stored.substr(1), kEndpointKey, ""},
        {"control byte", controlByte, kEndpointKey, ""},
        {"wrong key", stored, "another key", ""},
        {"too short", "ABC", kEndpointKey, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeEndpointAddress(c.stored, c.key), c.expected) << c.name;
}

// An empty setting falls back to the built-in stored form, a plain address in the setting is used
// as given, and a setting in stored form is decoded.
TEST(EndpointAddressTest, BuiltInAddressesDecodeAndSettingsPointElsewhere) {
    EXPECT_EQ(ResolveEndpoint("", kStoredUpdateListEndpoint),
              "https://update.vantorel.com/api/v1/update/list");
    EXPECT_EQ(ResolveEndpoint("", kStoredReleaseNotesEndpoint),
              "https://update.vantorel.com/api/v1/update/notes");
    EXPECT_EQ(ResolveEndpoint("https://127.0.0.1:8443/list", kStoredUpdateListEndpoint),
              "https://127.0.0.1:8443/list");
    const std::string stored = testing::EncipherEndpointAddress("http://127.0.0.1:9/x");
    EXPECT_EQ(ResolveEndpoint(stored, kStoredUpdateListEndpoint), "http://127.0.0.1:9/x");

    // The settings are global to the process, so they are copied first and put back at the end for
    // the tests that follow.
    platform::Settings saved = platform::GetSettings();
    platform::MutableSettings().update_list_url = "https://127.0.0.1:1/l";
    platform::MutableSettings().update_notes_url = "";
    EXPECT_EQ(UpdateListEndpointAddress(), "https://127.0.0.1:1/l");
    EXPECT_EQ(ReleaseNotesEndpointAddress(), "https://update.vantorel.com/api/v1/update/notes");
    platform::MutableSettings() = saved;
}

}  // namespace
}  // namespace updater
