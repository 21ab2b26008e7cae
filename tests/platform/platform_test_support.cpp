#include "platform_test_support.h"

#include <algorithm>
#include <cstdlib>

namespace test {

Handle Open(const std::string& name, DWORD access, DWORD share, DWORD disposition,
            DWORD attributes) {
    return Handle(
        CreateFileA(name.c_str(), access, share, nullptr, disposition, attributes, nullptr));
}

void MakeFile(const std::string& path, const std::string& content) {
    WriteFileBytes(path, Bytes(content.begin(), content.end()));
}

std::string FileText(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string PlatformName(const std::string& path) {
    std::string name = path;
    std::replace(name.begin(), name.end(), '/', '\\');
    if (!name.empty() && name[0] == '\\')
        name = "C:" + name;
    return name;
}

std::string ReadToEnd(HANDLE file) {
    std::string text;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr) || got == 0)
            return text;
        text.append(buffer, got);
    }
}

bool WriteText(HANDLE file, const std::string& text) {
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

namespace {

void SetVariable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

std::optional<std::string> GetVariable(const std::string& name) {
#ifdef _WIN32
    char buffer[32768];
    const DWORD length = GetEnvironmentVariableA(name.c_str(), buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, length);
#else
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

} // namespace

ScopedVariable::ScopedVariable(const char* name, const std::optional<std::string>& value)
    : name_(name), saved_(GetVariable(name)) {
    SetVariable(name_, value);
}

ScopedVariable::~ScopedVariable() {
    SetVariable(name_, saved_);
}

ScopedCurrentFolder::ScopedCurrentFolder() {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    if (length > 0 && length < sizeof buffer)
        saved_.assign(buffer, length);
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
    if (!saved_.empty())
        SetCurrentDirectoryA(saved_.c_str());
}

} // namespace test
