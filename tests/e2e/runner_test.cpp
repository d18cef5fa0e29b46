// The runner itself, where a fault of its own would make a test fail on a busy machine.
#include "e2e/runner.h"

namespace {

// A Wine program that starts Wine's server starts its services too, and they keep the
// program's standard error open while any other Wine program runs. The run ends with the
// program, with what it wrote, however long a helper holds its output.
TEST(Runner, EndsWithTheProgramWhileAHelperHoldsItsOutput) {
    e2e::ProcessRequest request;
    request.argv = {"sh", "-c", "sleep 50 >&2 & echo fertig; echo Hinweis >&2"};
    request.timeoutSeconds = 30;
    e2e::ProcessResult r = e2e::runProcess(request);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "fertig\n");
    EXPECT_EQ(r.err, "Hinweis\n");
}

// Keys wait in a pipe that never ends; what a program takes of them is seen.
TEST(Runner, KeysTakenFromAnEndlessPipeAreCounted) {
    e2e::ProcessRequest request;
    request.argv = {"dd", "bs=1", "count=1", "of=/dev/null", "status=none"};
    request.stdinEndlessPipe = true;
    e2e::ProcessResult r = e2e::runProcess(request);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.stdinConsumed, 1);
}

}  // namespace
