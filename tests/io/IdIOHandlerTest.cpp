// SPDX-License-Identifier: Apache-2.0
// The reading and writing logic over the in-memory transport: every input is also fed
// split at every byte offset, since a terminator straddling two receives is where line
// readers break.
#include "io/IdException.h"
#include "io/IdGlobal.h"
#include "io/IdIOHandlerMemory.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Copies the characters one to one with no encoding step, so zero bytes and bytes above 127 reach
// the handler unchanged.
TIdBytes Bytes(const std::string& AText) { return TIdBytes(AText.begin(), AText.end()); }

std::string Text(const TIdBytes& ABytes) { return std::string(ABytes.begin(), ABytes.end()); }

// Returns an opened handler with one queued input per chunk, so the chunk borders become the
// receive borders the reader sees. Once the queue is used up the peer counts as closed, and a read
// that needs more raises EIdConnClosedGracefully unless SetPeerKeepsOpen(true) was called.
std::unique_ptr<TIdIOHandlerMemory> Handler(const std::vector<std::string>& AChunks) {
  auto LHandler = std::make_unique<TIdIOHandlerMemory>();
  LHandler->Open();
  for (const std::string& LChunk : AChunks) {
    LHandler->AddInput(Bytes(LChunk));
  }
  return LHandler;
}

// The input whole, byte by byte, and cut in two at every offset.
std::vector<std::vector<std::string>> Splits(const std::string& AInput) {
  // An input of n bytes gives n + 1 chunk lists: one whole, one of single bytes, and n - 1 cut in
  // two. "abc\nrest" has 8 bytes and so gives 9 lists.
  std::vector<std::vector<std::string>> LResult{{AInput}};
  std::vector<std::string> LBytes;
  for (char C : AInput) {
    // The count-and-character constructor keeps a zero byte as a string of length 1, which the
    // UTF-16 and binary inputs need.
    LBytes.emplace_back(1, C);
  }
  LResult.push_back(LBytes);
  // Starting at 1 and stopping before the size keeps both halves non-empty.
  for (std::size_t I = 1; I < AInput.size(); ++I) {
    LResult.push_back({AInput.substr(0, I), AInput.substr(I)});
  }
  return LResult;
}

// An empty terminator selects the default line end, an LF with one optional CR before it. A
// terminator that is given is matched exactly, so with "XY" the CR in "abc\rXY" stays part of the
// line.
TEST(IdIOHandlerRead, ReadLnEndsAtLFAndDropsOnlyACRJustBeforeIt) {
  struct TCase {
    std::string Input;
    String Terminator;
    String Expected;
  };
  // In "abc\r\r\n" just the second CR belongs to the line end, which leaves "abc\r"; in "a\rb\n"
  // the CR does not touch the LF and stays.
  const TCase LCases[] = {
      {"abc\r\nrest", u"", u"abc"},     {"abc\nrest", u"", u"abc"},
      {"\r\nrest", u"", u""},           {"abc\r\r\nrest", u"", u"abc\r"},
      {"a\rb\nrest", u"", u"a\rb"},     {"abc\r\nrest", u"\r\n", u"abc"},
      {"abc\rXYrest", u"XY", u"abc\r"}, {"ab\r\n\r\nrest", u"\r\n\r\n", u"ab"},
  };
  for (const TCase& LCase : LCases) {
    for (const auto& LChunks : Splits(LCase.Input)) {
      auto LHandler = Handler(LChunks);
      EXPECT_EQ(LHandler->ReadLn(LCase.Terminator), LCase.Expected) << LCase.Input << " in " << LChunks.size();
      // What remains must be exactly "rest": a CR or LF left behind, or a byte taken too many,
      // shows up here even when the line itself was right.
      EXPECT_EQ(LHandler->AllData(), u"rest");
    }
  }
}

// The line end has to be searched for in the encoding of the text. In UTF-16LE an LF is the byte
// pair 0A 00 and in UTF-16BE 00 0A, so a search for a single 0A byte would cut a character in
// half.
TEST(IdIOHandlerRead, DefaultLineEndIsEncodedLikeTheLine) {
  const String LInput = u"caf\u00e9\r\na\rb\n\r\nrest";
  for (TIdTextEncodingKind LKind : {ekUTF16LE, ekUTF16BE, ekUTF8, ek8Bit}) {
    const auto LEncoding = TextEncodingOfKind(LKind);
    // The splits are made on the encoded bytes, so in the UTF-16 rounds every odd offset puts the
    // two halves of one code unit into different receives.
    for (const auto& LChunks : Splits(Text(TextToBytes(LInput, LEncoding)))) {
      auto LHandler = Handler(LChunks);
      EXPECT_EQ(LHandler->ReadLn(LEncoding), u"caf\u00e9") << int(LKind) << " in " << LChunks.size();
      EXPECT_EQ(LHandler->ReadLn(LEncoding), u"a\rb");
      EXPECT_EQ(LHandler->ReadLn(LEncoding), u"");
      EXPECT_EQ(LHandler->AllData(LEncoding), u"rest");
    }
  }
}

// Reads a request as a server would: ReadLn for the request line, Capture up to the empty line,
// then a counted read for the body. All three draw on one input buffer, so each must leave the
// next one's bytes alone.
TEST(IdIOHandlerRead, RequestHeaderBlockAtEverySplit) {
  const std::string LRequest =
      "GET /pano/index.html HTTP/1.1\r\nHost: localhost\r\nAccept: */*\r\nX-Long: a\rb\r\n\r\nBODY";
  for (const auto& LChunks : Splits(LRequest)) {
    auto LHandler = Handler(LChunks);
    ASSERT_EQ(LHandler->ReadLn(), u"GET /pano/index.html HTTP/1.1");
    TStringList LHeaders;
    LHandler->Capture(&LHeaders, u"", false);
    // An assertion and not an expectation, because the indexes used next exist only if all three
    // header lines were captured.
    ASSERT_EQ(LHeaders.Count(), 3);
    EXPECT_EQ(LHeaders[0], u"Host: localhost");
    EXPECT_EQ(LHeaders[2], u"X-Long: a\rb");
    TIdBytes LBody;
    // Getting "BODY" shows that Capture consumed the empty line and stopped right after it.
    LHandler->ReadBytes(LBody, 4);
    EXPECT_EQ(Text(LBody), "BODY");
  }
}

// Without an encoding argument the line is decoded as ASCII. The two UTF-8 bytes C3 A9 are one
// character to a UTF-8 reader but become two replacement characters here, one per byte.
TEST(IdIOHandlerRead, BytesAbove127DecodeAsReplacementCharacter) {
  auto LHandler = Handler({"h\xC3\xA9\n"});
  EXPECT_EQ(LHandler->ReadLn(), u"h\uFFFD\uFFFD");
}

// The default limit is 16384 bytes, and the CR counts towards it: 16383 letters plus CR just fit,
// while 16384 letters plus CR make 16385 and raise.
TEST(IdIOHandlerRead, LineLimitCountsBytesBeforeTheLF) {
  const std::string LFits = std::string(16383, 'a') + "\r\n";
  auto LHandler = Handler({LFits});
  EXPECT_EQ(LHandler->ReadLn().size(), 16383u);

  const std::string LTooLong = std::string(16384, 'a') + "\r\n";
  LHandler = Handler({LTooLong});
  try {
    LHandler->ReadLn();
    FAIL() << "no exception";
  } catch (const EIdReadLnMaxLineLengthExceeded& E) {
    EXPECT_STREQ(E.what(), "Max line length exceeded.");
  }
  // 16384 letters plus CR and LF: the exception consumed nothing, so the caller can still read the
  // same line in another way.
  EXPECT_EQ(LHandler->InputBuffer()->Size(), 16386);  // the line stays buffered

  bool LWasSplit = false;
  // ReadLnSplit hands out the first 16384 bytes and reports the cut through its argument. Just CR
  // LF is then left, which the next call returns as an empty line that was not split.
  EXPECT_EQ(LHandler->ReadLnSplit(LWasSplit).size(), 16384u);
  EXPECT_TRUE(LWasSplit);
  EXPECT_EQ(LHandler->MaxLineAction(), maException);  // restored after the call
  EXPECT_EQ(LHandler->ReadLnSplit(LWasSplit), u"");   // the CR alone, dropped before LF
  EXPECT_FALSE(LWasSplit);
}

// With a limit of 4, "abcd" fits and "abcdef" raises. Since the failed read leaves its bytes
// buffered, switching to maSplit returns the same line as "abcd" and then "ef".
TEST(IdIOHandlerRead, SmallLineLimitAtEverySplit) {
  for (const auto& LChunks : Splits("abcd\nabcdef\nxy\n")) {
    auto LHandler = Handler(LChunks);
    LHandler->SetMaxLineLength(4);
    EXPECT_EQ(LHandler->ReadLn(), u"abcd");
    EXPECT_THROW(LHandler->ReadLn(), EIdReadLnMaxLineLengthExceeded);
    LHandler->SetMaxLineAction(maSplit);
    EXPECT_EQ(LHandler->ReadLn(), u"abcd");
    EXPECT_TRUE(LHandler->ReadLnSplitHappened());
    EXPECT_EQ(LHandler->ReadLn(), u"ef");
    EXPECT_EQ(LHandler->ReadLn(u"\n", IdTimeoutDefault, 0), u"xy");  // 0: no limit
  }
}

// One million bytes are queued without any line end. The reader has to give up once the limit is
// passed, so the buffer may exceed the 100 bytes by one receive at most.
TEST(IdIOHandlerRead, UnterminatedLineIsNotBufferedBeyondTheLimit) {
  auto LHandler = std::make_unique<TIdIOHandlerMemory>();
  LHandler->Open();
  for (int I = 0; I < 1000; ++I) {
    LHandler->AddInput(TIdBytes(1000, 'a'));
  }
  LHandler->SetMaxLineLength(100);
  EXPECT_THROW(LHandler->ReadLn(), EIdReadLnMaxLineLengthExceeded);
  EXPECT_LE(LHandler->InputBuffer()->Size(), 100 + LHandler->RecvBufferSize());

  // The bytes buffered by the failed read are used again, so the split line starts at the first
  // byte of the input.
  LHandler->SetMaxLineAction(maSplit);
  EXPECT_EQ(LHandler->ReadLn(), String(100, u'a'));
  EXPECT_TRUE(LHandler->ReadLnSplitHappened());
}

// A close in the middle of a line raises but does not throw away what had arrived.
TEST(IdIOHandlerRead, PeerCloseKeepsTheUnterminatedBytesReadable) {
  auto LHandler = Handler({"abc"});
  try {
    LHandler->ReadLn();
    FAIL() << "no exception";
  } catch (const EIdConnClosedGracefully& E) {
    EXPECT_STREQ(E.what(), "Connection Closed Gracefully.");
  }
  EXPECT_TRUE(LHandler->ClosedGracefully());
  EXPECT_FALSE(LHandler->Opened());  // the disconnect check closed it
  EXPECT_EQ(LHandler->InputBuffer()->Size(), 3);
  // Connected stays true while unread bytes are buffered, although the transport is already
  // closed. Taking the three bytes out with InputBufferAsString is what turns it false, so the
  // order of these checks matters.
  EXPECT_TRUE(LHandler->Connected());
  EXPECT_EQ(LHandler->InputBufferAsString(), u"abc");
  EXPECT_FALSE(LHandler->Connected());
}

// The limit is checked in such a way that one line more than MaxCapturedLines is accepted. With a
// limit of 3, four lines and the empty line pass, and a fifth line raises without being added.
TEST(IdIOHandlerRead, CaptureStopsAtTheLineLimitPlusOne) {
  auto LHandler = Handler({"1\n2\n3\n4\n\nnext"});
  LHandler->SetMaxCapturedLines(3);
  TStringList LLines;
  LHandler->Capture(&LLines, u"", false);
  EXPECT_EQ(LLines.Count(), 4);

  LHandler = Handler({"1\n2\n3\n4\n5\n\n"});
  LHandler->SetMaxCapturedLines(3);
  LLines.Clear();
  try {
    LHandler->Capture(&LLines, u"", false);
    FAIL() << "no exception";
  } catch (const EIdMaxCaptureLineExceeded& E) {
    EXPECT_STREQ(E.what(), "Maximum number of line allowed exceeded");
  }
  EXPECT_EQ(LLines.Count(), 4);  // the lines read so far stay
}

// The line "." ends the capture and is neither stored nor counted. A line that begins with two
// dots loses one, so "..two" is stored as ".two", and each stored line gets a CR LF.
TEST(IdIOHandlerRead, CaptureIntoAStreamWithDotTransparency) {
  auto LHandler = Handler({"one\r\n..two\r\n.\r\nafter\n"});
  TMemoryStream LStream;
  int LCount = 0;
  LHandler->Capture(&LStream, LCount, u".");
  EXPECT_EQ(LCount, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(LStream.Memory()), static_cast<std::size_t>(LStream.Size())),
            "one\r\n.two\r\n");
  EXPECT_EQ(LHandler->ReadLn(), u"after");
  // The cast picks the string list overload, which a bare nullptr would not name.
  EXPECT_THROW(LHandler->Capture(static_cast<TStrings*>(nullptr), u""), EIdObjectTypeNotSupported);
}

TEST(IdIOHandlerRead, ReadBytesCountedAndWhateverCame) {
  for (const auto& LChunks : Splits("0123456789")) {
    auto LHandler = Handler(LChunks);
    TIdBytes LBytes;
    // After 7 of the 10 bytes, 3 are left. The request for 4 then meets the peer's close and
    // raises, whatever the split was.
    LHandler->ReadBytes(LBytes, 7);
    EXPECT_EQ(Text(LBytes), "0123456");
    EXPECT_THROW(LHandler->ReadBytes(LBytes, 4), EIdConnClosedGracefully);
    EXPECT_EQ(LHandler->InputBuffer()->Size(), 3);  // the partial block stays buffered
  }
  auto LHandler = Handler({"abc"});
  TIdBytes LBytes;
  // A count of -1 means whatever is there and does not wait for a given number of bytes.
  LHandler->ReadBytes(LBytes, -1);
  EXPECT_EQ(Text(LBytes), "abc");
  // The peer has closed: a negative count refuses even though bytes are buffered.
  LHandler = Handler({"abc"});
  LHandler->ReadBytes(LBytes, 1);
  // Writing straight into the input buffer adds bytes without a receive, so the next read has data
  // at hand and it is the close alone that makes it refuse.
  LHandler->InputBuffer()->Write(Bytes("xyz"));
  LHandler->CloseGracefully();
  EXPECT_THROW(LHandler->ReadBytes(LBytes, -1), EIdConnClosedGracefully);
}

TEST(IdIOHandlerRead, NumbersInBothByteOrders) {
  auto LHandler =
      Handler({std::string("\x01\x02\x01\x02\xFF\xFE\x00\x00\x00\x00\x00\x00\x00\x01\x80\x00\x00\x00", 18)});
  // Network byte order is the default: 01 02 reads as 0x0102, and with false the same two bytes
  // read as 0x0201. FF FE is 0xFFFE, which is -2 as a signed 16-bit value.
  EXPECT_EQ(LHandler->ReadWord(), 0x0102);
  EXPECT_EQ(LHandler->ReadWord(false), 0x0201);
  EXPECT_EQ(LHandler->ReadSmallInt(), -2);
  EXPECT_EQ(LHandler->ReadInt64(), 1);
  EXPECT_EQ(LHandler->ReadLongInt(), std::numeric_limits<std::int32_t>::min());
}

// Lines are trimmed before the test for emptiness, so the line of two spaces is skipped too and
// "\tvalue " comes back as "value". With a limit of 3, the three empty lines use up the attempts
// before "x" is reached.
TEST(IdIOHandlerRead, ReadLnWaitSkipsEmptyLines) {
  auto LHandler = Handler({"\n  \r\n\tvalue \n"});
  EXPECT_EQ(LHandler->ReadLnWait(), u"value");
  LHandler = Handler({"\n\n\nx\n"});
  try {
    LHandler->ReadLnWait(3);
    FAIL() << "no exception";
  } catch (const EIdReadLnWaitMaxAttemptsExceeded& E) {
    EXPECT_STREQ(E.what(), "Max line read attempts exceeded.");
  }
}

TEST(IdIOHandlerRead, ReadStreamForms) {
  // Count 0 reads nothing and cuts the stream at its position.
  TMemoryStream LStream;
  LStream.WriteBuffer("0123456789", 10);
  LStream.SetPosition(4);
  Handler({"xyz"})->ReadStream(&LStream, 0);
  EXPECT_EQ(LStream.Size(), 4);

  // A 4-byte big-endian count first, at every split.
  for (const auto& LChunks : Splits(std::string("\x00\x00\x00\x05hellorest", 13))) {
    TMemoryStream LDest;
    auto LHandler = Handler(LChunks);
    // Without a count argument the count is taken from the input first: 00 00 00 05 covers "hello"
    // and must leave "rest" unread.
    LHandler->ReadStream(&LDest);
    EXPECT_EQ(LDest.Size(), 5);
    EXPECT_EQ(LHandler->AllData(), u"rest");
  }

  // An 8-byte count with LargeStream.
  TMemoryStream LLarge;
  auto LHandler = Handler({std::string("\x00\x00\x00\x00\x00\x00\x00\x02ok", 10)});
  LHandler->SetLargeStream(true);
  LHandler->ReadStream(&LLarge);
  EXPECT_EQ(LLarge.Size(), 2);

  // A count of -1 on the wire means: everything until the peer closes.
  TMemoryStream LAll;
  LHandler = Handler({"\xFF\xFF\xFF\xFF", std::string(70000, 'z'), "end"});
  // A receive size far below 70000 forces many receives. The size 70003 and the final 'd' show
  // that none was lost and that the last chunk was added at the end.
  LHandler->SetRecvBufferSize(1000);
  LHandler->ReadStream(&LAll);
  EXPECT_EQ(LAll.Size(), 70003);
  EXPECT_EQ(LAll.Memory()[70002], 'd');
}

TEST(IdIOHandlerRead, ReadStreamGrowsOnlyWithTheBytesThatArrive) {
  // A count of 2^40 announced, 10 bytes delivered: the stream must not be sized to 1 TB.
  TMemoryStream LStream;
  auto LHandler = Handler({std::string("\x00\x00\x01\x00\x00\x00\x00\x00", 8) + "0123456789"});
  LHandler->SetLargeStream(true);
  // The announced count is not met, so the call raises, but the 10 bytes that came stay in the
  // stream with the position after them.
  EXPECT_THROW(LHandler->ReadStream(&LStream), EIdConnClosedGracefully);
  EXPECT_EQ(LStream.Size(), 10);
  EXPECT_EQ(LStream.Position(), 10);

  TMemoryStream LFull;
  LFull.SetSize(100);
  LFull.SetPosition(100);
  // Position 100 plus the count would pass the largest 64-bit value by 50. The special exception,
  // and not the one for a closed peer, shows that this is checked before the single input byte can
  // run out.
  EXPECT_THROW(Handler({"x"})->ReadStream(&LFull, std::numeric_limits<std::int64_t>::max() - 50),
               EIdIOHandlerStreamDataTooLarge);
}

TEST(IdIOHandlerRead, DiscardAndAllData) {
  auto LHandler = Handler({"0123", "456789"});
  // Six bytes span both chunks, 4 from the first and 2 from the second, which leaves "6789".
  LHandler->Discard(6);
  EXPECT_EQ(LHandler->ReadLn(u"9"), u"678");
  EXPECT_THROW(Handler({"01"})->Discard(3), EIdConnClosedGracefully);

  LHandler = Handler({"aaa", "bbb"});
  LHandler->DiscardAll();
  EXPECT_TRUE(LHandler->InputBufferIsEmpty());
  EXPECT_EQ(Handler({"ab", "cd"})->AllData(), u"abcd");
}

TEST(IdIOHandlerRead, WaitForTakesTheTextBeforeTheMatch) {
  struct TCase {
    bool Remove;
    bool Inclusive;
    String Result;
    String Left;
  };
  // The two flags are independent. Inclusive decides whether the result contains the match, Remove
  // whether the match leaves the buffer. The text before the match is consumed in all four cases.
  const TCase LCases[] = {
      {true, false, u"head\r\n", u"tail"},
      {true, true, u"head\r\n--END--", u"tail"},
      {false, false, u"head\r\n", u"--END--tail"},
      {false, true, u"head\r\n--END--", u"--END--tail"},
  };
  for (const TCase& LCase : LCases) {
    // Every split, so the match also straddles two receives.
    for (const auto& LChunks : Splits("head\r\n--END--tail")) {
      auto LHandler = Handler(LChunks);
      EXPECT_EQ(LHandler->WaitFor(u"--END--", LCase.Remove, LCase.Inclusive), LCase.Result)
          << LCase.Remove << LCase.Inclusive << " in " << LChunks.size();
      EXPECT_EQ(LHandler->AllData(), LCase.Left);
    }
  }
}

// The search text is encoded like the input: "ok" becomes 6F 00 6B 00. The plain bytes 6F 6B do
// not occur side by side in this input, so a search for them would fail.
TEST(IdIOHandlerRead, WaitForSearchesTheEncodedText) {
  const auto LUtf16 = TextEncodingOfKind(ekUTF16LE);
  auto LHandler = Handler({Text(TextToBytes(u"caf\u00e9 ok; rest", LUtf16))});
  EXPECT_EQ(LHandler->WaitFor(u"ok", true, true, LUtf16), u"caf\u00e9 ok");
  EXPECT_EQ(LHandler->AllData(LUtf16), u"; rest");
}

TEST(IdIOHandlerRead, WaitForGivesUpOnTimeOutOrClose) {
  auto LHandler = Handler({"no match ", "here"});
  // With the peer kept open, running out of input looks like silence and ends in the time-out;
  // without it the same input ends in the close exception below.
  LHandler->SetPeerKeepsOpen(true);
  try {
    LHandler->WaitFor(u"END", true, false, nullptr, 50);
    FAIL() << "no exception";
  } catch (const EIdReadTimeout& E) {
    EXPECT_STREQ(E.what(), "Read timed out.");
  }
  EXPECT_EQ(LHandler->InputBuffer()->Size(), 13);  // nothing consumed

  LHandler = Handler({"no match ", "here"});
  EXPECT_THROW(LHandler->WaitFor(u"END"), EIdConnClosedGracefully);
  EXPECT_EQ(LHandler->InputBufferAsString(), u"no match here");
}

// Both lines arrive in one receive, yet progress is reported as each line is taken from the
// buffer. The value is a running total within BeginWork and EndWork: 10 bytes, then 20.
TEST(IdIOHandlerRead, ReadProgressIsReportedPerRemoval) {
  auto LHandler = Handler({"line one\r\nline two\r\n"});
  std::vector<std::int64_t> LTotals;
  LHandler->SetOnWork([&](TComponent*, TWorkMode AMode, std::int64_t ACount) {
    if (AMode == wmRead) {
      LTotals.push_back(ACount);
    }
  });
  LHandler->BeginWork(wmRead);
  LHandler->ReadLn();
  LHandler->ReadLn();
  LHandler->EndWork(wmRead);
  EXPECT_EQ(LTotals, (std::vector<std::int64_t>{10, 20}));
}

TEST(IdIOHandlerWrite, TextLinesAndEncodings) {
  auto LHandler = Handler({});
  // Empty text and a zero count must not reach the transport at all, which is why the send count
  // is checked and not just the output.
  LHandler->Write(String());
  LHandler->Write(TIdBytes{}, 0);
  EXPECT_EQ(LHandler->SendCount(), 0);
  LHandler->WriteLn();
  EXPECT_EQ(Text(LHandler->Output()), "\r\n");
  LHandler->ClearOutput();
  LHandler->WriteLn(u"Caf\u00e9");  // ASCII by default: "?" in its place, line end in the same send
  LHandler->WriteLnRFC(u".hidden");
  LHandler->WriteLnRFC(u"a.b");
  LHandler->WriteLn(u"\u00e9", TextEncodingOfKind(ekUTF8));
  EXPECT_EQ(Text(LHandler->Output()), "Caf?\r\n..hidden\r\na.b\r\n\xC3\xA9\r\n");
  // ClearOutput drops the bytes but not the count, so the first WriteLn is included. One send for
  // each of the five calls shows that text and line end travel together.
  EXPECT_EQ(LHandler->SendCount(), 5);
}

TEST(IdIOHandlerWrite, PartialSendsAreCompleted) {
  auto LHandler = Handler({});
  // The transport now takes at most 7 bytes per send, so Write has to repeat with the rest until
  // all is gone.
  LHandler->SetMaxSendChunk(7);
  TIdBytes LData(1000);
  for (std::size_t I = 0; I < LData.size(); ++I) {
    LData[I] = static_cast<std::uint8_t>(I * 31);
  }
  // The length comes before the offset here: 500 bytes from index 250, that is 71 times 7 plus 3.
  // As 31 is odd, the pattern repeats only after 256 bytes, so a lost or repeated piece changes
  // the output.
  LHandler->Write(LData, 500, 250);
  EXPECT_EQ(LHandler->Output(), TIdBytes(LData.begin() + 250, LData.begin() + 750));
  EXPECT_EQ(LHandler->SendCount(), 72);  // 71 full sends of 7 and one of 3
}

TEST(IdIOHandlerWrite, WriteBufferThresholdFlushCancelAndClose) {
  auto LHandler = Handler({});
  LHandler->WriteBufferOpen(1000);
  // Two full blocks of 1000 leave at once and 500 bytes wait in the write buffer until the flush.
  LHandler->Write(TIdBytes(2500, 'x'));
  EXPECT_EQ(LHandler->Output().size(), 2000u);
  EXPECT_EQ(LHandler->SendCount(), 2);
  LHandler->WriteBufferFlush();
  EXPECT_EQ(LHandler->Output().size(), 2500u);

  LHandler->Write(TIdBytes(10, 'y'));
  LHandler->WriteBufferOpen(-1);  // reopening drops what was not sent
  LHandler->Write(TIdBytes(5, 'z'));
  LHandler->WriteBufferCancel();
  EXPECT_FALSE(LHandler->WriteBufferingActive());
  EXPECT_EQ(LHandler->Output().size(), 2500u);

  // WriteBufferClose sends what is pending, here the 6 bytes of "kept" and its line end. Close on
  // the handler drops it, so the total stays at 2500 + 6 = 2506.
  LHandler->WriteBufferOpen();
  LHandler->WriteLn(u"kept");
  LHandler->WriteBufferClose();
  EXPECT_EQ(Text(TIdBytes(LHandler->Output().begin() + 2500, LHandler->Output().end())), "kept\r\n");

  LHandler->WriteBufferOpen();
  LHandler->WriteLn(u"dropped");
  LHandler->Close();
  EXPECT_EQ(LHandler->Output().size(), 2506u);
}

// The lines are preceded by their number as 4 big-endian bytes. The write is buffered internally
// to make one send of it, and that buffering must be off again afterwards.
TEST(IdIOHandlerWrite, StringListLeavesInOneSend) {
  auto LHandler = Handler({});
  TStringList LLines;
  LLines.Add(u"Content-Type: text/html");
  LLines.Add(u"Connection: close");
  LHandler->Write(LLines, true);
  EXPECT_EQ(LHandler->SendCount(), 1);
  EXPECT_EQ(Text(LHandler->Output()),
            std::string("\x00\x00\x00\x02", 4) + "Content-Type: text/html\r\nConnection: close\r\n");
  EXPECT_FALSE(LHandler->WriteBufferingActive());
}

TEST(IdIOHandlerWrite, StreamsInSendBufferSizeBlocks) {
  TMemoryStream LStream;
  LStream.SetSize(70000);
  LStream.Memory()[69999] = 'e';
  LStream.SetPosition(70000);

  auto LHandler = Handler({});
  std::vector<std::int64_t> LTotals;
  LHandler->SetOnWork([&](TComponent*, TWorkMode, std::int64_t ACount) { LTotals.push_back(ACount); });
  // A count of -1 sends from the current position to the end, whereas 0 rewinds and sends
  // everything.
  LHandler->Write(&LStream, -1);  // from the end: nothing
  EXPECT_EQ(LHandler->SendCount(), 0);
  LHandler->Write(&LStream, 0);  // 0: the whole stream from its start
  // Blocks of 32768 bytes with running totals: two full blocks make 65536, and the last 4464 bytes
  // reach 70000.
  EXPECT_EQ(LTotals, (std::vector<std::int64_t>{32768, 65536, 70000}));
  EXPECT_EQ(LHandler->Output().size(), 70000u);
  EXPECT_EQ(LHandler->Output().back(), 'e');

  for (bool LLarge : {false, true}) {
    auto LCounted = Handler({});
    LCounted->SetLargeStream(LLarge);
    // The previous write left the stream at its end, so each round goes back to 10 bytes before
    // it. The prefix is big-endian, so the 10 stands in its last byte, whether it is 4 or 8 bytes
    // wide.
    LStream.SetPosition(69990);
    LCounted->Write(&LStream, -1, true);
    const std::size_t LPrefix = LLarge ? 8 : 4;
    ASSERT_EQ(LCounted->Output().size(), LPrefix + 10);
    EXPECT_EQ(LCounted->Output()[LPrefix - 1], 10);
    EXPECT_EQ(LCounted->Output()[0], 0);
  }
}

// Asking for 100 bytes of a 60-byte stream raises after the 60 are sent, so the receiver may
// already hold a part when this exception arrives.
TEST(IdIOHandlerWrite, StreamFailures) {
  TMemoryStream LShort;
  LShort.SetSize(60);
  auto LHandler = Handler({});
  EXPECT_THROW(LHandler->Write(&LShort, 100), EIdNoDataToRead);
  EXPECT_EQ(LHandler->Output().size(), 60u);  // what it delivered went out

  // A stream of 2 GB with a 32-bit count prefix is refused before anything is sent.
  class THugeStream : public TMemoryStream {
  public:
    // Reports 2^31, one above the largest signed 32-bit value, without allocating that memory.
    std::int64_t Size() override { return std::int64_t(1) << 31; }
  } LHuge;
  LHandler = Handler({});
  EXPECT_THROW(LHandler->Write(&LHuge, 0, true), EIdIOHandlerRequiresLargeStream);
  EXPECT_EQ(LHandler->SendCount(), 0);
}

// The second ReadLn is needed: it is the read on which the handler notices the close. From then on
// a write raises before anything is sent.
TEST(IdIOHandlerWrite, WritingAfterThePeerClosedRaises) {
  auto LHandler = Handler({"last\n"});
  EXPECT_EQ(LHandler->ReadLn(), u"last");
  EXPECT_THROW(LHandler->ReadLn(), EIdConnClosedGracefully);
  EXPECT_THROW(LHandler->WriteLn(u"late"), EIdConnClosedGracefully);
  EXPECT_EQ(LHandler->SendCount(), 0);
}

TEST(IdIOHandlerWrite, WriteFileCopiesAsAStream) {
  const std::string LName = ::testing::TempDir() + "lumaris_io_writefile.bin";
  std::string LContent(100000, '\0');
  for (std::size_t I = 0; I < LContent.size(); ++I) {
    // The period 251 is prime and does not divide any power-of-two block size, so swapped or
    // repeated blocks would not compare equal.
    LContent[I] = static_cast<char>(I % 251);
  }
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before WriteFile opens it.
  std::ofstream(LName, std::ios::binary) << LContent;
  auto LHandler = Handler({});
  EXPECT_EQ(LHandler->WriteFile(Utf8ToString(LName)), 100000);
  EXPECT_EQ(Text(LHandler->Output()), LContent);
  // A missing file gives 0 and no exception, so the result alone does not tell it from an empty
  // file.
  EXPECT_EQ(LHandler->WriteFile(Utf8ToString(LName + ".missing")), 0);
  EXPECT_EQ(LHandler->Output().size(), 100000u);
  std::remove(LName.c_str());
}

}  // namespace
