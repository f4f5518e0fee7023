// Small COM helpers for the engine's interfaces (MinGW has no WRL): an owning pointer,
// reference-counted handler objects that forward Invoke to a function, and the engine's texts.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace hlasivo::win32 {

template <class T>
class Com {
 public:
  Com() = default;
  Com(std::nullptr_t) {}
  Com(const Com& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~Com() { reset(); }
  Com& operator=(Com other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  // Takes a reference the caller already owns.
  static Com adopt(T* p) {
    Com c;
    c.p_ = p;
    return c;
  }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  // The same object under another of its interfaces, or empty.
  template <class U>
  Com<U> as(const IID& iid) const {
    Com<U> out;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

template <class I, class Method>
class Handler;

// One object per engine callback interface: IUnknown plus Invoke, forwarded to `fn`.
template <class I, class... A>
class Handler<I, HRESULT (STDMETHODCALLTYPE I::*)(A...)> final : public I {
 public:
  Handler(const IID& iid, std::function<HRESULT(A...)> fn) : iid_(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  const IID& iid_;
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(A...)> fn_;
};

template <class I, class F>
Com<I> handler(const IID& iid, F&& fn) {
  using H = Handler<I, decltype(&I::Invoke)>;
  return Com<I>::adopt(new H(iid, std::forward<F>(fn)));
}

// "0x8007000E": an HRESULT as error texts show it.
std::string hresultText(HRESULT hr);
// A copy of `text` in task memory, as the engine's getters hand texts out (null when out of memory).
wchar_t* taskMemCopy(const std::wstring& text);
// A text the engine handed out in task memory, as UTF-8; the memory is freed. Null: empty.
std::string takeTaskMemText(LPWSTR text);

}  // namespace hlasivo::win32
