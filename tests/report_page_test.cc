// The page of the HTML report as the program embeds it: kReportHead and
// kReportTail around the data block, and nothing lost or changed from the
// page that cmake/embed_report.cmake built.

#include "report_page.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace conv {
namespace {

std::string ReadTemplate() {
  std::ifstream in(CONV_REPORT_TEMPLATE, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ReportPage, IsTheTemplateCutAtItsDataPlaceholder) {
  const std::string page = ReadTemplate();
  ASSERT_FALSE(page.empty()) << CONV_REPORT_TEMPLATE;
  EXPECT_EQ(std::string(kReportHead) + "@REPORT_DATA@" + std::string(kReportTail), page);
}

TEST(ReportPage, DataGoesIntoItsOwnScriptElement) {
  const std::string block = "<script id=\"report-data\" type=\"application/json\">";
  ASSERT_GE(kReportHead.size(), block.size());
  EXPECT_EQ(kReportHead.substr(kReportHead.size() - block.size()), block);
  EXPECT_EQ(kReportTail.substr(0, 9), "</script>");
  // Nothing else in the page is a placeholder still.
  for (std::string_view part : {kReportHead, kReportTail}) {
    EXPECT_EQ(part.find("@REPORT_"), std::string_view::npos);
  }
}

}  // namespace
}  // namespace conv
