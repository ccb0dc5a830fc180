/*
 * Swaps descriptor 1 for a temporary file or a raw pseudo-terminal, runs the body, then restores
 * the descriptor and collects the bytes. Both captures read only after body returns. Output to the
 * terminal must therefore fit in what the kernel queues for the master side.
 */
#include "stdout_capture.h"

#include "console_control.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Points file descriptor 1 at fd while body runs, flushing the stream on
// both sides so no byte crosses over.
void with_stdout_on(int fd, const std::function<void()> &body)
{
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    console_output_moved();
    body();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    console_output_moved();
    close(saved);
}

std::string read_available(int fd)
{
    std::string bytes;
    char chunk[65536];
    pollfd p{fd, POLLIN, 0};
    // The caller still holds the slave open, so no end of file arrives; 50 ms without new bytes
    // ends the loop, where a bare read would block.
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

} // namespace

std::string capture_stdout_to_file(const std::function<void()> &body)
{
    std::FILE *file = std::tmpfile();
    with_stdout_on(fileno(file), body);
    // The duplicated descriptor shares this file's offset, which body's writes have moved past the
    // bytes to be read.
    std::rewind(file);
    std::string bytes;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.append(chunk, n);
    }
    std::fclose(file);
    return bytes;
}

std::string capture_stdout_to_terminal(const std::function<void()> &body)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);

    with_stdout_on(slave, body);
    std::string bytes = read_available(master);
    close(slave);
    close(master);
    return bytes;
}
