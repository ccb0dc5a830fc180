// translate_sentence on a maximum-length sentence, its output sent to
// /dev/null: the bytes of code written per second.
#include "morse_table.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

constexpr int LONGEST_SENTENCE = 9998;

std::string sentence_from(const char *alphabet, std::size_t letters)
{
    std::string sentence;
    unsigned state = 2026;
    for (int i = 0; i < LONGEST_SENTENCE; ++i) {
        state = state * 1103515245u + 12345u;
        sentence += alphabet[(state >> 16) % letters];
    }
    return sentence;
}

// The bytes translate_sentence writes for sentence, from the code table.
std::size_t output_size(const std::string &sentence)
{
    std::size_t size = 0;
    for (char c : sentence) {
        for (int k = 0; k < CODE_COUNT; ++k) {
            if (code_letters[k] == c) {
                size += std::strlen(morse_codes[k]) + std::strlen(code_separator);
                break;
            }
        }
    }
    return size;
}

void bench_translate(benchmark::State &state, const std::string &sentence)
{
    for (auto _ : state) {
        translate_sentence(sentence.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(output_size(sentence)));
}

void BM_translate_mixed_sentence(benchmark::State &state)
{
    static const std::string sentence = sentence_from("abcdefghijklmnopqrstuvwxyz0123456789 ", 37);
    bench_translate(state, sentence);
}

void BM_translate_longest_codes(benchmark::State &state)
{
    static const std::string sentence(LONGEST_SENTENCE, '0');
    bench_translate(state, sentence);
}

BENCHMARK(BM_translate_mixed_sentence);
BENCHMARK(BM_translate_longest_codes);

} // namespace

int main(int argc, char **argv)
{
    // The codes go to /dev/null through standard output; the figures go to
    // standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
