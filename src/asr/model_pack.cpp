/*
 * Finds a speech-model pack among the resource roots, parses its manifest and turns each listed
 * model into a record with its defaults filled in. Finding, reading and validating are separate
 * steps: the parsed manifest still holds raw text, and only validate_model_pack_manifest yields
 * trimmed ids and checked paths. Validation stops at the first error and returns no partial list.
 */
#include "asr/model_pack.h"

#include "asr/windows_path.h"
#include "core/fs_util.h"
#include "core/text.h"

#include <fmt/format.h>

namespace velto::asr {

namespace fs = std::filesystem;

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Used when the manifest lists no files for a model. An unknown id gets the longest list, so it
// has to meet the strictest test.
std::vector<std::string> default_required_files(std::string_view hub_id) {
  if (hub_id == kVadHubId) return {"model.pt"};
  if (hub_id == kPuncHubId) return {"model.pt", "config.yaml"};
  return {"model.pt", "config.yaml", "tokens.json"};
}

std::expected<std::string, std::string> validate_manifest_relative_path(std::string_view path) {
  const std::string_view p = text::trim(path);
  if (p.empty()) return std::unexpected(std::string("内置语音模型包 manifest 含空文件路径。"));
  // Parsed with Windows rules on this platform too, so a backslash counts as a separator and
  // cannot hide a path component.
  if (!is_plain_relative_path(read_windows_path(p))) {
    return std::unexpected(fmt::format("内置语音模型包 manifest 含非法路径: {}", p));
  }
  return std::string(p);
}

std::expected<ResolvedPackModel, std::string> resolve_model_pack_entry(const BundledAsrModelSpec& spec) {
  ResolvedPackModel m;
  m.hub_id = std::string(text::trim(spec.hub_id));
  if (m.hub_id.empty()) return std::unexpected(std::string("内置语音模型包 manifest 含空 hub_id。"));
  if (spec.required_files.empty()) {
    m.required_files = default_required_files(m.hub_id);
  } else {
    for (const auto& f : spec.required_files) {
      auto p = validate_manifest_relative_path(f);
      if (!p) return std::unexpected(p.error());
      m.required_files.push_back(std::move(*p));
    }
  }
  // A value in the manifest wins, even 0. Otherwise the Paraformer model needs more than 100 MiB
  // and other models more than 1 MiB.
  m.min_weight_bytes = spec.min_weight_bytes.value_or(m.hub_id == kParaformerHubId ? kParaformerMinWeightBytes
                                                                                  : kDefaultMinWeightBytes);
  // The first .pt or .onnx entry in list order wins: config.yaml, model.onnx, model.pt gives
  // model.onnx. Without such an entry the weight file stays model.pt, although it is not in
  // required_files.
  m.weight_file = "model.pt";
  for (const auto& f : m.required_files) {
    if (ends_with(f, ".pt") || ends_with(f, ".onnx")) {
      m.weight_file = f;
      break;
    }
  }
  return m;
}

std::expected<std::vector<ResolvedPackModel>, std::string> validate_model_pack_manifest(
    const BundledAsrModelsManifest& manifest) {
  if (manifest.pack_version != kModelPackVersion) {
    return std::unexpected(
        fmt::format("不支持的模型包版本 {}（期望 {}）。", manifest.pack_version, kModelPackVersion));
  }
  if (text::trim(manifest.bundle_id).empty()) {
    return std::unexpected(std::string("内置语音模型包 manifest 缺少 bundle_id。"));
  }
  // Trimming serves only the emptiness test above. The comparison uses the raw text, so the right
  // id with a blank around it is refused.
  if (manifest.bundle_id != kModelPackBundleId) {
    return std::unexpected(
        fmt::format("不支持的模型包 bundle_id「{}」（期望 {}）。", manifest.bundle_id, kModelPackBundleId));
  }
  if (manifest.models.empty()) return std::unexpected(std::string("内置语音模型包 manifest 未列出任何模型。"));
  std::vector<ResolvedPackModel> out;
  out.reserve(manifest.models.size());
  for (const auto& spec : manifest.models) {
    auto m = resolve_model_pack_entry(spec);
    if (!m) return std::unexpected(m.error());
    out.push_back(std::move(*m));
  }
  return out;
}

std::expected<BundledAsrModelsManifest, std::string> read_bundled_models_manifest(const fs::path& pack) {
  const fs::path file = pack / "manifest.json";
  auto text = core::read_file_text(file);
  if (!text) return std::unexpected(fmt::format("读取 manifest 失败（{}）: {}", file.string(), core::io_error_text(text.error())));
  // The local variable shares its name with the namespace. Name lookup before "::" skips
  // variables, so text:: still means the namespace, while *text is the file's content.
  if (!text::is_valid_utf8(*text)) {
    return std::unexpected(fmt::format("读取 manifest 失败（{}）: stream did not contain valid UTF-8", file.string()));
  }
  try {
    return core::jr::read_document<BundledAsrModelsManifest>(*text);
  } catch (const core::jr::ReadError& e) {
    // Only ReadError becomes an error string; another exception passes through to the caller.
    return std::unexpected(fmt::format("manifest 格式无效: {}", e.what()));
  }
}

std::optional<fs::path> find_bundled_models_pack(const std::vector<fs::path>& roots) {
  for (const auto& root : roots) {
    const fs::path pack = root / kModelPackDirName;
    std::error_code ec;
    // The error_code overloads make an unreadable root count as a miss, so the search moves on to
    // the next root instead of throwing.
    if (fs::is_regular_file(pack / "manifest.json", ec) && fs::is_directory(pack / "modelscope", ec)) return pack;
  }
  return std::nullopt;
}

}  // namespace velto::asr
