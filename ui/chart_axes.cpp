/*
 * Chooses the scale of a chart axis. Rate axes are linear with 1-2-5 steps, or logarithmic when
 * the values span more than a factor of ten. Time axes step in seconds up to 180 s and in minutes
 * above that, converted back to seconds. WithSteps rounds the top up to whole steps from zero, and
 * Fraction maps a value to its position along the axis.
 */
#include "ui/chart_axes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace ui {
namespace {

ChartAxis WithSteps(double highest, double step) {
  ChartAxis axis;
  axis.step = step;
  // The tolerance keeps an exact multiple from gaining an extra interval: 95 with a step of 20
  // gives ceil(4.75) = 5 intervals, so max is 100 and the ticks are 0, 20, ..., 100.
  const double intervals = std::max(1.0, std::ceil(highest / step - 1e-9));
  axis.max = intervals * step;
  for (int i = 0; i <= static_cast<int>(intervals); ++i) axis.ticks.push_back(i * step);
  return axis;
}

// The smallest of the steps (each times the powers of ten given) that needs at most `most`
// intervals to reach `highest`.
double NiceStep(double highest, int most, std::initializer_list<double> mantissas) {
  const double rough = highest / most;
  // With highest 95 and most 5, rough is 19 and power is 10. Mantissa 1 covers only 50, so
  // mantissa 2 gives a step of 20. After three decades without a fit, power is returned as it
  // stands.
  double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (int i = 0; i < 3; ++i, power *= 10) {
    for (const double mantissa : mantissas) {
      if (mantissa * power * most >= highest - 1e-9 * highest) return mantissa * power;
    }
  }
  return power;
}

}  // namespace

ChartAxis RateAxis(double highest, int most) {
  if (!(highest > 0) || !std::isfinite(highest)) highest = 1;
  return WithSteps(highest, NiceStep(highest, most, {1, 2, 5}));
}

ChartAxis RateAxis(double lowest, double highest) {
  // Values spanning less than a factor of ten, or a non-positive lowest value, fall back to a
  // linear axis from zero.
  if (!(lowest > 0) || !std::isfinite(lowest) || !std::isfinite(highest) ||
      highest <= 10 * lowest) {
    return RateAxis(highest);
  }
  ChartAxis axis;
  axis.logarithmic = true;
  // With lowest 4 and highest 950, min is 1, top is 100, and max becomes 1000 (the first of 100,
  // 200, 500, 1000 to reach 950), giving ticks 1, 2, 5, 10, ..., 500, 1000.
  axis.min = std::pow(10.0, std::floor(std::log10(lowest / 3)));
  const double top = std::pow(10.0, std::floor(std::log10(highest)));
  axis.max = top;
  for (const double mantissa : {1.0, 2.0, 5.0, 10.0}) {
    axis.max = mantissa * top;
    if (axis.max >= highest * (1 - 1e-9)) break;
  }
  // Over more than four decades, only the powers of ten get ticks.
  const bool many = axis.max / axis.min > 1e4;
  for (double decade = axis.min; decade <= axis.max * (1 + 1e-9); decade *= 10) {
    for (const double mantissa : {1.0, 2.0, 5.0}) {
      if (many && mantissa != 1) continue;
      if (mantissa * decade <= axis.max * (1 + 1e-9)) axis.ticks.push_back(mantissa * decade);
    }
  }
  // The axis' end always has its label.
  if (axis.ticks.back() < axis.max * (1 - 1e-9)) axis.ticks.push_back(axis.max);
  axis.step = axis.min;
  return axis;
}

double ChartAxis::StepAt(double tick) const {
  // On a log axis the step is the tick's decade, capped at 1: a tick of 500 gives 1 and a tick of
  // 0.05 gives 0.01.
  return logarithmic && tick > 0
             ? std::min(1.0, std::pow(10.0, std::floor(std::log10(tick) + 1e-9)))
             : step;
}

double ChartAxis::Fraction(double value) const {
  if (!logarithmic) return std::min(value, max * 1.02) / max;
  // A stall (0) lies on the axis' start.
  const double clamped = std::clamp(value, min, max * 1.02);
  // For min 1 and max 1000, a value of 10 lies at log 10 / log 1000 = 1/3.
  return std::log(clamped / min) / std::log(max / min);
}

ChartAxis TimeAxis(double seconds, int most) {
  if (!(seconds > 0) || !std::isfinite(seconds)) seconds = 1;
  // With 95 s and a most of 6, 15 covers only 90, so the step is 20 and the axis ends at 100 s.
  if (seconds <= 180) {
    double step = 0;
    for (const double candidate : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 20.0, 30.0}) {
      if (candidate * most >= seconds - 1e-9) {
        step = candidate;
        break;
      }
    }
    if (step == 0) step = 30;
    return WithSteps(seconds, step);
  }
  const double minutes = seconds / 60;
  double step = 0;
  for (const double candidate : {1.0, 2.0, 5.0, 10.0, 15.0, 20.0, 30.0, 60.0, 120.0, 180.0,
                                 240.0, 360.0, 720.0, 1440.0}) {
    if (candidate * most >= minutes - 1e-9) {
      step = candidate;
      break;
    }
  }
  if (step == 0) step = NiceStep(minutes, most, {1, 2, 5});
  ChartAxis axis = WithSteps(minutes, step);
  axis.minutes = true;
  // The step, the max and the ticks go back into seconds, and only the minutes flag records the
  // minute steps.
  axis.step *= 60;
  axis.max *= 60;
  for (double& tick : axis.ticks) tick *= 60;
  return axis;
}

}  // namespace ui
