#include "module/numpy_access/own_registry.hpp"

#include "common/internal_failure.hpp"
#include "common/write_to_stderr.hpp"
#include "module/numpy_access/array_object.hpp"
#include "module/numpy_access/numpy_api.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zorvane {
namespace {

// The bytes an array can touch: [low, high). Empty for an empty array.
struct Extent {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;

    [[nodiscard]] bool overlaps(const Extent& other) const noexcept {
        return low < other.high && other.low < high;
    }
};

struct Borrow {
    PyObject* array;  // identifies the borrower on release; not a reference
    Extent extent;
    bool exclusive;
    std::size_t count;
};

struct OwnRegistryState {
    std::mutex lock;
    // Keyed by the owning buffer, so that views of one buffer are judged
    // together.
    std::unordered_map<PyObject*, std::vector<Borrow>> by_owner;
};

bool is_array(PyObject* object) noexcept {
    const NumpyApi* api = cached_numpy_api();
    if (api == nullptr || object == nullptr) {
        return false;
    }
    PyTypeObject* type = Py_TYPE(object);
    return type == api->array_type() || PyType_IsSubtype(type, api->array_type()) != 0;
}

PyObject* owner_of(PyObject* array) noexcept {
    PyObject* current = array;
    while (is_array(array_fields(current).base)) {
        current = array_fields(current).base;
    }
    // Arrays made separately over one foreign buffer share that buffer.
    PyObject* base = array_fields(current).base;
    return base != nullptr ? base : current;
}

Extent extent_of(PyObject* array) noexcept {
    const ArrayObjectFields& fields = array_fields(array);
    // Known: this table is only made once NumPy's layout has been read.
    const bool numpy2 = numpy_layout_if_known()->numpy2;
    const std::size_t item_size =
        fields.descr == nullptr ? 1 : descriptor_item_size(fields.descr, numpy2);
    auto low = reinterpret_cast<std::intptr_t>(fields.data);
    std::intptr_t high = low + static_cast<std::intptr_t>(std::max<std::size_t>(item_size, 1));
    for (int axis = 0; axis < fields.nd; ++axis) {
        const Py_ssize_t length = fields.dimensions[axis];
        if (length <= 0) {
            return {};
        }
        const std::intptr_t reach = static_cast<std::intptr_t>(length - 1) * fields.strides[axis];
        (reach < 0 ? low : high) += reach;
    }
    return {static_cast<std::uintptr_t>(low), static_cast<std::uintptr_t>(high)};
}

// The same array object always conflicts with itself: an extent is taken at
// acquire, and Python code may reallocate the array's memory in place
// (`resize(refcheck=False)`) while the borrow is held, leaving it stale.
bool conflicts(const std::vector<Borrow>& borrows, PyObject* array, const Extent& extent,
               bool exclusive_only) {
    return std::any_of(borrows.begin(), borrows.end(), [&](const Borrow& borrow) {
        return (borrow.exclusive || !exclusive_only) &&
               (borrow.array == array || borrow.extent.overlaps(extent));
    });
}

// The entry points serve every module of the process and must never unwind
// into their caller.
template <class Operation>
auto guarded(Operation&& operation) noexcept {
    try {
        return operation();
    } catch (...) {
        write_to_stderr("fatal runtime error: the array borrow registry failed\n");
        std::abort();
    }
}

OwnRegistryState& state_of(void* state) {
    return *static_cast<OwnRegistryState*>(state);
}

int acquire(void* state, PyObject* array, bool exclusive) {
    return guarded([&] {
        const Extent extent = extent_of(array);
        PyObject* owner = owner_of(array);
        std::lock_guard<std::mutex> guard(state_of(state).lock);
        std::vector<Borrow>& borrows = state_of(state).by_owner[owner];
        // A conflict needs a borrow of this owner, so its entry is never
        // left empty here.
        if (conflicts(borrows, array, extent, !exclusive)) {
            return borrow_conflict;
        }
        if (!exclusive) {
            for (Borrow& borrow : borrows) {
                if (!borrow.exclusive && borrow.array == array && borrow.extent.low == extent.low &&
                    borrow.extent.high == extent.high) {
                    ++borrow.count;
                    return borrow_granted;
                }
            }
        }
        borrows.push_back(Borrow{array, extent, exclusive, 1});
        return borrow_granted;
    });
}

// Matches by the borrowing array first: Python code may have changed the
// array's shape or strides since its acquire, so the extent may differ now.
// A release that matches nothing is ignored.
void release(void* state, PyObject* array, bool exclusive) {
    guarded([&] {
        OwnRegistryState& all = state_of(state);
        std::lock_guard<std::mutex> guard(all.lock);
        auto try_owner = [&](auto owner_entry) {
            std::vector<Borrow>& borrows = owner_entry->second;
            auto found = std::find_if(borrows.begin(), borrows.end(), [&](const Borrow& borrow) {
                return borrow.array == array && borrow.exclusive == exclusive;
            });
            if (found == borrows.end()) {
                return false;
            }
            if (--found->count == 0) {
                borrows.erase(found);
            }
            if (borrows.empty()) {
                all.by_owner.erase(owner_entry);
            }
            return true;
        };
        if (auto entry = all.by_owner.find(owner_of(array)); entry != all.by_owner.end()) {
            if (try_owner(entry)) {
                return;
            }
        }
        for (auto entry = all.by_owner.begin(); entry != all.by_owner.end(); ++entry) {
            if (try_owner(entry)) {
                return;
            }
        }
    });
}

int shared_acquire(void* state, PyObject* array) {
    return acquire(state, array, false);
}

int exclusive_acquire(void* state, PyObject* array) {
    if ((array_fields(array).flags & array_writeable_flag) == 0) {
        return borrow_not_writeable;
    }
    return acquire(state, array, true);
}

void shared_release(void* state, PyObject* array) {
    release(state, array, false);
}

void exclusive_release(void* state, PyObject* array) {
    release(state, array, true);
}

}  // namespace

ArrayBorrowTable* create_own_registry() {
    return new ArrayBorrowTable{1,
                                new OwnRegistryState,
                                shared_acquire,
                                exclusive_acquire,
                                shared_release,
                                exclusive_release};
}

void free_own_registry(ArrayBorrowTable* table) noexcept {
    delete static_cast<OwnRegistryState*>(table->state);
    delete table;
}

void release_own_registry_capsule(PyObject* capsule) noexcept {
    void* table = PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule));
    if (table == nullptr) {
        PyErr_Clear();
        return;
    }
    free_own_registry(static_cast<ArrayBorrowTable*>(table));
}

}  // namespace zorvane
