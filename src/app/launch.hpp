// The command line and the files the system hands over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace app {

// The first argument after the program's own path that names a score file
// by its suffix, exactly as typed; none when no argument does.
std::optional<std::string> launch_file(const std::vector<std::string>& argv);
bool is_score_file_name(std::string_view arg);

// Test-only switches: `--automation` lets WebDriver drive the window and
// runs without forwarding to an already running instance.
host::Options parse_options(const std::vector<std::string>& argv);

// The local path of a file URL: a hierarchical path with no host or the
// host "localhost", percent-decoded segment by segment; the scheme is not
// examined. None for anything else.
std::optional<std::string> file_url_to_path(std::string_view url);

}  // namespace app
