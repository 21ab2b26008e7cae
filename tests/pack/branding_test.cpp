// Branding's text formats where the command line cannot reach them: manifests in the shapes a
// stub may bring, and version texts that are not UTF-8. brand_cli.py checks the rest from the
// outside, with icoutils, pefile and Windows as the readers.
#include "pack.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

const std::string HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const std::string OPEN =
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">";
const std::string COMPACT = "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security>"
                            "<requestedPrivileges><requestedExecutionLevel level=\"asInvoker\" "
                            "uiAccess=\"false\"/></requestedPrivileges></security></trustInfo>";

// The block on lines of its own, each indented by `indent` per level and ended by `newline`.
std::string LineBlock(const std::string& indent, const std::string& newline,
                      const std::string& level = "asInvoker") {
    const std::string lines[] = {"<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">",
                                 "<security>",
                                 "<requestedPrivileges>",
                                 "<requestedExecutionLevel level=\"" + level +
                                     "\" uiAccess=\"false\"/>",
                                 "</requestedPrivileges>",
                                 "</security>",
                                 "</trustInfo>"};
    const int depths[] = {1, 2, 3, 4, 3, 2, 1};
    std::string block;
    for (int i = 0; i < 7; ++i) {
        for (int d = 0; d < depths[i]; ++d)
            block += indent;
        block += lines[i] + newline;
    }
    return block;
}

struct ManifestCase {
    const char* what;
    std::string manifest;
    std::string expected;
};

TEST(ExecutionLevel, GoesIntoTheManifestInItsOwnManner) {
    const std::string identity = "<assemblyIdentity name=\"A\" type=\"win32\"/>";
    const std::string oldTrust = "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security>"
                                 "<requestedPrivileges><requestedExecutionLevel "
                                 "level=\"requireAdministrator\"/></requestedPrivileges>"
                                 "</security></trustInfo>";
    const ManifestCase cases[] = {
        {"four spaces, LF", HEAD + OPEN + "\n    " + identity + "\n</assembly>\n",
         HEAD + OPEN + "\n    " + identity + "\n" + LineBlock("    ", "\n") + "</assembly>\n"},
        {"tabs, CR LF, indented end tag", HEAD + OPEN + "\r\n\t" + identity + "\r\n  </assembly>",
         HEAD + OPEN + "\r\n\t" + identity + "\r\n" + LineBlock("\t", "\r\n") + "  </assembly>"},
        {"one line", OPEN + identity + "</assembly>", OPEN + identity + COMPACT + "</assembly>"},
        {"end tag behind the last child", OPEN + "\n  " + identity + "</assembly>",
         OPEN + "\n  " + identity + "\n" + LineBlock("  ", "\n") + "</assembly>"},
        {"a byte order mark, kept", "\xEF\xBB\xBF" + OPEN + identity + "</assembly>",
         "\xEF\xBB\xBF" + OPEN + identity + COMPACT + "</assembly>"},
        {"a trustInfo on its lines, replaced there",
         OPEN + "\n  " + oldTrust + "\n  " + identity + "\n</assembly>",
         OPEN + "\n" + LineBlock("  ", "\n") + "  " + identity + "\n</assembly>"},
        {"a trustInfo within a line, replaced there", OPEN + identity + oldTrust + "</assembly>",
         OPEN + identity + COMPACT + "</assembly>"},
        {"two, the second dropped with its line",
         OPEN + "\n  " + oldTrust + "\n  " + identity + "\n  " + oldTrust + "\n</assembly>",
         OPEN + "\n" + LineBlock("  ", "\n") + "  " + identity + "\n</assembly>"},
        {"a prefixed, empty trustInfo",
         OPEN + "<v2:trustInfo xmlns:v2=\"urn:schemas-microsoft-com:asm.v2\"/>" + identity +
             "</assembly>",
         OPEN + COMPACT + identity + "</assembly>"},
        {"markup the edit must not take for the end",
         HEAD + "<!-- </assembly> -->" + OPEN +
             "<description a=\"x>y\"><![CDATA[</assembly>]]>"
             "</description><?note </assembly>?></assembly>",
         HEAD + "<!-- </assembly> -->" + OPEN +
             "<description a=\"x>y\"><![CDATA[</assembly>]]>"
             "</description><?note </assembly>?>" +
             COMPACT + "</assembly>"},
        {"a prefixed root",
         "<m:assembly xmlns:m=\"urn:schemas-microsoft-com:asm.v1\">\n"
         "</m:assembly>",
         "<m:assembly xmlns:m=\"urn:schemas-microsoft-com:asm.v1\">\n" + LineBlock("    ", "\n") +
             "</m:assembly>"},
    };
    for (const ManifestCase& c : cases) {
        Bytes result;
        std::string error;
        ASSERT_TRUE(
            AddExecutionLevel(BytesOf(c.manifest), ExecutionLevel::asInvoker, &result, &error))
            << c.what << ": " << error;
        EXPECT_EQ(std::string(result.begin(), result.end()), c.expected) << c.what;
        // Done again, the block replaces itself.
        Bytes again;
        ASSERT_TRUE(AddExecutionLevel(result, ExecutionLevel::asInvoker, &again, &error)) << c.what;
        EXPECT_EQ(again, result) << c.what << ": again";
    }
}

TEST(ExecutionLevel, RefusesManifestsItCannotEdit) {
    const struct {
        std::string manifest;
        const char* error;
    } cases[] = {
        {std::string("\xFF\xFE<\0a\0", 6), "the stub's manifest is UTF-16 text"},
        {OPEN + "<x>", "the stub's manifest is not well-formed XML (<x> is never closed)"},
        {OPEN + "</x></assembly>", "(</x> closes no open <x>)"},
        {"<application></application>", "the stub's manifest has no assembly element at its root"},
        {"<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"/>", "is an empty assembly element"},
        {OPEN + "</assembly>text", "holds text outside its root element"},
        {OPEN + "</assembly><assembly></assembly>", "(a second root element)"},
        {"<!DOCTYPE assembly [<!ENTITY e \"x\">]>" + OPEN + "</assembly>",
         "has a document type declaration"},
        {OPEN + "<!-- unended", "has a comment without its end"},
        {OPEN + "<x a=\"unended></assembly>", "(a tag without its end)"},
        {"", "the stub's manifest has no root element"},
    };
    for (const auto& c : cases) {
        Bytes result;
        std::string error;
        EXPECT_FALSE(
            AddExecutionLevel(BytesOf(c.manifest), ExecutionLevel::asInvoker, &result, &error))
            << c.manifest;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.manifest << ": " << error;
    }
}

TEST(VersionResource, TakesOnlyUtf8Text) {
    const struct {
        const char* text;
        bool taken;
    } cases[] = {
        {"plain", true},
        {"\xC2\xA9 \xE7\x81\xAF \xF0\x9F\x95\xAF", true}, // two, three and four bytes
        {"\xC0\xAF", false},                              // an overlong "/"
        {"\xE0\x80\xAF", false},                          // the same in three bytes
        {"\xED\xA0\xBD", false},                          // a surrogate, encoded alone
        {"\xF4\x90\x80\x80", false},                      // past U+10FFFF
        {"\xE7\x81", false},                              // cut short
        {"\xA9", false},                                  // a continuation byte alone
        {"caf\xE9", false},                               // Latin-1
    };
    for (const auto& c : cases) {
        Bytes resource;
        std::string error;
        EXPECT_EQ(MakeVersionResource({{"Comments", c.text}}, &resource, &error), c.taken)
            << c.text << ": " << error;
        if (!c.taken) {
            EXPECT_EQ(error, "version string \"Comments\": not UTF-8 text");
        }
    }
}

} // namespace
