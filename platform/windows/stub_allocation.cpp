// The stub's global operator new and delete, straight over the C runtime's malloc and free.
// The stub's code allocates only with new (std::nothrow) and checks the result; libstdc++'s
// own nothrow form calls the throwing one inside a try block, which would bring the whole
// exception machinery (unwinder, type information, std::bad_alloc) into every installer.
// The throwing forms are not given here on purpose: nothing in the stub may use them, and
// libstdc++'s, should they be used, bring a static constructor (the exception emergency pool),
// which fails the stub's link.
#include <cstdlib>
#include <new>

// libstdc++ defines std::nothrow in the member that also holds the new-handler, whose unwind
// table alone would add a 512-byte section to the image.
namespace std {
const nothrow_t nothrow{};
} // namespace std

namespace {

// malloc(0) may return null; new must give a distinct object even for no bytes.
void* Allocate(std::size_t size) noexcept {
    return std::malloc(size != 0 ? size : 1);
}

} // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
