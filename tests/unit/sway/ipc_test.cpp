// The IPC client against a small stand-in listening on a real unix socket: the framing both
// ways, and replies that are no sway's.

#include "platform/sway/ipc.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace zelto::sway {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds a message as a 14-byte head, made of six magic bytes and then length and type in host
// byte order, followed by the payload. A "[]" payload therefore gives 16 bytes.
std::string frame(std::uint32_t type, const std::string& payload) {
  std::string m = "i3-ipc";
  const std::uint32_t head[2] = {static_cast<std::uint32_t>(payload.size()), type};
  m.append(reinterpret_cast<const char*>(head), sizeof head);
  return m + payload;
}

// Listens on a fresh socket and answers one connection with `answer(type, payload)`, written
// in two pieces.
class StandIn {
 public:
  // Binds and listens before the thread starts, so a client may connect as soon as the constructor
  // returns. The process id in the name keeps test processes running at the same time apart.
  explicit StandIn(std::function<std::string(std::uint32_t, const std::string&)> answer)
      : path_(fs::temp_directory_path() / ("zelto-sway-" + std::to_string(::getpid()) + ".sock")) {
    // A socket file left by an earlier run would make bind fail.
    fs::remove(path_);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    // The answer is copied into the thread because the parameter ends with the constructor.
    thread_ = std::thread([this, answer] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char head[14];
      if (::recv(c, head, sizeof head, MSG_WAITALL) == sizeof head) {
        std::uint32_t h[2];
        std::memcpy(h, head + 6, sizeof h);
        std::string payload(h[0], '\0');
        // An empty payload skips the second read, as there is nothing to wait for.
        if (h[0] == 0 || ::recv(c, payload.data(), h[0], MSG_WAITALL) == ssize_t(h[0])) {
          // Stored before the reply goes out, so a test that has its reply can check it.
          received = std::string(head, 6) + payload;
          const std::string reply = answer(h[1], payload);
          // For a 16-byte reply the break falls after 8 bytes, inside the head, so the client must
          // join partial reads.
          const std::size_t half = reply.size() / 2;
          (void)!::write(c, reply.data(), half);
          std::this_thread::sleep_for(20ms);
          (void)!::write(c, reply.data() + half, reply.size() - half);
        }
      }
      std::this_thread::sleep_for(400ms);  // holds the connection open past the client's patience
      ::close(c);
    });
  }
  // Shutting down the listener wakes a thread still waiting in accept, which lets the join finish.
  ~StandIn() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    fs::remove(path_);
  }
  std::string path() const { return path_.string(); }
  std::string received;

 private:
  fs::path path_;
  int fd_ = -1;
  std::thread thread_;
};

TEST(SwayIpc, ARequestGetsItsReplysPayload) {
  StandIn sway([](std::uint32_t type, const std::string& payload) {
    return frame(type, R"([{"success":true,"echo":")" + payload + "\"}]");
  });
  const auto reply = request(sway.path(), Message::command, "[id=5] move absolute position 1 2");
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, R"([{"success":true,"echo":"[id=5] move absolute position 1 2"}])");
  EXPECT_EQ(sway.received, "i3-ipc[id=5] move absolute position 1 2");
}

TEST(SwayIpc, RepliesThatAreNoSwaysGiveNothing) {
  const struct {
    const char* name;
    std::function<std::string(std::uint32_t, const std::string&)> answer;
  } cases[] = {
      {"another type", [](std::uint32_t, const std::string&) { return frame(3, "[]"); }},
      {"another magic",
       [](std::uint32_t t, const std::string&) {
         std::string m = frame(t, "[]");
         m[0] = 'x';
         return m;
       }},
      {"cut short",
       [](std::uint32_t t, const std::string&) { return frame(t, "[]").substr(0, 15); }},
      {"a length past any reply",
       [](std::uint32_t t, const std::string&) {
         std::string m = frame(t, "[]");
         // Claims 1 GiB while only two payload bytes follow.
         const std::uint32_t huge = 1u << 30;
         std::memcpy(m.data() + 6, &huge, sizeof huge);
         return m;
       }},
      {"silence", [](std::uint32_t, const std::string&) { return std::string(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn sway(c.answer);
    // The 200 ms limit is shorter than the time the connection is held open, so in the silent case
    // the client's own timeout has to end the wait.
    EXPECT_FALSE(request(sway.path(), Message::version, {}, 200ms));
  }
}

TEST(SwayIpc, NoListenerOrNoSocketGivesNothing) {
  EXPECT_FALSE(
      request((fs::temp_directory_path() / "zelto-no-such-sway.sock").string(), Message::version));
  EXPECT_FALSE(request("", Message::version));
  // 200 characters exceed what sun_path can hold.
  EXPECT_FALSE(request(std::string(200, 'x'), Message::version));
}

}  // namespace
}  // namespace zelto::sway
