/*
 * Resets the working site folder in place. It checks the folder, takes the development lock,
 * builds a clean site in a staging folder, asks for confirmation, and only then swaps the
 * contents. The swap is a series of renames recorded as moves: first the old entries (except .git)
 * go into a backup folder, then the fresh entries go into the site, so a failure can be undone in
 * reverse. Staging and backup sit in the site's parent, so every rename stays on one file system.
 * The move operation comes from ResetOptions, so tests can inject failures.
 */
#include "cli/reset.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "base/text.h"
#include "cli/new_site.h"
#include "fsafe/lock.h"

namespace plim::cli {
namespace {

namespace fs = std::filesystem;

// Removes the staging folder on every way out of the command.
class StagingFolder {
 public:
  explicit StagingFolder(std::string path) : path_(std::move(path)) {}
  // Removal errors go into the error code because a destructor cannot report them. Copying is
  // deleted so the folder is removed exactly once.
  ~StagingFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Move {
  std::string from;
  std::string to;
};

// rename fails with EXDEV when the two paths are on different file systems, which is why staging
// and backup are made beside the site.
Status system_move(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return fail(Error::from_errno(errno, fmt::format("rename {} {}", from, to)));
  return {};
}

// A private folder beside `folder` named prefix + random characters (mode 0700).
Result<std::string> make_temp_dir(const std::string& parent, const std::string& prefix) {
  // mkdtemp replaces the ten trailing X characters in the buffer in place, so tmpl ends up holding
  // the created path; the folder gets mode 0700.
  std::string tmpl = (fs::path(parent) / (prefix + "XXXXXXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) return fail(Error::from_errno(errno, "mkdir " + tmpl));
  return tmpl;
}

// The names in `dir`, sorted, without "." and "..".
Result<std::vector<std::string>> entries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return fail(Error::from_errno(errno, "open " + dir));
  std::vector<std::string> names;
  // readdir returns null both at the end and on error, so errno is cleared first and read right
  // after the loop to tell the two apart.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int read_errno = errno;
  ::closedir(d);
  if (read_errno != 0) return fail(Error::from_errno(read_errno, "read " + dir));
  // Sorting makes the move order, and so the undo order, the same on every run.
  std::sort(names.begin(), names.end());
  return names;
}

bool same_path(const std::string& a, const char* b) {
  if (b == nullptr || *b == '\0') return false;
  std::error_code ec;
  // The lexical comparison catches spellings that differ only by . or .. segments. equivalent then
  // catches the same folder reached through links, and gives false when either path cannot be
  // checked.
  if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) return true;
  return fs::equivalent(a, b, ec);
}

// The checks that must hold before anything is built or asked.
Status check_site_folder(const std::string& folder) {
  // A folder equal to its own root path, such as "/", is refused before any other check.
  if (fs::path(folder) == fs::path(folder).root_path())
    return fail("run plim reset from a site folder");
  // An unset or empty HOME never matches, so this check then passes.
  if (same_path(folder, std::getenv("HOME"))) return fail("refusing to reset your home folder");
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail("site folder must be a real directory");
  // lstat does not follow links, so a `site` that is a symbolic link fails here even if it points
  // to a directory.
  if (::lstat((folder + "/site").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail("site must be a real directory, not a link");
  }
  for (const char* name : {"/.plim.config.json", "/site/main.layout.html", "/site/index.html"}) {
    if (::lstat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return fail("run plim reset from a site with config, layout and index files");
    }
  }
  // A missing .git (ENOENT) is fine. A .git that is a file, as in a linked worktree, is refused,
  // and any other lstat error stops the reset.
  if (::lstat((folder + "/.git").c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      return fail("reset does not support Git worktrees or linked Git directories");
  } else if (errno != ENOENT) {
    return fail(Error::from_errno(errno, "lstat .git"));
  }
  return {};
}

// Reads the answer to the confirmation question: true only for "y" or "yes" in any case.
Result<bool> confirmed(std::istream& in) {
  std::string line;
  // End of input fails getline without setting bad, so it leaves an empty answer, which counts as
  // no; only a stream error is a failure.
  if (!std::getline(in, line)) {
    if (in.bad()) return fail("read answer: input error");
    line.clear();
  }
  std::string answer = to_lower_ascii(trim_space(line));
  return answer == "y" || answer == "yes";
}

// Moves every entry of `from_dir` (except `keep`) into `to_dir`, recording each completed
// move in `done`. Stops at the first failure.
Status move_entries(const ResetOptions& opts, const std::string& from_dir,
                    const std::string& to_dir, std::string_view keep, std::vector<Move>& done) {
  auto names = entries(from_dir);
  if (!names) return fail(names.error());
  for (const auto& name : *names) {
    // An empty `keep` skips nothing, since directory entries never have empty names.
    if (name == keep) continue;
    Move m{from_dir + "/" + name, to_dir + "/" + name};
    if (auto st = opts.move(m.from, m.to); !st) return st;
    // Recorded only after the move succeeds, so undo never reverses a move that did not happen.
    done.push_back(std::move(m));
  }
  return {};
}

// Undoes the completed moves in reverse order; returns the last undo error, if any.
std::optional<Error> undo(const ResetOptions& opts, const std::vector<Move>& done) {
  std::optional<Error> last;
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    // Keeps going after a failed undo so as many entries as possible return; only the last error
    // is kept.
    if (auto st = opts.move(it->to, it->from); !st) last = st.error();
  }
  return last;
}

Status reset_site(const Context& ctx, std::istream& in, std::ostream& out,
                  const ResetOptions& opts) {
  std::error_code ec;
  // lexically_normal leaves a trailing slash after the final dot, e.g. "/srv/blog/." becomes
  // "/srv/blog/", so the loop below trims it. Otherwise parent_path would give "/srv/blog" and the
  // staging folder would land inside the site. The root "/" keeps its single slash.
  std::string folder = fs::absolute(".", ec).lexically_normal().string();
  if (ec) return fail(Error::from_errno(ec.value(), "working folder"));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (auto st = check_site_folder(folder); !st) return st;

  // The lock lives in `lock` until the function returns, covering the build, the question and the
  // moves.
  auto lock = fsafe::lock_development(folder);
  if (!lock) return fail(lock.error());

  std::string parent = fs::path(folder).parent_path().string();
  auto stage_path = make_temp_dir(parent, ".plim-reset-stage-");
  if (!stage_path) return fail(stage_path.error());
  StagingFolder stage(*stage_path);
  std::string fresh = stage.path() + "/fresh";
  // The clean site is built before the question, so if the build fails the site is untouched and
  // nothing is asked.
  if (auto st = create_site(fresh, false); !st) return st;

  fmt::print(out,
             "\nStart fresh in {}?\nThis replaces all local files and settings except Git "
             "history.\nYour old files will "
             "be kept in a private folder beside this site.\nThe remote site is not "
             "changed.\n\nReset this site? [y/N]: ",
             folder);
  // Flushed so the question shows before the answer is read.
  out.flush();
  auto yes = confirmed(in);
  if (!yes) return fail(yes.error());
  if (!*yes) {
    fmt::print(out, "Kept your site unchanged.\n");
    return {};
  }
  // A context that ended while waiting for the answer stops here, before any file moves.
  if (auto e = ctx.err()) return fail(*e);

  // Made only after a yes. Its path is printed and flushed before any move, so it is known even if
  // the process stops partway.
  auto backup = make_temp_dir(parent, ".plim-reset-backup-");
  if (!backup) return fail(backup.error());
  fmt::print(out, "\nRecovery copy: {}\n", *backup);
  out.flush();

  std::vector<Move> done;
  // The old entries leave first so the fresh names cannot collide with them. Both calls append to
  // one list, so undo returns the fresh entries to staging before restoring the old ones.
  Status moved = move_entries(opts, folder, *backup, ".git", done);
  if (moved) moved = move_entries(opts, fresh, folder, "", done);
  if (!moved) {
    // When undo also fails, the message names both errors and the backup path, because entries may
    // now be split between the site and the backup.
    if (auto undo_err = undo(opts, done)) {
      return fail(
          fmt::format("reset stopped: {}; recovery needs attention: {}; old files remain at {}",
                      moved.error().message(), undo_err->message(), *backup));
    }
    return fail(
        wrap_as(moved.error(), "reset stopped and old files restored: " + moved.error().message()));
  }
  fmt::print(out,
             "Your site is reset. Run plim dev to get started.\nGit history was kept. No commit or "
             "deployment was made.\n");
  return {};
}

}  // namespace

Status reset(const Context& ctx, std::istream& in, std::ostream& out, const ResetOptions& opts) {
  ResetOptions o = opts;
  // An empty function means the system rename.
  if (!o.move) o.move = system_move;
  return reset_site(ctx, in, out, o);
}

int run_reset(const Context& ctx, std::istream& in, std::ostream& out, std::ostream& err) {
  return run_reset(ctx, in, out, err, ResetOptions{});
}

int run_reset(const Context& ctx, std::istream& in, std::ostream& out, std::ostream& err,
              const ResetOptions& opts) {
  if (auto st = reset(ctx, in, out, opts); !st) {
    // Flushes the prompt and progress text before the failure line on err, so they keep their
    // order when both streams reach one terminal.
    out.flush();
    fmt::print(err, "plim: {}\n", st.error().message());
    return 1;
  }
  return 0;
}

}  // namespace plim::cli
