// Feeds arbitrary bytes to the parsers of what users and servers send: the SSH target and
// the probe line. An accepted target must be stable under normalisation, must not be
// readable as an ssh option, and its scp form must name the same host; an accepted probe
// names one of the two architectures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "remote/probe.h"
#include "remote/target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto t = plim::remote::target_name(text)) {
    if (t->empty() || t->front() == '-') std::abort();
    auto again = plim::remote::target_name(*t);
    if (!again || *again != *t) std::abort();
    for (char c : *t) {
      if (c == ' ' || c == '\'' || c == ';' || c == '\n' || c == '/') std::abort();
    }
    std::string scp = plim::remote::scp_host(*t);
    auto back = plim::remote::target_name(scp);
    if (!back || *back != *t) std::abort();
  }
  if (auto p = plim::remote::parse_probe(text)) {
    if (p->arch != "amd64" && p->arch != "arm64") std::abort();
  }
  return 0;
}
