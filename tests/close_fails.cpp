// Test-only launcher: close_fails ERRNO PROGRAM [ARG...] runs PROGRAM under a
// seccomp filter that makes close(1) fail with ERRNO, as a file system that
// reports a failed write only at close does. The filter is inherited across
// exec, so the program runs as it always does until it closes stdout.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

// The project builds for 32-bit x86 and for x86-64 only.
#if defined(__i386__)
constexpr unsigned arch = AUDIT_ARCH_I386;
#else
constexpr unsigned arch = AUDIT_ARCH_X86_64;
#endif

constexpr sock_filter statement(unsigned short code, unsigned k)
{
    return sock_filter{code, 0, 0, k};
}

constexpr sock_filter jump(unsigned short code, unsigned k, unsigned char if_true, unsigned char if_false)
{
    return sock_filter{code, if_true, if_false, k};
}

bool install_filter(unsigned error)
{
    // A program of another architecture has other call numbers: it is killed
    // rather than let through unfiltered.
    std::array<sock_filter, 9> program{
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_close, 0, 3),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        static_cast<void>(std::fprintf(stderr, "usage: closefails ERRNO PROGRAM [ARG...]\n"));
        return 2;
    }
    const long error = std::strtol(argv[1], nullptr, 10);
    if (error <= 0 || error > 4095 || !install_filter(static_cast<unsigned>(error))) {
        std::perror("closefails");
        return 2;
    }
    execv(argv[2], argv + 2);
    std::perror("closefails: execv");
    return 127;
}
