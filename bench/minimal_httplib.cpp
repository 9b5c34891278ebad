// The floor for start-up and idle memory: a server on the same HTTP library
// (cpp-httplib) that answers GET / with one small page, and nothing else.
//   minimal_httplib PORT
#include <httplib.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>minimal</title><p>ok</p>", "text/html; charset=utf-8");
  });
  return server.listen("127.0.0.1", std::stoi(argv[1])) ? 0 : 1;
}
