#pragma once

#include <cstddef>
#include <string>

/** Counts, for the calling thread only, what a real-time audio thread must never
    do: heap allocations and frees, and lock, wait or blocking system calls. The
    counting functions interpose the C library's own (see AudioThreadGuard.cpp),
    so they also see what a dlopen'ed plug-in module does on this thread. */
namespace AudioThreadGuard
{
    struct Counts
    {
        std::size_t allocations = 0;
        std::size_t frees = 0;
        std::size_t blockingCalls = 0;   ///< waits, sleeps, I/O and every lock but pthread_mutex_lock

        std::size_t mutexLocks = 0;      ///< pthread_mutex_lock calls, all mutexes
        std::size_t contendedLocks = 0;  ///< of those, the ones that had to wait
        std::size_t distinctMutexes = 0;

        std::size_t total() const noexcept { return allocations + frees + blockingCalls + mutexLocks; }
    };

    /** Starts counting on this thread, from zero. */
    void begin() noexcept;

    /** Stops counting on this thread and returns what was seen since begin(). */
    Counts end() noexcept;

    /** Name of the first call that was counted since begin(), for messages. */
    const char* firstOffender() noexcept;

    /** Module and symbol (where known) that made that first call. */
    std::string firstOffenderCaller();

    /** Module that made the first pthread_mutex_lock call since begin(). */
    std::string firstMutexCaller();
}
