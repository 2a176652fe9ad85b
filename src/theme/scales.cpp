// Recognising fluid scales in a theme and rewriting them from new settings.
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/text.h"
#include "theme/sheet.h"

namespace plim::theme {
namespace {

using detail::ScaleDef;
using detail::Span;

// The comments of the text that record the settings of the scale titled `title`:
// "/* Fluid <title> Scale", then anything but "*", then "*/".
std::vector<Span> scale_comments(std::string_view text, const detail::Sheet& sheet,
                                 std::string_view title) {
  std::string head = "/* Fluid " + std::string(title) + " Scale";
  std::vector<Span> out;
  for (const Span& c : sheet.comments) {
    std::string_view body = text.substr(c.start, c.end - c.start);
    if (!has_prefix(body, head)) continue;
    body = body.substr(head.size(), body.size() - head.size() - 2);
    if (body.find('*') == std::string_view::npos) out.push_back(c);
  }
  return out;
}

// The title a scale edit's comment is counted under.
std::string_view comment_title(std::string_view scale) {
  return scale == "space" ? "Space" : "Text";
}

// Reads the labelled settings of a scale comment into `s`, in order, stopping at the first
// missing label or unreadable number (which counts as 0). True when all six were read.
bool read_comment(std::string_view comment, const ScaleDef& def, Scale* s) {
  std::string base(def.base_label);
  const std::pair<std::string, double*> labels[] = {{"Min viewport: ", &s->MinViewport},
                                                    {"Max viewport: ", &s->MaxViewport},
                                                    {"Min " + base + " size: ", &s->MinBase},
                                                    {"Max " + base + " size: ", &s->MaxBase},
                                                    {"Min ratio: ", &s->MinRatio},
                                                    {"Max ratio: ", &s->MaxRatio}};
  for (const auto& [label, setting] : labels) {
    size_t at = comment.find(label);
    if (at == std::string_view::npos) return false;
    std::string_view rest = comment.substr(at + label.size());
    size_t len = rest.find_first_not_of("0123456789.");
    std::string_view number = rest.substr(0, len);
    double v = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (number.empty() || ec != std::errc() || end != number.data() + number.size()) {
      *setting = 0;
      return false;
    }
    *setting = v;
  }
  return true;
}

// The numbers of a value, and its shape with each number replaced by "#".
struct Numbers {
  std::vector<double> values;
  std::string shape;
};

Numbers split_numbers(std::string_view v) {
  static const RE2 kNumber(R"(([+-]?(?:\d*\.)?\d+(?:[eE][+-]?\d+)?))");
  Numbers out;
  re2::StringPiece rest(v.data(), v.size());
  re2::StringPiece match;
  while (RE2::PartialMatch(rest, kNumber, &match)) {
    out.shape.append(rest.data(), static_cast<size_t>(match.data() - rest.data()));
    out.shape += '#';
    std::string_view m(match.data(), match.size());
    if (has_prefix(m, "+")) m.remove_prefix(1);
    double d = 0;
    std::from_chars(m.data(), m.data() + m.size(), d);
    out.values.push_back(d);
    rest.remove_prefix(static_cast<size_t>(match.data() + match.size() - rest.data()));
  }
  out.shape.append(rest.data(), rest.size());
  return out;
}

// Whether a stylesheet value is the generated one within rounding: four numbers each, the
// same text around them, and each number within 0.3% (at least 0.00001) of the generated.
bool matches(std::string_view current, std::string_view generated) {
  Numbers a = split_numbers(current);
  Numbers g = split_numbers(generated);
  if (a.values.size() != 4 || g.values.size() != 4 || a.shape != g.shape) return false;
  for (size_t i = 0; i < 4; ++i) {
    double tolerance = std::max(0.00001, 0.003 * std::fabs(g.values[i]));
    if (!(std::fabs(a.values[i] - g.values[i]) <= tolerance)) return false;
  }
  return true;
}

std::map<std::string, ScaleInfo> recognise(std::string_view text, const detail::Parsed& parsed) {
  std::map<std::string, std::string, std::less<>> values;
  for (const Field& f : parsed.fields) values[f.Name] = f.Value;
  std::map<std::string, ScaleInfo> out;
  for (const ScaleDef& def : detail::all_scales()) {
    std::string prefix = "--" + std::string(def.name) + "-";
    bool present = true;
    for (const auto& [label, step] : def.steps) {
      present = present && values.contains(prefix + std::string(label));
    }
    if (!present) continue;
    ScaleInfo info{def.defaults, true};
    std::vector<Span> comments = scale_comments(text, parsed.sheet, def.title);
    if (comments.size() == 1) {
      const Span& c = comments[0];
      info.Custom = !read_comment(text.substr(c.start, c.end - c.start), def, &info.Settings);
    }
    if (!info.Settings.validate()) info = {def.defaults, true};
    auto generated = generate(def.name, info.Settings);
    for (const auto& [name, value] : *generated) {
      if (!matches(values.find(name)->second, value)) info.Custom = true;
    }
    out[std::string(def.name)] = info;
  }
  return out;
}

// Settings are at least 1, so the shortest form never needs an exponent.
std::string number(double v) { return fmt::format("{}", v); }

std::string settings_comment(const ScaleDef& def, const Scale& s) {
  return fmt::format(
      "/* Fluid {} Scale\n     Min viewport: {}px\n     Max viewport: {}px\n"
      "     Min {} size: {}px\n     Max {} size: {}px\n     Min ratio: {}\n     Max ratio: {}\n  "
      "*/",
      def.title, number(s.MinViewport), number(s.MaxViewport), def.base_label, number(s.MinBase),
      def.base_label, number(s.MaxBase), number(s.MinRatio), number(s.MaxRatio));
}

// Replaces the one settings comment of the scale, or adds the comment at the top of the
// sheet (after a byte-order mark or @charset, which must stay first).
Result<std::string> write_comment(std::string text, const ScaleDef& def, const Scale& s) {
  auto sheet = detail::mask(text);
  if (!sheet) return fail(sheet.error());
  std::string comment = settings_comment(def, s);
  std::vector<Span> comments = scale_comments(text, *sheet, def.title);
  if (comments.size() == 1) {
    text.replace(comments[0].start, comments[0].end - comments[0].start, comment);
    return text;
  }
  bool after_charset = false;
  auto at = detail::top_insert_position(text, &after_charset);
  if (!at) return fail(at.error());
  text.insert(*at, after_charset ? "\n" + comment + "\n" : comment + "\n");
  return text;
}

}  // namespace

std::map<std::string, ScaleInfo> scales(std::string_view text) {
  auto parsed = detail::parse(text);
  if (!parsed) return {};
  return recognise(text, *parsed);
}

Result<std::string> apply_scales(std::string_view text, const Changes& changes,
                                 const std::map<std::string, ScaleEdit>& edits) {
  auto parsed = detail::parse(text);
  if (!parsed) return fail(parsed.error());
  std::map<std::string, ScaleInfo> current = recognise(text, *parsed);
  Changes all = changes;
  for (const auto& [name, edit] : edits) {
    if (scale_comments(text, parsed->sheet, comment_title(name)).size() > 1) {
      return fail("duplicate scale settings comments");
    }
    auto it = current.find(name);
    if (it == current.end() || (it->second.Custom && !edit.Replace)) {
      return fail("custom scale requires explicit replacement");
    }
    auto generated = generate(name, edit.Settings);
    if (!generated) return fail(generated.error());
    for (auto& [variable, value] : *generated) {
      if (changes.contains(variable)) return fail("conflicting scale changes");
      all[variable] = std::move(value);
    }
  }

  auto out = theme::apply(text, all);
  if (!out) return fail(out.error());
  for (const ScaleDef& def : detail::all_scales()) {
    auto edit = edits.find(std::string(def.name));
    if (edit == edits.end()) continue;
    auto written = write_comment(std::move(*out), def, edit->second.Settings);
    if (!written) return fail(written.error());
    out = std::move(written);
  }
  if (out->size() > kMaxThemeBytes || out->find('\0') != std::string::npos) {
    return fail("invalid theme");
  }
  return out;
}

}  // namespace plim::theme
