// The library evaluation's exp and sincos (numeric/vector_math_formulas.hpp)
// against the C library's, one lane at a time, and SLEEF's vector functions
// of 1 ulp: time per value, and the largest error found in ulp of the long
// double result (the `ulp` counter), over arguments like the evaluation's
// (exp of -40 ... 0; sin and cos of -400 ... 400). SSE2 for two doubles,
// AVX2 for four (SLEEF's AVX2 functions use fused multiply-adds inside).
//   build/bench/benchmarks/vector_math_benchmarks

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <sleef.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include <tmstack/numeric/vector_math.hpp>

#pragma GCC push_options
#pragma GCC target("avx2")
#define TMSTACK_FORMULA_NAMESPACE tmstack::avx2
#include <tmstack/numeric/vector_math_formulas.hpp>
#undef TMSTACK_FORMULA_NAMESPACE
namespace tmstack::avx2 {
typedef double Reals __attribute__((vector_size(32)));
}  // namespace tmstack::avx2
// sleef.h declares its AVX2 functions only where the file is built for AVX2.
struct SleefPairAvx2 {
  __m256d x, y;
};
extern "C" __m256d Sleef_expd4_u10avx2(__m256d);
extern "C" SleefPairAvx2 Sleef_sincosd4_u10avx2(__m256d);
#pragma GCC pop_options
namespace avx2 = tmstack::avx2;

namespace {

using Reals2 = double __attribute__((vector_size(16)));
constexpr int N = 4096;

std::vector<double> Arguments(double lo, double hi) {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> uniform(lo, hi);
  std::vector<double> x(N);
  for (double& v : x) v = uniform(random);
  return x;
}
const std::vector<double>& ExpArguments() {
  static const std::vector<double> x = Arguments(-40, 0);
  return x;
}
const std::vector<double>& TurnArguments() {
  static const std::vector<double> x = Arguments(-400, 400);
  return x;
}

double Ulps(double got, long double want) {
  const long double ulp = std::nextafter(static_cast<double>(std::fabs(want)), INFINITY) -
                          static_cast<double>(std::fabs(want));
  return static_cast<double>(std::fabs(got - want) / ulp);
}

// exp: got[i] for x[i].
void ReportExp(benchmark::State& state, const std::vector<double>& got) {
  double worst = 0;
  for (int i = 0; i < N; ++i) worst = std::max(worst, Ulps(got[i], std::exp(static_cast<long double>(ExpArguments()[i]))));
  state.counters["ulp"] = worst;
  state.SetItemsProcessed(state.iterations() * N);
}
void ReportTurn(benchmark::State& state, const std::vector<double>& sin, const std::vector<double>& cos) {
  double worst = 0;
  for (int i = 0; i < N; ++i) {
    const long double x = TurnArguments()[i];
    worst = std::max({worst, Ulps(sin[i], std::sin(x)), Ulps(cos[i], std::cos(x))});
  }
  state.counters["ulp"] = worst;
  state.SetItemsProcessed(state.iterations() * N);
}

void BM_ExpLibrary(benchmark::State& state) {
  const auto& x = ExpArguments();
  std::vector<double> y(N);
  for (auto _ : state) {
    for (int i = 0; i < N; ++i) y[i] = std::exp(x[i]);
    benchmark::DoNotOptimize(y.data());
  }
  ReportExp(state, y);
}
void BM_ExpPolynomialScalar(benchmark::State& state) {
  const auto& x = ExpArguments();
  std::vector<double> y(N);
  for (auto _ : state) {
    for (int i = 0; i < N; ++i) y[i] = tmstack::vector_math::Exp(x[i]);
    benchmark::DoNotOptimize(y.data());
  }
  ReportExp(state, y);
}
void BM_ExpPolynomialSse2(benchmark::State& state) {
  const auto& x = ExpArguments();
  std::vector<double> y(N);
  for (auto _ : state) {
    for (int i = 0; i < N; i += 2) {
      const Reals2 v = tmstack::vector_math::Exp(Reals2{x[i], x[i + 1]});
      y[i] = v[0], y[i + 1] = v[1];
    }
    benchmark::DoNotOptimize(y.data());
  }
  ReportExp(state, y);
}
void BM_ExpSleefSse2(benchmark::State& state) {
  const auto& x = ExpArguments();
  std::vector<double> y(N);
  for (auto _ : state) {
    for (int i = 0; i < N; i += 2) _mm_storeu_pd(&y[i], Sleef_expd2_u10sse2(_mm_loadu_pd(&x[i])));
    benchmark::DoNotOptimize(y.data());
  }
  ReportExp(state, y);
}

void BM_SinCosLibrary(benchmark::State& state) {
  const auto& x = TurnArguments();
  std::vector<double> s(N), c(N);
  for (auto _ : state) {
    for (int i = 0; i < N; ++i) s[i] = std::sin(x[i]), c[i] = std::cos(x[i]);
    benchmark::DoNotOptimize(s.data()), benchmark::DoNotOptimize(c.data());
  }
  ReportTurn(state, s, c);
}
void BM_SinCosPolynomialSse2(benchmark::State& state) {
  const auto& x = TurnArguments();
  std::vector<double> s(N), c(N);
  for (auto _ : state) {
    for (int i = 0; i < N; i += 2) {
      const auto v = tmstack::vector_math::SinCos(Reals2{x[i], x[i + 1]});
      s[i] = v.Sin[0], s[i + 1] = v.Sin[1], c[i] = v.Cos[0], c[i + 1] = v.Cos[1];
    }
    benchmark::DoNotOptimize(s.data()), benchmark::DoNotOptimize(c.data());
  }
  ReportTurn(state, s, c);
}
void BM_SinCosSleefSse2(benchmark::State& state) {
  const auto& x = TurnArguments();
  std::vector<double> s(N), c(N);
  for (auto _ : state) {
    for (int i = 0; i < N; i += 2) {
      const Sleef___m128d_2 v = Sleef_sincosd2_u10sse2(_mm_loadu_pd(&x[i]));
      _mm_storeu_pd(&s[i], v.x), _mm_storeu_pd(&c[i], v.y);
    }
    benchmark::DoNotOptimize(s.data()), benchmark::DoNotOptimize(c.data());
  }
  ReportTurn(state, s, c);
}

}  // namespace

#pragma GCC push_options
#pragma GCC target("avx2")
namespace {
[[gnu::noinline]] void ExpPolynomialAvx2(const double* x, double* y) {
  for (int i = 0; i < N; i += 4) {
    const avx2::Reals v = avx2::vector_math::Exp(avx2::Reals{x[i], x[i + 1], x[i + 2], x[i + 3]});
    _mm256_storeu_pd(&y[i], __builtin_bit_cast(__m256d, v));
  }
}
[[gnu::noinline]] void ExpSleefAvx2(const double* x, double* y) {
  for (int i = 0; i < N; i += 4) _mm256_storeu_pd(&y[i], Sleef_expd4_u10avx2(_mm256_loadu_pd(&x[i])));
}
[[gnu::noinline]] void SinCosPolynomialAvx2(const double* x, double* s, double* c) {
  for (int i = 0; i < N; i += 4) {
    const auto v = avx2::vector_math::SinCos(avx2::Reals{x[i], x[i + 1], x[i + 2], x[i + 3]});
    _mm256_storeu_pd(&s[i], __builtin_bit_cast(__m256d, v.Sin));
    _mm256_storeu_pd(&c[i], __builtin_bit_cast(__m256d, v.Cos));
  }
}
[[gnu::noinline]] void SinCosSleefAvx2(const double* x, double* s, double* c) {
  for (int i = 0; i < N; i += 4) {
    const SleefPairAvx2 v = Sleef_sincosd4_u10avx2(_mm256_loadu_pd(&x[i]));
    _mm256_storeu_pd(&s[i], v.x), _mm256_storeu_pd(&c[i], v.y);
  }
}
}  // namespace
#pragma GCC pop_options

namespace {
bool HasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

template <void (*F)(const double*, double*)>
void BM_ExpAvx2(benchmark::State& state) {
  if (!HasAvx2()) return state.SkipWithError("no AVX2");
  std::vector<double> y(N);
  for (auto _ : state) {
    F(ExpArguments().data(), y.data());
    benchmark::DoNotOptimize(y.data());
  }
  ReportExp(state, y);
}
template <void (*F)(const double*, double*, double*)>
void BM_SinCosAvx2(benchmark::State& state) {
  if (!HasAvx2()) return state.SkipWithError("no AVX2");
  std::vector<double> s(N), c(N);
  for (auto _ : state) {
    F(TurnArguments().data(), s.data(), c.data());
    benchmark::DoNotOptimize(s.data()), benchmark::DoNotOptimize(c.data());
  }
  ReportTurn(state, s, c);
}
void BM_ExpPolynomialAvx2(benchmark::State& state) { BM_ExpAvx2<ExpPolynomialAvx2>(state); }
void BM_ExpSleefAvx2(benchmark::State& state) { BM_ExpAvx2<ExpSleefAvx2>(state); }
void BM_SinCosPolynomialAvx2(benchmark::State& state) { BM_SinCosAvx2<SinCosPolynomialAvx2>(state); }
void BM_SinCosSleefAvx2(benchmark::State& state) { BM_SinCosAvx2<SinCosSleefAvx2>(state); }

BENCHMARK(BM_ExpLibrary);
BENCHMARK(BM_ExpPolynomialScalar);
BENCHMARK(BM_ExpPolynomialSse2);
BENCHMARK(BM_ExpSleefSse2);
BENCHMARK(BM_ExpPolynomialAvx2);
BENCHMARK(BM_ExpSleefAvx2);
BENCHMARK(BM_SinCosLibrary);
BENCHMARK(BM_SinCosPolynomialSse2);
BENCHMARK(BM_SinCosSleefSse2);
BENCHMARK(BM_SinCosPolynomialAvx2);
BENCHMARK(BM_SinCosSleefAvx2);
}  // namespace
