// The build-time configuration of the host: identity, the one window and the
// permission table. Fixed when the executable is built; nothing is read from
// beside the executable at run time.
#pragma once

#include <string>
#include <vector>

#include "host/permissions.hpp"

namespace host {

struct Version {
  int major = 0, minor = 0, patch = 0;
  std::string text;
};

struct Identity {
  std::string product;     // "Quorvalin"
  Version version;         // "0.3.0"
  std::string identifier;  // reverse-domain application id
  std::string description;
  std::string package;     // executable name
};

struct WindowDef {
  std::string label;  // "main"
  std::string url;    // start address inside the asset table
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool resizable = true;
};

struct Context {
  Identity identity;
  WindowDef window;
  PermissionTable permissions;
};

// Parses "major.minor.patch"; throws std::invalid_argument on anything else.
Version parse_version(const std::string& text);

// Materialises the built-in configuration. Throws when the embedded
// configuration is malformed (a build fault).
Context load_context();

}  // namespace host
