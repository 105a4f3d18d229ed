#include <cstdio>
#include <string_view>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/driver.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv, argv + argc);
  return peerdex::runPeerdex(args, peerdex::contacts_store::openUserContactStore, stdout);
}
