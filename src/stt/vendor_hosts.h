#pragma once
// The vendors' API hosts: installation settings. Each has a build default
// (a CMake cache entry) that an environment variable can override, so a
// deployment behind a regional gateway, or a test fake, needs no rebuild.
#include <string>

namespace velto::stt {

// VELTO_DEEPGRAM_API_HOST, else the build default (api.deepgram.com).
std::string deepgram_api_host();
// iFlytek speed transcription: the task host (VELTO_XUNFEI_API_HOST, default
// ost-api.xfyun.cn) and the upload host (VELTO_XUNFEI_UPLOAD_HOST, default
// upload-ost-api.xfyun.cn).
std::string xunfei_api_host();
std::string xunfei_upload_host();
// DashScope: the API host (VELTO_DASHSCOPE_API_HOST, default
// dashscope.aliyuncs.com) and the cloud domain its storage and result hosts
// live under (VELTO_DASHSCOPE_CLOUD_DOMAIN, default aliyuncs.com; a host
// name without a port).
std::string dashscope_api_host();
std::string dashscope_cloud_domain();

// The environment's value when it is a plain host name (with an optional
// port), else the build default.
std::string vendor_host_setting(const char* env_name, const char* build_default);

}  // namespace velto::stt
