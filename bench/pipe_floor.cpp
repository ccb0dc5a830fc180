// The floor of the program's throughput into a pipe: a writer that reads the
// program's input from standard input to its end, as the program does, and
// then writes the program's expected output, mapped into memory beforehand,
// to standard output in blocks of one size, one write a block.
//
//   pipe_floor BLOCK_BYTES EXPECTED_OUTPUT < INPUT | cat > /dev/null
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char input[64 * 1024];

void read_input()
{
    while (read(STDIN_FILENO, input, sizeof input) > 0) {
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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: pipe_floor BLOCK_BYTES EXPECTED_OUTPUT\n");
        return 2;
    }
    std::size_t block = std::strtoul(argv[1], nullptr, 10);
    int fd = open(argv[2], O_RDONLY);
    struct stat facts = {};
    if (block == 0 || fd < 0 || fstat(fd, &facts) != 0 || facts.st_size == 0) {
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
    for (std::size_t at = 0; at < size; at += block) {
        std::size_t length = size - at < block ? size - at : block;
        if (!write_all(output + at, length)) {
            return 1;
        }
    }
    return 0;
}
