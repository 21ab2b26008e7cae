// plainsfx-pack: makes an installer from a folder or a ZIP archive.
//
//   plainsfx-pack PAYLOAD -o OUT.exe [--arch win32|win64] [--stub STUB.exe] [--allow-subfolders]
//
// PAYLOAD is a folder (zipped here) or a ZIP archive (taken byte for byte). The stub is
// STUB.exe, or the prebuilt stub of the architecture (win32 unless --arch says otherwise),
// plainsfx-stub-win32.exe or plainsfx-stub-win64.exe, found first beside this command (a build
// folder, the Windows zip), then in the data folder of an installed one (../share/plainsfx/
// from bin/, found from the command's own folder, so that a moved installation still finds
// it). An installer may be the stub too: packing it again replaces its payload.
//
// Before anything is written the payload is read as the stub will read it; every refusal is
// printed on standard error and nothing is written (an existing OUT.exe stays as it was).
// Warnings are printed and do not stop the packing. OUT.exe is written beside itself under a
// new name and then put in place in one step.
//
// Exit status: 0 when the installer was written; 1 when the payload or the stub was refused
// or a file could not be read or written; 2 for a usage error.
#include "pack.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

int Usage() {
    std::fprintf(stderr, "usage: plainsfx-pack PAYLOAD -o OUT.exe [--arch win32|win64] "
                         "[--stub STUB.exe] [--allow-subfolders]\n"
                         "  PAYLOAD  a folder, or a ZIP archive, holding setup.exe at its top\n"
                         "  --stub   by default plainsfx-stub-ARCH.exe beside this command");
    const std::string dataFolder = PLAINSFX_STUB_DATA_FOLDER;
    if (!dataFolder.empty())
        std::fprintf(stderr, ", else in %s/ from it", dataFolder.c_str());
    std::fprintf(stderr, "\n");
    return EXIT_USAGE;
}

struct Options {
    std::string payload;
    std::string output;
    std::string stub;
    StubArch arch = StubArch::win32;
    bool allowSubfolders = false;
};

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool hasValue = i + 1 < argc;
        if (word == "-o" && hasValue) {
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

int Refuse(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "plainsfx-pack: %s: %s\n", what.c_str(), why.c_str());
    std::fprintf(stderr, "plainsfx-pack: nothing written\n");
    return EXIT_REFUSED;
}

// Where the stub of an architecture may lie when --stub names none: beside this command, where
// a build puts it and the Windows zip carries it, then in the data folder of an installed
// command, relative to its own folder so that a moved installation still finds it. A build
// whose installation keeps its stubs beside the command has no second place.
std::vector<std::string> DefaultStubPlaces(const std::string& commandFolder, const char* archName) {
    const std::string name = std::string("plainsfx-stub-") + archName + ".exe";
    std::vector<std::string> places = {commandFolder + name};
    std::string dataFolder = PLAINSFX_STUB_DATA_FOLDER;
    if (!dataFolder.empty()) {
        for (char& c : dataFolder)
            if (c == '/')
                c = HOST_PATH_SEPARATOR;
        places.push_back(commandFolder + dataFolder + HOST_PATH_SEPARATOR + name);
    }
    return places;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options))
        return Usage();

    const char* archName = options.arch == StubArch::win32 ? "win32" : "win64";
    std::string stubPath = options.stub;
    if (stubPath.empty()) {
        const std::string folder = CommandFolder();
        if (folder.empty())
            return Refuse("the stub", "this command's own folder cannot be found; name the stub "
                                      "with --stub");
        const std::vector<std::string> places = DefaultStubPlaces(folder, archName);
        for (const std::string& place : places) {
            if (GetPathKind(place) == PathKind::file) {
                stubPath = place;
                break;
            }
        }
        if (stubPath.empty()) {
            const std::string missing =
                places.size() == 1 ? places[0] + " does not exist"
                                   : "neither " + places[0] + " nor " + places[1] + " exists";
            return Refuse("the stub", missing + "; name the stub with --stub");
        }
    }
    Bytes stub;
    std::string error;
    if (!ReadWholeFile(stubPath, &stub, &error))
        return Refuse(stubPath, "the stub cannot be read: " + error);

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
    if (!messages.errors.empty()) {
        std::fprintf(stderr, "plainsfx-pack: nothing written\n");
        return EXIT_REFUSED;
    }

    Bytes image;
    if (!WriteInstallerImage(stub, options.arch, payload, &image, &error))
        return Refuse(stubPath, error);
    if (!WriteWholeFile(options.output, image, &error))
        return Refuse(options.output, "cannot be written: " + error);
    std::printf("plainsfx-pack: wrote %s (%zu bytes, a payload of %zu bytes)\n",
                options.output.c_str(), image.size(), payload.size());
    return 0;
}
