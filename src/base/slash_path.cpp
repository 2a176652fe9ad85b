/*
 * Cleans a slash path by text alone, keeping its elements on a stack where ".." pops the element
 * before it.
 */
#include "base/slash_path.h"

#include <vector>

#include "base/text.h"

namespace plim {

std::string clean_path(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  for (std::string_view el : split(path, '/')) {
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      // ".." cancels only a real element: at the root it is dropped and in a relative path it is
      // kept, so "../../a" stays as it is and "/../a" gives "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);
      }
      continue;
    }
    parts.push_back(el);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // An empty path or one made only of "." gives "."; a rooted one already holds "/".
  if (out.empty()) out = ".";
  return out;
}

}  // namespace plim
