// SPDX-License-Identifier: Apache-2.0
// A modern tour as headless Chromium and Firefox ESR meet it: an ES module imported from a .mjs
// file and WebAssembly compiled as it streams in, video and audio that seek with a WebVTT
// track, a page of many tiles over kept connections, reloads answered from the browser's
// cache, a compressed SVG picture, a splat viewer's worker sharing memory with its page once
// the tour's "_headers" file asks for isolation, a PDF shown by the browser's own viewer, and a
// connection opened ahead and closed unused, all served by the tour server as the window sets
// it up.
#include "http/IdHTTPServer.h"
#include "io/IdSocketHandle.h"
#include "app/tour/TourServer.h"
#include "http/IdHTTPHeaderInfo.h"

#include "support/Browser.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using support::TBrowser;

namespace {

// The page notes on its body what ran; a module that is refused leaves no note.
const char* const IndexPage = R"page(<!DOCTYPE html>
<html><body>
<script type="module">
import { Greeting } from "./viewer.mjs";
document.body.dataset.module = Greeting;
</script>
<script>
WebAssembly.instantiateStreaming(fetch("add.wasm"))
  .then((r) => { document.body.dataset.wasm = String(r.instance.exports.add(2, 3)); })
  .catch((e) => { document.body.dataset.wasm = "refused: " + e.message; });
</script>
</body></html>
)page";

// A module with one function, add(i32, i32) -> i32.
const std::string AddModule(
    "\0asm\1\0\0\0"
    "\1\7\1\x60\2\x7f\x7f\1\x7f"
    "\3\2\1\0"
    "\7\7\1\3add\0\0"
    "\x0a\x09\1\7\0\x20\0\x20\1\x6a\x0b",
    41);

// Each medium seeks to 15 s once its length is known and notes where the seek landed; the
// video's subtitles note the cue shown at that moment.
const char* const MediaPage = R"page(<!DOCTYPE html>
<html><body>
<video id="front" muted preload="auto" src="front.mp4">
  <track id="captions" kind="subtitles" srclang="en" src="captions.vtt" default>
</video>
<video id="back" muted preload="auto" src="back.mp4"></video>
<audio id="voice" preload="auto" src="voice.mp3"></audio>
<script>
for (const id of ["front", "back", "voice"]) {
  const media = document.getElementById(id);
  media.addEventListener("loadedmetadata", () => { media.currentTime = 15; });
  media.addEventListener("seeked", () => {
    document.body.dataset[id] = media.currentTime.toFixed(1) + " of " + media.duration.toFixed(1);
  });
  media.addEventListener("error", () => { document.body.dataset[id] = "error " + media.error.code; });
}
const track = document.getElementById("captions");
track.addEventListener("load", () => {
  const cues = track.track.cues;
  document.body.dataset.cue = cues.length + " cues, at 15 s: " +
      Array.from(cues).filter((c) => c.startTime <= 15 && 15 < c.endTime).map((c) => c.text).join();
});
track.addEventListener("error", () => { document.body.dataset.cue = "refused"; });
</script>
</body></html>
)page";

const char* const Captions =
    "WEBVTT\n\n00:00:00.000 --> 00:00:10.000\nThe lake\n\n00:00:10.000 --> 00:00:20.000\nThe valley\n";

// A splat viewer at its default: the depth sort runs in a worker over memory it shares with
// the page, which only a cross-origin isolated page may make. The page draws the splats in the
// order the worker left in the shared memory (the worker's message carries none) and notes
// whether the canvas shows them.
const char* const SplatPage = R"page(<!DOCTYPE html>
<html><body style="background: black">
<canvas id="view" width="64" height="64"></canvas>
<script>
const note = (rendered) => {
  document.body.dataset.isolated = String(self.crossOriginIsolated);
  document.body.dataset.rendered = rendered;
};
try {
  const count = 64;
  const memory = new SharedArrayBuffer(count * 16);
  const splats = new Float32Array(memory, 0, count * 3);
  const order = new Int32Array(memory, count * 12, count);
  for (let i = 0; i < count; ++i) splats.set([(i * 7) % 64, (i * 13) % 64, (i * 37) % 101], i * 3);
  const worker = new Worker("sort-worker.js");
  worker.onmessage = () => {
    const context = document.getElementById("view").getContext("2d");
    for (let k = 0; k < count; ++k) {
      const i = order[k];
      context.fillStyle = "rgb(" + (100 + splats[i * 3 + 2]) + ", 160, 220)";
      context.fillRect(splats[i * 3] - 4, splats[i * 3 + 1] - 4, 8, 8);
    }
    const pixels = context.getImageData(0, 0, 64, 64).data;
    let lit = 0;
    for (let p = 0; p < pixels.length; p += 4) lit += pixels[p + 1] > 0 ? 1 : 0;
    note(lit > 1000 ? "yes" : "black canvas");
  };
  worker.onerror = (e) => note("worker failed: " + e.message);
  worker.postMessage({memory, count});
} catch (e) {
  note("no: " + e.message);
}
</script>
</body></html>
)page";

const char* const SortWorker = R"page(onmessage = (event) => {
  const { memory, count } = event.data;
  const splats = new Float32Array(memory, 0, count * 3);
  const order = new Int32Array(memory, count * 12, count);
  const sorted = Array.from({ length: count }, (_, i) => i).sort((a, b) => splats[b * 3 + 2] - splats[a * 3 + 2]);
  sorted.forEach((i, k) => Atomics.store(order, k, i));
  postMessage("sorted");
};
)page";

const char* const IsolationHeaders =
    "# What a splat viewer's default needs: a cross-origin isolated page.\n"
    "/*\n"
    "  Cross-Origin-Opener-Policy: same-origin\n"
    "  Cross-Origin-Embedder-Policy: require-corp\n";

// A picture stored compressed: the browser draws it only when told the bytes are gzip.
const char* const PicturePage = R"page(<!DOCTYPE html>
<html><body>
<img id="icon" src="icon.svgz">
<script>
const icon = document.getElementById("icon");
icon.addEventListener("load", () => { document.body.dataset.icon = icon.naturalWidth + "x" + icon.naturalHeight; });
icon.addEventListener("error", () => { document.body.dataset.icon = "not drawn"; });
</script>
</body></html>
)page";

// The plan's frame holds a document of the PDF's own type only when the browser's viewer shows
// it; a download leaves the frame without one (and without a load).
const char* const BrochurePage = R"page(<!DOCTYPE html>
<html><body>
<iframe id="plan" src="plan.pdf" width="400" height="300"></iframe>
<script>
const plan = document.getElementById("plan");
plan.addEventListener("load", () => {
  document.body.dataset.plan = plan.contentDocument ? plan.contentDocument.contentType : "no document";
});
</script>
</body></html>
)page";

// A one-page PDF with the words "Floor plan".
std::string FloorPlanPdf() {
  const std::string LText = "BT /F1 18 Tf 20 40 Td (Floor plan) Tj ET";
  const std::string LObjects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(LText.size()) + " >>\nstream\n" + LText + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string LPdf = "%PDF-1.4\n";
  std::string LTable = "xref\n0 6\n0000000000 65535 f \n";
  for (std::size_t I = 0; I < std::size(LObjects); ++I) {
    const std::string LOffset = std::to_string(LPdf.size());
    LTable += std::string(10 - LOffset.size(), '0') + LOffset + " 00000 n \n";
    LPdf += std::to_string(I + 1) + " 0 obj\n" + LObjects[I] + "\nendobj\n";
  }
  const std::string LStart = std::to_string(LPdf.size());
  return LPdf + LTable + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + LStart + "\n%%EOF\n";
}

// The page opens a connection ahead of its next request and makes that request only after
// the server has closed the connection for sending nothing; the request must still succeed.
// The wait is real time.
const char* const PreconnectPage = R"page(<!DOCTYPE html>
<html><head><link rel="preconnect" href="ORIGIN"></head><body>
<script>
const LUntil = Date.now() + 3000;
while (Date.now() < LUntil) {}
const LRequest = new XMLHttpRequest();
LRequest.open("GET", "note.txt", false);
LRequest.send();
document.body.dataset.note = LRequest.status + ":" + LRequest.responseText;
</script>
</body></html>
)page";

// Runs a command quietly; false when it failed.
bool Quietly(const std::string& ACommand) {
  return std::system(("timeout -k 10 120 " + ACommand + " >/dev/null 2>&1").c_str()) == 0;
}

bool Ffmpeg(const std::string& AArguments) { return Quietly("ffmpeg -nostdin -loglevel error -y " + AArguments); }

// The tour server as the window runs it, over one folder; counts the body bytes of every
// answer, the 206 answers by document, the connections accepted, the requests answered and the
// answers that refused something other than the icon a browser asks for on its own.
class TTourUnderTest {
public:
  explicit TTourUnderTest(const fs::path& AFolder) : FFolder(AFolder) {}
  ~TTourUnderTest() { FServer.SetActive(false); }

  std::string Start() {
    FServer.SetDefaultPort(0);
    SetUpTourServer(FServer, {.Folder = Utf8ToString(FFolder.string())});
    const TIdHTTPCommandEvent LServe = FServer.OnCommandGet();
    FServer.SetOnCommandGet(
        [this, LServe](TIdContext* AContext, TIdHTTPRequestInfo* ARequestInfo, TIdHTTPResponseInfo* AResponseInfo) {
          LServe(AContext, ARequestInfo, AResponseInfo);
          ++FRequests;
          if (AResponseInfo->ResponseNo() >= 400 && ARequestInfo->Document() != u"/favicon.ico") ++FRefused;
          if (AResponseInfo->ResponseNo() == 206) {
            const std::lock_guard<std::mutex> LLock(FPartsLock);
            ++FPartsServed[StringToUtf8(ARequestInfo->Document())];
          }
          if (AResponseInfo->ContentStream() != nullptr) {
            FBodyBytes += AResponseInfo->ContentLength() >= 0 ? AResponseInfo->ContentLength()
                                                              : AResponseInfo->ContentStream()->Size();
          } else {
            FBodyBytes += static_cast<std::int64_t>(AResponseInfo->ContentText().size());
          }
        });
    FServer.SetOnConnect([this](TIdContext*) { ++FConnections; });
    StartTourServer(FServer);
    return "http://localhost:" + std::to_string(FServer.Bindings().Items(0)->Port()) + "/";
  }

  int PartsServed(const std::string& ADocument) {
    const std::lock_guard<std::mutex> LLock(FPartsLock);
    return FPartsServed[ADocument];
  }

  TIdServer<TIdHTTPServer> FServer;
  std::atomic<std::int64_t> FBodyBytes{0};
  std::atomic<int> FConnections{0};
  std::atomic<int> FRequests{0};
  std::atomic<int> FRefused{0};

private:
  fs::path FFolder;
  std::mutex FPartsLock;
  std::map<std::string, int> FPartsServed;
};

// A small tour in a temporary folder and the browser it is loaded in.
class TTourInBrowser : public ::testing::Test {
protected:
  virtual TBrowser Browser() const = 0;

  void SetUp() override {
    std::string LWhy;
    if (!support::BrowserInstalled(Browser(), LWhy)) GTEST_SKIP() << LWhy;
    FRoot = fs::temp_directory_path() /
            ("lumaris-browser-" + std::to_string(::getpid()) + "-" + support::BrowserName(Browser()));
    fs::remove_all(FRoot);
    fs::create_directories(Tour());
    std::ofstream(Tour() / "index.html", std::ios::binary) << IndexPage;
    std::ofstream(Tour() / "viewer.mjs", std::ios::binary) << "export const Greeting = \"ran\";\n";
    std::ofstream(Tour() / "add.wasm", std::ios::binary) << AddModule;
  }
  void TearDown() override {
    FTour.reset();
    if (!FRoot.empty()) fs::remove_all(FRoot);
  }

  fs::path Tour() const { return FRoot / "tour"; }

  std::string Start() {
    FTour = std::make_unique<TTourUnderTest>(Tour());
    return FTour->Start();
  }

  // The pages in one run of this test's browser, in its profile; fails the test when the
  // browser could not be run.
  std::vector<std::string> Load(const std::vector<std::string>& AUrls, const std::string& AWaitFor) {
    support::TLoadedPages LLoaded = support::LoadPages(Browser(), FRoot / "profile", AUrls, AWaitFor);
    EXPECT_EQ(LLoaded.Error, "");
    return LLoaded.Pages;
  }

  fs::path FRoot;
  std::unique_ptr<TTourUnderTest> FTour;
};

class TourInBrowserTest : public TTourInBrowser, public ::testing::WithParamInterface<TBrowser> {
protected:
  TBrowser Browser() const override { return GetParam(); }
};

TEST_P(TourInBrowserTest, ModuleScriptsAndWebAssemblyRun) {
  const std::string LDom = Load({Start()}, "data-module,data-wasm").at(0);
  ASSERT_NE(LDom.find("<body"), std::string::npos) << "no page: " << LDom;
  EXPECT_NE(LDom.find("data-module=\"ran\""), std::string::npos) << LDom;
  EXPECT_NE(LDom.find("data-wasm=\"5\""), std::string::npos) << LDom;
}

// A tour's own error page in Cyrillic and Chinese, written in UTF-8 like its other pages and
// declaring no encoding of its own, is shown as written; its script notes the text it shows.
TEST_P(TourInBrowserTest, AnErrorPageInAnyScriptIsShownAsWritten) {
  const std::string LText = "Страница не найдена · 页面未找到";
  std::ofstream(Tour() / "404.htm", std::ios::binary)
      << "<!DOCTYPE html><html><body><h1 id=\"missing\">" << LText << "</h1>"
      << "<script>document.body.dataset.shown = document.getElementById(\"missing\").textContent;</script>"
      << "</body></html>\n";

  const std::string LDom = Load({Start() + "no-such-page.html"}, "data-shown").at(0);
  ASSERT_NE(LDom.find("<body"), std::string::npos) << "no page: " << LDom;
  EXPECT_NE(LDom.find("data-shown=\"" + LText + "\""), std::string::npos) << LDom;
}

// A tour's page of many tiles, as a browser loads it: over a few kept connections, each
// carrying many requests, and every tile arrives whole.
TEST_P(TourInBrowserTest, ATourLoadsOverKeptConnections) {
  constexpr int Tiles = 60;
  std::string LPage = "<!DOCTYPE html><html><body>";
  fs::create_directories(Tour() / "tiles");
  for (int I = 0; I < Tiles; ++I) {
    const std::string LName = "t" + std::to_string(I) + ".svg";
    // A few KB each, as the tiles of a panorama are.
    std::ofstream(Tour() / "tiles" / LName, std::ios::binary)
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><!--"
        << std::string(static_cast<std::size_t>(2000 + 37 * I), '.') << "--><rect width=\"8\" height=\"8\"/></svg>";
    LPage += "<img src=\"tiles/" + LName + "\">";
  }
  LPage +=
      "<script>window.addEventListener(\"load\", () => { document.body.dataset.tiles = "
      "[...document.images].filter((i) => i.complete && i.naturalWidth === 8).length; });</script>"
      "</body></html>";
  std::ofstream(Tour() / "tiles.html", std::ios::binary) << LPage;

  const std::string LDom = Load({Start() + "tiles.html"}, "data-tiles").at(0);
  ASSERT_NE(LDom.find("<body"), std::string::npos) << "no page: " << LDom;
  EXPECT_NE(LDom.find("data-tiles=\"" + std::to_string(Tiles) + "\""), std::string::npos) << LDom.substr(0, 300);
  EXPECT_EQ(FTour->FRefused.load(), 0);
  EXPECT_GE(FTour->FRequests.load(), Tiles + 1);
  // A browser keeps at most six connections to a server, and may open one more ahead.
  EXPECT_LE(FTour->FConnections.load(), 8) << FTour->FRequests.load() << " requests";
  EXPECT_LT(FTour->FConnections.load() * 5, FTour->FRequests.load());
}

// A 20 s video with its index (moov) at the start, the same at the end, and a 20 s narration:
// each seeks to 15 s and lands there; the video's WebVTT track gives the cue of that moment.
TEST_P(TourInBrowserTest, VideoAndAudioSeekAndSubtitlesLoad) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed.";
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc=duration=20:size=320x160:rate=10 -c:v libx264 -pix_fmt yuv420p -g 10 "
             "-movflags +faststart " +
             (Tour() / "front.mp4").string()));
  // The same stream with its index written last, as a tool that does not move it leaves it.
  ASSERT_TRUE(Ffmpeg("-i " + (Tour() / "front.mp4").string() + " -c copy " + (Tour() / "back.mp4").string()));
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i sine=frequency=440:duration=20 -c:a libmp3lame -b:a 64k " + (Tour() / "voice.mp3").string()));
  std::ofstream(Tour() / "media.html", std::ios::binary) << MediaPage;
  std::ofstream(Tour() / "captions.vtt", std::ios::binary) << Captions;

  const std::string LDom = Load({Start() + "media.html"}, "data-front,data-back,data-voice,data-cue").at(0);
  ASSERT_NE(LDom.find("<body"), std::string::npos) << "no page: " << LDom;
  EXPECT_NE(LDom.find("data-front=\"15.0 of 20.0\""), std::string::npos) << LDom;
  EXPECT_NE(LDom.find("data-back=\"15.0 of 20.0\""), std::string::npos) << LDom;
  EXPECT_NE(LDom.find("data-voice=\"15.0 of 20."), std::string::npos) << LDom;
  EXPECT_NE(LDom.find("data-cue=\"2 cues, at 15 s: The valley\""), std::string::npos) << LDom;
  // Browsers buffer media of this size whole and could seek in it even when sent whole: that
  // they asked for parts and got them shows in the answers.
  for (const std::string LDocument : {"/front.mp4", "/back.mp4", "/voice.mp3"}) {
    EXPECT_GT(FTour->PartsServed(LDocument), 0) << LDocument;
  }
}

// A second load in the same profile asks again for every file but moves almost none of its
// bytes; a file edited since is fetched again at once.
TEST_P(TourInBrowserTest, ReloadsComeFromTheCacheUntilAFileChanges) {
  std::ofstream(Tour() / "index.html", std::ios::binary)
      << "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"tour.css\"></head><body>"
         "<script src=\"tour.js\"></script></body></html>";
  const std::string LPadding = "/*" + std::string(200000, '.') + "*/\n";
  std::ofstream(Tour() / "tour.css", std::ios::binary) << LPadding << "body { color: gray; }\n";
  const auto LWriteScript = [&](const std::string& AVersion) {
    std::ofstream(Tour() / "tour.js", std::ios::binary)
        << LPadding << "document.body.dataset.version = \"" << AVersion << "\";\n";
  };
  LWriteScript("1");
  const std::string LUrl = Start();

  const std::string LFirst = Load({LUrl}, "data-version").at(0);
  ASSERT_NE(LFirst.find("data-version=\"1\""), std::string::npos) << LFirst;
  const std::int64_t LFirstBytes = FTour->FBodyBytes.exchange(0);
  ASSERT_GT(LFirstBytes, 400000);

  const std::string LSecond = Load({LUrl}, "data-version").at(0);
  EXPECT_NE(LSecond.find("data-version=\"1\""), std::string::npos) << LSecond;
  const std::int64_t LSecondBytes = FTour->FBodyBytes.exchange(0);
  EXPECT_LT(LSecondBytes * 10, LFirstBytes) << LSecondBytes << " bytes of " << LFirstBytes;

  LWriteScript("2");
  fs::last_write_time(Tour() / "tour.js", fs::last_write_time(Tour() / "tour.js") + std::chrono::seconds(5));
  const std::string LThird = Load({LUrl}, "data-version").at(0);
  EXPECT_NE(LThird.find("data-version=\"2\""), std::string::npos) << LThird;
}

// A picture stored as gzip is drawn at its own size.
TEST_P(TourInBrowserTest, ACompressedSvgPictureIsDrawn) {
  std::ofstream(Tour() / "icon.svg", std::ios::binary)
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"24\"><rect width=\"48\" height=\"24\" "
         "fill=\"teal\"/></svg>\n";
  ASSERT_TRUE(Quietly("gzip -n -9 -S z " + (Tour() / "icon.svg").string()));
  ASSERT_TRUE(fs::exists(Tour() / "icon.svgz"));
  std::ofstream(Tour() / "picture.html", std::ios::binary) << PicturePage;
  const std::string LDom = Load({Start() + "picture.html"}, "data-icon").at(0);
  EXPECT_NE(LDom.find("data-icon=\"48x24\""), std::string::npos) << LDom;
}

// The same splat viewer from two tours, one with a "_headers" file that asks for isolation
// and one without: only the first page is isolated and draws its splats.
TEST_P(TourInBrowserTest, ASplatViewerDrawsOnlyWhenTheToursHeadersIsolateIt) {
  for (const fs::path& LFolder : {Tour(), FRoot / "plain"}) {
    fs::create_directories(LFolder);
    std::ofstream(LFolder / "splats.html", std::ios::binary) << SplatPage;
    std::ofstream(LFolder / "sort-worker.js", std::ios::binary) << SortWorker;
  }
  std::ofstream(Tour() / "_headers", std::ios::binary) << IsolationHeaders;
  TTourUnderTest LPlain(FRoot / "plain");
  const std::vector<std::string> LPages =
      Load({Start() + "splats.html", LPlain.Start() + "splats.html"}, "data-rendered");
  EXPECT_NE(LPages.at(0).find("data-isolated=\"true\" data-rendered=\"yes\""), std::string::npos) << LPages.at(0);
  EXPECT_NE(LPages.at(1).find("data-isolated=\"false\" data-rendered=\"no: "), std::string::npos) << LPages.at(1);
}

INSTANTIATE_TEST_SUITE_P(Browsers, TourInBrowserTest, ::testing::Values(TBrowser::Chromium, TBrowser::Firefox),
                         [](const ::testing::TestParamInfo<TBrowser>& AInfo) {
                           return std::string(support::BrowserName(AInfo.param));
                         });

// What only Chromium is asked: its PDF viewer (Firefox's keeps its document from the page),
// and its connections opened ahead.
class TourInChromiumTest : public TTourInBrowser {
protected:
  TBrowser Browser() const override { return TBrowser::Chromium; }
};

// A tour's brochure in a frame is shown by the browser's own viewer, not downloaded.
TEST_F(TourInChromiumTest, APdfBrochureIsShownInItsFrame) {
  std::ofstream(Tour() / "plan.pdf", std::ios::binary) << FloorPlanPdf();
  std::ofstream(Tour() / "brochure.html", std::ios::binary) << BrochurePage;
  const std::string LDom = Load({Start() + "brochure.html"}, "data-plan").at(0);
  EXPECT_NE(LDom.find("data-plan=\"application/pdf\""), std::string::npos) << LDom;
}

// Chromium opens connections ahead of requests and may leave them unused for minutes; the
// header time-out closes them without a status, and Chromium then makes its request on a
// new connection without the page noticing.
TEST_F(TourInChromiumTest, AConnectionClosedBeforeItsRequestIsReplacedUnnoticed) {
  TTourUnderTest LTour(Tour());
  LTour.FServer.SetDefaultPort(0);
  SetUpTourServer(LTour.FServer, {.Folder = Utf8ToString(Tour().string())});
  // The page's own connection, kept after its answer, closes as soon: the request cannot
  // take it either.
  LTour.FServer.SetHeaderTimeout(1000);
  LTour.FServer.SetKeepAliveTimeout(1000);
  std::atomic<int> LConnections{0};
  LTour.FServer.SetOnConnect([&LConnections](TIdContext*) { ++LConnections; });
  LTour.FServer.SetActive(true);
  const std::string LOrigin = "http://127.0.0.1:" + std::to_string(LTour.FServer.Bindings().Items(0)->Port());
  std::string LPage = PreconnectPage;
  LPage.replace(LPage.find("ORIGIN"), 6, LOrigin);
  std::ofstream(Tour() / "preconnect.html", std::ios::binary) << LPage;
  std::ofstream(Tour() / "note.txt", std::ios::binary) << "noted";

  const std::string LDom = Load({LOrigin + "/preconnect.html"}, "data-note").at(0);
  ASSERT_NE(LDom.find("<body"), std::string::npos) << "no page: " << LDom;
  EXPECT_NE(LDom.find("data-note=\"200:noted\""), std::string::npos) << LDom;
  // The page, the connection opened ahead and closed unused, the request's own.
  EXPECT_GE(LConnections.load(), 3);
  LTour.FServer.SetActive(false);
}

}  // namespace
