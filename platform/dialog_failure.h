// DialogFailure, the one failure type, and its kinds.
#pragma once

#include <exception>
#include <string>
#include <utility>

// What went wrong, as far as the user needs to know to put it right.
enum class FailureKind {
  FileNotFound,
  FileAccessRefused,
  ReadPastEndOfFile,
  ProgramStartFailed,
};

// The one failure type: raised by a platform operation, passed through the
// handlers untouched and shown by the fatal report.
class DialogFailure : public std::exception {
 public:
  DialogFailure(FailureKind kind, std::u16string message)
      : kind_(kind), message_(std::move(message)) {}

  FailureKind kind() const noexcept { return kind_; }
  // The text the fatal report shows; names the file or command line concerned.
  const std::u16string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return "DialogFailure"; }

 private:
  FailureKind kind_;
  std::u16string message_;
};
