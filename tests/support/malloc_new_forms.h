#pragma once

// For a test program that replaces the plain `operator new` with one over
// malloc (to count or measure allocations): the plain deletes and every other
// unaligned form, so that nothing allocated by one family is released by
// another. A sanitizer's own nothrow or array new (std::stable_sort's buffer
// comes from nothrow new) would otherwise be released by this free.
// Include it in exactly one file of the program, after that file's
// `operator new(std::size_t)`.
#include <cstdlib>
#include <new>

// The replacement pairs operator new with malloc, so free is the matching
// release; the compiler only sees the default pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
