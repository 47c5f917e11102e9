#pragma once
// COM for the calling thread, and references to COM objects.

#include <utility>

namespace korv::win32 {

// COM on the calling thread for as long as the object lives: the taskbar
// list, the shell link and WIC need it on the thread that uses them.
class ComApartment {
  public:
    // Apartment-threaded: the UI thread's kind, which the shell's objects want.
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // False when COM could not be had on this thread (it runs in another kind
    // of apartment already: COM still works there, and is left as it was).
    bool Initialised() const { return initialised_; }

  private:
    bool initialised_ = false;
};

// One reference to a COM interface, released with the object.
template <typename T>
class ComRef {
  public:
    ComRef() = default;
    ~ComRef() {
        if (p_ != nullptr) p_->Release();
    }
    ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    T* operator->() const { return p_; }
    T* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For the calls that hand out a reference: T** or void**.
    T** Out() { return &p_; }
    void** OutVoid() { return reinterpret_cast<void**>(&p_); }

  private:
    T* p_ = nullptr;
};

}  // namespace korv::win32
