#include "peerdex/contacts_store/linux/vcard_name.h"

#include "text/white_space.h"

namespace peerdex::contacts_store {

std::optional<std::string> formatFullName(std::string_view fullName, const NameComponents& name) {
  if (velloway::text::holdsMoreThanWhiteSpace(fullName)) return std::string(fullName);

  std::string joined;
  for (const std::string* component :
       {&name.prefix, &name.given, &name.additional, &name.family, &name.suffix}) {
    if (component->empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += *component;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

}  // namespace peerdex::contacts_store
