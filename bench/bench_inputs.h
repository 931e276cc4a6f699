// The inputs of tavo-bench: the files of the corpus and their
// concatenation; input classes that stress the match finder (long runs,
// short and long periods, random bytes, text of a few words); and a growth
// series of one mixed input from 1 KiB up, which shows how the cost grows
// with size.
#ifndef TAVO_BENCH_INPUTS_H
#define TAVO_BENCH_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Input {
    std::string name;
    std::string group;  // "corpus", "class" or "growth"
    std::vector<uint8_t> data;
};

// Every file below the corpus directory's subdirectories (the data sets;
// the notes at the top level are not data), in path order.  Fails with a
// message on stderr and an empty list when the directory cannot be read.
std::vector<Input> LoadCorpus(const std::string &directory);

// The files given, in that order.
std::vector<Input> LoadFiles(const std::vector<std::string> &paths);

// All inputs joined, named "corpus (N files)".
Input Concatenate(const std::vector<Input> &inputs);

// The stress classes, each of the given size.
std::vector<Input> StressClasses(size_t size);

// The sizes of the growth series: 1 KiB, then 4 times more each step,
// ending with maxSize itself.
std::vector<size_t> GrowthSizes(size_t maxSize);

// One input of the growth series: `source` repeated up to `size` bytes.
Input GrowthInput(const std::vector<uint8_t> &source, size_t size);

// `source` repeated up to `size` bytes.
std::vector<uint8_t> Cycle(const std::vector<uint8_t> &source, size_t size);

}  // namespace bench

#endif
