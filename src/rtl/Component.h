// SPDX-License-Identifier: Apache-2.0
#pragma once
// The component model: an owner frees the components it owns, and a component that
// dies tells the components watching it (the removal notice).
#include "rtl/Exception.h"
#include "rtl/String.h"

#include <vector>

// A bad component index.
class EComponentError : public Exception {
public:
  using Exception::Exception;
};

enum TOperation { opInsert, opRemove };

class TComponent;

// A reference that a component (its holder) keeps to another component. While linked, the
// two watch each other; when the other component is freed the link is cut and told so,
// before the holder's Notification. Cutting the last link between two components drops
// their notices.
class TComponentLink {
public:
  TComponentLink(const TComponentLink&) = delete;
  TComponentLink& operator=(const TComponentLink&) = delete;

protected:
  // AHolder none: the link never links (a reference to something that is no component).
  explicit TComponentLink(TComponent* AHolder) noexcept : FHolder(AHolder) {}
  virtual ~TComponentLink() = default;

  // Links to ATarget, which must not be none; call Unlink first when linked.
  void Link(TComponent* ATarget);
  void Unlink() noexcept;
  // The linked component is being freed elsewhere; the link is cut already.
  virtual void LinkedFreed() noexcept = 0;

private:
  friend class TComponent;

  TComponent* FHolder;
  TComponent* FTarget = nullptr;
};

// Flags of a component's state, combined in a TComponentState.
enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,     // stored properties are being read
  csDesigning = 1u << 1,   // being edited at design time
  csDestroying = 1u << 2,  // on its way out
};
using TComponentState = unsigned;

// Components are created with new and an owner (or none). The owner deletes what it
// owns in its destructor, last added first. The notices are sent from ~TComponent, when
// the derived parts of the dying component are gone already: a receiver may compare the
// pointer it is given, nothing more.
class TComponent {
public:
  explicit TComponent(TComponent* AOwner);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent();

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  // Raises EComponentError "Component index out of bounds (%d)" for a bad index.
  TComponent* Components(int AIndex) const;

  const String& Name() const { return FName; }
  void SetName(const String& AName) { FName = AName; }

  TComponentState ComponentState() const { return FComponentState; }

  // Asks AComponent to tell this component when it dies (and the other way round).
  void FreeNotification(TComponent* AComponent);
  // Drops the notices between this component and AComponent, both ways.
  void RemoveFreeNotification(TComponent* AComponent);

  // Enter the loading state; EndLoad leaves it through Loaded().
  void BeginLoad() { FComponentState |= csLoading; }
  void EndLoad() { Loaded(); }
  void SetDesigning(bool AValue);
  // Marks the component (and what it owns) as being destroyed. ~TComponent does it
  // before freeing the owned components; a derived destructor that wants the mark
  // earlier calls it first.
  void Destroying();

protected:
  // Told when a component is added to this owner (opInsert) and when an owned or
  // watched component dies (opRemove). The base does nothing.
  virtual void Notification(TComponent* AComponent, TOperation AOperation);
  // Called when loading ends; the base leaves csLoading. Overrides call it first.
  virtual void Loaded();

private:
  friend class TComponentLink;

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void DestroyComponents();
  void AddNotice(TComponent* AComponent);
  void DropNotice(TComponent* AComponent);
  bool HasLinkTo(const TComponent* AComponent) const;
  // Cuts every link of this component to AComponent and tells each.
  void CutLinksTo(const TComponent* AComponent) noexcept;

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  // The links this component holds.
  std::vector<TComponentLink*> FLinks;
  String FName;
  TComponentState FComponentState = 0;
};
