// Owners for the window's GDI and USER objects, on the same move-only
// template as the kernel handles.
#pragma once

#include <windows.h>

#include "platform/unique_handle.h"

using UniqueFont = UniqueHandle<NullHandleTraits<HFONT, ::DeleteObject>>;
using UniqueBitmap = UniqueHandle<NullHandleTraits<HBITMAP, ::DeleteObject>>;
using UniqueIcon = UniqueHandle<NullHandleTraits<HICON, ::DestroyIcon>>;
using UniqueMemoryDc = UniqueHandle<NullHandleTraits<HDC, ::DeleteDC>>;
using UniqueWindow = UniqueHandle<NullHandleTraits<HWND, ::DestroyWindow>>;

// A window class registered for as long as its owner lives. Unregistering
// fails while a window of the class exists, so the owner must outlive them.
class RegisteredClass {
 public:
  RegisteredClass() = default;
  explicit RegisteredClass(const WNDCLASSEXW& windowClass) noexcept
      : atom_(::RegisterClassExW(&windowClass)), instance_(windowClass.hInstance) {}
  ~RegisteredClass() {
    if (atom_) ::UnregisterClassW(MAKEINTATOM(atom_), instance_);
  }
  RegisteredClass(const RegisteredClass&) = delete;
  RegisteredClass& operator=(const RegisteredClass&) = delete;
  explicit operator bool() const noexcept { return atom_ != 0; }

 private:
  ATOM atom_ = 0;
  HINSTANCE instance_ = nullptr;  // not owned
};

// Selects an object into a DC and puts the previous one back on leaving.
class ScopedSelection {
 public:
  ScopedSelection(HDC dc, HGDIOBJ object) noexcept
      : dc_(dc), previous_(::SelectObject(dc, object)) {}
  ~ScopedSelection() {
    if (previous_ && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
  }
  ScopedSelection(const ScopedSelection&) = delete;
  ScopedSelection& operator=(const ScopedSelection&) = delete;

 private:
  HDC dc_;            // not owned
  HGDIOBJ previous_;  // not owned
};
