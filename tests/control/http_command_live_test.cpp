// The page's CGI requests (SendHttpRequest, GetHttpReqStatus,
// GetHTTPResponse) from velo-host against lighttpd on port 80 inside a
// network namespace: Digest and Basic, one kept connection, a new one for
// another host, a wrong password, a camera that does not answer and one that
// never stops answering.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/peers/cgi_camera.h"

namespace velo::test {
namespace {

// The page's helpers: send, then poll the status (bounded) and print it with
// the response.
constexpr char kPagePrelude[] =
    "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
    "function send(tag, host, path, user, pass, budget) {\n"
    "  var accepted = cam.SendHttpRequest(host, path, user, pass, budget);\n"
    "  var first = cam.GetHttpReqStatus();\n"
    "  var s = 0;\n"
    "  for (var i = 0; i < 300 && s === 0; i++) { sleep(50); s = cam.GetHttpReqStatus(); }\n"
    "  var r = {}; cam.GetHTTPResponse(r);\n"
    "  var body = r.value.indexOf('answer to') >= 0 ? r.value.substr(r.value.indexOf('answer to')) : '';\n"
    "  print(tag + ' accepted=' + accepted + ' first=' + first + ' status=' + s + ' length=' + r.value.length +\n"
    "        ' body=' + body.replace(/\\n/g, '|'));\n"
    "}\n";

std::string LineOf(const std::string& output, const std::string& tag) {
  const size_t at = output.find(tag + " accepted=");
  if (at == std::string::npos) return "(no line for " + tag + ")";
  return output.substr(at, output.find('\n', at) - at);
}

// The REMOTE_PORT (the connection) and SERVER_ADDR of the served request
// whose URI contains `query`.
std::string ConnectionOf(const std::vector<std::string>& lines, const std::string& query) {
  for (const std::string& line : lines) {
    if (line.find(query) != std::string::npos) return line.substr(0, line.find(" GET "));
  }
  return "(not served: " + query + ")";
}

TEST(HttpCommandLiveTest, PageRequestsGetStatusAndResponseOverOneKeptConnection) {
  CgiCamera camera("httpcmd");
  if (!camera.Problem().empty()) GTEST_SKIP() << camera.Problem();
  const std::string u = CgiCamera::kUser;
  const std::string p = CgiCamera::kPassword;
  const std::string page =
      std::string(kPagePrelude) +
      "send('digest1', '127.0.0.1', '/digest/cmd.cgi?a=1', '" + u + "', '" + p + "', 5000);\n"
      "send('digest2', '127.0.0.1', '/digest/cmd.cgi?a=2', '" + u + "', '" + p + "', 5000);\n"
      "send('basic', '127.0.0.1', '/basic/cmd.cgi?b=1', '" + u + "', '" + p + "', 5000);\n"
      "send('other', '127.0.0.2', '/digest/cmd.cgi?c=1', '" + u + "', '" + p + "', 5000);\n"
      "send('wrong', '127.0.0.2', '/digest/cmd.cgi?w=1', '" + u + "', 'wrong', 5000);\n"
      "send('nouser', '127.0.0.2', '/basic/cmd.cgi?n=1', '', '', 5000);\n"
      "send('missing', '127.0.0.1', '/open/none.cgi', '', '', 5000);\n"
      // Line breaks from the page stay inside the request line's path.
      "send('inject', '127.0.0.1', '/open/cmd.cgi?i=1 HTTP/1.1\\r\\nX-Injected: yes\\r\\n', '', '', 5000);\n"
      "send('afterinject', '127.0.0.1', '/open/cmd.cgi?r=1', '', '', 5000);\n";
  const HostRun run = camera.RunPage(page);
  ASSERT_EQ(run.status, 0) << run.output;

  struct Case {
    const char* tag;
    int status;
    const char* body;  // the start of the response body; "" for none
  };
  const Case cases[] = {
      {"digest1", 200, "answer to a=1|"}, {"digest2", 200, "answer to a=2|"}, {"basic", 200, "answer to b=1|"},
      {"other", 200, "answer to c=1|"},   {"wrong", 401, ""},                 {"nouser", 401, ""},
      {"missing", 404, ""},               // lighttpd refuses the percent-encoded line break in the path.
      {"inject", 400, ""},                {"afterinject", 200, "answer to r=1|"},
  };
  for (const Case& c : cases) {
    const std::string line = LineOf(run.output, c.tag);
    SCOPED_TRACE(line);
    // Read at once after the request: still pending (0), or already the
    // final status when the worker was quicker than the page - never
    // anything else.
    EXPECT_TRUE(line.find(" accepted=1 first=0 ") != std::string::npos ||
                line.find(" accepted=1 first=" + std::to_string(c.status) + " ") != std::string::npos)
        << "pending until the response is in";
    EXPECT_NE(line.find(" status=" + std::to_string(c.status) + " "), std::string::npos);
    EXPECT_NE(line.find(" body=" + std::string(c.body)), std::string::npos);
  }

  const std::vector<std::string> served = camera.ServedLines();
  EXPECT_EQ(ConnectionOf(served, "a=1"), ConnectionOf(served, "a=2")) << "the second request reuses the connection";
  EXPECT_EQ(ConnectionOf(served, "a=1"), ConnectionOf(served, "b=1"));
  EXPECT_NE(ConnectionOf(served, "b=1"), ConnectionOf(served, "c=1")) << "another host, another connection";
  EXPECT_NE(ConnectionOf(served, "c=1").find(" 127.0.0.2"), std::string::npos);
  for (const std::string& line : served) EXPECT_EQ(line.find("[yes]"), std::string::npos) << line;

  // The wrong password is tried once without and once with credentials.
  const std::vector<std::string> access = camera.StopAndReadAccessLog();
  const auto count = [&](const std::string& text) {
    return std::count_if(access.begin(), access.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_EQ(count("GET /digest/cmd.cgi?w=1 HTTP/1.1 401"), 2);
  EXPECT_EQ(count("GET /digest/cmd.cgi?a=1 HTTP/1.1 401"), 1);
  EXPECT_EQ(count("GET /digest/cmd.cgi?a=1 HTTP/1.1 200"), 1);
}

// A camera that refuses the connection and one that never ends its answer
// both end with a status of their own, in bounded time, while the page's
// thread goes on.
TEST(HttpCommandLiveTest, UnreachableAndEndlessCamerasEndWithAStatus) {
  CgiCamera camera("httpend");
  if (!camera.Problem().empty()) GTEST_SKIP() << camera.Problem();
  const std::string page = std::string(kPagePrelude) +
                           "send('unreachable', '127.0.0.3', '/open/cmd.cgi?u=1', '', '', 1500);\n"
                           "send('endless', '127.0.0.1', '/open/endless.cgi', '', '', 10000);\n"
                           "send('after', '127.0.0.1', '/open/cmd.cgi?z=1', '', '', 5000);\n";
  const HostRun run = camera.RunPage(page);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(LineOf(run.output, "unreachable").find(" status=-2 "), std::string::npos) << run.output;
  EXPECT_NE(LineOf(run.output, "endless").find(" status=-3 length=0 "), std::string::npos) << run.output;
  EXPECT_NE(LineOf(run.output, "after").find(" status=200 "), std::string::npos) << run.output;
}

}  // namespace
}  // namespace velo::test
