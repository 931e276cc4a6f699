// The part of a temporary file's name that changes from one attempt to the
// next: six letters or digits from a seed.  Creating the file exclusively
// (O_EXCL, CREATE_NEW), not this, is what keeps names apart; the seed only
// makes a clash, and so a retry, unlikely.
#ifndef TAVO_CLI_TEMP_NAME_SUFFIX_H
#define TAVO_CLI_TEMP_NAME_SUFFIX_H

#include <cstdint>
#include <string>

namespace tavo_cli {

inline std::string TempNameSuffix(uint64_t seed) {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 6; ++i) {
        out += LETTERS[seed % 36];
        seed /= 36;
    }
    return out;
}

}  // namespace tavo_cli

#endif
