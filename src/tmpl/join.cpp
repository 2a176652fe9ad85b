// Joining contexts where template paths meet: the branches of a conditional, a loop's
// body and its start, a loop and its {:else} part.
#include "tmpl/html_context.h"

namespace plim::tmpl {

namespace {

// The same context read one step further: a tag name that ended, an attribute that starts,
// an unquoted value that starts. Lets "<input {#if x}checked{/if}>" join.
Context nudge(Context c) {
  switch (c.state) {
    case State::TagName:
      c.state = State::Tag;
      break;
    case State::Tag:
      c.state = State::AttrName;
      c.attr = AttrType::Plain;
      break;
    case State::AfterName:
      c.state = State::AttrName;
      break;
    case State::BeforeValue:
      c = value_start(c, Delim::Space);
      break;
    default:
      break;
  }
  return c;
}

std::optional<Context> join_exact(Context a, Context b) {
  if (a == b) return a;
  Context x = a;
  x.doc = b.doc;
  if (x == b) {  // only the nested documents differ
    auto doc = join(unpack(a.doc), unpack(b.doc));
    if (!doc) return std::nullopt;
    x.doc = pack(*doc);
    return x;
  }
  x = a;
  x.url = b.url;
  if (x == b) {
    bool starts = (a.url == UrlPart::Start || a.url == UrlPart::StartAfterValue) &&
                  (b.url == UrlPart::Start || b.url == UrlPart::StartAfterValue);
    x.url = starts ? UrlPart::StartAfterValue : UrlPart::Unknown;
    return x;
  }
  x = a;
  x.slash = b.slash;
  if (x == b) {
    x.slash = JsSlash::Unknown;
    return x;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Context> join(const Context& a, const Context& b) {
  Context na[3] = {a, nudge(a), nudge(nudge(a))};
  Context nb[3] = {b, nudge(b), nudge(nudge(b))};
  for (const auto& x : na) {
    for (const auto& y : nb) {
      if (auto j = join_exact(x, y)) return j;
    }
  }
  return std::nullopt;
}

}  // namespace plim::tmpl
