// The floor of the program's throughput into a pipe: a writer that reads the
// program's input from standard input to its end, as the program does, and
// then writes the program's expected output, mapped into memory beforehand,
// to standard output, one write a block: blocks of one size, or the lengths
// of the program's own writes, one a line in WRITES. With WORK, it first
// spins WORK nanoseconds for every 8 KiB of each block, a stand-in for the
// time the program spends making it.
//
//   pipe_floor BLOCK_BYTES EXPECTED_OUTPUT [WORK] < INPUT | cat > /dev/null
//   pipe_floor --writes WRITES EXPECTED_OUTPUT [WORK] < INPUT | cat > /dev/null
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char input[64 * 1024];

constexpr double WORK_BYTES = 8 * 1024;

void read_input()
{
    while (read(STDIN_FILENO, input, sizeof input) > 0) {
    }
}

long long now_ns()
{
    timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void spin(long long nanoseconds)
{
    long long until = now_ns() + nanoseconds;
    while (now_ns() < until) {
    }
}

bool write_all(const char *bytes, std::size_t length)
{
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// The next block's length: the next line of writes, or else block bytes, cut
// to what is left; 0 when the output is all written or writes has ended.
std::size_t next_block(FILE *writes, std::size_t block, std::size_t left)
{
    if (writes != nullptr) {
        unsigned long length = 0;
        if (std::fscanf(writes, "%lu", &length) != 1) {
            return 0;
        }
        block = length;
    }
    return left < block ? left : block;
}

} // namespace

int main(int argc, char **argv)
{
    FILE *writes = nullptr;
    std::size_t block = 0;
    if (argc >= 3 && std::strcmp(argv[1], "--writes") == 0) {
        writes = std::fopen(argv[2], "r");
        if (writes == nullptr) {
            std::perror(argv[2]);
            return 2;
        }
        --argc;
        ++argv;
    } else if (argc >= 2) {
        block = std::strtoul(argv[1], nullptr, 10);
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: pipe_floor (BLOCK_BYTES | --writes WRITES) "
                             "EXPECTED_OUTPUT [WORK]\n");
        return 2;
    }
    double work = argc == 4 ? std::strtod(argv[3], nullptr) : 0;
    int fd = open(argv[2], O_RDONLY);
    struct stat facts = {};
    if ((writes == nullptr && block == 0) || fd < 0 || fstat(fd, &facts) != 0 ||
        facts.st_size == 0) {
        std::perror(argv[2]);
        return 2;
    }
    auto size = static_cast<std::size_t>(facts.st_size);
    // Every page mapped now, so that no write waits for a page fault.
    void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) {
        std::perror("mmap");
        return 2;
    }
    const char *output = static_cast<const char *>(mapped);
    read_input();
    std::size_t at = 0;
    for (std::size_t length = next_block(writes, block, size); length > 0;
         length = next_block(writes, block, size - at)) {
        if (work > 0) {
            spin(static_cast<long long>(work * static_cast<double>(length) / WORK_BYTES));
        }
        if (!write_all(output + at, length)) {
            return 1;
        }
        at += length;
    }
    // Writes that end before the output does would make the floor too low.
    return at == size ? 0 : 2;
}
