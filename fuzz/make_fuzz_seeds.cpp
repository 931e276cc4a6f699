// Writes the seed corpora of the fuzzers.
//
//   make_fuzz_seeds OUTPUT_DIR CORPUS_DIR
//
// OUTPUT_DIR/fuzz_extract gets the worked streams (each delivered whole, in
// one-byte reads and in a short-then-small pattern) and the streams of the
// first few kilobytes of every corpus file in all six header combinations;
// OUTPUT_DIR/fuzz_round_trip gets the worked inputs and the same slices;
// OUTPUT_DIR/fuzz_file_read gets checked files of those slices: alone, two
// members with and without a trailer, and with padding or garbage after.
// Seeds are made afresh at every run, so that none has to be kept in the tree.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <tavo/compress_api.h>
#include "common/xxh64_hash.h"
#include "compressor/callback_compress_driver.h"
#include "format/file_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Enough for the extractor to refill its 2048-byte input block and for the
// compressor to see its first two blocks.
constexpr size_t EXTRACT_SLICE = 6000;
// A little more than one block of 4096, so that a final block follows a
// full one; round trips of longer data were too slow to fuzz for long.
constexpr size_t ROUND_TRIP_SLICE = 4600;

const char *const WorkedStreams[] = {
    "00 06 C2 88 19 0B F8 07",              // abc
    "00 04 C2 88 19 0B F8 07",              // abc, dictionary 1024
    "01 06 0E 93 11 F0 0F",                 // abc, ascii literals
    "00 06 C2 84 45 3A 08 F8 07",           // twenty a
    "00 04 C2 84 45 3A 02 FE 01",           // twenty a, dictionary 1024
    "01 06 8E 13 E9 20 E0 1F",              // twenty a, ascii literals
    "00 06 C2 84 05 F0 1F 04 95 83 80 7F",  // 600 a
    "00 06 C2 88 D5 83 80 7F",              // abababab
    "00 06 C2 88 19 FB 42 C0 3F",           // abcabc
    "00 06 00 00 EC 05 FC 03",              // four zero bytes
    "00 06 C2 02 FE 01",                    // a
    "00 06 01 FF",                          // nothing: refused as a short first read
    "00 06 01 FF 00",                       // nothing, with a byte of look-ahead
    "00 06 C2 88 19 0B F8",                 // abc cut inside the end marker
    "00 06 C2 88 19 0B F8 07 01 02 03 04 05 06 07 08 09 0A",  // abc and ten more bytes
    "02 06 C2 88 19 0B F8 07",              // bad mode
    "00 03 C2 88 19 0B F8 07",              // bad dictionary
    "02 07 C2 88 19 0B F8 07",              // both bad
    "01 04 00 00 00 00",                    // literal 255 by the longest lookup, then cut
    "00 06 01 7F 00",                       // a 391-byte match whose distance is cut
};

// Delivery plans put in front of every worked stream (control byte first).
const char *const WorkedPlans[] = {
    "00",        // whole blocks
    "01 01",     // one byte at a time
    "02 06 03",  // six bytes, then three at a time
    "01 05",     // five, the shortest first read that counts
};

Bytes Hex(const char *text) {
    Bytes bytes;
    for (const char *p = text; *p;) {
        if (*p == ' ') {
            p++;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

Bytes Concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int seedCount = 0;

void WriteSeed(const std::string &dir, const std::string &name, const Bytes &bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
        std::exit(1);
    }
    seedCount++;
}

struct Reader {
    const Bytes *data;
    size_t pos;
};

uint32_t TAVO_CALL ReadSlice(void *buffer, int32_t *count, void *param) {
    auto *r = static_cast<Reader *>(param);
    size_t n = std::min<size_t>(static_cast<size_t>(*count), r->data->size() - r->pos);
    std::memcpy(buffer, r->data->data() + r->pos, n);
    r->pos += n;
    return static_cast<uint32_t>(n);
}

struct Output {
    Reader reader;
    Bytes stream;
};

uint32_t TAVO_CALL ReadOutput(void *buffer, int32_t *count, void *param) {
    return ReadSlice(buffer, count, &static_cast<Output *>(param)->reader);
}

void TAVO_CALL WriteOutput(const void *buffer, int32_t *count, void *param) {
    auto *bytes = static_cast<const uint8_t *>(buffer);
    auto &stream = static_cast<Output *>(param)->stream;
    stream.insert(stream.end(), bytes, bytes + *count);
}

// The stream of `data`, or nothing when the compressor refuses.
Bytes CompressWith(const Bytes &data, int32_t mode, int32_t dictionarySize) {
    static tavo::CompressorWorkArea area;
    std::memset(&area, 0, sizeof area);
    Output out{{&data, 0}, {}};
    if (tavo::CompressWithCallbacks(ReadOutput, WriteOutput, &area, &out, &mode, &dictionarySize, tavo::WorkAreaPast::UNKNOWN) != tavo::Status::DONE)
        return {};
    return out.stream;
}

Bytes Slice(const std::string &path, size_t most) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > most) bytes.resize(most);
    return bytes;
}

std::vector<std::string> CorpusFiles(const std::string &root) {
    std::vector<std::string> files;
    DIR *top = opendir(root.c_str());
    if (!top) return files;
    while (dirent *set = readdir(top)) {
        if (set->d_name[0] == '.') continue;
        std::string dir = root + "/" + set->d_name;
        DIR *inner = opendir(dir.c_str());
        if (!inner) continue;
        while (dirent *file = readdir(inner))
            if (file->d_name[0] != '.') files.push_back(dir + "/" + file->d_name);
        closedir(inner);
    }
    closedir(top);
    return files;
}

// The member that tavo writes: the stream and its trailer.
Bytes Checked(const Bytes &stream, const Bytes &data) {
    uint8_t trailer[tavo::TRAILER_SIZE];
    tavo::EncodeTrailer(tavo::Trailer{data.size(), tavo::Xxh64Of(data.data(), data.size())}, trailer);
    return Concat(stream, Bytes(trailer, trailer + sizeof trailer));
}

std::string BaseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const std::string extractDir = std::string(argv[1]) + "/fuzz_extract";
    const std::string roundTripDir = std::string(argv[1]) + "/fuzz_round_trip";
    mkdir(argv[1], 0755);
    mkdir(extractDir.c_str(), 0755);
    mkdir(roundTripDir.c_str(), 0755);
    const std::string fileDir = std::string(argv[1]) + "/fuzz_file_read";
    mkdir(fileDir.c_str(), 0755);

    int i = 0;
    for (const char *stream : WorkedStreams) {
        int p = 0;
        for (const char *plan : WorkedPlans)
            WriteSeed(extractDir, "worked-" + std::to_string(i) + "-" + std::to_string(p++),
                      Concat(Hex(plan), Hex(stream)));
        i++;
    }

    const std::string worked[] = {"", "a", "abc", "abcabc", "abababab", std::string(20, 'a'),
                                  std::string(600, 'a'), std::string(5000, 'a'), std::string(4096, 'x'),
                                  std::string(4097, 'y'), "hello world"};
    i = 0;
    for (const std::string &text : worked) {
        Bytes data(text.begin(), text.end());
        // Combination i mod 6, whole deliveries; then all six, in pieces of
        // 1000 to the compressor and 7 to the extractor.
        WriteSeed(roundTripDir, "worked-" + std::to_string(i) + "-whole",
                  Concat({static_cast<uint8_t>(i % 6), 0x00}, data));
        WriteSeed(roundTripDir, "worked-" + std::to_string(i) + "-pieces",
                  Concat({0x06, 0x11, 0xBE, 0x07}, data));
        i++;
    }

    bool compressed = true;
    i = 0;
    for (const std::string &path : CorpusFiles(argv[2])) {
        const std::string name = BaseName(path);
        Bytes data = Slice(path, ROUND_TRIP_SLICE);
        if (data.empty()) continue;
        WriteSeed(roundTripDir, "corpus-" + name, Concat({static_cast<uint8_t>(i % 6), 0x00}, data));
        data.resize(std::min(data.size(), EXTRACT_SLICE));
        for (int c = 0; c < 6; c++) {
            Bytes stream = CompressWith(data, c / 3, 1024 << (c % 3));
            if (stream.empty()) {
                compressed = false;
                continue;
            }
            WriteSeed(extractDir, "corpus-" + name + "-" + std::to_string(c), Concat({0x00}, stream));
            // Files: whole deliveries, then pieces of 7 in and 5 out.
            const Bytes member = Checked(stream, data);
            const Bytes shapes[] = {member, Concat(member, stream), Concat(stream, member),
                                    Concat(member, Bytes(6, 0)), Concat(member, Hex("54 56 43 4B 00"))};
            for (size_t k = 0; k < sizeof shapes / sizeof shapes[0]; k++) {
                const Bytes plan = c % 2 ? Hex("09 07 05") : Hex("00");
                WriteSeed(fileDir, "corpus-" + name + "-" + std::to_string(c) + "-" + std::to_string(k),
                          Concat(plan, shapes[k]));
            }
        }
        i++;
    }
    if (!compressed) std::fprintf(stderr, "make_fuzz_seeds: the compressor refused; no corpus streams\n");
    std::printf("make_fuzz_seeds: %d seeds in %s\n", seedCount, argv[1]);
    return 0;
}
