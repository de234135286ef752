#pragma once

#include <string>
#include <utility>
#include <vector>

/** The simulator's text handling: query strings as classic ASP reads them, GBK, XML, cookies. */
namespace simtext {

std::string gbkToUtf8(const std::string& s);
/** Characters GBK lacks become the nearest it has, or '?'. */
std::string utf8ToGbk(const std::string& s);

/** Query parameters in order, percent-decoded ('+' a blank) and converted from GBK to UTF-8. */
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& query);
/** Query text with every PWD value replaced, for the log. */
std::string maskQuery(const std::string& query);

/** ASCII letters in lower case. */
std::string lower(std::string s);
std::string xmlEscape(const std::string& s);
/** The value of cookie `name` in a Cookie header, or empty. */
std::string cookieValue(const std::string& header, const std::string& name);

} // namespace simtext
