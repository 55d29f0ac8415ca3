#pragma once
// Why a system call failed, kept until the failure is reported.
//
// The layers return status codes, which cannot say that an ioctl failed with
// EIO or a rename with EISDIR, and their Mon…/Pkg… signatures stay as they
// are. So the site of a failing system call notes the call and its errno here,
// and the code that turns the status into a message takes the note and prints it.
//
// Kept per thread on purpose, like errno itself, rather than in an object that
// every layer would have to pass along: the thread that made the failing call
// is the one that returns the failure and reports it, or hands the note over
// with its result (a worker thread). Another thread's failures never mix in.
//
// Each operation that notes its failures forgets the earlier note as it starts,
// so the note tells about the latest of them: a failure that was retried or
// stepped over (a device that answered the next request, a node this user may
// not open among the ones enumerated) is not taken for the cause of a later status.
//
// A note also keeps where the failure happened: the text of the thread's open
// failure scopes (common/failure_context.h) at the moment it is noted. Failures
// that no system call explains (a component that differs from the data, a
// monitor that did not come back) are noted too, without an errno, so that they
// say where and what.
#include <cstdint>
#include <optional>
#include <string>

struct SystemFailure {
    // The call and what it was made on: "HIDIOCSFEATURE /dev/hidraw3"; with no
    // errno, what went wrong, or "" when the context says all there is.
    std::string operation;
    int error = 0;        // the errno value; 0 when no system call failed
    std::string context = {};  // "writing component 2 of 5: PRG001 block 17", or "" outside any scope
    // "writing component 2 of 5: PRG001 block 17: HIDIOCSFEATURE /dev/hidraw3: Input/output error":
    // the parts that are there, joined by ": ".
    std::string Text() const;
    bool operator==(const SystemFailure&) const = default;
};

// Notes a failed call on this thread, in place of an earlier note, with the open scopes' text.
void NoteSystemFailure(std::string operation, int error);
// Notes a failure no system call explains, likewise: `what` says what went wrong.
void NoteFailure(std::string what);
// Puts a note taken from this thread earlier back, as it was (its context too).
void PutBackSystemFailure(SystemFailure failure);
// Forgets this thread's note: a noting operation starts.
void ClearSystemFailure();
// This thread's note, handed out once: afterwards there is none until the next.
std::optional<SystemFailure> TakeSystemFailure();

// How many notes this thread has made, and whether it holds one made after the
// first `notes` of them: a failure scope asks whether a failure inside it was noted.
std::uint64_t SystemFailureNotesMade();
bool HoldsSystemFailureNotedAfter(std::uint64_t notes);
