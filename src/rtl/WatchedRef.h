// SPDX-License-Identifier: Apache-2.0
#pragma once
// A reference that owns what it points at or only borrows it. Ownership comes in a
// std::unique_ptr, so nothing is ever half handed over; a borrowed component is watched,
// and the reference forgets it when it is freed elsewhere.
#include "rtl/Component.h"

#include <memory>
#include <type_traits>
#include <utility>

template <class T>
class TWatchedRef final : private TComponentLink {
  static constexpr bool IsComponent = std::is_base_of_v<TComponent, T>;

public:
  TWatchedRef() noexcept requires(!IsComponent) : TComponentLink(nullptr) {}
  // AHolder watches the referenced component and is told (its Notification) when it is
  // freed elsewhere.
  explicit TWatchedRef(TComponent& AHolder) noexcept requires IsComponent : TComponentLink(&AHolder) {}
  ~TWatchedRef() override { Reset(); }

  T* Get() const noexcept { return FObject; }
  T* operator->() const noexcept { return FObject; }
  explicit operator bool() const noexcept { return FObject != nullptr; }
  // Whether the reference frees what it points at.
  bool Owned() const noexcept { return FOwned; }

  // Lets go of the current object (see Reset) and takes AValue over.
  void Own(std::unique_ptr<T> AValue) {
    Reset();
    if (AValue == nullptr) return;
    Watch(AValue.get());
    FObject = AValue.release();
    FOwned = true;
  }
  // Lets go of the current object (see Reset) and refers to AValue without owning it;
  // the object it already holds stays as it is.
  void Borrow(T* AValue) {
    if (AValue == FObject) return;
    Reset();
    if (AValue == nullptr) return;
    Watch(AValue);
    FObject = AValue;
  }
  // Frees an owned object, forgets a borrowed one.
  void Reset() noexcept {
    T* LObject = std::exchange(FObject, nullptr);
    const bool LOwned = std::exchange(FOwned, false);
    if constexpr (IsComponent) Unlink();
    if (LOwned) delete LObject;
  }

private:
  void Watch(T* AValue) {
    if constexpr (IsComponent) Link(AValue);
  }
  void LinkedFreed() noexcept override {
    FObject = nullptr;
    FOwned = false;
  }

  T* FObject = nullptr;
  bool FOwned = false;
};
