/* Preloaded into tavik-render by the safety tests: the file-system behaviours
   a test cannot arrange on a local disk, each switched on by a variable.
   TAVIK_SHIM_NO_HARD_LINKS       link() fails as on FAT, exFAT or many network mounts.
   TAVIK_SHIM_CLEAN_AFTER_LINK    the instant a hidden name appears by link(), another
                                  render's clean-up runs: it removes the name unless locked
                                  (an unreadable file too, as the clean-up opens one).
   TAVIK_SHIM_FAIL_RENAME_TO=PATH the first rename of a temporary file onto PATH fails.
   TAVIK_SHIM_FAIL_WAITPID        waitpid() fails (below). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static int endsWith (const char* text, const char* end)
{
    const size_t a = strlen (text), b = strlen (end);
    return a >= b && strcmp (text + a - b, end) == 0;
}

int link (const char* from, const char* to)
{
    int (*realLink) (const char*, const char*) = (int (*) (const char*, const char*)) dlsym (RTLD_NEXT, "link");

    if (getenv ("TAVIK_SHIM_NO_HARD_LINKS") != NULL)
    {
        errno = EPERM;
        return -1;
    }

    const int result = realLink (from, to);

    if (result == 0 && getenv ("TAVIK_SHIM_CLEAN_AFTER_LINK") != NULL && endsWith (to, ".tavik-partial"))
    {
        int fd = open (to, O_RDONLY | O_CLOEXEC);
        struct stat info;

        /* As the clean-up does with an unreadable file of its user's: read access lent for the open. */
        if (fd < 0 && errno == EACCES && lstat (to, &info) == 0 && chmod (to, (info.st_mode & 07777) | S_IRUSR) == 0)
        {
            fd = open (to, O_RDONLY | O_CLOEXEC);
            chmod (to, info.st_mode & 07777);
        }

        if (fd >= 0)
        {
            if (flock (fd, LOCK_EX | LOCK_NB) == 0)
                unlink (to);

            close (fd);
        }
    }

    return result;
}

int rename (const char* from, const char* to)
{
    int (*realRename) (const char*, const char*) = (int (*) (const char*, const char*)) dlsym (RTLD_NEXT, "rename");
    static int failed = 0;
    const char* failing = getenv ("TAVIK_SHIM_FAIL_RENAME_TO");

    if (! failed && failing != NULL && strcmp (to, failing) == 0 && endsWith (from, ".tavik-partial"))
    {
        failed = 1;
        errno = EIO;
        return -1;
    }

    return realRename (from, to);
}

/* TAVIK_SHIM_FAIL_WAITPID    waitpid() fails with ECHILD, as when another part of the
                              process has reaped the child or SIGCHLD is ignored. */
pid_t waitpid (pid_t pid, int* status, int options)
{
    pid_t (*realWaitpid) (pid_t, int*, int) = (pid_t (*) (pid_t, int*, int)) dlsym (RTLD_NEXT, "waitpid");

    if (getenv ("TAVIK_SHIM_FAIL_WAITPID") != NULL)
    {
        errno = ECHILD;
        return -1;
    }

    return realWaitpid (pid, status, options);
}
