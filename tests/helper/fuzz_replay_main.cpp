// Runs the fuzz target without libFuzzer (a compiler without it): every file of the seed folder, then
// bounded random changes of each, so the target and its checks run in every build.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED-FOLDER\n", argv[0]);
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    std::mt19937 random(20261212);
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        for (int round = 0; round < 20000; ++round) {
            std::vector<uint8_t> v = seed;
            const int edits = 1 + int(random() % 4);
            for (int e = 0; e < edits; ++e) {
                switch (random() % 4) {
                case 0:
                    if (!v.empty())
                        v[random() % v.size()] = uint8_t(random());
                    break;
                case 1:
                    if (!v.empty())
                        v.resize(random() % v.size());
                    break;
                case 2:
                    v.insert(v.begin() + long(v.empty() ? 0 : random() % v.size()), uint8_t(random()));
                    break;
                default:
                    if (!v.empty())
                        v[random() % v.size()] ^= uint8_t(1u << (random() % 8));
                }
            }
            LLVMFuzzerTestOneInput(v.data(), v.size());
            ++inputs;
        }
    }
    std::printf("%d inputs\n", inputs);
    return 0;
}
