#pragma once
// Scope guards for an icon's paired calls: a borrowed printer object
// (GetPrinterObj / ReleasePrinterObj) and the icon's thread lock
// (ThreadLock / ThreadUnlock). Each gives back exactly once, on every way
// out of the scope; release() gives back early, where the caller must not
// hold it across a later call or wait.
#include <utility>

#include "common/printer_icon.h"

namespace wf {

// The printer object borrowed for one scope. Empty when the icon is null or
// lends none (no printer, locked, or the borrow timed out).
class BorrowedPrinter {
 public:
  [[nodiscard]] explicit BorrowedPrinter(WFPrinterIconServices* icon)
      : icon_(icon), object_(icon ? icon->GetPrinterObj() : nullptr) {}
  BorrowedPrinter(BorrowedPrinter&& other) noexcept
      : icon_(other.icon_), object_(std::exchange(other.object_, nullptr)) {}
  BorrowedPrinter& operator=(BorrowedPrinter&& other) noexcept {
    if (this != &other) {
      release();
      icon_ = other.icon_;
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  BorrowedPrinter(const BorrowedPrinter&) = delete;
  BorrowedPrinter& operator=(const BorrowedPrinter&) = delete;
  ~BorrowedPrinter() { release(); }

  WFPrtObj* get() const { return object_; }
  WFPrtObj* operator->() const { return object_; }
  WFPrtObj& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  void release() {
    if (std::exchange(object_, nullptr)) icon_->ReleasePrinterObj();
  }

 private:
  WFPrinterIconServices* icon_;
  WFPrtObj* object_;
};

// Marks an icon whose thread lock a finder of the printer list already took.
struct AdoptIconLock {};
inline constexpr AdoptIconLock kAdoptIconLock{};

// An icon held under its thread lock. Icon is CWFPrinterIcon or a family's
// icon class; a null icon holds nothing.
template <class Icon>
class IconLock {
 public:
  [[nodiscard]] explicit IconLock(Icon* icon) : icon_(icon) {
    if (icon_) icon_->ThreadLock();
  }
  [[nodiscard]] IconLock(Icon* icon, AdoptIconLock) : icon_(icon) {}
  IconLock(IconLock&& other) noexcept : icon_(std::exchange(other.icon_, nullptr)) {}
  IconLock& operator=(IconLock&& other) noexcept {
    if (this != &other) {
      release();
      icon_ = std::exchange(other.icon_, nullptr);
    }
    return *this;
  }
  IconLock(const IconLock&) = delete;
  IconLock& operator=(const IconLock&) = delete;
  ~IconLock() { release(); }

  // Null once released: the icon may be gone after its lock is given back.
  Icon* get() const { return icon_; }
  Icon* operator->() const { return icon_; }
  Icon& operator*() const { return *icon_; }
  explicit operator bool() const { return icon_ != nullptr; }

  void release() {
    if (Icon* icon = std::exchange(icon_, nullptr)) icon->ThreadUnlock();
  }
  // Gives up the lock without unlocking, to a holder that unlocks it itself:
  // another guard, or a thread or message the icon is handed to.
  [[nodiscard]] Icon* handOver() { return std::exchange(icon_, nullptr); }

 private:
  Icon* icon_;
};

template <class Icon>
IconLock(Icon*) -> IconLock<Icon>;
template <class Icon>
IconLock(Icon*, AdoptIconLock) -> IconLock<Icon>;

// The held icon as a family's class. Another family's icon is unlocked at
// once and the result is empty.
template <class Family, class Icon>
IconLock<Family> asFamily(IconLock<Icon> held) {
  if (!dynamic_cast<Family*>(held.get())) return IconLock<Family>(nullptr, kAdoptIconLock);
  return IconLock<Family>(static_cast<Family*>(held.handOver()), kAdoptIconLock);
}

}  // namespace wf
