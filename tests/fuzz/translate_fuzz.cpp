// Fuzzes translate_sentence with arbitrary bytes as the sentence and checks
// every output against the model.
#include "morse_model.h"
#include "morse_table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char *output_data = nullptr;
std::size_t output_size = 0;
std::FILE *output = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The codes go to a memory stream in place of standard output.
    output = open_memstream(&output_data, &output_size);
    stdout = output;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string sentence(reinterpret_cast<const char *>(data), size);
    std::fseek(output, 0, SEEK_SET);
    translate_sentence(sentence.c_str());
    std::fflush(output);

    std::string expected = model_codes(sentence);
    if (output_size != expected.size() ||
        std::memcmp(output_data, expected.data(), output_size) != 0) {
        std::fprintf(stderr, "translate_sentence wrote %zu bytes, the model %zu\n", output_size,
                     expected.size());
        std::abort();
    }
    return 0;
}
