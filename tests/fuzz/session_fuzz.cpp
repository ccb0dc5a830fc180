// Fuzzes the whole program, welcome to end of input, with arbitrary bytes as
// its standard input, and checks everything it writes against a model of
// the transcript: the line reader with its 9998-character limit and the
// rest of a longer line dropped, the pauses taking one character each, and
// end of input at any point.
#include "morse_model.h"
#include "translator.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t KEPT = 9998;

const std::string WELCOME = "Welcome to VARNOLT by Kestrelvane.\n"
                            "To use this program, just type a sentence, press enter, \n"
                            "and VARNOLT will output what the morse equivelant is.\n"
                            "\n\n\nPress enter to continue...\n";
const std::string SENTENCE_PROMPT = "Enter sentence(ctrl+c to quit):\n";
const std::string SHOW_PROMPT = "Press enter to see morse version.\n";
const std::string CODE_SCREEN_TOP = "\n\n\n";

struct model_input {
    const std::string &bytes;
    std::size_t at = 0;

    bool ended() const { return at == bytes.size(); }

    void pause(std::string &out)
    {
        if (!ended()) {
            out += bytes[at++];
            out += '\n';
        }
    }

    std::string line()
    {
        std::string kept;
        while (!ended()) {
            char c = bytes[at++];
            if (c == '\n') {
                break;
            }
            if (kept.size() == KEPT) {
                while (!ended() && bytes[at++] != '\n') {
                }
                break;
            }
            kept += c;
        }
        return kept;
    }
};

std::string model_transcript(const std::string &stdin_bytes)
{
    model_input input{stdin_bytes};
    std::string out = WELCOME;
    input.pause(out);
    for (;;) {
        out += SENTENCE_PROMPT;
        if (input.ended()) {
            return out;
        }
        std::string sentence = input.line();
        out += SHOW_PROMPT;
        input.pause(out);
        out += CODE_SCREEN_TOP + model_codes(sentence);
        input.pause(out);
    }
}

// Standard output in memory: a stream of its own kind, so that the program
// can set its buffering as it does on a real one.
ssize_t append_output(void *cookie, const char *bytes, std::size_t size)
{
    static_cast<std::string *>(cookie)->append(bytes, size);
    return static_cast<ssize_t>(size);
}

std::jmp_buf program_ended;
bool program_running = false;
int exit_status = -1;

// Runs the program to its end, which comes through __wrap_exit; returns the
// exit status.
int run_to_end()
{
    exit_status = -1;
    program_running = true;
    if (setjmp(program_ended) == 0) {
        run_translator();
    }
    program_running = false;
    return exit_status;
}

} // namespace

// The program ends itself with exit() once its input is over; the fuzz
// target is linked with exit wrapped so that this comes back here instead.
// The wrap covers every exit() in the target, the fuzzer's own too, and
// those go on to the real one.
// The two names are the ones the linker's --wrap gives.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" [[noreturn]] void __real_exit(int status);

// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (!program_running) {
        __real_exit(status);
    }
    exit_status = status;
    std::longjmp(program_ended, 1);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Not a terminal: the console writes no escape sequences.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string stdin_bytes(reinterpret_cast<const char *>(data), size);

    std::FILE *saved_in = stdin;
    std::FILE *saved_out = stdout;
    std::string written;
    cookie_io_functions_t output_functions{nullptr, append_output, nullptr, nullptr};
    std::FILE *out = fopencookie(&written, "w", output_functions);
    std::FILE *in = size > 0 ? fmemopen(const_cast<char *>(stdin_bytes.data()), size, "r")
                             : std::fopen("/dev/null", "r");
    stdin = in;
    stdout = out;

    int status = run_to_end();
    stdin = saved_in;
    stdout = saved_out;
    std::fclose(in);
    std::fclose(out);

    if (status != 0) {
        std::fprintf(stderr, "the program ended with status %d\n", status);
        std::abort();
    }
    std::string expected = model_transcript(stdin_bytes);
    if (written != expected) {
        std::size_t at = 0;
        while (at < written.size() && at < expected.size() && written[at] == expected[at]) {
            ++at;
        }
        std::fprintf(stderr, "transcript differs from the model at byte %zu (%zu vs %zu bytes)\n",
                     at, written.size(), expected.size());
        std::abort();
    }
    return 0;
}
