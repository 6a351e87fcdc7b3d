#pragma once
// Whether an NVIDIA GPU with its kernel driver is present: the driver
// publishes /proc/driver/nvidia/version. Nothing is started.
#include <filesystem>

namespace velto::platform {

inline constexpr const char* kNvidiaDriverVersionFile = "/proc/driver/nvidia/version";

// `marker` replaces the driver file in tests.
bool nvidia_gpu_present(const std::filesystem::path& marker = kNvidiaDriverVersionFile);

}  // namespace velto::platform
