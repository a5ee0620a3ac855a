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
// A model the library names (17), so that an update checks the file against the device.
constexpr const char* kDemoModel = "Lintel";
constexpr uint32_t kLoaderAddress = 0x00000000;
constexpr uint32_t kFirmwareAddress = 0x00008000;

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
                .loader(kLoaderAddress, testing_support::BirdFileBuilder::noiseImage(512, seed))
                .firmware(kFirmwareAddress,
                          testing_support::BirdFileBuilder::noiseImage(4096, seed + 1))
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
