/*
 * Writes the current call stack to standard error, one numbered line per frame with its demangled
 * symbol and address. Unless a full trace is asked for, the frames of raising and reporting the
 * failure are dropped, so the listing starts at the code that failed.
 */
#include "errors/backtrace.hpp"

#include "errors/failure_report.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zorvane {
namespace {

constexpr int max_frames = 128;

// Falls back to the mangled name when demangling fails, and to the containing object file when
// dladdr finds no symbol.
std::string symbol_name(void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_sname == nullptr) {
        if (info.dli_fname != nullptr) {
            return std::string("<unknown> in ") + info.dli_fname;
        }
        return "<unknown>";
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
    // __cxa_demangle allocates its result with malloc, so it is released with free; free on null
    // does nothing.
    std::free(demangled);
    return name;
}

// Frames that belong to raising and reporting a failure, not to the code
// that failed.
bool is_failure_machinery(std::string_view name) {
    constexpr std::string_view machinery[] = {
        "zorvane::write_backtrace",        "zorvane::write_failure_report",
        "zorvane::raise_internal_failure", "zorvane::raise_allocation_failure",
        "zorvane::api_call_failed",        "zorvane::fail_with_context",
    };
    for (std::string_view frame : machinery) {
        // Demangled names carry their parameter lists, such as "zorvane::write_backtrace(bool)",
        // so a prefix match is needed.
        if (name.starts_with(frame)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void write_backtrace(bool full) noexcept {
    try {
        void* frames[max_frames];
        const int count = ::backtrace(frames, max_frames);
        int first = 0;
        if (!full) {
            // Skip everything up to the last frame of the machinery.
            for (int i = 0; i < count; ++i) {
                if (is_failure_machinery(symbol_name(frames[i]))) {
                    // frames[0] is the innermost frame, so the last matching index is the
                    // outermost machinery frame, and everything up to it is skipped.
                    first = i + 1;
                }
            }
        }
        // shown numbers the printed frames from 0, however many were skipped.
        for (int i = first, shown = 0; i < count; ++i, ++shown) {
            char address[32];
            std::snprintf(address, sizeof address, "%p", frames[i]);
            write_to_stderr("  " + std::to_string(shown) + ": " + symbol_name(frames[i]) + " [" +
                            address + "]\n");
        }
    } catch (...) {
        // No memory for the frame text: the report goes without it.
    }
}

}  // namespace zorvane
