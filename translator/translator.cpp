#include "translator.h"

#include "console_control.h"
#include "morse_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int GREEN = 2;
constexpr int BRIGHT_WHITE = 15;
constexpr int BLUE = 1;

constexpr char WELCOME[] = "Welcome to VARNOLT by Kestrelvane.\n";
constexpr char INSTRUCTIONS[] = "To use this program, just type a sentence, press enter, \n"
                                "and VARNOLT will output what the morse equivelant is.\n";
constexpr char CONTINUE_PROMPT[] = "\n\n\nPress enter to continue...\n";
constexpr char SENTENCE_PROMPT[] = "Enter sentence(ctrl+c to quit):\n";
constexpr char SHOW_PROMPT[] = "Press enter to see morse version.\n";
constexpr char CODE_SCREEN_TOP[] = "\n\n\n";

char sentence[SENTENCE_LIMIT];

// Standard input's buffer: a redirected input is read in 64 KiB pieces, not
// in the C library's own (4 KiB here, 1 KiB in WASI's), while a terminal's
// read still gives what has been typed, a line at a time.
char input_buffer[64 * 1024];

void write_text(const char *text)
{
    console_write(text, std::strlen(text));
}

// Takes the rest of a line from the input, up to and including its newline.
void skip_rest_of_line()
{
    int c = std::getchar();
    while (c != EOF && c != '\n') {
        c = std::getchar();
    }
}

// Reads one line into sentence: at most SENTENCE_LIMIT - 1 characters are
// kept, and the rest of a longer line, up to and including its newline, is
// dropped so that it cannot spill into the pauses and reads that follow.
// A last line without a newline still counts. Returns false when the input
// has ended before the line's first character.
bool read_sentence()
{
    // fgets puts its terminating zero byte in the last slot only when it has
    // filled the buffer, and a line is then complete only if its newline
    // came last.
    sentence[SENTENCE_LIMIT - 1] = '\n';
    if (std::fgets(sentence, SENTENCE_LIMIT, stdin) == nullptr) {
        return false;
    }
    if (sentence[SENTENCE_LIMIT - 1] == '\0' && sentence[SENTENCE_LIMIT - 2] != '\n') {
        skip_rest_of_line();
    }
    // A newline read ends the stored text; one after a zero byte already
    // lies past its end.
    std::size_t length = std::strlen(sentence);
    if (length > 0 && sentence[length - 1] == '\n') {
        sentence[length - 1] = '\0';
    }
    return true;
}

} // namespace

void run_translator()
{
    // Text goes out as it is written, so nothing waits in the stream while
    // the program waits for input or changes colour; the codes, the only
    // large output, come in translate_sentence's own blocks.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, input_buffer, _IOFBF, sizeof input_buffer);
    console_set_text_color(GREEN);
    write_text(WELCOME);
    write_text(INSTRUCTIONS);
    write_text(CONTINUE_PROMPT);
    console_pause_echo();

    for (;;) {
        console_set_text_color(BRIGHT_WHITE);
        console_clear_screen();
        write_text(SENTENCE_PROMPT);
        if (!read_sentence()) {
            // The input is over: nothing more can be asked for. As after
            // Ctrl+C, the colour in effect stays as it is.
            std::exit(EXIT_SUCCESS);
        }
        write_text(SHOW_PROMPT);
        console_pause_echo();

        console_clear_screen();
        write_text(CODE_SCREEN_TOP);
        console_set_text_color(BLUE);
        translate_sentence(sentence);
        console_pause_echo();
    }
}
