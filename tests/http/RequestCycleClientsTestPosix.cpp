// SPDX-License-Identifier: Apache-2.0
// Real clients against the request cycle: curl in its HTTP/1.0 and HTTP/1.1 forms, with and
// without keep-alive, form and chunked uploads and "Expect: 100-continue"; Python's
// http.client on one connection. Every client runs with a generous time limit, started
// through popen and a POSIX shell.
#include "HTTPTestServer.h"

#include "io/IdGlobal.h"
#include "http/IdHTTPHeaderInfo.h"
#include "rtl/Streams.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using httptest::TTestHTTPServer;

// Runs outside programs against a server in this process and compares what they print. SetUp
// configures FServer, starts it and only then builds FBase from its port. Both tests go through
// RunCommand, which hands back a TRun with the exit code and the merged output. Answer produces
// the replies on the server's side, and the bool parameter runs each test with keep-alive off and
// on.
struct TRun {
  // Stays -1 when the pipe cannot be opened; a real exit status is 0 to 255, so the two cannot be
  // confused.
  int ExitCode = -1;
  std::string Output;
};

TRun RunCommand(const std::string& ACommand) {
  TRun LRun;
  // Error text joins the normal output, so it shows in failure messages and also upsets an exact
  // comparison.
  FILE* LPipe = ::popen((ACommand + " 2>&1").c_str(), "r");
  if (LPipe == nullptr) {
    return LRun;
  }
  char LBuffer[65536];
  std::size_t LCount;
  // The pipe is drained before pclose waits for the child, which could otherwise block on a full
  // pipe.
  while ((LCount = std::fread(LBuffer, 1, sizeof LBuffer, LPipe)) > 0) {
    LRun.Output.append(LBuffer, LCount);
  }
  const int LStatus = ::pclose(LPipe);
  // A client killed by a signal has no exit status and also counts as -1.
  LRun.ExitCode = WIFEXITED(LStatus) ? WEXITSTATUS(LStatus) : -1;
  return LRun;
}

// "/big" answers 100000 bytes, "/hello" the text hello; a POST answers its form text or
// its body.
void Answer(TIdContext*, TIdHTTPRequestInfo* ARequest, TIdHTTPResponseInfo* AResponse) {
  AResponse->SetContentType(u"text/plain");
  if (ARequest->CommandType() == hcPOST) {
    // A form body arrives as text in FormParams; other bodies arrive in PostStream, which then
    // takes its place.
    String LBody = ARequest->FormParams();
    if (ARequest->PostStream() != nullptr) {
      ARequest->PostStream()->SetPosition(0);
      LBody = ReadTextFromStream(ARequest->PostStream());
    }
    AResponse->SetContentText(u"POST " + LBody);
  } else if (ARequest->Document() == u"/big") {
    auto LStream = std::make_unique<TMemoryStream>();
    // The size is set first so that the fill stays inside the stream's memory.
    LStream->SetSize(100000);
    std::fill_n(LStream->Memory(), 100000, 'b');
    AResponse->SetContentStream(std::move(LStream));
  } else {
    AResponse->SetContentText(u"hello");
  }
}

class RealClients : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    FServer->SetKeepAlive(GetParam());
    FServer->SetOnCommandGet(Answer);
    FServer.Start();
    FBase = "http://127.0.0.1:" + std::to_string(FServer.Port());
  }

  std::string Curl(const std::string& AArguments) {
    // The options silence the progress meter but keep error messages; the meter would otherwise
    // end up in the compared output.
    const TRun LRun = RunCommand("curl -sS --max-time 30 " + AArguments);
    EXPECT_EQ(LRun.ExitCode, 0) << AArguments << "\n" << LRun.Output;
    return LRun.Output;
  }

  TTestHTTPServer FServer;
  std::string FBase;
};

TEST_P(RealClients, CurlFetchesAndUploads) {
  const std::string LBig(100000, 'b');
  EXPECT_EQ(Curl("--http1.0 " + FBase + "/big"), LBig);
  EXPECT_EQ(Curl("--http1.1 " + FBase + "/big"), LBig);
  // The second transfer reuses the connection exactly when the server keeps it alive.
  EXPECT_EQ(Curl("--http1.1 -w '[%{num_connects}]' " + FBase + "/hello " + FBase + "/hello"),
            GetParam() ? "hello[1]hello[0]" : "hello[1]hello[1]");
  // HTTP/1.0 closes by default, so this client has to ask for reuse. A count of 0 means that the
  // transfer opened no new connection.
  EXPECT_EQ(
      Curl("--http1.0 -H 'Connection: keep-alive' -w '[%{num_connects}]' " + FBase + "/hello " + FBase + "/hello"),
      GetParam() ? "hello[1]hello[0]" : "hello[1]hello[1]");
  EXPECT_EQ(Curl("--data 'a=1&b=2' " + FBase + "/form"), "POST a=1&b=2");
  // The explicit content type replaces curl's form default, which sends the body to PostStream.
  EXPECT_EQ(Curl("-H 'Transfer-Encoding: chunked' -H 'Content-Type: text/plain' --data-binary 'chunks of text' " +
                 FBase + "/up"),
            "POST chunks of text");
  EXPECT_EQ(Curl("-H 'Expect: 100-continue' -H 'Content-Type: text/plain' --data-binary 'waited for' " + FBase + "/up"),
            "POST waited for");
  EXPECT_EQ(Curl("-I " + FBase + "/hello").find("Content-Length: 5\r\n") != std::string::npos, true);
}

TEST_P(RealClients, PythonHttpClientOnOneConnection) {
  // The process number keeps test processes running side by side from sharing a script.
  const std::filesystem::path LScript =
      std::filesystem::temp_directory_path() / ("lumaris-client-" + std::to_string(::getpid()) + ".py");
  // The temporary stream closes at the end of this statement, so the script is complete before
  // Python opens it.
  std::ofstream(LScript) << R"(import http.client, sys
c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=30)
c.request('GET', '/hello'); r = c.getresponse(); assert r.status == 200 and r.read() == b'hello'
c.request('HEAD', '/hello'); r = c.getresponse(); assert r.getheader('Content-Length') == '5' and r.read() == b''
c.request('GET', '/big'); r = c.getresponse(); assert r.read() == b'b' * 100000
c.request('POST', '/f', body=b'x=1', headers={'Content-Type': 'application/x-www-form-urlencoded'})
assert c.getresponse().read() == b'POST x=1'
c.request('POST', '/up', body=iter([b'ab', b'cd']), headers={'Content-Type': 'text/plain'}, encode_chunked=True)
assert c.getresponse().read() == b'POST abcd'
print('ok')
)";
  // The outer limit of 60 seconds exceeds the client's own socket time-out of 30, which can thus
  // report first.
  const TRun LRun = RunCommand("timeout 60 python3 " + LScript.string() + " " + std::to_string(FServer.Port()));
  std::filesystem::remove(LScript);
  EXPECT_EQ(LRun.ExitCode, 0) << LRun.Output;
  // The script prints ok after its last assertion, so a run that stops early fails here too.
  EXPECT_EQ(LRun.Output, "ok\n");
}

INSTANTIATE_TEST_SUITE_P(KeepAlive, RealClients, ::testing::Bool(),
                         [](const auto& AInfo) { return AInfo.param ? "On" : "Off"; });

}  // namespace
