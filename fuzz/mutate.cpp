// Seeded mutation driver: runs a fuzz target without libFuzzer, for valgrind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

/*
 * The library's image and datafile readers are not built with the
 * sanitizers, so AddressSanitizer does not see them write outside a buffer;
 * the damage shows up, if at all, thousands of inputs later.  This driver
 * feeds the same fuzz targets from a plain build under valgrind, which
 * checks every read and write of the process.  Inputs are the seed files
 * changed a few bytes at a time, biased toward the headers, from a fixed
 * seed, so a run repeats exactly.  The input being tried is written to a
 * file first: when valgrind stops the process that file holds the culprit.
 *
 * Usage: mutate_<target> RUNS SEED KEEP_FILE SEED_DIR_OR_FILE...
 */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

typedef std::vector<uint8_t> bytes;

static void add_seed(std::vector<bytes> &seeds, const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return;
    bytes b;
    int c;
    while ((c = getc(f)) != EOF)
        b.push_back((uint8_t)c);
    fclose(f);
    if (!b.empty())
        seeds.push_back(b);
}

static void add_seeds(std::vector<bytes> &seeds, const char *path)
{
    DIR *d = opendir(path);
    if (!d) {
        add_seed(seeds, path);
        return;
    }
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] != '.')
            add_seed(seeds, std::string(path) + "/" + e->d_name);
    }
    closedir(d);
}

// The mutator's own generator: the targets seed and draw the C library's
// rand() themselves, which must not steer the inputs.
static uint64_t mutate_state;

static int next_random()
{
    mutate_state ^= mutate_state << 13;
    mutate_state ^= mutate_state >> 7;
    mutate_state ^= mutate_state << 17;
    return (int)(mutate_state >> 33);
}

static const uint8_t interesting[] = {0, 1, 2, 3, 4, 8, 10, 12, 16, 24, 32, 40, 64, 0x7f, 0x80, 0xfe, 0xff};

static void mutate(bytes &b)
{
    int changes = 1 + next_random() % 8;
    for (int m = 0; m < changes && !b.empty(); m++) {
        size_t at = (size_t)next_random() % b.size();
        if (next_random() % 2) // the headers decide what a reader does
            at %= b.size() < 130 ? b.size() : 130;
        switch (next_random() % 8) {
        case 0: b[at] ^= (uint8_t)(1 << next_random() % 8); break;
        case 1: b[at] = (uint8_t)next_random(); break;
        case 2: b[at] = interesting[next_random() % sizeof interesting]; break;
        case 3: b.resize(at + 1); break;
        case 4: b.insert(b.begin() + at, (size_t)(next_random() % 64), (uint8_t)next_random()); break;
        case 5: {
            size_t n = (size_t)next_random() % 64;
            b.erase(b.begin() + at, b.begin() + (at + n < b.size() ? at + n : b.size()));
            break;
        }
        case 6: // a 16-bit field set to a small number or its negative
            if (at + 1 < b.size()) {
                b[at] = interesting[next_random() % sizeof interesting];
                b[at + 1] = next_random() % 2 ? 0 : 0xff;
            }
            break;
        case 7: {
            size_t from = (size_t)next_random() % b.size(), n = (size_t)next_random() % 32;
            for (size_t k = 0; k < n && at + k < b.size() && from + k < b.size(); k++)
                b[at + k] = b[from + k];
            break;
        }
        }
    }
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s RUNS SEED KEEP_FILE SEED_DIR_OR_FILE...\n", argv[0]);
        return 2;
    }
    long runs = atol(argv[1]);
    mutate_state = 0x9e3779b97f4a7c15ULL ^ (uint64_t)atoll(argv[2]);
    // The target works in a directory of its own: keep the file's full path.
    char here[4096];
    std::string keep = argv[3];
    if (keep[0] != '/' && getcwd(here, sizeof here))
        keep = std::string(here) + "/" + keep;
    std::vector<bytes> seeds;
    for (int i = 4; i < argc; i++)
        add_seeds(seeds, argv[i]);
    if (seeds.empty()) {
        fprintf(stderr, "%s: no seed files\n", argv[0]);
        return 2;
    }
    // The file stays open and is rewritten in place: opening it with truncation for every
    // input makes the file system start writing the last one out each time, which costs far
    // more than the input itself.
    int fd = open(keep.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        perror(keep.c_str());
        return 2;
    }
    for (long run = 0; run < runs; run++) {
        bytes b = seeds[(size_t)next_random() % seeds.size()];
        mutate(b);
        if (pwrite(fd, b.data(), b.size(), 0) != (ssize_t)b.size() || ftruncate(fd, (off_t)b.size()) != 0) {
            perror(keep.c_str());
            return 2;
        }
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    close(fd);
    printf("%ld inputs from %zu seeds\n", runs, seeds.size());
    return 0;
}
