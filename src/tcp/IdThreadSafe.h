// SPDX-License-Identifier: Apache-2.0
#pragma once
// A counter and lists whose single operations each run under the object's own lock.
// A test followed by an action (count, then add) is two operations, not one.
#include "rtl/SyncObjs.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class TIdThreadSafe {
public:
  TIdThreadSafe() = default;
  TIdThreadSafe(const TIdThreadSafe&) = delete;
  TIdThreadSafe& operator=(const TIdThreadSafe&) = delete;
  virtual ~TIdThreadSafe() = default;

  // The lock is recursive: the thread holding it may take it again.
  void Lock() { FCriticalSection.Enter(); }
  void Unlock() { FCriticalSection.Leave(); }

private:
  TCriticalSection FCriticalSection;
};

// Holds a locked object's lock for the life of a scope.
class TIdThreadSafeLock {
public:
  explicit TIdThreadSafeLock(TIdThreadSafe& AObject) : FObject(AObject) { FObject.Lock(); }
  ~TIdThreadSafeLock() { FObject.Unlock(); }
  TIdThreadSafeLock(const TIdThreadSafeLock&) = delete;
  TIdThreadSafeLock& operator=(const TIdThreadSafeLock&) = delete;

private:
  TIdThreadSafe& FObject;
};

class TIdThreadSafeInteger : public TIdThreadSafe {
public:
  std::int32_t Value();
  void SetValue(std::int32_t AValue);
  // Both answer the value as it was before the change.
  std::int32_t Increment(std::int32_t AValue = 1);
  std::int32_t Decrement(std::int32_t AValue = 1);

private:
  std::int32_t FValue = 0;
};

// A locked list of references; adding an item already in it does nothing.
template <typename T>
class TIdThreadSafeList : public TIdThreadSafe {
public:
  // Takes the lock and answers the items; every LockList needs its UnlockList.
  std::vector<T*>& LockList() {
    Lock();
    return FItems;
  }
  void UnlockList() { Unlock(); }
  // The items themselves, for a caller that holds the lock (TIdThreadSafeLock).
  std::vector<T*>& LockedItems() { return FItems; }

  void Add(T* AItem) {
    TIdThreadSafeLock LLock(*this);
    if (std::find(FItems.begin(), FItems.end(), AItem) == FItems.end()) {
      FItems.push_back(AItem);
    }
  }
  void Remove(T* AItem) {
    TIdThreadSafeLock LLock(*this);
    auto LPos = std::find(FItems.begin(), FItems.end(), AItem);
    if (LPos != FItems.end()) {
      FItems.erase(LPos);
    }
  }
  void Clear() {
    TIdThreadSafeLock LLock(*this);
    FItems.clear();
  }
  int Count() {
    TIdThreadSafeLock LLock(*this);
    return static_cast<int>(FItems.size());
  }
  bool IsCountLessThan(int AValue) { return Count() < AValue; }
  bool IsEmpty() { return IsCountLessThan(1); }
  // The last item, taken out; nullptr when empty.
  T* Pop() {
    TIdThreadSafeLock LLock(*this);
    if (FItems.empty()) {
      return nullptr;
    }
    T* LItem = FItems.back();
    FItems.pop_back();
    return LItem;
  }
  // The first item, taken out; nullptr when empty.
  T* Pull() {
    TIdThreadSafeLock LLock(*this);
    if (FItems.empty()) {
      return nullptr;
    }
    T* LItem = FItems.front();
    FItems.erase(FItems.begin());
    return LItem;
  }
  // Empties the list and copies the items in order.
  void Assign(const std::vector<T*>& ASource) {
    TIdThreadSafeLock LLock(*this);
    FItems = ASource;
  }
  // Under both locks.
  void Assign(TIdThreadSafeList& ASource) {
    if (&ASource == this) {
      return;
    }
    TIdThreadSafeLock LSourceLock(ASource);
    Assign(ASource.FItems);
  }

protected:
  std::vector<T*> FItems;
};

// A locked list that can free its items; it owns them only when OwnsObjects is set.
template <typename T>
class TIdThreadSafeObjectList : public TIdThreadSafeList<T> {
public:
  ~TIdThreadSafeObjectList() override {
    if (FOwnsObjects) {
      ClearAndFree();
    }
  }

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool AValue) { FOwnsObjects = AValue; }

  // Frees every item in list order and empties the list. The items are taken out first,
  // so an item that removes itself from the list while dying finds nothing to remove.
  void ClearAndFree() {
    TIdThreadSafeLock LLock(*this);
    std::vector<T*> LItems;
    LItems.swap(this->FItems);
    for (T* LItem : LItems) {
      delete LItem;
    }
  }

private:
  bool FOwnsObjects = false;
};
