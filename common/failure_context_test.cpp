// Where a failure happened: the scopes open when it is noted, and failures
// that nothing noted, noted by the scope that hands them on.
#include "common/failure_context.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/system_failure.h"

namespace {

// Runs `inside` within one scope per text, the first outermost.
void WithinScopes(const std::vector<std::string>& texts, std::size_t from, const std::function<void()>& inside) {
    // Each call opens one scope for `texts[from]` and recurses, so `inside` runs with every scope
    // open, the first outermost; the scopes close in reverse as the calls return. A scope keeps
    // only a view of its text, which the caller's vector outlives.
    if (from == texts.size()) return inside();
    const FailureScope scope{texts[from]};
    WithinScopes(texts, from + 1, inside);
}

TEST(FailureContext, ANoteKeepsTheScopesOpenWhenItWasMadeOutermostFirst) {
    const struct {
        std::vector<std::string> scopes;
        std::string text;
    } cases[] = {
        {{}, "HIDIOCSFEATURE /dev/hidraw3: Input/output error"},
        {{"finishing the update"}, "finishing the update: HIDIOCSFEATURE /dev/hidraw3: Input/output error"},
        {{"writing component 2 of 5", "PRG001 block 17"},
         "writing component 2 of 5: PRG001 block 17: HIDIOCSFEATURE /dev/hidraw3: Input/output error"},
    };
    for (const auto& c : cases) {
        // Each case starts with no note held, so a note left by the case before cannot be taken in
        // its place.
        ClearSystemFailure();
        WithinScopes(c.scopes, 0, [] { NoteSystemFailure("HIDIOCSFEATURE /dev/hidraw3", EIO); });
        // Every scope has ended: the note still says where.
        const std::optional<SystemFailure> note = TakeSystemFailure();
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(note->Text(), c.text);
        // Every scope has closed, so this thread has none open again.
        EXPECT_EQ(FailureContextText(), "");
    }
}

TEST(FailureContext, NumbersAreTheValuesTheScopeOpenedWith) {
    std::uint32_t component = 2;
    const std::uint32_t components = 5;
    // Numbers must be of an unsigned type, as the part's constructor requires, which is why the
    // other tests write 1u and 2u.
    const FailureScope step{"writing component ", component, " of ", components};
    component = 3;  // the scope keeps the value, not the variable
    const std::string id = "AIC653";
    // The view points into `id`, which outlives the scope; the 64-bit number checks the widest
    // part a scope stores.
    const FailureScope block{std::string_view(id), " block ", std::uint64_t{65535}};
    EXPECT_EQ(FailureContextText(), "writing component 2 of 5: AIC653 block 65535");
}

// A later failure, in other scopes or none, never carries the scopes of an earlier one.
TEST(FailureContext, EndsWithItsScope) {
    {
        const FailureScope scope{"restarting the monitor"};
        NoteFailure("not back");
    }
    // The note made inside the scope keeps that scope's text as its context.
    EXPECT_EQ(TakeSystemFailure()->context, "restarting the monitor");
    NoteSystemFailure("open /dev/hidraw1", EACCES);
    // The same thread's next note, made outside any scope, has an empty context.
    EXPECT_EQ(TakeSystemFailure(), (SystemFailure{"open /dev/hidraw1", EACCES}));
    {
        const FailureScope scope{"finishing the update"};
        NoteFailure("versions differ");
    }
    // A note with a message and no system error holds error 0 and the scope it was made in.
    EXPECT_EQ(TakeSystemFailure(), (SystemFailure{"versions differ", 0, "finishing the update"}));
}

TEST(FailureContext, PassNotesAFailureThatNothingInsideNoted) {
    enum class Inside { Nothing, Noted, NotedAndTaken, NotedAndCleared };
    const SystemFailure earlier{"an earlier failure", EIO};
    // Noted inside both scopes, so its context holds both, outermost first.
    const SystemFailure inner{"UHID_SET_REPORT /x/VID_7E51&PID_4001#1", ENODEV, "checking component 1 of 2: PRG001 block 3"};
    // Noted by Pass after the inner block has closed, so only the outer scope's text remains.
    const SystemFailure scopeAlone{"", 0, "checking component 1 of 2"};
    const struct {
        const char* name;
        bool noteBefore;  // a note left from before the scope, which says nothing of it
        Inside inside;
        Status status;
        std::optional<SystemFailure> after;
    } cases[] = {
        {"a failure noted inside keeps its note", false, Inside::Noted, 0x80000015, inner},
        {"a failure nothing noted is noted where it passed", false, Inside::Nothing, 0x8000001B, scopeAlone},
        {"an earlier note is no cause", true, Inside::Nothing, 0x8000001B, scopeAlone},
        {"a note taken inside was handed on", false, Inside::NotedAndTaken, 0x80000015, scopeAlone},
        {"a note forgotten inside was stepped over", true, Inside::NotedAndCleared, 0x80000015, scopeAlone},
        {"success notes nothing", false, Inside::Nothing, kStatusSuccess, std::nullopt},
        {"success leaves an earlier note", true, Inside::Nothing, kStatusSuccess, earlier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearSystemFailure();
        // Put back before the scope opens, so the scope counts it among the notes made before it
        // and never takes it as a note made inside.
        if (c.noteBefore) PutBackSystemFailure(earlier);
        Status passed = kStatusSuccess;
        {
            const FailureScope scope{"checking component ", 1u, " of ", 2u};
            {
                const FailureScope block{"PRG001 block ", 3u};
                if (c.inside != Inside::Nothing) NoteSystemFailure(inner.operation, inner.error);
                if (c.inside == Inside::NotedAndTaken) {
                    EXPECT_EQ(TakeSystemFailure(), inner);
                }
                if (c.inside == Inside::NotedAndCleared) ClearSystemFailure();
            }
            // Pass notes only when no note made since the scope opened is still held, so a note
            // that was taken or cleared inside is replaced by one with the scope's text alone.
            passed = scope.Pass(c.status);
        }
        EXPECT_EQ(passed, c.status);
        EXPECT_EQ(TakeSystemFailure(), c.after);
    }
}

// The update thread's steps never show in the window thread's failures, nor the other way round.
TEST(FailureContext, EachThreadHasItsOwnScopes) {
    ClearSystemFailure();
    const FailureScope scope{"loading the package"};
    std::optional<SystemFailure> worker;
    // The join happens before `worker` is read, so the checks see the thread's result.
    std::thread([&] {
        {
            const FailureScope step{"restarting the monitor"};
            NoteSystemFailure("HIDIOCGFEATURE /dev/hidraw3", ENODEV);
        }
        worker = TakeSystemFailure();
    }).join();
    // The worker's note holds only the worker's own scope, not the scope this thread had open.
    EXPECT_EQ(worker, (SystemFailure{"HIDIOCGFEATURE /dev/hidraw3", ENODEV, "restarting the monitor"}));
    EXPECT_EQ(FailureContextText(), "loading the package");
}

}  // namespace
