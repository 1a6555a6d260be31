// Figures over rounds: the median, the quartiles, how far apart the rounds were, and the verdict
// against a goal.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Series {
  std::vector<double> values;

  // The value below which a share `p` (0 to 1) of the values lie, between the two nearest
  // values where it falls between them.
  double Quantile(double p) const {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double position = p * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(position));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double fraction = position - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * fraction;
  }
  double Median() const { return Quantile(0.5); }
  double Min() const {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
  }
  double Max() const {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  }
  // (max - min) / median, in percent.
  double SpreadPercent() const {
    const double median = Median();
    return median > 0 ? (Max() - Min()) / median * 100 : 0;
  }
  // The middle half of the values: from the lower to the upper quartile.
  std::pair<double, double> Quartiles() const { return {Quantile(0.25), Quantile(0.75)}; }
};

// A goal for a figure, judged on the middle half of its rounds (their quartiles): met when the
// whole middle half meets it, missed when none of it does, and within noise when the quartiles
// hold the goal, so that the rounds cannot tell either way.
struct Goal {
  // Matching: a ratio of two tools meant to be 1, met when its median lies in the band and its
  // quartiles hold 1; rounds whose quartiles hold 1 around a median outside the band are within
  // noise, and a middle half wholly to one side of 1 leans that way when the median is in the
  // band.
  enum class Kind { AtMost, AtLeast, Between, Matching };
  Kind kind;
  double low;
  double high;
  const char* missedBelow;  // the verdict when the figure is too low ("low")
  const char* missedAbove;  // and when it is too high ("over", "high")

  static Goal AtMost(double ceiling, const char* missed = "over") {
    return {Kind::AtMost, 0, ceiling, "", missed};
  }
  static Goal AtLeast(double floor, const char* missed = "low") {
    return {Kind::AtLeast, floor, 0, missed, ""};
  }
  static Goal Between(double low, double high) { return {Kind::Between, low, high, "low", "high"}; }
  static Goal Matching(double low, double high) {
    return {Kind::Matching, low, high, "low", "high"};
  }

  // "ok", "within noise", or the word for the side it missed on.
  std::string Verdict(const Series& series) const {
    const auto [q1, q3] = series.Quartiles();
    if (kind == Kind::Matching) {
      const double median = series.Median();
      const bool inBand = median >= low && median <= high;
      if (q1 <= 1 && q3 >= 1) return inBand ? "ok" : "within noise";
      if (q3 < 1) return inBand ? std::string("leans ") + missedBelow : missedBelow;
      return inBand ? std::string("leans ") + missedAbove : missedAbove;
    }
    const bool floorMet = kind == Kind::AtMost || q1 >= low;
    const bool ceilingMet = kind == Kind::AtLeast || q3 <= high;
    if (floorMet && ceilingMet) return "ok";
    if (kind != Kind::AtMost && q3 < low) return missedBelow;
    if (kind != Kind::AtLeast && q1 > high) return missedAbove;
    return "within noise";
  }

  // The goal as text, figures printed with `format` ("%.2f"): "<= 1.01", "0.97 - 1.03".
  std::string Text(const char* format) const {
    const auto number = [format](double value) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, format, value);
      return std::string(buffer);
    };
    switch (kind) {
      case Kind::AtMost:
        return "<= " + number(high);
      case Kind::AtLeast:
        return ">= " + number(low);
      case Kind::Between:
        return number(low) + " - " + number(high);
      case Kind::Matching:
        return number(low) + " - " + number(high) + ", quartiles holding 1";
    }
    return {};
  }
};

// "median 1.0042 (quartiles 0.9981 - 1.0093)" with the figures printed with `format`.
inline std::string MedianAndQuartiles(const Series& series, const char* format) {
  const auto [q1, q3] = series.Quartiles();
  const std::string pattern =
      std::string("median ") + format + " (quartiles " + format + " - " + format + ")";
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, pattern.c_str(), series.Median(), q1, q3);
  return buffer;
}

}  // namespace bench
