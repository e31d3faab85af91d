#include "realtime/AudioThreadGuard.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <cstdarg>
#include <cstdlib>
#include <new>

// glibc's own allocator entry points: forwarding to them cannot recurse.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
    // Plain thread_local PODs live in static TLS: reading them never allocates.
    thread_local bool counting = false;
    thread_local AudioThreadGuard::Counts counts;
    thread_local const char* first = nullptr;
    thread_local void* firstCaller = nullptr;
    thread_local void* firstMutexCallerAddress = nullptr;
    thread_local const void* mutexesSeen[16] {};

    #define note(field, what) noteFrom (field, what, __builtin_return_address (0))

    inline void noteFrom (std::size_t AudioThreadGuard::Counts::*field, const char* what, void* caller) noexcept
    {
        if (! counting)
            return;

        ++(counts.*field);
        if (first == nullptr)
        {
            first = what;
            firstCaller = caller;
        }
    }

    /** The next definition of a C library function, looked up once. No
        function-local static: its guard may itself wait on a futex. */
    template <typename Fn>
    Fn next (std::atomic<void*>& slot, const char* name) noexcept
    {
        auto* fn = slot.load (std::memory_order_relaxed);
        if (fn == nullptr)
        {
            fn = dlsym (RTLD_NEXT, name);
            slot.store (fn, std::memory_order_relaxed);
        }
        return reinterpret_cast<Fn> (fn);
    }
}

namespace AudioThreadGuard
{
    void begin() noexcept
    {
        counts = {};
        first = nullptr;
        firstCaller = nullptr;
        firstMutexCallerAddress = nullptr;
        for (auto& m : mutexesSeen)
            m = nullptr;
        counting = true;
    }

    Counts end() noexcept
    {
        counting = false;
        return counts;
    }

    const char* firstOffender() noexcept { return first != nullptr ? first : "(none)"; }

    std::string describe (void* address)
    {
        Dl_info info {};
        if (address == nullptr || dladdr (address, &info) == 0)
            return "(unknown)";
        std::string where = info.dli_fname != nullptr ? info.dli_fname : "?";
        where += info.dli_sname != nullptr ? std::string (" ") + info.dli_sname : std::string (" (no symbol)");
        return where;
    }

    std::string firstOffenderCaller() { return describe (firstCaller); }
    std::string firstMutexCaller() { return describe (firstMutexCallerAddress); }
}

//==============================================================================
extern "C"
{
void* malloc (size_t size)
{
    note (&AudioThreadGuard::Counts::allocations, "malloc");
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    note (&AudioThreadGuard::Counts::allocations, "calloc");
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    note (&AudioThreadGuard::Counts::allocations, "realloc");
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    note (&AudioThreadGuard::Counts::allocations, "memalign");
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    note (&AudioThreadGuard::Counts::allocations, "aligned_alloc");
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    note (&AudioThreadGuard::Counts::allocations, "posix_memalign");
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : 12; // ENOMEM
}

void free (void* p)
{
    if (p != nullptr)
        note (&AudioThreadGuard::Counts::frees, "free");
    __libc_free (p);
}

#define TAVIK_BLOCKING(ret, name, params, args)                       \
    ret name params                                                    \
    {                                                                  \
        note (&AudioThreadGuard::Counts::blockingCalls, #name);       \
        static std::atomic<void*> slot { nullptr };                    \
        return next<ret (*) params> (slot, #name) args;                \
    }

// An uncontended mutex lock is a couple of atomic operations; one that has to
// wait is what a real-time thread must never do. Tell them apart.
int pthread_mutex_lock (pthread_mutex_t* m)
{
    static std::atomic<void*> lockSlot { nullptr }, trySlot { nullptr };
    const auto realLock = next<int (*) (pthread_mutex_t*)> (lockSlot, "pthread_mutex_lock");

    if (! counting)
        return realLock (m);

    ++counts.mutexLocks;
    if (firstMutexCallerAddress == nullptr)
        firstMutexCallerAddress = __builtin_return_address (0);

    for (auto& seen : mutexesSeen)
    {
        if (seen == m)
            break;
        if (seen == nullptr)
        {
            seen = m;
            ++counts.distinctMutexes;
            break;
        }
    }

    if (next<int (*) (pthread_mutex_t*)> (trySlot, "pthread_mutex_trylock") (m) == 0)
        return 0;

    ++counts.contendedLocks;
    return realLock (m);
}

TAVIK_BLOCKING (int, pthread_mutex_trylock, (pthread_mutex_t* m), (m))
TAVIK_BLOCKING (int, pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t))
TAVIK_BLOCKING (int, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
TAVIK_BLOCKING (int, pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
TAVIK_BLOCKING (int, pthread_cond_signal, (pthread_cond_t* c), (c))
TAVIK_BLOCKING (int, pthread_cond_broadcast, (pthread_cond_t* c), (c))
TAVIK_BLOCKING (int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l))
TAVIK_BLOCKING (int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l))
TAVIK_BLOCKING (int, sem_wait, (sem_t* s), (s))
TAVIK_BLOCKING (int, sem_timedwait, (sem_t* s, const struct timespec* t), (s, t))
TAVIK_BLOCKING (int, sem_post, (sem_t* s), (s))
TAVIK_BLOCKING (int, nanosleep, (const struct timespec* a, struct timespec* b), (a, b))
TAVIK_BLOCKING (int, clock_nanosleep, (clockid_t c, int f, const struct timespec* a, struct timespec* b), (c, f, a, b))
TAVIK_BLOCKING (int, usleep, (useconds_t u), (u))
TAVIK_BLOCKING (unsigned int, sleep, (unsigned int s), (s))
TAVIK_BLOCKING (ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
TAVIK_BLOCKING (ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
TAVIK_BLOCKING (int, poll, (struct pollfd* f, nfds_t n, int t), (f, n, t))
TAVIK_BLOCKING (int, select, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))
TAVIK_BLOCKING (int, sched_yield, (), ())

#undef TAVIK_BLOCKING

// Variadic: forward the six register-passed arguments, which covers futex.
long syscall (long number, ...)
{
    note (&AudioThreadGuard::Counts::blockingCalls, "syscall");
    va_list args;
    va_start (args, number);
    long a[6];
    for (auto& v : a)
        v = va_arg (args, long);
    va_end (args);
    static std::atomic<void*> slot { nullptr };
    return next<long (*) (long, ...)> (slot, "syscall") (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
}

//==============================================================================
void* operator new (std::size_t size)
{
    note (&AudioThreadGuard::Counts::allocations, "operator new");
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
