/*
 * Turns a Python object into a ReadonlyImage. The object must be a NumPy array, or a subclass,
 * with two dimensions and a dtype that is, or is equivalent to, 64-bit signed integers. A shared
 * borrow is then taken on it in the process's borrow registry. The image holds a reference to the
 * array and the registry table until release gives the borrow back. image_view checks
 * dimensionality and dtype again when it is used, because Python code may have changed them in
 * place, and then exposes the data pointer, shape and byte strides.
 */
#include "module/numpy_access/readonly_image.hpp"

#include "common/fault_injection.hpp"
#include "common/internal_failure.hpp"
#include "module/numpy_access/array_object.hpp"
#include "module/numpy_access/borrow_registry.hpp"
#include "module/numpy_access/numpy_api.hpp"

#include <string>

namespace zorvane {
namespace {

constexpr const char* image_target = "ndarray[int64, ndim=2]";

bool is_array_type(const NumpyApi& api, BorrowedRef object) {
    PyTypeObject* type = Py_TYPE(object.get());
    return type == api.array_type() || PyType_IsSubtype(type, api.array_type()) != 0;
}

bool holds_int64(const NumpyApi& api, BorrowedRef array) {
    OwnedRef actual = require_object(Py_XNewRef(array_fields(array.get()).descr));
    OwnedRef wanted = require_object(api.descr_from_type(int64_type_number));
    // Identity is the quick case; equivalent_types also accepts a distinct descriptor that means
    // the same type.
    return actual.get() == wanted.get() || api.equivalent_types(actual.get(), wanted.get());
}

bool is_int64_matrix(const NumpyApi& api, BorrowedRef object) {
    return is_array_type(api, object) && array_fields(object.get()).nd == 2 &&
           holds_int64(api, object);
}

}  // namespace

void ReadonlyImage::release() noexcept {
    // The borrow is only given back when an array is held and this thread holds the interpreter. A
    // second call does nothing, because array_ is cleared after the release.
    if (array_ && thread_holds_interpreter()) {
        if (internal_failure_unwinding() && fault_injected("release")) {
            raise_internal_failure("injected failure while releasing the image");
        }
        registry_->shared_release(registry_->state, array_.get());
        array_ = OwnedRef();
    }
}

PyResult<ReadonlyImage> extract_image(BorrowedRef object) {
    PyResult<const NumpyApi*> api = numpy_api();
    if (!api.ok()) {
        fail_with_context("Failed to access NumPy array API capsule", std::move(api).error());
    }
    if (!is_int64_matrix(*api.value(), object)) {
        return conversion_error(object, image_target);
    }
    OwnedRef array = OwnedRef::new_reference(object);
    PyResult<const ArrayBorrowTable*> registry = borrow_registry();
    if (!registry.ok()) {
        // "Interal" is spelt as other modules of the process expect to read it.
        fail_with_context("Interal borrow checking API error", std::move(registry).error());
    }
    const ArrayBorrowTable* table = registry.value();
    const int code = table->shared_acquire(table->state, array.get());
    if (code == borrow_conflict) {
        array = OwnedRef();
        raise_internal_failure("the array is already borrowed exclusively by other native code");
    }
    // Any code other than granted or conflict is treated as an internal failure.
    if (code != borrow_granted) {
        raise_internal_failure("Unexpected return code " + std::to_string(code) +
                               " from borrow checking API");
    }
    return ReadonlyImage(std::move(array), table);
}

ImageView image_view(const ReadonlyImage& image) {
    const ArrayObjectFields& fields = array_fields(image.array().get());
    if (fields.nd != 2) {
        raise_internal_failure("the dimensionality given by NumPy (" + std::to_string(fields.nd) +
                               ") does not match the expected dimensionality (2)");
    }
    // Python code may also have swapped the dtype in place: a narrower one
    // would leave the 8-byte loads reaching past the end of the buffer.
    const NumpyApi* api = cached_numpy_api();
    if (api == nullptr || !holds_int64(*api, image.array())) {
        raise_internal_failure(
            "the dtype of the array was changed during the call: it is no "
            "longer int64");
    }
    // NumPy dimensions are nonnegative, so the casts keep their values. The strides stay signed
    // byte counts because NumPy strides may be negative.
    return ImageView{static_cast<std::size_t>(fields.dimensions[0]),
                     static_cast<std::size_t>(fields.dimensions[1]),
                     reinterpret_cast<const std::byte*>(fields.data), fields.strides[0],
                     fields.strides[1]};
}

}  // namespace zorvane
