// SPDX-License-Identifier: Apache-2.0
#include "rtl/Component.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// Keeps components and the references between them consistent while any of them dies. Ownership,
// mutual notices and links sit in separate lists of raw pointers, so each change on one side needs
// its counterpart on the other. Link enters the link with its holder and sets notices both ways;
// the destructor then walks the notices, cuts links, calls Notification, deletes what it owns and
// last leaves its owner.
template <class T>
void EraseFirst(std::vector<T*>& VList, T* AItem) {
  const auto LFound = std::find(VList.begin(), VList.end(), AItem);
  if (LFound != VList.end()) VList.erase(LFound);
}

}  // namespace

// The owner's opInsert arrives while only this base part is built, so the handler cannot use the
// derived parts yet.
TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell every watcher; each drops its link back first so it cannot call in again.
  while (!FFreeNotifies.empty()) {
    TComponent* LWatcher = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    LWatcher->DropNotice(this);
    LWatcher->CutLinksTo(this);
    LWatcher->Notification(this, opRemove);
  }
  // Comes after the notices because a watcher may be owned here and must still be alive to be
  // told.
  DestroyComponents();
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int AIndex) const {
  if (AIndex < 0 || AIndex >= ComponentCount()) {
    throw EComponentError(Format(u"Component index out of bounds (%d)", {std::int64_t(AIndex)}));
  }
  return FComponents[static_cast<std::size_t>(AIndex)];
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  AddNotice(AComponent);
  AComponent->AddNotice(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  DropNotice(AComponent);
  AComponent->DropNotice(this);
}

void TComponent::SetDesigning(bool AValue) {
  if (AValue) {
    FComponentState |= csDesigning;
  } else {
    FComponentState &= ~static_cast<TComponentState>(csDesigning);
  }
}

void TComponent::Destroying() {
  // After an early call, the one in ~TComponent returns here; components added in between are
  // marked by their own destructors.
  if ((FComponentState & csDestroying) != 0) return;
  FComponentState |= csDestroying;
  for (TComponent* LComponent : FComponents) LComponent->Destroying();
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::Loaded() { FComponentState &= ~static_cast<TComponentState>(csLoading); }

void TComponent::InsertComponent(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  // Sent before the removal, so the handler still finds the component in the list.
  Notification(AComponent, opRemove);
  EraseFirst(FComponents, AComponent);
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  // Last added first; each leaves the list before it dies, so the owner is not told.
  while (!FComponents.empty()) {
    // Read afresh each round: a dying component may delete a sibling, which then takes itself off
    // this list.
    TComponent* LComponent = FComponents.back();
    FComponents.pop_back();
    LComponent->FOwner = nullptr;
    delete LComponent;
  }
}

void TComponent::AddNotice(TComponent* AComponent) {
  // One entry per watcher at most, since DropNotice erases only the first match.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(AComponent);
  }
}

void TComponent::DropNotice(TComponent* AComponent) { EraseFirst(FFreeNotifies, AComponent); }

bool TComponent::HasLinkTo(const TComponent* AComponent) const {
  return std::any_of(FLinks.begin(), FLinks.end(),
                     [AComponent](const TComponentLink* ALink) { return ALink->FTarget == AComponent; });
}

void TComponent::CutLinksTo(const TComponent* AComponent) noexcept {
  // Backward, so an erase shifts only entries already visited: with matches at 1 and 2, 2 goes
  // first and 1 keeps its place.
  for (std::size_t i = FLinks.size(); i-- > 0;) {
    TComponentLink* LLink = FLinks[i];
    if (LLink->FTarget == AComponent) {
      FLinks.erase(FLinks.begin() + static_cast<std::ptrdiff_t>(i));
      // Cleared before the call, so an Unlink made from LinkedFreed returns at once.
      LLink->FTarget = nullptr;
      LLink->LinkedFreed();
    }
  }
}

void TComponentLink::Link(TComponent* ATarget) {
  // If this throws, FTarget is still null and the link counts as unlinked.
  FHolder->FLinks.push_back(this);
  FTarget = ATarget;
  try {
    FHolder->FreeNotification(ATarget);
  } catch (...) {
    // FreeNotification may have entered one side only; Unlink copes with either.
    Unlink();
    throw;
  }
}

void TComponentLink::Unlink() noexcept {
  TComponent* LTarget = std::exchange(FTarget, nullptr);
  if (LTarget == nullptr) return;
  EraseFirst(FHolder->FLinks, this);
  // Links in both directions share the notices. With two links from A to B, the first Unlink keeps
  // them and the second drops them.
  if (!FHolder->HasLinkTo(LTarget) && !LTarget->HasLinkTo(FHolder)) FHolder->RemoveFreeNotification(LTarget);
}
