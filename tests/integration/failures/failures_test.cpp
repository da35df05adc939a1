// Real failures of saving, as one table run through both writers: the library's
// SaveMorseMidi and the program zandrel-cli export. In each row that must fail:
// a clear message naming the path, an existing file byte-identical, and no
// temporary file (.NAME.XXXXXX) left behind. The rows that must succeed (a
// link, a file held open) check the new file and what the other side sees.
//
// The rows about who may write run the save as a user other than root: when the
// tests run as root, the library saves in a child process that has switched to
// that user, and zandrel-cli runs under setpriv.
//
// zandrel-cli's simple failures (a missing folder, a folder as target, a 64 KiB
// tmpfs filling up, /dev/full as standard output) are tested by
// tests/integration/cli/; here they run through SaveMorseMidi only.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midifile/morse_track.h"
#include "morse/errors.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string OLD = "the user's old file, which must survive every failure\n";

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Names in dir that look like a temporary file of name: ".name.XXXXXX".
std::vector<std::string> Leftovers(const fs::path& dir, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string f = e.path().filename().string();
    if (f.rfind("." + name + ".", 0) == 0) out.push_back(f);
  }
  return out;
}

bool IsRoot() {
  return ::geteuid() == 0;
}

// The user the rows about permissions save as: a user id of no one's when the
// tests run as root, else the tester, who is no root either.
uid_t UserId() {
  return IsRoot() ? 4242 : ::getuid();
}
gid_t UserGid() {
  return IsRoot() ? 4242 : ::getgid();
}

// Gives a file or folder to that user (nothing to do when the tester is the user).
void GiveToUser(const fs::path& p) {
  if (IsRoot()) {
    EXPECT_EQ(::chown(p.c_str(), UserId(), UserGid()), 0) << p;
  }
}

struct stat StatOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

// Who saves, and with what more in the environment.
struct TRunAs {
  bool AsUser = false;           // as UserId(), not as root
  std::vector<std::string> Env;  // NAME=VALUE, before the inherited ones
};

// The outcome of one save.
struct TOutcome {
  bool Ok = false;
  std::string Message;  // the error's message, or zandrel-cli's standard error
};

// Runs a program; returns its pid, with its standard error on *errFd.
pid_t Spawn(const std::vector<std::string>& argv, int* errFd,
            const std::vector<std::string>& env = {}) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  *errFd = fds[0];
  return pid;
}

std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return s;
}

// A writer under test: saves text to target.
struct TWriter {
  const char* Name;
  std::function<TOutcome(const fs::path& target, const fs::path& textFile, const TRunAs& as)> Save;
  // Starts a save of textFile in another process (for the interrupted write).
  std::function<pid_t(const fs::path& target, const fs::path& textFile)> Start;
};

std::u16string ReadText(const fs::path& textFile) {
  const std::string s = ReadFile(textFile);
  return std::u16string(s.begin(), s.end());  // the fixtures are ASCII
}

TOutcome SaveHere(const fs::path& target, const fs::path& textFile) {
  try {
    zandrel::SaveMorseMidi(target, ReadText(textFile), 18, 120, 480, 0, 77, 100, -1);
    return {true, ""};
  } catch (const zandrel::EZandrelError& e) {
    return {false, e.what()};
  }
}

// Saves in this process, or in a child that first becomes the user and takes
// the environment given.
TOutcome SaveWithLibrary(const fs::path& target, const fs::path& textFile, const TRunAs& as) {
  if (!as.AsUser && as.Env.empty()) return SaveHere(target, textFile);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {false, "cannot make a pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    for (const auto& e : as.Env) ::putenv(const_cast<char*>(e.c_str()));
    if (as.AsUser && IsRoot()) {
      const gid_t g = UserGid();
      const uid_t u = UserId();
      if (::setgroups(0, nullptr) != 0 || ::setresgid(g, g, g) != 0 || ::setresuid(u, u, u) != 0)
        ::_exit(2);
    }
    const TOutcome r = SaveHere(target, textFile);
    (void)!::write(fds[1], r.Message.data(), r.Message.size());
    ::_exit(r.Ok ? 0 : 1);
  }
  ::close(fds[1]);
  const std::string message = Drain(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
    return {false, "the saving process ended with status " + std::to_string(status)};
  return {WEXITSTATUS(status) == 0, message};
}

pid_t StartLibrary(const fs::path& target, const fs::path& textFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const TOutcome r = SaveHere(target, textFile);
    ::_exit(r.Ok ? 0 : 1);
  }
  return pid;
}

pid_t StartCli(const fs::path& target, const fs::path& textFile, int* errFd,
               const TRunAs& as = {}) {
  std::vector<std::string> argv;
  if (as.AsUser && IsRoot())
    argv = {ZANDREL_SETPRIV, "--reuid=" + std::to_string(UserId()),
            "--regid=" + std::to_string(UserGid()), "--clear-groups"};
  argv.insert(argv.end(), {ZANDREL_CLI, "export", "-o", target.string(), "-i", textFile.string()});
  return Spawn(argv, errFd, as.Env);
}

TOutcome SaveWithCli(const fs::path& target, const fs::path& textFile, const TRunAs& as) {
  int errFd = -1;
  const pid_t pid = StartCli(target, textFile, &errFd, as);
  if (pid < 0) return {false, "cannot start zandrel-cli"};
  const std::string err = Drain(errFd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 1))
    return {false, "unexpected exit status " + std::to_string(status) + ": " + err};
  return {ok, err};
}

const TWriter kWriters[] = {
    {"SaveMorseMidi", SaveWithLibrary, StartLibrary},
    {"Cli", SaveWithCli,
     [](const fs::path& t, const fs::path& x) {
       int errFd = -1;
       const pid_t pid = StartCli(t, x, &errFd);
       if (errFd >= 0) ::close(errFd);
       return pid;
     }},
};

// A folder of its own for each case, removed afterwards (a tmpfs unmounted).
class TScratch {
 public:
  TScratch() {
    char tmpl[] = "/tmp/zandrel-failures-XXXXXX";
    FDir = ::mkdtemp(tmpl);
  }
  ~TScratch() {
    if (FMounted) ::umount2(FMount.c_str(), MNT_DETACH);
    std::error_code ec;
    // A folder locked against writing would keep its files from a tester who is no root.
    for (auto it = fs::recursive_directory_iterator(FDir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(FDir, ec);
  }
  const fs::path& Dir() const { return FDir; }
  // Lets the user into the scratch folder, and gives them a folder of their own there.
  fs::path UserFolder(const std::string& name) {
    fs::permissions(FDir, fs::perms(0755));
    const fs::path p = FDir / name;
    fs::create_directory(p);
    GiveToUser(p);
    return p;
  }
  // Mounts a tmpfs of the given size at Dir()/disk; false when it cannot.
  bool MountTmpfs(const std::string& size) {
    FMount = FDir / "disk";
    fs::create_directory(FMount);
    FMounted = ::mount("tmpfs", FMount.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    return FMounted;
  }
  const fs::path& Mount() const { return FMount; }

  TRunAs As;             // who saves (set by a row's setup)
  bool BigText = false;  // a text of 20000 characters, about 400 KB of MIDI

 private:
  fs::path FDir;
  fs::path FMount;
  bool FMounted = false;
};

// One row of the table: it prepares the target and says what must happen.
struct TCase {
  const char* Name;
  bool CliToo;  // false: the CLI side is covered by tests/integration/cli/
  // Prepares the scratch folder; returns the target, or nothing to skip (with
  // the reason in *skip).
  std::function<std::optional<fs::path>(TScratch&, std::string* skip)> Setup;
  bool MustSucceed;
  std::vector<std::string> Message;  // parts the error message must hold
  // Checks after the save, beyond the common ones.
  std::function<void(TScratch&, const fs::path& target)> After;
};

std::string SmallText() {
  return "SOS SOS";
}

// The file both writers make of SmallText, saved by root where nothing is in the way.
std::string ReferenceFile(TScratch& s) {
  const fs::path p = s.Dir() / "reference.mid";
  const fs::path text = s.Dir() / "reference.txt";
  WriteFile(text, SmallText());
  EXPECT_TRUE(SaveHere(p, text).Ok);
  return ReadFile(p);
}

// A folder the user may read but not write, holding a file of the user's that
// the user may write.
fs::path LockedFolderWithUsersFile(TScratch& s) {
  const fs::path dir = s.UserFolder("locked");
  const fs::path p = dir / "song.mid";
  WriteFile(p, OLD);
  GiveToUser(p);
  fs::permissions(p, fs::perms(0644));
  if (IsRoot()) {
    EXPECT_EQ(::chown(dir.c_str(), 0, 0), 0);
  }
  fs::permissions(dir, fs::perms(0555));
  s.As.AsUser = true;
  return p;
}

const TCase kCases[] = {
    {"FullDisk",
     false,
     [](TScratch& s, std::string* skip) -> std::optional<fs::path> {
       if (!IsRoot() || !s.MountTmpfs("64k")) {
         *skip = "mounting a small tmpfs needs root";
         return std::nullopt;
       }
       WriteFile(s.Mount() / "old.mid", OLD);
       s.BigText = true;
       return s.Mount() / "old.mid";
     },
     false,
     {"No space left on device"},
     nullptr},
    {"MissingFolder",
     false,
     [](TScratch& s, std::string*) -> std::optional<fs::path> {
       return s.Dir() / "no-such-folder" / "out.mid";
     },
     false,
     {"No such file or directory"},
     [](TScratch& s, const fs::path&) { EXPECT_FALSE(fs::exists(s.Dir() / "no-such-folder")); }},
    {"TargetIsAFolder",
     false,
     [](TScratch& s, std::string*) -> std::optional<fs::path> {
       fs::create_directory(s.Dir() / "a-folder");
       WriteFile(s.Dir() / "a-folder" / "keep.txt", OLD);
       return s.Dir() / "a-folder";
     },
     false,
     {"Is a directory"},
     [](TScratch& s, const fs::path&) {
       EXPECT_EQ(ReadFile(s.Dir() / "a-folder" / "keep.txt"), OLD);
       EXPECT_EQ(std::distance(fs::directory_iterator(s.Dir() / "a-folder"), {}), 1);
     }},
    // Renaming over a device node would put a plain file in its place: as
    // root, /dev/full itself. A node like /dev/full, made in the scratch folder.
    {"TargetIsADevice",
     true,
     [](TScratch& s, std::string* skip) -> std::optional<fs::path> {
       const fs::path p = s.Dir() / "full";
       if (::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
         *skip = "making a device node needs root";
         return std::nullopt;
       }
       return p;
     },
     false,
     {"not a regular file"},
     [](TScratch&, const fs::path& t) { EXPECT_TRUE(fs::is_character_file(t)); }},
    {"TargetIsAPipe",
     true,
     [](TScratch& s, std::string*) -> std::optional<fs::path> {
       const fs::path p = s.Dir() / "pipe";
       EXPECT_EQ(::mkfifo(p.c_str(), 0666), 0);
       return p;
     },
     false,
     {"not a regular file"},
     [](TScratch&, const fs::path& t) { EXPECT_TRUE(fs::is_fifo(t)); }},
    // The link stays a link; the file it points to, in another folder, is replaced.
    {"TargetIsASymbolicLink",
     true,
     [](TScratch& s, std::string*) -> std::optional<fs::path> {
       fs::create_directory(s.Dir() / "real");
       WriteFile(s.Dir() / "real" / "song.mid", OLD);
       fs::create_symlink("real/song.mid", s.Dir() / "link.mid");
       return s.Dir() / "link.mid";
     },
     true,
     {},
     [](TScratch& s, const fs::path& t) {
       EXPECT_TRUE(fs::is_symlink(fs::symlink_status(t)));
       EXPECT_EQ(fs::read_symlink(t), "real/song.mid");
       EXPECT_EQ(ReadFile(s.Dir() / "real" / "song.mid").substr(0, 4), "MThd");
       EXPECT_EQ(Leftovers(s.Dir() / "real", "song.mid"), std::vector<std::string>{});
     }},
    // A link to a file not yet there: the file is created where the link points.
    {"TargetIsADanglingLink",
     true,
     [](TScratch& s, std::string*) -> std::optional<fs::path> {
       fs::create_symlink("new.mid", s.Dir() / "link.mid");
       return s.Dir() / "link.mid";
     },
     true,
     {},
     [](TScratch& s, const fs::path& t) {
       EXPECT_TRUE(fs::is_symlink(fs::symlink_status(t)));
       EXPECT_EQ(ReadFile(s.Dir() / "new.mid").substr(0, 4), "MThd");
     }},
    // A link to itself is refused, and stays as it was.
    {"TargetIsALinkLoop",
     true,
     [](TScratch& s, std::string*) -> std::optional<fs::path> {
       fs::create_symlink("loop.mid", s.Dir() / "loop.mid");
       return s.Dir() / "loop.mid";
     },
     false,
     {"Too many levels of symbolic links"},
     [](TScratch&, const fs::path& t) { EXPECT_EQ(fs::read_symlink(t), "loop.mid"); }},
    // A read-only file of the user's, in a folder of the user's: the folder
    // would allow the rename, but the file is refused as cp would refuse it.
    {"ReadOnlyFileAsUser",
     true,
     [](TScratch& s, std::string*) -> std::optional<fs::path> {
       const fs::path p = s.UserFolder("mine") / "song.mid";
       WriteFile(p, OLD);
       GiveToUser(p);
       fs::permissions(p, fs::perms(0444));
       s.As.AsUser = true;
       return p;
     },
     false,
     {"cannot create", "Permission denied"},
     [](TScratch&, const fs::path& t) { EXPECT_EQ(StatOf(t).st_mode & 07777, 0444u); }},
    // Root replaces it, as cp would, and it stays read-only.
    {"ReadOnlyFileAsRoot",
     true,
     [](TScratch& s, std::string* skip) -> std::optional<fs::path> {
       if (!IsRoot()) {
         *skip = "needs root";
         return std::nullopt;
       }
       const fs::path p = s.Dir() / "song.mid";
       WriteFile(p, OLD);
       fs::permissions(p, fs::perms(0444));
       return p;
     },
     true,
     {},
     [](TScratch& s, const fs::path& t) {
       EXPECT_EQ(ReadFile(t), ReferenceFile(s));
       EXPECT_EQ(StatOf(t).st_mode & 07777, 0444u);
     }},
    // No file can be made in the folder, but the file itself may be written: it
    // is rewritten in place (the chunk's length patched at the end included),
    // and stays the same file, the user's.
    {"UnwritableFolderWritableFile",
     true,
     [](TScratch& s, std::string*) -> std::optional<fs::path> {
       return LockedFolderWithUsersFile(s);
     },
     true,
     {},
     [](TScratch& s, const fs::path& t) {
       EXPECT_EQ(ReadFile(t), ReferenceFile(s));
       const struct stat st = StatOf(t);
       EXPECT_EQ(st.st_uid, UserId());
       EXPECT_EQ(st.st_mode & 07777, 0644u);
       EXPECT_EQ(std::distance(fs::directory_iterator(t.parent_path()), {}), 1);
     }},
    // The same file, with the bytes' waiting place (TMPDIR) too small for them:
    // the failure comes before the file is touched.
    {"UnwritableFolderWritableFileNoRoomElsewhere",
     true,
     [](TScratch& s, std::string* skip) -> std::optional<fs::path> {
       if (!IsRoot() || !s.MountTmpfs("64k,mode=1777")) {
         *skip = "mounting a small tmpfs needs root";
         return std::nullopt;
       }
       s.As.Env = {"TMPDIR=" + s.Mount().string()};
       s.BigText = true;
       return LockedFolderWithUsersFile(s);
     },
     false,
     {"No space left on device"},
     nullptr},
    // In a folder with the sticky bit (as /tmp), another user's file that the
    // user may write cannot be renamed over: it is rewritten in place, and stays
    // the other user's.
    {"StickyFolderAnotherUsersFile",
     true,
     [](TScratch& s, std::string* skip) -> std::optional<fs::path> {
       if (!IsRoot()) {
         *skip = "giving a file to another user needs root";
         return std::nullopt;
       }
       const fs::path dir = s.UserFolder("shared");
       EXPECT_EQ(::chown(dir.c_str(), 0, 0), 0);
       fs::permissions(dir, fs::perms(01777));
       const fs::path p = dir / "theirs.mid";
       WriteFile(p, OLD);
       EXPECT_EQ(::chown(p.c_str(), 4243, 4244), 0);
       fs::permissions(p, fs::perms(0666));
       s.As.AsUser = true;
       return p;
     },
     true,
     {},
     [](TScratch& s, const fs::path& t) {
       EXPECT_EQ(ReadFile(t), ReferenceFile(s));
       EXPECT_EQ(StatOf(t).st_uid, 4243u);
     }},
    // Where the file is not there yet, nothing can be saved.
    {"UnwritableFolderNewFile",
     true,
     [](TScratch& s, std::string*) -> std::optional<fs::path> {
       const fs::path p = LockedFolderWithUsersFile(s).parent_path() / "new.mid";
       return p;
     },
     false,
     {"cannot create", "Permission denied"},
     [](TScratch&, const fs::path& t) { EXPECT_FALSE(fs::exists(t)); }},
    // Root replacing another user's file gives the new file the old one's owner
    // and group, and its mode, the set-user-ID bit (which a change of owner
    // clears) included.
    {"OwnerAndGroupKept",
     true,
     [](TScratch& s, std::string* skip) -> std::optional<fs::path> {
       if (!IsRoot()) {
         *skip = "giving a file to another user needs root";
         return std::nullopt;
       }
       const fs::path p = s.Dir() / "theirs.mid";
       WriteFile(p, OLD);
       EXPECT_EQ(::chown(p.c_str(), 4243, 4244), 0);
       fs::permissions(p, fs::perms(04750));
       return p;
     },
     true,
     {},
     [](TScratch& s, const fs::path& t) {
       EXPECT_EQ(ReadFile(t), ReferenceFile(s));
       const struct stat st = StatOf(t);
       EXPECT_EQ(st.st_uid, 4243u);
       EXPECT_EQ(st.st_gid, 4244u);
       EXPECT_EQ(st.st_mode & 07777, 04750u);
     }},
};

class Failures : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(Failures, ClearMessageOldFileKeptNoTemporaryFile) {
  const TCase& c = kCases[std::get<0>(GetParam())];
  const TWriter& w = kWriters[std::get<1>(GetParam())];
  if (std::string(w.Name) == "Cli" && !c.CliToo)
    GTEST_SKIP() << "tested through zandrel-cli in tests/integration/cli/";
  TScratch s;
  std::string skip;
  const std::optional<fs::path> target = c.Setup(s, &skip);
  if (!target) GTEST_SKIP() << skip;
  if (s.As.AsUser && IsRoot() && std::string(w.Name) == "Cli" &&
      std::string(ZANDREL_SETPRIV).empty())
    GTEST_SKIP() << "no setpriv to run zandrel-cli as another user";
  const fs::path text = s.Dir() / "text.txt";
  // A full disk needs a file larger than the disk: about 20 bytes a character.
  WriteFile(text, s.BigText ? std::string(20000, 'E') : SmallText());
  fs::permissions(text, fs::perms(0644));
  std::error_code ec;
  const bool hadOld = fs::is_regular_file(*target, ec);
  const std::string before = hadOld ? ReadFile(*target) : "";

  const TOutcome r = w.Save(*target, text, s.As);

  if (c.MustSucceed) {
    EXPECT_TRUE(r.Ok) << r.Message;
  } else {
    ASSERT_FALSE(r.Ok);
    EXPECT_NE(r.Message.find("'" + target->string() + "'"), std::string::npos)
        << "the message names the path: " << r.Message;
    for (const auto& part : c.Message) {
      EXPECT_NE(r.Message.find(part), std::string::npos) << r.Message;
    }
    if (std::string(w.Name) == "Cli") {
      EXPECT_EQ(r.Message.rfind("zandrel-cli: ", 0), 0u);
    }
    if (hadOld) {
      EXPECT_EQ(ReadFile(*target), before) << "the old file is byte-identical";
    }
  }
  if (fs::exists(target->parent_path())) {
    EXPECT_EQ(Leftovers(target->parent_path(), target->filename().string()),
              std::vector<std::string>{});
  }
  if (c.After) c.After(s, *target);
}

INSTANTIATE_TEST_SUITE_P(Table, Failures,
                         testing::Combine(testing::Range<std::size_t>(0, std::size(kCases)),
                                          testing::Range<std::size_t>(0, std::size(kWriters))),
                         [](const auto& info) {
                           return std::string(kCases[std::get<0>(info.param)].Name) + "_" +
                                  kWriters[std::get<1>(info.param)].Name;
                         });

// A process that holds the old file open while it is replaced. On Linux this
// simply works: the save succeeds, the new file is complete, and the holder
// keeps reading the old file, whole and unchanged, through its descriptor.
class HeldOpen : public testing::TestWithParam<std::size_t> {};

TEST_P(HeldOpen, SaveSucceedsAndTheHolderSeesTheWholeOldFile) {
  const TWriter& w = kWriters[GetParam()];
  TScratch s;
  const fs::path target = s.Dir() / "held.mid";
  WriteFile(target, OLD);
  const fs::path text = s.Dir() / "text.txt";
  WriteFile(text, SmallText());

  int ready[2], go[2], back[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(back), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(target.c_str(), O_RDONLY);
    char c = fd >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(go[0], &c, 1);  // hold the file until the save is done
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
      (void)!::write(back[1], buf, static_cast<std::size_t>(n));
    ::_exit(0);
  }
  ::close(back[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  const TOutcome r = w.Save(target, text, {});
  EXPECT_TRUE(r.Ok) << r.Message;
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  EXPECT_EQ(Drain(back[0]), OLD) << "the holder reads the old file, whole";
  ::waitpid(holder, nullptr, 0);
  const std::string now = ReadFile(target);
  EXPECT_EQ(now.substr(0, 4), "MThd");
  EXPECT_EQ(Leftovers(s.Dir(), "held.mid"), std::vector<std::string>{});
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Writers, HeldOpen, testing::Range<std::size_t>(0, std::size(kWriters)),
                         [](const auto& info) { return std::string(kWriters[info.param].Name); });

// True while pid holds a file open in dir (the temporary file of a save: an
// unnamed one shows as "DIR/#INODE (deleted)").
bool HoldsFileIn(pid_t pid, const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const fs::path to = fs::read_symlink(e.path(), ec);
    if (!ec && to.parent_path() == dir) return true;
  }
  return false;
}

// A save killed with SIGKILL in the middle of a big text: the old file is
// byte-identical, and the temporary file, unnamed until the final rename,
// vanishes with the process.
class Interrupted : public testing::TestWithParam<std::size_t> {};

TEST_P(Interrupted, KilledMidSaveLeavesTheOldFileAndNoTemporaryFile) {
  const TWriter& w = kWriters[GetParam()];
  TScratch s;
  const fs::path dir = s.Dir() / "out";
  fs::create_directory(dir);
  const fs::path target = dir / "big.mid";
  WriteFile(target, OLD);
  const fs::path text = s.Dir() / "text.txt";
  {
    std::ofstream out(text, std::ios::binary);
    const std::string line(1 << 20, 'E');
    for (int i = 0; i < 64; ++i) out << line;  // 64 MiB: over a gigabyte of MIDI
  }

  const pid_t pid = w.Start(target, text);
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  bool writing = false;
  while (!(writing = HoldsFileIn(pid, dir)) && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) FAIL() << "the save ended before it was killed";
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(writing) << "the save never opened its temporary file";
  std::this_thread::sleep_for(50ms);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save finished before SIGKILL; use a bigger text";

  EXPECT_EQ(ReadFile(target), OLD) << "the old file is byte-identical";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"big.mid"}) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Writers, Interrupted, testing::Range<std::size_t>(0, std::size(kWriters)),
                         [](const auto& info) { return std::string(kWriters[info.param].Name); });

}  // namespace

namespace {

// A text whose gaps pass the range of a delta time: a clear error, and no file.
TEST(Limits, AGapBeyondTheDeltaRangeWritesNothing) {
  struct TRow {
    const char* What;
    std::u16string Text;
    int32_t BPM;
    const char* Message;
  };
  // At 1 word per minute, 32767 ticks per quarter note and 60000 beats per
  // minute a dot is 39320400 ticks: one word gap passes the 28 bits of a
  // variable-length quantity; at 65000 beats per minute 60 spaces pass 32 bits.
  const TRow rows[] = {
      {"a word gap over 0x0FFFFFFF ticks", u"E E", 60000, "too long for a MIDI file"},
      {"silence over 2147483647 ticks", u"E" + std::u16string(60, u' ') + u"E", 65000, "too long"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    TScratch s;
    const fs::path target = s.Dir() / "gap.mid";
    try {
      zandrel::SaveMorseMidi(target, row.Text, 1, row.BPM, 32767, 0, 77, 100, -1);
      ADD_FAILURE() << "saved";
    } catch (const zandrel::EZandrelError& e) {
      EXPECT_NE(std::string(e.what()).find(row.Message), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(s.Dir()), {}), 0) << "nothing is written";
  }
}

// zandrel-cli fed an endless standard input (yes | zandrel-cli export -o x.mid)
// stops with a message at whichever limit comes first (1 GiB of text, or the
// track chunk's 4 GiB: "E\n" makes the track the larger), writes nothing, and
// its memory stays flat: the text is decoded and written as it arrives.
TEST(Limits, EndlessStandardInputStopsWithBoundedMemory) {
  TScratch s;
  const fs::path target = s.Dir() / "x.mid";
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  int errFd[2];
  ASSERT_EQ(::pipe2(errFd, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, errFd[1], 2);
  const std::string targetArg = target.string();
  const char* argv[] = {ZANDREL_CLI, "export", "-o", targetArg.c_str(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(errFd[1]);

  // Feed "E\n" lines until the reader goes away, as yes(1) does.
  ::signal(SIGPIPE, SIG_IGN);
  std::thread feeder([fd = in[1]] {
    std::string block;
    for (int i = 0; i < (1 << 15); ++i) block += "E\n";
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  });
  const std::string err = Drain(errFd[0]);
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  feeder.join();

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(err.find("standard input is too large") != std::string::npos ||
              err.find("MIDI track too long (over 4294967295 bytes)") != std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(std::distance(fs::directory_iterator(s.Dir()), {}), 0) << "nothing is written";
  // ru_maxrss is in KiB: flat, whatever arrived.
  EXPECT_LT(ru.ru_maxrss, 64L << 10) << "peak memory " << ru.ru_maxrss / 1024 << " MiB";
  std::printf("endless standard input: peak memory %ld MiB\n", ru.ru_maxrss / 1024);
}

}  // namespace
