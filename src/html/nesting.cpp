/*
 * Estimates how deeply an HTML tree builder will nest a document, without building the tree.
 * estimate_nesting feeds start and end tags from the Tokenizer into Estimate, which applies
 * simplified implied-close, scope and formatting-list rules. Estimate keeps a stack of open
 * element names with per-name counts, and a list of formatting entries separated by empty markers.
 * Depth is the stack size plus the number of non-marker formatting entries, and scanning stops as
 * soon as the maximum passes the limit.
 */
#include "html/nesting.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "html/serialize.h"
#include "html/tokenizer.h"

namespace plim::html::detail {
namespace {

using Names = std::initializer_list<std::string_view>;

// A linear search, used for the short name tables below.
template <class Set>
bool in(std::string_view name, const Set& set) {
  return std::find(std::begin(set), std::end(set), name) != std::end(set);
}
// This overload lets a braced list of names be passed directly, because a template parameter
// cannot be deduced from a braced initializer list.
bool in(std::string_view name, Names set) { return in<Names>(name, set); }

// Start tags with these names add an entry to the formatting list, and their end tags go through
// the block check in end().
constexpr std::string_view kFormatting[] = {"a",    "b", "big",   "code",   "em",     "font", "i",
                                            "nobr", "s", "small", "strike", "strong", "tt",   "u"};
// Opening one of these adds a marker to the list; popping it clears the list back to and including
// that marker.
constexpr std::string_view kMarkers[] = {"td",      "th",     "caption", "applet",
                                         "marquee", "object", "template"};
// The boundary for closing "p", "a", "nobr" and "button": a target below one of these stays open.
constexpr std::string_view kScope[] = {"html",     "table",  "td",      "th",
                                       "caption",  "applet", "marquee", "object",
                                       "template", "button", "svg",     "math"};
// Start tags that first close an open "p" in scope, so "<p><div>" pops "p" before pushing "div".
constexpr std::string_view kClosesP[] = {
    "address", "article", "aside",     "blockquote", "center", "details", "dialog",  "dir",
    "div",     "dl",      "fieldset",  "figcaption", "figure", "footer",  "header",  "hgroup",
    "main",    "menu",    "nav",       "ol",         "p",      "search",  "section", "summary",
    "ul",      "h1",      "h2",        "h3",         "h4",     "h5",      "h6",      "pre",
    "listing", "form",    "plaintext", "xmp",        "table",  "li",      "dd",      "dt"};
// Elements that stop the adoption agency: a formatting end tag with one of them open above
// its element leaves the depth as it is.
constexpr std::string_view kSpecial[] = {"address",
                                         "applet",
                                         "article",
                                         "aside",
                                         "blockquote",
                                         "body",
                                         "button",
                                         "caption",
                                         "center",
                                         "colgroup",
                                         "dd",
                                         "details",
                                         "dir",
                                         "div",
                                         "dl",
                                         "dt",
                                         "fieldset",
                                         "figcaption",
                                         "figure",
                                         "footer",
                                         "form",
                                         "frameset",
                                         "h1",
                                         "h2",
                                         "h3",
                                         "h4",
                                         "h5",
                                         "h6",
                                         "head",
                                         "header",
                                         "hgroup",
                                         "html",
                                         "iframe",
                                         "li",
                                         "listing",
                                         "main",
                                         "marquee",
                                         "menu",
                                         "nav",
                                         "noembed",
                                         "noframes",
                                         "noscript",
                                         "object",
                                         "ol",
                                         "p",
                                         "plaintext",
                                         "pre",
                                         "script",
                                         "search",
                                         "section",
                                         "select",
                                         "style",
                                         "summary",
                                         "table",
                                         "tbody",
                                         "td",
                                         "template",
                                         "textarea",
                                         "tfoot",
                                         "th",
                                         "thead",
                                         "title",
                                         "tr",
                                         "ul",
                                         "xmp",
                                         "mi",
                                         "mo",
                                         "mn",
                                         "ms",
                                         "mtext",
                                         "annotation-xml",
                                         "foreignobject",
                                         "desc"};
constexpr std::string_view kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6"};

class Estimate {
 public:
  void start(const Token& t) {
    std::string_view name = t.name;
    // These elements never add to the stack here, so their start tags change nothing.
    if (in(name, {"html", "head", "body", "frameset"}) || is_void_element(name)) return;
    // A self-closing tag inside svg or math opens nothing. Outside foreign content it is treated
    // as a start tag.
    if (t.kind == TokenKind::self_closing_tag && foreign_ > 0) return;
    // Each rule below pops to the nearest target unless a boundary element lies between it and the
    // top of the stack.
    if (in(name, kClosesP)) close("p", Names{"p"}, kScope);
    if (name == "li")
      close(name, {"li"}, Names{"ul", "ol", "menu", "table", "td", "th", "template"});
    if (name == "dt" || name == "dd")
      close(name, {"dt", "dd"}, Names{"dl", "table", "td", "th", "template"});
    if (name == "tr") close(name, {"tr"}, Names{"table", "tbody", "thead", "tfoot", "template"});
    if (name == "td" || name == "th") close(name, {"td", "th"}, Names{"table", "tr", "template"});
    if (in(name, {"tbody", "thead", "tfoot"}))
      close(name, {"tbody", "thead", "tfoot"}, Names{"table", "template"});
    // Empty targets mean the element's own name, and an empty boundary lets the search cover the
    // whole stack, so any open select is closed.
    if (name == "select") close(name, Names{}, Names{});
    if (name == "option") close(name, {"option"}, Names{"select", "datalist", "optgroup"});
    if (name == "optgroup") close(name, {"option", "optgroup"}, Names{"select"});
    if (in(name, {"rb", "rp", "rt", "rtc"})) close(name, {"rb", "rp", "rt", "rtc"}, Names{"ruby"});
    // A nested "a", "nobr" or "button" first closes the open one of the same name within scope.
    if (in(name, {"a", "nobr", "button"})) close(name, Names{}, kScope);
    // A heading closes only a heading that is the current node, not one deeper in the stack.
    if (in(name, kHeadings) && !stack_.empty() && in(stack_.back(), kHeadings))
      pop_to(stack_.size() - 1);
    push(name);
    if (in(name, kMarkers)) {
      list_.emplace_back();  // marker: an empty entry
    } else if (in(name, kFormatting)) {
      // The entry joins the name and the raw tag text, so entries match only when the tag text is
      // identical, for example "b <b class=x>". When three identical entries exist already, the
      // oldest is removed first, so the count stays at three.
      std::string entry = std::string(name) + ' ' + std::string(t.raw);
      if (std::count(list_.begin(), list_.end(), entry) >= 3) {
        list_.erase(std::find(list_.begin(), list_.end(), entry));
        --formatting_;
      }
      list_.push_back(std::move(entry));
      ++formatting_;
    }
  }

  void end(std::string_view name) {
    // An end tag for a name with no open element is ignored.
    if (!open(name)) return;
    auto it = std::find(stack_.rbegin(), stack_.rend(), name);
    // The index of the nearest open element of that name: with stack ["div","b","p"] and end tag
    // "b", it is 3 - 1 - 1 = 1.
    std::size_t at = stack_.size() - 1 - static_cast<std::size_t>(it - stack_.rbegin());
    if (in(name, kFormatting)) {
      bool block_above =
          std::any_of(stack_.begin() + static_cast<std::ptrdiff_t>(at) + 1, stack_.end(),
                      [](const std::string& n) { return in(n, kSpecial); });
      // When an element from kSpecial is open above it, neither the stack nor the list changes.
      if (block_above) return;  // the adoption agency moves elements; the depth stays
      // Otherwise the latest entry of that name after the last marker is removed. The space check
      // keeps "b" from matching "big ...", and std::next(e).base() turns the reverse iterator into
      // the position of *e.
      for (auto e = list_.rbegin(); e != list_.rend() && !e->empty(); ++e) {
        if (e->size() > name.size() && e->starts_with(name) && (*e)[name.size()] == ' ') {
          list_.erase(std::next(e).base());
          --formatting_;
          break;
        }
      }
    }
    // Pops the element and everything above it.
    pop_to(at);
  }

  [[nodiscard]] std::size_t depth() const { return stack_.size() + formatting_; }

 private:
  // Pops to the nearest element named in `targets` (`self` when `targets` is empty) that lies
  // above every element named in `boundary`.
  template <class Boundary = Names>
  void close(std::string_view self, Names targets, const Boundary& boundary) {
    // The per-name counts answer first, so when no target is open the stack is not scanned.
    bool any = targets.size() == 0
                   ? open(self)
                   : std::any_of(targets.begin(), targets.end(), [&](auto n) { return open(n); });
    if (!any) return;
    for (std::size_t i = stack_.size(); i-- > 0;) {
      const std::string& n = stack_[i];
      // The target test comes before the boundary test, so an element that is both a target and a
      // boundary is popped rather than stopping the search.
      if (targets.size() == 0 ? n == self : in(n, targets)) {
        pop_to(i);
        return;
      }
      if (in(n, boundary)) return;
    }
  }

  void clear_to_marker() {
    // Drops formatting entries back to the last marker, then the marker itself; on an empty list
    // it does nothing.
    while (!list_.empty() && !list_.back().empty()) {
      list_.pop_back();
      --formatting_;
    }
    if (!list_.empty()) list_.pop_back();
  }

  [[nodiscard]] bool open(std::string_view name) const {
    // std::less<> in counts_ allows lookup by string_view without building a string.
    auto it = counts_.find(name);
    return it != counts_.end() && it->second > 0;
  }

  void push(std::string_view name) {
    stack_.emplace_back(name);
    auto it = counts_.find(name);
    if (it == counts_.end()) it = counts_.emplace(std::string(name), 0).first;
    ++it->second;
    if (name == "svg" || name == "math") ++foreign_;
  }

  void pop_to(std::size_t index) {
    while (stack_.size() > index) {
      if (stack_.back() == "svg" || stack_.back() == "math") --foreign_;
      // Popping a marker element also removes the formatting entries added after its marker, so
      // they leave the depth.
      if (in(stack_.back(), kMarkers)) clear_to_marker();
      // The entry exists because push created it for every name on the stack.
      --counts_.find(stack_.back())->second;
      stack_.pop_back();
    }
  }

  std::vector<std::string> stack_;
  std::vector<std::string> list_;  // raw start tags of formatting elements; "" is a marker
  std::map<std::string, int, std::less<>> counts_;  // open elements by name
  std::size_t formatting_ = 0;                      // entries of list_ that are not markers
  // The number of open svg and math elements; self-closing tags count as void only while it is
  // above zero.
  int foreign_ = 0;
};

}  // namespace

std::size_t estimate_nesting(std::string_view html, std::size_t limit) {
  Tokenizer tz(html);
  Estimate est;
  std::size_t max = 0;
  for (;;) {
    Token t = tz.next();
    // At end of input the largest depth seen is returned.
    if (t.kind == TokenKind::end_of_input) return max;
    if (t.kind == TokenKind::start_tag || t.kind == TokenKind::self_closing_tag) {
      est.start(t);
    } else if (t.kind == TokenKind::end_tag) {
      est.end(t.name);
    } else {
      // Text, comments and other tokens leave the depth unchanged, so they are not measured.
      continue;
    }
    max = std::max(max, est.depth());
    // After an early stop the returned value is only known to exceed `limit`; it is not the
    // document's true maximum.
    if (max > limit) return max;
  }
}

}  // namespace plim::html::detail
