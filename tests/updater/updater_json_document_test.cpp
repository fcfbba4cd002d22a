// Reading server answers by member paths.
#include "updater/updater_json_document.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

// Dots and brackets split a path into bracketed parts, names quoted and integers bare; blank or
// dot-only paths give nothing, and existing quotes are replaced by single quotes.
TEST(UpdaterJsonDocumentTest, PathsSplitIntoQuotedParts) {
    const std::pair<const char*, const char*> cases[] = {
        {"list[3].url", "['list'][3]['url']"},
        {"", ""},
        {"   ", ""},
        {".", ""},
        {"['a.b']", "['a.b']"},
        {"state", "['state']"},
        {"a.\"b\".c", "['a']['b']['c']"},
        {"x[-1]", "['x'][-1]"},
    };
    for (const auto& [path, form] : cases) EXPECT_EQ(UpdaterJsonDocument::SplitPath(path), form) << path;

    // Only integer text without a leading zero or plus sign becomes an index; anything else,
    // including "1.5" in brackets, is quoted as a name.
    const std::pair<const char*, const char*> parts[] = {
        {"0", "[0]"},         {"-1", "[-1]"},   {"007", "['007']"},
        {"[1.5]", "['1.5']"}, {"'a'", "['a']"}, {"+5", "['+5']"},
    };
    for (const auto& [part, quoted] : parts) EXPECT_EQ(UpdaterJsonDocument::QuotePath(part), quoted) << part;
    // Surrounding spaces are allowed, but empty text and a twenty-digit value out of integer range
    // are not integers.
    EXPECT_TRUE(UpdaterJsonDocument::IsIntegerText(" 12 "));
    EXPECT_FALSE(UpdaterJsonDocument::IsIntegerText(""));
    EXPECT_FALSE(UpdaterJsonDocument::IsIntegerText("99999999999999999999"));
}

// Text reads unquoted unless the second argument asks for its JSON form; missing members read as
// empty text and non-arrays count 0.
TEST(UpdaterJsonDocumentTest, AnswersAreReadAsDataNeverAsScript) {
    UpdaterJsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"state":1,"msg":"a\nb","list":[{"url":"u0","n":0},{"url":"u1"},{}],"a.b":7})"));
    EXPECT_EQ(doc.GetText("list[1].url"), "u1");
    EXPECT_EQ(doc.GetText("msg"), "a\nb");
    EXPECT_EQ(doc.GetText("msg", true), R"("a\nb")");
    EXPECT_EQ(doc.GetText("list[0].n"), "") << "the number 0 reads as the empty text";
    EXPECT_EQ(doc.GetText("['a.b']"), "7");
    EXPECT_EQ(doc.GetText("missing.deeper"), "");
    EXPECT_EQ(doc.GetCount("list"), 3);
    EXPECT_EQ(doc.GetCount("list[2]"), 0);
    EXPECT_EQ(doc.GetCount("state"), 0);
    EXPECT_EQ(doc.GetObject("state").ToText(), "1");
    EXPECT_EQ(doc.GetObject("list[0]").ToText(), R"({"url":"u0","n":0})");

    EXPECT_TRUE(doc.Parse("[]"));
    UpdaterJsonDocument scalar;
    // A bare scalar is refused as a document, though its text is still kept and returned by
    // ToText.
    EXPECT_FALSE(scalar.Parse("0"));
    EXPECT_EQ(scalar.ToText(), "0");
    for (const char* notData :
         {"", "null", "<html>500</html>", "{state:0}", "(function(){return {}})()", R"({"a":1} trailing)"}) {
        UpdaterJsonDocument d;
        EXPECT_FALSE(d.Parse(notData)) << notData;
        EXPECT_EQ(d.GetCount("list"), 0);
    }
}

}  // namespace
}  // namespace updater
