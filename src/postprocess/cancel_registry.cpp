/*
 * Maps request ids to cancel flags so that a cancel command can reach a chat exchange in progress.
 * A job's scoped object registers a flag on construction and removes it on destruction, while a
 * cancel takes the entry out of the map first and fires the flag afterwards.
 */
#include "postprocess/cancel_registry.h"

namespace velto::postprocess {

PostprocessCancelFlagPtr register_postprocess_request(PostprocessCancelRegistry& registry, const std::string& id) {
  auto flag = std::make_shared<PostprocessCancelFlag>();
  (void)registry.flags.with([&](auto& map) {
    auto& slot = map[id];
    if (slot) slot->cancel();
    slot = flag;
  });
  return flag;
}

void remove_postprocess_request(PostprocessCancelRegistry& registry, const std::string& id,
                                const PostprocessCancelFlagPtr& flag) {
  (void)registry.flags.with([&](auto& map) {
    const auto it = map.find(id);
    // After a cancel or a reuse of the id the entry is gone or holds another flag, and nothing is
    // erased.
    if (it != map.end() && it->second == flag) map.erase(it);
  });
}

std::expected<bool, std::string> cancel_postprocess_request(PostprocessCancelRegistry& registry,
                                                            const std::string& id, std::string_view kind) {
  if (id.empty()) return std::unexpected("缺少" + std::string(kind) + "请求 id。");
  auto taken = registry.flags.with([&](auto& map) -> PostprocessCancelFlagPtr {
    const auto it = map.find(id);
    if (it == map.end()) return nullptr;
    auto flag = std::move(it->second);
    map.erase(it);
    return flag;
  });
  // An empty outer result means the map could not be reached; a null flag inside it means the id
  // is not registered, which is no error.
  if (!taken) return std::unexpected(std::string(kind) + "取消状态不可用。");
  if (!*taken) return false;
  (*taken)->cancel();
  return true;
}

ScopedPostprocessRequest::ScopedPostprocessRequest(PostprocessCancelRegistry& registry, std::string id)
    : registry_(registry), id_(std::move(id)) {
  flag_ = id_.empty() ? std::make_shared<PostprocessCancelFlag>() : register_postprocess_request(registry_, id_);
}

ScopedPostprocessRequest::~ScopedPostprocessRequest() {
  if (!id_.empty()) remove_postprocess_request(registry_, id_, flag_);
}

}  // namespace velto::postprocess
