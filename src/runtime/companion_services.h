#pragma once
// What the runtime installation uses of the local speech-recognition engine
// (its supervision, preferences, shipped builds and the GPU test). The engine
// sits above this module, so its services come in through this table: the
// command layer fills it with the real ones, tests with doubles.
#include "core/process.h"

#include <filesystem>
#include <functional>

namespace velto::runtime {

struct CompanionServices {
  // Stops the companion process this application started.
  std::function<void()> sidecar_child_stop;
  // Gives a child the companion's model environment for a models folder
  // (the data root's model and language preferences included).
  std::function<void(core::ProcessOptions& command, const std::filesystem::path& models_dir)> apply_model_env;
  // The NVIDIA driver is present.
  std::function<bool()> nvidia_gpu_present;
  // A CUDA build ships with the installation.
  std::function<bool()> bundled_cuda_sidecar_found;
  // The installed CUDA build's executable is usable (a regular file over 1,024 bytes).
  std::function<bool(const std::filesystem::path& data_root)> cuda_sidecar_exe_exists;
  // Where the CUDA build is staged and downloaded.
  std::function<std::filesystem::path(const std::filesystem::path& data_root)> cuda_sidecar_staging_dir;
  std::function<std::filesystem::path(const std::filesystem::path& data_root)> cuda_sidecar_downloads_dir;
};

}  // namespace velto::runtime
