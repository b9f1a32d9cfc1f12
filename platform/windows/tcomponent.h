// TComponent: an object with an owner that frees it, free notifications between components, and
// the loading state a stored layout gives while it is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tobject.h"
#include "platform/tset.h"

namespace vellum {

enum TOperation : uint8_t { opInsert, opRemove };

// Component state flags (bit n for TComponentStateFlag n).
enum TComponentStateFlag : uint8_t {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csFreeNotification,
};

using TComponentState = TIESet<TComponentStateFlag>;

// Whether a component still exists. Taken before a call out to users' code (an event handler, a
// callback, a message a handler answers), which may free the component, and asked after it: a
// component freed that way is not touched again.
class TAlive {
 public:
  explicit TAlive(const std::shared_ptr<const char>& Token) : fToken(Token) {}
  explicit operator bool() const { return !fToken.expired(); }

 private:
  std::weak_ptr<const char> fToken;
};

// A component belongs to its owner, which frees it on its own destruction; a component freed first
// leaves its owner's list. FreeNotification asks to be told (Notification with opRemove) when
// another component goes.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return fOwner; }
  int32_t ComponentCount() const { return static_cast<int32_t>(fComponents.size()); }
  TComponent* Components(int32_t Index) const { return fComponents.at(Index); }
  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value) { fName = Value; }

  TComponentState ComponentState() const { return fComponentState; }
  // Loading marks the component and everything it owns (and will own until EndLoading) as being
  // read from a stored layout; EndLoading clears the mark and calls Loaded on each.
  void BeginLoading();
  void EndLoading();
  void SetDesigning(bool Value);

  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  TAlive Alive() const { return TAlive(fLifeToken); }

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  virtual void Loaded() {}
  // Frees the owned components now; a derived destructor calls it when they must go while the
  // owner is still whole.
  void DestroyComponents();

 private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  TComponent* fOwner = nullptr;
  std::vector<TComponent*> fComponents;
  std::vector<TComponent*> fFreeNotifies;
  std::string fName;
  TComponentState fComponentState;
  // Expires with the component: what Alive hands out tells.
  std::shared_ptr<const char> fLifeToken = std::make_shared<const char>('\0');
};

}  // namespace vellum
