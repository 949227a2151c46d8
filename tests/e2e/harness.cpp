/*
 * Starts the rvl binary as a child process and gives tests the clients, pages and servers to
 * exercise it over the loopback. The RvlProcess constructor builds arguments and environment,
 * spawns rvl with both output streams on one pipe and hands the read end to a thread. That thread
 * fills output_ under mu_ and signals cv_, on which waitForLog() sleeps. The child is reaped in
 * waitExit() alone, and status_ keeps the result for stop() and running(); neither pid_ nor
 * status_ is locked, so calls that end or query the process belong on one thread. Ordinary
 * requests go through perform() and libcurl, unusual ones through RawConnection.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>

#include "support/eventually.h"

extern char** environ;

namespace rvl::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Returns a connected blocking socket that the caller must close, or -1 with nothing left open.
// Binding to `from` leaves the local port at 0, so the kernel picks one and only the source
// address is fixed.
int connectLocal(std::uint16_t port, const char* from = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// libcurl calls this once per chunk, so the body is built by appending. Returning anything but the
// chunk's full size would make libcurl abort the transfer.
std::size_t onBody(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Gets one header line per call, the status line and the closing blank line included.
// "Content-Type: text/html\r\n" is stored as "content-type" -> "text/html"; the blank line has no
// colon and is skipped. When redirects are followed, the clearing also leaves just the last
// response's headers.
std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* out) {
  std::string_view line(data, size * n);
  auto& headers = *static_cast<std::map<std::string, std::string>*>(out);
  if (line.starts_with("HTTP/")) headers.clear();  // a new response (after 100 Continue)
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    headers[name] = std::string(value);
  }
  return size * n;
}

// Shared by httpGet and httpPost: a null postBody means GET, while an empty one is still a POST
// with length 0.
HttpResult perform(const std::string& url, const std::string* postBody,
                   const std::string& contentType, const HttpOptions& options) {
  // A static local runs the global setup once, before the first handle is created, even when
  // several threads get here together.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  HttpResult result;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Ignores proxy settings inherited from the environment, so requests reach the loopback server
  // directly.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);  // send paths exactly as the test wrote them
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
  if (options.http10) curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  // The "host!" prefix makes libcurl take the value as an address, not as an interface name. The
  // temporary string may die here because libcurl copies string options.
  if (!options.from.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, ("host!" + options.from).c_str());
  if (postBody != nullptr) {
    // Unlike other string options, POSTFIELDS is not copied, so postBody must live until the
    // transfer is over. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
  }
  for (const std::string& header : options.headers) headers = curl_slist_append(headers, header.c_str());
  // libcurl keeps just the pointer to this list, so it is freed after curl_easy_perform().
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(curl);
  // Any complete HTTP answer counts as success here: a 500 sets status to 500 and leaves error
  // empty. On a transport failure status stays 0.
  if (rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  } else {
    result.error = curl_easy_strerror(rc);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

enum class Received { data, timeout, closed };

// Waits until `deadline` for bytes on `fd` and appends what arrives to `out`.
Received receiveBefore(int fd, Clock::time_point deadline, std::string& out) {
  // The cast drops fractions, so 0.6 ms left becomes 0 and counts as a timeout. The check below
  // also keeps a negative value from poll(), which would wait without limit.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return Received::timeout;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return Received::timeout;
  char buf[8192];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  // Zero is an orderly close and a negative value an error such as a reset; callers see both as
  // closed.
  if (n <= 0) return Received::closed;
  out.append(buf, static_cast<std::size_t>(n));
  return Received::data;
}

}  // namespace

// Binding to port 0 lets the kernel choose, and getsockname() then overwrites addr with the
// choice. The socket is closed before returning so that the server under test can bind the port.
std::uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

HttpResult httpGet(const std::string& url, const HttpOptions& options) {
  return perform(url, nullptr, "", options);
}

HttpResult httpPost(const std::string& url, const std::string& body, const std::string& contentType,
                    const HttpOptions& options) {
  return perform(url, &body, contentType, options);
}

// ---- Raw connections ----

RawConnection::RawConnection(std::uint16_t port) : fd_(connectLocal(port)) {}

RawConnection::RawConnection(std::uint16_t port, const char* from) : fd_(connectLocal(port, from)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// The kernel may accept only part of the data, so the loop sends the rest until nothing is left.
// MSG_NOSIGNAL turns a write to a closed peer into a false return instead of a SIGPIPE that would
// end the test program.
bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string RawConnection::readAll(std::chrono::milliseconds timeout, bool* closed) {
  std::string out = std::move(pending_);
  pending_.clear();
  // One deadline covers all the reads, so a peer that trickles bytes cannot extend the wait.
  auto deadline = Clock::now() + timeout;
  Received r;
  do {
    r = receiveBefore(fd_, deadline, out);
  } while (r == Received::data);
  if (closed) *closed = r == Received::closed;
  return out;
}

std::string RawConnection::readUntil(std::string_view marker, std::chrono::milliseconds timeout) {
  std::string out = std::move(pending_);
  pending_.clear();
  auto deadline = Clock::now() + timeout;
  // Searches all the text gathered so far, so a marker split over two reads is still found. The
  // result may run past the marker, as whole chunks are appended, or lack it after a timeout or
  // close; callers must check.
  while (out.find(marker) == std::string::npos) {
    if (receiveBefore(fd_, deadline, out) != Received::data) break;
  }
  return out;
}

std::string rawExchange(std::uint16_t port, std::string_view request,
                        std::chrono::milliseconds timeout) {
  RawConnection c(port);
  // A failed connect or send gives an empty string, the same as a server that closes without a
  // word.
  if (!c.connected() || !c.send(request)) return {};
  return c.readAll(timeout);
}

// ---- The rvl process ----

RvlProcess::RvlProcess(RvlOptions options) {
  // port_ is set even when listenFlag is false, since url() and waitReady() use it; the test must
  // then make rvl listen there by other means.
  port_ = options.port != 0 ? options.port : freePort();
  workDir_ = options.workDir;
  if (workDir_.empty()) {
    std::random_device rd;
    // The process id and a random number keep the folders of test programs running side by side
    // apart. Only a folder made here is deleted by the destructor.
    workDir_ = std::filesystem::temp_directory_path() /
               ("rvl-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(workDir_);
    ownWorkDir_ = true;
  }

  std::vector<std::string> args = {RVL_BINARY};
  if (options.listenFlag) {
    args.insert(args.end(), {"-l", "127.0.0.1:" + std::to_string(port_)});
  }
  args.push_back("-ua=");
  args.push_back("-se=http://127.0.0.1:9/search?q=");  // a search never leaves the machine
  args.push_back("-block=none");  // the fixture sites live on the loopback; a test may say otherwise
  args.insert(args.end(), options.args.begin(), options.args.end());

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry = *e;
    std::string_view name = entry.substr(0, entry.find('='));
    // An inherited PORT is dropped even when the test sets none, so "PORT=8080" in the developer's
    // shell has no effect. Whole names are compared, so "PORTAL" stays.
    bool replaced = name == "PORT" || std::ranges::any_of(options.env, [&](const auto& kv) {
                      return kv.first == name;
                    });
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);

  int pipeFds[2];
  // Both ends close on exec, but the copies made by dup2 on descriptors 1 and 2 do not, so rvl
  // keeps just those two.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  // Changes the directory in the child alone; the test program's own stays as it was.
  posix_spawn_file_actions_addchdir_np(&actions, workDir_.c_str());
  // These pointers refer into args and env, which must not change until posix_spawn() returns.
  // Both arrays end with a null pointer.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int rc = posix_spawn(&pid_, RVL_BINARY, &actions, nullptr, argv.data(), envp.data());
  // The parent's write end is closed as well: the reader sees end of file only once no process
  // holds one.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // Without a child there is no reader thread, so outputClosed_ is set here to keep waitForLog()
  // from sitting out its timeout.
  if (rc != 0) {
    pid_ = -1;
    ::close(pipeFds[0]);
    outputClosed_ = true;
    return;
  }
  // Reading starts before the wait for readiness; otherwise a full pipe could block rvl during
  // startup. The thread owns the descriptor and closes it.
  reader_ = std::thread([this, fd = pipeFds[0]] { readOutput(fd); });
  if (options.waitReady) waitReady();
}

RvlProcess::~RvlProcess() {
  // A graceful stop lets rvl stop its browser; a killed rvl would leave the browser running.
  if (pid_ > 0 && !status_) stop(10s);
  // Must precede the join: the reader checks this flag at least every 100 ms while the pipe is
  // silent. The folder goes last, after rvl has been stopped.
  stopReading_ = true;
  if (reader_.joinable()) reader_.join();
  if (ownWorkDir_) {
    std::error_code ignored;
    std::filesystem::remove_all(workDir_, ignored);
  }
}

void RvlProcess::readOutput(int fd) {
  // Polls so that the destructor can end it even when a child of rvl still holds the pipe.
  char buf[4096];
  while (!stopReading_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) == 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    std::lock_guard lock(mu_);
    output_.append(buf, static_cast<std::size_t>(n));
    cv_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mu_);
  // Set under the lock on the way out, so a waiter wakes and gives up when no more text can come.
  outputClosed_ = true;
  cv_.notify_all();
}

std::string RvlProcess::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string RvlProcess::log(std::size_t from) const {
  std::lock_guard lock(mu_);
  // The check is needed because substr() throws when `from` lies beyond the end.
  return from < output_.size() ? output_.substr(from) : std::string();
}

std::size_t RvlProcess::logSize() const {
  std::lock_guard lock(mu_);
  return output_.size();
}

bool RvlProcess::waitForLog(std::string_view text, std::chrono::milliseconds timeout, std::size_t from) const {
  std::unique_lock lock(mu_);
  auto found = [&] { return from <= output_.size() && output_.find(text, from) != std::string::npos; };
  // The wait also ends when the output closes, so found() is asked again to tell the two outcomes
  // apart.
  return cv_.wait_for(lock, timeout, [&] { return found() || outputClosed_; }) && found();
}

bool RvlProcess::waitReady(std::chrono::milliseconds timeout) const {
  bool accepts = false;
  // The lambda returns true both for a connection and for an ended process, so `accepts` records
  // which it was. Each successful probe is a real connection that rvl sees open and close.
  rvl::testing::eventually([&] {
    int fd = connectLocal(port_);
    if (fd >= 0) {
      ::close(fd);
      accepts = true;
      return true;
    }
    std::lock_guard lock(mu_);
    return outputClosed_;  // it ended: no use waiting
  }, timeout);
  return accepts;
}

bool RvlProcess::running() {
  if (pid_ <= 0 || status_) return false;
  // This can reap the child and fill status_, so running() is not const.
  return !waitExit(0ms);
}

std::optional<int> RvlProcess::waitExit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls answer from status_.
  if (status_ || pid_ <= 0) return status_;
  rvl::testing::eventually([&] {
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
    // Exit code 1 gives 1; death by SIGKILL, signal 9, gives 128 + 9 = 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
  }, timeout);
  return status_;
}

int RvlProcess::stop(std::chrono::milliseconds timeout) {
  // Once status_ is set the child has been reaped and its pid may belong to another process, so no
  // signal is sent.
  if (pid_ > 0 && !status_) ::kill(pid_, SIGTERM);
  auto status = waitExit(timeout);
  if (!status) {
    ::kill(pid_, SIGKILL);
    // Reaps the killed child and records its status, but the caller gets -1, which marks a stop
    // that SIGTERM did not achieve in time.
    status = waitExit(10s);
    return -1;
  }
  return *status;
}

void answerHtml(http::ResponseWriter& w, std::string_view html) {
  w.setHeader("Content-Type", "text/html");
  w.write(html);
}

void serveClickPages(FixtureSite& site) {
  site.handle("/link.html", [](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, R"(<html><body style="margin:0">
<a href="/target.html" style="position:absolute;left:0;top:0;width:400px;height:200px;
display:block;background:#000099"></a></body></html>)");
  });
  site.handle("/target.html", [](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, "<html><body style=\"background:#ffff00\">target</body></html>");
  });
}

// The query is appended as it stands, so the caller must escape it where needed. Without a match
// the answer is still in res and the other fields keep their defaults.
MapPage requestPage(const RvlProcess& rvl, const std::string& query, const HttpOptions& options) {
  MapPage p;
  p.res = httpGet(rvl.url("/?" + query), options);
  // Compiled once for all calls. Attribute order, case and spacing must match exactly, and the ids
  // are 22 characters from an alphabet without 0, 1, I, O and l.
  static const std::regex link(
      R"re(<INPUT TYPE="IMAGE" NAME="(/map/[2-9A-HJ-NP-Za-km-z]{22}\.map)" SRC="(/img/[2-9A-HJ-NP-Za-km-z]{22}\.\w+)" WIDTH="(\d+)" HEIGHT="(\d+)")re");
  // The match points into p.res.body, which must stay unchanged until the groups are copied out.
  std::smatch m;
  if (std::regex_search(p.res.body, m, link)) {
    p.mapPath = m[1];
    p.imgPath = m[2];
    p.width = std::stoi(m[3]);
    p.height = std::stoi(m[4]);
  }
  return p;
}

SilentServer::SilentServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // listen() without any accept() is what makes the server silent: the kernel completes
  // connections, and nobody reads or answers. port_ stays 0 if a step fails.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 64) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port_ = ntohs(a.sin_port);
  }
}

SilentServer::~SilentServer() { ::close(fd_); }

pid_t browserOf(const RvlProcess& rvl) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    // Only all-digit entries of /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      std::ifstream in(e.path() / "stat");
      stat.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
      continue;  // the process ended while it was read (other tests start and stop processes)
    }
    // The command name stands in parentheses and may itself hold spaces or ')', so parsing starts
    // after the last one. From "812 (a) b) S 640" the rest " S 640" gives state S and parent 640.
    // A process that is already gone leaves the text empty and is skipped.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == rvl.pid())
      return static_cast<pid_t>(std::stoi(name));
  }
  return -1;
}

}  // namespace rvl::e2e
