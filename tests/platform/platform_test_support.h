// Helpers for the platform tests: a handle that closes itself, scoped changes to the current
// folder and the environment, and the check for running under Wine. They call only what both
// builds have, so the conformance suite stays one source for the layer and for real Win32.
#pragma once

#include "platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace test {

// Owns a handle and closes it when it goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { Reset(); }
    Handle(Handle&& other) noexcept : handle_(other.Release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = other.Release();
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Release() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    void Reset() {
        if (valid())
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    // For calls that hand a handle back through a pointer.
    HANDLE* Out() {
        Reset();
        return &handle_;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

Handle Open(const std::string& name, DWORD access, DWORD share, DWORD disposition,
            DWORD attributes = FILE_ATTRIBUTE_NORMAL);

// A file written with the C++ library, not through the calls under test.
void MakeFile(const std::string& path, const std::string& content = "data");
std::string FileText(const std::string& path);

// The platform's form of a name: backslashes, and a drive in front of a POSIX root.
std::string PlatformName(const std::string& path);

// Every byte a handle reads from its file pointer to the end.
std::string ReadToEnd(HANDLE file);
bool WriteText(HANDLE file, const std::string& text);

// Sets (or, with nullopt, removes) an environment variable for as long as the object lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Puts the current folder back when it goes; declare it after any ScratchFolder it enters, so
// that the folder is left before it is removed.
class ScopedCurrentFolder {
public:
    ScopedCurrentFolder();
    ~ScopedCurrentFolder();
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    std::string saved_;
};

} // namespace test
