// The page of the HTML report as the program embeds it: kReportHead and
// kReportTail around the data block, which put together are the page of
// src/track/report/ (report.html with report.css and report.js in place of
// their placeholders), put together here anew; and the page that
// cmake/embed_report.cmake built for the viewer's tests is the same.

#include "report_page.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace conv {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// page with its one placeholder called name replaced by text.
std::string Fill(std::string page, const std::string& name, const std::string& text) {
  const std::string placeholder = "@REPORT_" + name + "@";
  const size_t at = page.find(placeholder);
  EXPECT_NE(at, std::string::npos) << placeholder;
  EXPECT_EQ(page.find(placeholder, at + 1), std::string::npos) << placeholder;
  return at == std::string::npos ? page : page.replace(at, placeholder.size(), text);
}

TEST(ReportPage, IsThePageOfItsSourcesCutAtItsDataPlaceholder) {
  const std::string dir = CONV_REPORT_DIR;
  const std::string html = Read(dir + "/report.html");
  const std::string css = Read(dir + "/report.css");
  const std::string js = Read(dir + "/report.js");
  ASSERT_FALSE(html.empty() || css.empty() || js.empty()) << dir;
  const std::string page = Fill(Fill(html, "CSS", css), "JS", js);
  EXPECT_TRUE(std::string(kReportHead) + "@REPORT_DATA@" + std::string(kReportTail) == page);
  EXPECT_TRUE(Read(CONV_REPORT_TEMPLATE) == page) << CONV_REPORT_TEMPLATE;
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
