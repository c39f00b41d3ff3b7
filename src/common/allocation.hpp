#pragma once

// Memory for the module's own data. A request that cannot be met becomes an
// internal failure naming its size, so one oversized call (a huge broadcast
// array, say) ends in an exception instead of ending the interpreter.

#include <cstddef>
#include <limits>
#include <new>
#include <source_location>

namespace zorvane {

[[noreturn]] void raise_allocation_failure(
    std::size_t bytes, std::source_location where = std::source_location::current());

[[noreturn]] void raise_capacity_overflow(
    std::source_location where = std::source_location::current());

// Allocator for the module's containers; exhaustion raises an internal
// failure instead of throwing std::bad_alloc.
template <class T>
struct CheckedAllocator {
    using value_type = T;

    CheckedAllocator() noexcept = default;
    template <class U>
    explicit CheckedAllocator(const CheckedAllocator<U>&) noexcept {}

    [[nodiscard]] T* allocate(std::size_t count) {
        if (count >
            static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(T)) {
            raise_capacity_overflow();
        }
        const std::size_t bytes = count * sizeof(T);
        void* memory = ::operator new (bytes, std::align_val_t{alignof(T)}, std::nothrow);
        if (memory == nullptr) {
            raise_allocation_failure(bytes);
        }
        return static_cast<T*>(memory);
    }

    void deallocate(T* memory, std::size_t) noexcept {
        ::operator delete (memory, std::align_val_t{alignof(T)});
    }

    template <class U>
    bool operator==(const CheckedAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace zorvane
