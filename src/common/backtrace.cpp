/*
 * Lists the current thread's program counters with libbacktrace, names each from debug info or the
 * symbol table, and writes them to standard error. current_stack gathers the frames and describes
 * each one, and write_backtrace numbers and prints them. Its short form drops every frame up to
 * the last one of the failure machinery. All lookups share one libbacktrace state, made on first
 * use.
 */
#include "common/backtrace.hpp"

#include "common/write_to_stderr.hpp"

#include <backtrace.h>
#include <cxxabi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {
namespace {

// The module's own functions are hidden from the dynamic symbol table, so
// names come from the ELF symbol tables (and file:line from debug info when
// there is some), read by GCC's libbacktrace.
backtrace_state* symbol_reader() {
    // Made once and kept for the process. Passing 1 as threaded lets several threads read through
    // it, and its errors are ignored.
    static backtrace_state* const state = backtrace_create_state(
        nullptr, 1, [](void*, const char*, int) {}, nullptr);
    return state;
}

// The name is filled by describe, and the location stays empty when there is no debug info for pc.
struct StackFrame {
    std::uintptr_t pc = 0;
    std::string name;
    std::string location;
};

std::string demangled(const char* symbol) {
    if (symbol == nullptr) {
        return "<unknown>";
    }
    int status = 0;
    // When the symbol is not a mangled C++ name (a C function, say), status is nonzero and the raw
    // symbol is used. The buffer is malloc'd, hence free.
    char* text = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    std::string name = status == 0 && text != nullptr ? text : symbol;
    std::free(text);
    return name;
}

void describe(StackFrame& frame) {
    // Debug info first: for inlined code the callback runs once per level, and only the first
    // function name reported is kept, with its file:line.
    backtrace_pcinfo(
        symbol_reader(), frame.pc,
        [](void* data, std::uintptr_t, const char* file, int line, const char* function) {
            auto& described = *static_cast<StackFrame*>(data);
            if (function != nullptr && described.name.empty()) {
                described.name = demangled(function);
                if (file != nullptr) {
                    described.location = std::string(file) + ":" + std::to_string(line);
                }
            }
            return 0;
        },
        [](void*, const char*, int) {}, &frame);
    // No debug info for this pc: the symbol table gives a name but no location.
    if (frame.name.empty()) {
        backtrace_syminfo(
            symbol_reader(), frame.pc,
            [](void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
                static_cast<StackFrame*>(data)->name = demangled(symbol);
            },
            [](void*, const char*, int) {}, &frame);
    }
    if (frame.name.empty()) {
        frame.name = "<unknown>";
    }
}

std::vector<StackFrame> current_stack() {
    std::vector<StackFrame> frames;
    // With skip 0 the first frame listed is current_stack itself, which the short form later
    // drops.
    backtrace_simple(
        symbol_reader(), 0,
        [](void* data, std::uintptr_t pc) {
            static_cast<std::vector<StackFrame>*>(data)->push_back(StackFrame{pc, {}, {}});
            return 0;
        },
        [](void*, const char*, int) {}, &frames);
    for (StackFrame& frame : frames) {
        describe(frame);
    }
    return frames;
}

// Frames that belong to raising and reporting a failure, not to the code
// that failed.
bool is_failure_machinery(std::string_view name) {
    // Compared as prefixes of demangled names, so "zorvane::raise_internal_failure(std::string,
    // std::source_location)" still matches.
    constexpr std::string_view machinery[] = {
        "zorvane::write_backtrace",
        "zorvane::(anonymous namespace)::current_stack",
        "zorvane::(anonymous namespace)::write_failure_report",
        "zorvane::raise_internal_failure",
        "zorvane::raise_allocation_failure",
        "zorvane::raise_capacity_overflow",
        "zorvane::api_call_failed",
        "zorvane::fail_with_context",
    };
    for (std::string_view frame : machinery) {
        if (name.starts_with(frame)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void write_backtrace(bool full) noexcept {
    try {
        const std::vector<StackFrame> frames = current_stack();
        std::size_t first = 0;
        if (!full) {
            // The last match wins. Take frames current_stack, write_backtrace,
            // write_failure_report, raise_internal_failure, caller: the match at index 3 gives
            // first = 4.
            for (std::size_t i = 0; i < frames.size(); ++i) {
                if (is_failure_machinery(frames[i].name)) {
                    first = i + 1;
                }
            }
        }
        for (std::size_t i = first; i < frames.size(); ++i) {
            char address[32];
            std::snprintf(address, sizeof address, "%#zx", static_cast<std::size_t>(frames[i].pc));
            std::string line =
                "  " + std::to_string(i - first) + ": " + frames[i].name + " [" + address + "]\n";
            if (!frames[i].location.empty()) {
                line += "        at " + frames[i].location + "\n";
            }
            write_to_stderr(line);
        }
    } catch (...) {
        // No memory for the frame text: the report goes without it.
    }
}

}  // namespace zorvane
