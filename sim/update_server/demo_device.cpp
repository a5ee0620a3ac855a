#include "demo_device.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/bird_file_builder.h"

namespace {

struct DemoBuild {
    const char* build;
    const char* version;
};

constexpr DemoBuild kDemoBuilds[] = {{"1001", "2.12.0"}, {"1000", "2.11.3"}};
constexpr const char* kDemoModel = "USBHub3c";
constexpr uint32_t kLoaderAddress = 0x00000000;
constexpr uint32_t kFirmwareAddress = 0x00008000;

// Bird files may expand at most eightfold when decompressed, so the demo images must not
// compress much better than real firmware does: fill them with a pseudo-random sequence.
std::vector<uint8_t> demoImage(size_t size, uint32_t seed) {
    std::vector<uint8_t> image(size);
    uint32_t state = seed;
    for (auto& byte : image) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return image;
}

}  // namespace

bool makeDemoDevice(const std::string& root, const std::string& serialText) {
    char* end = nullptr;
    unsigned long serial = std::strtoul(serialText.c_str(), &end, 16);
    if (serialText.empty() || *end != '\0' || serial == 0 || serial > 0xFFFFFFFFul) {
        std::fprintf(stderr, "update_server: %s is not a serial number\n", serialText.c_str());
        return false;
    }
    char serialName[16];
    std::snprintf(serialName, sizeof serialName, "%08lX", serial);
    try {
        const std::filesystem::path device = std::filesystem::path(root) / serialName;
        std::filesystem::create_directories(device);
        std::ofstream conf(device / "device.conf", std::ios::trunc);
        conf << "latest=" << kDemoBuilds[0].build << "\ntag=demo\n";
        uint32_t seed = 1;
        for (const auto& build : kDemoBuilds) {
            conf << "build=" << build.build << ";" << build.version << "\n";
            testing_support::BirdFileBuilder()
                .information("Norvane", build.version, serialName, kDemoModel)
                .loader(kLoaderAddress, demoImage(512, seed))
                .firmware(kFirmwareAddress, demoImage(4096, seed + 1))
                .serialOffsets(kFirmwareAddress + 0x100, kFirmwareAddress + 0x200)
                .startAddress(kFirmwareAddress)
                .writeTo((device / (std::string(build.build) + ".bird")).string());
            seed += 2;
        }
        conf << "token=eyJkZW1vIjoxfQ.eyJmZWF0dXJlcyI6WyJodWIiXX0.ZGVtby1zaWduYXR1cmU\n";
        if (!conf) {
            throw std::runtime_error("cannot write " + (device / "device.conf").string());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "update_server: %s\n", error.what());
        return false;
    }
    std::printf("%s\n", serialName);
    return true;
}
