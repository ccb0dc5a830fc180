// Console control on the real Windows Console API. Run on a console (under
// wine, on a terminal), it calls each operation and reads back what the
// operation left in the screen buffer. It reports each failed check and a
// closing count on standard error, which the harness keeps apart from the
// console, and exits with status 1 if any check failed.
#include "console_control.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace {

// A screen buffer larger than any window the tests run in, so that clearing
// must reach rows and columns outside the window.
constexpr SHORT COLUMNS = 100;
constexpr SHORT ROWS = 300;
constexpr int CELLS = COLUMNS * ROWS;

int passed = 0;
int failed = 0;

void expect_equal(long got, long wanted, const char *what)
{
    if (got == wanted) {
        ++passed;
        return;
    }
    ++failed;
    std::fprintf(stderr, "FAILED: %s: got %ld (0x%lx), wanted %ld (0x%lx)\n", what, got, got,
                 wanted, wanted);
}

void expect_true(bool holds, const char *what)
{
    expect_equal(holds ? 1 : 0, 1, what);
}

HANDLE output()
{
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

CONSOLE_SCREEN_BUFFER_INFO buffer_info()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output(), &info);
    return info;
}

void expect_cursor(SHORT column, SHORT row, const char *what)
{
    COORD cursor = buffer_info().dwCursorPosition;
    expect_equal(cursor.X, column, what);
    expect_equal(cursor.Y, row, what);
}

void put(SHORT column, SHORT row, char character, WORD attribute)
{
    COORD cell = {column, row};
    DWORD written = 0;
    WriteConsoleOutputCharacterA(output(), &character, 1, cell, &written);
    WriteConsoleOutputAttribute(output(), &attribute, 1, cell, &written);
}

char characters[CELLS];
WORD attributes[CELLS];
WORD attributes_before[CELLS];

// Reads every cell of the screen buffer, row by row from the top-left.
void read_buffer(WORD *cell_attributes)
{
    COORD origin = {0, 0};
    DWORD read = 0;
    ReadConsoleOutputCharacterA(output(), characters, CELLS, origin, &read);
    expect_equal(static_cast<long>(read), CELLS, "characters read back");
    ReadConsoleOutputAttribute(output(), cell_attributes, CELLS, origin, &read);
    expect_equal(static_cast<long>(read), CELLS, "attributes read back");
}

void clear_blanks_the_whole_buffer_and_keeps_each_cells_attribute()
{
    expect_true(SetConsoleScreenBufferSize(output(), COORD{COLUMNS, ROWS}) != 0,
                "screen buffer made larger than the window");
    CONSOLE_SCREEN_BUFFER_INFO info = buffer_info();
    expect_equal(info.dwSize.X, COLUMNS, "buffer columns");
    expect_equal(info.dwSize.Y, ROWS, "buffer rows");
    SHORT below_window = static_cast<SHORT>(info.srWindow.Bottom + 1);
    expect_true(below_window < ROWS && info.srWindow.Right + 1 < COLUMNS,
                "the window is smaller than the buffer");

    // Every cell in grey on black, the colour text is written in too; then
    // coloured characters in the corners, beyond the window's last row and
    // column, and in the buffer's last row and column.
    DWORD filled = 0;
    FillConsoleOutputAttribute(output(), 0x07, CELLS, COORD{0, 0}, &filled);
    SetConsoleTextAttribute(output(), 0x07);
    const struct {
        SHORT column;
        SHORT row;
    } cells[] = {
        {0, 0},
        {static_cast<SHORT>(COLUMNS - 1), 0},
        {static_cast<SHORT>(info.srWindow.Right + 1), 1},
        {3, below_window},
        {42, ROWS / 2},
        {0, static_cast<SHORT>(ROWS - 1)},
        {static_cast<SHORT>(COLUMNS - 2), static_cast<SHORT>(ROWS - 1)},
        {static_cast<SHORT>(COLUMNS - 1), static_cast<SHORT>(ROWS - 1)},
    };
    WORD attribute = 0x1E;
    for (const auto &cell : cells) {
        put(cell.column, cell.row, '#', attribute);
        attribute = static_cast<WORD>(attribute + 0x11);
    }
    read_buffer(attributes_before);

    // Text still in the stream's buffer must reach the console before the
    // clear blanks it, not land on the cleared screen after it.
    SetConsoleCursorPosition(output(), COORD{5, 5});
    std::fputs("pending", stdout);
    console_clear_screen();
    std::fflush(stdout);
    read_buffer(attributes);

    int not_blank = 0;
    int recoloured = 0;
    for (int i = 0; i < CELLS; ++i) {
        if (characters[i] != ' ' && not_blank++ == 0) {
            std::fprintf(stderr, "first cell not blanked: column %d, row %d\n", i % COLUMNS,
                         i / COLUMNS);
        }
        if (attributes[i] != attributes_before[i] && recoloured++ == 0) {
            std::fprintf(stderr, "first cell whose attribute changed: column %d, row %d\n",
                         i % COLUMNS, i / COLUMNS);
        }
    }
    expect_equal(not_blank, 0, "cells left unblanked by the clear");
    expect_equal(recoloured, 0, "cells whose attribute the clear changed");
    expect_cursor(0, 0, "cursor after the clear");
}

void goto_counts_from_one()
{
    console_goto(10, 3);
    expect_cursor(9, 2, "cursor after console_goto(10, 3)");
    console_goto(1, 1);
    expect_cursor(0, 0, "cursor after console_goto(1, 1)");
}

void colours_are_the_attribute_of_text_written_next()
{
    const struct {
        int colour;
        long attribute;
    } colours[] = {{2, 2}, {15, 15}, {1, 1}};
    for (const auto &c : colours) {
        SetConsoleTextAttribute(output(), 0x4F);
        console_set_text_color(c.colour);
        expect_equal(buffer_info().wAttributes, c.attribute, "attribute of a text colour");
    }
    console_set_attribute(0x1F);
    expect_equal(buffer_info().wAttributes, 0x1F, "attribute with a background");
    // All of the low 16 bits are the console's (bits 8-15 for lines and
    // reverse video); the rest are dropped.
    console_set_attribute(0x12345);
    expect_equal(buffer_info().wAttributes, 0x2345, "attribute past the low 16 bits");

    // Each piece of buffered text takes the colour set before it.
    console_goto(1, 8);
    console_set_text_color(2);
    std::fputs("ab", stdout);
    console_set_text_color(4);
    std::fputs("cd", stdout);
    console_goto(1, 9);
    WORD written[4] = {};
    DWORD read = 0;
    ReadConsoleOutputAttribute(output(), written, 4, COORD{0, 7}, &read);
    const WORD wanted[4] = {2, 2, 4, 4};
    for (int i = 0; i < 4; ++i) {
        expect_equal(written[i], wanted[i], "attribute of text written after a colour");
    }
}

} // namespace

int main()
{
    // A fully buffered stream, so that text reaches the console only when the
    // console operations flush it.
    static char stream_buffer[4096];
    std::setvbuf(stdout, stream_buffer, _IOFBF, sizeof stream_buffer);

    clear_blanks_the_whole_buffer_and_keeps_each_cells_attribute();
    goto_counts_from_one();
    colours_are_the_attribute_of_text_written_next();

    std::fprintf(stderr, "%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
