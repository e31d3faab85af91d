#include "BatchRunner.h"

#include "RenderReport.h"
#include "SystemPath.h"
#include "TargetFiles.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <signal.h>
 #include <spawn.h>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace
{
    constexpr const char* scratchPrefix = "tavik-render-batch-";

    /** Removes the scratch folders of batches that were killed: this user's,
        with a lock file that no live batch holds. */
    void removeStaleScratchFolders (const juce::File& temp)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (temp, false, juce::String (scratchPrefix) + "*", juce::File::findDirectories))
        {
            const auto folder = entry.getFile();

            if (folder.isSymbolicLink())
                continue;

           #if ! JUCE_WINDOWS
            struct stat info {};

            if (lstat (folder.getFullPathName().toRawUTF8(), &info) != 0 || info.st_uid != geteuid())
                continue;
           #endif

            const auto lockFiles = [&folder]
            {
                return folder.findChildFiles (juce::File::findFiles, false, juce::String (".*") + PendingFile::suffix).size();
            };

            // A folder whose lock file turns out stale (and goes) is a killed batch's.
            const auto hadLock = lockFiles() > 0;
            removeStaleTemporaries (folder);

            if (hadLock && lockFiles() == 0)
                folder.deleteRecursively();
        }
    }

    /** The reason a render gave for failing: its last error line, without the tool's prefix. */
    juce::String errorFrom (const juce::String& stderrText, int status)
    {
        juce::StringArray lines;
        lines.addLines (stderrText);
        lines.removeEmptyStrings();

        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith ("tavik-render: error: "))
                return lines[i].fromFirstOccurrenceOf ("tavik-render: error: ", false, false);

        return lines.isEmpty() ? "stopped with status " + juce::String (status) : lines[lines.size() - 1];
    }

    /** The warning and note lines a render wrote, without the tool's
        prefix; a note keeps its "note: ". */
    juce::StringArray warningsFrom (const juce::String& stderrText)
    {
        const juce::String prefix ("tavik-render: warning: "), notePrefix ("tavik-render: note: ");
        juce::StringArray lines, warnings;
        lines.addLines (stderrText);

        for (const auto& line : lines)
        {
            if (line.startsWith (prefix))
                warnings.add (line.substring (prefix.length()));
            else if (line.startsWith (notePrefix))
                warnings.add ("note: " + line.substring (notePrefix.length()));
        }

        return warnings;
    }
}

BatchRunner::BatchRunner (RenderOptions optionsToUse, juce::File executable, const volatile std::sig_atomic_t& stop)
    : options (std::move (optionsToUse)), tool (std::move (executable)), stopFlag (stop)
{
}

juce::Array<BatchRunner::Result> BatchRunner::run (const std::function<void (const Result&, int, int)>& onFinished)
{
    const auto total = options.inputs.size();
    juce::Array<Result> results;
    results.resize (total);

    // Each render's report and error lines pass through here. A batch that
    // was killed left its folder: it holds a lock file no one holds any more.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    removeStaleScratchFolders (temp);
    juce::File scratch;

   #if ! JUCE_WINDOWS
    // Made here, private, never one that exists: another user may have planted
    // that name in a shared temporary folder.
    for (int attempt = 0; attempt < 8 && scratch == juce::File(); ++attempt)
    {
        const auto candidate = temp.getChildFile (juce::String (scratchPrefix) + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

        if (::mkdir (candidate.getFullPathName().toRawUTF8(), 0700) == 0)
            scratch = candidate;
        else if (errno != EEXIST)
            break;
    }

    if (scratch == juce::File())
    {
        setupError = "cannot make the batch's scratch folder in " + temp.getFullPathName() + ": " + juce::String::fromUTF8 (strerror (errno));
        return {};
    }
   #else
    scratch = temp.getNonexistentChildFile (juce::String (scratchPrefix) + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), "", false);

    if (! scratch.createDirectory())
    {
        setupError = "cannot make the batch's scratch folder in " + temp.getFullPathName();
        return {};
    }
   #endif

    const PendingFile scratchLock (scratch.getChildFile ("batch"), false);

    if (scratchLock.error().isNotEmpty())
    {
        setupError = scratchLock.error();
        scratch.deleteRecursively();
        return {};
    }

    std::atomic<int> next { 0 };
    std::mutex lock;
    std::condition_variable finishedOne;
    std::vector<int> finishedOrder;

    std::vector<std::thread> workers;
    const auto numWorkers = juce::jmin (options.jobs, total);

    for (int w = 0; w < numWorkers; ++w)
    {
        workers.emplace_back ([&]
        {
            for (int i; (i = next++) < total;)
            {
                auto result = renderOne (i, scratch);

                const std::lock_guard<std::mutex> guard (lock);
                results.getReference (i) = std::move (result);
                finishedOrder.push_back (i);
                finishedOne.notify_one();
            }
        });
    }

    // Reported here, one at a time, so the lines never interleave.
    for (int reported = 0; reported < total;)
    {
        std::unique_lock<std::mutex> guard (lock);
        finishedOne.wait (guard, [&] { return static_cast<int> (finishedOrder.size()) > reported; });
        const auto index = finishedOrder[static_cast<size_t> (reported)];
        const auto result = results[index];
        guard.unlock();

        ++reported;

        if (onFinished)
            onFinished (result, reported, total);
    }

    for (auto& worker : workers)
        worker.join();

    scratch.deleteRecursively();
    return results;
}

BatchRunner::Result BatchRunner::renderOne (int index, const juce::File& scratch) const
{
    const auto input = options.inputs[index];
    Result result;
    result.input = input;
    result.output = batchOutputFor (input, options);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto finish = [&] (juce::String error)
    {
        result.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        result.ok = error.isEmpty();
        result.error = error;

        if (! result.ok)
            result.entry = RenderReport::failedEntry (input, result.output, error);

        return result;
    };

    if (stopFlag != 0)
        return finish ("cancelled; nothing written");

   #if JUCE_WINDOWS
    return finish ("batches need a POSIX system");
   #else
    const auto report = scratch.getChildFile ("report-" + juce::String (index) + ".json");
    const auto errors = scratch.getChildFile ("stderr-" + juce::String (index) + ".txt");

    // The program is started by its path, and told its own name as a shell would.
    std::vector<std::string> strings { "tavik-render" };

    // Every argument as the bytes it came as: a name need not be UTF-8.
    for (const auto& arg : options.perFileArguments)
        strings.push_back (SystemPath::toBytes (arg));

    strings.push_back ("--report=" + SystemPath::bytesOf (report));
    strings.push_back ("--batch-parent=" + std::to_string (getpid()));
    // "--" is not needed: the paths are absolute, so never taken for options.
    strings.push_back (SystemPath::bytesOf (input));
    strings.push_back (SystemPath::bytesOf (result.output));

    std::vector<char*> argv;

    for (auto& s : strings)
        argv.push_back (s.data());

    argv.push_back (nullptr);

    // Created new, never through a link: nothing that was there is written to or read back.
    const auto errorsFd = ::open (errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (errorsFd < 0)
        return finish ("cannot create " + errors.getFullPathName() + ": " + juce::String::fromUTF8 (strerror (errno)));

    struct stat reportInfo {};

    if (::lstat (report.getFullPathName().toRawUTF8(), &reportInfo) == 0)
    {
        ::close (errorsFd);
        errors.deleteFile();
        return finish ("cannot create " + report.getFullPathName() + ": " + juce::String::fromUTF8 (strerror (EEXIST)));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, errorsFd, 2);

    pid_t pid = -1;
    const auto spawnError = posix_spawn (&pid, tool.getFullPathName().toRawUTF8(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (errorsFd);

    if (spawnError != 0)
    {
        errors.deleteFile();
        return finish ("cannot start " + tool.getFullPathName() + ": " + juce::String::fromUTF8 (strerror (spawnError)));
    }

    int status = 0;
    auto signalled = false;
    auto waitError = 0;

    // Polled, so that a stop reaches the render, which then cleans up after itself.
    for (;;)
    {
        const auto waited = waitpid (pid, &status, WNOHANG);

        if (waited == pid)
            break;

        if (waited < 0 && errno != EINTR)
        {
            // Its end can no longer be known: never taken for a success.
            waitError = errno;
            kill (pid, SIGTERM);
            break;
        }

        if (stopFlag != 0 && ! signalled)
        {
            kill (pid, SIGTERM);
            signalled = true;
        }

        juce::Thread::sleep (20);
    }

    if (waitError != 0)
    {
        errors.deleteFile();
        report.deleteFile();
        return finish ("lost track of the render (waitpid: " + juce::String::fromUTF8 (strerror (waitError)) + "); its outcome is unknown");
    }

    const auto stderrText = errors.loadFileAsString();
    errors.deleteFile();
    result.warnings = warningsFrom (stderrText);

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        report.deleteFile();
        return finish (WIFSIGNALED (status) ? "the render stopped on signal " + juce::String (WTERMSIG (status))
                                            : errorFrom (stderrText, WEXITSTATUS (status)));
    }

    // Read only as the plain file the render made, never through a link.
    juce::String reportText;

    if (const auto fd = ::open (report.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0)
    {
        struct stat info {};

        if (fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == geteuid())
        {
            juce::MemoryOutputStream text;
            char buffer[4096];

            for (ssize_t got; (got = ::read (fd, buffer, sizeof (buffer))) > 0;)
                text.write (buffer, static_cast<size_t> (got));

            reportText = text.toUTF8();
        }

        ::close (fd);
    }

    const auto parsed = juce::JSON::parse (reportText);
    report.deleteFile();
    const auto* files = parsed["files"].getArray();

    if (files == nullptr || files->size() != 1)
        return finish ("the render's report does not read");

    result.entry = files->getFirst();
    return finish ({});
   #endif
}
