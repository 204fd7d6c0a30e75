/*
 * Runs a child program while the main run loop keeps serving. The child's pidfd is a loop source
 * that stops the loop when the child ends, and a child still running at the limit is killed before
 * it is reaped.
 */
#include "tests/upload/ChildWhileServing.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UniqueFd.h"

namespace tabulink::test {

ProgramRun::Ended runWhileServing(ProgramRun::Options options, double limit) {
    ProgramRun run(std::move(options));
    if (run.pid() < 0) return {};
    pf::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, run.pid(), 0)));
    run.start();
    bool ended = !pidfd;  // without a pidfd, wait() below simply blocks
    std::shared_ptr<pf::FdSource> source;
    if (pidfd)
        source = pf::RunLoop::main().addFdSource(pidfd.get(), POLLIN, [&ended](pf::FdSource&, short) { ended = true; });
    pf::RunLoop::main().runUntil([&] { return ended; }, limit);
    // The source goes before wait() because its callback holds a reference to `ended`, a local of
    // this frame.
    if (source) source->remove();
    if (!ended) {
        ::kill(run.pid(), SIGKILL);
    }
    return run.wait();
}

}  // namespace tabulink::test
