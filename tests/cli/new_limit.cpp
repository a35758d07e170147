// Preloaded into pollvane-cli by the command line's tests: operator new fails, as it does when
// memory runs out, for any one request above POLLVANE_TEST_NEW_LIMIT bytes. The test build's
// AddressSanitizer ends the process on a failed allocation instead of throwing, so the limit sits
// in front of it; every request within the limit is its allocator's, and so is every delete.

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

using NewFunction = void* (*)(std::size_t);

std::size_t Limit() {
    static const std::size_t limit = [] {
        const char* text = std::getenv("POLLVANE_TEST_NEW_LIMIT");
        return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : SIZE_MAX;
    }();
    return limit;
}

void* Allocate(std::size_t size, const char* symbol) {
    if (size > Limit()) throw std::bad_alloc();
    const auto next = reinterpret_cast<NewFunction>(::dlsym(RTLD_NEXT, symbol));
    if (!next) std::abort();
    return next(size);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size, "_Znwm"); }
void* operator new[](std::size_t size) { return Allocate(size, "_Znam"); }
