// The pieces of the built-in services that the dispatch in gtk_services.cpp
// hands a call to; not for use outside src/host.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/args.hpp"
#include "host/host.hpp"

namespace host::gtk {

// Test-only: the next scripted answer for a native dialog of `kind` ("open",
// "save", "message"); none when no script is given, so the dialog shows.
std::optional<nlohmann::json> scripted_answer(const std::string& kind);

// {title?, defaultPath?, filters?, multiple?} -> the chosen path(s) or null.
void file_dialog(const common::Args& args, bool save, Reply& reply);
// {title, message, kind: "info"|"warning"|"error", buttons: [labels]} ->
// the label of the button pressed, "cancel" when closed without one.
void message_box(const common::Args& args, Reply& reply);

// Hands a URI, or a local path as its file URI, to the desktop's default
// application; the permission checks are the caller's.
void open_uri(const std::string& uri, Reply reply);
void open_path(const std::string& path, Reply reply);

}  // namespace host::gtk
