// The C library's functions that the WebAssembly program spends its time
// in, in place of Debian's wasi-libc's own: linked into the program, they
// come before the library's.
//
// Reading a line: fgets finds the newline with memchr and copies the line
// out with memcpy, and the translator finds the line's end with strlen.
// wasi-libc is built for the first WebAssembly processor, with neither SIMD
// nor bulk memory, and scans and copies a word at a time; these scan 16
// bytes at a time and copy with memory.copy, the engine's own copy. The
// scans read whole aligned 16-byte blocks, so past the end of what they were
// given too: no such block crosses the end of the linear memory, whose size
// is a whole number of 64 KiB pages, and nothing within that memory is
// protected.
//
// Writing: unbuffered stdio hands writev its buffer, empty, as a first
// piece before the text, and Node's WASI takes some 140 ns a write longer
// for the two pieces than for one. This writev writes the first piece that
// holds something, and returns what that wrote: a short count, after which
// stdio, as any caller of writev must, writes the rest.
#include <cstddef>
#include <cstdint>
#include <sys/uio.h>
#include <unistd.h>
#include <wasm_simd128.h>

namespace {

constexpr std::size_t BLOCK_SIZE = 16;

// A bit for each byte of the aligned block that equals a or b, the block's
// first byte in bit 0.
std::uint32_t matches(const char *block, v128_t a, v128_t b)
{
    v128_t bytes = wasm_v128_load(block);
    return wasm_i8x16_bitmask(wasm_v128_or(wasm_i8x16_eq(bytes, a), wasm_i8x16_eq(bytes, b)));
}

// The first byte equal to a or b of the length bytes from start, or null.
const char *find_either(const char *start, std::size_t length, char a, char b)
{
    v128_t wanted_a = wasm_i8x16_splat(a);
    v128_t wanted_b = wasm_i8x16_splat(b);
    std::size_t skipped = reinterpret_cast<std::uintptr_t>(start) % BLOCK_SIZE;
    const char *block = start - skipped;
    // The bytes of the first block before start are no part of it.
    std::uint32_t found = matches(block, wanted_a, wanted_b) >> skipped << skipped;
    while (found == 0) {
        block += BLOCK_SIZE;
        if (static_cast<std::size_t>(block - start) >= length) {
            return nullptr;
        }
        found = matches(block, wanted_a, wanted_b);
    }
    const char *first = block + __builtin_ctz(found);
    return static_cast<std::size_t>(first - start) < length ? first : nullptr;
}

} // namespace

extern "C" {

void *memcpy(void *destination, const void *source, std::size_t length)
{
    // memory.copy, with bulk memory on for this file.
    __builtin_memcpy(destination, source, length);
    return destination;
}

void *memchr(const void *start, int c, std::size_t length)
{
    auto wanted = static_cast<char>(c);
    return const_cast<char *>(
        find_either(static_cast<const char *>(start), length, wanted, wanted));
}

std::size_t strlen(const char *text)
{
    return static_cast<std::size_t>(find_either(text, SIZE_MAX, '\0', '\0') - text);
}

ssize_t writev(int descriptor, const iovec *pieces, int count)
{
    for (int piece = 0; piece < count; ++piece) {
        if (pieces[piece].iov_len != 0) {
            return write(descriptor, pieces[piece].iov_base, pieces[piece].iov_len);
        }
    }
    return 0;
}
}
