/*
 * Produces the data to be measured, either read from disk or generated from a fixed seed. The
 * loaders give everything or nothing: one unreadable file discards the whole list. Cycle does the
 * work of GrowthInput, and the random stress classes draw in turn from one generator, so their
 * contents depend on the order in which they are built.
 */
#include "bench/bench_inputs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace bench {

namespace {

namespace fs = std::filesystem;

// SplitMix64: a fixed seed gives the same inputs on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // The state advances by a constant with wrap-around, and the shifts and multiplications only
    // mix a copy of it.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }
    // n must not be zero. The remainder favours small values slightly, which does not matter for
    // an n as small as the ones used here.
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

private:
    uint64_t state_;
};

bool ReadFile(const std::string &path, std::vector<uint8_t> &data) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Picks the largest unit that divides n exactly: 262144 becomes "256 KiB", while 1536 stays "1536
// B".
std::string SizeName(size_t n) {
    char text[32];
    if (n % (1u << 20) == 0) std::snprintf(text, sizeof text, "%zu MiB", n >> 20);
    else if (n % (1u << 10) == 0) std::snprintf(text, sizeof text, "%zu KiB", n >> 10);
    else std::snprintf(text, sizeof text, "%zu B", n);
    return text;
}

// Draws `period` random bytes and repeats them, cutting the last copy to fit. period must not be
// zero, because it is the divisor below.
Input Periodic(const std::string &name, size_t period, size_t size, Random &random) {
    std::vector<uint8_t> unit(period);
    for (uint8_t &b : unit) b = random.Byte();
    Input input{name, "class", {}};
    input.data.resize(size);
    for (size_t i = 0; i < size; i++) input.data[i] = unit[i % period];
    return input;
}

// Words separated by spaces, now and then a comma, a full stop or a line
// end: few distinct pairs and many equal-length candidates per bucket.
Input FewWords(size_t size, Random &random) {
    static const char *const words[] = {"the", "of", "and", "to", "a", "in", "is", "that",
                                        "it", "was", "for", "on"};
    Input input{"few-word text", "class", {}};
    std::vector<uint8_t> &out = input.data;
    // The last pass may overshoot: from size - 1, a four-letter word and two separators end at
    // size + 5. The spare 16 bytes avoid a reallocation, and the resize below cuts the excess.
    out.reserve(size + 16);
    while (out.size() < size) {
        const char *w = words[random.Below(std::size(words))];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        size_t r = random.Below(16);
        // Of 16 equally likely draws, one each gives a line end, a comma and a full stop, and the
        // other 13 give a space.
        out.push_back(r == 0 ? '\n' : r == 1 ? ',' : r == 2 ? '.' : ' ');
        if (r == 1 || r == 2) out.push_back(' ');
    }
    out.resize(size);
    return input;
}

}  // namespace

std::vector<Input> LoadCorpus(const std::string &directory) {
    std::vector<std::string> paths;
    std::error_code error;
    // The error_code forms report a failure through `error` where ++ would throw; a failure part
    // way through ends the loop and fails the load.
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        // Depth 0 is the directory's own entries, so the test keeps only files inside a
        // subdirectory.
        if (it.depth() >= 1 && it->is_regular_file()) paths.push_back(it->path().string());
    }
    if (error || paths.empty()) {
        std::fprintf(stderr, "tavo-bench: cannot read the corpus in %s\n", directory.c_str());
        return {};
    }
    // The file system lists entries in no fixed order.
    std::sort(paths.begin(), paths.end());
    std::vector<Input> inputs;
    for (const std::string &path : paths) {
        Input input{fs::relative(path, directory).string(), "corpus", {}};
        if (!ReadFile(path, input.data)) {
            std::fprintf(stderr, "tavo-bench: cannot read %s\n", path.c_str());
            return {};
        }
        inputs.push_back(std::move(input));
    }
    return inputs;
}

std::vector<Input> LoadFiles(const std::vector<std::string> &paths) {
    std::vector<Input> inputs;
    for (const std::string &path : paths) {
        Input input{path, "corpus", {}};
        if (!ReadFile(path, input.data)) {
            std::fprintf(stderr, "tavo-bench: cannot read %s\n", path.c_str());
            return {};
        }
        inputs.push_back(std::move(input));
    }
    return inputs;
}

Input Concatenate(const std::vector<Input> &inputs) {
    // WritePlot recognises the whole corpus by the prefix "corpus (", so the two must change
    // together.
    Input all{"corpus (" + std::to_string(inputs.size()) + " files)", "corpus", {}};
    for (const Input &input : inputs) all.data.insert(all.data.end(), input.data.begin(), input.data.end());
    return all;
}

std::vector<Input> StressClasses(size_t size) {
    // Adding or moving a random class changes the bytes of the random classes after it, and so
    // their figures.
    Random random(0x7A40C0);
    std::vector<Input> classes;
    classes.push_back(Input{"run of one byte", "class", std::vector<uint8_t>(size, 0x61)});
    classes.push_back(Periodic("period 2", 2, size, random));
    classes.push_back(Periodic("period 129", 129, size, random));
    classes.push_back(Periodic("period 517", 517, size, random));
    classes.push_back(Periodic("period 4095", 4095, size, random));
    Input noise{"random bytes", "class", std::vector<uint8_t>(size)};
    for (uint8_t &b : noise.data) b = random.Byte();
    classes.push_back(std::move(noise));
    classes.push_back(FewWords(size, random));
    return classes;
}

std::vector<uint8_t> Cycle(const std::vector<uint8_t> &source, size_t size) {
    std::vector<uint8_t> out(size);
    // Without this return an empty source would make k zero and the loop endless. The result is
    // then `size` zero bytes.
    if (source.empty()) return out;
    for (size_t done = 0; done < size;) {
        // A source of 3 bytes and a size of 8 are copied as 3, 3 and 2.
        size_t k = std::min(source.size(), size - done);
        std::copy(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(k), out.begin() + static_cast<std::ptrdiff_t>(done));
        done += k;
    }
    return out;
}

std::vector<size_t> GrowthSizes(size_t maxSize) {
    std::vector<size_t> sizes;
    // A maxSize of 10000 gives 1024, 4096 and 10000; one of 1024 or less gives just itself.
    for (size_t size = 1024; size < maxSize; size *= 4) sizes.push_back(size);
    sizes.push_back(maxSize);
    return sizes;
}

Input GrowthInput(const std::vector<uint8_t> &source, size_t size) {
    return Input{"mixed " + SizeName(size), "growth", Cycle(source, size)};
}

}  // namespace bench
