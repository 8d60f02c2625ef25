// SPDX-License-Identifier: Apache-2.0
#include "io/IdComponent.h"

#include "io/IdStack.h"

// Counts the component as a user of the socket stack for its lifetime and reports status and work
// to its handlers. Work is tracked per mode by a nesting level and a running total, which
// BeginWork, DoWork and EndWork share, unless a work target takes the calls over.
TIdComponent::TIdComponent(TComponent* AOwner) : TIdBaseComponent(AOwner) { TIdStack::IncUsage(); }

TIdComponent::~TIdComponent() { TIdStack::DecUsage(); }

const char16_t* TIdComponent::StatusText(TIdStatus AStatus) {
  switch (AStatus) {
    case hsResolving: return u"Resolving hostname %s.";
    case hsConnecting: return u"Connecting to %s.";
    case hsConnected: return u"Connected.";
    case hsDisconnecting: return u"Disconnecting.";
    case hsDisconnected: return u"Disconnected.";
    case hsStatusText:
    case ftpTransfer:
    case ftpReady:
    case ftpAborted: return u"%s";
  }
  // Reached only by a value outside the enumeration.
  return u"%s";
}

void TIdComponent::DoStatus(TIdStatus AStatus, std::initializer_list<TFormatArg> AArgs) {
  if (!FOnStatus) {
    return;
  }
  const String LText = AArgs.size() == 0 ? Format(StatusText(AStatus), {String()}) : Format(StatusText(AStatus), AArgs);
  FOnStatus(this, AStatus, LText);
}

void TIdComponent::BeginWork(TWorkMode AWorkMode, std::int64_t ASize) {
  if (FWorkTarget) {
    FWorkTarget->BeginWork(AWorkMode, ASize);
    return;
  }
  TWorkInfo& LInfo = FWorkInfos[AWorkMode];
  // A nested call just raises the level and its size is ignored. Begin 100, work 30, begin 50,
  // work 20 reports 30 and then 50, and only the second EndWork fires OnWorkEnd.
  if (++LInfo.Level == 1) {
    LInfo.Max = ASize;
    LInfo.Current = 0;
    if (FOnWorkBegin) {
      FOnWorkBegin(this, AWorkMode, ASize);
    }
  }
}

void TIdComponent::DoWork(TWorkMode AWorkMode, std::int64_t ACount) {
  if (FWorkTarget) {
    FWorkTarget->DoWork(AWorkMode, ACount);
    return;
  }
  TWorkInfo& LInfo = FWorkInfos[AWorkMode];
  // Work outside a BeginWork/EndWork pair is neither counted nor reported.
  if (LInfo.Level > 0) {
    LInfo.Current += ACount;
    if (FOnWork) {
      FOnWork(this, AWorkMode, LInfo.Current);
    }
  }
}

void TIdComponent::EndWork(TWorkMode AWorkMode) {
  if (FWorkTarget) {
    FWorkTarget->EndWork(AWorkMode);
    return;
  }
  TWorkInfo& LInfo = FWorkInfos[AWorkMode];
  // An EndWork without its BeginWork must not push the level below 0, or the next
  // piece of work would never be reported.
  if (LInfo.Level == 0) {
    return;
  }
  // The event fires while the level is still 1, so a BeginWork made inside the handler counts as
  // nested and does not fire OnWorkBegin.
  if (LInfo.Level == 1 && FOnWorkEnd) {
    FOnWorkEnd(this, AWorkMode);
  }
  --LInfo.Level;
}
