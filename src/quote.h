// Quoting of dump lines in warnings: the line in double quotes, with escapes
// for everything that would not show as itself.

#ifndef CONV_QUOTE_H_
#define CONV_QUOTE_H_

#include <string>
#include <string_view>

namespace conv {

// True for the code points copied unchanged: Unicode 9.0 letters, marks,
// numbers, punctuation and symbols, and the ASCII space.
bool IsPrintable(char32_t c);

// Appends bytes to out as a quoted string. '"' and '\\' get a backslash;
// \a \b \f \n \r \t \v are escaped by name; printable characters (bytes read
// as strict UTF-8) are copied; other characters become \xhh below U+0020,
// \uhhhh up to U+FFFF and \Uhhhhhhhh above; each byte of an invalid UTF-8
// sequence becomes \xhh.
void AppendQuoted(std::string_view bytes, std::string* out);

}  // namespace conv

#endif  // CONV_QUOTE_H_
