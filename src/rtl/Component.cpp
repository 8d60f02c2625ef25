#include "rtl/Component.h"

#include <algorithm>

namespace {

void EraseFirst(std::vector<TComponent*>& VList, TComponent* AItem) {
  const auto LFound = std::find(VList.begin(), VList.end(), AItem);
  if (LFound != VList.end()) VList.erase(LFound);
}

}  // namespace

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
    LWatcher->Notification(this, opRemove);
  }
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
  Notification(AComponent, opRemove);
  EraseFirst(FComponents, AComponent);
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  // Last added first; each leaves the list before it dies, so the owner is not told.
  while (!FComponents.empty()) {
    TComponent* LComponent = FComponents.back();
    FComponents.pop_back();
    LComponent->FOwner = nullptr;
    delete LComponent;
  }
}

void TComponent::AddNotice(TComponent* AComponent) {
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(AComponent);
  }
}

void TComponent::DropNotice(TComponent* AComponent) { EraseFirst(FFreeNotifies, AComponent); }
