// Console control: the colour of the text written next, a blank screen with
// the cursor at its top-left cell, and a pause for the user.
//
// Colours are the console's four-bit numbers: bit 0 blue, bit 1 green,
// bit 2 red, bit 3 brightness. An attribute carries the foreground colour in
// bits 0-3 and the background colour in bits 4-7.
//
// Every operation works through the standard output and input streams that
// the rest of the program uses, so text and console effects stay in the
// order they were asked for. When standard output is not a console, the
// colour, clearing and cursor operations have no effect. None reports an
// error: output that cannot be written ends the program (console_write).
#ifndef VARNOLT_CONSOLE_CONTROL_H
#define VARNOLT_CONSOLE_CONTROL_H

#include <cstddef>

// Writes length bytes of text to standard output, every one of them: a short
// or interrupted write goes on with the rest. When standard output cannot
// take them (a full device, a closed descriptor or pipe, a terminal that has
// gone away), the program ends there with status 1 and writes nothing more.
void console_write(const char *text, std::size_t length);

// Whether standard output is read as it is written, by a process at the
// other end of a pipe or socket or by a terminal, rather than taken whole by
// a file or a device such as /dev/null.
bool console_output_is_read_as_written();

// Standard output now leads somewhere else (file descriptor 1 was pointed at
// another file): what it is is looked at again before the next operation.
// Without this call, it is looked at once, by the first operation that asks.
void console_output_moved();

// Sets the foreground colour of text written afterwards, on black.
void console_set_text_color(int colour);

// Sets the attribute of text written afterwards (low 16 bits used).
void console_set_attribute(int attribute);

// Blanks the whole screen, rows scrolled out of view included, and puts the
// cursor at the top-left cell.
void console_clear_screen();

// Moves the cursor; column 1, row 1 is the top-left cell.
void console_goto(int column, int row);

// Waits for one character from standard input and writes it back followed by
// a newline. Returns the character, or EOF (writing nothing) at end of input.
int console_pause_echo();

#endif
