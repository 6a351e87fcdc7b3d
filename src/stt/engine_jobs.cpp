#include "stt/engine_jobs.h"

namespace velto::stt {

// These two engines are not part of this build yet; a run that names them
// ends with a plain statement of that instead of a request to the vendor.
std::expected<Json, std::string> dashscope_file_asr_job(const EngineJobArgs&) {
  return std::unexpected(std::string("此版本尚未接入百炼文件转写。"));
}

std::expected<Json, std::string> xunfei_speed_asr_job(const EngineJobArgs&) {
  return std::unexpected(std::string("此版本尚未接入讯飞极速转写。"));
}

}  // namespace velto::stt
