// The program and the system around it: modules, the DLL search, the program's resources,
// temporary file names and wsprintfA.
#include "layer_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

using namespace layer::detail;
using layer::Call;

// The program's own module, as GetModuleHandleA(NULL) names it: the usual image base.
const HMODULE kProgramModule = reinterpret_cast<HMODULE>(std::uintptr_t{0x400000});
// The system's kernel module, the one that exports SetDefaultDllDirectories.
const HMODULE kKernelModule = reinterpret_cast<HMODULE>(std::uintptr_t{0x7B600000});

constexpr DWORD kDllSearchFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                  LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                  LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

struct Resource {
    WORD type;
    WORD id;
    std::vector<std::uint8_t> data;
};

struct ProgramState {
    // nullopt until the program's resources are first needed or a test sets them.
    std::optional<std::vector<Resource>> resources;
    bool dllDirectoriesAvailable = true;
    DWORD dllDirectories = 0;
};

ProgramState& Program() {
    static ProgramState state;
    return state;
}

// A program that no test steers carries the file beside it, named as the program with
// ".payload" appended, as its RCDATA 1.
std::vector<Resource> ResourcesBesideProgram() {
    std::vector<Resource> found;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return found;
    self[length] = '\0';
    std::ifstream in(std::string(self) + ".payload", std::ios::binary);
    if (in)
        found.push_back(Resource{10, 1,
                                 std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>())});
    return found;
}

std::vector<Resource>& Resources() {
    std::optional<std::vector<Resource>>& resources = Program().resources;
    if (!resources)
        resources = ResourcesBesideProgram();
    return *resources;
}

// A numbered resource name or type: an integer, or "#n".
std::optional<WORD> ResourceNumber(LPCSTR value) {
    if (value == nullptr)
        return std::nullopt;
    if (IS_INTRESOURCE(value))
        return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value));
    if (value[0] != '#' || value[1] == '\0')
        return std::nullopt;
    unsigned long number = 0;
    for (const char* digit = value + 1; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || (number = number * 10 + (*digit - '0')) > 0xFFFF)
            return std::nullopt;
    }
    return static_cast<WORD>(number);
}

// HRSRC values are the resource's place in the list plus one, so that a stale or foreign value
// is refused rather than followed.
Resource* ResourceOf(HRSRC resource) {
    const auto place = reinterpret_cast<std::uintptr_t>(resource);
    std::vector<Resource>& resources = Resources();
    return place >= 1 && place <= resources.size() ? &resources[place - 1] : nullptr;
}

BOOL WINAPI SetDefaultDllDirectoriesOfTheLayer(DWORD directoryFlags) {
    if (directoryFlags == 0 || (directoryFlags & ~kDllSearchFlags) != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    Program().dllDirectories = directoryFlags;
    return TRUE;
}

bool IsFolder(LPCSTR path) {
    Name name;
    struct stat st {};
    return ResolveName(path, name) == 0 && name.device == Device::None &&
           ::stat(name.posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CopyName(const std::string& name, LPSTR out) {
    std::memcpy(out, name.c_str(), name.size() + 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Modules and the DLL search.

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName == nullptr)
        return kProgramModule;
    if (EqualsNoCase(moduleName, "kernel32.dll") || EqualsNoCase(moduleName, "kernel32"))
        return kKernelModule;
    return Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    DWORD error = 0;
    if (FaultFires(Call::GetProcAddress, nullptr, error))
        return Fail<FARPROC>(error, nullptr);
    if (module == kKernelModule && procName != nullptr && !IS_INTRESOURCE(procName) &&
        std::strcmp(procName, "SetDefaultDllDirectories") == 0 && Program().dllDirectoriesAvailable)
        return reinterpret_cast<FARPROC>(
            reinterpret_cast<void (*)()>(&SetDefaultDllDirectoriesOfTheLayer));
    return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Resources.

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    DWORD error = 0;
    if (FaultFires(Call::FindResourceA, nullptr, error))
        return Fail<HRSRC>(error, nullptr);
    if ((module != nullptr && module != kProgramModule) || Resources().empty())
        return Fail<HRSRC>(ERROR_RESOURCE_DATA_NOT_FOUND, nullptr);
    const std::optional<WORD> typeNumber = ResourceNumber(type);
    const std::optional<WORD> nameNumber = ResourceNumber(name);
    bool typeFound = false;
    const std::vector<Resource>& resources = Resources();
    for (std::size_t i = 0; i < resources.size(); ++i) {
        if (!typeNumber || resources[i].type != *typeNumber)
            continue;
        typeFound = true;
        if (nameNumber && resources[i].id == *nameNumber)
            return reinterpret_cast<HRSRC>(static_cast<std::uintptr_t>(i + 1));
    }
    return Fail<HRSRC>(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND,
                       nullptr);
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    const Resource* found = ResourceOf(resource);
    return found != nullptr ? static_cast<DWORD>(found->data.size()) : 0;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    DWORD error = 0;
    if (FaultFires(Call::LoadResource, nullptr, error))
        return Fail<HGLOBAL>(error, nullptr);
    Resource* found = ResourceOf(resource);
    if (found == nullptr)
        return Fail<HGLOBAL>(ERROR_RESOURCE_DATA_NOT_FOUND, nullptr);
    // An empty resource still has an address, as one in an image does.
    static std::uint8_t emptyData = 0;
    return found->data.empty() ? &emptyData : found->data.data();
}

LPVOID LockResource(HGLOBAL resourceData) {
    DWORD error = 0;
    if (FaultFires(Call::LockResource, nullptr, error))
        return Fail<LPVOID>(error, nullptr);
    return resourceData;
}

// ---------------------------------------------------------------------------------------------
// Temporary file names.

UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefixString, UINT unique, LPSTR tempFileName) {
    DWORD error = 0;
    if (FaultFires(Call::GetTempFileNameA, nullptr, error))
        return Fail<UINT>(error, 0);
    if (pathName == nullptr || tempFileName == nullptr)
        return Fail<UINT>(ERROR_INVALID_PARAMETER, 0);
    if (std::strlen(pathName) > MAX_PATH - 14)
        return Fail<UINT>(ERROR_BUFFER_OVERFLOW, 0);

    std::string base = pathName;
    if (!base.empty() && base.back() != '\\' && base.back() != '/')
        base += '\\';
    if (prefixString != nullptr)
        base.append(prefixString, strnlen(prefixString, 3));
    const auto nameFor = [&base](UINT number) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", number);
        return base + hex + ".tmp";
    };

    unique &= 0xFFFF;
    if (unique != 0) {
        CopyName(nameFor(unique), tempFileName);
        return unique;
    }
    if (!IsFolder(pathName))
        return Fail<UINT>(ERROR_DIRECTORY, 0);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    UINT number =
        static_cast<UINT>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) &
        0xFFFF;
    for (UINT tried = 0; tried < 0xFFFF; ++tried, number = (number + 1) & 0xFFFF) {
        if (number == 0)
            number = 1;
        const std::string name = nameFor(number);
        const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            CopyName(name, tempFileName);
            return number;
        }
        const DWORD failure = GetLastError();
        if (failure != ERROR_FILE_EXISTS && failure != ERROR_ACCESS_DENIED)
            return Fail<UINT>(failure, 0);
    }
    return Fail<UINT>(ERROR_FILE_EXISTS, 0);
}

// ---------------------------------------------------------------------------------------------
// Formatting.

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    constexpr std::size_t kLimit = 1023;
    std::va_list arguments;
    va_start(arguments, format);
    std::size_t used = 0;
    const auto put = [&](char c) {
        if (used < kLimit)
            buffer[used++] = c;
    };
    for (const char* at = format; *at != '\0'; ++at) {
        if (*at != '%') {
            put(*at);
            continue;
        }
        ++at;
        if (*at == '%') {
            put('%');
        } else if (*at == 's') {
            const char* text = va_arg(arguments, const char*);
            for (const char* c = text != nullptr ? text : "(null)"; *c != '\0'; ++c)
                put(*c);
        } else {
            std::fprintf(stderr, "layer: wsprintfA conversion \"%%%c\" is not offered\n", *at);
            std::abort();
        }
    }
    va_end(arguments);
    buffer[used] = '\0';
    return static_cast<int>(used);
}

// ---------------------------------------------------------------------------------------------
// Test control.

namespace layer {

void SetProgramResource(WORD type, WORD id, std::vector<std::uint8_t> data) {
    std::optional<std::vector<Resource>>& resources = Program().resources;
    if (!resources)
        resources.emplace();
    for (Resource& resource : *resources) {
        if (resource.type == type && resource.id == id) {
            resource.data = std::move(data);
            return;
        }
    }
    resources->push_back(Resource{type, id, std::move(data)});
}

void RemoveProgramResources() {
    Program().resources.emplace();
}

void SetDllDirectoriesAvailable(bool available) {
    Program().dllDirectoriesAvailable = available;
}

DWORD DefaultDllDirectories() {
    return Program().dllDirectories;
}

} // namespace layer

namespace layer::detail {

void ResetProgram() {
    Program() = ProgramState{.resources = std::vector<Resource>{}};
}

} // namespace layer::detail
