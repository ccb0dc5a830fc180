#include "morse_table.h"

#include "console_control.h"

#include <cstddef>
#include <cstring>

extern constexpr char code_letters[CODE_COUNT] = {
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r',
    's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
};

extern constexpr char morse_codes[CODE_COUNT][CODE_SLOT] = {
    "dit-dah",             // a
    "dah-dit-dit-dit",     // b
    "dah-dit-dah-dit",     // c
    "dah-dit-dit",         // d
    "dit",                 // e
    "dit-dit-dah-dit",     // f
    "dah-dah-dit",         // g
    "dit-dit-dit-dit",     // h
    "dit-dit",             // i
    "dit-dah-dah-dah",     // j
    "dah-dit-dah",         // k
    "dit-dah-dit-dit",     // l
    "dah-dah",             // m
    "dah-dit",             // n
    "dah-dah-dah",         // o
    "dit-dah-dah-dit",     // p
    "dah-dah-dit-dah",     // q
    "dit-dah-dit",         // r
    "dit-dit-dit",         // s
    "dah",                 // t
    "dit-dit-dah",         // u
    "dit-dit-dit-dah",     // v
    "dit-dah-dah",         // w
    "dah-dit-dit-dah",     // x
    "dah-dit-dah-dah",     // y
    "dah-dah-dit-dit",     // z
    "dah-dah-dah-dah-dah", // 0
    "dit-dah-dah-dah-dah", // 1
    "dit-dit-dah-dah-dah", // 2
    "dit-dit-dit-dah-dah", // 3
    "dit-dit-dit-dit-dah", // 4
    "dit-dit-dit-dit-dit", // 5
    "dah-dit-dit-dit-dit", // 6
    "dah-dah-dit-dit-dit", // 7
    "dah-dah-dah-dit-dit", // 8
    "dah-dah-dah-dah-dit", // 9
};

extern constexpr char code_separator[] = "      ";

namespace {

constexpr int SEPARATOR_LENGTH = sizeof code_separator - 1;

// A code with its separator, ready to copy: the copy always moves the whole
// fixed-size slot and the block then advances by the real length only.
struct code_entry {
    char text[32];
    int length;
};

// Every byte value mapped to what it writes: the first table position that
// holds it gives the code, and every other byte gives an empty entry. Built
// at compile time, where a code too long for its slot fails the build.
struct code_index {
    code_entry entry[256];
};

constexpr code_index make_code_index()
{
    code_index index{};
    // Backwards, so that of two positions with the same byte the first wins.
    for (int k = CODE_COUNT - 1; k >= 0; --k) {
        code_entry &entry = index.entry[static_cast<unsigned char>(code_letters[k])];
        entry = code_entry{};
        int length = 0;
        while (morse_codes[k][length] != '\0') {
            entry.text[length] = morse_codes[k][length];
            ++length;
        }
        for (int s = 0; s < SEPARATOR_LENGTH; ++s) {
            entry.text[length++] = code_separator[s];
        }
        entry.length = length;
    }
    return index;
}

constexpr code_index CODE_INDEX = make_code_index();

// The codes go out in blocks of this size, each in one write. A pipe's
// buffer (64 KiB on Linux) holds two of them, so the reader drains one while
// the next is made instead of waiting for a write larger than the pipe; a
// full code screen (9998 of the longest codes, about 250 KB) takes 8 writes.
constexpr int BLOCK_SIZE = 32 * 1024;
constexpr int ENTRY_SIZE = sizeof(code_entry::text);

char block[BLOCK_SIZE];

} // namespace

void translate_sentence(const char *sentence)
{
    int used = 0;
    for (const char *p = sentence; *p != '\0'; ++p) {
        const code_entry &entry = CODE_INDEX.entry[static_cast<unsigned char>(*p)];
        if (used > BLOCK_SIZE - ENTRY_SIZE) {
            console_write(block, static_cast<std::size_t>(used));
            used = 0;
        }
        std::memcpy(block + used, entry.text, ENTRY_SIZE);
        used += entry.length;
    }
    console_write(block, static_cast<std::size_t>(used));
}
