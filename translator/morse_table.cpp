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

constexpr int ENTRY_SIZE = 32;

// Every byte value mapped to what it writes, a code with its separator ready
// to copy: the first table position that holds the byte gives the code, and
// every other byte gives an empty entry. The copy always moves the whole
// slot, aligned to its size so that it never straddles a cache line, and the
// block then advances by the real length only. Built at compile time, where
// a code too long for its slot fails the build.
struct code_index {
    alignas(ENTRY_SIZE) char text[256][ENTRY_SIZE];
    unsigned char length[256];
};

constexpr code_index make_code_index()
{
    code_index index{};
    // Backwards, so that of two positions with the same byte the first wins.
    for (int k = CODE_COUNT - 1; k >= 0; --k) {
        auto c = static_cast<unsigned char>(code_letters[k]);
        char *text = index.text[c];
        int length = 0;
        while (morse_codes[k][length] != '\0') {
            text[length] = morse_codes[k][length];
            ++length;
        }
        for (int s = 0; s < SEPARATOR_LENGTH; ++s) {
            text[length++] = code_separator[s];
        }
        for (int rest = length; rest < ENTRY_SIZE; ++rest) {
            text[rest] = '\0';
        }
        index.length[c] = static_cast<unsigned char>(length);
    }
    return index;
}

constexpr code_index CODE_INDEX = make_code_index();

// The codes go out in blocks of exactly one size, one write each. Into a
// pipe, of 4 to 64 KiB, 8 KiB moved them fastest: its reader drains one
// block while the next is made, and sleeps, to be woken, when it waits
// longer. A pseudo-terminal, whose line discipline sets its own pace, took
// every size alike, and keeps the pipe's. A file or a device takes each
// write whole, and there fewer writes are all that counts: 64 KiB blocks
// took a fifth to a third less time into /dev/null.
constexpr std::size_t PIPE_BLOCK_SIZE = std::size_t{8} * 1024;
constexpr std::size_t FILE_BLOCK_SIZE = std::size_t{64} * 1024;

// Characters translated in one step of the loop: where each one's code goes
// in the block is the step's start plus the lengths before it, sums of
// lengths already at hand, so the step's copies need not wait on one another
// as they would if each placed its code after the last one's.
constexpr int STEP = 4;

// Room past the block for the whole copies of a step that fills it: what
// spills over starts the next block. Page-aligned, so that each block is
// copied into the kernel from whole pages.
constexpr std::size_t SPILL_ROOM = std::size_t{STEP} * ENTRY_SIZE;
alignas(4096) char block[FILE_BLOCK_SIZE + SPILL_ROOM];

// An entry as one value, moved with one load and one store where the
// processor has registers as wide (AVX2's), with two or more where not.
using entry_value = char __attribute__((vector_size(ENTRY_SIZE), may_alias));

// Copies the entry of c to at, and gives the length of its code and separator.
std::size_t copy_entry(char *at, unsigned char c)
{
    entry_value entry = *reinterpret_cast<const entry_value *>(CODE_INDEX.text[c]);
    std::memcpy(at, &entry, ENTRY_SIZE);
    return CODE_INDEX.length[c];
}

// Writes the block once it holds size bytes, and starts the next with what
// spilled over; gives the bytes the block then holds.
std::size_t write_full_block(std::size_t used, std::size_t size)
{
    if (used < size) {
        return used;
    }
    console_write(block, size);
    std::memcpy(block, block + size, SPILL_ROOM);
    return used - size;
}

} // namespace

// The build names the processor extensions translate_sentence is also made
// for (VARNOLT_CLONES), beside any processor of the platform: the copies
// with AVX2's registers took a tenth less time into a pipe, whose reader
// waits on every block of a writer that falls behind (doc/performance.md).
#ifdef VARNOLT_CLONES
#define CLONED_FOR_PROCESSORS __attribute__((target_clones(VARNOLT_CLONES, "default")))
#else
#define CLONED_FOR_PROCESSORS
#endif

CLONED_FOR_PROCESSORS void translate_sentence(const char *sentence)
{
    const auto *text = reinterpret_cast<const unsigned char *>(sentence);
    std::size_t length = std::strlen(sentence);
    std::size_t size = console_output_is_read_as_written() ? PIPE_BLOCK_SIZE : FILE_BLOCK_SIZE;
    std::size_t used = 0;
    std::size_t at = 0;
    for (; at + STEP <= length; at += STEP) {
        const unsigned char *c = text + at;
        std::size_t first = CODE_INDEX.length[c[0]];
        std::size_t second = first + CODE_INDEX.length[c[1]];
        std::size_t third = second + CODE_INDEX.length[c[2]];
        char *step = block + used;
        copy_entry(step, c[0]);
        copy_entry(step + first, c[1]);
        copy_entry(step + second, c[2]);
        used = write_full_block(used + third + copy_entry(step + third, c[3]), size);
    }
    for (; at < length; ++at) {
        used = write_full_block(used + copy_entry(block + used, text[at]), size);
    }
    console_write(block, used);
}
