/*
 * Reads delivery time blocks from JSON and checks both the values obtained and the exact wording
 * of the errors for malformed input.
 */
#include "export/docx_requests.h"
#include "support/read_error.h"

#include <gtest/gtest.h>

namespace velto::exporter {
namespace {

TEST(DocxDeliveryTimeBlockJson, ReadRules) {
  // A block may also be an array in the order start, end, count: [0,1,0] gives an end of 1.
  const auto blocks = core::jr::read<std::vector<DocxDeliveryTimeBlockDto>>(
      Json::parse(R"([{"startSec":12,"endSec":30.5,"unitCount":3},[0,1,0]])"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].start_sec, 12.0);
  EXPECT_EQ(blocks[0].unit_count, 3u);
  EXPECT_EQ(blocks[1].end_sec, 1.0);
  // A whole number written as 2.0 is still refused as a count.
  EXPECT_EQ(test::read_error<std::vector<DocxDeliveryTimeBlockDto>>(R"([{"startSec":0,"endSec":1,"unitCount":2.0}])"),
            "invalid type: floating point `2.0`, expected usize");
  EXPECT_EQ(test::read_error<std::vector<DocxDeliveryTimeBlockDto>>(R"([{"startSec":0,"endSec":1}])"),
            "missing field `unitCount`");
  EXPECT_EQ(test::read_error<std::vector<DocxDeliveryTimeBlockDto>>(R"([null])"),
            "invalid type: null, expected struct DocxDeliveryTimeBlockDto");
}

}  // namespace
}  // namespace velto::exporter
