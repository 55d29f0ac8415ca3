// Running out of memory inside a library call is a failure the call reports,
// never an exception that leaves it. This binary replaces the global operator
// new so that a test can make every allocation after the first n fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

#include "common/temp_dir_testing.h"
#include "package/package_testing.h"
#include "package/pkg.h"

namespace {

thread_local long allocationsLeft = -1;  // below 0: no limit

// Every allocation on this thread after the first `n` fails while it lives.
class AllocationLimit {
public:
    explicit AllocationLimit(long n) { allocationsLeft = n; }
    ~AllocationLimit() { allocationsLeft = -1; }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsLeft == 0) throw std::bad_alloc();
    if (allocationsLeft > 0) --allocationsLeft;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// GCC takes the free() of what this operator new returned for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using namespace testing_support;

const std::string kVersion = "0100200030000400005000063";

struct Call {
    const char* what;
    std::function<long()> run;  // the call's status or result
    long failure;               // what the call reports when memory runs out
};

// For n = 0, 1, 2 … allocations allowed, the call ends with its failure until
// it has what it needs, and then as it does without a limit.
void ExpectFailureUntilItSucceeds(const Call& call) {
    SCOPED_TRACE(call.what);
    const long unlimited = call.run();
    ASSERT_NE(unlimited, call.failure) << "the call fails even without a limit";
    for (long n = 0;; ++n) {
        long result = 0;
        {
            const AllocationLimit limit(n);
            result = call.run();
        }
        if (result == unlimited) break;
        ASSERT_EQ(result, call.failure) << "with " << n << " allocations allowed";
    }
}

class OutOfMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { PkgCloseAll(); }
    void TearDown() override { PkgCloseAll(); }
    TempDir dir;
};

TEST_F(OutOfMemoryTest, ReadingAPropertyOrMatchingASetReportsItAsAFailure) {
    const std::string path = dir.File("p.vfw");
    WritePayload(path, PackagePayload(Package("MONITOR-1", kVersion, {Set(kVersion, {Component(2, Pattern(8, 1))})})));
    PackageHandle package = kNoPackageHandle;
    ASSERT_EQ(PkgLoadFile(path.c_str(), &package), kStatusSuccess);
    BackupInfo info;
    std::copy_n("MONITOR-1", 9, info.modelName.begin());
    std::copy(kVersion.begin(), kVersion.end(), info.currentVersion.begin());
    info.stage = 100;
    PackageHandle record = kNoPackageHandle;
    ASSERT_EQ(PkgCreateBackupRecord(&info, &record), kStatusSuccess);

    const Call calls[] = {
        {"the record's stage",
         [record] {
             std::uint32_t stage = 0;
             return static_cast<long>(PkgGetProperty(record, kPropStage, &stage, sizeof stage));
         },
         kPkgInvalid},
        {"the package's component",
         [package] {
             ComponentDescriptor d;
             return static_cast<long>(PkgGetProperty(package, ComponentPropertyId(2), &d, sizeof d));
         },
         kPkgInvalid},
        {"the package's set for the version", [package] { return long{PkgHasMatchingSet(package, kVersion.c_str())}; },
         0},
    };
    for (const Call& call : calls) ExpectFailureUntilItSucceeds(call);
}

}  // namespace
