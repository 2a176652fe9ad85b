// Fluid scales: settings, the clamp() formula and its number form.
#include <cmath>
#include <cstdint>

#include "theme/sheet.h"

namespace plim::theme {
namespace {

// Pixels per rem, used to turn the px sizes into rem.
constexpr double kRemPx = 16;

// `x` rounded to four significant digits (halves away from zero), written as the shortest
// plain decimal: no exponent, no trailing zeros, no trailing point; "0" for zero. The digits
// are written from the rounded integer, so no binary fraction shows through.
std::string significant4(double x) {
  if (x == 0 || !std::isfinite(x)) return "0";
  // `shift` scales |x| to four integer digits. For 0.875: exp10 is -1 and shift is 4, so 8750
  // becomes "0.8750" and then "0.875".
  int exp10 = static_cast<int>(std::floor(std::log10(std::fabs(x))));
  int shift = 3 - exp10;  // decimal places of the rounded value (negative: trailing zeros)
  double scaled = x;
  // Powers are applied in steps of at most 10^300 so that pow never overflows for very small or
  // very large x.
  for (int k = shift; k > 0; k -= 300) scaled *= std::pow(10.0, std::min(k, 300));
  for (int k = -shift; k > 0; k -= 300) scaled /= std::pow(10.0, std::min(k, 300));
  // Rounding can carry into a fifth digit: 9.9996 gives shift 3, then 10000, then "10.000", then
  // "10". The decimal point is still placed correctly.
  double rounded = std::round(scaled);
  if (rounded == 0 || !std::isfinite(rounded)) return "0";
  std::string digits = std::to_string(static_cast<int64_t>(std::fabs(rounded)));
  std::string out = rounded < 0 ? "-" : "";
  // A negative shift means trailing zeros: 123456 scales to 1234.56, rounds to 1235 and is written
  // "123500".
  if (shift <= 0) return out + digits + std::string(static_cast<size_t>(-shift), '0');
  size_t places = static_cast<size_t>(shift);
  // Leading zeros are padded so there is a digit before the point: 0.001234 becomes "0001234",
  // then "0.001234".
  if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
  digits.insert(digits.size() - places, ".");
  while (digits.back() == '0') digits.pop_back();
  if (digits.back() == '.') digits.pop_back();
  return out + digits;
}

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace

Status Scale::validate() const {
  for (double v : {MinViewport, MaxViewport, MinBase, MaxBase, MinRatio, MaxRatio}) {
    if (!std::isfinite(v)) return fail("invalid scale number");
  }
  // MaxViewport of at least MinViewport + 1 keeps the divisor in clamp() at 1 px or more.
  if (MinViewport < 100 || MaxViewport > 10000 || MaxViewport < MinViewport + 1 ||
      !within(MinBase, 1, 200) || !within(MaxBase, 1, 200) || !within(MinRatio, 1, 2) ||
      !within(MaxRatio, 1, 2)) {
    return fail("invalid scale settings");
  }
  return {};
}

std::string clamp(int step, const Scale& s) {
  double small = s.MinBase * std::pow(s.MinRatio, step);
  double large = s.MaxBase * std::pow(s.MaxRatio, step);
  // The slope is px of size per px of viewport. One vw is 1% of the viewport, hence the factor of
  // 100 below. With the text defaults at step 0: small 14, large 18, slope 0.003125, intercept 13,
  // giving clamp(0.875rem, 0.8125rem + 0.3125vw, 1.125rem).
  double slope = (large - small) / (s.MaxViewport - s.MinViewport);
  double intercept = small - s.MinViewport * slope;
  // min and max keep the bounds ordered when the size shrinks with width. The slope is then
  // negative and is written as " - " with its absolute value.
  return "clamp(" + significant4(std::min(small, large) / kRemPx) + "rem, " +
         significant4(intercept / kRemPx) + "rem" + (slope < 0 ? " - " : " + ") +
         significant4(std::fabs(slope) * 100) + "vw, " +
         significant4(std::max(small, large) / kRemPx) + "rem)";
}

Result<std::map<std::string, std::string>> generate(std::string_view name, const Scale& s) {
  const detail::ScaleDef* def = detail::find_scale(name);
  if (def == nullptr) return fail("unknown scale");
  if (auto ok = s.validate(); !ok) return fail(ok.error());
  std::map<std::string, std::string> out;
  for (const auto& [label, step] : def->steps) {
    // Names join scale and label, so step "lg" of "text" becomes "--text-lg".
    out["--" + std::string(name) + "-" + std::string(label)] = clamp(step, s);
  }
  return out;
}

Scale default_scale(std::string_view name) {
  const detail::ScaleDef* def = detail::find_scale(name);
  // An unknown name gives all-zero settings, which fail validate.
  return def ? def->defaults : Scale{};
}

namespace detail {

const std::vector<ScaleDef>& all_scales() {
  // The default settings are listed in Scale's field order: viewports, bases, then ratios.
  static const std::vector<ScaleDef> kScales = {
      {"text",
       "Text",
       "base",
       {{"sm", -1}, {"base", 0}, {"lg", 1}, {"xl", 2}, {"2xl", 3}, {"3xl", 4}, {"4xl", 5}},
       {320, 1600, 14, 18, 1.25, 1.414}},
      {"space",
       "Space",
       "sm",
       {{"3xs", -3},
        {"2xs", -2},
        {"xs", -1},
        {"sm", 0},
        {"md", 1},
        {"lg", 2},
        {"xl", 3},
        {"2xl", 4},
        {"3xl", 5},
        {"4xl", 6}},
       {320, 1600, 12, 18, 1.5, 1.667}},
  };
  return kScales;
}

const ScaleDef* find_scale(std::string_view name) {
  for (const ScaleDef& def : all_scales()) {
    // The pointer refers into the static table, so it stays valid after the call.
    if (def.name == name) return &def;
  }
  return nullptr;
}

}  // namespace detail
}  // namespace plim::theme
