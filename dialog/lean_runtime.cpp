// Stand-ins for the parts of the statically linked C++ runtime that cost the
// exe most and give this program nothing. Linked into the exe alone; the
// linker takes these definitions before it looks in libstdc++, so the
// library's own objects for them are never pulled in (a name missed here
// pulls the library's object back and the link fails on a name defined
// twice).

#include <cstdlib>
#include <exception>
#include <new>

namespace {

// What the library raises for a misuse (a string past its largest size, a
// position past its end), with the library's own text; it holds no string
// of its own, so throwing it needs no memory.
class LibraryMisuse final : public std::exception {
 public:
  explicit LibraryMisuse(const char* what) noexcept : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

}  // namespace

// The default terminate handler writes the exception's demangled type to
// stderr, which a GUI program does not have, and aborts; the demangler and
// the printf it needs are 76 KiB. Aborting is all that is left.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The library's own versions throw std::length_error and the like, whose
// message is a copy-on-write string: they bring a second std::string, the
// standard exceptions and more, 85 KiB. Nothing here catches those types;
// like them, LibraryMisuse ends in the program's catch of anything.
namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_length_error(const char* what) { throw LibraryMisuse(what); }
void __throw_logic_error(const char* what) { throw LibraryMisuse(what); }
void __throw_out_of_range_fmt(const char* format, ...) { throw LibraryMisuse(format); }
}  // namespace std

// The exceptions being handled, which the library keeps per thread through
// emulated thread-local storage (1.5 KiB, and the TLS key's code). Only the
// program's one thread ever throws or catches, so one set is enough. The
// layout is the library's __cxa_eh_globals.
namespace {
struct ExceptionGlobals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};
ExceptionGlobals exceptionGlobals;
}  // namespace

extern "C" void* __cxa_get_globals_fast() noexcept { return &exceptionGlobals; }
extern "C" void* __cxa_get_globals() noexcept { return &exceptionGlobals; }
