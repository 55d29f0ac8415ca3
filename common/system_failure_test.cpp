/*
 * Checks the per-thread failure note. It covers how Text joins context, operation and errno text,
 * that a note is taken only once, that the latest note replaces earlier ones, and that a note on
 * one thread never appears on another. The expected notes carry no context, since no failure scope
 * is open in these tests.
 */
#include "common/system_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

TEST(SystemFailure, TextIsTheOperationAndTheErrnoText) {
    // The errno texts are the C library's messages, as std::generic_category gives them.
    EXPECT_EQ((SystemFailure{"HIDIOCSFEATURE /dev/hidraw3", EIO}.Text()), "HIDIOCSFEATURE /dev/hidraw3: Input/output error");
    EXPECT_EQ((SystemFailure{"connect /run/user/1000/Scanvell", ENOENT}.Text()),
              "connect /run/user/1000/Scanvell: No such file or directory");
}

// Where the failure happened first, then the failed call or what went wrong, then the errno text.
TEST(SystemFailure, TextJoinsThePartsThatAreThere) {
    const struct {
        SystemFailure failure;
        const char* text;
    } cases[] = {
        {{"HIDIOCSFEATURE /dev/hidraw3", EIO, "writing component 2 of 5: PRG001 block 17"},
         "writing component 2 of 5: PRG001 block 17: HIDIOCSFEATURE /dev/hidraw3: Input/output error"},
        {{"PRG001 block 3 read back differs from the data", 0, "verifying component 1 of 2"},
         "verifying component 1 of 2: PRG001 block 3 read back differs from the data"},
        {{"", 0, "restoring the monitor's settings"}, "restoring the monitor's settings"},
        {{"the monitor did not come back", 0, ""}, "the monitor did not come back"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.failure.Text(), c.text);
}

TEST(SystemFailure, IsTakenOnceAndTheLatestNoteWins) {
    // The test thread may still hold a note from an earlier test, so the test first forgets it.
    ClearSystemFailure();
    EXPECT_EQ(TakeSystemFailure(), std::nullopt);
    NoteSystemFailure("open /dev/hidraw1", EACCES);
    NoteSystemFailure("open /dev/hidraw2", ENOENT);
    // Only the hidraw2 note survives, because noting replaces the earlier note rather than queuing
    // behind it.
    EXPECT_EQ(TakeSystemFailure(), (SystemFailure{"open /dev/hidraw2", ENOENT}));
    EXPECT_EQ(TakeSystemFailure(), std::nullopt);

    NoteSystemFailure("open /dev/hidraw1", EACCES);
    ClearSystemFailure();
    EXPECT_EQ(TakeSystemFailure(), std::nullopt);
}

// A worker's failure must not become the cause of a status on another thread,
// nor be lost to it: each thread takes its own.
TEST(SystemFailure, EachThreadKeepsItsOwn) {
    ClearSystemFailure();
    NoteSystemFailure("cannot write /tmp/.backup", ENOSPC);
    std::optional<SystemFailure> before, worker;
    // The worker thread starts with no note of its own, even though the main thread holds one.
    std::thread([&] {
        before = TakeSystemFailure();
        NoteSystemFailure("HIDIOCGFEATURE /dev/hidraw3", ENODEV);
        worker = TakeSystemFailure();
    }).join();
    EXPECT_EQ(before, std::nullopt);
    EXPECT_EQ(worker, (SystemFailure{"HIDIOCGFEATURE /dev/hidraw3", ENODEV}));
    // The worker's take left the main thread's note in place.
    EXPECT_EQ(TakeSystemFailure(), (SystemFailure{"cannot write /tmp/.backup", ENOSPC}));
}

}  // namespace
