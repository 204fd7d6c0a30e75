#pragma once

#include "tests/support/ProgramRun.h"

namespace tabulink::test {

// Runs a program (a client: curl, python3, node, h2load) as a child while the
// main run loop serves, so a server on that loop answers it; the child's end
// is seen on the loop itself (a pidfd), without a thread. A child still
// running after `limit` seconds of clock time is ended.
ProgramRun::Ended runWhileServing(ProgramRun::Options options, double limit = 60);

}  // namespace tabulink::test
