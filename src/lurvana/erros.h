#pragma once
// Every failure the user may see carries its finished Portuguese message.
#include <stdexcept>
#include <string>

namespace lurvana {

class LurvanaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The installer's failure: batch jobs catch it per item and go on.
class InstallError : public LurvanaError {
 public:
  using LurvanaError::LurvanaError;
};

// A ZIP the reader cannot open or read; deliberately not an InstallError.
class ZipError : public LurvanaError {
 public:
  using LurvanaError::LurvanaError;
};

// A child process that could not be created.
class ProcessError : public LurvanaError {
 public:
  using LurvanaError::LurvanaError;
};

}  // namespace lurvana
