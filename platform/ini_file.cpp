/*
 * Reads and rewrites single key=value entries of INI-style text, matching section and key names
 * case-insensitively for ASCII letters only. SplitLines turns the text into byte positions, Parse
 * classifies each line, and FindSection marks the lines of the first section with the wanted name.
 * FindIniValue and SetIniValue work on strings: SetIniValue copies every byte it does not change,
 * so comments, order and the file's line endings survive. ReadIniValue and WriteIniValue wrap them
 * with file I/O, and the write replaces the file through a temporary file and a rename.
 */
#include "platform/ini_file.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Only spaces and tabs are trimmed; an all-blank string gives an empty view.
std::string_view Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Bytes outside A–Z, including UTF-8 bytes, must match exactly.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// One line of the text: its content (without the line end) and where the whole line ends.
struct Line {
    size_t begin = 0;        // first byte of the content
    size_t content_end = 0;  // one past the content, before "\r\n" or "\n"
    size_t end = 0;          // one past the line end (== content_end on an unterminated last line)
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    // A leading BOM is skipped but stays in the text, so edits that copy text.substr(0, begin)
    // keep it. Example: "a\r\nb" gives {0,1,3} and {3,4,4}; empty text gives no lines.
    size_t pos = text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        const size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            line.content_end = line.end = text.size();
        } else {
            line.content_end = (nl > pos && text[nl - 1] == '\r') ? nl - 1 : nl;
            line.end = nl + 1;
        }
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}

enum class LineKind { Blank, Comment, Section, Entry, Other };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section name or key
    std::string_view value;  // raw value of an entry (after '=', trimmed)
};

ParsedLine Parse(std::string_view content) {
    const std::string_view t = Trim(content);
    if (t.empty()) return {LineKind::Blank, {}, {}};
    // Comment markers count only at the start of the trimmed line, so "k=v ; note" is an entry
    // whose value includes "; note".
    if (t.front() == ';' || t.front() == '#') return {LineKind::Comment, {}, {}};
    if (t.front() == '[') {
        const size_t close = t.find(']');
        if (close == std::string_view::npos) return {LineKind::Other, {}, {}};
        // Anything after the first ']' is ignored: "[ Net ] x" is section "Net".
        return {LineKind::Section, Trim(t.substr(1, close - 1)), {}};
    }
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) return {LineKind::Other, {}, {}};
    // The first '=' splits, so "a = b=c" gives key "a" and value "b=c"; "=x" is an entry with an
    // empty key.
    return {LineKind::Entry, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// Only the first line break decides; text without any uses "\n".
std::string_view LineEndOf(std::string_view text) {
    const size_t nl = text.find('\n');
    if (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') return "\r\n";
    return "\n";
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Where the first section named `section` is: the index of its header line and one past its
// last line. nullopt when there is none.
struct SectionSpan {
    size_t header = 0;
    size_t end = 0;
};

std::optional<SectionSpan> FindSection(std::string_view text, const std::vector<Line>& lines,
                                       std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine p = Parse(text.substr(lines[i].begin, lines[i].content_end - lines[i].begin));
        if (p.kind != LineKind::Section || !EqualIgnoringCase(p.name, section)) continue;
        size_t j = i + 1;
        // A section runs until the next header line; comments and unparsable lines inside it
        // belong to it. Later sections with the same name are never looked at.
        while (j < lines.size() &&
               Parse(text.substr(lines[j].begin, lines[j].content_end - lines[j].begin)).kind !=
                   LineKind::Section)
            ++j;
        return SectionSpan{i, j};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
    const std::vector<Line> lines = SplitLines(text);
    const std::optional<SectionSpan> span = FindSection(text, lines, section);
    if (!span) return std::nullopt;
    // The first matching key in the section wins; an entry with an empty value gives "", not
    // nullopt.
    for (size_t i = span->header + 1; i < span->end; ++i) {
        const ParsedLine p = Parse(text.substr(lines[i].begin, lines[i].content_end - lines[i].begin));
        if (p.kind != LineKind::Entry || !EqualIgnoringCase(p.name, key)) continue;
        std::string_view v = p.value;
        // Quotes are removed only as a matching pair of the same kind: "'x'" gives x, while a lone
        // "\"" or "\"x'" is returned as written.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return std::string(v);
    }
    return std::nullopt;
}

std::optional<std::string> SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                                       std::string_view value) {
    const std::string_view k = Trim(key);
    const std::string_view s = Trim(section);
    // A key that starts with '[', ';' or '#', or contains '=', would be read back as another kind
    // of line or another key; a line break in any part, or ']' in the section, would split the new
    // line or end the header early.
    if (k.empty() || k.find('=') != std::string_view::npos || k.front() == '[' || k.front() == ';' ||
        k.front() == '#' || HasLineBreak(k) || HasLineBreak(value) || HasLineBreak(s) ||
        s.find(']') != std::string_view::npos)
        return std::nullopt;

    const std::string_view eol = LineEndOf(text);
    const std::string entry = std::string(k) + "=" + std::string(value);
    const std::vector<Line> lines = SplitLines(text);
    const std::optional<SectionSpan> span = FindSection(text, lines, s);

    std::string out;
    if (!span) {
        out = std::string(text);
        // A missing section is appended at the end. Example: empty text with section "s", key "k",
        // value "v" gives "[s]\nk=v\n".
        if (!out.empty() && out.back() != '\n') out += eol;
        out += "[" + std::string(s) + "]" + std::string(eol) + entry + std::string(eol);
        return out;
    }

    // The key's line, else the section's last entry (new keys go after it), else the header.
    size_t last_entry = span->header;
    for (size_t i = span->header + 1; i < span->end; ++i) {
        const Line& line = lines[i];
        const ParsedLine p = Parse(text.substr(line.begin, line.content_end - line.begin));
        if (p.kind != LineKind::Entry) continue;
        if (EqualIgnoringCase(p.name, k)) {
            out.reserve(text.size() + entry.size());
            out.append(text.substr(0, line.begin));
            out.append(entry);
            // Only the content is replaced; the old line end is kept.
            out.append(text.substr(line.content_end));
            return out;
        }
        last_entry = i;
    }
    // With no entries, the new one goes right after the header; blank and comment lines that
    // follow the last entry stay below the new entry.
    const Line& after = lines[last_entry];
    out.append(text.substr(0, after.end));
    // Example: "[a]\nx=1" plus y=2 gives "[a]\nx=1\ny=2\n".
    if (after.end == after.content_end) out += eol;  // the last line had no line end
    out += entry;
    out += eol;
    out.append(text.substr(after.end));
    return out;
}

std::optional<std::string> ReadIniValue(const std::string& path, std::string_view section,
                                        std::string_view key) {
    // Binary mode keeps "\r" bytes, which SplitLines strips itself; a file that cannot be opened
    // gives nullopt, as does a missing key.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return FindIniValue(text, section, key);
}

bool WriteIniValue(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value) {
    std::string text;
    std::error_code ec;
    // A missing file starts as empty text, so the write creates it holding just the new section.
    if (std::filesystem::exists(path, ec)) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return false;
    }
    const std::optional<std::string> updated = SetIniValue(text, section, key, value);
    if (!updated) return false;

    // Write beside the file, then rename over it: the old file stays whole until the new one is.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(updated->data(), static_cast<std::streamsize>(updated->size()));
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    // On failure the temporary file is removed and the original is left unchanged.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
