// The soft-float ARM leg runs on the logger's class of core (ARMv5TE): an
// instruction of a later architecture stops the program that executes it,
// as it would on the logger, instead of passing unnoticed on the
// emulator's default core.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#if defined(__arm__) && !defined(__thumb__) && !defined(__ARM_PCS_VFP)
void armv5te_smulbb() { asm volatile(".inst 0xe1600080" ::: "r0"); }  // smulbb r0, r0, r0
void armv6_rev() { asm volatile(".inst 0xe6bf0f30" ::: "r0"); }       // rev r0, r0
void armv6t2_movw() { asm volatile(".inst 0xe3000000" ::: "r0"); }    // movw r0, #0
#endif

// How a child that executes the instruction ends: 0, or 128 + signal.
int run_in_child(void (*instruction)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        instruction();
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(LoggerCore, InstructionsNewerThanArmv5teStopTheProgram) {
#if defined(__arm__) && !defined(__thumb__) && !defined(__ARM_PCS_VFP)
    struct instruction_case {
        const char *name;
        void (*instruction)();
        int outcome;
    };
    const instruction_case cases[] = {
        {"smulbb (ARMv5TE)", armv5te_smulbb, 0},
        {"rev (ARMv6)", armv6_rev, 128 + SIGILL},
        {"movw (ARMv6T2)", armv6t2_movw, 128 + SIGILL},
    };
    for (const instruction_case &c : cases) EXPECT_EQ(run_in_child(c.instruction), c.outcome) << c.name;
#else
    (void)run_in_child;
    GTEST_SKIP() << "only the soft-float ARM build runs on the logger's class of core";
#endif
}

}  // namespace
