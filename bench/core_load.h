#pragma once

// How busy the cores a benchmark runs on were while it measured: the share
// of their time spent running anything (ours, the peer's, and whatever else
// shares them) and the share the hypervisor gave to others (steal), read
// from /proc/stat for the cores of the process's affinity, and the machine's
// load average. What the whole-program benchmarks print beside each run.

#include <sched.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace quandrel::bench {

class CoreLoad {
public:
  // Starts counting now.
  CoreLoad() : cores_(affinity()), start_(read(cores_)) {}

  // "cores 11-14: busy 23 %, stolen 1.2 %; load average 14.2 (1 min)"
  // since construction.
  std::string describe() const {
    const Ticks now = read(cores_);
    const double total = static_cast<double>(now.total - start_.total);
    const double busy = total > 0 ? 100.0 * static_cast<double>(now.busy - start_.busy) / total : 0;
    const double steal = total > 0 ? 100.0 * static_cast<double>(now.steal - start_.steal) / total : 0;
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    char text[160];
    std::snprintf(text, sizeof text, "cores %s: busy %.0f %%, stolen by the host %.1f %%; load average %.1f (1 min)",
                  coreList().c_str(), busy, steal, load);
    return text;
  }

private:
  struct Ticks {
    unsigned long long total = 0;
    unsigned long long busy = 0;
    unsigned long long steal = 0;
  };

  static std::set<int> affinity() {
    std::set<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
      if (CPU_ISSET(core, &set)) cores.insert(core);
    }
    return cores;
  }

  // The fields of "cpuN user nice system idle iowait irq softirq steal".
  static Ticks read(const std::set<int>& cores) {
    Ticks ticks;
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
      int core = -1;
      if (std::sscanf(line.c_str(), "cpu%d ", &core) != 1 || !cores.contains(core)) continue;
      std::istringstream fields(line.substr(line.find(' ')));
      unsigned long long value[8] = {};
      for (auto& field : value) fields >> field;
      const unsigned long long idle = value[3] + value[4];
      const unsigned long long used = value[0] + value[1] + value[2] + value[5] + value[6];
      ticks.total += idle + used + value[7];
      ticks.busy += used;
      ticks.steal += value[7];
    }
    return ticks;
  }

  // "11-14", or "0,2,5" where the cores are not one run.
  std::string coreList() const {
    if (cores_.empty()) return "?";
    const int first = *cores_.begin();
    const int last = *cores_.rbegin();
    if (last - first + 1 == static_cast<int>(cores_.size())) {
      return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
    }
    std::string list;
    for (int core : cores_) list += (list.empty() ? "" : ",") + std::to_string(core);
    return list;
  }

  std::set<int> cores_;
  Ticks start_;
};

}  // namespace quandrel::bench
