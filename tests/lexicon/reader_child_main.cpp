// The test program doubles as the workbook reader child, as the application
// does: legacy workbooks are read by /proc/self/exe in its reader mode.
#include "lexicon/xls_reader.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (auto code = velto::lexicon::run_xls_reader_if_asked(argc, argv)) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
