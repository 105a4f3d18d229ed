#include <csignal>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/driver.h"

int main(int argc, char** argv) {
  // A reader that has gone must not end the run: the write fails, unnoticed,
  // and the exit status stays the one the flow chose.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  const std::vector<std::string_view> args(argv, argv + argc);
  std::unique_ptr<peerdex::contacts_store::ContactStore> store;
  const int status = peerdex::runPeerdex(
      args,
      [&store]() -> peerdex::contacts_store::ContactStore& {
        store = peerdex::contacts_store::openUserContactStore();
        return *store;
      },
      stdout);
  // The document is written and flushed. Freeing every contact one by one
  // would only delay the exit the application waits for.
  std::_Exit(status);
}
