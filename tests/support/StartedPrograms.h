#pragma once

// Programs that the code under test starts detached (the external tools) run on their own:
// Vigilo neither waits for them nor learns when they end. A test that needs to know what
// they did makes itself the parent of every orphaned descendant (a child subreaper), so that
// the detached programs become its children, and waits until all of them have ended.

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace testsupport {

// Call before the programs are started.
inline void adoptDetachedPrograms()
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

// Waits until every program started since adoptDetachedPrograms() has ended; returns how
// many there were.
inline int waitForDetachedPrograms()
{
    int ended = 0;
    for (;;) {
        int status = 0;
        if (::waitpid(-1, &status, 0) > 0)
            ++ended;
        else if (errno != EINTR)
            return ended;   // ECHILD: none left
    }
}

} // namespace testsupport
