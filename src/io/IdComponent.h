// SPDX-License-Identifier: Apache-2.0
#pragma once
// The base of every networking object: it keeps the socket stack alive for its own
// lifetime and reports status and work progress through its events.
#include "rtl/Component.h"
#include "rtl/String.h"
#include "rtl/WatchedRef.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>

// A component that takes no part in the socket stack's usage (the scheduler).
class TIdBaseComponent : public TComponent {
public:
  explicit TIdBaseComponent(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
};

enum TIdStatus {
  hsResolving,
  hsConnecting,
  hsConnected,
  hsDisconnecting,
  hsDisconnected,
  hsStatusText,
  ftpTransfer,
  ftpReady,
  ftpAborted
};

enum TWorkMode { wmRead, wmWrite };

using TIdStatusEvent = std::function<void(TComponent* ASender, TIdStatus AStatus, const String& AStatusText)>;
using TWorkEvent = std::function<void(TComponent* ASender, TWorkMode AWorkMode, std::int64_t AWorkCount)>;
using TWorkBeginEvent = std::function<void(TComponent* ASender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)>;
using TWorkEndEvent = std::function<void(TComponent* ASender, TWorkMode AWorkMode)>;

class TIdComponent : public TIdBaseComponent {
public:
  // Becomes a user of the socket stack (the first user creates it).
  explicit TIdComponent(TComponent* AOwner = nullptr);
  // Gives its use of the socket stack back (the last user frees it).
  ~TIdComponent() override;

  // Work nests per mode: only the outermost BeginWork/EndWork pair fires OnWorkBegin and
  // OnWorkEnd, and DoWork adds into the outermost piece. With a WorkTarget every call is
  // passed on to it instead.
  virtual void BeginWork(TWorkMode AWorkMode, std::int64_t ASize = 0);
  virtual void DoWork(TWorkMode AWorkMode, std::int64_t ACount);
  virtual void EndWork(TWorkMode AWorkMode);

  TIdComponent* WorkTarget() const { return FWorkTarget.Get(); }
  // Watches the target, so that one destroyed elsewhere is forgotten.
  void SetWorkTarget(TIdComponent* AValue) { FWorkTarget.Borrow(AValue); }

  const TIdStatusEvent& OnStatus() const { return FOnStatus; }
  void SetOnStatus(TIdStatusEvent AValue) { FOnStatus = std::move(AValue); }
  const TWorkEvent& OnWork() const { return FOnWork; }
  void SetOnWork(TWorkEvent AValue) { FOnWork = std::move(AValue); }
  const TWorkBeginEvent& OnWorkBegin() const { return FOnWorkBegin; }
  void SetOnWorkBegin(TWorkBeginEvent AValue) { FOnWorkBegin = std::move(AValue); }
  const TWorkEndEvent& OnWorkEnd() const { return FOnWorkEnd; }
  void SetOnWorkEnd(TWorkEndEvent AValue) { FOnWorkEnd = std::move(AValue); }

  // Stored properties are being read; activation waits for the end of loading.
  bool IsLoading() const { return (ComponentState() & csLoading) != 0; }
  bool IsDesignTime() const { return (ComponentState() & csDesigning) != 0; }

  // The text OnStatus receives for AStatus, a format whose %s takes the first argument.
  static const char16_t* StatusText(TIdStatus AStatus);

  // Formats the status text and fires OnStatus; does nothing, not even the formatting,
  // while no handler is set. Without arguments %s becomes the empty text.
  virtual void DoStatus(TIdStatus AStatus, std::initializer_list<TFormatArg> AArgs = {});

private:
  struct TWorkInfo {
    std::int64_t Current = 0;
    std::int64_t Max = 0;
    int Level = 0;
  };

  TIdStatusEvent FOnStatus;
  TWorkEvent FOnWork;
  TWorkBeginEvent FOnWorkBegin;
  TWorkEndEvent FOnWorkEnd;
  TWorkInfo FWorkInfos[2];
  TWatchedRef<TIdComponent> FWorkTarget{*this};
};
