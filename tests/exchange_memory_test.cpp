// The attach-or-create sequence of the exchange memory, run in this process
// against objects that the logger's side made (or did not make).
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "logger_exchange.h"
#include "exchange/memory.h"

namespace {

using namespace linear;

// On Linux the caller has to define the union that semctl takes as its fourth argument.
union semun_arg {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

// Takes the existing semaphore or creates it. A failed assertion leaves only this helper; the
// calling test goes on.
void set_semaphore(key_t k, int value) {
    const int id = semget(k, 1, IPC_CREAT | 0666);
    ASSERT_GE(id, 0);
    semun_arg arg;
    arg.val = value;
    ASSERT_EQ(semctl(id, 0, SETVAL, arg), 0);
}

// Looks the segment up without IPC_CREAT, so checking never creates it. A missing segment gives an
// empty vector, which cannot equal the 2000 bytes a test expects.
std::vector<unsigned char> segment_bytes(key_t k) {
    const int id = shmget(k, 2000, 0);
    if (id < 0) return {};
    const auto *p = static_cast<const unsigned char *>(shmat(id, nullptr, SHM_RDONLY));
    return std::vector<unsigned char>(p, p + 2000);
}

// The sequence reports what it met and prints nothing itself.
attach_result run_sequence() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The aborting handler ends the process if the sequence calls it; failures expected by these
    // tests come back in the result.
    const attach_result r = attach_exchange_memory([](exchange_failure) { std::abort(); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return r;
}

TEST(AttachOrCreate, EmptyMachineGetsBothSemaphoresAtOneAndZeroedSegments) {
    const attach_result r = run_sequence();
    ASSERT_EQ(r.status, attach_status::ok);
    // The notice is separate from the status: the server segment was not there at first, but
    // creating it still counts as success.
    EXPECT_EQ(r.notice, server_notice::not_got);
    EXPECT_EQ(fixture::semaphore_value(100), 1);
    EXPECT_EQ(fixture::semaphore_value(75), 1);
    EXPECT_EQ(segment_bytes(5680), std::vector<unsigned char>(2000, 0));
    EXPECT_EQ(segment_bytes(5678), std::vector<unsigned char>(2000, 0));
    // Size 0 without flags only looks up the id of an existing segment, so this compares the
    // reported id with the system's own.
    EXPECT_EQ(r.memory.t_segment_id(), shmget(5680, 0, 0));
    EXPECT_EQ(r.memory.server_segment_id(), shmget(5678, 0, 0));
}

TEST(AttachOrCreate, CreatingTheTSegmentResetsSemaphoresEvenWhenTheLockIsHeld) {
    // Only the semaphores are made beforehand. The T segment is still absent, so the sequence
    // creates it and sets both back to 1.
    set_semaphore(100, 0);
    set_semaphore(75, 0);  // as if some process held the exchange lock
    ASSERT_EQ(run_sequence().status, attach_status::ok);
    EXPECT_EQ(fixture::semaphore_value(100), 1);
    EXPECT_EQ(fixture::semaphore_value(75), 1);
}

TEST(AttachOrCreate, ExistingObjectsAreAttachedNotRecreated) {
    ASSERT_TRUE(fixture::open_logger_side());
    unsigned char image[2000];
    for (int i = 0; i < 2000; ++i) image[i] = static_cast<unsigned char>(i + 1);
    fixture::write_t_image(image);
    set_semaphore(100, 3);  // only a creation of the T segment would reset it
    const int server = shmget(5678, 2000, IPC_CREAT | 0666);
    ASSERT_GE(server, 0);
    // A nonzero fill shows that the existing server segment was neither cleared nor replaced.
    std::memset(shmat(server, nullptr, 0), 0x5A, 2000);

    const attach_result r = run_sequence();
    ASSERT_EQ(r.status, attach_status::ok);
    EXPECT_EQ(r.notice, server_notice::none);
    EXPECT_EQ(fixture::semaphore_value(100), 3);
    EXPECT_EQ(segment_bytes(5680), std::vector<unsigned char>(image, image + 2000));
    EXPECT_EQ(segment_bytes(5678), std::vector<unsigned char>(2000, 0x5A));
    EXPECT_EQ(r.memory.t_segment_id(), shmget(5680, 0, 0));
    EXPECT_EQ(r.memory.server_segment_id(), server);
}

TEST(AttachOrCreate, ServerMissingIsReportedAndCreatedWithoutTouchingT) {
    // The logger's side makes the T segment but not the server one, which is the mixed case wanted
    // here.
    ASSERT_TRUE(fixture::open_logger_side());
    unsigned char image[2000];
    // A nonzero fill again, since a T segment created afresh would read as zeros.
    std::memset(image, 0x77, sizeof image);
    fixture::write_t_image(image);
    const attach_result r = run_sequence();
    ASSERT_EQ(r.status, attach_status::ok);
    EXPECT_EQ(r.notice, server_notice::not_got);
    EXPECT_EQ(segment_bytes(5680), std::vector<unsigned char>(2000, 0x77));
    EXPECT_EQ(segment_bytes(5678), std::vector<unsigned char>(2000, 0));
}

TEST(AttachOrCreate, TSegmentOfTheWrongSizeIsTheTFailurePath) {
    // An existing key 5680 segment smaller than 2000 bytes can be neither
    // attached at that size nor created again.
    ASSERT_GE(shmget(5680, 100, IPC_CREAT | 0666), 0);
    const attach_result r = run_sequence();
    EXPECT_EQ(r.status, attach_status::t_failed);
    EXPECT_STREQ(r.failure.call, "shmget");
    // EINVAL is shmget's answer when the segment exists but is smaller than the size asked for,
    // here 100 against 2000 bytes.
    EXPECT_EQ(r.failure.error, EINVAL);
}

}  // namespace
