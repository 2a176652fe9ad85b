/*
 * Watches directories on Linux with inotify: one non-recursive watch per added directory, two maps
 * between watch descriptors and paths, and an eventfd so that wake() can end a blocked wait().
 * wait polls both descriptors, drains the wake counter, reads one batch of events and turns each
 * into a change, remove or overflow event with its full path. Watches the kernel drops are
 * forgotten. make_inotify_watcher creates both descriptors, which the watcher then owns and
 * closes.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "base/text.h"
#include "devserver/watcher.h"

namespace plim::devserver {
namespace {

// IN_ONLYDIR makes add fail for anything but a directory, and IN_DONT_FOLLOW keeps a symlink from
// being followed.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                           IN_DONT_FOLLOW;

class InotifyWatcher final : public Watcher {
 public:
  InotifyWatcher(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}
  ~InotifyWatcher() override {
    ::close(fd_);
    ::close(wake_fd_);
  }
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  Status add(const std::string& dir) override {
    int wd = ::inotify_add_watch(fd_, dir.c_str(), kMask);
    if (wd < 0) return fail(Error::from_errno(errno, "watch " + dir));
    // Adding a directory already watched gets back its existing descriptor, so both maps are
    // simply overwritten with the same pair.
    by_wd_[wd] = dir;
    by_path_[dir] = wd;
    return {};
  }

  void remove_tree(const std::string& dir) override {
    for (auto it = by_path_.begin(); it != by_path_.end();) {
      // The "/" suffix limits removal to the directory and its descendants: removing "/a/b" leaves
      // "/a/bc" watched.
      if (it->first == dir || has_prefix(it->first, dir + "/")) {
        ::inotify_rm_watch(fd_, it->second);
        by_wd_.erase(it->second);
        it = by_path_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void remove_all() override {
    for (const auto& [path, wd] : by_path_) ::inotify_rm_watch(fd_, wd);
    by_path_.clear();
    by_wd_.clear();
  }

  [[nodiscard]] std::vector<std::string> watched() const override {
    std::vector<std::string> out;
    for (const auto& [path, wd] : by_path_) out.push_back(path);
    return out;
  }

  Result<std::vector<WatchEvent>> wait(std::chrono::milliseconds timeout) override {
    std::vector<WatchEvent> out;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int n = ::poll(fds, 2, static_cast<int>(timeout.count()));
    if (n < 0) {
      // An interrupted poll returns an empty batch instead of an error.
      if (errno == EINTR) return out;
      return fail(Error::from_errno(errno, "poll"));
    }
    // Reading the eventfd resets its counter to zero; without this, every later poll would return
    // at once.
    if (fds[1].revents & POLLIN) {
      uint64_t v = 0;
      (void)::read(wake_fd_, &v, sizeof v);
    }
    if (!(fds[0].revents & POLLIN)) return out;
    // One non-blocking read can return many events, so the buffer is large and aligned for
    // inotify_event.
    alignas(inotify_event) char buf[64 * 1024];
    ssize_t len = ::read(fd_, buf, sizeof buf);
    if (len < 0) {
      if (errno == EAGAIN || errno == EINTR) return out;
      return fail(Error::from_errno(errno, "read inotify events"));
    }
    for (char* p = buf; p < buf + len;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      // Each record is the fixed header followed by `len` bytes of name, which may be padded, so
      // the next record starts after both.
      p += sizeof(inotify_event) + ev->len;
      // An overflow means events were lost, and it is reported with an empty path.
      if (ev->mask & IN_Q_OVERFLOW) {
        out.push_back({WatchEvent::kOverflow, ""});
        continue;
      }
      auto it = by_wd_.find(ev->wd);
      // Events for descriptors no longer in the map, for example after remove_tree, are dropped.
      if (it == by_wd_.end()) continue;
      std::string path = it->second;
      // A name is present when the event concerns an entry inside the watched directory; without
      // one, the event concerns the directory itself.
      if (ev->len > 0) {
        path += '/';
        path.append(ev->name);
      }
      bool removed = ev->mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF);
      out.push_back({removed ? WatchEvent::kRemove : WatchEvent::kChange, path});
      // IN_IGNORED means the kernel has dropped the watch. The event is still reported, as a
      // change of the directory when no removal bit is set, and then both map entries are
      // forgotten.
      if (ev->mask & IN_IGNORED) {
        by_path_.erase(it->second);
        by_wd_.erase(it);
      }
    }
    return out;
  }

  void wake() override {
    // Writing adds to the counter and makes the eventfd readable, which ends a poll waiting in
    // wait().
    uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof one);
  }

 private:
  int fd_;
  int wake_fd_;
  std::map<int, std::string> by_wd_;
  std::map<std::string, int> by_path_;
};

}  // namespace

Result<std::unique_ptr<Watcher>> make_inotify_watcher() {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno, "inotify"));
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    // errno is saved first, because close could overwrite it.
    int e = errno;
    ::close(fd);
    return fail(Error::from_errno(e, "eventfd"));
  }
  return std::unique_ptr<Watcher>(new InotifyWatcher(fd, wake));
}

}  // namespace plim::devserver
