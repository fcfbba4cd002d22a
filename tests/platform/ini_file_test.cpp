/*
 * Tests the INI helpers. SetIniValue rewrites text to set one key, or returns nullopt when the
 * section, key or value cannot form a single line. FindIniValue reads a value back, matching
 * section and key without case and trimming and unquoting the value. ReadIniValue and
 * WriteIniValue do the same on a file on disk. The table cases check that a set touches only the
 * one line and keeps line endings, comments, the byte order mark and other sections. The file test
 * checks creation, in-place editing, and that a failed write leaves no file behind.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// One table row: name labels the instantiated test, before is the input text, and after is the
// exact text expected once section/key is set to value.
struct SetCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// Gives gtest the case name to print when a parameter is reported, instead of a byte dump of the
// struct.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

// Every case sets SoftName/Name the way the client does; only the one line may change.
class IniSetTest : public ::testing::TestWithParam<SetCase> {};

// Each case compares the whole output text and also reads the key back, so the exact bytes and the
// value seen by a reader are both checked.
TEST_P(IniSetTest, ChangesOnlyTheOneLine) {
    const SetCase& c = GetParam();
    // SetIniValue works on text only, and nullopt means a refusal (see
    // RefusesWhatCannotBeOneLine), so every table case must yield a value.
    const std::optional<std::string> out = platform::SetIniValue(c.before, c.section, c.key, c.value);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.after);
    EXPECT_EQ(platform::FindIniValue(*out, c.section, c.key), std::string(c.value));
}

// A new section takes the file's line ending: CRLF in OtherSectionsAndCommentsKept, LF for an
// empty file. A missing key goes after the section's last entry, before blank and comment lines. A
// header without a line end gets one, and only the first of two same-named sections changes. The
// lambda names each instantiation after SetCase::name.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniSetTest,
    ::testing::Values(
        SetCase{"EmptyFile", "", "SoftName", "Name", "VantorelClient", "[SoftName]\nName=VantorelClient\n"},
        SetCase{"OtherSectionsAndCommentsKept",
                "; 更新设置\r\n[Server]\r\nHost = up.example.org ; main\r\n\r\n# note\r\n[Other]\r\nA=1",
                "SoftName", "Name", "VantorelClient",
                "; 更新设置\r\n[Server]\r\nHost = up.example.org ; main\r\n\r\n# note\r\n[Other]\r\nA=1\r\n"
                "[SoftName]\r\nName=VantorelClient\r\n"},
        SetCase{"ExistingKeyReplacedInPlace",
                "[SoftName]\nVersion=2\nName=Old.exe\n;Name=commented\n[Tail]\nName=keep\n", "SoftName",
                "Name", "VantorelClient",
                "[SoftName]\nVersion=2\nName=VantorelClient\n;Name=commented\n[Tail]\nName=keep\n"},
        SetCase{"SectionAndKeyMatchedWithoutCase", "[Head]\nx=1\n[ softname ]\r\n  NAME = \"Old\"  \r\n",
                "SoftName", "Name", "VantorelClient", "[Head]\nx=1\n[ softname ]\r\nName=VantorelClient\r\n"},
        SetCase{"MissingKeyAddedAfterTheSectionsLastEntry",
                "[SoftName]\nVersion=2\n\n; trailing comment\n[Next]\nB=2\n", "SoftName", "Name",
                "VantorelClient",
                "[SoftName]\nVersion=2\nName=VantorelClient\n\n; trailing comment\n[Next]\nB=2\n"},
        SetCase{"HeaderWithoutLineEndAtTheEnd", "[SoftName]", "SoftName", "Name", "VantorelClient",
                "[SoftName]\nName=VantorelClient\n"},
        SetCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[SoftName]\nName=a\n", "SoftName", "Name", "VantorelClient",
                "\xEF\xBB\xBF[SoftName]\nName=VantorelClient\n"},
        SetCase{"FirstOfTwoSameSectionsWins", "[SoftName]\nName=a\n[SoftName]\nName=b\n", "SoftName", "Name",
                "VantorelClient", "[SoftName]\nName=VantorelClient\n[SoftName]\nName=b\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Section "a" and key "K1" find [A] k1, so matching ignores case. Spaces around the value are
// trimmed, and double or single quotes are stripped. The commented ;k4 in [A] is no entry, so the
// k4 under [B] must not leak into A. An absent section gives nullopt.
TEST(IniFile, ReadingTrimsAndUnquotesAndMissesCleanly) {
    const std::string text = "[A]\nk1 =  spaced value  \nk2=\"quoted\"\nk3='x'\n;k4=no\n[B]\nk4=yes\n";
    EXPECT_EQ(platform::FindIniValue(text, "a", "K1"), "spaced value");
    EXPECT_EQ(platform::FindIniValue(text, "A", "k2"), "quoted");
    EXPECT_EQ(platform::FindIniValue(text, "A", "k3"), "x");
    EXPECT_EQ(platform::FindIniValue(text, "A", "k4"), std::nullopt) << "a comment is no entry";
    EXPECT_EQ(platform::FindIniValue(text, "B", "k4"), "yes");
    EXPECT_EQ(platform::FindIniValue(text, "C", "k1"), std::nullopt);
}

// Each refused input would split the line or change its meaning: a newline in the value, '=' in
// the key, an empty key, ']' in the section, or a leading ';' that turns the line into a comment.
TEST(IniFile, RefusesWhatCannotBeOneLine) {
    EXPECT_FALSE(platform::SetIniValue("", "S", "Name", "a\nb"));
    EXPECT_FALSE(platform::SetIniValue("", "S", "Na=me", "x"));
    EXPECT_FALSE(platform::SetIniValue("", "S", "", "x"));
    EXPECT_FALSE(platform::SetIniValue("", "S]x", "Name", "x"));
    EXPECT_FALSE(platform::SetIniValue("", "S", ";Name", "x"));
}

TEST(IniFile, FileIsCreatedThenEditedKeepingTheRest) {
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl itself becomes the new directory's
    // path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantorel-ini-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::string path = tmpl + "/Config.ini";
    // Reads the raw bytes in binary mode so line endings are compared exactly as written.
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    // With no file yet, a read gives nullopt rather than failing.
    EXPECT_EQ(platform::ReadIniValue(path, "SoftName", "Name"), std::nullopt) << "missing file";
    ASSERT_TRUE(platform::WriteIniValue(path, "SoftName", "Name", "VantorelClient"));
    EXPECT_EQ(read(), "[SoftName]\nName=VantorelClient\n");

    {
        // Replaces the file with CRLF lines and a lowercase section, so the edit must keep that
        // style and match the section without case.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "[Update]\r\nUrl=https://u.example\r\n[softname]\r\nName=Other\r\n";
    }
    ASSERT_TRUE(platform::WriteIniValue(path, "SoftName", "Name", "VantorelClient"));
    // Writing the same value a second time must leave the bytes unchanged, as the read below
    // checks.
    ASSERT_TRUE(platform::WriteIniValue(path, "SoftName", "Name", "VantorelClient")) << "twice: same file";
    EXPECT_EQ(read(), "[Update]\r\nUrl=https://u.example\r\n[softname]\r\nName=VantorelClient\r\n");
    EXPECT_EQ(platform::ReadIniValue(path, "SOFTNAME", "name"), "VantorelClient");

    // A folder that does not exist: nothing written, no stray file.
    EXPECT_FALSE(platform::WriteIniValue(tmpl + "/missing/Config.ini", "SoftName", "Name", "x"));
    // Exactly one entry, Config.ini, shows the failed write into a missing folder created nothing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmpl), std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(tmpl);
}

}  // namespace
