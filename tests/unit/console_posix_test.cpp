/*
 * Checks the exact bytes that the console operations write, by running them in lambdas whose
 * output is captured as a string. The cases captured through a terminal expect complete escape
 * sequences, and the one captured through a file expects the text alone. The POSIX backend
 * remembers what standard output is until console_output_moved is called, so both kinds of capture
 * can share a process only if that look is renewed between them.
 */
#include "console_control.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct attribute_case {
    int attribute;
    const char *sequence;
};

// Keeps the test names short where the runner lists them.
void PrintTo(const attribute_case &c, std::ostream *os)
{
    *os << c.attribute;
}

class AttributeOnTerminal : public testing::TestWithParam<attribute_case> {};

TEST_P(AttributeOnTerminal, StartsFromResetAndMapsColourBits)
{
    std::string bytes =
        capture_stdout_to_terminal([] { console_set_attribute(GetParam().attribute); });
    EXPECT_EQ(bytes, GetParam().sequence);
}

// Worked through for 0x1F: the low four bits are 15, bright with colour bits 7, giving 90 + 7 =
// 97; the high four are 1, blue, which is ANSI index 4, giving 40 + 4 = 44.
INSTANTIATE_TEST_SUITE_P(
    Colours, AttributeOnTerminal,
    testing::Values(
        // Foreground on the black (default) background.
        attribute_case{0, "\x1b[0;30m"}, attribute_case{1, "\x1b[0;34m"},
        attribute_case{2, "\x1b[0;32m"}, attribute_case{3, "\x1b[0;36m"},
        attribute_case{4, "\x1b[0;31m"}, attribute_case{5, "\x1b[0;35m"},
        attribute_case{6, "\x1b[0;33m"}, attribute_case{7, "\x1b[0;37m"},
        attribute_case{8, "\x1b[0;90m"}, attribute_case{9, "\x1b[0;94m"},
        attribute_case{12, "\x1b[0;91m"}, attribute_case{15, "\x1b[0;97m"},
        // Background bits 4-7, bright background with bit 7.
        attribute_case{0x1F, "\x1b[0;97;44m"}, attribute_case{0x42, "\x1b[0;32;41m"},
        attribute_case{0x70, "\x1b[0;30;47m"}, attribute_case{0x80, "\x1b[0;30;100m"},
        attribute_case{0xE1, "\x1b[0;34;103m"},
        // Only the low 16 bits carry meaning, and of those only the colours.
        attribute_case{0x10002, "\x1b[0;32m"}, attribute_case{0x8F01, "\x1b[0;34m"}),
    [](const testing::TestParamInfo<attribute_case> &info) {
        // The suffix is in decimal, so 0x1F is listed as attribute_31. GoogleTest needs unique
        // names, so an attribute can appear only once above.
        return "attribute_" + std::to_string(info.param.attribute);
    });

TEST(ConsoleOnTerminal, TextColourIsTheAttributeOnBlack)
{
    EXPECT_EQ(capture_stdout_to_terminal([] { console_set_text_color(2); }), "\x1b[0;32m");
    EXPECT_EQ(capture_stdout_to_terminal([] { console_set_text_color(15); }), "\x1b[0;97m");
    // Blue after bright white is plain blue: every colour starts from a reset.
    EXPECT_EQ(capture_stdout_to_terminal([] {
                  console_set_text_color(15);
                  console_set_text_color(1);
              }),
              "\x1b[0;97m\x1b[0;34m");
}

TEST(ConsoleOnTerminal, ClearBlanksScreenAndScrollbackThenHomesCursor)
{
    // The closing cursor move is a sequence of its own, since erasing the display leaves the
    // cursor where it was.
    EXPECT_EQ(capture_stdout_to_terminal([] { console_clear_screen(); }),
              "\x1b[2J\x1b[3J\x1b[1;1H");
}

TEST(ConsoleOnTerminal, GotoCountsFromOne)
{
    EXPECT_EQ(capture_stdout_to_terminal([] { console_goto(1, 1); }), "\x1b[1;1H");
    // Unequal numbers show the swap that 1, 1 cannot: the column is passed first, but the row is
    // written first.
    EXPECT_EQ(capture_stdout_to_terminal([] { console_goto(10, 3); }), "\x1b[3;10H");
}

TEST(ConsoleOffTerminal, WritesNoEscapeByte)
{
    std::string bytes = capture_stdout_to_file([] {
        console_set_text_color(2);
        console_set_attribute(0x1F);
        console_clear_screen();
        console_goto(10, 3);
        // Plain text makes the expected result non-empty, so a capture that caught nothing would
        // fail.
        std::fputs("text", stdout);
    });
    EXPECT_EQ(bytes, "text");
}

} // namespace
