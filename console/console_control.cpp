// The console operations that are the same on every backend: they only pass
// a colour on, or work through the standard streams.
#include "console_control.h"

#include <cstdio>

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
    std::printf("%c\n", c);
    return c;
}
