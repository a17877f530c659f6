// make-examples DIR: writes the sample files (examples/*.flent in the source
// tree) into DIR.

#include <fstream>
#include <iostream>
#include <string>

#include "tools/make-examples/examples.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::cerr << "usage: make-examples DIR   writes the sample files into DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    int status = 0;
    for (const flent::tools::Example& example : flent::tools::BuildExamples()) {
        const std::string path = dir + "/" + example.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(example.bytes.data()),
                  static_cast<std::streamsize>(example.bytes.size()));
        out.close();
        if (!out) {
            std::cerr << "make-examples: " << path << ": cannot be written\n";
            status = 1;
            continue;
        }
        std::cout << path << " (" << example.bytes.size() << " bytes)\n";
    }
    return status;
}
