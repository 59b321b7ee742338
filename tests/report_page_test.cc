// The page of the HTML report as the program embeds it: kReportHead and
// kReportTail around the data block, which put together are report.html
// with its placeholders filled, looked at here on its own sources
// (report/): the page's text, report.css and the libraries'
// versions, each in its place from the page's first byte to its last; the
// page's modules, in the order of modules.cmake, where its script goes. The
// page that cmake/embed_report.cmake built for the viewer's tests is the
// same.

#include "report_page.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace conv {
namespace {

const std::string kDir = CONV_REPORT_DIR;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// report.html cut into its text and its placeholders ("@REPORT_NAME@"), in
// order.
std::vector<std::string> Parts(const std::string& html) {
  std::vector<std::string> parts;
  for (size_t at = 0; at < html.size();) {
    const size_t start = html.find("@REPORT_", at);
    const size_t end = start == std::string::npos ? start : html.find('@', start + 1);
    if (end == std::string::npos) {
      parts.push_back(html.substr(at));
      break;
    }
    parts.push_back(html.substr(at, start - at));
    parts.push_back(html.substr(start, end + 1 - start));
    at = end + 1;
  }
  return parts;
}

// The page's modules, in the order of modules.cmake's REPORT_MODULES.
std::vector<std::string> Modules() {
  std::istringstream in(Read(kDir + "/modules.cmake"));
  std::vector<std::string> modules;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("set(REPORT_MODULES")) {
      inside = true;
    } else if (inside && line.starts_with(")")) {
      break;
    } else if (inside) {
      std::istringstream words(line);
      std::string name;
      if (words >> name && name.ends_with(".js")) modules.push_back(name);
    }
  }
  return modules;
}

// text with each "/* ... */" taken out.
std::string WithoutComments(std::string text) {
  for (size_t at; (at = text.find("/*")) != std::string::npos;) {
    const size_t end = text.find("*/", at + 2);
    text.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }
  return text;
}

// text as it may stand inside a script element: "</" written "<\/".
std::string InScript(std::string text) {
  for (size_t at = 0; (at = text.find("</", at)) != std::string::npos; at += 3) {
    text.replace(at, 2, "<\\/");
  }
  return text;
}

// The version of library name that package.json pins.
std::string Pinned(const std::string& name) {
  const std::string manifest = Read(kDir + "/package.json");
  const std::string key = "\"" + name + "\": \"";
  const size_t at = manifest.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return manifest.substr(from, manifest.find('"', from) - from);
}

// What a part of report.html becomes in the page, when that is known here:
// its text, the data placeholder itself, report.css without its comments,
// a library's version. The libraries and the modules (put together in a
// function) are not: nullopt.
std::optional<std::string> Known(const std::string& part) {
  if (!part.starts_with("@REPORT_")) return part;
  if (part == "@REPORT_DATA@") return part;
  if (part == "@REPORT_CSS@") return WithoutComments(Read(kDir + "/report.css"));
  if (part.starts_with("@REPORT_VERSION_")) {
    return Pinned(part.substr(16, part.size() - 17));
  }
  return std::nullopt;
}

TEST(ReportPage, HoldsItsSourcesAndIsCutAtItsDataPlaceholder) {
  const std::string html = Read(kDir + "/report.html");
  ASSERT_FALSE(html.empty()) << kDir;
  const std::vector<std::string> modules = Modules();
  ASSERT_GE(modules.size(), 2u);
  const std::string page =
      std::string(kReportHead) + "@REPORT_DATA@" + std::string(kReportTail);

  const std::vector<std::string> parts = Parts(html);
  size_t at = 0;  // where the page is matched up to
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE("part " + std::to_string(i) + " of report.html: " + parts[i].substr(0, 40));
    if (const std::optional<std::string> known = Known(parts[i])) {
      ASSERT_FALSE(parts[i].starts_with("@REPORT_VERSION_") && known->empty());
      ASSERT_EQ(page.compare(at, known->size(), *known), 0) << "not in its place";
      at += known->size();
      continue;
    }
    // Unknown: it ends where what follows it, up to the next unknown part,
    // begins.
    std::string after;
    for (size_t j = i + 1; j < parts.size() && Known(parts[j]); ++j) after += *Known(parts[j]);
    const size_t end = page.find(after, at);
    ASSERT_NE(end, std::string::npos) << "what follows is not in the page";
    const std::string filled = page.substr(at, end - at);
    EXPECT_FALSE(filled.empty());
    EXPECT_EQ(filled.find("@REPORT_"), std::string::npos);
    if (parts[i] == "@REPORT_JS@") {
      size_t in = 0;
      for (const std::string& m : modules) {
        in = filled.find(InScript(Read(kDir + "/" + m)), in);
        ASSERT_NE(in, std::string::npos) << m << " is not in its place";
      }
    }
    at = end;
  }
  EXPECT_EQ(at, page.size()) << "the page goes on after report.html's end";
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
