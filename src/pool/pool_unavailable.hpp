#pragma once

#include <stdexcept>

namespace zorvane::pool {

// The shared worker pool could not be created (now or on an earlier attempt).
class PoolUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zorvane::pool
