// Test-only program for the tests of the test helpers: it does one thing that
// the helpers must see, named by its one argument.
//   leakthread  starts a thread and returns from main without joining it
//   megabyte    writes 1 MiB to stdout, then a line to stderr
//   dieafter    writes a line, then ends by SIGKILL
//   sleep       sleeps for 30 s

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

void *wait_forever(void * /*arg*/)
{
    pause();
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc == 2 ? argv[1] : "";
    if (what == "leakthread") {
        pthread_t thread;
        return pthread_create(&thread, nullptr, wait_forever, nullptr) == 0 ? 0 : 1;
    }
    if (what == "megabyte") {
        const std::string block(1024, 'x');
        for (int i = 0; i < 1024; ++i) {
            static_cast<void>(std::fwrite(block.data(), 1, block.size(), stdout));
        }
        static_cast<void>(std::fflush(stdout));
        static_cast<void>(std::fputs("done\n", stderr));
        return 0;
    }
    if (what == "dieafter") {
        static_cast<void>(std::puts("all of it"));
        static_cast<void>(std::fflush(stdout));
        static_cast<void>(std::raise(SIGKILL));
    }
    if (what == "sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 0;
    }
    return 2;
}
