#include "platform/windows/tcomponent.h"

#include <algorithm>
#include <vector>

namespace vellum {

TComponent::TComponent(TComponent* AOwner) {
  if (!AOwner) return;
  AOwner->InsertComponent(this);
  // What an owner makes while its layout is read is part of that layout.
  if (AOwner->fComponentState.Contains(csLoading))
    fComponentState.Include(csLoading).Include(csReading);
}

TComponent::~TComponent() {
  fComponentState.Include(csDestroying);
  // Everyone who asked to be told hears of it while this object is still a whole TComponent.
  while (!fFreeNotifies.empty()) {
    TComponent* other = fFreeNotifies.back();
    fFreeNotifies.pop_back();
    std::erase(other->fFreeNotifies, static_cast<TComponent*>(this));
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  if (fOwner) {
    TComponent* owner = fOwner;
    owner->RemoveComponent(this);
    owner->Notification(this, opRemove);
  }
}

void TComponent::InsertComponent(TComponent* AComponent) {
  AComponent->fOwner = this;
  fComponents.push_back(AComponent);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  std::erase(fComponents, AComponent);
  AComponent->fOwner = nullptr;
}

void TComponent::DestroyComponents() {
  // Each owned component leaves the list as it goes; the newest goes first.
  while (!fComponents.empty()) delete fComponents.back();
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::BeginLoading() {
  fComponentState.Include(csLoading).Include(csReading);
  for (TComponent* c : fComponents) c->BeginLoading();
}

void TComponent::EndLoading() {
  fComponentState.Exclude(csLoading).Exclude(csReading);
  for (TComponent* c : fComponents) c->EndLoading();
  Loaded();
}

void TComponent::SetDesigning(bool Value) {
  if (Value)
    fComponentState.Include(csDesigning);
  else
    fComponentState.Exclude(csDesigning);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  auto add = [](std::vector<TComponent*>& list, TComponent* c) {
    if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
  };
  add(fFreeNotifies, AComponent);
  add(AComponent->fFreeNotifies, this);
  fComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  std::erase(fFreeNotifies, AComponent);
  std::erase(AComponent->fFreeNotifies, static_cast<TComponent*>(this));
}

}  // namespace vellum
