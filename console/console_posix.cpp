// Console control on a terminal that understands VT/ANSI escape sequences.
//
// The sequences go through the same standard output stream as the program's
// text, so they reach the terminal in order with it. They are written only
// when standard output is a terminal: a file or a pipe gets the text alone.
//
// Sequences used:
//
// SGR (Select graphic rendition)
//    Sequence: ESC [ 0 ; Pf m  or  ESC [ 0 ; Pf ; Pb m
//    Effect: reset every rendition, then foreground colour Pf (30-37, or
//            90-97 bright) and background Pb (40-47, or 100-107 bright);
//            with no Pb the background is the terminal's default.
//
// ED (Erase display)
//    Sequence: ESC [ 2 J
//    Effect: blanks the whole visible screen.
//
// ED (Erase scrollback, xterm)
//    Sequence: ESC [ 3 J
//    Effect: blanks the rows scrolled out of the visible window.
//
// CUP (Cursor position)
//    Sequence: ESC [ row ; column H
//    Effect: moves the cursor; 1 ; 1 is the top-left cell.
#include "console_control.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char SGR_COLOUR[] = "\x1b[0;%dm";
constexpr char SGR_COLOURS[] = "\x1b[0;%d;%dm";
constexpr char ERASE_ALL[] = "\x1b[2J\x1b[3J";
constexpr char CURSOR_POSITION[] = "\x1b[%d;%dH";

// Console colour bits (blue, green, red) reordered to the ANSI colour index
// (red, green, blue).
constexpr int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int BRIGHT = 8;

// Room for the longest sequence: two colours, or two five-digit numbers.
constexpr int SEQUENCE_SIZE = 32;

// What standard output is, looked at once: it stays the same file for the
// whole run, and looking again before every colour, every clearing and
// every sentence took five system calls a sentence, which kept a pipe's
// reader waiting and made the whole a tenth to a quarter slower
// (doc/performance.md).
struct output_facts {
    bool known;
    bool terminal;
    bool read_as_written;
};

output_facts output;

const output_facts &standard_output()
{
    if (!output.known) {
        struct stat facts = {};
        bool terminal = isatty(STDOUT_FILENO) != 0;
        bool stream =
            fstat(STDOUT_FILENO, &facts) != 0 || S_ISFIFO(facts.st_mode) || S_ISSOCK(facts.st_mode);
        output = {true, terminal, stream || terminal};
    }
    return output;
}

bool is_terminal()
{
    return standard_output().terminal;
}

int sgr_colour(int colour, int normal_base, int bright_base)
{
    int base = (colour & BRIGHT) != 0 ? bright_base : normal_base;
    return base + ANSI_COLOUR[colour & 7];
}

// Formats one sequence and writes it in one piece.
template <typename... Numbers> void write_sequence(const char *format, Numbers... numbers)
{
    char sequence[SEQUENCE_SIZE];
    int length = std::snprintf(sequence, sizeof sequence, format, numbers...);
    console_write(sequence, static_cast<std::size_t>(length));
}

} // namespace

bool console_output_is_read_as_written()
{
    return standard_output().read_as_written;
}

void console_output_moved()
{
    output.known = false;
}

void console_set_attribute(int attribute)
{
    if (!is_terminal()) {
        return;
    }
    int foreground = attribute & 0xF;
    int background = (attribute >> 4) & 0xF;
    int fg = sgr_colour(foreground, 30, 90);
    if (background == 0) {
        write_sequence(SGR_COLOUR, fg);
    } else {
        write_sequence(SGR_COLOURS, fg, sgr_colour(background, 40, 100));
    }
}

void console_clear_screen()
{
    if (!is_terminal()) {
        return;
    }
    console_write(ERASE_ALL, sizeof ERASE_ALL - 1);
    console_goto(1, 1);
}

void console_goto(int column, int row)
{
    if (!is_terminal()) {
        return;
    }
    write_sequence(CURSOR_POSITION, row, column);
}
