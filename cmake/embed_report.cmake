# Builds the page of conv-track's HTML report from its sources in REPORT_DIR
# (report): report.html with, in place of its placeholders,
#
#   @REPORT_LIBRARY_CSS@  the libraries' style sheets (modules.cmake names
#                         them; npm ci puts them in REPORT_DIR/node_modules)
#   @REPORT_CSS@          report.css
#   @REPORT_LIBRARIES@    the libraries' scripts, each after its licence
#   @REPORT_JS@           the page's modules, in the order of modules.cmake,
#                         one after the other inside one function
#   @REPORT_VERSION_name@ the version of library name
#
# The page keeps one more placeholder, @REPORT_DATA@, where the program
# writes its data block.
#
#   cmake -DREPORT_DIR=report [-DOUT_TEMPLATE=page.html]
#         [-DOUT_HEADER=report_page.h] -P cmake/embed_report.cmake
#
# OUT_TEMPLATE receives the page as it is; OUT_HEADER a C++ header with the
# page cut at the placeholder: kReportHead and kReportTail, std::string_view
# constants in namespace conv.

cmake_minimum_required(VERSION 3.25)

if(NOT REPORT_DIR)
  message(FATAL_ERROR "embed_report: set REPORT_DIR")
endif()
include("${REPORT_DIR}/modules.cmake")

# The style and the scripts sit inside <style> and <script> elements, which
# end at the first "</". In a script, "<\/" is the same text wherever "</"
# may stand (in strings and regular expressions); report/test/ checks that
# the page's scripts still parse.
function(read_part path kind out)
  if(NOT EXISTS "${REPORT_DIR}/${path}")
    message(FATAL_ERROR "embed_report: ${REPORT_DIR}/${path} is missing; the "
            "report's libraries come from npm: run `npm ci` in ${REPORT_DIR} "
            "(tools/install-deps.sh does)")
  endif()
  file(READ "${REPORT_DIR}/${path}" text)
  string(FIND "${text}" "@REPORT_" at)
  if(NOT at EQUAL -1 AND NOT kind STREQUAL "text")
    message(FATAL_ERROR "embed_report: ${path} holds a placeholder")
  endif()
  if(kind STREQUAL "text")
    # as it is
  elseif(kind STREQUAL "script")
    string(REPLACE "</" "<\\/" text "${text}")
    # A library's pointer to its source map, which is not in the page.
    string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*" "\n" text "${text}")
  else()
    # Comments go (they hold addresses of bug trackers); images that a style
    # sheet would load go too: the page loads nothing.
    string(REGEX REPLACE "/\\*[^*]*\\*+([^/*][^*]*\\*+)*/" "" text "${text}")
    string(REGEX REPLACE "url\\(images/[^)]*\\)" "none" text "${text}")
    string(FIND "${text}" "</" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "embed_report: ${path} holds \"</\", which would end its element")
    endif()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The libraries: each must be the version that package.json pins.
file(READ "${REPORT_DIR}/package.json" manifest)
set(library_css "")
set(library_js "")
set(versions "")
list(LENGTH REPORT_LIBRARIES count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 4)
  math(EXPR js_at "${at} + 1")
  math(EXPR css_at "${at} + 2")
  math(EXPR licence_at "${at} + 3")
  list(GET REPORT_LIBRARIES ${at} name)
  list(GET REPORT_LIBRARIES ${js_at} js_path)
  list(GET REPORT_LIBRARIES ${css_at} css_path)
  list(GET REPORT_LIBRARIES ${licence_at} licence_path)
  string(JSON pinned GET "${manifest}" dependencies ${name})
  read_part("node_modules/${name}/package.json" text installed)
  string(JSON version GET "${installed}" version)
  if(NOT version STREQUAL pinned)
    message(FATAL_ERROR "embed_report: node_modules holds ${name} ${version}, "
            "package.json pins ${pinned}: run `npm ci` in ${REPORT_DIR}")
  endif()
  list(APPEND versions "${name}" "${version}")
  read_part("${js_path}" script js)
  read_part("${css_path}" style css)
  file(READ "${REPORT_DIR}/${licence_path}" licence)
  string(FIND "${licence}" "*/" at_end)
  if(NOT at_end EQUAL -1)
    message(FATAL_ERROR "embed_report: the licence of ${name} holds \"*/\"")
  endif()
  string(REPLACE "</" "<\\/" licence "${licence}")
  string(APPEND library_js "/* ${name} ${version}, inlined from npm. Its licence:\n\n"
         "${licence}\n*/\n${js}\n")
  string(APPEND library_css "${css}\n")
endforeach()

# The page's modules, inside one function of its own.
set(modules "(function () {\n'use strict';\n")
foreach(module IN LISTS REPORT_MODULES)
  read_part("${module}" script text)
  string(APPEND modules "\n// ---- ${module}\n${text}")
endforeach()
string(APPEND modules "})();")

read_part("report.html" text page)
read_part("report.css" style css)

# Each placeholder stands in the page exactly once.
foreach(name LIBRARY_CSS CSS LIBRARIES JS DATA)
  string(FIND "${page}" "@REPORT_${name}@" first)
  string(FIND "${page}" "@REPORT_${name}@" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "embed_report: report.html must hold @REPORT_${name}@ once")
  endif()
endforeach()

string(REPLACE "@REPORT_LIBRARY_CSS@" "${library_css}" page "${page}")
string(REPLACE "@REPORT_CSS@" "${css}" page "${page}")
string(REPLACE "@REPORT_LIBRARIES@" "${library_js}" page "${page}")
string(REPLACE "@REPORT_JS@" "${modules}" page "${page}")
list(LENGTH versions count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 2)
  math(EXPR version_at "${at} + 1")
  list(GET versions ${at} name)
  list(GET versions ${version_at} version)
  string(REPLACE "@REPORT_VERSION_${name}@" "${version}" page "${page}")
endforeach()
string(REGEX MATCHALL "@REPORT_[A-Za-z_]*@" left "${page}")
if(NOT left STREQUAL "@REPORT_DATA@")
  message(FATAL_ERROR "embed_report: report.html holds unknown placeholders: ${left}")
endif()

if(OUT_TEMPLATE)
  file(WRITE "${OUT_TEMPLATE}" "${page}")
endif()

# A C++ raw string literal of text.
function(cxx_literal text out)
  string(FIND "${text}" ")conv_page\"" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "embed_report: the page holds the end of a raw string")
  endif()
  set(${out} "R\"conv_page(${text})conv_page\"" PARENT_SCOPE)
endfunction()

if(OUT_HEADER)
  string(FIND "${page}" "@REPORT_DATA@" at)
  string(SUBSTRING "${page}" 0 ${at} head)
  math(EXPR after "${at} + 13")  # the length of @REPORT_DATA@
  string(SUBSTRING "${page}" ${after} -1 tail)
  cxx_literal("${head}" head_literal)
  cxx_literal("${tail}" tail_literal)
  file(WRITE "${OUT_HEADER}" "\
// Generated by cmake/embed_report.cmake from report/; edit those.
//
// The page of the HTML report around its data block: a report is
// kReportHead, the data (a JSON text without \"</\"), then kReportTail.

#ifndef CONV_TRACK_REPORT_PAGE_H_
#define CONV_TRACK_REPORT_PAGE_H_

#include <string_view>

namespace conv {

inline constexpr char kReportHeadText[] = ${head_literal};
inline constexpr char kReportTailText[] = ${tail_literal};

inline constexpr std::string_view kReportHead(kReportHeadText,
                                              sizeof kReportHeadText - 1);
inline constexpr std::string_view kReportTail(kReportTailText,
                                              sizeof kReportTailText - 1);

}  // namespace conv

#endif  // CONV_TRACK_REPORT_PAGE_H_
")
endif()
