/*
 * Writes the report of an internal failure to standard error: a header with the source position
 * and message, then a backtrace or a one-time hint on how to get one. One mutex serialises reports
 * from all threads, and a thread-local flag turns a failure raised inside a report into an abort.
 * The backtrace style comes from ZORVANE_BACKTRACE, read once.
 */
#include "errors/failure_report.hpp"

#include "errors/backtrace.hpp"
#include "errors/fatal.hpp"
#include "errors/fault_injection.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace zorvane {
namespace {

constexpr const char* backtrace_variable = "ZORVANE_BACKTRACE";

// Per thread, because the mutex already keeps other threads out; this catches re-entry on the same
// thread, which would lock the non-recursive mutex a second time.
thread_local bool reporting = false;

std::mutex& report_lock() {
    static std::mutex lock;
    return lock;
}

// Read once, on the first report that needs it; later changes of the
// environment have no effect.
BacktraceStyle backtrace_setting() {
    static const BacktraceStyle setting = [] {
        const char* value = std::getenv(backtrace_variable);
        // Unset or "0" turns backtraces off, "full" shows every frame, and any other value gives
        // the short form.
        if (value == nullptr || std::string_view(value) == "0") {
            return BacktraceStyle::off;
        }
        return std::string_view(value) == "full" ? BacktraceStyle::full
                                                 : BacktraceStyle::short_form;
    }();
    return setting;
}

// Starts true, and exchange clears it, so the hint is printed at most once per process.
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

}  // namespace

void write_to_stderr(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        // A write interrupted by a signal is retried; other errors and zero-byte writes end the
        // output silently.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        // A partial write continues from where it stopped.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool writing_failure_report() noexcept {
    return reporting;
}

void write_failure_report(std::string_view message, SourcePosition position,
                          bool force_full_backtrace) noexcept {
    // Checked before taking the lock, which this thread may already hold.
    if (reporting) {
        abort_on_failure_while_reporting(message, position);
    }
    try {
        std::lock_guard<std::mutex> guard(report_lock());
        ReportingScope scope;
        if (fault_injected("report")) {
            // Raising here re-enters write_failure_report with the flag set, which takes the abort
            // path.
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

}  // namespace zorvane
