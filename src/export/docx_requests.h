#pragma once
// Request structures of the Word export.
#include "core/json_struct.h"

#include <cstddef>

namespace velto::exporter {

// One element of `deliveryTimeBlocks` of export_docx.
struct DocxDeliveryTimeBlockDto {
  double start_sec = 0;
  double end_sec = 0;
  std::size_t unit_count = 0;
};
constexpr auto json_struct(core::jr::Tag<DocxDeliveryTimeBlockDto>) {
  using S = DocxDeliveryTimeBlockDto;
  namespace jr = core::jr;
  return jr::describe<S>("DocxDeliveryTimeBlockDto", jr::UnknownKeys::kIgnore, jr::required<&S::start_sec>("startSec"),
                         jr::required<&S::end_sec>("endSec"), jr::required<&S::unit_count, jr::Usize>("unitCount"));
}

}  // namespace velto::exporter
