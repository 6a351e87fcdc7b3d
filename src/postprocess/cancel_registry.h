#pragma once
// Request id -> cancel flag of the running post-processing chat requests.
// A job registers its id just before it sends a chat request and removes
// its own flag when the exchange has ended; a cancel command removes the id
// and fires the flag, which wakes the exchange at once.
#include "core/cancel.h"
#include "core/guarded.h"

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace velto::postprocess {

// Fired at most once, never cleared; wakes a waiting exchange (core::CancelToken).
using PostprocessCancelFlag = core::CancelToken;
using PostprocessCancelFlagPtr = std::shared_ptr<PostprocessCancelFlag>;

struct PostprocessCancelRegistry {
  core::Guarded<std::map<std::string, PostprocessCancelFlagPtr>> flags;
};

// A new flag stored under the (trimmed, non-empty) id; an earlier flag under
// the same id is fired and replaced. With a broken registry the flag is
// returned unstored: the request runs but cannot be cancelled.
PostprocessCancelFlagPtr register_postprocess_request(PostprocessCancelRegistry& registry, const std::string& id);

// Removes the entry under the id only when it still holds `flag`, so a later
// job that reused the id stays cancellable. Does nothing on a broken registry.
void remove_postprocess_request(PostprocessCancelRegistry& registry, const std::string& id,
                                const PostprocessCancelFlagPtr& flag);

// Body of the two cancel commands; `id` arrives trimmed and `kind` names the
// job in the texts. True when a registered request was found and fired.
std::expected<bool, std::string> cancel_postprocess_request(PostprocessCancelRegistry& registry,
                                                            const std::string& id, std::string_view kind);

// Registers a job's request around one chat exchange and removes it after,
// whatever the outcome. Without an id nothing is registered and `flag()` is
// a private flag nobody can fire.
class ScopedPostprocessRequest {
 public:
  ScopedPostprocessRequest(PostprocessCancelRegistry& registry, std::string id);
  ~ScopedPostprocessRequest();
  ScopedPostprocessRequest(const ScopedPostprocessRequest&) = delete;
  ScopedPostprocessRequest& operator=(const ScopedPostprocessRequest&) = delete;
  const PostprocessCancelFlag& flag() const { return *flag_; }

 private:
  PostprocessCancelRegistry& registry_;
  std::string id_;
  PostprocessCancelFlagPtr flag_;
};

}  // namespace velto::postprocess
