/*
 * Turns the companion's JSON segments into project records and gathers a run's warnings into one
 * ordered list. The two functions share no state. Parsing is strict about times and lenient about
 * the other members, while merging keeps the reply's own order and adds what is missing around it.
 */
#include "transcribe/local_reply.h"

#include "core/uuid.h"

#include <algorithm>

namespace velto::transcribe {

// Anything but an array gives an empty list and no error, so a caller must test for emptiness
// itself.
std::expected<std::vector<projects::SegmentDto>, std::string> parse_local_asr_segments(const Json& items) {
  std::vector<projects::SegmentDto> out;
  if (!items.is_array()) return out;
  out.reserve(items.size());
  // A null value stands in for absent members and non-object items. It is static because member
  // returns a reference to it.
  static const Json kNone;
  std::size_t i = 0;
  for (const Json& item : items) {
    auto member = [&](const char* key) -> const Json& {
      if (!item.is_object()) return kNone;
      auto it = item.find(key);
      return it == item.end() ? kNone : *it;
    };
    const Json& start = member("start_sec");
    // Whole numbers pass too: 3 is read as 3.0.
    if (!start.is_number()) return std::unexpected("segment " + std::to_string(i) + " start_sec");
    const Json& end = member("end_sec");
    if (!end.is_number()) return std::unexpected("segment " + std::to_string(i) + " end_sec");

    projects::SegmentDto s;
    s.uid = velto::new_uuid_v4();
    s.idx = static_cast<std::int32_t>(i);
    s.start_sec = start.get<double>();
    s.end_sec = end.get<double>();
    // From here a member of the wrong type is ignored and the record keeps its default.
    if (const Json& t = member("text"); t.is_string()) s.text = t.get<std::string>();
    if (const Json& c = member("confidence"); c.is_number()) s.confidence = c.get<double>();
    if (const Json& lc = member("low_confidence"); lc.is_boolean()) s.low_confidence = lc.get<bool>();
    if (const Json& d = member("detail"); d.is_string() && !d.get_ref<const std::string&>().empty()) {
      s.detail = d.get<std::string>();
    }
    if (const Json& k = member("kind"); k.is_string() && !k.get_ref<const std::string&>().empty()) {
      s.kind = k.get<std::string>();
    } else {
      // Depends on detail having been read above: without a kind, "funasr_whole_track_fallback"
      // gives "placeholder" and any other detail gives "speech".
      s.kind = s.detail == "funasr_whole_track_fallback" ? "placeholder" : "speech";
    }
    out.push_back(std::move(s));
    ++i;
  }
  return out;
}

// With reply ["a"], run ["a","b"], truncation, note "n" and mode "m" the result is n,
// hotwords_truncated_12k, a, segmentation_mode:m, b. Repeats inside the reply's own warnings are
// kept.
std::vector<std::string> merge_transcribe_warnings(std::vector<std::string> reply_warnings,
                                                   std::vector<std::string> run_warnings, bool hotwords_truncated,
                                                   const std::optional<std::string>& note,
                                                   const std::optional<std::string>& segmentation_mode) {
  std::vector<std::string> out = std::move(reply_warnings);
  auto present = [&out](std::string_view w) { return std::find(out.begin(), out.end(), w) != out.end(); };
  if (segmentation_mode && !segmentation_mode->empty()) {
    const bool has_mode =
        std::any_of(out.begin(), out.end(), [](const std::string& w) { return w.starts_with("segmentation_mode:"); });
    if (!has_mode) out.push_back("segmentation_mode:" + *segmentation_mode);
  }
  for (auto& w : run_warnings) {
    if (!present(w)) out.push_back(std::move(w));
  }
  if (hotwords_truncated && !present(kHotwordsTruncatedWarning)) {
    out.insert(out.begin(), std::string(kHotwordsTruncatedWarning));
  }
  // Inserted last so that the note ends up ahead of the truncation warning.
  if (note && !note->empty()) out.insert(out.begin(), *note);
  return out;
}

}  // namespace velto::transcribe
