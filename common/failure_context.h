#pragma once
// Where a failure happened: the steps the thread was in when it met it.
//
// Code that takes a step names it with a FailureScope on its stack, and scopes
// nest as the steps do. A failure noted while scopes are open
// (common/system_failure.h) keeps their text, outermost first, so that its
// report reads "writing component 2 of 5: PRG001 block 17: HIDIOCSFEATURE
// /dev/hidraw3: Input/output error" although every scope has ended by the time
// the failure reaches the user.
//
// Per thread, like the note it feeds: a worker thread's steps never show in
// another thread's failures. A scope keeps its parts unformatted (text by
// reference, numbers by value) and the text is made only when a failure is
// noted, so a scope around every block written costs a few stores.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/status.h"

class FailureScope {
public:
    // One part of a scope's text: text that outlives the scope (a literal, a
    // component's id), or a number.
    class Part {
    public:
        Part() = default;
        Part(std::string_view text) : text_(text) {}
        Part(const char* text) : text_(text) {}
        // The scope keeps text by reference: a temporary would be gone when a failure is noted.
        Part(std::string&&) = delete;
        template <std::unsigned_integral Number>
        Part(Number number) : number_(number), isNumber_(true) {}
        void AppendTo(std::string& text) const;

    private:
        std::string_view text_;
        std::uint64_t number_ = 0;
        bool isNumber_ = false;
    };
    static constexpr std::size_t kMaxParts = 5;

    // FailureScope scope{"writing component ", 2u, " of ", 5u}
    template <typename... Parts>
        requires(sizeof...(Parts) >= 1 && sizeof...(Parts) <= kMaxParts)
    explicit FailureScope(Parts&&... parts) : parts_{Part(std::forward<Parts>(parts))...}, partCount_(sizeof...(Parts)) {
        Enter();
    }
    ~FailureScope();
    FailureScope(const FailureScope&) = delete;
    FailureScope& operator=(const FailureScope&) = delete;

    // Hands `status` on. A failure that nothing inside the scope noted (a
    // status the monitor answered, a limit the code ran into) is noted here
    // with the open scopes' text alone, so that it too says where it happened.
    // A failure noted inside keeps its own note, which holds this scope already.
    Status Pass(Status status) const;

private:
    friend std::string FailureContextText();
    void Enter();
    void AppendTo(std::string& text) const;

    std::array<Part, kMaxParts> parts_;
    std::size_t partCount_;
    const FailureScope* outer_ = nullptr;
    std::uint64_t notesBefore_ = 0;  // this thread's notes made before the scope opened
};

// The text of this thread's open scopes, outermost first, joined by ": "; "" outside any.
std::string FailureContextText();
