// Benchmarks at full capacity (4000 points, 100 years): reading, the
// fixed-field writer, the solver, and the whole run. Each pair of a task and
// its yardstick runs in the same process, so their ratio cancels the noise
// of the machine; docs/performance.md lists the targets and the figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "generate.h"
#include "model/altitude_fit.h"
#include "model/design.h"
#include "model/exact_fit.h"
#include "model/observations.h"
#include "model/params.h"
#include "model/report.h"
#include "model/run.h"
#include "model/solver.h"
#include "model/spread.h"
#include "reference_solver.h"
#include "textio/atomic_file.h"
#include "textio/field_format.h"
#include "textio/line_source.h"
#include "textio/list_reader.h"
#include "textio/record_writer.h"

namespace {

namespace fs = std::filesystem;

const bench::Inputs& full_early_stop() {
  static const bench::Inputs in = bench::generate(bench::Network::early_stop());
  return in;
}

const bench::Inputs& full_all_passes() {
  static const bench::Inputs in = bench::generate(bench::Network::all_passes());
  return in;
}

// The full-capacity shapes of the whole-run benchmarks, by argument.
const char* const kShapeNames[] = {"early", "junk", "all", "chain", "long", "chain+long", "one-long"};

const bench::Inputs& shape_inputs(int64_t k) {
  static std::map<int64_t, bench::Inputs> made;
  auto it = made.find(k);
  if (it != made.end()) return it->second;
  bench::Network n;
  switch (k) {
    case 0:
      n = bench::Network::early_stop();
      break;
    case 1:
      n = bench::Network::early_stop_with_junk();
      break;
    case 2:
      n = bench::Network::all_passes();
      break;
    case 3:
      n = bench::Network::of(bench::Shape::chain);
      break;
    case 4:
      n = bench::Network::of(bench::Shape::long_spans);
      break;
    case 5:
      n = bench::Network::of(bench::Shape::chain_and_long);
      break;
    default:
      n = bench::Network::of(bench::Shape::one_long);
      break;
  }
  return made.emplace(k, bench::generate(n)).first->second;
}

// A folder of this run's own, removed with all it holds when the program
// ends (the lookup's point file alone is 300 MB).
fs::path scratch_dir() {
  struct Scratch {
    fs::path dir;
    Scratch() {
      std::string t = (fs::temp_directory_path() / "mbfit-bench.XXXXXX").string();
      if (!::mkdtemp(t.data())) std::abort();
      dir = t;
    }
    ~Scratch() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  };
  static const Scratch scratch;
  return scratch.dir;
}

void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// --- 0. The exact fit (mbstat; without the errors, mbfit's check) ---

void BM_ExactFit(benchmark::State& st) {
  const model::State s = bench::spread_state(full_early_stop());
  const std::vector<model::Measurement> data = model::measurements_of(s);
  const bool errors = st.range(0) != 0;
  for (auto _ : st) {
    model::ExactFit fit = model::exact_fit(s, data, model::Weights::per_year, errors);
    benchmark::DoNotOptimize(fit.s);
  }
  st.SetLabel(errors ? "with standard errors" : "terms only");
}
BENCHMARK(BM_ExactFit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The altitude model (mbstat --points altitude) on the same network: lambda
// by REML, the profile and the year shape as mbstat has them by default,
// the check over lambda (arg 1) or not (arg 0).
void BM_AltitudeFit(benchmark::State& st) {
  const model::State s = bench::spread_state(full_early_stop());
  const model::Design d = model::design_of(s);
  model::AltitudeOptions o;
  o.year_shape = model::YearShape::chosen;
  o.profile = model::ProfileShape::smooth;
  o.check = st.range(0) != 0;
  for (auto _ : st) {
    model::AltitudeFit fit = model::altitude_fit(s, d, model::Weights::per_year, o);
    benchmark::DoNotOptimize(fit.lambda);
  }
  st.SetLabel(o.check ? "REML and the check" : "REML");
}
BENCHMARK(BM_AltitudeFit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- 1. Reading ---

void BM_ReadObservations(benchmark::State& st) {
  const bench::Inputs& in = full_early_stop();
  const fs::path file = scratch_dir() / "read-massbaln";
  write(file, in.massbaln);
  for (auto _ : st) {
    model::State s;
    textio::StringSource ps("input1.txt", in.input1);
    textio::ListReader pr(ps);
    model::read_params(pr, s);
    textio::FileSource os("massbaln", ::open(file.c_str(), O_RDONLY));
    textio::ListReader reader(os);
    model::read_observations(reader, s);
    benchmark::DoNotOptimize(s.npt);
  }
  st.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(st.iterations()) * in.massbaln.size()));
}
BENCHMARK(BM_ReadObservations)->Unit(benchmark::kMillisecond);

// The free-format reader alone over the same file: the same reads as the
// observation file takes (year labels, then coordinates, values, durations
// per point), into arrays reused from point to point.
void BM_ListReader(benchmark::State& st) {
  const std::string& text = full_early_stop().massbaln;
  const fs::path file = scratch_dir() / "reader-massbaln";
  write(file, text);
  std::vector<int32_t> years(100), durations(100);
  std::vector<double> values(100);
  float xyz[3];
  for (auto _ : st) {
    textio::FileSource source("massbaln", ::open(file.c_str(), O_RDONLY));
    textio::ListReader reader(source);
    reader.read(std::span<int32_t>(years));
    while (reader.read(std::span<float>(xyz)).status == textio::ReadStatus::done &&
           reader.read(std::span<double>(values)).status == textio::ReadStatus::done &&
           reader.read(std::span<int32_t>(durations)).status == textio::ReadStatus::done) {
    }
    benchmark::DoNotOptimize(values.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(st.iterations()) * text.size()));
}
BENCHMARK(BM_ListReader)->Unit(benchmark::kMillisecond);

// The yardstick: std::from_chars alone over the same numbers, already split
// into tokens (year labels and durations as integers, coordinates as floats,
// values as doubles).
void BM_FromCharsAlone(benchmark::State& st) {
  const std::string& text = full_early_stop().massbaln;
  struct Token {
    std::string_view s;
    int kind;  // 0 integer, 1 float, 2 double
  };
  std::vector<Token> tokens;
  std::istringstream lines(text);
  int line_no = 0;
  std::string line;
  std::vector<std::string> keep;
  for (; std::getline(lines, line); ++line_no) keep.push_back(line);
  for (size_t l = 0; l < keep.size(); ++l) {
    const int kind = l == 0 ? 0 : (l - 1) % 3 == 0 ? 1 : (l - 1) % 3 == 1 ? 2 : 0;
    std::string_view v(keep[l]);
    size_t i = 0;
    while (i < v.size()) {
      while (i < v.size() && v[i] == ' ') ++i;
      size_t b = i;
      while (i < v.size() && v[i] != ' ') ++i;
      if (i > b) tokens.push_back({v.substr(b, i - b), kind});
    }
  }
  for (auto _ : st) {
    double sum = 0;
    for (const Token& t : tokens) {
      const char* b = t.s.data();
      const char* e = b + t.s.size();
      if (t.kind == 0) {
        int32_t v = 0;
        std::from_chars(b, e, v);
        sum += v;
      } else if (t.kind == 1) {
        float v = 0;
        std::from_chars(b, e, v);
        sum += v;
      } else {
        double v = 0;
        std::from_chars(b, e, v);
        sum += v;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  st.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(st.iterations()) * text.size()));
}
BENCHMARK(BM_FromCharsAlone)->Unit(benchmark::kMillisecond);

// --- 2. Writing ---

// Values like those of a report: measured values, residuals, terms.
std::vector<double> report_values() {
  std::vector<double> v;
  uint64_t x = 12345;
  for (int k = 0; k < 100000; ++k) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    const double u = static_cast<double>(x >> 11) * 0x1p-53;
    v.push_back(k % 3 == 0 ? std::round((u * 8 - 5) * 100) / 100 : (u - 0.5) * (k % 3 == 1 ? 1.5 : 9));
  }
  return v;
}

void BM_FormatRealField(benchmark::State& st) {
  const std::vector<double> values = report_values();
  char field[8];
  for (auto _ : st)
    for (double v : values) {
      textio::format_real(field, 6, 2, v);
      benchmark::DoNotOptimize(field);
    }
  st.SetItemsProcessed(static_cast<int64_t>(static_cast<size_t>(st.iterations()) * values.size()));
}
BENCHMARK(BM_FormatRealField);

void BM_ToCharsFixed(benchmark::State& st) {
  const std::vector<double> values = report_values();
  char buf[64];
  for (auto _ : st)
    for (double v : values) {
      auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
      benchmark::DoNotOptimize(r.ptr);
    }
  st.SetItemsProcessed(static_cast<int64_t>(static_cast<size_t>(st.iterations()) * values.size()));
}
BENCHMARK(BM_ToCharsFixed);

void BM_WriteLayouts(benchmark::State& st) {
  const std::vector<double> values = report_values();
  static const textio::Layout reals("(80(f6.2,1x))"), years("(1x,i4,5x,f6.2,7x,f10.2)"),
      points("(f10.2,1x,f10.2,1x,f8.2,3x,f5.2,3x,f5.2,3x,f6.4)"), durations("(2x,80(i1,6x))");
  std::vector<int32_t> ints(100, 1);
  std::string out;
  for (auto _ : st) {
    out.clear();
    size_t n = 0;
    for (size_t k = 0; k + 100 <= values.size(); k += 100, n += 100)
      textio::write_record(out, reals, std::span<const double>(values.data() + k, 100));
    for (size_t k = 0; k + 100 <= values.size(); k += 1000) textio::write_record(out, durations, ints);
    for (size_t k = 0; k + 6 <= values.size(); k += 600) {
      const textio::Value row[] = {values[k] * 1e5, values[k + 1] * 1e6, values[k + 2] * 200,
                                   values[k + 3],   values[k + 4],       1.0};
      textio::write_record(out, points, row);
      const textio::Value yr[] = {static_cast<int32_t>(1900 + k % 100), values[k], values[k + 1] * 10};
      textio::write_record(out, years, yr);
    }
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(static_cast<size_t>(st.iterations()) *
                                            (values.size() + values.size() / 10 + values.size() / 600 * 9)));
}
BENCHMARK(BM_WriteLayouts)->Unit(benchmark::kMillisecond);

// --- 3. The solver ---

void BM_SolverPass(benchmark::State& st) {
  bench::Network n;
  n.span_share = 0.3;  // multi-year spans in plenty
  model::State s = bench::spread_state(bench::generate(n));
  const model::SolverTables t = model::solver_tables(s);
  model::SolverWork w(t);
  for (auto _ : st) {
    model::solver_pass(s, t, w);
    for (int i = 1; i <= s.nann; ++i) s.yrold(i) = 0;  // keep the terms from growing
    benchmark::DoNotOptimize(s.yrdev(1));
  }
  st.counters["runs"] = static_cast<double>(t.runs.size());
}
BENCHMARK(BM_SolverPass)->Unit(benchmark::kMicrosecond);

// The floor: one streaming read of the grids a pass works on, bilan1 and p
// (every pass reads their codes and spans, here through the tables built
// from them).
void BM_SolverStreamFloor(benchmark::State& st) {
  bench::Network n;
  n.span_share = 0.3;
  const model::State s = bench::spread_state(bench::generate(n));
  for (auto _ : st) {
    double a = 0;
    int64_t b = 0;
    for (int j = 1; j <= s.npt; ++j)
      for (int i = 1; i <= s.ncol; ++i) {
        a += s.bilan1(j, i);
        b += s.p(j, i);
      }
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_SolverStreamFloor)->Unit(benchmark::kMicrosecond);

// The same for the compact tables the passes actually stream.
void BM_SolverTablesFloor(benchmark::State& st) {
  bench::Network n;
  n.span_share = 0.3;
  model::State s = bench::spread_state(bench::generate(n));
  const model::SolverTables t = model::solver_tables(s);
  for (auto _ : st) {
    uint64_t a = 0, b = 0;
    for (uint8_t v : t.w_by_year) a += v;
    for (uint8_t v : t.w_by_point) b += v;
    int64_t c = 0;
    for (const auto& run : t.runs) c += run.length + run.end;
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_SolverTablesFloor)->Unit(benchmark::kMicrosecond);

void BM_Solve200Passes(benchmark::State& st) {
  const model::State spread = bench::spread_state(full_all_passes());
  int passes = 0;
  for (auto _ : st) {
    st.PauseTiming();
    model::State s = spread;
    st.ResumeTiming();
    passes = model::solve(s);
    benchmark::DoNotOptimize(s.yrdev(1));
  }
  st.counters["passes"] = passes;
}
BENCHMARK(BM_Solve200Passes)->Unit(benchmark::kMillisecond);

// --- 4. The whole run ---

void whole_run(benchmark::State& st, const bench::Inputs& in) {
  const fs::path dir = scratch_dir() / "run";
  fs::create_directories(dir);
  write(dir / "input1.txt", in.input1);
  write(dir / "massbaln", in.massbaln);
  std::ostringstream err;
  for (auto _ : st) {
    if (model::run(dir, err) != 0) st.SkipWithError("run failed");
  }
  st.counters["passes"] = bench::passes(in);
  st.counters["report_MB"] = static_cast<double>(fs::file_size(dir / "resul")) / 1e6;
}

void BM_WholeRunEarlyStop(benchmark::State& st) { whole_run(st, full_early_stop()); }
BENCHMARK(BM_WholeRunEarlyStop)->Unit(benchmark::kMillisecond);

void BM_WholeRun200Passes(benchmark::State& st) { whole_run(st, full_all_passes()); }
BENCHMARK(BM_WholeRun200Passes)->Unit(benchmark::kMillisecond);

// The floor of a whole run, the bare program: read the same "massbaln" from
// its file, convert every token with from_chars, format as many fixed fields
// as the report holds with a minimal formatter (to_chars, 3 decimals) and
// write as many bytes to a file; no model, no checks. BM_WholeRunEarlyStop
// over this is mbfit's ratio to the bare cost of its bytes.
void BM_BareProgram(benchmark::State& st) {
  const bench::Inputs& in = full_early_stop();
  const fs::path dir = scratch_dir() / "bare";
  fs::create_directories(dir);
  write(dir / "input1.txt", in.input1);
  write(dir / "massbaln", in.massbaln);
  std::ostringstream err;
  if (model::run(dir, err) != 0) st.SkipWithError("run failed");
  const std::string report = [&] {
    std::ifstream f(dir / "resul", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  size_t fields = 0;  // the report's numbers and words, as tokens
  for (size_t k = 0; k < report.size();) {
    while (k < report.size() && (report[k] == ' ' || report[k] == '\n')) ++k;
    if (k < report.size()) ++fields;
    while (k < report.size() && report[k] != ' ' && report[k] != '\n') ++k;
  }
  const fs::path input = dir / "massbaln", output = dir / "bare-out";
  for (auto _ : st) {
    std::ifstream f(input, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    double sum = 0;
    for (const char *p = text.data(), *end = p + text.size(); p < end;) {
      while (p < end && (*p == ' ' || *p == '\n' || *p == '\r')) ++p;
      double v = 0;
      const auto r = std::from_chars(p, end, v);
      if (r.ec != std::errc()) {  // a word: skip it
        while (p < end && *p != ' ' && *p != '\n') ++p;
        continue;
      }
      sum += v;
      p = r.ptr;
    }
    std::string out;
    out.reserve(report.size());
    char field[32];
    for (size_t k = 0; k < fields && out.size() < report.size(); ++k) {
      const auto r = std::to_chars(field, field + sizeof field, sum + static_cast<double>(k), std::chars_format::fixed, 3);
      out.append(10 - std::min<size_t>(10, static_cast<size_t>(r.ptr - field)), ' ');
      out.append(field, r.ptr);
      if (k % 8 == 7) out += '\n';
    }
    if (out.size() < report.size()) out.append(report.size() - out.size(), ' ');
    out.resize(report.size());
    std::ofstream(output, std::ios::binary) << out;
    benchmark::DoNotOptimize(sum);
  }
  st.counters["report_MB"] = static_cast<double>(report.size()) / 1e6;
  st.counters["fields"] = static_cast<double>(fields);
}
BENCHMARK(BM_BareProgram)->Unit(benchmark::kMillisecond);

// A program run as a user runs it, in dir, its stderr thrown away: its wall
// time in seconds and peak resident memory in KiB, or a negative time when
// it failed. posix_spawn, not fork: a forked child would count the
// benchmark's own memory in its peak.
struct ProcessRun {
  double seconds = -1;
  long peak_kb = 0;
};

// The program run in dir with args; with a dialogue, its standard input
// read from that file of dir and its standard output thrown away.
ProcessRun run_process(const char* binary, const fs::path& dir, std::vector<std::string> args = {},
                       const char* dialogue = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (dialogue) {
    posix_spawn_file_actions_addopen(&actions, 0, dialogue, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> argv = {const_cast<char*>(binary)};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int rc = ::posix_spawn(&pid, binary, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProcessRun r;
  if (rc != 0) return r;
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kb = ru.ru_maxrss;
  return r;
}

// A tool's run against the bare program of the same work, in turn, pair by
// pair: "ratio" is the median of the tool's wall time over the bare
// program's, "<tool>_s" and "bare_s" their medians, "peak_MB" the tool's
// peak, or this benchmark's own where that is larger (a spawned process
// counts from its parent's high-water mark: farm-bench gives a tool's own).
// run() gives the tool's run (seconds < 0 where it failed), bare() does the
// bare work and returns something to keep.
template <class Run, class Bare>
void against_floor(benchmark::State& st, const std::string& tool, Run run, Bare bare) {
  std::vector<double> ratios, tool_s, bare_s;
  long peak_kb = 0;
  for (auto _ : st) {
    const ProcessRun r = run();
    if (r.seconds < 0) {
      st.SkipWithError((tool + " failed").c_str());
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bare());
    const double floor = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ratios.push_back(r.seconds / floor);
    tool_s.push_back(r.seconds);
    bare_s.push_back(floor);
    peak_kb = std::max(peak_kb, r.peak_kb);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  st.counters["ratio"] = median(ratios);
  st.counters[tool + "_s"] = median(tool_s);
  st.counters["bare_s"] = median(bare_s);
  st.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024;
}

fs::path shape_dir(const char* name, int64_t shape) {
  const fs::path dir = scratch_dir() / name;
  fs::create_directories(dir);
  const bench::Inputs& in = shape_inputs(shape);
  write(dir / "input1.txt", in.input1);
  write(dir / "massbaln", in.massbaln);
  return dir;
}

// mbfit as a user runs it, on each shape, for its time and its peak
// resident memory.
void BM_WholeRunProcess(benchmark::State& st) {
  const fs::path dir = shape_dir("process", st.range(0));
  long peak_kb = 0;
  for (auto _ : st) {
    const ProcessRun r = run_process(MBFIT_BINARY, dir);
    if (r.seconds < 0) {
      st.SkipWithError("mbfit failed");
      break;
    }
    peak_kb = std::max(peak_kb, r.peak_kb);
  }
  st.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024;
  st.counters["passes"] = bench::passes(shape_inputs(st.range(0)));
  st.SetLabel(kShapeNames[st.range(0)]);
}
BENCHMARK(BM_WholeRunProcess)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

// mbstat against mbfit on the same inputs, run in turn, pair by pair, so that
// their ratio cancels the machine's drift: "ratio" is mbstat's wall time over
// mbfit's (the median of the pairs), "peak_MB" mbstat's peak memory, or this
// benchmark's own where that is larger (as in against_floor below). The
// targets: at most 1.5 on the dense early stop (0), at most 2 on the long
// spans (4, 5), and under 64 MB on the dense chain (3); docs/performance.md.
void mbstat_over_mbfit(benchmark::State& st, std::vector<std::string> mbstat_args) {
  const fs::path dir = shape_dir("pair", st.range(0));
  std::vector<double> ratios;
  long peak_kb = 0;
  for (auto _ : st) {
    const ProcessRun fit = run_process(MBFIT_BINARY, dir), stat = run_process(MBSTAT_BINARY, dir, mbstat_args);
    if (fit.seconds < 0 || stat.seconds < 0) {
      st.SkipWithError("mbfit or mbstat failed");
      break;
    }
    ratios.push_back(stat.seconds / fit.seconds);
    peak_kb = std::max(peak_kb, stat.peak_kb);
  }
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    st.counters["ratio"] = ratios[ratios.size() / 2];
  }
  st.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024;
  st.SetLabel(kShapeNames[st.range(0)]);
}

void BM_MbstatOverMbfit(benchmark::State& st) { mbstat_over_mbfit(st, {}); }
BENCHMARK(BM_MbstatOverMbfit)->DenseRange(0, 6)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the altitude model (mbstat --points altitude: REML with the
// year shape chosen by the stakes left out, and the check over lambda). The
// targets: at most 3 on the dense early stop (0), and a peak under 64 MB on
// the 200 passes (2), which farm-bench gives.
void BM_MbstatAltitudeOverMbfit(benchmark::State& st) { mbstat_over_mbfit(st, {"--points", "altitude"}); }
BENCHMARK(BM_MbstatAltitudeOverMbfit)->Arg(0)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef MBPREP_BINARY
// The floor of mbprep's read: the stake table read from its file, split into
// lines and fields, its numbers converted with from_chars (year, dates as
// integers, latitude, longitude, elevation, balance); nothing kept, nothing
// checked. Returns the sum of the numbers (for DoNotOptimize).
double bare_csv_read(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(f)), {});
  double sum = 0;
  const char* p = std::find(text.data(), text.data() + text.size(), '\n') + 1;  // past the header
  const char* const end = text.data() + text.size();
  while (p < end) {
    const char* const eol = std::find(p, end, '\n');
    for (int field = 0; p <= eol; ++field) {
      const char* comma = std::find(p, eol, ',');
      if (field == 3 || field == 5 || field == 6 || (field >= 7 && field <= 10)) {
        double v = 0;
        std::from_chars(p, comma, v);
        sum += v;
      }
      p = comma + 1;
    }
  }
  return sum;
}

// mbprep on a stake table of 4000 sites x 100 years (400 000 readings,
// 36 MB; bench::stake_table) against the bare read of the same table, run
// in turn, pair by pair (against_floor).
void BM_PrepOverBareCsv(benchmark::State& st) {
  const fs::path dir = scratch_dir() / "prep";
  fs::create_directories(dir);
  write(dir / "wgms-points.csv", bench::stake_table(4000, 100));
  against_floor(
      st, "mbprep", [&] { return run_process(MBPREP_BINARY, dir, {"wgms-points.csv", "--out", "out", "--force"}); },
      [&] { return bare_csv_read(dir / "wgms-points.csv"); });
}
BENCHMARK(BM_PrepOverBareCsv)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef MBSURVEY_BINARY
// The floor of a sequential lookup: the point file read in blocks of 1 MiB,
// cut into lines, each line's first five characters compared with the
// number asked for. Returns the lines that match.
long bare_point_scan(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  std::vector<char> buf(size_t{1} << 20);
  std::string carry;
  long matches = 0;
  auto line = [&](const char* p) { matches += std::memcmp(p, "99999", 5) == 0; };
  for (ssize_t got; (got = ::read(fd, buf.data(), buf.size())) > 0;) {
    const char* p = buf.data();
    const char* const end = p + got;
    for (const char* nl; (nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))));) {
      if (!carry.empty()) {
        carry.append(p, nl);
        line(carry.c_str());
        carry.clear();
      } else {
        line(p);
      }
      p = nl + 1;
    }
    carry.append(p, end);
  }
  ::close(fd);
  return matches;
}

// mbsurvey's lookup of a point that is not in a sequential file of 5.5
// million records (300 MB), read to its end, against the bare scan of the
// same file, run in turn, pair by pair (against_floor).
void BM_SurveyLookupOverBareScan(benchmark::State& st) {
  const fs::path dir = scratch_dir() / "survey";
  fs::create_directories(dir);
  if (!fs::exists(dir / "points")) {
    char line[80];
    uint64_t seed = 1;
    auto next = [&] { return static_cast<double>((seed = seed * 6364136223846793005u + 1442695040888963407u) >> 11) / 0x1p53; };
    std::ofstream out(dir / "points", std::ios::binary);
    for (int k = 0; k < 5500000; ++k) {
      const int n = std::snprintf(line, sizeof line, "%5d  %12.3f  %12.3f  %10.3f %4d%4d\n", k % 99998 + 1, next() * 999999,
                                  next() * 999999, next() * 4000, k % 10, k % 7);
      out.write(line, n);
    }
  }
  write(dir / "dialogue", "points\n99999\n1\n0\n");
  against_floor(
      st, "mbsurvey", [&] { return run_process(MBSURVEY_BINARY, dir, {}, "dialogue"); },
      [&] { return bare_point_scan(dir / "points"); });
}
BENCHMARK(BM_SurveyLookupOverBareScan)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef MBPLOT_BINARY
// mbplot at full capacity: the dense early stop (4000 points x 100 years,
// 280 000 residuals) fitted by mbfit and mbstat once, then drawn as a user
// draws it (the four figures as SVG and PNG, report.html), for its wall
// time and "peak_MB" (as in against_floor, at least this benchmark's own).
// The target: 0.5 s.
void BM_PlotAtCapacity(benchmark::State& st) {
  const fs::path dir = shape_dir("plot", 0);
  if (run_process(MBFIT_BINARY, dir).seconds < 0 || run_process(MBSTAT_BINARY, dir).seconds < 0) {
    st.SkipWithError("mbfit or mbstat failed");
    return;
  }
  long peak_kb = 0;
  for (auto _ : st) {
    const ProcessRun r = run_process(MBPLOT_BINARY, dir, {"--force"});
    if (r.seconds < 0) {
      st.SkipWithError("mbplot failed");
      break;
    }
    st.SetIterationTime(r.seconds);
    peak_kb = std::max(peak_kb, r.peak_kb);
  }
  st.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024;
}
BENCHMARK(BM_PlotAtCapacity)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();
#endif

// The yardstick: the same run with the passes written plainly, one sum a
// call, each decoding its spans from the grids (tests/model/reference_solver),
// as a straightforward compiled implementation of the method does them;
// reading, spreading and the report are this project's own.
void BM_PlainRun(benchmark::State& st) {
  const bench::Inputs& in = shape_inputs(st.range(0));
  const fs::path dir = scratch_dir() / "plain";
  fs::create_directories(dir);
  for (auto _ : st) {
    model::State s = bench::spread_state(in);
    reference::solve(s);
    textio::AtomicFile out(dir / "resul", "resul");
    model::write_report(s, out);
    out.commit();
  }
  st.SetLabel(kShapeNames[st.range(0)]);
}
BENCHMARK(BM_PlainRun)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scaling series: the whole run on dense networks of points x years
// (the passes stop early; their number is a counter), and 200 passes alone.
void BM_ScalingWholeRun(benchmark::State& st) {
  bench::Network n = bench::Network::early_stop();
  n.points = static_cast<int>(st.range(0));
  n.years = static_cast<int>(st.range(1));
  whole_run(st, bench::generate(n));
  st.counters["cells"] = static_cast<double>(n.points) * n.years;
}
BENCHMARK(BM_ScalingWholeRun)
    ->ArgsProduct({{250, 500, 1000, 2000, 4000}, {25, 50, 100}})
    ->Unit(benchmark::kMillisecond);

void BM_Scaling200Passes(benchmark::State& st) {
  bench::Network n = bench::Network::early_stop();
  n.points = static_cast<int>(st.range(0));
  n.years = static_cast<int>(st.range(1));
  model::State s = bench::spread_state(bench::generate(n));
  const model::SolverTables t = model::solver_tables(s);
  model::SolverWork w(t);
  for (auto _ : st)
    for (int pass = 0; pass < model::kMaxPasses; ++pass) {
      model::solver_pass(s, t, w);
      benchmark::DoNotOptimize(s.yrdev(1));
    }
  st.counters["cells"] = static_cast<double>(n.points) * n.years;
}
BENCHMARK(BM_Scaling200Passes)
    ->ArgsProduct({{250, 500, 1000, 2000, 4000}, {25, 50, 100}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
