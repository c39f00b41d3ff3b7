#include "common/internal_failure.hpp"

#include "common/backtrace.hpp"
#include "common/fault_injection.hpp"
#include "common/write_to_stderr.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

namespace zorvane {
namespace {

// Failures raised on this thread and not yet caught.
thread_local unsigned failures_unwinding = 0;

// Set while this thread writes a report: a failure raised then cannot be
// reported, and ends the process.
thread_local bool reporting = false;

enum class BacktraceStyle { off, short_form, full };

constexpr const char* backtrace_variable = "ZORVANE_BACKTRACE";

// Reports of different threads never interleave.
std::mutex& report_lock() {
    static std::mutex lock;
    return lock;
}

// Read once, on the first report that needs it; later changes of the
// environment have no effect.
BacktraceStyle backtrace_setting() {
    static const BacktraceStyle setting = [] {
        const char* value = std::getenv(backtrace_variable);
        if (value == nullptr || std::string_view(value) == "0") {
            return BacktraceStyle::off;
        }
        return std::string_view(value) == "full" ? BacktraceStyle::full
                                                 : BacktraceStyle::short_form;
    }();
    return setting;
}

std::atomic<bool> note_pending{true};

std::string position_text(SourcePosition position) {
    return std::string(position.file) + ":" + std::to_string(position.line) + ":" +
           std::to_string(position.column);
}

// Clears the report flag however the report ends.
struct ReportingScope {
    ReportingScope() noexcept { reporting = true; }
    ~ReportingScope() { reporting = false; }
    ReportingScope(const ReportingScope&) = delete;
    ReportingScope& operator=(const ReportingScope&) = delete;
};

[[noreturn]] void abort_on_failure_while_reporting(std::string_view message,
                                                   SourcePosition position) noexcept {
    // Kept free of allocation: memory may be what failed.
    char line[32];
    write_to_stderr("panicked at ");
    write_to_stderr(position.file == nullptr ? "<unknown>" : position.file);
    std::snprintf(line, sizeof line, ":%u:%u:\n", position.line, position.column);
    write_to_stderr(line);
    write_to_stderr(message);
    write_to_stderr("\nthread panicked while processing panic. aborting.\n");
    std::abort();
}

void write_failure_report(std::string_view message, SourcePosition position,
                          bool force_full_backtrace) noexcept {
    if (reporting) {
        abort_on_failure_while_reporting(message, position);
    }
    try {
        std::lock_guard<std::mutex> guard(report_lock());
        ReportingScope scope;
        if (fault_injected("report")) {
            raise_internal_failure("injected failure while reporting");
        }
        std::string text = "\nthread '<unnamed>' panicked at ";
        text += position_text(position);
        text += ":\n";
        text += message;
        text += "\n";
        write_to_stderr(text);

        const BacktraceStyle style =
            force_full_backtrace ? BacktraceStyle::full : backtrace_setting();
        if (style == BacktraceStyle::off) {
            if (note_pending.exchange(false)) {
                write_to_stderr(
                    "note: run with `ZORVANE_BACKTRACE=1` environment variable to display a "
                    "backtrace\n");
            }
        } else {
            write_to_stderr("stack backtrace:\n");
            write_backtrace(style == BacktraceStyle::full);
        }
    } catch (...) {
        // Composing the report could only fail for want of memory; the
        // failure itself still unwinds, without its report.
    }
}

}  // namespace

void raise_internal_failure(std::string message, std::source_location where) {
    const SourcePosition position = SourcePosition::from(where);
    // A second failure while one unwinds means a release step failed: the
    // state of the call can no longer be trusted, so the process ends here.
    const bool already_unwinding = failures_unwinding > 0;
    write_failure_report(message, position, already_unwinding);
    if (already_unwinding) {
        std::abort();
    }
    ++failures_unwinding;
    throw InternalFailure(std::move(message), position);
}

void resume_internal_failure(InternalFailure&& failure) {
    ++failures_unwinding;
    throw std::move(failure);
}

void note_internal_failure_caught() noexcept {
    if (failures_unwinding > 0) {
        --failures_unwinding;
    }
}

bool internal_failure_unwinding() noexcept {
    return failures_unwinding > 0;
}

bool writing_failure_report() noexcept {
    return reporting;
}

void abort_on_foreign_exception() noexcept {
    write_to_stderr(
        "fatal runtime error: a foreign C++ exception reached zorvane's boundary and cannot "
        "be caught there\n");
    std::abort();
}

void abort_on_failure_at_boundary(std::source_location where) noexcept {
    write_failure_report("uncaught panic at ffi boundary", SourcePosition::from(where), true);
    std::abort();
}

void abort_on_escape_from_guard() noexcept {
    write_to_stderr("\nthread '<unnamed>' panicked:\npanic in a function that cannot unwind\n");
    write_to_stderr("stack backtrace:\n");
    write_backtrace(true);
    write_to_stderr("thread caused non-unwinding panic. aborting.\n");
    std::abort();
}

}  // namespace zorvane
