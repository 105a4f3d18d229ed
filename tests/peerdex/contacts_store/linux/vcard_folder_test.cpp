#include "peerdex/contacts_store/linux/vcard_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/peerdex/contacts_store/linux/test_support.h"

namespace peerdex::contacts_store {
namespace {

namespace fs = std::filesystem;
using testing::card;
using testing::runInChild;
using testing::runUnprivileged;
using testing::ScopedEnvironment;
using testing::takeDescriptors;
using testing::TemporaryFolder;
using testing::writeFile;

// The cards of `folder`, which must be read whole.
std::vector<VCard> readCards(const fs::path& folder) {
  std::vector<VCard> cards;
  const FolderRead read = readContactsFolder(
      folder, [&cards](const VCardFields& card) { cards.push_back(copyVCard(card)); });
  EXPECT_EQ(read, FolderRead::whole) << folder;
  return cards;
}

// What reading a folder gave: the full names of its cards, and whether it
// was read whole.
struct NamesRead {
  std::vector<std::string> names;
  FolderRead read = FolderRead::whole;
  bool operator==(const NamesRead&) const = default;
};

void PrintTo(const NamesRead& read, std::ostream* out) {
  *out << ::testing::PrintToString(read.names)
       << (read.read == FolderRead::whole ? ", whole" : ", incomplete");
}

NamesRead namesRead(const fs::path& folder) {
  NamesRead result;
  result.read = readContactsFolder(folder, [&result](const VCardFields& card) {
    result.names.emplace_back(card.formattedFullName.value_or(""));
  });
  return result;
}

std::vector<std::string> fullNames(const std::vector<VCard>& cards) {
  std::vector<std::string> names;
  for (const VCard& c : cards) names.push_back(c.contact.formattedFullName.value_or(""));
  return names;
}

std::optional<std::string> passwordDatabaseHome() {
  const passwd* entry = getpwuid(getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') return std::nullopt;
  return std::string(entry->pw_dir);
}

TEST(UserContactsFolder, FollowsXdgDataHomeThenHomeThenThePasswordDatabase) {
  const std::optional<std::string> databaseHome = passwordDatabaseHome();
  const std::optional<std::string> fromDatabase =
      databaseHome ? std::optional(*databaseHome + "/.local/share/contacts") : std::nullopt;
  struct Case {
    const char* what;
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    std::optional<std::string> folder;
  };
  const std::vector<Case> cases = {
      {"absolute XDG_DATA_HOME", "/data", "/home/u", "/data/contacts"},
      {"empty XDG_DATA_HOME", "", "/home/u", "/home/u/.local/share/contacts"},
      {"relative XDG_DATA_HOME", "data", "/home/u", "/home/u/.local/share/contacts"},
      {"no XDG_DATA_HOME", std::nullopt, "/home/u", "/home/u/.local/share/contacts"},
      {"relative HOME", std::nullopt, "home/u", fromDatabase},
      {"empty HOME", "", "", fromDatabase},
      {"no HOME", std::nullopt, std::nullopt, fromDatabase},
  };
  for (const Case& c : cases) {
    const ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
    const ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(userContactsFolder(), c.folder) << c.what;
  }
}

TEST(ContactsFolderAccess, ReadableOrAbsentForThisUser) {
  const TemporaryFolder base;
  fs::create_directory(base.path() / "open");
  writeFile(base.path() / "file", "not a folder");
  EXPECT_EQ(contactsFolderAccess(base.path() / "open"), FolderAccess::readable);
  EXPECT_EQ(contactsFolderAccess(base.path() / "missing"), FolderAccess::absent);
  EXPECT_EQ(contactsFolderAccess(base.path() / "file"), FolderAccess::absent);
  EXPECT_EQ(contactsFolderAccess(base.path() / "file" / "below"), FolderAccess::absent);
}

TEST(ContactsFolderAccess, DeniedWhenThisUserMayNotListOrSearchIt) {
  const TemporaryFolder base;
  struct Case {
    const char* folder;
    fs::perms mode;
    FolderAccess access;
  };
  const std::vector<Case> cases = {
      {"closed", fs::perms::none, FolderAccess::denied},
      {"listable-only", fs::perms(0444), FolderAccess::denied},
      {"searchable-only", fs::perms(0111), FolderAccess::denied},
      {"open", fs::perms(0755), FolderAccess::readable},
  };
  for (const Case& c : cases) {
    fs::create_directory(base.path() / c.folder);
    fs::permissions(base.path() / c.folder, c.mode);
  }
  fs::create_directories(base.path() / "locked" / "contacts");
  fs::permissions(base.path() / "locked", fs::perms::none);

  // The same answers again with no descriptor free, as a caller that
  // leaks descriptors may leave the tool.
  const std::optional<int> failed = runUnprivileged(base.path(), [&] {
    for (const int round : {0, 1}) {
      if (round == 1 && !takeDescriptors(3, 3)) return 124;
      const int counted = round * static_cast<int>(cases.size() + 1);
      for (size_t i = 0; i < cases.size(); ++i) {
        if (contactsFolderAccess(base.path() / cases[i].folder) != cases[i].access) {
          return counted + static_cast<int>(i + 1);
        }
      }
      // A folder that may not be searched hides whether the address book exists.
      if (contactsFolderAccess(base.path() / "locked" / "contacts") != FolderAccess::denied) {
        return counted + static_cast<int>(cases.size() + 1);
      }
    }
    return 0;
  });
  fs::permissions(base.path() / "locked", fs::perms(0755));
  if (!failed) GTEST_SKIP() << "cannot run a child process without privileges";
  EXPECT_EQ(*failed, 0) << "the case that failed, counted from 1 (the second round: with no "
                           "descriptor free)";
}

TEST(ReadContactsFolder, ReadsVcfFilesInByteOrderOfTheirPath) {
  const TemporaryFolder base;
  const fs::path folder = base.path();
  writeFile(folder / "b.vcf", card("b"));
  writeFile(folder / "a.VCF", card("a.VCF"));
  writeFile(folder / "a" / "z.vcf", card("a/z"));
  writeFile(folder / "a-b.vcf", card("a-b"));
  writeFile(folder / "a0.vcf", card("a0"));
  writeFile(folder / "Z.vcf", card("Z"));
  writeFile(folder / "dir.vcf" / "inner.vcf", card("dir.vcf/inner"));
  writeFile(folder / "sub" / "deeper" / "c.vcf", card("sub/deeper/c"));
  writeFile(folder / "two.vcf", card("two, first") + card("two, second"));
  writeFile(folder / "sub" / "notes.txt", card("not a .vcf"));
  writeFile(folder / "vcf", card("no extension"));
  writeFile(folder / "x.vcf.bak", card("a backup"));
  const std::vector<std::string> expected = {
      "Z", "a-b",           "a.VCF",        "a/z",        "a0",
      "b", "dir.vcf/inner", "sub/deeper/c", "two, first", "two, second"};
  EXPECT_EQ(fullNames(readCards(folder)), expected);
}

// Names that first differ at or after their eighth byte, where a folder's
// '/' falls on either side of it, in an order unlike the kernel's listing.
TEST(ReadContactsFolder, OrdersNamesThatShareTheirFirstBytesByWhatFollows) {
  const TemporaryFolder base;
  const fs::path folder = base.path();
  for (const char* path :
       {"abcdefgh0.vcf", "abcdefgh/x.vcf", "abcdefgh.vcf", "abcdefgh-x.vcf", "abcdefg0.vcf",
        "abcdefg/x.vcf", "abcdefg.vcf", "contacts-2024-b.vcf", "contacts-2024-a/x.vcf",
        "contacts-2024-a.vcf", "contacts-2024-a-b.vcf", "contacts-2024-a0.vcf"}) {
    writeFile(folder / path, card(path));
  }
  const std::vector<std::string> expected = {
      "abcdefg.vcf",           "abcdefg/x.vcf",         "abcdefg0.vcf",
      "abcdefgh-x.vcf",        "abcdefgh.vcf",          "abcdefgh/x.vcf",
      "abcdefgh0.vcf",         "contacts-2024-a-b.vcf", "contacts-2024-a.vcf",
      "contacts-2024-a/x.vcf", "contacts-2024-a0.vcf",  "contacts-2024-b.vcf"};
  EXPECT_EQ(fullNames(readCards(folder)), expected);
}

TEST(ReadContactsFolder, FollowsLinksOnlyToWhatLiesInsideTheFolder) {
  const TemporaryFolder base;
  fs::create_directory(base.path() / "real");
  const fs::path folder = base.path() / "contacts";  // itself a link: inside is where it leads
  fs::create_directory_symlink("real", folder);
  writeFile(folder / "a.vcf", card("a"));
  writeFile(folder / "sub" / "s.vcf", card("s"));
  writeFile(folder / "z" / "z.vcf", card("z"));
  writeFile(base.path() / "elsewhere" / "o.vcf", card("o"));
  fs::create_symlink("a.vcf", folder / "link.vcf");                       // a file again: read once
  fs::create_symlink(folder / "sub" / "s.vcf", folder / "absolute.vcf");  // before sub/s.vcf
  fs::create_directory_symlink("z", folder / "b-to-z");  // read here, so not again as z
  fs::create_symlink("missing.vcf", folder / "dangling.vcf");
  fs::create_directory_symlink(".", folder / "loop");
  fs::create_directory_symlink("..", folder / "sub" / "up");
  fs::create_directory_symlink("..", folder / "up");
  fs::create_directory_symlink("../elsewhere", folder / "outside");
  fs::create_symlink("../elsewhere/o.vcf", folder / "outside.vcf");
  fs::create_symlink("outside/o.vcf", folder / "through-outside.vcf");
  fs::create_directory_symlink("/", folder / "root");
  fs::create_directory_symlink("/proc/self", folder / "proc");
  fs::create_symlink("/proc/self/pagemap", folder / "pagemap.vcf");
  ASSERT_EQ(mkfifo((folder / "pipe.vcf").c_str(), 0644), 0);
  const std::vector<std::string> expected = {"a", "s", "z"};
  EXPECT_EQ(fullNames(readCards(folder)), expected);
}

TEST(ReadContactsFolder, ReadsEachFileOnceWhereItsFirstPathStands) {
  enum class Kind {
    card,      // a file holding a card of this name
    link,      // a link to this path
    hardLink,  // a second name of the file at this path
  };
  struct Entry {
    const char* path;
    Kind kind;
    const char* value;
  };
  constexpr Kind kCard = Kind::card;
  constexpr Kind kLink = Kind::link;
  constexpr Kind kHardLink = Kind::hardLink;
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a link before its file",
       {{"a.vcf", kLink, "m/real.vcf"}, {"b.vcf", kCard, "b"}, {"m/real.vcf", kCard, "real"}},
       {"real", "b"}},
      {"a link after its file",
       {{"a.vcf", kCard, "a"}, {"b.vcf", kCard, "b"}, {"z.vcf", kLink, "a.vcf"}},
       {"a", "b"}},
      {"links to a file that is not a .vcf",
       {{"notes.txt", kCard, "notes"},
        {"a.vcf", kLink, "notes.txt"},
        {"b.vcf", kLink, "notes.txt"}},
       {"notes"}},
      {"from a folder to a file above it, later in order",
       {{"sub/l.vcf", kLink, "../z.vcf"}, {"y.vcf", kCard, "y"}, {"z.vcf", kCard, "z"}},
       {"z", "y"}},
      {"from a folder to a file above it, earlier in order",
       {{"a.vcf", kCard, "a"}, {"sub/l.vcf", kLink, "../a.vcf"}, {"y.vcf", kCard, "y"}},
       {"a", "y"}},
      {"to a file read before through a linked folder",
       {{"a", kLink, "m"},
        {"m/x.vcf", kCard, "x"},
        {"n.vcf", kLink, "m/x.vcf"},
        {"o.vcf", kCard, "o"}},
       {"x", "o"}},
      {"to a file of a linked folder read later",
       {{"a.vcf", kLink, "z/z.vcf"},
        {"b", kLink, "z"},
        {"c.vcf", kCard, "c"},
        {"z/z.vcf", kCard, "z"}},
       {"z", "c"}},
      {"hard links",
       {{"b.vcf", kCard, "b"}, {"a.vcf", kHardLink, "b.vcf"}, {"c/c.vcf", kHardLink, "b.vcf"}},
       {"b"}},
      {"a hard link and a link to it",
       {{"m.vcf", kCard, "m"}, {"z.vcf", kHardLink, "m.vcf"}, {"a.vcf", kLink, "z.vcf"}},
       {"m"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TemporaryFolder base;
    const fs::path folder = base.path();
    for (const Entry& entry : c.entries) {
      const fs::path path = folder / entry.path;
      fs::create_directories(path.parent_path());
      switch (entry.kind) {
        case Kind::card:
          writeFile(path, card(entry.value));
          break;
        case Kind::link:
          fs::create_symlink(entry.value, path);
          break;
        case Kind::hardLink:
          fs::create_hard_link(folder / entry.value, path);
          break;
      }
    }
    EXPECT_EQ(fullNames(readCards(folder)), c.expected);
  }
}

// Makes `depth` nested folders named `name` in `base` through descriptors:
// their paths may be longer than any path the system takes.
void makeNestedFolders(const fs::path& base, const std::string& name, size_t depth) {
  int parent = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t level = 0; level < depth && parent >= 0; ++level) {
    mkdirat(parent, name.c_str(), 0755);
    const int child = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(parent);
    parent = child;
  }
  if (parent >= 0) close(parent);
}

// Removes whatever lies in `directory` and then the folder itself, at any
// depth (std::filesystem::remove_all stops where paths grow too long).
void removeDeeply(int parent, const char* name) {
  const int directory = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) {
    unlinkat(parent, name, 0);
    return;
  }
  if (DIR* listing = fdopendir(dup(directory))) {
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
      const std::string entryName = entry->d_name;
      if (entryName != "." && entryName != "..") names.push_back(entryName);
    }
    closedir(listing);
    for (const std::string& entryName : names) removeDeeply(directory, entryName.c_str());
  }
  close(directory);
  unlinkat(parent, name, AT_REMOVEDIR);
}

TEST(ReadContactsFolder, FollowsOnlyLinksThatStayInTheirFolderWhenItHasNoPathTheSystemCanName) {
  // The folder's own path is short, but it leads through links to a real
  // path longer than PATH_MAX, which the kernel cannot report: where a link
  // out of its own folder leads cannot be told. One the kernel keeps inside
  // its folder is still followed.
  const TemporaryFolder base;
  const std::string name(250, 'l');
  fs::create_directory(base.path() / "real");
  makeNestedFolders(base.path() / "real", name, 24);
  fs::path segment;
  for (int level = 0; level < 8; ++level) segment /= name;
  fs::create_directory_symlink(base.path() / "real" / segment, base.path() / "step1");
  fs::create_directory_symlink(base.path() / "step1" / segment, base.path() / "step2");
  const fs::path folder = base.path() / "step2" / segment;
  writeFile(folder / "in.vcf", card("in"));
  writeFile(folder / "notes.txt", card("notes"));
  writeFile(base.path() / "elsewhere" / "o.vcf", card("o"));
  fs::create_symlink(base.path() / "elsewhere" / "o.vcf", folder / "outside.vcf");
  fs::create_directory_symlink(base.path() / "elsewhere", folder / "outside");
  fs::create_symlink("notes.txt", folder / "inside.vcf");
  const std::vector<std::string> expected = {"in", "notes"};
  EXPECT_EQ(fullNames(readCards(folder)), expected);
  const int top = open(base.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  removeDeeply(top, "real");
  close(top);
}

// Hides /proc from this process (a mount namespace of its own, an empty
// file system over it). False when the system does not let it.
bool hideProc() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Makes openat2 fail with `error` in this process: ENOSYS as on Linux
// before 5.6, EPERM as a sandbox's filter answers, EAGAIN as when renames
// race every resolution.
template <int error>
bool refuseOpenat2() {
  std::array<sock_filter, 4> filter = {{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  }};
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// A link is followed only as far as the kernel can keep it inside the book:
// without openat2 none is (a sandbox that forbids it is as a kernel without
// it); without /proc only those that openat2 keeps below their folder, or
// below the folder their text climbs to. A kernel that never stops asking
// to be asked again leaves the book unread, not a link dropped.
TEST(ReadContactsFolder, FollowsLinksOnlyWhereTheKernelKeepsThemInside) {
  const TemporaryFolder base;
  const fs::path folder = base.path();
  writeFile(folder / "z" / "z.vcf", card("z"));
  fs::create_directory_symlink("z", folder / "a");
  writeFile(folder / "other.txt", card("other"));
  fs::create_symlink(folder / "other.txt", folder / "b.vcf");
  writeFile(folder / "m.vcf", card("m"));
  writeFile(folder / "notes.txt", card("notes"));
  fs::create_symlink("notes.txt", folder / "n.vcf");
  writeFile(folder / "up.txt", card("up"));
  fs::create_directory(folder / "sub");
  fs::create_symlink("../up.txt", folder / "sub" / "up.vcf");
  struct Case {
    const char* what;
    bool (*take)();  // what the system lacks; false when that cannot be made so
    NamesRead read;
  };
  const std::vector<Case> cases = {
      {"everything there", [] { return true; }, {{"z", "other", "m", "notes", "up"}}},
      {"no /proc", hideProc, {{"z", "m", "notes", "up"}}},
      {"no openat2", refuseOpenat2<ENOSYS>, {{"m", "z"}}},
      {"openat2 forbidden", refuseOpenat2<EPERM>, {{"m", "z"}}},
      {"openat2 raced forever", refuseOpenat2<EAGAIN>, {{"m", "z"}, FolderRead::incomplete}},
  };
  constexpr int kCannotTake = 125;
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<int> result = runInChild([&] {
      if (!c.take()) return kCannotTake;
      return namesRead(folder) == c.read ? 0 : 1;
    });
    ASSERT_TRUE(result);
    if (*result == kCannotTake) {
      skipped.append(" ").append(c.what);
      continue;
    }
    EXPECT_EQ(*result, 0);
  }
  if (!skipped.empty()) GTEST_SKIP() << "the system could not be made to lack:" << skipped;
}

TEST(ReadContactsFolder, NeverOpensWhatALinkLeadsToOutsideWhileItIsSwapped) {
  // A link turns between a card inside and a FIFO outside, whose writer
  // waits for a reader: opening the FIFO would wake it.
  const TemporaryFolder base;
  const fs::path folder = base.path() / "contacts";
  writeFile(folder / "inside.vcf", card("inside"));
  const fs::path fifo = base.path() / "fifo.vcf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::atomic<bool> released{false};
  std::atomic<bool> wokenByTheWalk{false};
  std::thread writer([&] {
    const int end = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
    if (!released) wokenByTheWalk = true;
    if (end >= 0) close(end);
  });
  std::atomic<bool> running{true};
  std::thread swapper([&] {
    for (unsigned round = 0; running; ++round) {
      const fs::path next = folder / ".next";
      std::error_code ignored;
      fs::remove(next, ignored);
      fs::create_symlink(round % 2 == 0 ? fs::path("inside.vcf") : fifo, next, ignored);
      fs::rename(next, folder / "link.vcf", ignored);
    }
  });
  for (int run = 0; run < 300 && !wokenByTheWalk; ++run) {
    for (const std::string& name : fullNames(readCards(folder))) EXPECT_EQ(name, "inside");
  }
  running = false;
  swapper.join();
  const bool woken = wokenByTheWalk;
  released = true;
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // lets it go
  writer.join();
  if (reader >= 0) close(reader);
  EXPECT_FALSE(woken) << "the walk opened the FIFO outside";
}

TEST(ReadContactsFolder, ReadsAnyDepthTheDescriptorsAllow) {
  const TemporaryFolder base;
  constexpr size_t kDepth = 300;
  std::vector<std::string> expected(2 * kDepth);
  fs::path level = base.path();
  for (size_t depth = 1; depth <= kDepth; ++depth) {
    level /= "d";
    // Around the next level, so that each level is needed again after it.
    const std::string number = std::to_string(depth);
    std::string& before = expected[depth - 1];
    std::string& after = expected[2 * kDepth - depth];
    before = std::string("c").append(number);
    after = std::string("e").append(number);
    writeFile(level / "c.vcf", card(before));
    writeFile(level / "e.vcf", card(after));
  }
  EXPECT_EQ(fullNames(readCards(base.path())), expected);

  // Descriptors 0 to taken - 1 are taken when the walk begins. It holds one
  // for each folder on its way down: a tree deeper than the descriptors
  // left cannot be read whole, and says so.
  struct Case {
    int taken;
    rlim_t limit;
    FolderRead read;
  };
  const std::vector<Case> cases = {
      {3, 1024, FolderRead::whole},
      {3, kDepth + 5, FolderRead::whole},
      {3, kDepth + 3, FolderRead::incomplete},
      {1000, 1024, FolderRead::incomplete},
      {3, 4, FolderRead::incomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.taken << " taken, limit " << c.limit);
    const std::optional<int> result = runInChild([&] {
      if (!takeDescriptors(c.taken, c.limit)) return 2;
      const NamesRead read = namesRead(base.path());
      if (read.read != c.read) return 1;
      return c.read == FolderRead::incomplete || read.names == expected ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
  }
}

TEST(ReadContactsFolder, FollowsLinksThatClimbOutOfLinkedAndDeepFolders) {
  // A folder reached through a link has another parent than the one the
  // walk came from: a link in it that climbs is resolved where it lies.
  const TemporaryFolder base;
  const fs::path folder = base.path();
  writeFile(folder / "a" / "d1" / "d2" / "z.vcf", card("a/d1/d2/z"));
  fs::create_directory_symlink("../../../m", folder / "a" / "d1" / "d2" / "l");
  writeFile(folder / "a" / "d1" / "z.vcf", card("a/d1/z"));
  writeFile(folder / "a" / "z.vcf", card("a/z"));
  writeFile(folder / "m" / "d1" / "d2" / "z.vcf", card("m/d1/d2/z"));
  writeFile(folder / "m" / "d1" / "z.vcf", card("m/d1/z"));
  writeFile(folder / "m" / "z.vcf", card("m/z"));
  writeFile(folder / "z.vcf", card("z"));
  // The same below a folder whose path is longer than PATH_MAX.
  const std::string name(250, 'n');
  constexpr int kLongDepth = 17;
  makeNestedFolders(folder, name, kLongDepth);
  {
    int level = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; depth < kLongDepth; ++depth) {
      const int next = openat(level, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(level);
      level = next;
    }
    std::string up;
    for (int depth = 0; depth < kLongDepth; ++depth) up += "../";
    ASSERT_EQ(symlinkat((up + "p").c_str(), level, "l"), 0);
    const std::string text = card("long/z");
    const int file = openat(level, "z.vcf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(file);
    close(level);
  }
  writeFile(folder / "p" / "d1" / "d2" / "z.vcf", card("p/d1/d2/z"));
  writeFile(folder / "p" / "z.vcf", card("p/z"));

  const std::vector<std::string> expected = {
      "m/d1/d2/z", "m/d1/z", "m/z",    "a/d1/d2/z", "a/d1/z", "a/z",  // a/d1/d2/l, then a; not m
      "p/d1/d2/z", "p/z",    "long/z",                                // n.../l, then n...; not p
      "z"};
  EXPECT_EQ(fullNames(readCards(folder)), expected);
  const int top = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  removeDeeply(top, name.c_str());
  close(top);
}

// A folder moved out of the book while the walk is inside it: the walk
// goes on in the folder above, which it holds, never in the one that is
// now above the moved folder.
TEST(ReadContactsFolder, AFolderMovedOutWhileReadLeadsNowhereOutside) {
  const TemporaryFolder base;
  const fs::path book = base.path() / "book";
  writeFile(book / "a" / "b" / "c.vcf", card("c"));
  writeFile(book / "a" / "z.vcf", card("a/z"));
  writeFile(book / "z.vcf", card("z"));
  writeFile(base.path() / "out" / "z.vcf", card("outside"));
  std::vector<std::string> names;
  const FolderRead read = readContactsFolder(book, [&](const VCardFields& card) {
    names.emplace_back(card.formattedFullName.value_or(""));
    if (names.back() == "c") fs::rename(book / "a" / "b", base.path() / "out" / "b");
  });
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a/z", "z"}));
  EXPECT_EQ(read, FolderRead::whole);
}

// What the book holds and this user may not read is no part of this user's
// book: the rest is read, and read whole. No folder at all is an empty
// book; the book's own folder unreadable is a book that cannot be read.
TEST(ReadContactsFolder, WhatThisUserMayNotReadIsNoPartOfTheirBook) {
  const TemporaryFolder base;
  const fs::path book = base.path() / "book";
  writeFile(book / "1.vcf", card("one"));
  writeFile(book / "2.vcf", card("two"));
  writeFile(book / "3" / "x.vcf", card("three"));
  writeFile(book / "4.vcf", card("four"));
  writeFile(book / "secret.txt", card("secret"));
  fs::create_symlink("secret.txt", book / "l.vcf");
  writeFile(base.path() / "hidden" / "o.txt", card("outside"));
  fs::create_symlink("../hidden/o.txt", book / "o.vcf");
  EXPECT_EQ(namesRead(base.path() / "missing"), NamesRead{});
  struct Case {
    const char* what;
    fs::path closed;
    fs::perms mode;
    NamesRead read;
  };
  constexpr FolderRead kIncomplete = FolderRead::incomplete;
  const std::vector<std::string> all = {"one", "two", "three", "four", "secret"};
  const std::vector<Case> cases = {
      {"nothing", book / "1.vcf", fs::perms(0644), {all}},
      {"a file", book / "2.vcf", fs::perms::none, {{"one", "three", "four", "secret"}}},
      {"a folder", book / "3", fs::perms::none, {{"one", "two", "four", "secret"}}},
      {"a folder listed, not searched",
       book / "3",
       fs::perms(0444),
       {{"one", "two", "four", "secret"}}},
      {"a folder searched, not listed",
       book / "3",
       fs::perms(0111),
       {{"one", "two", "four", "secret"}}},
      {"a file a link leads to",
       book / "secret.txt",
       fs::perms::none,
       {{"one", "two", "three", "four"}}},
      {"a folder outside that a link leads into", base.path() / "hidden", fs::perms::none, {all}},
      {"the book's own folder", book, fs::perms::none, {{}, kIncomplete}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::perms before = fs::status(c.closed).permissions();
    fs::permissions(c.closed, c.mode);
    const std::optional<int> result =
        runUnprivileged(base.path(), [&] { return namesRead(book) == c.read ? 0 : 1; });
    fs::permissions(c.closed, before);
    if (!result) GTEST_SKIP() << "cannot run a child process without privileges";
    EXPECT_EQ(*result, 0);
  }
}

TEST(ReadContactsFolder, ReadsPastLargeAndGarbageFiles) {
  const TemporaryFolder base;
  const fs::path folder = base.path();
  std::string big = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Big\r\nPHOTO;ENCODING=b:";
  for (int line = 0; line < 500'000; ++line)
    big += "\r\n QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlq";
  big += "\r\nTEL:555 0108\r\nEND:VCARD\r\n";
  writeFile(folder / "big.vcf", big);
  std::string noise(size_t{8} * 1024 * 1024, '\0');
  uint32_t state = 7;
  for (char& byte : noise) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  writeFile(folder / "garbage.vcf", noise);
  writeFile(folder / "line.vcf", "BEGIN:VCARD\r\nFN:Line\r\nNOTE:" + std::string(16 << 20, 'n'));
  writeFile(folder / "z.vcf", card("z"));
  const std::vector<VCard> cards = readCards(folder);
  const std::vector<std::string> expected = {"Big", "Line", "z"};
  EXPECT_EQ(fullNames(cards), expected);
  ASSERT_FALSE(cards.empty());
  ASSERT_EQ(cards[0].contact.phoneNumbers.size(), 1u);
  EXPECT_EQ(cards[0].contact.phoneNumbers[0].stringValue, "555 0108");
}

// A rename or a mount anywhere on the system makes the kernel give up a
// resolution that climbs ("..") and ask to be asked again (EAGAIN). Links
// whose text climbs are read while another thread renames in a folder that
// has nothing to do with the book: every one is followed, in every run.
TEST(ReadContactsFolder, RenamesElsewhereDropNoLink) {
  const TemporaryFolder base;
  const fs::path book = base.path() / "book";
  constexpr int kLinks = 2'000;
  std::vector<std::string> expected;
  for (int link = 0; link < kLinks; ++link) {
    const std::string number = std::to_string(10'000 + link);
    writeFile(book / "data" / ("x" + number + ".txt"), card(number));
    fs::create_directories(book / "links");
    fs::create_symlink("../data/x" + number + ".txt", book / "links" / (number + ".vcf"));
    expected.push_back(number);
  }
  const fs::path elsewhere = base.path() / "elsewhere";
  fs::create_directories(elsewhere / "a");
  std::atomic<bool> running{true};
  std::thread renamer([&] {
    for (unsigned round = 0; running; ++round) {
      const bool even = round % 2 == 0;
      std::rename((elsewhere / (even ? "a" : "b")).c_str(),
                  (elsewhere / (even ? "b" : "a")).c_str());
    }
  });
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(::testing::Message() << "run " << run);
    EXPECT_EQ(namesRead(book), NamesRead{expected});
  }
  running = false;
  renamer.join();
}

// Folders renamed below the one being read, while it is read: a level the
// walk stands in is the folder it opened, whatever its name is now, and a
// folder that did not change keeps every card.
TEST(ReadContactsFolder, ARenameBelowDropsNoFolderThatDidNotChange) {
  const TemporaryFolder base;
  const fs::path book = base.path();
  writeFile(book / "a" / "s" / "t" / "c.vcf", card("c"));
  writeFile(book / "a" / "s" / "t" / "d.vcf", card("d"));
  writeFile(book / "a" / "s" / "z.vcf", card("s/z"));
  writeFile(book / "a" / "z.vcf", card("a/z"));
  writeFile(book / "z.vcf", card("z"));
  std::vector<std::string> names;
  const FolderRead read = readContactsFolder(book, [&](const VCardFields& card) {
    names.emplace_back(card.formattedFullName.value_or(""));
    if (names.back() == "c") {
      fs::rename(book / "a" / "s" / "t", book / "a" / "s" / "t2");
      fs::rename(book / "a" / "s", book / "a" / "s2");
    }
  });
  EXPECT_EQ(names, (std::vector<std::string>{"c", "d", "s/z", "a/z", "z"}));
  EXPECT_EQ(read, FolderRead::whole);
}

// Folders at the top, each holding a link to the next: each is entered
// once, through the link that comes first, and the walk takes time linear
// in the folders (the time limit only ends a walk that never would).
TEST(ReadContactsFolder, AChainOfLinkedFoldersIsReadOnce) {
  const TemporaryFolder base;
  const fs::path book = base.path();
  constexpr int kFolders = 3'000;
  std::vector<std::string> expected;
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string name = std::to_string(100'000 + folder);
    writeFile(book / name / "c.vcf", card(name));
    expected.push_back(name);
    if (folder + 1 < kFolders) {
      fs::create_directory_symlink("../" + std::to_string(100'000 + folder + 1),
                                   book / name / "next");
    }
  }
  const std::optional<int> result =
      runInChild([&] { return namesRead(book) == NamesRead{expected} ? 0 : 1; }, 30);
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace peerdex::contacts_store
