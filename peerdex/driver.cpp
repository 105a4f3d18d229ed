#include "peerdex/driver.h"

#include <new>
#include <string_view>
#include <vector>

#include "peerdex/contacts_store/authorization.h"
#include "peerdex/handle_list.h"
#include "peerdex/matching/handle_resolution.h"
#include "peerdex/matching/phone_index.h"
#include "peerdex/output.h"
#include "text/write_whole.h"

namespace peerdex {

namespace {

constexpr int kAnswered = 0;
constexpr int kMalformed = 1;
constexpr int kOutOfMemory = 1;  // no answer was produced
constexpr int kCutLine = 1;      // nor when only a part of it reached the reader
constexpr int kUnreadable = 1;   // nor for a book that could not be read whole

// A line that could not be written at all leaves its reader nothing to take
// for an answer, and the run keeps its status; a cut one could be taken for
// the whole, so the status says that it is not.
int finish(const Output& output, int out, int status) {
  return emit(output, out) == Written::cut ? kCutLine : status;
}

int runRequest(std::span<const std::string_view> args, const StoreOpener& openStore, int out) {
  (void)matching::contactKeys();

  if (args.size() < 2) return finish({.error = "missing_mode"}, out, kMalformed);

  const std::string_view mode = args[1];
  contacts_store::ContactStore& store = openStore();

  if (mode == "probe") {
    const contacts_store::ContactsAccess answer = contacts_store::requestContactsAccess(store);
    if (answer.granted) return finish({.ok = true, .auth_status = answer.status}, out, kAnswered);
    return finish({.ok = false, .error = "contacts_access_denied", .auth_status = answer.status},
                  out, kAnswered);
  }
  if (mode != "lookup" || args.size() < 3) {
    return finish({.error = "invalid_mode"}, out, kMalformed);
  }

  const contacts_store::ContactsAccess access = contacts_store::requestContactsAccess(store);
  if (!access.granted) {
    return finish({.ok = false,
                   .error = "contacts_access_denied",
                   .auth_status = access.status,
                   .results = Results{}},
                  out, kAnswered);
  }

  const std::optional<std::vector<std::string>> handles = decodeHandleList(args[2]);
  if (!handles) {
    return finish({.error = "invalid_handles_json", .auth_status = access.status}, out, kMalformed);
  }

  // The store does not change during a run, so a handle the list repeats
  // would find what it found before: it is resolved once.
  const std::vector<std::string_view> distinct = distinctHandles(*handles);

  // An answer holds every handle the whole book resolves: with a part of it
  // missing, a handle left out would read as one that is in no contact.
  const Output unreadable{.error = "contacts_unreadable", .auth_status = access.status};
  store.expectRequests(matching::lookupRequests(distinct));
  const matching::PhoneIndex phoneIndex = matching::buildLast10Index(store);
  if (phoneIndex.storeFailed) return finish(unreadable, out, kUnreadable);

  Results results;
  for (const std::string_view handle : distinct) {
    matching::Resolution found = matching::lookupContact(store, handle, phoneIndex);
    if (found.storeFailed) return finish(unreadable, out, kUnreadable);
    std::optional<Enrichment>& record = found.record;
    if (!record || (!record->display_name && !record->organization)) continue;
    results.emplace(handle, std::move(*record));
  }
  return finish({.ok = true, .auth_status = access.status, .results = std::move(results)}, out,
                kAnswered);
}

}  // namespace

int runPeerdex(std::span<const std::string_view> args, const StoreOpener& openStore, int out) {
  try {
    return runRequest(args, openStore, out);
  } catch (const std::bad_alloc&) {
    // Nothing was written yet: a document is encoded whole before its write.
    return writeOutOfMemoryLine(out);
  }
}

int writeOutOfMemoryLine(int out) {
  static_cast<void>(
      velloway::text::writeWhole(out, {kOutOfMemoryLine, sizeof kOutOfMemoryLine - 1}));
  return kOutOfMemory;
}

}  // namespace peerdex
