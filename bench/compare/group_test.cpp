// The benchmarks' memory count must not be fooled: a page two processes of a program share counts
// once, a page it shares with a process outside it counts in full, and a helper that left the
// process tree but stays in the program's session still counts.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kShared = 32 * kMiB;  // shared by the group's two processes and the test
constexpr std::size_t kOwn = 16 * kMiB;     // private to the process that left the tree

void touch(void* region, std::size_t size, int value) {
  std::memset(region, value, size);
}

// One line of `map`: KiB, who, mapping.
struct Line {
  long kb;
  std::string who;
  std::string mapping;
};

std::vector<Line> breakdown(pid_t root) {
  const std::string command = std::string(ZELTO_GROUP) + " map " + std::to_string(root);
  FILE* out = popen(command.c_str(), "r");
  std::vector<Line> lines;
  char text[4096];
  while (out && std::fgets(text, sizeof text, out)) {
    std::istringstream words(text);
    Line line;
    words >> line.kb >> line.who;
    std::getline(words >> std::ws, line.mapping);
    lines.push_back(line);
  }
  if (out) pclose(out);
  return lines;
}

std::map<std::string, long> measure(pid_t root) {
  const std::string command = std::string(ZELTO_GROUP) + " mem " + std::to_string(root);
  FILE* out = popen(command.c_str(), "r");
  char line[256] = {};
  if (!out || !std::fgets(line, sizeof line, out)) return {};
  pclose(out);
  std::map<std::string, long> figures;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) figures[word.substr(0, eq)] = std::stol(word.substr(eq + 1));
  }
  return figures;
}

TEST(GroupMemory, CountsEachPageOfTheGroupOnceAndInFull) {
  if (geteuid() != 0) GTEST_SKIP() << "page frame numbers need root";
  void* shared = mmap(nullptr, kShared, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  touch(shared, kShared, 1);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);

  // The program: a session leader that maps the shared pages, and a helper it starts that
  // leaves the tree (its parent ends, as a double fork does) with pages of its own.
  const pid_t root = fork();
  ASSERT_GE(root, 0);
  if (root == 0) {
    setsid();
    touch(shared, kShared, 2);
    const pid_t middle = fork();
    if (middle == 0) {
      if (fork() == 0) {
        void* own = mmap(nullptr, kOwn, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        touch(own, kOwn, 3);
        touch(shared, kShared, 4);
        [[maybe_unused]] auto n = write(ready[1], "x", 1);
        pause();
      }
      _exit(0);
    }
    waitpid(middle, nullptr, 0);
    pause();
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const auto figures = measure(root);
  const auto lines = breakdown(root);
  kill(-root, SIGKILL);
  waitpid(root, nullptr, 0);
  munmap(shared, kShared);

  ASSERT_EQ(figures.count("group_kb"), 1u) << "no figures from " << ZELTO_GROUP;
  EXPECT_EQ(figures.at("exact"), 1);
  EXPECT_EQ(figures.at("processes"), 2) << "the helper that left the tree was not counted";
  const long group = figures.at("group_kb") * 1024;
  const long rss = figures.at("rss_kb") * 1024;
  const long pss = figures.at("pss_kb") * 1024;
  // What the processes hold besides the two regions (code, stacks) is a few MiB at most.
  EXPECT_GE(group, long(kShared + kOwn));
  EXPECT_LT(group, long(kShared + kOwn + 8 * kMiB)) << "the shared pages were counted twice";
  EXPECT_GE(rss - group, long(kShared) * 9 / 10);
  // The test's own mapping of the shared pages takes a third of them from the group's PSS, not
  // from its count.
  EXPECT_LT(pss, group - long(kShared) / 4);

  // The breakdown gives each of those pages to one line: the shared region to "shared", since
  // both processes map it, and the helper's own pages to the helper, by its command name.
  long total = 0, shared_kb = 0, helper_anon_kb = 0;
  for (const Line& line : lines) {
    total += line.kb;
    if (line.who == "shared") shared_kb += line.kb;
    if (line.who != "shared" && line.who != "ui" && line.mapping.starts_with("[anon]")) {
      helper_anon_kb += line.kb;
    }
  }
  EXPECT_EQ(total, figures.at("group_kb")) << "the lines do not add up to the count";
  EXPECT_GE(shared_kb * 1024, long(kShared));
  EXPECT_GE(helper_anon_kb * 1024, long(kOwn));
  EXPECT_LT(helper_anon_kb * 1024, long(kOwn + 4 * kMiB)) << "shared pages given to the helper";
}

}  // namespace
