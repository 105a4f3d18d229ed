#include "peerdex/contacts_store/linux/vcard_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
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
using testing::TemporaryFolder;
using testing::writeFile;

std::vector<VCard> readCards(const fs::path& folder) {
  std::vector<VCard> cards;
  readContactsFolder(folder,
                     [&cards](const VCardFields& card) { cards.push_back(copyVCard(card)); });
  return cards;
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

  const std::optional<int> failed = runUnprivileged(base.path(), [&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      if (contactsFolderAccess(base.path() / cases[i].folder) != cases[i].access) {
        return static_cast<int>(i + 1);
      }
    }
    // A folder that may not be searched hides whether the address book exists.
    if (contactsFolderAccess(base.path() / "locked" / "contacts") != FolderAccess::denied) {
      return static_cast<int>(cases.size() + 1);
    }
    return 0;
  });
  fs::permissions(base.path() / "locked", fs::perms(0755));
  if (!failed) GTEST_SKIP() << "cannot run a child process without privileges";
  EXPECT_EQ(*failed, 0) << "the case that failed, counted from 1";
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

TEST(ReadContactsFolder, FollowsNoLinkWhenTheFolderHasNoPathTheSystemCanName) {
  // The folder's own path is short, but it leads through links to a real
  // path longer than PATH_MAX, which the kernel cannot report.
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
  writeFile(base.path() / "elsewhere" / "o.vcf", card("o"));
  fs::create_symlink(base.path() / "elsewhere" / "o.vcf", folder / "outside.vcf");
  fs::create_directory_symlink(base.path() / "elsewhere", folder / "outside");
  fs::create_symlink("in.vcf", folder / "inside.vcf");  // cannot be told from the others
  const std::vector<std::string> expected = {"in"};
  EXPECT_EQ(fullNames(readCards(folder)), expected);
  const int top = open(base.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  removeDeeply(top, "real");
  close(top);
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

TEST(ReadContactsFolder, ReadsAnyDepthWithFewDescriptors) {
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

  struct Case {
    int open;  // descriptors 0 to open - 1 are taken when the walk begins
    rlim_t limit;
  };
  for (const Case c : {Case{3, 32}, Case{3, 9}, Case{1000, 1024}, Case{1017, 1024}}) {
    SCOPED_TRACE(::testing::Message() << c.open << " open, limit " << c.limit);
    const std::optional<int> fewDescriptors = runInChild([&] {
      for (int descriptor = 0; descriptor < c.open - 1;) {
        descriptor = open("/dev/null", O_RDONLY);
        if (descriptor < 0) return 3;
      }
      rlimit limit{};
      getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = c.limit;
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
      return fullNames(readCards(base.path())) == expected ? 0 : 1;
    });
    EXPECT_EQ(fewDescriptors, 0);
  }
}

// Whether reading `folder` with at most `limit` descriptors gives
// `expected`, in a child process; absent when no child can run.
std::optional<bool> readsWithLimit(const fs::path& folder, rlim_t limit,
                                   const std::vector<std::string>& expected) {
  const std::optional<int> result = runInChild([&] {
    rlimit descriptors{};
    getrlimit(RLIMIT_NOFILE, &descriptors);
    descriptors.rlim_cur = limit;
    if (setrlimit(RLIMIT_NOFILE, &descriptors) != 0) return 2;
    return fullNames(readCards(folder)) == expected ? 0 : 1;
  });
  if (!result) return std::nullopt;
  return *result == 0;
}

TEST(ReadContactsFolder, ClimbsBackPastLinkedFoldersWithFewDescriptors) {
  // A folder reached through a link has another parent than the one the
  // walk came from; with few descriptors, the walk has closed that one.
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
  // The same below a folder whose path is longer than PATH_MAX, which the
  // walk can reach again only from above.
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
  for (const rlim_t limit : {9, 12}) {
    EXPECT_EQ(readsWithLimit(folder, limit, expected), true) << "limit " << limit;
  }
  const int top = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  removeDeeply(top, name.c_str());
  close(top);
}

TEST(ReadContactsFolder, SkipsWhatThisUserMayNotRead) {
  const TemporaryFolder base;
  const fs::path folder = base.path();
  writeFile(folder / "1.vcf", card("one"));
  writeFile(folder / "2.vcf", card("two"));
  writeFile(folder / "3" / "x.vcf", card("three"));
  writeFile(folder / "4.vcf", card("four"));
  fs::permissions(folder / "2.vcf", fs::perms::none);
  fs::permissions(folder / "3", fs::perms::none);
  const std::optional<int> result = runUnprivileged(folder, [&] {
    const std::vector<std::string> expected = {"one", "four"};
    return fullNames(readCards(folder)) == expected ? 0 : 1;
  });
  fs::permissions(folder / "3", fs::perms(0755));
  if (!result) GTEST_SKIP() << "cannot run a child process without privileges";
  EXPECT_EQ(*result, 0);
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

}  // namespace
}  // namespace peerdex::contacts_store
