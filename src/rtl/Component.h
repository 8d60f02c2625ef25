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
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void DestroyComponents();
  void AddNotice(TComponent* AComponent);
  void DropNotice(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  String FName;
  TComponentState FComponentState = 0;
};
