// The corpus's file names, from its checksum list, so that a missing file
// fails its test instead of being skipped.
#ifndef TAVO_TESTS_CORPUS_FILES_H
#define TAVO_TESTS_CORPUS_FILES_H

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> CorpusFiles() {
    std::vector<std::string> names;
    std::ifstream sums(std::string(TAVO_CORPUS_DIR) + "/SHA256SUMS");
    std::string line;
    while (std::getline(sums, line)) {
        std::istringstream fields(line);
        std::string sum, name;
        if (fields >> sum >> name) {
            if (!name.empty() && name[0] == '*') name.erase(0, 1);
            names.push_back(name);
        }
    }
    return names;
}

#endif
