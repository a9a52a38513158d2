// The exchange memory: its attach-or-create sequence, run in this process
// against objects that the logger's side made (or did not make); the
// whole-image copies between a process's image and real segments; and the
// exchange lock as the plug-in's processes share it, its holder killed at
// the worst moment, the T segment without its lock, a creator held up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "exchange_harness.h"
#include "logger_exchange.h"
#include "exchange/memory.h"
#include "test_support.h"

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

// The keys are the logger's: its acquisition and every other plug-in on it
// use these numbers, so they are written out here, and only here; every
// other test, the stand-ins and the scripts take them from the plug-in.
TEST(ExchangeKeys, AreTheNumbersTheLoggerUses) {
    EXPECT_EQ(t_segment_key, 5680);
    EXPECT_EQ(server_segment_key, 5678);
    EXPECT_EQ(exchange_lock_key, 75);
    EXPECT_EQ(second_semaphore_key, 100);
}

TEST(AttachOrCreate, EmptyMachineGetsBothSemaphoresAtOneAndZeroedSegments) {
    const attach_result r = run_sequence();
    ASSERT_EQ(r.status, attach_status::ok);
    EXPECT_EQ(r.notice, server_notice::not_got);
    EXPECT_EQ(fixture::semaphore_value(second_semaphore_key), 1);
    EXPECT_EQ(fixture::semaphore_value(exchange_lock_key), 1);
    EXPECT_EQ(segment_bytes(t_segment_key), std::vector<unsigned char>(2000, 0));
    EXPECT_EQ(segment_bytes(server_segment_key), std::vector<unsigned char>(2000, 0));
    EXPECT_EQ(r.memory.t_segment_id(), shmget(t_segment_key, 0, 0));
    EXPECT_EQ(r.memory.server_segment_id(), shmget(server_segment_key, 0, 0));
}

TEST(AttachOrCreate, CreatingTheTSegmentResetsSemaphoresEvenWhenTheLockIsHeld) {
    set_semaphore(second_semaphore_key, 0);
    set_semaphore(exchange_lock_key, 0);  // as if some process held the exchange lock
    ASSERT_EQ(run_sequence().status, attach_status::ok);
    EXPECT_EQ(fixture::semaphore_value(second_semaphore_key), 1);
    EXPECT_EQ(fixture::semaphore_value(exchange_lock_key), 1);
}

TEST(AttachOrCreate, ExistingObjectsAreAttachedNotRecreated) {
    ASSERT_TRUE(fixture::open_logger_side());
    unsigned char image[2000];
    for (int i = 0; i < 2000; ++i) image[i] = static_cast<unsigned char>(i + 1);
    fixture::write_t_image(image);
    set_semaphore(second_semaphore_key, 3);  // only a creation of the T segment would reset it
    const int server = shmget(server_segment_key, 2000, IPC_CREAT | 0666);
    ASSERT_GE(server, 0);
    std::memset(shmat(server, nullptr, 0), 0x5A, 2000);

    const attach_result r = run_sequence();
    ASSERT_EQ(r.status, attach_status::ok);
    EXPECT_EQ(r.notice, server_notice::none);
    EXPECT_EQ(fixture::semaphore_value(second_semaphore_key), 3);
    EXPECT_EQ(segment_bytes(t_segment_key), std::vector<unsigned char>(image, image + 2000));
    EXPECT_EQ(segment_bytes(server_segment_key), std::vector<unsigned char>(2000, 0x5A));
    EXPECT_EQ(r.memory.t_segment_id(), shmget(t_segment_key, 0, 0));
    EXPECT_EQ(r.memory.server_segment_id(), server);
}

TEST(AttachOrCreate, ServerMissingIsReportedAndCreatedWithoutTouchingT) {
    ASSERT_TRUE(fixture::open_logger_side());
    unsigned char image[2000];
    std::memset(image, 0x77, sizeof image);
    fixture::write_t_image(image);
    const attach_result r = run_sequence();
    ASSERT_EQ(r.status, attach_status::ok);
    EXPECT_EQ(r.notice, server_notice::not_got);
    EXPECT_EQ(segment_bytes(t_segment_key), std::vector<unsigned char>(2000, 0x77));
    EXPECT_EQ(segment_bytes(server_segment_key), std::vector<unsigned char>(2000, 0));
}

TEST(AttachOrCreate, TSegmentOfTheWrongSizeIsTheTFailurePath) {
    // An existing T segment smaller than 2000 bytes can be neither
    // attached at that size nor created again.
    ASSERT_GE(shmget(t_segment_key, 100, IPC_CREAT | 0666), 0);
    const attach_result r = run_sequence();
    EXPECT_EQ(r.status, attach_status::t_failed);
    EXPECT_STREQ(r.failure.call, "shmget");
    EXPECT_EQ(r.failure.error, EINVAL);
}

// The logger's side writes and reads through its own code; the plug-in's
// copies must move all 2000 bytes, in both directions.
TEST(WholeImageCopies, MoveEveryByteBetweenSegmentsAndTheProcessImage) {
    ASSERT_TRUE(fixture::open_logger_side());
    testing::internal::CaptureStdout();
    const attach_result attached = attach_exchange_memory([](exchange_failure) { std::abort(); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(attached.status, attach_status::ok);
    const exchange_memory &memory = attached.memory;
    exchange_image image;
    unsigned char *data_array = image.bytes;
    ASSERT_TRUE(fixture::open_server_side());

    unsigned char t_image[image_size];
    for (int i = 0; i < image_size; ++i) t_image[i] = static_cast<unsigned char>(i * 31 + 7);
    fixture::write_t_image(t_image);
    memory.refresh_from_t(image);
    EXPECT_EQ(std::memcmp(data_array, t_image, image_size), 0);

    for (int i = 0; i < image_size; ++i) data_array[i] = static_cast<unsigned char>(255 - i);
    memory.publish(image);
    unsigned char published[image_size];
    fixture::read_server_image(published);
    EXPECT_EQ(std::memcmp(published, data_array, image_size), 0);

    std::memset(data_array, 0, image_size);
    memory.refresh_from_server(image);
    EXPECT_EQ(std::memcmp(published, data_array, image_size), 0);
    EXPECT_EQ(fixture::semaphore_value(exchange_lock_key), 1);  // every copy released the lock
}

// --- The exchange lock between processes ----------------------------------

// How the viewer's page ends when it was printed whole.
const char viewer_end[] = "</table></center><br /><br />";

bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool starts_with(const std::string &s, const std::string &head) { return s.compare(0, head.size(), head) == 0; }

int semaphore_count(int semid, int what) { return semctl(semid, 0, what); }

// The loop is made to hold the lock and frozen there: the test takes the
// lock, waits until the loop queues for it, releases it (the kernel grants
// it to the queued loop at once) and stops the loop before it can copy and
// release. Killed with SIGKILL in that state, the loop must leave the lock
// free for the next process.
TEST(ExchangeLock, LoopKilledWhileHoldingItLeavesItToTheNextProcess) {
    ASSERT_TRUE(fixture::open_logger_side());
    const pid_t loop = harness::start_loop("/var/www/loop.out");
    ASSERT_TRUE(harness::attach_server());
    unsigned char image[fixture::image_size] = {};
    harness::mark(image, 0x5EED0001u);
    fixture::write_t_image(image);
    unsigned char published[fixture::image_size];
    ASSERT_TRUE(harness::wait_published(0x5EED0001u, published));

    const int semid = semget(exchange_lock_key, 1, 0);
    ASSERT_GE(semid, 0);
    bool caught = false;
    for (int attempt = 0; attempt < 200 && !caught; ++attempt) {
        ASSERT_TRUE(fixture::lock_exchange(5000));
        const bool queued = harness::wait_until([&] { return semaphore_count(semid, GETNCNT) >= 1; }, 5.0);
        fixture::release_exchange();
        ASSERT_TRUE(queued);
        ASSERT_EQ(kill(loop, SIGSTOP), 0);
        int st = 0;
        ASSERT_EQ(waitpid(loop, &st, WUNTRACED), loop);
        ASSERT_TRUE(WIFSTOPPED(st));
        // No one else uses the lock here: value 0 means the frozen loop holds it.
        caught = semaphore_count(semid, GETVAL) == 0;
        if (!caught) {
            ASSERT_EQ(kill(loop, SIGCONT), 0);
        }
    }
    ASSERT_TRUE(caught) << "the loop was never frozen while holding the lock";

    kill_and_reap(loop);
    EXPECT_EQ(fixture::semaphore_value(exchange_lock_key), 1);
    EXPECT_TRUE(fixture::lock_exchange(2000)) << "the next lock was not granted";
    fixture::release_exchange();

    // A new loop takes over the same objects and publishes again.
    const pid_t next = harness::start_loop("/var/www/loop2.out");
    harness::mark(image, 0x5EED0002u);
    fixture::write_t_image(image);
    EXPECT_TRUE(harness::wait_published(0x5EED0002u, published));
    kill_and_reap(next);
}

// The loop's own case is covered with the loop; the viewer attaches the
// same way and must fail the same way, creating nothing.
TEST(ExchangeLock, ValuesViewerFindingTheTSegmentWithoutItEndsWithStatus1) {
    ASSERT_GE(shmget(t_segment_key, fixture::image_size, IPC_CREAT | 0666), 0);
    const command_result r = run_plugin({"-v"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("semget: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fixture::semaphore_exists(exchange_lock_key));
    EXPECT_FALSE(fixture::segment_exists(server_segment_key));
}

// The semaphores in use but the T segment gone (as after ipcrm): a viewer
// creates the segment again while the test holds the lock (a semop, not a
// value set by hand). The held lock stays held, the viewer waits its turn,
// and the lock is never raised above 1.
TEST(ExchangeLock, ViewerCreatingTheTSegmentWhileItIsHeldLeavesItToItsHolder) {
    ASSERT_TRUE(fixture::open_logger_side());
    const int t = shmget(t_segment_key, 0, 0);
    ASSERT_GE(t, 0);
    ASSERT_EQ(shmctl(t, IPC_RMID, nullptr), 0);
    const int semid = semget(exchange_lock_key, 1, 0);
    ASSERT_GE(semid, 0);
    ASSERT_TRUE(fixture::lock_exchange(5000));

    const std::string out = "/var/www/viewer.out";
    const pid_t viewer = start_background({plugin_executable_path, "-v"}, out);
    ASSERT_GT(viewer, 0);
    int status = -1;
    bool ended = false;
    // Until the viewer queues for the lock, or ends without having waited.
    ASSERT_TRUE(harness::wait_until([&] {
        ended = ended || waitpid(viewer, &status, WNOHANG) == viewer;
        return ended || semaphore_count(semid, GETNCNT) >= 1;
    }));
    EXPECT_EQ(semaphore_count(semid, GETVAL), 0) << "the held lock was released under its holder";
    fixture::release_exchange();
    if (!ended) {
        ASSERT_EQ(waitpid(viewer, &status, 0), viewer);
    }

    EXPECT_EQ(fixture::semaphore_value(exchange_lock_key), 1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string page = read_file(out);
    EXPECT_TRUE(starts_with(page, "\n\nUnable to get the memory<br />")) << page.substr(0, 80);
    EXPECT_TRUE(ends_with(page, viewer_end)) << page.substr(page.size() > 80 ? page.size() - 80 : 0);
    EXPECT_TRUE(fixture::segment_exists(t_segment_key));
}

// A viewer that creates both semaphore sets is held up for 1 s between
// creating the lock's set and giving it its value (strace delays the call;
// the same call number in either way of setting it). A loop started
// meanwhile finds the set never operated on; it must wait for the creator
// rather than set the lock itself: set by the loop, taken by a logger
// process (here the test) and then set again by the late creator, the lock
// would let a second holder in and end at 2.
TEST(ExchangeLock, LoopWaitsForACreatorHeldUpBeforeSettingIt) {
    if (std::getenv("LINEAR_EMULATOR") && *std::getenv("LINEAR_EMULATOR"))
        GTEST_SKIP() << "strace would trace the emulator";
    if (run_command({"sh", "-c", "command -v strace"}).status != 0) GTEST_SKIP() << "strace is not installed";
    std::vector<std::string> argv{"strace", "-f", "-qq", "-o", "/dev/null"};
    const auto sanitizer = strace_sanitizer_options();
    argv.insert(argv.end(), sanitizer.begin(), sanitizer.end());
    for (const char *a : {"-e", "trace=semctl,semtimedop", "-e", "inject=semctl:delay_enter=1000000:when=2", "-e",
                          "inject=semtimedop:delay_enter=1000000:when=2", plugin_executable_path, "-v"})
        argv.push_back(a);
    const pid_t creator = start_background(argv, "/var/www/viewer.out");
    ASSERT_GT(creator, 0);
    ASSERT_TRUE(harness::wait_until([] { return fixture::semaphore_exists(exchange_lock_key); }));
    const pid_t loop = harness::start_loop("/var/www/loop.out");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the loop has found the set by now

    const int semid = semget(exchange_lock_key, 1, 0);
    ASSERT_GE(semid, 0);
    struct sembuf take = {0, -1, SEM_UNDO}, give = {0, +1, SEM_UNDO};
    struct timespec timeout = {5, 0};
    ASSERT_EQ(semtimedop(semid, &take, 1, &timeout), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the creator's delay
    EXPECT_EQ(semaphore_count(semid, GETVAL), 0) << "the held lock was set again under its holder";
    ASSERT_EQ(semop(semid, &give, 1), 0);

    int status = -1;
    ASSERT_EQ(waitpid(creator, &status, 0), creator);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(harness::alive(loop)) << read_file("/var/www/loop.out");
    kill_and_reap(loop);
    EXPECT_EQ(fixture::semaphore_value(exchange_lock_key), 1);
    EXPECT_EQ(fixture::semaphore_value(second_semaphore_key), 1);
}

}  // namespace
