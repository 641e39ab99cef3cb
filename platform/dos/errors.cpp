#include "platform/dos/errors.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/dos/console.h"
#include "platform/dos/internal.h"
#include "platform/dos/paths.h"
#include "platform/dos/signals.h"

namespace dos {

namespace {

// Exit procedures, newest last; each runs at most once.
std::vector<std::function<void()>>& ExitProcs() {
  // Built on the first call, so a procedure can be registered even while other static objects are
  // still being set up.
  static std::vector<std::function<void()>> procs;
  return procs;
}

void RunExitProcs() {
  auto& procs = ExitProcs();
  while (!procs.empty()) {
    // Taken off the list before it runs: one that throws isn't run again, and one that registers
    // another can't disturb itself; the new one runs next.
    auto proc = std::move(procs.back());
    procs.pop_back();
    try {
      proc();
    } catch (...) {
      // An exit procedure that fails must not keep the others from running.
    }
  }
  std::fflush(stdout);
}

}  // namespace

// `writing` only decides the codes not listed: EIO gives kDiskWriteError with it and
// kDiskReadError without. EEXIST becomes kAccessDenied, so it never brings up the case-twins hint
// that RunError ties to kFileExists.
int ErrorFromErrno(int err, bool writing) {
  switch (err) {
    case 0: return kNoError;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case EBUSY: return kAccessDenied;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case ENOMEM: return kNotEnoughMemory;
    case EXDEV: return kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskWriteError;
    default: return writing ? kDiskWriteError : kDiskReadError;
  }
}

// Message() reads code_ and place_, so the class must declare both ahead of what_.
RuntimeError::RuntimeError(int code, std::string place, std::string hint)
    : code_(code), place_(std::move(place)), hint_(std::move(hint)), what_(Message()) {}

std::string RuntimeError::Message() const {
  return "Runtime error " + std::to_string(code_) + " at " + place_ + ".";
}

ProgramStop::ProgramStop(int exitCode, std::vector<std::string> lines)
    : exitCode_(exitCode), lines_(std::move(lines)) {}

void RunError(int code, std::string_view operation, std::string_view dosPath) {
  std::string place(operation);
  if (!dosPath.empty()) {
    place += ' ';
    // Names can come from files (a tag line, an echo list): control bytes,
    // the 8-bit ones (0x80-0x9F, CSI among them) included, are shown as '?'
    // so that a report never drives the terminal.
    for (char c : dosPath) {
      // With a signed char, bytes from 0x80 up would be negative, pass the test below 0x20 and
      // turn letters such as 0xE1 into '?'.
      const unsigned char b = static_cast<unsigned char>(c);
      place += (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) ? '?' : c;
    }
  }
  std::string hint;
  if (code == kInvalidDrive) {
    // "D:\X" asks about drive D; a path without a drive letter asks about C.
    hint = DriveHint(dosPath.size() >= 2 && dosPath[1] == ':' ? dosPath[0] : 'C');
    hint[0] = 'D';  // the hint is a sentence of its own
    hint += '.';
  } else if (code == kFileExists) {
    hint = internal::CaseTwinsHint();
  }
  throw RuntimeError(code, std::move(place), std::move(hint));
}

void Stop(int exitCode, std::vector<std::string> lines) { throw ProgramStop(exitCode, std::move(lines)); }

void AddExitProc(std::function<void()> proc) { ExitProcs().push_back(std::move(proc)); }


int RunProgram(const std::function<int()>& body) {
  InstallFatalSignalHandlers();
  int code = 0;
  std::vector<std::string> message;
  try {
    code = body();
  } catch (const ProgramStop& stop) {
    code = stop.exitCode();
    message = stop.lines();
  } catch (const RuntimeError& err) {
    code = err.code();
    message = {err.Message()};
    if (!err.hint().empty()) message.push_back(err.hint());
  } catch (const std::bad_alloc&) {
    code = kOutOfMemory;
    message = {RuntimeError(kOutOfMemory, "heap allocation").Message()};
  } catch (const std::exception& ex) {
    code = 255;
    message = {RuntimeError(255, ex.what()).Message()};
  }
  RunExitProcs();
  for (const auto& line : message) ConsoleWriteLine(line);
  return code & 0xFF;
}

}  // namespace dos
