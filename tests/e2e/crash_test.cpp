// A thread that dies ends the whole process at once with exit code 2 and one line on
// standard error, so that nothing hangs and the system releases the target's lock: a
// small program built on the core library takes the lock as a run does and then dies on
// a worker thread for real.
#include <filesystem>
#include <string>

#include "e2e/runner.h"
#include "support/tempdir.h"

namespace {

class CrashTest : public e2e::E2ETest {};

TEST_P(CrashTest, ThreadThatDiesEndsTheProcessAndFreesTheLock) {
    namespace fs = std::filesystem;
    const std::string program =
        isWine() ? fs::path(VAULTIX_WIN_EXE).parent_path().string() + "/crashthread.exe"
                 : std::string(VAULTIX_CRASH_EXE);
    std::error_code ec;
    if (!fs::is_regular_file(program, ec)) GTEST_SKIP() << program << " is not built";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers report such a fault first, as they are built to.
    if (!isWine()) GTEST_SKIP() << "a sanitizer build reports the fault itself";
#endif
    for (const char* how : {"stack", "throw", "null"}) {
        SCOPED_TRACE(how);
        TempDir work;
        writeFile(work / "daten/a.txt", "A");
        makeDirs(work / "ziel");
        e2e::ProcessRequest crash;
        if (isWine()) {
            crash.argv = {"wine", program};
            crash.environment = {{"WINEDEBUG", "-all"}};
        } else {
            crash.argv = {program};
        }
        crash.argv.push_back(how);
        crash.argv.push_back(programPath(work / "ziel"));
        crash.timeoutSeconds = 120;
        e2e::ProcessResult died = e2e::runProcess(crash);
        EXPECT_FALSE(died.timedOut);
        EXPECT_EQ(died.exitCode, 2);
        EXPECT_EQ(e2e::normaliseLineEnds(died.err), "vaultix: Programmfehler, Lauf abgebrochen\n");
        // The lock went with the process: the next run takes it.
        e2e::ProcessResult next =
            run({programPath(work / "daten"), programPath(work / "ziel"), "/X"});
        EXPECT_EQ(next.exitCode, 0) << next.out;
    }
}

VAULTIX_E2E_FLAVOURS(CrashTest);

}  // namespace
