// SPDX-License-Identifier: Apache-2.0
// Header blocks from strangers: reading, unfolding and folding must never crash or fail to
// end; each header reads the same by name as by walking the block, and a value set again
// keeps its text, folded into lines that each continue the header.
#include "http/IdHeaderList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

String WithoutBlanks(const String& AText) {
  String LResult;
  for (const char16_t C : AText) {
    if (C > 32) LResult += C;
  }
  return LResult;
}

bool IsToken(const String& AName) {
  if (AName.empty()) return false;
  for (const char16_t C : AName) {
    if (C <= 32 || C == u',' || C == u'"') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  if (ASize == 0) return 0;
  const int LFoldLength = AData[0] % 100;
  String LBlock(ASize - 1, u'\0');
  for (std::size_t I = 1; I < ASize; ++I) LBlock[I - 1] = AData[I];

  TIdHeaderList LList(QuoteHTTP);
  LList.SetText(LBlock);
  TIdHeaderList LRefolded(QuoteHTTP);
  LRefolded.SetFoldLength(LFoldLength);

  for (int I = 0; I < LList.Count();) {
    const String& LLine = LList[I];
    if (!LLine.empty() && (LLine[0] == u' ' || LLine[0] == u'\t')) {
      LList.StepOverValueAt(I);
      continue;
    }
    const bool LHasName = LLine.find(u':') != String::npos;
    const String LName = LList.GetName(I);
    TStringList LValues;
    LList.Extract(LName, LValues);
    const String LValue = LList.ReadValueAt(I);
    if (!LHasName) continue;
    if (LValues.Count() == 0 || LValues[0] != LList.GetValue(LName)) std::abort();
    // Folding may break inside a name that is no token; those do not refold cleanly.
    if (!IsToken(LName) || LValue.empty()) continue;

    const int LFirst = LRefolded.Count();
    LRefolded.AddValue(LName, LValue);
    for (int J = LFirst + 1; J < LRefolded.Count(); ++J) {
      if (LRefolded[J].empty() || (LRefolded[J][0] != u' ' && LRefolded[J][0] != u'\t')) std::abort();
    }
    int LIndex = LFirst;
    if (WithoutBlanks(LRefolded.ReadValueAt(LIndex)) != WithoutBlanks(LValue) || LIndex != LRefolded.Count()) {
      std::abort();
    }
  }
  TStringList LStd;
  LList.ConvertToStdValues(LStd);
  LList.SetParam(u"Content-Type", u"charset", u"utf-8");
  LList.GetAllParams(u"Content-Type");
  return 0;
}
