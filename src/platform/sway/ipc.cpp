/*
 * Carries out one request and reply with sway over a unix stream socket, blocking the caller. A
 * request connects, sends a header and payload in one buffer, then reads the fixed-size reply
 * header, which tells how many payload bytes to read next. Sending and reading share one deadline,
 * so a slow send leaves less time for the reply. Any failure ends in nullopt, and the descriptor
 * is closed on every path.
 */
#include "platform/sway/ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zelto::sway {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// 6 bytes of magic plus two 32-bit numbers, 14 in all; a 5-byte payload thus makes a 19-byte
// message.
constexpr std::size_t kHeader = sizeof kMagic + 8;
// Far above any reply to the messages sent here; a longer one is no reply of sway's.
constexpr std::uint32_t kMaxReply = 16u << 20;

// Sole owner of a descriptor; copying is deleted because two owners would close the same number
// twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `end`; false on a timeout or an error.
bool wait_for(int fd, short events, Clock::time_point end) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // Less than a millisecond left rounds down to 0 and counts as a timeout. A negative value must
    // not reach poll, which would then wait without limit.
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    // A hang-up or error reported without the wanted event is a failure.
    if (n > 0) return (p.revents & events) != 0;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool send_all(int fd, const char* data, std::size_t size, Clock::time_point end) {
  while (size > 0) {
    if (!wait_for(fd, POLLOUT, end)) return false;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // program; MSG_DONTWAIT leaves all waiting to wait_for, which knows the deadline.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, char* data, std::size_t size, Clock::time_point end) {
  while (size > 0) {
    if (!wait_for(fd, POLLIN, end)) return false;
    const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // 0 means the peer closed before `size` bytes came, so a partial read is never passed on.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> socket_path() {
  const char* path = std::getenv("SWAYSOCK");
  if (!path || !*path) return std::nullopt;
  return std::string(path);
}

std::optional<std::string> request(const std::string& socket, Message type,
                                   std::string_view payload, std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Keeps one byte for the terminating zero: with Linux's 108-byte sun_path, 107 characters are
  // the longest path accepted.
  if (socket.empty() || socket.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, socket.data(), socket.size());
  if (payload.size() > kMaxReply) return std::nullopt;

  const Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::nullopt;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::nullopt;
  }
  const auto end = Clock::now() + timeout;

  // The header: the magic, then the payload's length and the message's type in the machine's
  // own byte order.
  std::string message(kMagic, sizeof kMagic);
  const std::uint32_t head[2] = {static_cast<std::uint32_t>(payload.size()),
                                 static_cast<std::uint32_t>(type)};
  message.append(reinterpret_cast<const char*>(head), sizeof head);
  message.append(payload);
  if (!send_all(fd.get(), message.data(), message.size(), end)) return std::nullopt;

  char header[kHeader];
  if (!read_all(fd.get(), header, sizeof header, end)) return std::nullopt;
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::nullopt;
  std::uint32_t reply_head[2];
  std::memcpy(reply_head, header + sizeof kMagic, sizeof reply_head);
  // Checked before the allocation below, so a bad length cannot ask for up to 4 GiB.
  if (reply_head[1] != static_cast<std::uint32_t>(type) || reply_head[0] > kMaxReply) {
    return std::nullopt;
  }
  // A length of 0 reads nothing and gives an empty string, which is distinct from nullopt.
  std::string reply(reply_head[0], '\0');
  if (!read_all(fd.get(), reply.data(), reply.size(), end)) return std::nullopt;
  return reply;
}

}  // namespace zelto::sway
