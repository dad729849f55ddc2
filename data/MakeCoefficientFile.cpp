// Writes NAXFIR.COF from the text list of the 512 synthesis window taps
// (scaled by 65536): entry i as a signed 32-bit little-endian integer at
// byte offset 4*i. Lines starting with '#' are comments.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: MakeCoefficientFile WINDOW.txt NAXFIR.COF\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<int32_t> taps;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        long long v = 0;
        if (!(fields >> v)) {
            std::cerr << "not a number: " << line << "\n";
            return 1;
        }
        taps.push_back(static_cast<int32_t>(v));
    }
    if (taps.size() != 512) {
        std::cerr << "expected 512 taps, found " << taps.size() << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    for (int32_t t : taps) {
        auto u = static_cast<uint32_t>(t);
        const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                               static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
        out.write(bytes, 4);
    }
    return out ? 0 : 1;
}
