// Runs the built peerdex as the desktop application does: a child process
// with its arguments, reading stdout, stderr and the exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/peerdex/contacts_store/linux/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/linux/folder_watch.h"
#include "tests/support/utf16_bytes.h"

namespace peerdex {
namespace {

namespace fs = std::filesystem;
using velloway::testing::ChildOptions;
using velloway::testing::ChildResult;
using velloway::testing::ClosedReader;
using velloway::testing::runChild;
using velloway::testing::utf16Bytes;

constexpr int kNobody = 65534;

// A temporary XDG data folder, removed afterwards.
class DataHome {
 public:
  DataHome() {
    std::string pattern = (fs::temp_directory_path() / "peerdex-e2e-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  ~DataHome() {
    std::error_code ignored;
    fs::permissions(contacts(), fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;

  fs::path contacts() const { return path_ / "contacts"; }
  void addCard(const fs::path& name, const std::string& text) const {
    fs::create_directories((contacts() / name).parent_path());
    std::ofstream(contacts() / name, std::ios::binary) << text;
  }
  std::string variable() const { return "XDG_DATA_HOME=" + path_.string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> withProgram(const std::vector<std::string>& args) {
  std::vector<std::string> argv{PEERDEX_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ChildResult peerdex(const DataHome& home, const std::vector<std::string>& args,
                    ChildOptions options = {}) {
  options.environment.push_back(home.variable());
  return runChild(withProgram(args), options);
}

// Every run prints exactly one line of JSON and nothing on stderr.
void expectOneJsonLine(const ChildResult& run) {
  ASSERT_FALSE(run.standardOutput.empty());
  EXPECT_EQ(run.standardOutput.find('\n'), run.standardOutput.size() - 1);
  EXPECT_TRUE(nlohmann::json::accept(run.standardOutput)) << run.standardOutput;
  EXPECT_EQ(run.standardError, "");
}

TEST(PeerdexProcess, SampleAddressBook) {
  const ChildResult run =
      runChild({PEERDEX_PATH, "lookup",
                R"(["+1 555 010 2233","ADA@example.org","555.010.4455","+44 20 7946 0958",)"
                R"("(555) 123-4567","555-010-7788"," mj.okafor@example.net ","555 010 9900 x12",)"
                R"("unknown@example.com","555-0199","tel:+15550102233"])"},
               {.environment = {"XDG_DATA_HOME=" SAMPLE_DATA_HOME}});
  expectOneJsonLine(run);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(
      run.standardOutput,
      R"({"auth_status":"authorized","ok":true,"results":{)"
      R"(" mj.okafor@example.net ":{"display_name":"María José Okafor","organization":"Okafor & Daughters"},)"
      R"("(555) 123-4567":{"display_name":"Wei Chen"},)"
      R"("+1 555 010 2233":{"display_name":"Ada Lovelace","organization":"Analytical Engines Ltd"},)"
      R"("+44 20 7946 0958":{"organization":"Harbor Street Bakery"},)"
      R"("555 010 9900 x12":{"display_name":"Lin Hale"},)"
      R"("555-010-7788":{"display_name":"María José Okafor","organization":"Okafor & Daughters"},)"
      R"("555-0199":{"display_name":"Wei Chen"},)"
      R"("555.010.4455":{"display_name":"Bruno Díaz"},)"
      R"("ADA@example.org":{"display_name":"Ada Lovelace","organization":"Analytical Engines Ltd"}}})"
      "\n");
}

TEST(PeerdexProcess, DocumentedPaths) {
  DataHome home;
  home.addCard("a.vcf",
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL:555 123 4567\r\nEND:VCARD\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string document;
    int status;
  };
  const std::vector<Case> cases = {
      {{}, R"({"error":"missing_mode"})", 1},
      {{"Lookup", "[]"}, R"({"error":"invalid_mode"})", 1},
      {{"lookup"}, R"({"error":"invalid_mode"})", 1},
      {{"probe", "extra"}, R"({"auth_status":"authorized","ok":true})", 0},
      {{"lookup", "[]"}, R"({"auth_status":"authorized","ok":true,"results":{}})", 0},
      {{"lookup", R"(["5551234567","nobody@example.com"])", "ignored"},
       R"({"auth_status":"authorized","ok":true,"results":{"5551234567":{"display_name":"Ann"}}})",
       0},
  };
  for (const Case& c : cases) {
    const ChildResult run = peerdex(home, c.args);
    expectOneJsonLine(run);
    EXPECT_EQ(run.standardOutput, c.document + "\n");
    EXPECT_EQ(run.exitStatus, c.status);
  }
}

TEST(PeerdexProcess, AReaderThatHasGoneChangesNoExitStatus) {
  // The application may stop reading before the line is written: the write
  // fails, and the run still ends with the status its path chose.
  DataHome home;
  home.addCard("a.vcf", "BEGIN:VCARD\nFN:Ann\nTEL:5551234567\nEND:VCARD\n");
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{}, 1},
      {{"probe"}, 0},
      {{"lookup", R"(["5551234567"])"}, 0},
      {{"lookup", "not json"}, 1},
  };
  for (const auto& [args, status] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ChildResult run = peerdex(home, args, {.closedReader = ClosedReader::standardOutput});
    EXPECT_TRUE(run.exited) << "ended by signal " << run.terminatingSignal;
    EXPECT_EQ(run.exitStatus, status);
    EXPECT_EQ(run.standardError, "");
  }
}

TEST(PeerdexProcess, ANonBlockingStdoutGetsTheWholeLine) {
  // A parent that made its pipe non-blocking hands that mode down; a write
  // then stops where the pipe is full, and the tool must wait for room, not
  // leave the line cut. Here the pipe is full before the first write, and
  // one answer is several times a pipe's size.
  DataHome home;
  std::string cards;
  std::vector<std::string> handles;
  for (int i = 0; i < 3000; ++i) {
    const std::string number = "555" + std::to_string(1000000 + i);
    cards +=
        contacts_store::testing::card("Person " + std::to_string(i) + " of a long line", number);
    handles.push_back(number);
  }
  home.addCard("many.vcf", cards);
  const std::vector<std::vector<std::string>> commands = {
      {}, {"probe"}, {"lookup", "[]"}, {"lookup", nlohmann::json(handles).dump()}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args).substr(0, 40));
    const ChildResult blocking = peerdex(home, args);
    const ChildResult run = peerdex(home, args, {.fullNonBlockingOutput = true});
    if (&args == &commands.back()) {
      ASSERT_GT(blocking.standardOutput.size(), 65536U);
    }
    EXPECT_EQ(run.standardOutput.size(), blocking.standardOutput.size());
    EXPECT_TRUE(run.standardOutput == blocking.standardOutput);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitStatus, blocking.exitStatus);
  }
}

TEST(PeerdexProcess, AFileThatMayGrowNoFurtherEndsNoRun) {
  // Stdout is a file under a limit of file size: a write past the limit
  // raises SIGXFSZ, whose default ends the process with part of the line
  // written. The write must only fail: a cut line ends with status 1, a
  // line of which nothing went out keeps the status of its path.
  if (runChild({"prlimit", "--version"}).exitStatus != 0) GTEST_SKIP() << "no prlimit here";
  DataHome home;
  home.addCard("a.vcf", "BEGIN:VCARD\nFN:Ann\nTEL:5551234567\nEND:VCARD\n");
  const std::string answer =
      R"({"auth_status":"authorized","ok":true,"results":{"5551234567":{"display_name":"Ann"}}})"
      "\n";
  const fs::path file = home.path() / "stdout";
  for (const size_t limit : {size_t{0}, size_t{10}}) {
    SCOPED_TRACE(std::to_string(limit) + " bytes");
    const ChildResult run = runChild({"prlimit", "--fsize=" + std::to_string(limit), "--",
                                      "/bin/sh", "-c", R"(out=$1; shift; exec "$@" >"$out")", "sh",
                                      file.string(), PEERDEX_PATH, "lookup", R"(["5551234567"])"},
                                     {.environment = {home.variable()}});
    EXPECT_TRUE(run.exited) << "ended by signal " << run.terminatingSignal;
    EXPECT_EQ(run.exitStatus, limit == 0 ? 0 : 1);
    EXPECT_EQ(run.standardError, "");
    std::ifstream written(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), answer.substr(0, limit));
  }
}

TEST(PeerdexProcess, ProbeReadsNoCard) {
  // probe only reports the permission: it may open the folder to learn
  // whether it may be read, but lists nothing and opens no card. A lookup,
  // watched the same way, shows what reading the book looks like.
  DataHome home;
  home.addCard("a.vcf", "BEGIN:VCARD\nFN:Ann\nTEL:5551234567\nEND:VCARD\n");
  home.addCard("sub/b.vcf", "BEGIN:VCARD\nFN:Bo\nTEL:5557654321\nEND:VCARD\n");
  const std::string folder = home.contacts().string();
  const auto seenBy = [&](const std::vector<std::string>& args) {
    velloway::testing::FolderWatch watch({home.contacts(), home.contacts() / "sub"});
    EXPECT_TRUE(watch.watching());
    EXPECT_EQ(peerdex(home, args).exitStatus, 0);
    return watch.events();
  };
  for (const std::string& event : seenBy({"probe"})) EXPECT_EQ(event, "opened " + folder);
  const std::vector<std::string> lookup = seenBy({"lookup", "[]"});
  for (const std::string& expected :
       {"read " + folder, "opened " + folder + "/a.vcf", "opened " + folder + "/sub/b.vcf"}) {
    EXPECT_NE(std::find(lookup.begin(), lookup.end(), expected), lookup.end()) << expected;
  }
}

TEST(PeerdexProcess, MissingAddressBookIsAnEmptyOne) {
  DataHome home;
  const ChildResult run = peerdex(home, {"lookup", R"(["5551234567"])"});
  EXPECT_EQ(run.standardOutput, "{\"auth_status\":\"authorized\",\"ok\":true,\"results\":{}}\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(PeerdexProcess, UnreadableAddressBookIsDenied) {
  DataHome home;
  home.addCard("a.vcf", "BEGIN:VCARD\nFN:Ann\nTEL:5551234567\nEND:VCARD\n");
  fs::permissions(home.contacts(), fs::perms::none);
  // Root reads everything, so as root the tool runs as nobody instead.
  const ChildOptions asNobody{.dropToIdWhenRoot = kNobody};
  const ChildResult probe = peerdex(home, {"probe"}, asNobody);
  if (probe.exitStatus == 126) GTEST_SKIP() << "cannot drop root privileges here";
  EXPECT_EQ(probe.standardOutput,
            "{\"auth_status\":\"denied\",\"error\":\"contacts_access_denied\",\"ok\":false}\n");
  EXPECT_EQ(probe.exitStatus, 0);

  const ChildResult lookup = peerdex(home, {"lookup", "not even json"}, asNobody);
  EXPECT_EQ(lookup.standardOutput,
            "{\"auth_status\":\"denied\",\"error\":\"contacts_access_denied\",\"ok\":false,"
            "\"results\":{}}\n");
  EXPECT_EQ(lookup.exitStatus, 0);
  EXPECT_EQ(lookup.standardError, "");
}

// A file or folder in the book that this user may not read (left by a
// tool run as root, say) is no part of this user's book: the rest answers.
TEST(PeerdexProcess, WhatThisUserMayNotReadIsNoPartOfTheirBook) {
  DataHome home;
  home.addCard("a.vcf", contacts_store::testing::card("Ann", "555 010 0001"));
  home.addCard("b.vcf", contacts_store::testing::card("Bea", "555 010 0002"));
  home.addCard("c/c.vcf", contacts_store::testing::card("Cid", "555 010 0003"));
  home.addCard("d.vcf", contacts_store::testing::card("Dee", "555 010 0004"));
  fs::permissions(home.contacts() / "b.vcf", fs::perms::none);
  fs::permissions(home.contacts() / "c", fs::perms::none);
  const ChildOptions asNobody{.dropToIdWhenRoot = kNobody};
  const ChildResult empty = peerdex(home, {"lookup", "[]"}, asNobody);
  if (empty.exitStatus == 126) GTEST_SKIP() << "cannot drop root privileges here";
  EXPECT_EQ(empty.standardOutput, "{\"auth_status\":\"authorized\",\"ok\":true,\"results\":{}}\n");
  EXPECT_EQ(empty.exitStatus, 0);
  const ChildResult run =
      peerdex(home, {"lookup", R"(["555 010 0001","555 010 0002","555 010 0003","555 010 0004"])"},
              asNobody);
  EXPECT_EQ(run.standardOutput,
            R"({"auth_status":"authorized","ok":true,"results":{"555 010 0001":)"
            R"({"display_name":"Ann"},"555 010 0004":{"display_name":"Dee"}}})"
            "\n");
  EXPECT_EQ(run.exitStatus, 0);
  fs::permissions(home.contacts() / "c", fs::perms::owner_all);
}

TEST(PeerdexProcess, BadHandleArgumentsGetTheDocumentedAnswer) {
  DataHome home;
  const std::vector<std::string> arguments = {
      "",
      "{}",
      "42",
      R"("+15551234567")",
      R"(["a"] x)",
      "[\"\xC3\x28\"]",
      "\xFF",
      R"([null])",
      std::string(100000, '['),
  };
  for (const std::string& argument : arguments) {
    const ChildResult run = peerdex(home, {"lookup", argument});
    expectOneJsonLine(run);
    EXPECT_EQ(run.standardOutput,
              "{\"auth_status\":\"authorized\",\"error\":\"invalid_handles_json\"}\n")
        << argument.substr(0, 20);
    EXPECT_EQ(run.exitStatus, 1);
  }
}

// With HOME and XDG_DATA_HOME unset the address book lies under the home
// that the password database gives the user. The tool runs in a private
// mount namespace, with a password file of the test's own over /etc/passwd,
// as a user of its own: not root or nobody, whom systemd's NSS module knows
// without asking. A user that the file lacks is left to the other services
// of nsswitch.conf, which a static executable must not load.
TEST(PeerdexProcess, HomeFromThePasswordDatabaseWhenHomeIsUnset) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a password file over /etc/passwd";
  DataHome scratch;
  const fs::path base = scratch.contacts().parent_path();
  const fs::path contacts = base / "home" / ".local" / "share" / "contacts";
  fs::create_directories(contacts);
  std::ofstream(contacts / "a.vcf") << "BEGIN:VCARD\nFN:Ann\nTEL:5551234567\nEND:VCARD\n";
  const std::string user = "4321";
  struct Case {
    const char* what;
    std::string passwd;
    std::string document;
  };
  const std::vector<Case> cases = {
      {"listed", "ann:x:" + user + ":" + user + "::" + (base / "home").string() + ":/bin/sh\n",
       R"({"auth_status":"authorized","ok":true,"results":{"5551234567":{"display_name":"Ann"}}})"},
      {"not listed", "other:x:4242:4242::/nonexistent:/bin/sh\n",
       R"({"auth_status":"authorized","ok":true,"results":{}})"},
  };
  const char* script = R"(mount --bind "$1" /etc/passwd || exit 125
unset HOME XDG_DATA_HOME
exec setpriv --reuid "$3" --regid "$3" --clear-groups "$2" lookup '["5551234567"]')";
  // Whether the run can be arranged is asked first, of the same steps with
  // a program that always succeeds: afterwards any failure is peerdex's.
  std::ofstream(base / "passwd") << cases[0].passwd;
  const ChildResult arranged = runChild({"unshare", "--mount", "--", "/bin/sh", "-c", script, "sh",
                                         (base / "passwd").string(), "/bin/true", user});
  if (!arranged.exited || arranged.exitStatus != 0) {
    GTEST_SKIP() << "cannot mount a file and change the user in a private mount namespace here: "
                 << arranged.standardError;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(base / "passwd", std::ios::trunc) << c.passwd;
    const ChildResult run = runChild({"unshare", "--mount", "--", "/bin/sh", "-c", script, "sh",
                                      (base / "passwd").string(), PEERDEX_PATH, user});
    EXPECT_TRUE(run.exited) << "killed by a signal";
    EXPECT_EQ(run.standardOutput, c.document + "\n");
    EXPECT_EQ(run.exitStatus, 0);
  }
}

TEST(PeerdexProcess, LargestArgumentIsAnswered) {
  DataHome home;
  home.addCard("a.vcf", "BEGIN:VCARD\nFN:Ann\nTEL:5551234567\nEND:VCARD\n");
  // Linux takes at most 128 KiB, its terminating NUL included, in one argument.
  std::string argument = "[\"5551234567\"";
  while (argument.size() < 128 * 1024 - 1 - 16) argument += ",\"x@example.com\"";
  argument += "]";
  ASSERT_LE(argument.size(), 128u * 1024 - 1);
  const ChildResult run = peerdex(home, {"lookup", argument});
  expectOneJsonLine(run);
  EXPECT_EQ(run.standardOutput,
            "{\"auth_status\":\"authorized\",\"ok\":true,\"results\":{\"5551234567\":{"
            "\"display_name\":\"Ann\"}}}\n");
}

// A one-card vCard 3.0 text.
using contacts_store::testing::card;

// Looks up every handle of `found`, those of `notFound` and one that only a
// card outside the address book holds, and checks the one line that
// answers: exactly the handles of `found`, with those display names.
void expectFound(const DataHome& home, const std::map<std::string, std::string>& found,
                 const std::vector<std::string>& notFound = {}) {
  std::vector<std::string> handles = {"555 999 0000"};  // only outside the address book
  for (const auto& [handle, name] : found) handles.push_back(handle);
  handles.insert(handles.end(), notFound.begin(), notFound.end());
  const ChildResult run = peerdex(home, {"lookup", nlohmann::json(handles).dump()});
  expectOneJsonLine(run);
  EXPECT_EQ(run.exitStatus, 0);
  nlohmann::json expected = {{"auth_status", "authorized"}, {"ok", true}, {"results", {}}};
  expected["results"] = nlohmann::json::object();
  for (const auto& [handle, name] : found) expected["results"][handle] = {{"display_name", name}};
  EXPECT_EQ(nlohmann::json::parse(run.standardOutput, nullptr, false), expected);
}

TEST(PeerdexProcess, HostileAddressBooksStillAnswer) {
  struct Case {
    const char* what;
    std::function<void(const DataHome&)> add;
    std::map<std::string, std::string> found;  // beside the good card
  };
  const std::vector<Case> cases = {
      {"a 20 MiB PHOTO line between ordinary cards",
       [](const DataHome& home) {
         home.addCard("photo.vcf", card("Before", "555 010 0001") +
                                       "BEGIN:VCARD\r\nFN:Pictured\r\nPHOTO;ENCODING=b:" +
                                       std::string(size_t{20} << 20, 'Q') +
                                       "\r\nTEL:555 010 0002\r\nEND:VCARD\r\n" +
                                       card("After", "555 010 0003"));
       },
       {{"555 010 0001", "Before"}, {"555 010 0002", "Pictured"}, {"555 010 0003", "After"}}},
      {"a file of NUL bytes, and one line of 32 MiB",
       [](const DataHome& home) {
         home.addCard("nul.vcf", std::string(size_t{8} << 20, '\0'));
         std::string line;
         while (line.size() < (size_t{32} << 20)) line += "BEGIN:VCARD;FN:x;TEL:555 999 0000;";
         home.addCard("line.vcf", line);
       },
       {}},
      {"a tree 200 folders deep",
       [](const DataHome& home) {
         fs::path deep;
         for (int level = 0; level < 200; ++level) deep /= "d";
         home.addCard(deep / "deep.vcf", card("Deep Down", "555 010 0004"));
       },
       {{"555 010 0004", "Deep Down"}}},
      {"names and values that are not UTF-8",
       [](const DataHome& home) {
         home.addCard("\xFF\xC3(.vcf",
                      "BEGIN:VCARD\r\nFN:P\xE9ter \xF0\x9F\r\n"
                      "TEL:555 010 0005\xFF\r\nEND:VCARD\r\n");
       },
       {{"555 010 0005", "P\uFFFDter \uFFFD"}}},
      {"UTF-16 files of either byte order, and exports joined with their marks",
       [](const DataHome& home) {
         home.addCard("le.vcf", utf16Bytes(u"BEGIN:VCARD\r\nFN:Zo\u00EB\r\nTEL:555 010 0006\r\n"
                                           u"END:VCARD\r\n",
                                           true));
         home.addCard("be.vcf", utf16Bytes(u"BEGIN:VCARD\r\nFN:\u0141ukasz\r\nTEL:555 010 0007\r\n"
                                           u"END:VCARD\r\n",
                                           false));
         home.addCard("joined.vcf", std::string("\xEF\xBB\xBF") +
                                        card("First Export", "555 010 0008") + "\xEF\xBB\xBF" +
                                        card("Second Export", "555 010 0009"));
       },
       {{"555 010 0006", "Zo\u00EB"},
        {"555 010 0007", "\u0141ukasz"},
        {"555 010 0008", "First Export"},
        {"555 010 0009", "Second Export"}}},
      {"links out of the address book and to endless files",
       [](const DataHome& home) {
         fs::create_directories(home.contacts());
         fs::create_directory_symlink("..", home.contacts() / "up");
         fs::create_directory_symlink("/", home.contacts() / "root");
         fs::create_symlink("../outside.vcf", home.contacts() / "outside.vcf");
         fs::create_symlink("/proc/self/pagemap", home.contacts() / "pagemap.vcf");
         fs::create_symlink("/dev/zero", home.contacts() / "zero.vcf");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataHome home;
    home.addCard("good.vcf", card("Good Card", "555 010 0000"));
    std::ofstream(home.path() / "outside.vcf") << card("Outsider", "555 999 0000");
    c.add(home);
    std::map<std::string, std::string> found = c.found;
    found.emplace("555 010 0000", "Good Card");
    expectFound(home, found);
  }
}

// A 3.0 card with its name and number, without its last line break, the
// way some exporters end a file.
std::string cardWithoutLastBreak(std::string_view fullName, std::string_view phone) {
  std::string text = card(fullName, phone);
  text.resize(text.size() - 2);
  return text;
}

// Exports joined end to end (cat a.vcf b.vcf) and exports in UTF-16 that
// name a charset: every card is kept, and each number answers with the name
// of its own card. The agent's number is 555 999 0000, which must stay
// unresolved: an AGENT's card is not a contact.
TEST(PeerdexProcess, JoinedAndReencodedExportsKeepEveryCard) {
  const std::u16string latin1 =
      u"BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1:M\u00FCller;Zo\u00EB\r\n"
      u"TEL:555 010 0101\r\nEND:VCARD\r\n";
  const std::u16string shiftJis =
      u"BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=SHIFT_JIS:\u5C71\u7530;\u592A\u90CE\r\n"
      u"TEL:555 010 0102\r\nEND:VCARD\r\n";
  const std::u16string first = u"BEGIN:VCARD\r\nFN:Ann First\r\nTEL:555 010 0301\r\nEND:VCARD\r\n";
  const std::u16string second = u"BEGIN:VCARD\r\nFN:Bo Second\r\nTEL:555 010 0302\r\nEND:VCARD\r\n";
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string book;
    std::map<std::string, std::string> found;
  };
  const std::map<std::string, std::string> annAndBo = {{"555 010 0201", "Ann First"},
                                                       {"555 010 0202", "Bo Second"}};
  const std::map<std::string, std::string> annAndBo16 = {{"555 010 0301", "Ann First"},
                                                         {"555 010 0302", "Bo Second"}};
  const std::vector<Case> cases = {
      // UTF-16 names a charset that the file's encoding has already answered.
      {"UTF-16LE, N in ISO-8859-1",
       utf16Bytes(latin1, true),
       {{"555 010 0101", "Zo\u00EB M\u00FCller"}}},
      {"UTF-16BE, N in ISO-8859-1",
       utf16Bytes(latin1, false),
       {{"555 010 0101", "Zo\u00EB M\u00FCller"}}},
      {"UTF-16LE, N in Shift_JIS",
       utf16Bytes(shiftJis, true),
       {{"555 010 0102", "\u592A\u90CE \u5C71\u7530"}}},
      // An export without its last line break, joined to another.
      {"END and BEGIN on one line",
       cardWithoutLastBreak("Ann First", "555 010 0201") + card("Bo Second", "555 010 0202"),
       annAndBo},
      {"END and BEGIN on one line, a mark between them",
       cardWithoutLastBreak("Ann First", "555 010 0201") + mark + card("Bo Second", "555 010 0202"),
       annAndBo},
      {"END and BEGIN on one line, in lower case, two marks between them",
       "begin:vcard\nfn:Ann First\ntel:555 010 0201\nend:vcard" + mark + mark +
           "begin:vcard\nfn:Bo Second\ntel:555 010 0202\nend:vcard\n",
       annAndBo},
      // UTF-16 exports of both byte orders joined.
      {"UTF-16LE then UTF-16BE", utf16Bytes(first, true) + utf16Bytes(second, false), annAndBo16},
      {"UTF-16BE then UTF-16LE", utf16Bytes(first, false) + utf16Bytes(second, true), annAndBo16},
      {"UTF-16LE, BE and LE, the first two without their last line break",
       utf16Bytes(first.substr(0, first.size() - 2), true) +
           utf16Bytes(second.substr(0, second.size() - 2), false) +
           utf16Bytes(u"BEGIN:VCARD\r\nFN:Cy Third\r\nTEL:555 010 0303\r\nEND:VCARD\r\n", true),
       {{"555 010 0301", "Ann First"},
        {"555 010 0302", "Bo Second"},
        {"555 010 0303", "Cy Third"}}},
      {"an empty UTF-16LE export before a UTF-16BE one",
       utf16Bytes(u"", true) + utf16Bytes(first, false),
       {{"555 010 0301", "Ann First"}}},
      // Several marks, and a blank after a mark, at the start of a line.
      {"an export of a mark alone before one that begins with a mark",
       mark + mark + card("Ann First", "555 010 0201"),
       {{"555 010 0201", "Ann First"}}},
      {"a blank between a mark and BEGIN",
       card("Ann First", "555 010 0201") + mark + " " + card("Bo Second", "555 010 0202"),
       annAndBo},
      // What the joining rule must leave alone.
      {"a 2.1 card with a nested AGENT card",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Cy Outer\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\n"
       "FN:Agent\r\nTEL:555 999 0000\r\nEND:VCARD\r\nTEL:555 010 0401\r\nEND:VCARD\r\n" +
           card("Di After", "555 010 0402"),
       {{"555 010 0401", "Cy Outer"}, {"555 010 0402", "Di After"}}},
      {"a value that merely holds the words",
       "BEGIN:VCARD\r\nFN:Ed Note\r\nNOTE:END:VCARD\r\nNOTE:END:VCARDBEGIN:VCARD\r\n"
       "TEL:555 010 0501\r\nEND:VCARD\r\n",
       {{"555 010 0501", "Ed Note"}}},
      {"folded lines, the joined END and BEGIN among them",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann \r\n First\r\nTEL:555 010\r\n  "
       "0201\r\nEND:VCARDBEG\r\n"
       " IN:VCARD\r\nFN:Bo Second\r\nTEL:555 010 0202\r\nEN\r\n D:VCARD\r\n" +
           card("Cy Third", "555 010 0203"),
       {{"555 010 0201", "Ann First"},
        {"555 010 0202", "Bo Second"},
        {"555 010 0203", "Cy Third"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataHome home;
    home.addCard("book.vcf", c.book);
    expectFound(home, c.found);
  }
}

// Values past the caps keep what identifies their card, encoded values are
// decoded, and e-mail addresses compare as lower-casing says: each card
// answers its handle, and only its own.
TEST(PeerdexProcess, LongAndEncodedValuesAnswerAsTheirCardsSay) {
  std::string longName;
  for (int i = 0; i < 30'000; ++i) longName += "\u674E";
  std::string cutName;
  for (int i = 0; i < 21'845; ++i) cutName += "\u674E";  // what 64 KiB hold whole
  const auto card30 = [](std::string_view lines) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + std::string(lines) + "END:VCARD\r\n";
  };
  const auto card21 = [](std::string_view lines) {
    return "BEGIN:VCARD\r\nVERSION:2.1\r\n" + std::string(lines) + "END:VCARD\r\n";
  };
  DataHome home;
  home.addCard("long.vcf",
               card30("FN:Noted\r\nTEL;X-NOTE=" + std::string(5000, 'n') + ":7800000001\r\n") +
                   card30("FN:Spaced\r\nTEL:" + std::string(70'000, ' ') + "7700000002\r\n") +
                   card30("FN:" + longName + "\r\nTEL:770 000 0003\r\n"));
  home.addCard("encoded.vcf",
               card30("FN;ENCODING=b:Wm/DqyBaZWxkYQ==\r\nTEL;ENCODING=b:NzkwMDAwMDAwNA==\r\n") +
                   card21("FN;CHARSET=UTF-8;ENCODING=BASE64:Wm/DqyBaZWxkYQ==\r\n"
                          "TEL:790 000 0005\r\n") +
                   card21("FN;CHARSET=ISO-8859-16;ENCODING=QUOTED-PRINTABLE:=AAtefan =DEar=E3\r\n"
                          "TEL:790 000 0006\r\n"));
  home.addCard("mail.vcf", card30("FN:Sharp S\r\nEMAIL:info@stra\u00DFe.de\r\n") +
                               card30("FN:Ligature\r\nEMAIL:o\uFB03ce@x.org\r\n") +
                               card30("FN:Ada\r\nEMAIL:ADA@example.org\r\n") +
                               card30("FN:Kelvin\r\nEMAIL:\u212Aim@x.org\r\n"));
  expectFound(home,
              {{"7800000001", "Noted"},
               {"7700000002", "Spaced"},
               {"7700000003", cutName},
               {"7900000004", "Zo\u00EB Zelda"},
               {"7900000005", "Zo\u00EB Zelda"},
               {"7900000006", "\u0218tefan \u021Aar\u0103"},
               {"INFO@STRA\u00DFE.DE", "Sharp S"},
               {"ada@example.org", "Ada"},
               {"kim@x.org", "Kelvin"}},
              {"info@strasse.de", "office@x.org"});
}

// A sparse file is read where it holds data: a terabyte that holds two
// cards answers as they do (read whole, its holes would take many minutes,
// far past the run's time limit).
TEST(PeerdexProcess, ASparseFileCostsWhatItHolds) {
  DataHome home;
  home.addCard("good.vcf", card("Good Card", "555 010 0000"));
  const fs::path path = home.contacts() / "sparse.vcf";
  constexpr off_t kFar = (off_t{1} << 40) - 65536;  // on a block boundary
  const std::string first = card("Near Start", "555 010 0011");
  // What follows a hole begins with a line break, as a writer's would.
  const std::string last = "\r\n" + card("Far End", "555 010 0012");
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(pwrite(file, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
  const ssize_t written = pwrite(file, last.data(), last.size(), kFar);
  struct stat status {};
  const bool stated = fstat(file, &status) == 0;
  close(file);
  if (written != static_cast<ssize_t>(last.size())) {
    GTEST_SKIP() << "the temporary folder's file system takes no file of a terabyte";
  }
  ASSERT_TRUE(stated);
  if (status.st_blocks * 512 > (off_t{1} << 30)) {
    GTEST_SKIP() << "the temporary folder's file system keeps no holes";
  }
  expectFound(
      home,
      {{"555 010 0000", "Good Card"}, {"555 010 0011", "Near Start"}, {"555 010 0012", "Far End"}});
}

// Runs `peerdex args` with descriptors 0 to `taken` - 1 taken, the rest up
// to `limit` free (the test runner may have handed some down) and a soft
// limit of `limit` (a hard one of `hardLimit`, when given), as a caller that
// leaks descriptors may start it; exit status 125 when the shell cannot
// arrange that.
ChildResult peerdexWithDescriptors(const DataHome& home, int taken, int limit,
                                   const std::vector<std::string>& args, int hardLimit = 0) {
  const char* script = R"(fd=3
while [ "$fd" -lt "$1" ]; do eval "exec $fd</dev/null" || exit 125; fd=$((fd + 1)); done
while [ "$fd" -lt "$2" ]; do eval "exec $fd<&-"; fd=$((fd + 1)); done
ulimit -Sn "$2" || exit 125
if [ "$3" -gt 0 ]; then ulimit -Hn "$3" || exit 125; fi
shift 3
exec "$@")";
  std::vector<std::string> argv = {"bash",
                                   "-c",
                                   script,
                                   "bash",
                                   std::to_string(taken),
                                   std::to_string(limit),
                                   std::to_string(hardLimit)};
  for (const std::string& arg : withProgram(args)) argv.push_back(arg);
  return runChild(argv, {.environment = {home.variable()}});
}

// Makes `depth` nested folders named "d" in `folder` through descriptors
// (their paths grow longer than a path may be), calling fill(level, folder)
// in each, level counted from 1.
void makeChain(const fs::path& folder, int depth, const std::function<void(int, int)>& fill) {
  fs::create_directories(folder);
  int parent = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 1; level <= depth && parent >= 0; ++level) {
    mkdirat(parent, "d", 0755);
    const int child = openat(parent, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(parent);
    parent = child;
    if (parent >= 0) fill(level, parent);
  }
  if (parent >= 0) close(parent);
}

// Writes `text` to the file `name` in the open folder `folder`.
void writeAt(int folder, const char* name, const std::string& text) {
  const int file = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return;
  static_cast<void>(write(file, text.data(), text.size()));
  close(file);
}

// The application may start the tool with most of its descriptors taken,
// or under a low soft limit: they are the caller's, and the tool takes
// them back, so every card is found, at any depth and through links,
// however deep the links lie, and links out of linked folders are left
// alone.
TEST(PeerdexProcess, DescriptorsTakenByTheCallerLoseNoCard) {
  DataHome home;
  std::map<std::string, std::string> found;
  const auto add = [&](const fs::path& path, const std::string& name, const std::string& number) {
    home.addCard(path, card(name, number));
    found.emplace(number, name);
  };
  add("top.vcf", "Top", "555 010 0000");
  add("sub/mid.vcf", "Mid", "555 010 0001");
  add("sub/deeper/deep.vcf", "Deep", "555 010 0002");
  // A linked folder holding links that lead out of it: one back into the
  // book, one out of it, one absolute.
  add("real/r.vcf", "Real", "555 010 0003");
  fs::create_directory_symlink("real", home.contacts() / "linked");
  fs::create_symlink("../top.vcf", home.contacts() / "real" / "up.vcf");
  std::ofstream(home.path() / "outside.vcf") << card("Outsider", "555 999 0000");
  fs::create_symlink("../../outside.vcf", home.contacts() / "real" / "out.vcf");
  fs::create_symlink(home.path() / "outside.vcf", home.contacts() / "real" / "absolute.vcf");
  // A chain of folders deeper than a path may be long, a card in each;
  // every 300th folder also links to a folder at the top ("a", before the
  // next folder down in store order) whose card lies three folders down.
  constexpr int kDepth = 2'100;
  makeChain(home.contacts() / "chain", kDepth, [&](int level, int folder) {
    const std::string number = "555 011 " + std::to_string(1000 + level);
    writeAt(folder, "e.vcf", card("Level " + std::to_string(level), number));
    found.emplace(number, "Level " + std::to_string(level));
    if (level % 300 != 0) return;
    const fs::path linked = home.contacts() / ("s" + std::to_string(level));
    const std::string linkedNumber = "555 012 " + std::to_string(1000 + level);
    add(fs::path("s" + std::to_string(level)) / "x" / "x" / "x" / "c.vcf",
        "Linked " + std::to_string(level), linkedNumber);
    symlinkat(linked.c_str(), folder, "a");
  });
  std::vector<std::string> handles = {"555 999 0000"};
  for (const auto& [handle, name] : found) handles.push_back(handle);
  nlohmann::json expected = {{"auth_status", "authorized"}, {"ok", true}, {"results", {}}};
  for (const auto& [handle, name] : found) expected["results"][handle] = {{"display_name", name}};
  struct Case {
    int taken;  // descriptors 0 to taken - 1
    int limit;
  };
  for (const Case c : {Case{1000, 1024}, Case{1017, 1024}, Case{1023, 1024}, Case{1024, 1024},
                       Case{3, 4}, Case{3, 3}}) {
    // UndefinedBehaviorSanitizer checks a pointer it doubts by writing
    // through a pipe of its own: a sanitized build needs two descriptors.
    if (PEERDEX_SANITIZED && c.limit - c.taken < 2) continue;
    SCOPED_TRACE(::testing::Message() << c.taken << " descriptors taken, limit " << c.limit);
    const ChildResult run =
        peerdexWithDescriptors(home, c.taken, c.limit, {"lookup", nlohmann::json(handles).dump()});
    if (run.exitStatus == 125) GTEST_SKIP() << "cannot take descriptors: " << run.standardError;
    expectOneJsonLine(run);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(nlohmann::json::parse(run.standardOutput, nullptr, false), expected);
  }
}

// The tool holds a descriptor for each folder on its way down the book:
// what the caller left open is closed and the soft limit raised to the
// hard one, so only a tree deeper than the hard limit allows cannot be
// read whole, and the answer must not claim that it was.
TEST(PeerdexProcess, OnlyATreeDeeperThanTheHardLimitIsNoAnswer) {
  DataHome home;
  home.addCard("top.vcf", card("Top", "555 010 0000"));
  makeChain(home.contacts() / "chain", 100, [](int level, int folder) {
    if (level == 100) writeAt(folder, "deep.vcf", card("Deep", "555 010 0001"));
  });
  const std::string answered = R"({"auth_status":"authorized","ok":true,"results":{"555 010 0000":)"
                               R"({"display_name":"Top"},"555 010 0001":{"display_name":"Deep"}}})"
                               "\n";
  const std::string unreadable =
      "{\"auth_status\":\"authorized\",\"error\":\"contacts_unreadable\"}\n";
  struct Case {
    int taken;
    int limit;
    int hardLimit;
    bool whole;
  };
  for (const Case c : {Case{1000, 1024, 1024, true},  // the caller's closed
                       Case{3, 40, 1024, true},       // the soft limit raised
                       Case{3, 64, 64, false}, Case{40, 64, 64, false}, Case{3, 4, 4, false}}) {
    // A sanitized build loads shared libraries, which takes descriptors
    // before main runs: with few it cannot start at all.
    if (PEERDEX_SANITIZED && c.limit - c.taken < 8) continue;
    SCOPED_TRACE(::testing::Message()
                 << c.taken << " descriptors taken, limits " << c.limit << " and " << c.hardLimit);
    const ChildResult run = peerdexWithDescriptors(
        home, c.taken, c.limit, {"lookup", R"(["555 010 0000","555 010 0001"])"}, c.hardLimit);
    if (run.exitStatus == 125) GTEST_SKIP() << "cannot take descriptors: " << run.standardError;
    expectOneJsonLine(run);
    EXPECT_EQ(run.standardOutput, c.whole ? answered : unreadable);
    EXPECT_EQ(run.exitStatus, c.whole ? 0 : 1);
  }
}

// Files and folders appear, vanish, change and turn into links while the
// runs read the folder.
TEST(PeerdexProcess, FilesThatChangeWhileReadLeaveTheRestAlone) {
  DataHome home;
  home.addCard("good.vcf", card("Good Card", "555 010 0000"));
  std::ofstream(home.path() / "outside.vcf") << card("Outsider", "555 999 0000");
  std::atomic<bool> running{true};
  std::thread churn([&] {
    const fs::path folder = home.contacts();
    std::error_code ignored;
    for (unsigned round = 0; running; ++round) {
      const fs::path file =
          folder / std::string("f").append(std::to_string(round % 50)).append(".vcf");
      const fs::path sub = folder / std::string("s").append(std::to_string(round % 7));
      switch (round % 5) {
        case 0:
          std::ofstream(file, std::ios::binary) << card("Churn", "555 010 1234") << card("X", "1");
          break;
        case 1:
          fs::remove(file, ignored);
          fs::create_symlink("/dev/zero", file, ignored);
          break;
        case 2:
          fs::remove_all(sub, ignored);
          fs::create_directory_symlink("/", sub, ignored);
          break;
        case 3:
          fs::remove_all(sub, ignored);  // a link goes, not what it leads to
          fs::create_directories(sub / "deeper", ignored);
          std::ofstream(sub / "deeper" / "c.vcf") << card("Churn", "555 010 1234");
          break;
        default:
          std::ofstream(file, std::ios::binary | std::ios::trunc) << "BEGIN:VCARD\r\nFN:Cut";
          fs::remove(file, ignored);
          break;
      }
    }
  });
  for (int run = 0; run < 30; ++run) {
    const ChildResult result = peerdex(home, {"lookup", R"(["555 010 0000","555 999 0000"])"});
    expectOneJsonLine(result);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput,
              R"({"auth_status":"authorized","ok":true,"results":{"555 010 0000":)"
              R"({"display_name":"Good Card"}}})"
              "\n");
  }
  running = false;
  churn.join();
}

// Runs `args` under a limit of `kib` KiB of address space (prlimit sets it
// and execs the tool).
ChildResult peerdexWithin(size_t kib, const std::vector<std::string>& args,
                          ChildOptions options = {}) {
  std::vector<std::string> argv{"prlimit", "--as=" + std::to_string(kib * 1024), "--"};
  for (const std::string& arg : withProgram(args)) argv.push_back(arg);
  return runChild(argv, options);
}

// Memory that runs out anywhere ends the run with the out-of-memory line and
// status 1, never with a crash, a word on stderr or a partial answer. The
// limits climb from where the tool first reaches its own code (below, the
// kernel or the C library's start-up fails) to where it answers in full;
// the first is found by a mode word longer than the lookup's arguments,
// whose start-up then fits too. The sample's cards lie in one folder here:
// the walk's reading of a subfolder is the folder walk's own matter.
TEST(PeerdexProcess, RunningOutOfMemoryEndsWithItsLine) {
  if (PEERDEX_SANITIZED) GTEST_SKIP() << "a sanitized build reserves more address space than this";
  DataHome home;
  for (const auto& entry : fs::recursive_directory_iterator(SAMPLE_DATA_HOME "/contacts")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    home.addCard(entry.path().filename(), {std::istreambuf_iterator<char>(in), {}});
  }
  const ChildOptions book{.environment = {home.variable()}};
  const std::vector<std::string> lookup = {
      "lookup", R"(["+1 555 010 2233","ADA@example.org","+44 20 7946 0958","555-0199",)"
                R"(" mj.okafor@example.net ","555 010 9900 x12"])"};
  const ChildResult full = runChild(withProgram(lookup), book);
  ASSERT_EQ(full.exitStatus, 0);
  ASSERT_NE(full.standardOutput.find("Lin Hale"), std::string::npos);

  if (runChild({"prlimit", "--version"}).exitStatus != 0) GTEST_SKIP() << "no prlimit here";

  const std::string longMode(lookup[0].size() + lookup[1].size() + 4096, 'm');
  size_t kib = 1024;
  for (; kib < size_t{64} * 1024; kib += 64) {
    if (!peerdexWithin(kib, {longMode}, book).standardOutput.empty()) break;
  }
  int answered = 0;
  int outOfMemory = 0;
  for (const size_t first = kib; answered < 8 && kib < first + size_t{64} * 1024; kib += 16) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    const ChildResult run = peerdexWithin(kib, lookup, book);
    ASSERT_TRUE(run.exited) << "ended by signal " << run.terminatingSignal;
    ASSERT_EQ(run.standardError, "");
    if (run.standardOutput == R"({"error":"out_of_memory"})"
                              "\n") {
      EXPECT_EQ(run.exitStatus, 1);
      ++outOfMemory;
    } else {
      ASSERT_EQ(run.standardOutput, full.standardOutput);
      EXPECT_EQ(run.exitStatus, 0);
      ++answered;
    }
  }
  EXPECT_EQ(answered, 8);
  EXPECT_GT(outOfMemory, 0);
}

// ICU looks for data files where ICU_DATA points before its own data: a
// converter or break rules placed there would decide how cards and handles
// read. The tool uses only the data built into it.
TEST(PeerdexProcess, IcuDataFromTheEnvironmentIsNotUsed) {
  DataHome home;
  // "Zed" in EBCDIC (IBM-1047), a charset whose converter the tool does not
  // carry, so the value reads as UTF-8.
  home.addCard("ebcdic.vcf",
               "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=IBM1047:\xE9\x85\x84\r\n"
               "EMAIL:zed@example.org\r\nEND:VCARD\r\n");
  home.addCard("ann.vcf", card("Ann", "+1 555 010 2233"));

  // ICU's full data as a package, which holds the converter; beside it the
  // converter as a file of its own, and word break rules in place of the
  // character ones (a phone handle is then one character, and refused): the
  // layouts ICU searches.
  const fs::path full = ICU_FULL_DATA;
  const fs::path outside = home.path() / "icu";
  const fs::path items = outside / full.stem();
  fs::create_directories(items / "brkitr");
  fs::copy_file(full, outside / full.filename());
  for (const char* item : {"ibm-1047_P100-1995.cnv", "brkitr/word.brk"}) {
    const ChildResult extract = runChild({ICUPKG, "-x", item, "-d", items.string(), full});
    ASSERT_EQ(extract.exitStatus, 0) << item << ": " << extract.standardError;
  }
  fs::rename(items / "brkitr" / "word.brk", items / "brkitr" / "char.brk");

  const std::vector<std::string> lookup = {"lookup", R"(["zed@example.org","+1 (555) 010-2233"])"};
  const ChildResult plain = peerdex(home, lookup);
  expectOneJsonLine(plain);
  ASSERT_EQ(plain.standardOutput.find("Zed"), std::string::npos);
  ASSERT_NE(plain.standardOutput.find("Ann"), std::string::npos);
  const ChildResult run = peerdex(home, lookup, {.environment = {"ICU_DATA=" + outside.string()}});
  EXPECT_EQ(run.standardOutput, plain.standardOutput);
  EXPECT_EQ(run.standardError, "");
}

}  // namespace
}  // namespace peerdex
