// Console control on the Windows Console API.
//
// The program's text goes through the C runtime's standard output stream,
// which may still hold some of it in its buffer; every console call below
// flushes that stream first, so text already written takes the colour that
// was set before it and is never overtaken by a clearing or a cursor move.
//
// The output handle is asked for anew in every call, never kept. No result
// of a console call is examined: when standard output is not a console, the
// calls simply have no effect.
#include "console_control.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace {

HANDLE console_output()
{
    std::fflush(stdout);
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

} // namespace

bool console_output_is_read_as_written()
{
    // Only the sizes for a pipe have been measured here: every output is
    // taken for one.
    return true;
}

void console_output_moved()
{
    // Nothing is kept to be looked at again.
}

void console_set_attribute(int attribute)
{
    SetConsoleTextAttribute(console_output(), static_cast<WORD>(attribute & 0xFFFF));
}

void console_clear_screen()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Without a screen buffer there is no size to blank, and nothing to do.
    if (GetConsoleScreenBufferInfo(console_output(), &info) != 0) {
        DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        COORD origin = {0, 0};
        DWORD written;
        // Characters only: every cell keeps the attribute it had.
        FillConsoleOutputCharacterA(console_output(), ' ', cells, origin, &written);
    }
    console_goto(1, 1);
}

void console_goto(int column, int row)
{
    // The console counts cells from 0.
    COORD position = {static_cast<SHORT>(column - 1), static_cast<SHORT>(row - 1)};
    SetConsoleCursorPosition(console_output(), position);
}
