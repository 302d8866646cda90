// What one program costs the machine, counted over its own processes only: the process it was
// started as, every descendant (children of every thread, also those started since the last look)
// and every process left in its session (a program started with setsid keeps its session id even
// when a helper is re-parented away from it).
//
//   group mem ROOT        "group_kb=N pss_kb=N rss_kb=N processes=N exact=1|0"
//   group snap ROOT       one line per thread, for `diff`
//   group diff START END  "cpu_s=N run_s=N switches=N"
//   group map ROOT        where group_kb goes: "KB WHO MAPPING" lines, largest first
//
// group_kb is the number of distinct physical pages mapped by any process of the group, times the
// page size: a page the group shares with other programs counts in full, a page two of its own
// processes share counts once, so other programs on the machine cannot move the figure as they
// move PSS. The page frame numbers need CAP_SYS_ADMIN; without it group_kb is the PSS and
// exact=0.
//
// map splits group_kb by who maps each page (the process's command name, "ui" for ROOT, or
// "shared" for a page several kinds of process map) and by the mapping it is seen in (the file
// with its permissions, or [heap], [anon], ...), so that two programs' lists can be set side by
// side; each page counts once, under the first mapping it is seen in, and the lines add up to
// group_kb.

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fields of /proc/PID/stat after the command name (field 3 onwards), or empty.
std::vector<std::string> stat_fields(const std::string& path) {
  const std::string text = read_text(path);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

std::vector<pid_t> numbers_in(const std::string& dir) {
  std::vector<pid_t> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      char* end = nullptr;
      const long n = std::strtol(e->d_name, &end, 10);
      if (*e->d_name && *end == '\0') out.push_back(static_cast<pid_t>(n));
    }
    closedir(d);
  }
  return out;
}

// ROOT, its descendants and the processes of the session ROOT leads.
std::set<pid_t> members(pid_t root) {
  std::set<pid_t> seen;
  std::vector<pid_t> queue{root};
  for (const pid_t pid : numbers_in("/proc")) {
    const auto f = stat_fields("/proc/" + std::to_string(pid) + "/stat");
    // Field 6 is the session id.
    if (f.size() > 3 && std::atol(f[3].c_str()) == root) queue.push_back(pid);
  }
  while (!queue.empty()) {
    const pid_t pid = queue.back();
    queue.pop_back();
    if (!seen.insert(pid).second) continue;
    const std::string base = "/proc/" + std::to_string(pid);
    if (access(base.c_str(), F_OK) != 0) {
      seen.erase(pid);
      continue;
    }
    for (const pid_t tid : numbers_in(base + "/task")) {
      std::istringstream kids(read_text(base + "/task/" + std::to_string(tid) + "/children"));
      for (pid_t kid; kids >> kid;) queue.push_back(kid);
    }
  }
  return seen;
}

long rollup_kb(pid_t pid, const char* key) {
  std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  }
  return 0;
}

// A mapping's name for map: its file, or the kernel's name for it, with its permissions.
std::string mapping_name(const std::string& header) {
  std::istringstream fields(header);
  std::string range, perms, offset, dev, inode, path;
  fields >> range >> perms >> offset >> dev >> inode;
  std::getline(fields >> std::ws, path);
  return (path.empty() ? "[anon]" : path) + " " + perms;
}

// Calls `found(frame, mapping)` for every present page of the process's mappings that hold any;
// false when the kernel hides the frame numbers.
template <class Found>
bool frames_of(pid_t pid, Found&& found) {
  const std::string base = "/proc/" + std::to_string(pid);
  const int fd = open((base + "/pagemap").c_str(), O_RDONLY);
  if (fd < 0) return true;  // ended meanwhile
  const long page = sysconf(_SC_PAGESIZE);
  bool visible = true;
  std::istringstream smaps(read_text(base + "/smaps"));
  std::uint64_t from = 0, to = 0;
  std::string mapping;
  std::vector<std::uint64_t> entries;
  for (std::string line; std::getline(smaps, line);) {
    if (line.find('-') != std::string::npos && line.find(':') > line.find(' ')) {
      // A mapping's header: "from-to perms offset dev inode path".
      from = std::strtoull(line.c_str(), nullptr, 16);
      to = std::strtoull(line.c_str() + line.find('-') + 1, nullptr, 16);
      mapping = line;
      continue;
    }
    if (line.rfind("Rss:", 0) != 0 || std::atol(line.c_str() + 4) == 0) continue;
    // Only mappings with resident pages are read: the engine reserves address space by the
    // gigabyte that it never touches.
    const std::uint64_t count = (to - from) / page;
    constexpr std::uint64_t kChunk = 1 << 16;
    for (std::uint64_t at = 0; at < count; at += kChunk) {
      const std::uint64_t n = std::min(kChunk, count - at);
      entries.resize(n);
      const off_t offset = static_cast<off_t>((from / page + at) * sizeof(std::uint64_t));
      const ssize_t got = pread(fd, entries.data(), n * sizeof(std::uint64_t), offset);
      if (got <= 0) break;
      for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(std::uint64_t); ++i) {
        const std::uint64_t e = entries[i];
        if (!(e >> 63)) continue;  // not present (swapped pages are left out)
        const std::uint64_t frame = e & ((std::uint64_t{1} << 55) - 1);
        if (frame == 0) visible = false;
        found(frame, mapping);
      }
    }
  }
  close(fd);
  return visible;
}

int mem(pid_t root) {
  long pss = 0, rss = 0;
  std::vector<std::uint64_t> frames;
  bool exact = true;
  const auto group = members(root);
  for (const pid_t pid : group) {
    pss += rollup_kb(pid, "Pss:");
    rss += rollup_kb(pid, "Rss:");
    exact =
        frames_of(pid, [&](std::uint64_t frame, const std::string&) { frames.push_back(frame); }) &&
        exact;
  }
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  const long page_kb = sysconf(_SC_PAGESIZE) / 1024;
  const long group_kb = exact ? static_cast<long>(frames.size()) * page_kb : pss;
  if (!exact) {
    std::fprintf(stderr,
                 "group: the page frames are hidden (not root?): group_kb is only the PSS\n");
  }
  std::printf("group_kb=%ld pss_kb=%ld rss_kb=%ld processes=%zu exact=%d\n", group_kb, pss, rss,
              group.size(), exact ? 1 : 0);
  return 0;
}

std::string command_name(pid_t pid) {
  std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name.empty() ? "?" : name;
}

int breakdown(pid_t root) {
  struct Seen {
    std::string who;
    std::string mapping;
  };
  std::map<std::uint64_t, Seen> frames;
  std::map<std::string, std::string> names;  // a mapping's header to its name, parsed once
  bool exact = true;
  for (const pid_t pid : members(root)) {
    const std::string who = pid == root ? "ui" : command_name(pid);
    exact = frames_of(pid,
                      [&](std::uint64_t frame, const std::string& header) {
                        auto [name, added] = names.try_emplace(header);
                        if (added) name->second = mapping_name(header);
                        const auto [at, fresh] = frames.try_emplace(frame, Seen{who, name->second});
                        if (!fresh && at->second.who != who) at->second.who = "shared";
                      }) &&
            exact;
  }
  if (!exact) {
    std::fprintf(stderr, "group: the page frames are hidden (not root?)\n");
    return 1;
  }
  std::map<std::pair<std::string, std::string>, long> pages;
  for (const auto& [frame, seen] : frames) ++pages[{seen.who, seen.mapping}];
  std::vector<std::pair<long, std::pair<std::string, std::string>>> lines;
  for (const auto& [key, n] : pages) lines.push_back({n, key});
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a > b; });
  const long page_kb = sysconf(_SC_PAGESIZE) / 1024;
  for (const auto& [n, key] : lines) {
    std::printf("%ld %s %s\n", n * page_kb, key.first.c_str(), key.second.c_str());
  }
  return 0;
}

// One line per thread: "PID START TID UTIME STIME CUTIME CSTIME RUN_NS SWITCHES"; the process's
// own times (with what its ended children left) stand on its main thread's line, 0 on the others.
int snap(pid_t root) {
  for (const pid_t pid : members(root)) {
    const std::string base = "/proc/" + std::to_string(pid);
    const auto p = stat_fields(base + "/stat");
    if (p.size() < 20) continue;
    for (const pid_t tid : numbers_in(base + "/task")) {
      const std::string task = base + "/task/" + std::to_string(tid);
      unsigned long long run = 0;
      std::istringstream(read_text(task + "/schedstat")) >> run;
      long switches = 0;
      std::istringstream status(read_text(task + "/status"));
      for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") != std::string::npos) {
          switches += std::atol(line.c_str() + line.find(':') + 1);
        }
      }
      const bool main = tid == pid;
      // Field 14 utime, 15 stime, 16 cutime, 17 cstime, 22 start time.
      std::printf("%d %s %d %s %s %s %s %llu %ld\n", pid, p[19].c_str(), tid,
                  main ? p[11].c_str() : "0", main ? p[12].c_str() : "0",
                  main ? p[13].c_str() : "0", main ? p[14].c_str() : "0", run, switches);
    }
  }
  return 0;
}

struct Line {
  double ticks = 0;
  unsigned long long run = 0;
  long switches = 0;
};

std::map<std::string, Line> load(const char* path) {
  std::map<std::string, Line> out;
  std::ifstream in(path);
  std::string pid, start, tid;
  double u, s, cu, cs;
  Line l;
  while (in >> pid >> start >> tid >> u >> s >> cu >> cs >> l.run >> l.switches) {
    l.ticks = u + s + cu + cs;
    out[pid + " " + start + " " + tid] = l;
  }
  return out;
}

// The cost between two snapshots, as bench/idle counts it: the CPU of every process alive at the
// end (with what its ended children left) less that of every process alive at the start; the run
// time and switches of every thread alive at the end less what it had at the start (a thread new
// since counts from zero, a thread that ended takes what it did with it).
int diff(const char* start, const char* end) {
  const auto a = load(start);
  const auto b = load(end);
  double ticks = 0, run = 0, switches = 0;
  for (const auto& [key, l] : b) {
    const auto was = a.find(key);
    const Line zero;
    const Line& before = was == a.end() ? zero : was->second;
    ticks += l.ticks;
    run += static_cast<double>(l.run - before.run);
    switches += static_cast<double>(l.switches - before.switches);
  }
  for (const auto& [key, l] : a) ticks -= l.ticks;
  std::printf("cpu_s=%.3f run_s=%.4f switches=%.0f\n",
              ticks / static_cast<double>(sysconf(_SC_CLK_TCK)), run / 1e9, switches);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "mem" && argc == 3) return mem(std::atoi(argv[2]));
  if (mode == "snap" && argc == 3) return snap(std::atoi(argv[2]));
  if (mode == "diff" && argc == 4) return diff(argv[2], argv[3]);
  if (mode == "map" && argc == 3) return breakdown(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: %s mem ROOT | snap ROOT | diff START END | map ROOT\n", argv[0]);
  return 2;
}
