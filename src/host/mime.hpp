#pragma once
#include <string_view>

namespace host {
// The media type a served file gets by its extension.
std::string_view mime_type(std::string_view path);
}  // namespace host
