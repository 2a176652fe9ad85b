// The count of request bodies in flight: its caps, its release, and the heap trim after a
// burst of body bytes.
#include <gtest/gtest.h>

#include <vector>

#include "httpd/body_gate.h"

namespace plim::httpd::detail {
namespace {

TEST(BodyGate, CapsBodiesInTotalAndPerClient) {
  const struct {
    std::string_view name;
    BodyGate::Limits limits;
    std::vector<std::string> clients;
    std::vector<bool> admitted;
  } cases[] = {
      {"per client",
       {.total = 10, .per_client = 2},
       {"a", "a", "a", "b", "b", "b"},
       {true, true, false, true, true, false}},
      {"in total",
       {.total = 3, .per_client = 2},
       {"a", "b", "c", "d", "a"},
       {true, true, true, false, false}},
      {"none at all", {.total = 0, .per_client = 5}, {"a"}, {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BodyGate gate(c.limits, {});
    std::vector<BodyGate::Ticket> held;
    for (size_t i = 0; i < c.clients.size(); ++i) {
      auto t = gate.admit(c.clients[i]);
      EXPECT_EQ(t.has_value(), c.admitted[i]) << "request " << i;
      if (t) held.push_back(std::move(*t));
    }
    EXPECT_EQ(gate.in_flight(), held.size());
    held.clear();
    EXPECT_EQ(gate.in_flight(), 0u);
    EXPECT_EQ(gate.in_flight("a"), 0u);
  }
}

TEST(BodyGate, ReleasedTicketsMakeRoomOnce) {
  BodyGate gate({.total = 2, .per_client = 1}, {});
  auto a = gate.admit("a");
  ASSERT_TRUE(a);
  EXPECT_FALSE(gate.admit("a"));
  BodyGate::Ticket moved = std::move(*a);
  a.reset();  // the moved-from ticket releases nothing
  EXPECT_FALSE(gate.admit("a"));
  moved.release();
  moved.release();
  EXPECT_EQ(gate.in_flight(), 0u);
  auto again = gate.admit("a");
  EXPECT_TRUE(again);
  auto b = gate.admit("b");
  EXPECT_TRUE(b);
  EXPECT_FALSE(gate.admit("c"));
}

TEST(BodyGate, TrimsTheHeapOnceAfterABurstOfBodyBytes) {
  int trims = 0;
  BodyGate gate({.total = 10, .per_client = 10, .trim_after = 100}, [&] { ++trims; });
  {
    auto a = gate.admit("a");
    auto b = gate.admit("b");
    a->add_bytes(60);
    b->add_bytes(30);
    a.reset();
    EXPECT_EQ(trims, 0);  // 90 bytes: not yet a burst
    b->add_bytes(10);
    EXPECT_EQ(trims, 0);  // only a release trims
  }
  EXPECT_EQ(trims, 1);
  auto c = gate.admit("c");
  c.reset();
  EXPECT_EQ(trims, 1);  // the count starts again after a trim

  BodyGate never({.total = 1, .per_client = 1, .trim_after = 0}, [&] { ++trims; });
  never.admit("a")->add_bytes(1 << 30);
  EXPECT_EQ(trims, 1);
}

}  // namespace
}  // namespace plim::httpd::detail
