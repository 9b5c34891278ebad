#pragma once
// One HTTP request and its reply, over the system's HTTP client: libcurl on
// Linux and macOS, WinHTTP (with the user's proxy settings) on Windows.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace velto {

// GET, or POST of body; each header a whole "Name: value" line. Redirects are
// followed within http and https only (at most 10), and an Authorization
// header never goes to another host than the first.
struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;
  std::string body;
  bool post = false;
  bool followRedirects = true;
  std::chrono::milliseconds timeLimit{20'000};  // connecting, sending and reading together
  size_t bodyLimit = 0;                         // the most of the body kept
};

struct HttpReply {
  bool arrived = false;  // a final reply's headers came back; otherwise error says why
  long status = 0;
  std::string body;      // at most bodyLimit bytes
  bool cut = false;      // the body went on past bodyLimit
  bool timedOut = false;  // the time ran out (before or during the reply)
  bool headerTooLarge = false;  // a header line longer than the client holds
  std::string error;     // why the transfer failed, in the user's words
  std::string location;  // where a redirect that was not followed points (absolute), else ""
};

HttpReply httpSend(const HttpRequest& request);

// "20 秒"; a limit of less than a second (only tests set one) keeps its fraction.
std::string secondsText(std::chrono::milliseconds limit);

// The reason given when nothing at all came back in time.
std::string noAnswerText(std::chrono::milliseconds limit);

inline constexpr const char* kHeaderTooLarge = "中转站回复的头部过大（上限 100 KiB）";

}  // namespace velto
