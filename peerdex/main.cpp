#include <unicode/putil.h>
#include <unicode/udata.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/descriptors.h"
#include "peerdex/driver.h"

namespace {

// std::terminate's own handler names the exception on stderr. Nothing may
// go there: memory that ran out where no handler could catch it (in a
// destructor, say) still ends with the out-of-memory line, and anything
// else ends the process without a word.
[[noreturn]] void endQuietly() {
  if (const std::exception_ptr failure = std::current_exception()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      std::_Exit(peerdex::writeOutOfMemoryLine(STDOUT_FILENO));
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  peerdex::claimDescriptors();
  // ICU looks for its data in files, in the folder ICU_DATA names, before
  // the data built into the tool; and for an item the built-in data lacks
  // it opens a whole package from that folder even with files turned off.
  // The environment is the caller's: no folder and no files, so only the
  // built-in data decides how a text reads.
  u_setDataDirectory("");
  UErrorCode noFiles = U_ZERO_ERROR;
  udata_setFileAccess(UDATA_NO_FILES, &noFiles);
  std::set_terminate(endQuietly);
  // A reader that has gone, or a file that may grow no further, must not
  // end the run: the write fails and the driver decides the exit status.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
  try {
    const std::vector<std::string_view> args(argv, argv + argc);
    std::unique_ptr<peerdex::contacts_store::ContactStore> store;
    const int status = peerdex::runPeerdex(
        args,
        [&store]() -> peerdex::contacts_store::ContactStore& {
          store = peerdex::contacts_store::openUserContactStore();
          return *store;
        },
        STDOUT_FILENO);
    // The document is written. Freeing every contact one by one
    // would only delay the exit the application waits for.
    std::_Exit(status);
  } catch (const std::bad_alloc&) {
    std::_Exit(peerdex::writeOutOfMemoryLine(STDOUT_FILENO));
  }
}
