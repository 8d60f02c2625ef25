// SPDX-License-Identifier: Apache-2.0
// A modern tour as headless Chromium meets it: an ES module imported from a .mjs file and
// WebAssembly compiled as it streams in, both served by the tour request handler.
#include "http/IdHTTPServer.h"
#include "io/IdSocketHandle.h"
#include "app/TourServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// The page notes on its body what ran; a module that is refused leaves no note.
const char* const IndexPage = R"(<!DOCTYPE html>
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
)";

// A module with one function, add(i32, i32) -> i32.
const std::string AddModule(
    "\0asm\1\0\0\0"
    "\1\7\1\x60\2\x7f\x7f\1\x7f"
    "\3\2\1\0"
    "\7\7\1\3add\0\0"
    "\x0a\x09\1\7\0\x20\0\x20\1\x6a\x0b",
    41);

// The DOM after the page settled; empty when Chromium could not be run. The DOM goes to a
// file, not a pipe: a helper process left behind could hold a pipe open, never a wait.
std::string DumpDom(const std::string& AUrl, const fs::path& AProfile, const fs::path& AOutput) {
  const std::string LCommand =
      "timeout -k 10 90 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync --user-data-dir=" +
      AProfile.string() + " --virtual-time-budget=10000 --dump-dom " + AUrl + " >" + AOutput.string() + " 2>/dev/null";
  if (std::system(LCommand.c_str()) == -1) {
    return std::string();
  }
  std::ifstream LFile(AOutput, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(LFile), std::istreambuf_iterator<char>());
}

class TourInChromiumTest : public ::testing::Test {
protected:
  void SetUp() override {
    FRoot = fs::temp_directory_path() / ("lumaris-chromium-" + std::to_string(::getpid()));
    fs::remove_all(FRoot);
    fs::create_directories(FRoot / "tour");
    fs::create_directories(FRoot / "profile");
    std::ofstream(FRoot / "tour" / "index.html", std::ios::binary) << IndexPage;
    std::ofstream(FRoot / "tour" / "viewer.mjs", std::ios::binary) << "export const Greeting = \"ran\";\n";
    std::ofstream(FRoot / "tour" / "add.wasm", std::ios::binary) << AddModule;
  }
  void TearDown() override {
    FServer.SetActive(false);
    fs::remove_all(FRoot);
  }

  fs::path FRoot;
  TIdServer<TIdHTTPServer> FServer;
};

TEST_F(TourInChromiumTest, ModuleScriptsAndWebAssemblyRun) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Chromium is not installed.";
  }
  FServer.SetDefaultPort(0);
  SetUpTourServer(FServer, Utf8ToString((FRoot / "tour").string()));
  FServer.SetActive(true);
  const std::string LUrl = "http://127.0.0.1:" + std::to_string(FServer.Bindings().Items(0)->Port()) + "/";

  const std::string LDom = DumpDom(LUrl, FRoot / "profile", FRoot / "dom.html");
  ASSERT_NE(LDom.find("<body"), std::string::npos) << "Chromium gave no page: " << LDom;
  EXPECT_NE(LDom.find("data-module=\"ran\""), std::string::npos) << LDom;
  EXPECT_NE(LDom.find("data-wasm=\"5\""), std::string::npos) << LDom;
}

}  // namespace
