/*
 * Implements the email-code sign-in flow: login_page issues a login token cookie, request_code
 * rate-limits, stores a challenge keyed by that token's digest and queues a delivery job, and
 * check_code matches the code against the challenge and writes a new session through a
 * session-file transaction. The shared State holds the options, the owner set, the in-memory
 * challenges and rate buckets, and a cached copy of the session file that current and renew reuse
 * while sessions_current says the file is unchanged. Map accesses and transactions happen under
 * State::mu. Delivery jobs hold a shared_ptr to State, so they can still withdraw a challenge
 * after the request that queued them has returned.
 */
#include "owner/signin.h"

#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "base/text.h"
#include "html/escape.h"
#include "httpd/cookie.h"
#include "httpd/host.h"
#include "httpd/http_time.h"
#include "httpd/security_headers.h"
#include "owner/delivery_queue.h"

namespace plim::owner {
namespace {

using SysTime = std::chrono::system_clock::time_point;

// The login cookie and the challenge each live 600 seconds, the ten minutes the email promises; a
// rate-limit bucket's window runs 900 seconds from its first use.
constexpr int64_t kLoginSeconds = 600;
constexpr int64_t kChallengeSeconds = 600;
constexpr int64_t kWindowSeconds = 15 * 60;
// These caps bound memory: once either table is full, request_code answers 429 until clean drops
// expired entries.
constexpr size_t kMaxChallenges = 2048;
constexpr size_t kMaxBuckets = 2048;
// A challenge accepts at most five code checks; the fifth check removes it whether or not it
// matched.
constexpr int kMaxAttempts = 5;
// Longer addresses are cleared to the empty string, so every over-long address shares the single
// "email:" rate bucket instead of each getting its own.
constexpr size_t kMaxEmailKeyBytes = 254;
// renew rewrites a session's stored times only when its last_active is at least this many seconds
// old.
constexpr int64_t kRenewAfterSeconds = 60;

constexpr std::string_view kReloadLogin = "Please reload the login page.";
constexpr std::string_view kTryLater = "Please try again later.";
constexpr std::string_view kTooMany = "Too many requests. Please try again in 15 minutes.";
constexpr std::string_view kInvalidCode =
    "That code is invalid or expired. Try again, or request a new code.";
constexpr std::string_view kDeliveryFailed =
    "Admin login email could not be delivered. Check the email provider configuration.";

// One pending code, stored under the digest of the login token; only the code's digest, combined
// with that token, is kept, and attempts counts the checks made against it.
struct Challenge {
  std::string email;
  std::string host;
  Sha256Digest digest{};
  Stamp expires;
  int attempts = 0;
};

// A fixed-window counter: the uses so far and the instant the window ends, after which clean drops
// it and the next use starts a fresh window.
struct Bucket {
  int count = 0;
  Stamp expires;
};

// Hashes the login token followed by the code, so the same six digits give a different digest for
// every browser's token.
Sha256Digest code_digest(std::string_view login_token, std::string_view code) {
  std::string text(login_token);
  text += code;
  return sha256(text);
}

}  // namespace

struct SignIn::State {
  Options options;
  // Owner addresses copied from options.emails; check_code and current require the challenge's or
  // session's address to be in this set, and request_code sends only to them.
  std::set<std::string> allowed;

  std::mutex mu;
  // Keyed by token_digest of the login cookie, so a browser holds at most one challenge at a time.
  std::map<Sha256Digest, Challenge> challenges;  // guarded by mu
  // Keys are "ip:" plus the remote host, "global", and "email:" plus the address.
  std::map<std::string, Bucket> limits;          // guarded by mu
  // The result of the last successful transaction, keyed by the digest of each session token.
  Sessions sessions;                             // guarded by mu
  // Whether `sessions` came from a transaction, the file's stamp it left and the earliest
  // expiry among them (see sessions_current). Guarded by mu.
  bool known = false;
  SessionFileStamp known_stamp;
  Stamp earliest_expiry;

  // Goes through options.now, so a test that replaces the clock controls every expiry here.
  [[nodiscard]] Stamp now() const { return Stamp::from(options.now()); }
  [[nodiscard]] std::string cookie_name(std::string_view base) const {
    // Outside local mode the "__Host-" prefix applies, which browsers accept only with Secure and
    // Path=/, both set by make_cookie when not local.
    return std::string(options.local ? "plim_dev_" : "__Host-plim-") + std::string(base);
  }
  void log(std::string_view line) const {
    if (options.logger) options.logger(line);
  }

  // The cookie `base` when present with a 64-character value.
  [[nodiscard]] std::optional<std::string> read_cookie(const httpd::Request& r,
                                                       std::string_view base) const {
    auto v = r.cookie(cookie_name(base));
    // Missing cookies and any value not exactly kTokenChars long are turned away before they reach
    // a digest lookup or comparison.
    if (!v || v->size() != kTokenChars) return std::nullopt;
    return v;
  }
  [[nodiscard]] httpd::Cookie make_cookie(std::string_view base, std::string_view value,
                                          int64_t max_age) const {
    httpd::Cookie c;
    c.name = cookie_name(base);
    c.value = std::string(value);
    c.path = "/";
    c.http_only = true;
    c.secure = !options.local;
    c.same_site = httpd::SameSite::kStrict;
    c.max_age = max_age;
    // A positive max_age also gets an absolute Expires; otherwise Expires is one second after the
    // epoch, a date long past, so the browser drops the cookie.
    if (max_age > 0) {
      c.expires = std::chrono::time_point_cast<std::chrono::seconds>(options.now()) +
                  std::chrono::seconds(max_age);
    } else {
      c.expires = SysTime{} + std::chrono::seconds(1);
    }
    return c;
  }
  void set_cookie(httpd::ResponseWriter& w, std::string_view base, std::string_view value,
                  int64_t max_age) const {
    httpd::set_cookie(w, make_cookie(base, value, max_age));
  }
  void delete_cookie(httpd::ResponseWriter& w, std::string_view base) const {
    // An empty value with max_age -1 is how cookies are cleared here.
    set_cookie(w, base, "", -1);
  }
  // Widened before multiplying so large day counts cannot overflow int; e.g. the default 30 days
  // gives 2,592,000 seconds.
  [[nodiscard]] int64_t idle_seconds() const { return int64_t{options.session_idle_days} * 86400; }

  // Drops every challenge, session and bucket whose expiry is not after now. Holds mu.
  void clean(const Stamp& now) {
    // An expiry equal to now counts as expired, since only now < expires keeps an entry.
    std::erase_if(challenges, [&](const auto& c) { return !(now < c.second.expires); });
    std::erase_if(sessions, [&](const auto& s) { return !(now < s.second.expires); });
    std::erase_if(limits, [&](const auto& b) { return !(now < b.second.expires); });
  }

  // Takes one use of the fixed window of `key`. Holds mu.
  bool allow(const std::string& key, int limit, const Stamp& now) {
    auto it = limits.find(key);
    if (it == limits.end()) {
      // A new key gets a bucket only while fewer than kMaxBuckets exist; when the table is full,
      // every new key is refused while existing buckets keep counting.
      if (limits.size() >= kMaxBuckets) return false;
      // The window starts at the first use, and later uses do not extend it.
      it = limits.emplace(key, Bucket{0, now.plus_seconds(kWindowSeconds)}).first;
    }
    // E.g. with limit 3 the first three calls return true and count reaches 3; later calls return
    // false until the bucket expires.
    if (it->second.count >= limit) return false;
    ++it->second.count;
    return true;
  }

  // One session transaction; its result becomes `sessions`, and the file's stamp as the
  // transaction left it is kept with it. Holds mu.
  Status transact(const Stamp& now, const SessionChange& change) {
    SessionStorage storage{options.session_path, options.session_idle_days};
    SessionFileStamp after;
    // `after` receives the file's stamp as this transaction left it, which sessions_current later
    // compares against.
    auto result = session_transaction(storage, allowed, now, change, &after);
    if (!result) {
      // Marking the cache unknown makes the next current call transact again instead of relying on
      // the old sessions.
      known = false;
      return fail(result.error());
    }
    sessions = std::move(*result);
    known = true;
    known_stamp = after;
    // Starting at the largest Stamp means an empty session set never forces a reload by expiry;
    // otherwise the smallest expires is kept.
    earliest_expiry = Stamp{std::numeric_limits<int64_t>::max()};
    for (const auto& [digest, session] : sessions) {
      if (session.expires < earliest_expiry) earliest_expiry = session.expires;
    }
    return {};
  }

  // Whether `sessions` is still what the file holds at `now`: the file has the stamp the last
  // transaction left and no session has expired since. A check then needs neither the lock
  // nor a read of the file. Holds mu.
  [[nodiscard]] bool sessions_current(const Stamp& now) const {
    // A failed last transaction or reaching the earliest session expiry forces a fresh transaction
    // even when the file is untouched.
    if (!known || !(now < earliest_expiry)) return false;
    // Only the file's stamp is read, not its contents; a stamp that cannot be read counts as
    // changed.
    auto stamp = stamp_session_file(options.session_path);
    return stamp && *stamp == known_stamp;
  }
};

namespace {

// One code request's job on the delivery queue. Built and enqueued the same way for every
// address; only an owner's job (`send`) renders and sends the email.
struct Delivery {
  // Keeps State alive while the job waits or runs on the queue, even after the SignIn itself is
  // destroyed.
  std::shared_ptr<SignIn::State> state;
  std::string email;
  std::string code;
  std::string host;
  // Lets undelivered find the challenge again and confirm it is still the one this code created.
  std::string login_token;
  // True only for an owner address when a sender is configured.
  bool send = false;
};

// Withdraws the challenge the code of `d` belongs to (a newer code of the same browser
// stays) and logs that the email could not go.
void undelivered(const Delivery& d) {
  {
    std::lock_guard lock(d.state->mu);
    // The challenge is erased only if its digest still matches this job's code; if the browser
    // requested a newer code meanwhile, that newer challenge stays.
    auto it = d.state->challenges.find(token_digest(d.login_token));
    if (it != d.state->challenges.end() &&
        digests_equal(it->second.digest, code_digest(d.login_token, d.code))) {
      d.state->challenges.erase(it);
    }
  }
  // Logged after the lock is released; the message carries no address, token or code.
  d.state->log(kDeliveryFailed);
}

// Runs one job. Every job prepares the same things (the deadline, the email with the site's
// template) so that the worker's load while the answer goes out is the same for both kinds;
// only an owner's job then sends.
void deliver(const Delivery& d) {
  // A ten-second deadline handed to the sender.
  Context ctx = Context::background().with_timeout(std::chrono::seconds(10));
  const Options& o = d.state->options;
  // The built-in bodies come first; a successful site template replaces text and html, while a
  // template error is kept in st and, for an owner, counts as a failed delivery.
  mailer::Message msg = email_message(d.email, d.code, d.host);
  Status st;
  if (o.render_email) {
    auto rendered = o.render_email("sign-in", {{"code", d.code}, {"host", d.host}});
    if (rendered) {
      msg.text = rendered->text;
      msg.html = rendered->html;
    } else {
      st = fail(rendered.error());
    }
  }
  // Jobs for unknown addresses stop here, after the same preparation work.
  if (!d.send) return;
  // Sending happens only when rendering succeeded or no template was configured.
  if (st) st = o.sender->send(ctx, msg);
  if (!st) undelivered(d);
}

}  // namespace

// Host and code are HTML-escaped in the html body only; the text body uses them as given.
mailer::Message email_message(std::string_view to, std::string_view code, std::string_view host) {
  mailer::Message m;
  m.to = std::string(to);
  m.subject = "Your PlimCMS sign-in code";
  m.text = fmt::format(
      "Your sign-in code for {} is:\n\n{}\n\nIt expires in 10 minutes and can only be used "
      "once.\nIf you did not request it, ignore this email.",
      host, code);
  m.html = fmt::format(
      "<div style=\"font-family:Arial,sans-serif;font-size:16px;line-height:1.5\"><p>Your "
      "sign-in code for {} is:</p><p style=\"font-family:monospace;font-size:36px;font-weight:"
      "700;letter-spacing:6px\">{}</p><p>It expires in 10 minutes and can only be used "
      "once.</p><p>If you did not request it, ignore this email.</p></div>",
      html::escape(host), html::escape(code));
  return m;
}

std::string script_source(std::string_view script) {
  // The base64 of the SHA-256 of the exact script text, in the Content-Security-Policy hash-source
  // form; the leading space lets it follow "script-src" directly.
  auto d = sha256(script);
  return " 'sha256-" +
         base64_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())) + "'";
}

void append_trusted_script(httpd::ResponseWriter& w, std::string& body, std::string_view script) {
  std::string source = script_source(script);
  std::string policy(w.headers().get("Content-Security-Policy"));
  // An existing script-src directive gets the hash as its first source, e.g. "script-src 'self'"
  // becomes "script-src 'sha256-X' 'self'"; the 11 replaced characters are "script-src " with its
  // space.
  auto at = policy.find("script-src ");
  if (at != std::string::npos) {
    policy.replace(at, 11, "script-src" + source + " ");
  } else {
    // Without a script-src directive, a new one holding only the hash is appended.
    policy += "; script-src" + source;
  }
  w.headers().set("Content-Security-Policy", policy);
  // The script is written verbatim; it must be byte-identical to the hashed text for the browser
  // to run it.
  body += "<script>";
  body += script;
  body += "</script>";
}

SignIn::SignIn(Options options) : state_(std::make_shared<State>()) {
  // Defaults are filled in before the options move into State: 30 idle days, the system clock and
  // the system random source.
  if (options.session_idle_days == 0) options.session_idle_days = 30;
  if (!options.now) options.now = [] { return std::chrono::system_clock::now(); };
  if (!options.random) options.random = system_random();
  // The owner set is built from the list as given; no normalisation happens here.
  state_->allowed = std::set<std::string>(options.emails.begin(), options.emails.end());
  state_->options = std::move(options);
}

SignIn::~SignIn() = default;

const Options& SignIn::options() const { return state_->options; }
bool SignIn::has_owners() const { return !state_->allowed.empty(); }

bool SignIn::has_session_cookie(const httpd::Request& r) const {
  // Only presence is checked, unlike read_cookie, so a cookie value of any length counts.
  return r.cookie(state_->cookie_name("session")).has_value();
}

httpd::Reply SignIn::login_page() {
  // The same token is the cookie value and the form's csrf field; request_code and check_code
  // require the two to match.
  auto token = make_token(state_->options.random);
  // A random-source failure answers 503 without setting a cookie.
  if (!token) return httpd::error_reply(503, kTryLater);
  httpd::Reply w = page("login", {{"csrf", *token}});
  state_->set_cookie(w, "login", *token, kLoginSeconds);
  return w;
}

httpd::Reply SignIn::request_code(const httpd::Request& r, const httpd::Form& form) {
  State& s = *state_;
  auto login = s.read_cookie(r, "login");
  // constant_time_equal compares the form value with the cookie without revealing where they
  // differ.
  if (!login || !constant_time_equal(form.get("csrf"), *login)) {
    return httpd::error_reply(403, kReloadLogin);
  }
  // Trimming and ASCII lower-casing make the owner check and the email bucket ignore case and
  // surrounding space.
  std::string email = to_lower_ascii(trim_space(form.get("email")));
  if (email.size() > kMaxEmailKeyBytes) email.clear();
  // A code is drawn for every request, owner or not, before the lock is taken.
  auto code = make_code(s.options.random);
  if (!code) return httpd::error_reply(503, kTryLater);
  std::string host = to_lower_ascii(r.host);
  {
    Stamp now = s.now();
    std::lock_guard lock(s.mu);
    s.clean(now);
    // Checks run in order and stop at the first refusal: 10 per remote host, 40 overall and 3 per
    // address in each 15-minute window; buckets checked before a refusal have already been
    // charged.
    if (!s.allow("ip:" + std::string(httpd::host_part(r.remote_addr)), 10, now) ||
        !s.allow("global", 40, now) || !s.allow("email:" + email, 3, now) ||
        s.challenges.size() >= kMaxChallenges) {
      return httpd::error_reply(429, kTooMany);
    }
    // Assignment replaces any earlier challenge of the same login token, resetting attempts to 0
    // so the older code stops working.
    s.challenges[token_digest(*login)] =
        Challenge{email, host, code_digest(*login, *code), now.plus_seconds(kChallengeSeconds), 0};
  }
  // Owner or not, the same job goes to the queue; an unknown address's job sends nothing.
  const bool send = s.allowed.contains(email) && s.options.sender != nullptr;
  auto job = std::make_shared<const Delivery>(
      Delivery{state_, std::move(email), std::move(*code), std::move(host), *login, send});
  // If the queue refuses the job, an owner's challenge is withdrawn at once and the failure
  // logged; either way the visitor gets the same verify page.
  if (!delivery_queue().enqueue([job] { deliver(*job); }) && job->send) undelivered(*job);
  return page("verify", {{"csrf", *login}});
}

httpd::Reply SignIn::check_code(const httpd::Request& r, const httpd::Form& form) {
  State& s = *state_;
  auto login = s.read_cookie(r, "login");
  if (!login || !constant_time_equal(form.get("csrf"), *login)) {
    return httpd::error_reply(403, kReloadLogin);
  }
  // Both tokens are drawn before the lock, even when the code turns out wrong.
  auto session_token = make_token(s.options.random);
  auto csrf_token = make_token(s.options.random);
  if (!session_token || !csrf_token) return httpd::error_reply(503, kTryLater);
  std::string host = to_lower_ascii(r.host);
  bool accepted = false;
  Status stored;
  {
    Stamp now = s.now();
    std::lock_guard lock(s.mu);
    s.clean(now);
    // Without a challenge for this token, e.g. after expiry or five checks, accepted stays false
    // and stored stays a default Status, so the answer is the 401 verify page.
    auto it = s.challenges.find(token_digest(*login));
    if (it != s.challenges.end()) {
      Challenge& c = it->second;
      bool digest_ok = digests_equal(code_digest(*login, form.get("code")), c.digest);
      // All four must hold: the host the code was requested from, fewer than five earlier checks,
      // an address still in the owner set and a matching digest.
      accepted =
          c.host == host && c.attempts < kMaxAttempts && s.allowed.contains(c.email) && digest_ok;
      ++c.attempts;
      // Copied before a possible erase, which destroys c.
      std::string email = c.email;
      // Every check counts, accepted or not; e.g. the fifth check raises attempts to 5, and the
      // challenge is erased even when that code was wrong.
      if (c.attempts > kMaxAttempts - 1 || accepted) s.challenges.erase(it);
      if (accepted) {
        // A session cookie already in the browser is removed in the same transaction, so signing
        // in again replaces that session instead of adding a second.
        auto old = s.read_cookie(r, "session");
        // The new session keeps csrf_token as its anti-forgery value and expires idle_seconds from
        // now.
        Session session{email, host, *csrf_token, now, now.plus_seconds(s.idle_seconds())};
        stored = s.transact(now, [&](Sessions& sessions) -> Status {
          if (old) sessions.erase(token_digest(*old));
          // Refusing at kMaxSessions fails the whole transaction, and check_code then answers 503
          // through session_error.
          if (sessions.size() >= kMaxSessions) return fail("too many sessions");
          // Stored under the digest; the plain session token goes only into the cookie.
          sessions[token_digest(*session_token)] = session;
          return {};
        });
      }
    }
  }
  // A storage failure, possible only after an accepted code, takes precedence over the code
  // result.
  if (!stored) return session_error(stored.error());
  if (!accepted) {
    return page("verify", {{"csrf", *login}, {"message", std::string(kInvalidCode)}}, 401);
  }
  httpd::Reply w;
  // The cookie lives as long as the idle period; the login cookie is cleared because its challenge
  // is gone.
  s.set_cookie(w, "session", *session_token, s.idle_seconds());
  s.delete_cookie(w, "login");
  // A 303 makes the browser follow with a GET.
  httpd::redirect(r, w, "/", 303);
  return w;
}

Result<std::optional<Session>> SignIn::current(const httpd::Request& r) {
  State& s = *state_;
  // A missing or malformed cookie still lets the cache refresh below before nullopt is returned.
  auto token = s.read_cookie(r, "session");
  Stamp now = s.now();
  std::lock_guard lock(s.mu);
  s.clean(now);
  // The file is read through a transaction only when the cache is unknown, past its earliest
  // expiry, or the file's stamp changed.
  if (!s.sessions_current(now)) {
    // A null change makes this a refresh only; its failure is the only error this method returns.
    if (auto st = s.transact(now, nullptr); !st) return fail(st.error());
  }
  if (!token) return std::optional<Session>();
  auto it = s.sessions.find(token_digest(*token));
  // Sessions stay bound to the host they were created on, and a session whose address left the
  // owner list no longer counts.
  if (it == s.sessions.end() || it->second.host != to_lower_ascii(r.host) ||
      !s.allowed.contains(it->second.email)) {
    return std::optional<Session>();
  }
  return std::optional<Session>(it->second);
}

Result<httpd::Cookie> SignIn::renew(const httpd::Request& r) {
  State& s = *state_;
  auto token = s.read_cookie(r, "session");
  std::string host = to_lower_ascii(r.host);
  Status st;
  {
    Stamp now = s.now();
    std::lock_guard lock(s.mu);
    // A session renewed within the last minute in a file nobody changed since: nothing to
    // write, so no transaction either.
    if (token && s.sessions_current(now)) {
      auto it = s.sessions.find(token_digest(*token));
      // A host mismatch or an older last_active falls through to the transaction.
      if (it != s.sessions.end() && it->second.host == host &&
          now < it->second.last_active.plus_seconds(kRenewAfterSeconds)) {
        return s.make_cookie("session", *token, s.idle_seconds());
      }
    }
    // The transaction looks the session up in what the file holds, not in the cache.
    st = s.transact(now, [&](Sessions& sessions) -> Status {
      // A request without a session cookie fails here, so the dereference of token after a
      // successful transaction always has a value.
      auto it = token ? sessions.find(token_digest(*token)) : sessions.end();
      if (it == sessions.end() || it->second.host != host) {
        return fail("session no longer active");
      }
      // A session renewed within the last minute keeps its stored times, so a burst of page
      // views rewrites the file once, not once per view.
      if (now < it->second.last_active.plus_seconds(kRenewAfterSeconds)) return {};
      it->second.last_active = now;
      it->second.expires = now.plus_seconds(s.idle_seconds());
      return {};
    });
  }
  if (!st) return fail(st.error());
  // The cookie gets a full idle period again even when the stored times were left unchanged.
  return s.make_cookie("session", *token, s.idle_seconds());
}

httpd::Reply SignIn::sign_out(const httpd::Request& r) {
  State& s = *state_;
  // Sign-out deletes the cookie and redirects even with no or an unknown session cookie; only a
  // storage failure changes the answer.
  auto token = s.read_cookie(r, "session");
  Status st;
  {
    Stamp now = s.now();
    std::lock_guard lock(s.mu);
    // The transaction runs even without a token, with a change that then does nothing.
    st = s.transact(now, [&](Sessions& sessions) -> Status {
      if (token) sessions.erase(token_digest(*token));
      return {};
    });
  }
  if (!st) return session_error(st.error());
  httpd::Reply w;
  s.delete_cookie(w, "session");
  httpd::redirect(r, w, "/admin", 303);
  return w;
}

httpd::Reply SignIn::session_error(const Error& err) {
  // Only the error's message goes to the log; the visitor sees a generic 503.
  state_->log(fmt::format("Admin session storage unavailable: {}", err.message()));
  return httpd::error_reply(503, "Sign-in is temporarily unavailable. Please try again shortly.");
}

httpd::Reply SignIn::page(std::string_view name, PageValues values, int status) {
  const Options& o = state_->options;
  // Without a renderer every page answers 500, including the verify page after a code request that
  // has already queued its email.
  if (!o.render) return httpd::error_reply(500, "Admin pages are not configured.");
  // Every key the templates expect exists, empty unless the caller gave it; try_emplace leaves
  // given values alone.
  for (const char* key : {"name", "email", "csrf", "version", "message", "instructions", "draft"}) {
    values.try_emplace(key);
  }
  // name is always overwritten with the site name, whatever the caller passed.
  values["name"] = o.name;
  auto html = o.render(name, values);
  if (!html) {
    state_->log(fmt::format("Admin page could not be rendered: {}", html.error().message()));
    return httpd::error_reply(
        500, "Could not show this page. Ask your developer to check the admin templates.");
  }
  httpd::Reply w;
  // The security headers come first because append_trusted_script edits the
  // Content-Security-Policy they set.
  httpd::set_security_headers(w.headers(), httpd::HeaderSet::kAdminPage);
  std::string body = std::move(*html);
  if (name == "verify") append_trusted_script(w, body, code_entry_script());
  // The live-reload script is added only in local mode and only when non-empty, and it also needs
  // connect-src 'self'.
  if (o.local && o.reload_script) {
    std::string reload = o.reload_script();
    if (!reload.empty()) {
      append_trusted_script(w, body, reload);
      w.headers().set(
          "Content-Security-Policy",
          std::string(w.headers().get("Content-Security-Policy")) + "; connect-src 'self'");
    }
  }
  httpd::write_html(w, status, body);
  return w;
}

Status SignIn::prune_sessions(const Options& options) {
  // A temporary handler gives the transaction the same defaults (idle days, clock) a real SignIn
  // would use, and is discarded afterwards.
  SignIn handler(options);
  State& s = *handler.state_;
  Stamp now = s.now();
  std::lock_guard lock(s.mu);
  return s.transact(now, nullptr);
}

void wait_for_deliveries(std::chrono::steady_clock::duration limit) {
  delivery_queue().wait_idle(limit);
}

}  // namespace plim::owner
