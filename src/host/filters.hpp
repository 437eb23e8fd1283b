#pragma once
#include <string>

namespace host {
// A file-dialog pattern for an extension that matches it in any case
// ("gp5" -> "*.[gG][pP]5"): GTK's patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension);
}  // namespace host
