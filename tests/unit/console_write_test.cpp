#include "console_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

std::atomic<int> interruptions{0};

void count_interruption(int /*signal*/)
{
    interruptions.fetch_add(1);
}

// A signal caught while a write waits for room in a full pipe, with nothing
// written yet, makes the write fail with EINTR; later ones cut writes short.
// Neither may end the program or lose a byte.
TEST(ConsoleWrite, GoesOnAfterInterruptedAndShortWrites)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The pipe is filled first, so the first write of console_write waits.
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, 'f');
    std::size_t filled = 0;
    for (ssize_t n; (n = write(ends[1], filler.data(), filler.size())) > 0;) {
        filled += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(fcntl(ends[1], F_SETFL, 0), 0);

    // The reader takes no signal, and starts to drain the pipe only once the
    // writer has been interrupted while it waited.
    sigset_t alarm;
    sigset_t unblocked;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &unblocked);
    std::string received;
    std::thread reader([&] {
        while (interruptions.load() < 3) {
            std::this_thread::yield();
        }
        char chunk[65536];
        for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) {
            received.append(chunk, static_cast<std::size_t>(n));
        }
    });
    pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);

    // No SA_RESTART: the kernel hands the interruption to the write.
    struct sigaction counting = {};
    struct sigaction saved = {};
    counting.sa_handler = count_interruption;
    sigaction(SIGALRM, &counting, &saved);
    const itimerval every_millisecond = {{0, 1000}, {0, 1000}};
    const itimerval stopped = {};

    // Standard output unbuffered, as the program has it.
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    int saved_stdout = dup(STDOUT_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    const std::string text(1 << 20, 'x');
    setitimer(ITIMER_REAL, &every_millisecond, nullptr);
    console_write(text.data(), text.size());
    setitimer(ITIMER_REAL, &stopped, nullptr);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    sigaction(SIGALRM, &saved, nullptr);

    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_GE(interruptions.load(), 3);
    ASSERT_EQ(received.size(), filled + text.size());
    EXPECT_TRUE(received.compare(filled, text.size(), text) == 0);
}

} // namespace
