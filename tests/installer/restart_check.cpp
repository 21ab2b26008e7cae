// The Windows side of the restart checks, run by restart_under_wine.py in a Wine prefix of its
// own: "prepare" makes and disposes of the scenarios' folders under the temporary folder and
// prints the paths the platform must now hold for deletion, one per line; after Wine's restart,
// "check" prints what is not as it should be and exits 1 if anything is.
#include "installer.h"
#include "restart_scenarios.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "prepare") != 0 && std::strcmp(argv[1], "check") != 0)) {
        std::fprintf(stderr, "usage: disposal_restart_check prepare|check\n");
        return 2;
    }
    char temp[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    const std::string base = std::string(temp) + "plainsfx-restart";

    if (std::strcmp(argv[1], "prepare") == 0) {
        if (PathExists(base.c_str()))
            DeleteFolderNow(base.c_str());
        std::string problem = CreateDirectoryA(base.c_str(), nullptr) ? "" : "cannot make " + base;
        const std::vector<std::string> pending =
            problem.empty() ? restart::Prepare(base, problem) : std::vector<std::string>{};
        if (!problem.empty()) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return 1;
        }
        for (const std::string& path : pending)
            std::printf("%s\n", path.c_str());
        return 0;
    }
    const std::vector<std::string> problems = restart::Check(base);
    for (const std::string& problem : problems)
        std::fprintf(stderr, "%s\n", problem.c_str());
    if (!problems.empty())
        return 1;
    DeleteFolderNow(base.c_str());
    return 0;
}
