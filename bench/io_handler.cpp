// SPDX-License-Identifier: Apache-2.0
// The connection's read path on a typical browser request header block, and stream writes
// to a loopback socket.
#include "io/IdIOHandlerMemory.h"
#include "io/IdIOHandlerStack.h"
#include "io/IdSocketHandle.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The empty line at the end is the delimiter Capture is given below, so the block must keep it.
const std::string BrowserRequest =
    "GET /tour/panos/living-room.jpg HTTP/1.1\r\n"
    "Host: localhost:23817\r\n"
    "Connection: keep-alive\r\n"
    "sec-ch-ua: \"Chromium\";v=\"124\", \"Not-A.Brand\";v=\"99\"\r\n"
    "sec-ch-ua-mobile: ?0\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36\r\n"
    "sec-ch-ua-platform: \"Linux\"\r\n"
    "Accept: image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8\r\n"
    "Sec-Fetch-Site: same-origin\r\n"
    "Sec-Fetch-Mode: no-cors\r\n"
    "Referer: http://localhost:23817/tour/index.html\r\n"
    "Accept-Encoding: gzip, deflate, br\r\n"
    "Accept-Language: en-US,en;q=0.9\r\n"
    "\r\n";

// Request line and header block parsed from the input buffer, as the request cycle does.
void BM_ReadLnCaptureRequestHeader(benchmark::State& AState) {
  const TIdBytes LRequest(BrowserRequest.begin(), BrowserRequest.end());
  TIdIOHandlerMemory LHandler;
  TStringList LHeaders;
  for (auto _ : AState) {
    LHandler.Open();
    LHandler.AddInput(LRequest);
    String LRequestLine = LHandler.ReadLn();
    // The list outlives the pass, so it is emptied to start each capture without the previous
    // request's lines.
    LHeaders.Clear();
    LHandler.Capture(&LHeaders, u"", false);
    // Using both results keeps the compiler from dropping the parsing as dead work.
    benchmark::DoNotOptimize(LRequestLine);
    benchmark::DoNotOptimize(LHeaders.Count());
  }
  AState.SetItemsProcessed(AState.iterations());
  AState.SetBytesProcessed(AState.iterations() * static_cast<std::int64_t>(LRequest.size()));
}
BENCHMARK(BM_ReadLnCaptureRequestHeader);

// Write(AStream) of a memory stream to a loopback peer that drains it on another thread.
void BM_WriteStreamToSocket(benchmark::State& AState) {
  TIdSocketHandle LListener;
  LListener.SetIP(u"127.0.0.1");
  LListener.AllocateSocket();
  LListener.Bind();
  LListener.Listen(1);
  const int LPeer = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in LAddress{};
  LAddress.sin_family = AF_INET;
  LAddress.sin_port = htons(LListener.Port());
  LAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes this connection from the listen backlog, so one thread can connect first
  // and accept afterwards; accepting first would block with no peer on its way.
  if (::connect(LPeer, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress) != 0) {
    AState.SkipWithError("connect failed");
    ::close(LPeer);
    return;
  }
  TIdIOHandlerStack LHandler;
  LHandler.Open();
  LHandler.Binding()->Accept(LListener);
  // Runs before the first write: with nobody reading, a large stream would fill the socket buffers
  // and block the writer. The loop ends when recv returns 0 at the close, or -1 on an error.
  std::thread LDrain([LPeer] {
    char LBlock[1 << 16];
    while (::recv(LPeer, LBlock, sizeof LBlock, 0) > 0) {
    }
  });

  TMemoryStream LStream;
  LStream.SetSize(AState.range(0));
  for (auto _ : AState) {
    LHandler.Write(&LStream, 0);
  }
  // Counts the full stream for each pass, so 10 passes at 65536 bytes report 655360.
  AState.SetBytesProcessed(AState.iterations() * AState.range(0));

  // Closing comes before the join because it ends the drain's recv loop; the peer descriptor stays
  // open until that thread has finished with it.
  LHandler.Close();
  LDrain.join();
  ::close(LPeer);
}
// Wall time is used because CPU time would omit the waits for the draining thread.
BENCHMARK(BM_WriteStreamToSocket)->Arg(64 * 1024)->Arg(4 * 1024 * 1024)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
