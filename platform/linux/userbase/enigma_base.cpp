// ENiGMA½ (see bases.h): db/user.sqlite3 through SQLite, opened read-only for each question and
// closed after its one statement. The board may be running (WAL mode: the last committed values are
// read at once; a rollback journal: its lock is waited for briefly, then the host asks again) or
// stopped. SQLite's read-only open of a WAL base makes -wal and -shm beside it where the
// directory lets it and leaves them: those it made are taken away again, so that the board's
// directory is left as it was found.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/linux/userbase/bases.h"
#include "platform/linux/userbase/record_file.h"
#include "userbase/cp437_text.h"
#include "userbase/enigma.h"

namespace plat::userbases {

namespace {

namespace enigma = userbase::enigma;

// Each try waits this long for the board's lock; the host asks again within its own bound.
constexpr int kBusyMs = 250;
// The byte of -shm on which every connection to a WAL base holds a shared lock while it is
// open (SQLite's "dead man switch", after the eight locks from offset 120).
constexpr off_t kShmConnectionByte = 128;

bool Exists(const std::string& path, off_t* size = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (size != nullptr) *size = st.st_size;
  return true;
}

// Whether the base's header marks it as in WAL mode (its read and write versions 2).
bool InWalMode(const std::string& path) {
  unsigned char header[20] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const ssize_t got = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof header) && header[18] == 2 && header[19] == 2;
}

// Takes away the -wal and -shm that this process's read made, once no connection of any
// process uses them: an empty -wal only, and only while the lock every connection holds on
// -shm can be taken here. Whatever the board uses stays.
void TakeAwayWhatWasMade(const std::string& path, bool had_wal, bool had_shm) {
  const std::string wal = path + "-wal", shm = path + "-shm";
  if (had_shm || !Exists(shm)) return;
  const int fd = ::open(shm.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) return;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShmConnectionByte;
  lock.l_len = 1;
  if (::fcntl(fd, F_SETLK, &lock) == 0) {
    off_t wal_size = 0;
    if (!had_wal && Exists(wal, &wal_size) && wal_size == 0) ::unlink(wal.c_str());
    if (had_wal || !Exists(wal)) ::unlink(shm.c_str());
  }
  ::close(fd);  // lets the lock go
}

// One read-only connection for one question.
class ReadOnlyBase {
 public:
  explicit ReadOnlyBase(const std::string& path)
      : path_(path), had_wal_(Exists(path + "-wal")), had_shm_(Exists(path + "-shm")) {}
  ReadOnlyBase(const ReadOnlyBase&) = delete;
  ReadOnlyBase& operator=(const ReadOnlyBase&) = delete;
  ~ReadOnlyBase() {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    if (db_ != nullptr) sqlite3_close_v2(db_);
    TakeAwayWhatWasMade(path_, had_wal_, had_shm_);
  }

  // Opens the base and prepares sql; kFound when it is ready to step.
  UserLookup Prepare(const char* sql, UserBaseError* error) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
      *error = SystemError(path_, "cannot be opened", errno);
      return UserLookup::kError;
    }
    if (!S_ISREG(st.st_mode)) {
      *error = UserBaseError{kErrAccessDenied, path_ + ": not a regular file"};
      return UserLookup::kError;
    }
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(db_, 1);
      sqlite3_busy_timeout(db_, kBusyMs);
      rc = sqlite3_create_collation_v2(db_, enigma::kCollation, SQLITE_UTF8, nullptr, Collate,
                                       nullptr);
    }
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr);
    return rc == SQLITE_OK ? UserLookup::kFound : Failed(rc, error);
  }

  sqlite3_stmt* stmt() { return stmt_; }

  // What a result code other than a row or the end means for the question.
  UserLookup Failed(int rc, UserBaseError* error) {
    const int primary = rc & 0xFF;
    const std::string words = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return UserLookup::kLocked;
    if ((primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN) && !had_shm_ &&
        rc != SQLITE_READONLY_ROLLBACK && Exists(path_) && InWalMode(path_)) {
      *error = UserBaseError{
          kErrAccessDenied,
          path_ +
              "-shm: the base is in WAL mode and its shared-memory file cannot be opened "
              "or made by this user (" +
              words +
              "); the board is not running and the door runs as another user: run the door "
              "as the board's user"};
      return UserLookup::kError;
    }
    if (rc == SQLITE_READONLY_ROLLBACK) {
      *error = UserBaseError{kErrAccessDenied,
                             path_ +
                                 "-journal: the board left a transaction to roll back, which "
                                 "a reader may not do (" +
                                 words + "); the board rolls it back when it next opens the base"};
      return UserLookup::kError;
    }
    if (primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_AUTH ||
        primary == SQLITE_READONLY) {
      const int err = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
      *error = err != 0
                   ? SystemError(path_, "cannot be opened", err)
                   : UserBaseError{kErrAccessDenied, path_ + ": cannot be opened (" + words + ")"};
      return UserLookup::kError;
    }
    if (primary == SQLITE_IOERR) {
      *error = UserBaseError{kErrReadFault, path_ + ": cannot be read (" + words + ")"};
      return UserLookup::kError;
    }
    *error = UserBaseError{kErrBadRecord,
                           path_ + ": not an ENiGMA½ user base as expected (" + words + ")"};
    return UserLookup::kError;
  }

 private:
  static int Collate(void*, int alen, const void* a, int blen, const void* b) {
    return enigma::CompareNames(
        std::string_view(static_cast<const char*>(a), static_cast<size_t>(alen)),
        std::string_view(static_cast<const char*>(b), static_cast<size_t>(blen)));
  }

  std::string path_;
  bool had_wal_, had_shm_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

std::string Text(sqlite3_stmt* stmt, int column) {
  const auto* text = sqlite3_column_text(stmt, column);
  const int len = sqlite3_column_bytes(stmt, column);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), len);
}

// One candidate's rows as they come: its id, name and properties.
struct Candidate {
  int64_t id = 0;
  std::string name;
  std::vector<enigma::PropRow> props;
};

}  // namespace

bool OpenEnigma(const UserBase& base, uint32_t* users, UserBaseError* error) {
  ReadOnlyBase db(base.file);
  UserLookup answer = db.Prepare("SELECT count(*) FROM user", error);
  if (answer == UserLookup::kFound) {
    const int rc = sqlite3_step(db.stmt());
    if (rc == SQLITE_ROW) {
      const int64_t n = sqlite3_column_int64(db.stmt(), 0);
      *users = n < 0 ? 0 : n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
      return true;
    }
    answer = db.Failed(rc, error);
  }
  // A board that holds its lock past the wait leaves the count unknown; the lookups meet the
  // lock again, and wait for it within the host's bound.
  if (answer != UserLookup::kLocked) return false;
  *users = 0;
  return true;
}

UserLookup FindEnigma(const UserBase& base, const std::string& name, userbase::UserInfo* info,
                      UserBaseError* error) {
  ReadOnlyBase db(base.file);
  const UserLookup ready = db.Prepare(enigma::kLookupSql, error);
  if (ready != UserLookup::kFound) return ready;
  const std::string typed = userbase::Cp437ToUtf8Text(name);
  sqlite3_bind_text(db.stmt(), 1, typed.data(), static_cast<int>(typed.size()), SQLITE_STATIC);
  Candidate c;
  bool have = false;
  // A candidate whose rows are all in: kFound for an active user, kNotFound for one that is
  // not (the next candidate is looked at), kError for a property of a form the board never
  // writes.
  auto decide = [&]() {
    if (!have) return UserLookup::kNotFound;
    enigma::EnigmaUser user;
    std::string why;
    if (!enigma::DecodeUser(c.id, c.name, c.props, &user, &why)) {
      *error = UserBaseError{kErrBadRecord, base.file + ": user " + std::to_string(c.id) + " (" +
                                                userbase::Utf8ToCp437Text(c.name) + "): " + why};
      return UserLookup::kError;
    }
    return enigma::Shown(user, info) == userbase::Decoded::kUser ? UserLookup::kFound
                                                                 : UserLookup::kNotFound;
  };
  for (;;) {
    const int rc = sqlite3_step(db.stmt());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return db.Failed(rc, error);
    const int64_t id = sqlite3_column_int64(db.stmt(), 0);
    if (!have || id != c.id) {
      const UserLookup previous = decide();
      if (previous != UserLookup::kNotFound) return previous;
      c = Candidate{id, Text(db.stmt(), 1), {}};
      have = true;
    }
    if (sqlite3_column_type(db.stmt(), 2) == SQLITE_NULL) continue;  // no properties
    enigma::PropRow row;
    row.name = Text(db.stmt(), 2);
    if (sqlite3_column_type(db.stmt(), 3) != SQLITE_NULL) row.value = Text(db.stmt(), 3);
    c.props.push_back(std::move(row));
  }
  return decide();
}

}  // namespace plat::userbases
