// Branding's formats: .ico files read, version resources (VS_VERSIONINFO) laid out and written,
// and the manifest's trustInfo block put in. Where they land in the stub's resources is
// stub_resources.cpp's business.
#include "byte_order.h"
#include "pack.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

void PadTo4(Bytes& bytes) {
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
}

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

// ---------------------------------------------------------------------------------------------
// .ico files.

constexpr std::size_t ICON_HEADER_SIZE = 6;
constexpr std::size_t ICON_ENTRY_SIZE = 16;
constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// BITMAPINFOHEADER, BITMAPV4HEADER and BITMAPV5HEADER: the DIB headers an icon image may start
// with.
constexpr std::array<std::uint32_t, 3> DIB_HEADER_SIZES = {40, 108, 124};

bool IsImage(const Bytes& data) {
    if (data.size() >= PNG_SIGNATURE.size() &&
        std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), data.begin()))
        return true;
    if (data.size() < 4)
        return false;
    const std::uint32_t headerSize = Get32(data, 0);
    return std::find(DIB_HEADER_SIZES.begin(), DIB_HEADER_SIZES.end(), headerSize) !=
               DIB_HEADER_SIZES.end() &&
           data.size() >= headerSize;
}

// ---------------------------------------------------------------------------------------------
// Version resources.

// A node of the version resource: every structure of it (VS_VERSIONINFO, StringFileInfo,
// StringTable, String, VarFileInfo, Var) is a length, a value length, a type, a key, the value
// and the children, each of the last three on a 32-bit boundary.
struct VersionNode {
    std::u16string key;
    std::uint16_t type; // 1 text, 0 binary
    Bytes value;
    std::uint16_t valueLength; // in bytes, or in 16-bit words for a String
    std::vector<VersionNode> children;
};

constexpr std::uint16_t VERSION_BINARY = 0;
constexpr std::uint16_t VERSION_TEXT = 1;
constexpr std::uint32_t FIXED_SIGNATURE = 0xFEEF04BD;
constexpr std::uint32_t FIXED_STRUCTURE_VERSION = 0x00010000;
constexpr std::uint32_t FIXED_FLAGS_MASK = 0x3F; // every VS_FF_ flag defined
constexpr std::uint32_t OS_NT_WINDOWS32 = 0x00040004;
constexpr std::uint32_t FILE_TYPE_APP = 1;
constexpr std::uint32_t LANGUAGE_US_ENGLISH = 0x0409;
constexpr std::uint32_t CODE_PAGE_UNICODE = 1200;
constexpr std::size_t LARGEST_VERSION_RESOURCE = 0xFFFF;

// The node's bytes at the end of `out`, which ends on a 32-bit boundary; its length field
// excludes the padding behind it, as the format has it.
void WriteVersionNode(const VersionNode& node, Bytes& out) {
    const std::size_t start = out.size();
    Put16(out, 0); // the length, filled in below
    Put16(out, node.valueLength);
    Put16(out, node.type);
    for (const char16_t unit : node.key)
        Put16(out, unit);
    Put16(out, 0);
    PadTo4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) {
        PadTo4(out);
        WriteVersionNode(child, out);
    }
    const std::size_t length = out.size() - start;
    out[start] = static_cast<std::uint8_t>(length);
    out[start + 1] = static_cast<std::uint8_t>(length >> 8);
}

VersionNode TextNode(const std::u16string& key, std::vector<VersionNode> children) {
    return {key, VERSION_TEXT, {}, 0, std::move(children)};
}

VersionNode StringNode(const std::u16string& key, const std::u16string& value) {
    VersionNode node{key, VERSION_TEXT, {}, static_cast<std::uint16_t>(value.size() + 1), {}};
    for (const char16_t unit : value)
        Put16(node.value, unit);
    Put16(node.value, 0);
    return node;
}

bool EqualIgnoringAsciiCase(const std::string& first, const std::string& second) {
    return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                      [](unsigned char a, unsigned char b) {
                          return (a >= 'A' && a <= 'Z' ? a + 32 : a) ==
                                 (b >= 'A' && b <= 'Z' ? b + 32 : b);
                      });
}

// The version number of `text`: one to four decimal numbers of 0 to 65535 separated by dots.
bool ParseVersionNumber(const std::string& text, std::array<std::uint16_t, 4>* parts) {
    parts->fill(0);
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        std::uint32_t number = 0;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && number <= 0xFFFF) {
            number = number * 10 + static_cast<std::uint32_t>(text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || number > 0xFFFF || count == 4)
            return false;
        (*parts)[count++] = static_cast<std::uint16_t>(number);
        if (at == text.size())
            return true;
        if (text[at++] != '.')
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Manifests.

// The places in a manifest that the execution level needs: its root element, that element's
// children named trustInfo, and where its first child begins.
struct ManifestPlaces {
    std::size_t rootBegin = 0;          // where the root's start tag begins
    std::size_t rootEnd = 0;            // where the root's end tag begins
    std::size_t firstChild = 0;         // where the root's first child element begins, or 0
    std::vector<std::size_t> trustInfo; // pairs: [begin, end) of each trustInfo child
};

std::string LocalName(const std::string& name) {
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool IsNameCharacter(char c) {
    return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '>' && c != '/' && c != '=';
}

// Follows the manifest's markup: tags with their quoted attributes, comments, processing
// instructions, CDATA sections and a document type declaration (without an internal subset).
bool FindManifestPlaces(const std::string& text, ManifestPlaces* places, std::string* error) {
    const auto fail = [&](const std::string& why) {
        *error = "the stub's manifest " + why;
        return false;
    };
    const auto skipTo = [&](std::size_t& at, const char* end) {
        const std::size_t found = text.find(end, at);
        if (found == std::string::npos)
            return false;
        at = found + std::char_traits<char>::length(end);
        return true;
    };
    std::vector<std::string> open;
    bool rootSeen = false;
    std::size_t childBegin = 0;
    const std::size_t byteOrderMark = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (std::size_t at = byteOrderMark; at < text.size();) {
        if (text[at] != '<') {
            const bool blank =
                text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n';
            if (open.empty() && !blank)
                return fail("holds text outside its root element");
            ++at;
            continue;
        }
        const std::size_t begin = at;
        if (text.compare(at, 2, "<?") == 0) {
            if (!skipTo(at, "?>"))
                return fail("has a processing instruction without its end");
        } else if (text.compare(at, 4, "<!--") == 0) {
            if (!skipTo(at, "-->"))
                return fail("has a comment without its end");
        } else if (text.compare(at, 9, "<![CDATA[") == 0) {
            if (!skipTo(at, "]]>"))
                return fail("has a CDATA section without its end");
        } else if (text.compare(at, 2, "<!") == 0) {
            const std::size_t end = text.find_first_of("[>", at);
            if (end == std::string::npos || text[end] == '[')
                return fail("has a document type declaration this packer does not follow");
            at = end + 1;
        } else {
            const bool closing = text.compare(at, 2, "</") == 0;
            at += closing ? 2 : 1;
            const std::size_t nameBegin = at;
            while (at < text.size() && IsNameCharacter(text[at]))
                ++at;
            const std::string name = text.substr(nameBegin, at - nameBegin);
            if (name.empty())
                return fail("is not well-formed XML (a tag without a name)");
            char quote = 0;
            while (at < text.size() && (quote != 0 || text[at] != '>')) {
                if (quote == 0 && (text[at] == '"' || text[at] == '\''))
                    quote = text[at];
                else if (text[at] == quote)
                    quote = 0;
                ++at;
            }
            if (at == text.size())
                return fail("is not well-formed XML (a tag without its end)");
            const bool empty = !closing && text[at - 1] == '/';
            ++at;
            if (closing) {
                if (open.empty() || open.back() != name)
                    return fail("is not well-formed XML (</" + name + "> closes no open <" + name +
                                ">)");
                open.pop_back();
                if (open.empty())
                    places->rootEnd = begin;
                else if (open.size() == 1 && LocalName(name) == "trustInfo")
                    places->trustInfo.insert(places->trustInfo.end(), {childBegin, at});
                continue;
            }
            if (open.empty()) {
                if (rootSeen)
                    return fail("is not well-formed XML (a second root element)");
                rootSeen = true;
                places->rootBegin = begin;
                if (LocalName(name) != "assembly")
                    return fail("has no assembly element at its root");
                if (empty)
                    return fail("is an empty assembly element");
            } else if (open.size() == 1) {
                childBegin = begin;
                if (places->firstChild == 0)
                    places->firstChild = begin;
                if (empty && LocalName(name) == "trustInfo")
                    places->trustInfo.insert(places->trustInfo.end(), {begin, at});
            }
            if (!empty)
                open.push_back(name);
        }
    }
    if (!rootSeen)
        return fail("has no root element");
    if (!open.empty())
        return fail("is not well-formed XML (<" + open.back() + "> is never closed)");
    return true;
}

// Whether only spaces and tabs come between the start of its line and `at`.
bool StartsLine(const std::string& text, std::size_t at) {
    while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t'))
        --at;
    return at == 0 || text[at - 1] == '\n';
}

// The start of the line that holds `at`.
std::size_t LineStart(const std::string& text, std::size_t at) {
    while (at > 0 && text[at - 1] != '\n')
        --at;
    return at;
}

// Past the line end that follows `at` when only spaces and tabs come between; else npos.
std::size_t LineEnd(const std::string& text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at < text.size() && text[at] == '\r')
        ++at;
    return at < text.size() && text[at] == '\n' ? at + 1 : std::string::npos;
}

// UTF-8 to UTF-16, for the version details; false for anything that is not UTF-8 (overlong
// forms, surrogates, values past U+10FFFF, cut-off sequences).
bool Utf8ToUtf16(const std::string& text, std::u16string* result) {
    result->clear();
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
        if (length == 0 || at + length > text.size())
            return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            return false;
        if (code >= 0x10000) {
            result->push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            result->push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            result->push_back(static_cast<char16_t>(code));
        }
        at += length;
    }
    return true;
}

} // namespace

bool ReadIconFile(const Bytes& file, std::vector<IconImage>* images, std::string* error) {
    images->clear();
    if (file.size() > LARGEST_ICON_FILE) {
        *error = "an icon file of " + std::to_string(file.size()) + " bytes, more than the " +
                 std::to_string(LARGEST_ICON_FILE) + " an installer's icon may take";
        return false;
    }
    if (file.size() < ICON_HEADER_SIZE) {
        *error = "cut short: " + std::to_string(file.size()) +
                 " bytes, less than an icon file's 6-byte header";
        return false;
    }
    const std::uint32_t reserved = Get16(file, 0);
    const std::uint32_t type = Get16(file, 2);
    const std::uint32_t count = Get16(file, 4);
    if (reserved != 0 || type != 1) {
        *error = "not an icon file: its header has reserved " + std::to_string(reserved) +
                 " and type " + std::to_string(type) + " where an icon has 0 and 1" +
                 (reserved == 0 && type == 2 ? " (type 2 is a cursor)" : "");
        return false;
    }
    if (count == 0) {
        *error = "an icon file without images";
        return false;
    }
    const std::size_t directoryEnd = ICON_HEADER_SIZE + ICON_ENTRY_SIZE * count;
    if (directoryEnd > file.size()) {
        *error = "cut short: its directory of " + std::to_string(count) + " images takes " +
                 std::to_string(directoryEnd) + " bytes, the file has " +
                 std::to_string(file.size());
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = ICON_HEADER_SIZE + ICON_ENTRY_SIZE * i;
        const std::uint32_t size = Get32(file, entry + 8);
        const std::uint32_t offset = Get32(file, entry + 12);
        const std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        if (size == 0) {
            *error = which + " is empty";
            return false;
        }
        if (offset < directoryEnd) {
            *error = which + " starts at " + std::to_string(offset) +
                     ", inside the icon file's header and directory";
            return false;
        }
        if (std::uint64_t{offset} + size > file.size()) {
            *error = which + " (" + std::to_string(size) + " bytes at " + std::to_string(offset) +
                     ") reaches past the end of the file (" + std::to_string(file.size()) +
                     " bytes)";
            return false;
        }
        IconImage image;
        image.width = file[entry];
        image.height = file[entry + 1];
        image.colourCount = file[entry + 2];
        image.reserved = file[entry + 3];
        image.planes = static_cast<std::uint16_t>(Get16(file, entry + 4));
        image.bitCount = static_cast<std::uint16_t>(Get16(file, entry + 6));
        image.data.assign(file.begin() + offset, file.begin() + offset + size);
        if (!IsImage(image.data)) {
            *error = which + " is neither a PNG image nor a bitmap (DIB)";
            return false;
        }
        images->push_back(std::move(image));
    }
    return true;
}

bool MakeVersionResource(const std::vector<VersionString>& strings, Bytes* resource,
                         std::string* error) {
    resource->clear();
    if (strings.empty()) {
        *error = "no version details";
        return false;
    }
    std::vector<VersionString> sorted = strings;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const VersionString& a, const VersionString& b) { return a.key < b.key; });

    std::array<std::uint16_t, 4> fileVersion{};
    std::array<std::uint16_t, 4> productVersion{};
    bool hasFileVersion = false;
    bool hasProductVersion = false;
    std::vector<VersionNode> table;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const VersionString& string = sorted[i];
        std::u16string key;
        std::u16string value;
        if (string.key.empty()) {
            *error = "a version string without a key (" + Quoted("=" + string.value) + ")";
            return false;
        }
        if (!Utf8ToUtf16(string.key, &key) || !Utf8ToUtf16(string.value, &value)) {
            *error = "version string " + Quoted(string.key) + ": not UTF-8 text";
            return false;
        }
        if (key.find(u'\0') != std::u16string::npos || value.find(u'\0') != std::u16string::npos) {
            *error = "version string " + Quoted(string.key) + ": holds a NUL character";
            return false;
        }
        for (std::size_t j = 0; j < i; ++j)
            if (EqualIgnoringAsciiCase(sorted[j].key, string.key)) {
                *error = "version string " + Quoted(string.key) + " is given twice" +
                         (sorted[j].key == string.key ? "" : " (as " + Quoted(sorted[j].key) + ")");
                return false;
            }
        const bool isFile = EqualIgnoringAsciiCase(string.key, "FileVersion");
        const bool isProduct = EqualIgnoringAsciiCase(string.key, "ProductVersion");
        if ((isFile || isProduct) &&
            !ParseVersionNumber(string.value, isFile ? &fileVersion : &productVersion)) {
            *error = string.key + " " + Quoted(string.value) +
                     ": not one to four numbers from 0 to 65535 separated by dots, such as "
                     "\"1.2.3\" or \"1.2.3.4\"";
            return false;
        }
        hasFileVersion = hasFileVersion || isFile;
        hasProductVersion = hasProductVersion || isProduct;
        table.push_back(StringNode(key, value));
    }
    if (!hasFileVersion)
        fileVersion = productVersion;
    if (!hasProductVersion)
        productVersion = fileVersion;

    Bytes fixed;
    for (const std::uint32_t field :
         {FIXED_SIGNATURE, FIXED_STRUCTURE_VERSION,
          std::uint32_t{fileVersion[0]} << 16 | fileVersion[1],
          std::uint32_t{fileVersion[2]} << 16 | fileVersion[3],
          std::uint32_t{productVersion[0]} << 16 | productVersion[1],
          std::uint32_t{productVersion[2]} << 16 | productVersion[3], FIXED_FLAGS_MASK,
          std::uint32_t{0}, OS_NT_WINDOWS32, FILE_TYPE_APP, std::uint32_t{0}, std::uint32_t{0},
          std::uint32_t{0}})
        Put32(fixed, field);
    Bytes translation;
    Put16(translation, LANGUAGE_US_ENGLISH);
    Put16(translation, CODE_PAGE_UNICODE);

    const VersionNode root{
        u"VS_VERSION_INFO",
        VERSION_BINARY,
        fixed,
        static_cast<std::uint16_t>(fixed.size()),
        {TextNode(u"StringFileInfo", {TextNode(u"040904B0", std::move(table))}),
         TextNode(u"VarFileInfo", {VersionNode{u"Translation",
                                               VERSION_BINARY,
                                               translation,
                                               static_cast<std::uint16_t>(translation.size()),
                                               {}}})}};
    // Every length field is 16 bits: the whole is written into a wider buffer first and
    // refused when it outgrows them.
    Bytes written;
    WriteVersionNode(root, written);
    if (written.size() > LARGEST_VERSION_RESOURCE) {
        *error = "the version details take " + std::to_string(written.size()) +
                 " bytes, more than the 65535 a version resource holds";
        return false;
    }
    *resource = std::move(written);
    return true;
}

const char* ExecutionLevelName(ExecutionLevel level) {
    switch (level) {
    case ExecutionLevel::asInvoker:
        return "asInvoker";
    case ExecutionLevel::highestAvailable:
        return "highestAvailable";
    case ExecutionLevel::requireAdministrator:
        return "requireAdministrator";
    case ExecutionLevel::unchanged:
        break;
    }
    return "";
}

bool ParseExecutionLevel(const std::string& name, ExecutionLevel* level) {
    for (const ExecutionLevel candidate :
         {ExecutionLevel::asInvoker, ExecutionLevel::highestAvailable,
          ExecutionLevel::requireAdministrator})
        if (name == ExecutionLevelName(candidate)) {
            *level = candidate;
            return true;
        }
    return false;
}

bool AddExecutionLevel(const Bytes& manifest, ExecutionLevel level, Bytes* result,
                       std::string* error) {
    result->clear();
    if (manifest.size() >= 2 && ((manifest[0] == 0xFF && manifest[1] == 0xFE) ||
                                 (manifest[0] == 0xFE && manifest[1] == 0xFF))) {
        *error = "the stub's manifest is UTF-16 text; only a UTF-8 manifest takes an execution "
                 "level";
        return false;
    }
    const std::string text(manifest.begin(), manifest.end());
    ManifestPlaces places;
    if (!FindManifestPlaces(text, &places, error))
        return false;

    // The block in the manifest's own manner: its line ends, and the indentation of the
    // root's first child; on lines of its own where the manifest has lines, else in one line.
    const std::string newline = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::string indent = "    ";
    if (places.firstChild != 0 && StartsLine(text, places.firstChild))
        indent = text.substr(LineStart(text, places.firstChild),
                             places.firstChild - LineStart(text, places.firstChild));
    const std::string lines[] = {"<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">",
                                 "<security>",
                                 "<requestedPrivileges>",
                                 std::string("<requestedExecutionLevel level=\"") +
                                     ExecutionLevelName(level) + "\" uiAccess=\"false\"/>",
                                 "</requestedPrivileges>",
                                 "</security>",
                                 "</trustInfo>"};
    const int depths[] = {1, 2, 3, 4, 3, 2, 1};
    std::string lineBlock;
    std::string compactBlock;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        for (int d = 0; d < depths[i]; ++d)
            lineBlock += indent;
        lineBlock += lines[i] + newline;
        compactBlock += lines[i];
    }

    // A trustInfo already there gives way to the block in its place, and any further one is
    // dropped, with the lines they had to themselves; without one the block ends the assembly.
    std::string edited;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < places.trustInfo.size(); i += 2) {
        std::size_t begin = places.trustInfo[i];
        std::size_t end = places.trustInfo[i + 1];
        const bool ownLines = StartsLine(text, begin) && LineEnd(text, end) != std::string::npos;
        if (ownLines) {
            begin = LineStart(text, begin);
            end = LineEnd(text, end);
        }
        edited += text.substr(kept, begin - kept);
        if (i == 0)
            edited += ownLines ? lineBlock : compactBlock;
        kept = end;
    }
    if (places.trustInfo.empty()) {
        const std::size_t end = places.rootEnd;
        if (StartsLine(text, end)) {
            edited = text.substr(0, LineStart(text, end)) + lineBlock;
            kept = LineStart(text, end);
        } else {
            const bool hasLines = text.find('\n', places.rootBegin) < end;
            edited = text.substr(0, end) + (hasLines ? newline + lineBlock : compactBlock);
            kept = end;
        }
    }
    edited += text.substr(kept);
    result->assign(edited.begin(), edited.end());
    return true;
}
