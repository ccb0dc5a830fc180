// The console operations that are the same on every backend: they only pass
// a colour on, or work through the standard streams.
#include "console_control.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

void console_write(const char *text, std::size_t length)
{
    while (length > 0) {
        errno = 0;
        std::size_t written = std::fwrite(text, 1, length, stdout);
        text += written;
        length -= written;
        if (length > 0) {
            // A signal that came in mid-write is no failure of the output.
            if (errno != EINTR) {
                // Nothing the program writes after this could be seen, and
                // the status is all that can still tell the caller.
                std::exit(EXIT_FAILURE);
            }
            std::clearerr(stdout);
        }
    }
}

void console_set_text_color(int colour)
{
    console_set_attribute(colour);
}

int console_pause_echo()
{
    // The prompt before a pause must be on the screen while the user reads it.
    std::fflush(stdout);

    // A single character from the shared input buffer: the rest of the line
    // the user typed stays there for the next read.
    int c = std::getchar();
    if (c == EOF) {
        return EOF;
    }
    const char echo[] = {static_cast<char>(c), '\n'};
    console_write(echo, sizeof echo);
    return c;
}
