#pragma once

namespace zorvane::pool {

class WorkerThread;

// A unit of work as the workers see it. Records live on the stack of the
// thread that created them and are never copied: the creator waits until the
// job has run before its frame goes away, so nothing is heap allocated.
class Job {
public:
    using Execute = void (*)(Job& job, WorkerThread& worker) noexcept;

    explicit Job(Execute run) noexcept : execute_(run) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    void execute(WorkerThread& worker) noexcept { execute_(*this, worker); }

protected:
    ~Job() = default;

private:
    friend class InjectorQueue;

    Execute execute_;
    Job* next_in_injector_ = nullptr;  // intrusive link, so injecting never allocates
};

}  // namespace zorvane::pool
