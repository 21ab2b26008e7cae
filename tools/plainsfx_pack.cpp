// plainsfx-pack: makes an installer from a folder or a ZIP archive.
//
//   plainsfx-pack PAYLOAD -o OUT.exe [--arch win32|win64] [--stub STUB.exe] [--allow-subfolders]
//                 [--icon FILE.ico] [VERSION DETAILS] [--execution-level LEVEL]
//   plainsfx-pack --help | --version
//
// PAYLOAD is a folder (zipped here) or a ZIP archive (taken byte for byte). The stub is
// STUB.exe, or the prebuilt stub of the architecture (win32 unless --arch says otherwise)
// beside this command: plainsfx-stub-win32.exe or plainsfx-stub-win64.exe. An installer may be
// the stub too: packing it again replaces its payload, and its stub's own icon, manifest and
// version come back before any branding is applied (pack.h, Branding).
//
// Branding: --icon takes the icon group and its images from an .ico file; the version details
// (--product-name, --product-version, --file-version, --company, --description, --copyright,
// --original-filename, and --version-string KEY=VALUE for any other key, repeatable) make a
// version resource; --execution-level asInvoker|highestAvailable|requireAdministrator puts the
// requested execution level into the manifest. Texts are UTF-8.
//
// Before anything is written the payload is read as the stub will read it; every refusal is
// printed on standard error and nothing is written (an existing OUT.exe stays as it was).
// Warnings are printed and do not stop the packing. OUT.exe is written beside itself under a
// new name and then put in place in one step.
//
// `--help` prints the usage and `--version` the project's version, both on standard output,
// wherever they stand among the arguments.
//
// Exit status: 0 when the installer was written, and after --help or --version; 1 when the
// payload or the stub was refused, a file could not be read or written, or memory ran out; 2 for
// a usage error, with the usage on standard error.
#include "pack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

void PrintUsage(std::FILE* to) {
    std::fputs("usage: plainsfx-pack PAYLOAD -o OUT.exe [--arch win32|win64] [--stub STUB.exe] "
               "[--allow-subfolders]\n"
               "                     [--icon FILE.ico] [--product-name TEXT] "
               "[--product-version N.N.N.N]\n"
               "                     [--file-version N.N.N.N] [--company TEXT] "
               "[--description TEXT] [--copyright TEXT]\n"
               "                     [--original-filename NAME] [--version-string KEY=VALUE]...\n"
               "                     [--execution-level "
               "asInvoker|highestAvailable|requireAdministrator]\n"
               "       plainsfx-pack --help | --version\n"
               "  PAYLOAD  a folder, or a ZIP archive, holding setup.exe at its top\n",
               to);
}

// The version details' options and the keys of the strings they give.
struct VersionOption {
    const char* option;
    const char* key;
};
constexpr VersionOption VERSION_OPTIONS[] = {
    {"--product-name", "ProductName"},          {"--product-version", "ProductVersion"},
    {"--file-version", "FileVersion"},          {"--company", "CompanyName"},
    {"--description", "FileDescription"},       {"--copyright", "LegalCopyright"},
    {"--original-filename", "OriginalFilename"}};

struct Options {
    std::string payload;
    std::string output;
    std::string stub;
    StubArch arch = StubArch::win32;
    bool allowSubfolders = false;
    std::string icon;
    std::string versionTexts[std::size(VERSION_OPTIONS)]; // as UTF-8; empty when not given
    bool versionGiven[std::size(VERSION_OPTIONS)] = {};
    std::vector<std::string> versionStrings; // KEY=VALUE, as UTF-8
    std::string executionLevel;
};

// `texts` holds the arguments as UTF-8 (CommandArgumentsUtf8), or is empty.
bool ParseOptions(int argc, char** argv, const std::vector<std::string>& texts, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto text = [&](int at) {
            return texts.empty() ? std::string(argv[at]) : texts[static_cast<std::size_t>(at)];
        };
        const auto version =
            std::find_if(std::begin(VERSION_OPTIONS), std::end(VERSION_OPTIONS),
                         [&](const VersionOption& option) { return word == option.option; });
        if (version != std::end(VERSION_OPTIONS) && hasValue) {
            const auto index = static_cast<std::size_t>(version - std::begin(VERSION_OPTIONS));
            options->versionTexts[index] = text(++i);
            options->versionGiven[index] = true;
        } else if (word == "--version-string" && hasValue) {
            options->versionStrings.push_back(text(++i));
        } else if (word == "--icon" && hasValue) {
            options->icon = argv[++i];
        } else if (word == "--execution-level" && hasValue) {
            options->executionLevel = argv[++i];
        } else if (word == "-o" && hasValue) {
            options->output = argv[++i];
        } else if (word == "--stub" && hasValue) {
            options->stub = argv[++i];
        } else if (word == "--arch" && hasValue) {
            const std::string arch = argv[++i];
            if (arch == "win32")
                options->arch = StubArch::win32;
            else if (arch == "win64")
                options->arch = StubArch::win64;
            else
                return false;
        } else if (word == "--allow-subfolders") {
            options->allowSubfolders = true;
        } else if (!word.empty() && word[0] != '-' && options->payload.empty()) {
            options->payload = word;
        } else {
            return false;
        }
    }
    return !options->payload.empty() && !options->output.empty();
}

// The branding the options ask for, or the refusals of what they give.
void PrepareBranding(const Options& options, Branding* branding,
                     std::vector<std::string>* refusals) {
    if (!options.icon.empty()) {
        Bytes file;
        std::string error;
        if (!ReadWholeFile(options.icon, &file, &error))
            refusals->push_back(options.icon + ": cannot be read: " + error);
        else if (!ReadIconFile(file, &branding->icon, &error))
            refusals->push_back(options.icon + ": " + error);
    }

    std::vector<VersionString> strings;
    for (std::size_t i = 0; i < std::size(VERSION_OPTIONS); ++i)
        if (options.versionGiven[i])
            strings.push_back({VERSION_OPTIONS[i].key, options.versionTexts[i]});
    for (const std::string& given : options.versionStrings) {
        const std::size_t equals = given.find('=');
        if (equals == std::string::npos)
            refusals->push_back("--version-string " + given + ": not KEY=VALUE");
        else
            strings.push_back({given.substr(0, equals), given.substr(equals + 1)});
    }
    std::string error;
    if (!strings.empty() && !MakeVersionResource(strings, &branding->versionResource, &error))
        refusals->push_back("version details: " + error);

    if (!options.executionLevel.empty() &&
        !ParseExecutionLevel(options.executionLevel, &branding->executionLevel))
        refusals->push_back("--execution-level " + options.executionLevel +
                            ": not asInvoker, highestAvailable or requireAdministrator");
}

int Refuse(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "plainsfx-pack: %s: %s\n", what.c_str(), why.c_str());
    std::fprintf(stderr, "plainsfx-pack: nothing written\n");
    return EXIT_REFUSED;
}

int Pack(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, CommandArgumentsUtf8(argc, argv), &options)) {
        PrintUsage(stderr);
        return EXIT_USAGE;
    }

    const char* archName = options.arch == StubArch::win32 ? "win32" : "win64";
    std::string stubPath = options.stub;
    if (stubPath.empty()) {
        const std::string folder = CommandFolder();
        if (folder.empty())
            return Refuse("the stub", "this command's own folder cannot be found; name the stub "
                                      "with --stub");
        stubPath = folder + "plainsfx-stub-" + archName + ".exe";
    }
    Bytes stub;
    std::string error;
    if (!ReadWholeFile(stubPath, &stub, &error))
        return Refuse(stubPath, "the stub cannot be read: " + error);

    Branding branding;
    std::vector<std::string> brandingRefusals;
    PrepareBranding(options, &branding, &brandingRefusals);

    Bytes payload;
    PackMessages messages;
    switch (GetPathKind(options.payload)) {
    case PathKind::folder:
        ZipFolder(options.payload, &payload, &messages);
        break;
    case PathKind::file:
        if (SameFile(options.payload, options.output))
            return Refuse(options.output, "the output would overwrite the payload");
        if (!ReadWholeFile(options.payload, &payload, &error))
            messages.errors.push_back("cannot be read: " + error);
        break;
    default:
        messages.errors.push_back("neither a folder nor a file");
        break;
    }
    if (messages.errors.empty())
        CheckPayload(payload, options.allowSubfolders, &messages);

    for (const std::string& warning : messages.warnings)
        std::fprintf(stderr, "plainsfx-pack: warning: %s: %s\n", options.payload.c_str(),
                     warning.c_str());
    for (const std::string& refusal : messages.errors)
        std::fprintf(stderr, "plainsfx-pack: %s: %s\n", options.payload.c_str(), refusal.c_str());
    for (const std::string& refusal : brandingRefusals)
        std::fprintf(stderr, "plainsfx-pack: %s\n", refusal.c_str());
    if (!messages.errors.empty() || !brandingRefusals.empty()) {
        std::fprintf(stderr, "plainsfx-pack: nothing written\n");
        return EXIT_REFUSED;
    }

    Bytes image;
    if (!WriteInstallerImage(stub, options.arch, payload, branding, &image, &error))
        return Refuse(stubPath, error);
    PackMessages imageNotes;
    WarnOfImageSize(options.arch, image.size(), &imageNotes);
    for (const std::string& warning : imageNotes.warnings)
        std::fprintf(stderr, "plainsfx-pack: warning: %s: %s\n", options.output.c_str(),
                     warning.c_str());
    if (!WriteWholeFile(options.output, image, &error))
        return Refuse(options.output, "cannot be written: " + error);
    std::printf("plainsfx-pack: wrote %s (%zu bytes, a payload of %zu bytes)\n",
                options.output.c_str(), image.size(), payload.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("plainsfx-pack %s\n", PLAINSFX_VERSION);
            return 0;
        }
    }
    // The payload and the installer made of it are held in memory together, about twice the
    // payload, which can exhaust a 32-bit process. The output is written last, from memory
    // already held, so nothing has been written when memory runs out.
    try {
        return Pack(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr,
                     "plainsfx-pack: out of memory: the payload and the installer are held "
                     "in memory together, about twice the payload's size%s\n",
                     sizeof(void*) == 4 ? "; a 64-bit plainsfx-pack has room for more" : "");
        std::fprintf(stderr, "plainsfx-pack: nothing written\n");
        return EXIT_REFUSED;
    }
}
