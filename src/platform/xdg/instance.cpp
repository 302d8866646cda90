#include "platform/xdg/instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace zelto::xdg {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What a second start sends, and what the running copy answers once it has acted on it.
constexpr std::string_view kHello = "activate\n";
constexpr std::string_view kDone = "ok\n";

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// The folder exists, is a real folder of ours and nobody else may enter it: another user must not
// be able to hold our lock or answer in our place.
bool private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

int listen_at(const fs::path& path) {
  const auto address = socket_address(path);
  if (!address) return -1;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.fd < 0) return -1;
  // Only the lock's holder gets here, so a socket file left there is a dead copy's.
  ::unlink(path.c_str());
  if (::bind(fd.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(fd.fd, 16) != 0) {
    return -1;
  }
  return fd.release();
}

enum class HandOver { done, no_answer, not_listening };

int remaining_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

HandOver hand_over(const fs::path& path, Clock::time_point deadline) {
  const auto address = socket_address(path);
  if (!address) return HandOver::not_listening;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return HandOver::not_listening;
  if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return HandOver::not_listening;
  }
  if (::send(fd.fd, kHello.data(), kHello.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(kHello.size())) {
    return HandOver::not_listening;
  }
  std::string answer;
  while (answer.size() < kDone.size()) {
    pollfd p{fd.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return HandOver::no_answer;
    char buf[16];
    const ssize_t n = ::recv(fd.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // Closed without an answer: the copy ended meanwhile, and the lock may now be free.
    if (n <= 0) return HandOver::not_listening;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  return answer.starts_with(kDone) ? HandOver::done : HandOver::not_listening;
}

// One connection of a second start, read without blocking the event loop.
struct Caller {
  int fd;
  std::string received;
  std::function<void()>* on_second_start;
};

gboolean on_caller(gint fd, GIOCondition, gpointer data) {
  auto* caller = static_cast<Caller*>(data);
  char buf[64];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n > 0) caller->received.append(buf, static_cast<std::size_t>(n));
  if (n > 0 && caller->received.size() < kHello.size()) return G_SOURCE_CONTINUE;
  if (caller->received == kHello) {
    try {
      (*caller->on_second_start)();
    } catch (...) {
    }
    ::send(fd, kDone.data(), kDone.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  ::close(fd);
  delete caller;
  return G_SOURCE_REMOVE;
}

gboolean on_listener(gint listener, GIOCondition, gpointer data) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) break;
    ucred peer{};
    socklen_t size = sizeof peer;
    // The folder is private already; a caller of another user is refused all the same.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
      ::close(fd);
      continue;
    }
    auto* caller = new Caller{fd, {}, static_cast<std::function<void()>*>(data)};
    g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_caller, caller);
  }
  return G_SOURCE_CONTINUE;
}

Claim first_copy(int listener = -1) {
  Claim claim;
  claim.first = true;
  claim.listener = listener;
  return claim;
}

Result<Claim> no_answer() {
  return fail("the running copy does not answer");
}

}  // namespace

fs::path instance_folder(std::string_view app_id) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return fs::path(runtime) / app_id;
  return fs::path("/tmp") / (std::string(app_id) + "-" + std::to_string(::geteuid()));
}

Result<Claim> claim_instance(const fs::path& folder, std::chrono::milliseconds patience) {
  // Without a usable folder the start goes on unguarded: better two copies than none.
  if (!private_folder(folder)) return first_copy();
  const fs::path lock_path = folder / "instance.lock";
  const fs::path socket_path = folder / "instance.socket";
  // Held open, and locked, for the life of the process; never inherited by a child (a web
  // process outliving the program would otherwise keep the lock).
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.fd < 0) return first_copy();

  const auto deadline = Clock::now() + patience;
  for (;;) {
    if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) {
      lock.release();
      return first_copy(listen_at(socket_path));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return first_copy();
    switch (hand_over(socket_path, deadline)) {
      case HandOver::done:
        return Claim{};
      case HandOver::no_answer:
        return no_answer();
      case HandOver::not_listening:
        break;  // starting up or ending: try again
    }
    if (Clock::now() >= deadline) return no_answer();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void serve_second_starts(int listener, std::function<void()> on_second_start) {
  if (listener < 0) return;
  // Lives as long as the listener, which is the life of the process.
  auto* callback = new std::function<void()>(std::move(on_second_start));
  g_unix_fd_add(listener, G_IO_IN, on_listener, callback);
}

}  // namespace zelto::xdg
