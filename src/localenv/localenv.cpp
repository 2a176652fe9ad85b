/*
 * Reads and rewrites the .env of a site folder through an fsafe::Root, using the private-file
 * helpers for the I/O and env_file for the text. save reads .env and .gitignore, refuses a .env
 * that does not parse, builds the new .env text in memory and checks its size; only then does it
 * write, .gitignore first and then .env. local_settings lets the process environment override the
 * values read from .env.
 */
#include "localenv/localenv.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "fsafe/root.h"
#include "localenv/env_file.h"
#include "localenv/private_file.h"

namespace plim::localenv {
namespace {

constexpr std::string_view kIgnoreLines = "/.env.plim-*\n/.env";

Result<fsafe::Root> open_folder(const std::string& folder) {
  auto root = fsafe::Root::open(folder);
  if (!root) return fail(wrap(root.error(), "open site folder"));
  return root;
}

Result<std::map<std::string, std::string>> read_in(const fsafe::Root& dir) {
  auto text = read_private(dir, ".env");
  if (!text) return fail(text.error());
  return parse_env(*text);
}

// The .gitignore text with the two ignore lines at its end, or nullopt when it has them.
std::optional<std::string> with_ignore_lines(std::string_view current) {
  // Example: "node_modules\n\n" lacks the lines, so it becomes
  // "node_modules\n/.env.plim-*\n/.env\n"; text that already ends with them, ignoring surrounding
  // white space, is left alone.
  std::string_view trimmed = trim_space(current);
  if (trimmed == kIgnoreLines || has_suffix(trimmed, "\n" + std::string(kIgnoreLines)))
    return std::nullopt;
  while (!current.empty() && current.back() == '\n') current.remove_suffix(1);
  return std::string(current) + "\n" + std::string(kIgnoreLines) + "\n";
}

}  // namespace

Result<std::map<std::string, std::string>> read(const std::string& folder) {
  auto dir = open_folder(folder);
  if (!dir) return fail(dir.error());
  return read_in(*dir);
}

Status save(const std::string& folder, const std::map<std::string, std::string>& values,
            const std::vector<std::string>& order) {
  auto dir = open_folder(folder);
  if (!dir) return fail(dir.error());
  auto text = read_private(*dir, ".env");
  if (!text) return fail(text.error());
  if (auto parsed = parse_env(*text); !parsed) return fail(parsed.error());

  auto ignore = read_private(*dir, ".gitignore");
  if (!ignore) return fail(ignore.error());

  std::string out;
  std::string_view old = *text;
  while (!old.empty() && old.back() == '\n') old.remove_suffix(1);
  if (!old.empty()) {
    for (std::string_view line : split(old, '\n')) {
      auto name = assigned_name(line);
      // Kept lines are copied untrimmed. A name that is in `values` but not in `order` loses its
      // old line and gets no new one.
      if (name && values.contains(*name)) continue;
      out.append(line);
      out += '\n';
    }
  }
  for (const std::string& name : order) {
    auto it = values.find(name);
    // A name of `order` that is missing from `values` is written with an empty value.
    const std::string value = it == values.end() ? std::string() : it->second;
    out += name + "=" + quote_value(value) + "\n";
  }
  if (out.size() > kPrivateFileLimit) {
    return fail("The updated .env would exceed 64 KiB. Email settings were not saved.");
  }
  // Because .gitignore is written first, a failure there leaves .env unchanged.
  if (auto updated = with_ignore_lines(*ignore)) {
    if (auto st = replace_private(*dir, ".gitignore", *updated, 0644); !st) return st;
  }
  return replace_private(*dir, ".env", out, 0600);
}

Result<mailer::Settings> local_settings(const std::string& folder) {
  auto values = read(folder);
  // A .env read error fails the call even when all three names are set in the environment.
  if (!values) return fail(values.error());
  auto pick = [&](std::string_view name) -> std::string {
    if (const char* v = std::getenv(std::string(name).c_str())) return v;
    auto it = values->find(std::string(name));
    return it == values->end() ? std::string() : it->second;
  };
  mailer::Settings s;
  s.api_key = pick(kApiKeyName);
  s.from = pick(kFromName);
  s.name = pick(kSenderName);
  return s;
}

}  // namespace plim::localenv
