#pragma once
// An owning reference to a component object: Release on destruction, AddRef
// on copy. Threads: whoever owns the pointer.

#include <utility>

#include "platform/com.h"

namespace velo::host {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr& operator=(const ComPtr& other) {
    ComPtr copy(other);
    std::swap(p_, copy.p_);
    return *this;
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }

  // Takes over a reference the caller already holds.
  static ComPtr Adopt(T* p) {
    ComPtr ptr;
    ptr.p_ = p;
    return ptr;
  }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // For calls that return an interface through void**: releases any current
  // reference first.
  void** Out() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }

  // Another interface of the same object.
  template <typename U>
  ComPtr<U> As(const platform::Guid& iid, platform::HResult* hr = nullptr) const {
    ComPtr<U> other;
    const platform::HResult result = p_ != nullptr ? p_->QueryInterface(iid, other.Out()) : platform::kEPointer;
    if (hr != nullptr) *hr = result;
    if (platform::Failed(result)) other.Reset();
    return other;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace velo::host
