#include "runtime/diagnose.h"

#include "runtime/archive_steps.h"
#include "runtime/inspection.h"
#include "runtime/manifest.h"
#include "runtime/runtime_folders.h"
#include "runtime/runtime_host.h"

#include <optional>

namespace velto::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWriteText = "无法写入应用数据目录，请检查磁盘权限或剩余空间后重试。";
constexpr std::string_view kBadArchiveText = "下载到的语音识别组件压缩包无效，无法完成解压安装。";
constexpr std::string_view kStrangeArchiveText = "下载到的语音识别组件压缩包结构异常，已拒绝解压。";

struct Entry {
  bool exact;
  std::string_view code;
  std::string_view text;
};

constexpr Entry kTable[] = {
    {true, "cancelled", "已取消本机语音识别组件下载。"},
    {true, "zip_path_traversal", kBadArchiveText},
    {true, "local_runtime_no_previous", "当前没有可恢复的上一版本侧车。"},
    {true, "local_runtime_not_restorable", "当前安装元数据已损坏，无法恢复上一版本。"},
    {true, "local_runtime_sha256_mismatch", "下载到的语音识别组件校验失败（SHA256 不匹配），已拒绝安装。"},
    {true, "local_runtime_sha256_missing", "当前 manifest 未给出有效的 SHA256，已拒绝下载安装。"},
    {true, "local_runtime_install_corrupt", "语音识别组件安装后校验仍异常，请重新下载安装或导出诊断包。"},
    {true, "local_runtime_previous_missing", "记录中的上一版本侧车目录已缺失，无法恢复。"},
    {true, "local_runtime_not_revalidatable", "当前安装元数据已损坏，无法直接重新验证。请先清除后重新下载安装。"},
    {true, "local_runtime_executable_missing", "语音识别组件缺少可执行文件或安装不完整，请重新下载安装。"},
    {true, "local_runtime_extract_too_many_entries", kStrangeArchiveText},
    {true, "local_runtime_extract_size_limit_exceeded", kStrangeArchiveText},
    {false, "local_runtime_component_missing:", "当前 manifest 不包含本平台的语音识别组件。"},
    {false, "local_runtime_shell_version_incompatible:", "当前桌面端版本过低，无法安装该语音识别组件。请先升级应用。"},
    {false, "create_local_runtime_root_failed:", kWriteText},
    {false, "create_extract_dir_failed:", kWriteText},
    {false, "create_dir_failed:", kWriteText},
    {false, "create_file_failed:", kWriteText},
    {false, "artifact_create_failed:", kWriteText},
    {false, "artifact_write_failed:", kWriteText},
    {false, "backup_runtime_failed:", "在切换新语音识别组件前备份当前版本失败，已中止升级。"},
    {false, "promote_runtime_failed:", "语音识别组件已下载，但切换到新版本时失败。当前版本未变更。"},
    {false, "artifact_", "下载语音识别组件失败，请检查网络、镜像源或本地文件后重试。"},
    {false, "open_zip_failed:", kBadArchiveText},
    {false, "read_zip_entry_failed:", kBadArchiveText},
    {false, "extract_file_failed:", kBadArchiveText},
    {false, "local_runtime_verify_", "语音识别组件已下载，但健康验证未通过。可尝试重新验证、恢复上一版或导出诊断包。"},
};

std::optional<std::string> advice_for(std::string_view code) {
  if (auto m = manifest_issue_message(code)) return m;
  constexpr std::string_view kDisk = "local_runtime_disk_space_low:";
  if (code.starts_with(kDisk)) {
    const std::string_view rest = code.substr(kDisk.size());
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
      return "磁盘可用空间不足，无法下载安装语音识别组件（可用 " + std::string(rest.substr(0, colon)) +
             " bytes，预计至少需要 " + std::string(rest.substr(colon + 1)) + " bytes）。";
    }
  }
  for (const auto& e : kTable) {
    if (e.exact ? code == e.code : code.starts_with(e.code)) return std::string(e.text);
  }
  return std::nullopt;
}

}  // namespace

std::string local_runtime_issue_message(std::string_view code) {
  if (auto a = advice_for(code)) return *a;
  // Download failures arrive as "<source>: <code>", the source a URL or a path.
  for (const std::string_view head : {": artifact_", ": download_meta_"}) {
    if (const auto at = code.find(head); at != std::string_view::npos) {
      if (auto a = advice_for(code.substr(at + 2))) return *a;
    }
  }
  return std::string(code);
}

std::expected<LocalRuntimeDiagnose, std::string> local_runtime_diagnose(const RuntimeHost& host,
                                                                        const fs::path& data_root) {
  RuntimeManifestStatus status;
  try {
    status = runtime_manifest_status();
  } catch (const std::exception& e) {
    return std::unexpected("local_runtime_diagnose_join:" + std::string(e.what()));
  }
  LocalRuntimeDiagnose d;
  d.manifest_configured = status.manifest_source.has_value();
  d.manifest_source = status.manifest_source;
  d.manifest_status = status.manifest_status;
  d.manifest_issue = status.manifest_issue;
  d.manifest_signature_key_id = status.manifest_signature_key_id;
  d.available_version = status.available_version;
  d.available_size_bytes = status.available_size_bytes;
  d.installed = inspect_local_runtime_install(data_root);
  d.install = local_runtime_job_snapshot(host);
  d.free_disk_bytes = host_free_disk_bytes(host, data_root / "local_runtime" / "asr-sidecar");
  if (d.available_size_bytes) d.required_disk_bytes = required_install_bytes(*d.available_size_bytes);
  const std::string& phase = d.install.phase;
  if (phase == "cancelled") {
    d.blocking_issue = "已取消本机语音识别组件下载。";
  } else if (phase == "error") {
    if (d.install.error) d.blocking_issue = local_runtime_issue_message(*d.install.error);
  } else if (d.manifest_status != "ok") {
    d.blocking_issue = d.manifest_issue;
  } else if (d.installed.status == "corrupt") {
    d.blocking_issue = d.installed.detail;
  }
  return d;
}

}  // namespace velto::runtime
