#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/driver.h"

int main(int argc, char** argv) {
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
