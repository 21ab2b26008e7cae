// plainsfx-pack: makes an installer from a folder or a ZIP archive.
//
//   plainsfx-pack PAYLOAD -o OUT.exe [--arch win32|win64] [--stub STUB.exe] [--allow-subfolders]
//                 [--icon FILE.ico] [VERSION DETAILS] [--execution-level LEVEL]
//                 [--jobs N] [--quiet]
//   plainsfx-pack --help | --version
//
// PAYLOAD is a folder (zipped here) or a ZIP archive (taken byte for byte). The stub is
// STUB.exe, or the prebuilt stub of the architecture (win32 unless --arch says otherwise),
// plainsfx-stub-win32.exe or plainsfx-stub-win64.exe, found first beside this command (a build
// folder, the Windows zip), then in the data folder of an installed one (../share/plainsfx/
// from bin/, found from the command's own folder, so that a moved installation still finds
// it). An installer may be the stub too: packing it again replaces its payload, and its stub's
// own icon, manifest and version come back before any branding is applied (pack.h, Branding).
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
// A folder's files are compressed on N threads (--jobs; by default one for each processor),
// into the same bytes whatever N is. When standard error is a terminal, work that lasts more
// than a second shows a progress line there, cleared before anything else is printed; --quiet
// leaves it out.
//
// `--help` prints the usage and `--version` the project's version, both on standard output,
// wherever they stand among the arguments.
//
// Exit status: 0 when the installer was written, and after --help or --version; 1 when the
// payload or the stub was refused, a file could not be read or written, or memory ran out; 2 for
// a usage error, with the usage on standard error.
#include "pack.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;
constexpr unsigned MOST_JOBS = 256;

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
               "                     [--jobs N] [--quiet]\n"
               "       plainsfx-pack --help | --version\n"
               "  PAYLOAD  a folder, or a ZIP archive, holding setup.exe at its top\n"
               "  --jobs   files compressed at once (1 to 256; default: the processors)\n"
               "  --quiet  no progress line\n"
               "  --stub   by default plainsfx-stub-ARCH.exe beside this command",
               to);
    const std::string dataFolder = PLAINSFX_STUB_DATA_FOLDER;
    if (!dataFolder.empty())
        std::fprintf(to, ", else in %s/ from it", dataFolder.c_str());
    std::fputs("\n", to);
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
    unsigned jobs = 0; // 0: one for each processor
    bool quiet = false;
};

// A count of 1 to MOST_JOBS, in decimal digits only.
bool ParseJobs(const std::string& text, unsigned* jobs) {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *jobs = static_cast<unsigned>(std::stoul(text));
    return *jobs >= 1 && *jobs <= MOST_JOBS;
}

// The progress line on standard error: from about a second into the work on, redrawn four
// times a second on a thread of its own, and cleared (the line blanked, the cursor back at its
// start) when the work ends, so that what is printed next starts a clean line. While a folder
// is zipped it shows the files and bytes done of all and the rate; in the other steps, the
// step and the time it has taken.
class ProgressLine {
public:
    ProgressLine(bool shown, std::string step) : step_(std::move(step)) {
        if (!shown)
            return;
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // no thread, no progress line; the work goes on
        }
    }
    ~ProgressLine() { Stop(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Step(std::string step) {
        const std::lock_guard lock(mutex_);
        step_ = std::move(step);
        zipping_ = false;
        stepStart_ = Clock::now();
    }

    // ZipOptions::progress.
    static void OnZipProgress(const ZipProgress& progress, void* context) {
        auto* self = static_cast<ProgressLine*>(context);
        const std::lock_guard lock(self->mutex_);
        if (!self->zipping_)
            self->stepStart_ = Clock::now();
        self->zipping_ = true;
        self->zip_ = progress;
    }

    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto FIRST_DRAW = std::chrono::seconds(1);
    static constexpr auto REDRAW = std::chrono::milliseconds(250);

    void Run() {
        std::unique_lock lock(mutex_);
        auto next = Clock::now() + FIRST_DRAW;
        while (!wake_.wait_until(lock, next, [this] { return stopping_; })) {
            Draw(Text());
            next = Clock::now() + REDRAW;
        }
        if (drawn_ > 0)
            Draw("");
    }

    std::string Text() const {
        char text[160];
        const double seconds = std::chrono::duration<double>(Clock::now() - stepStart_).count();
        if (zipping_) {
            constexpr double MIB = 1024.0 * 1024.0;
            const double rate = seconds > 0 ? zip_.bytesDone / MIB / seconds : 0;
            std::snprintf(text, sizeof text,
                          "plainsfx-pack: %llu of %llu files, %.1f of %.1f MiB, %.1f MiB/s",
                          static_cast<unsigned long long>(zip_.filesDone),
                          static_cast<unsigned long long>(zip_.filesTotal), zip_.bytesDone / MIB,
                          zip_.bytesTotal / MIB, rate);
        } else {
            std::snprintf(text, sizeof text, "plainsfx-pack: %s, %.0f s", step_.c_str(), seconds);
        }
        return text;
    }

    // Over the line drawn before: back to its start, the new text, blanks over what is left of
    // the old one, and back to the start again.
    void Draw(const std::string& text) {
        std::string line = "\r" + text;
        if (text.size() < drawn_)
            line += std::string(drawn_ - text.size(), ' ') + "\r" + text;
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        drawn_ = text.size();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stopping_ = false;
    std::string step_;
    bool zipping_ = false;
    ZipProgress zip_;
    Clock::time_point stepStart_ = Clock::now();
    std::size_t drawn_ = 0; // the length of the line on the screen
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
        } else if (word == "--jobs" && hasValue) {
            if (!ParseJobs(argv[++i], &options->jobs))
                return false;
        } else if (word == "--quiet") {
            options->quiet = true;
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

    Branding branding;
    std::vector<std::string> brandingRefusals;
    PrepareBranding(options, &branding, &brandingRefusals);

    const bool showProgress = !options.quiet && ErrorOutputIsTerminal();
    Bytes payload;
    PackMessages messages;
    ProgressLine progress(showProgress, "reading the payload");
    switch (GetPathKind(options.payload)) {
    case PathKind::folder: {
        ZipOptions zip;
        zip.jobs = options.jobs != 0 ? options.jobs : MachineCores();
        zip.progress = &ProgressLine::OnZipProgress;
        zip.progressContext = &progress;
        ZipFolder(options.payload, &payload, &messages, zip);
        break;
    }
    case PathKind::file:
        if (SameFile(options.payload, options.output)) {
            progress.Stop();
            return Refuse(options.output, "the output would overwrite the payload");
        }
        if (!ReadWholeFile(options.payload, &payload, &error))
            messages.errors.push_back("cannot be read: " + error);
        break;
    default:
        messages.errors.push_back("neither a folder nor a file");
        break;
    }
    if (messages.errors.empty()) {
        progress.Step("checking the payload");
        CheckPayload(payload, options.allowSubfolders, &messages);
    }
    progress.Stop();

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

    ProgressLine writing(showProgress, "writing the installer");
    Bytes image;
    const bool made = WriteInstallerImage(stub, options.arch, payload, branding, &image, &error);
    PackMessages imageNotes;
    if (made)
        WarnOfImageSize(options.arch, image.size(), &imageNotes);
    const bool written = made && WriteWholeFile(options.output, image, &error);
    writing.Stop();
    if (!made)
        return Refuse(stubPath, error);
    for (const std::string& warning : imageNotes.warnings)
        std::fprintf(stderr, "plainsfx-pack: warning: %s: %s\n", options.output.c_str(),
                     warning.c_str());
    if (!written)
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
