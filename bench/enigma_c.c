/* The yardstick for ENiGMA's lookup: the fastest lookup of a name that ENiGMA's schema
 * allows, in plain C on libsqlite3. For each name: open the base read-only, one statement (the
 * exact name through the unique index of user_name; only when there is none, the name without
 * ASCII letter case, a scan of that index with SQLite's own NOCASE), every property row of the
 * users it gives stepped through, close.
 *
 *   enigma_c BASE
 *
 * Reads names (UTF-8) from standard input, one a line; for each prints the time it took in
 * nanoseconds and the rows it read, then waits for the next line. Exits 0 at the end of the
 * input, 1 when the base cannot be read. */
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static const char* const kSql =
    "WITH found(id, user_name) AS ("
    " SELECT id, user_name FROM user WHERE user_name = ?1"
    " UNION ALL"
    " SELECT u.id, u.user_name FROM"
    "  (SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM user WHERE user_name = ?1) LIMIT 1) AS gate"
    "  CROSS JOIN user u WHERE u.user_name = ?1 COLLATE NOCASE)"
    " SELECT f.id, f.user_name, p.prop_name, p.prop_value"
    " FROM found f LEFT JOIN user_property p ON p.user_id = f.id AND p.prop_name IN"
    " ('real_name', 'location', 'affiliation', 'birthdate', 'sex', 'account_created',"
    "  'last_login_timestamp', 'login_count', 'minutes_online_total_count', 'account_status')";

static int64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* Rows read for name, or -1 on a failure. */
static long lookup(const char* path, const char* name) {
  sqlite3* db = NULL;
  sqlite3_stmt* stmt = NULL;
  long rows = -1;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, NULL) == SQLITE_OK &&
      sqlite3_prepare_v2(db, kSql, -1, &stmt, NULL) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
    int rc;
    rows = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      /* What a reader takes of each row. */
      (void)sqlite3_column_int64(stmt, 0);
      (void)sqlite3_column_text(stmt, 1);
      (void)sqlite3_column_text(stmt, 2);
      (void)sqlite3_column_text(stmt, 3);
      ++rows;
    }
    if (rc != SQLITE_DONE) rows = -1;
  }
  if (rows < 0) fprintf(stderr, "enigma_c: %s: %s\n", path, sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: enigma_c BASE\n");
    return 2;
  }
  char line[512];
  while (fgets(line, sizeof line, stdin) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    const int64_t start = now_ns();
    const long rows = lookup(argv[1], line);
    const int64_t took = now_ns() - start;
    if (rows < 0) return 1;
    printf("%lld %ld\n", (long long)took, rows);
    fflush(stdout);
  }
  return 0;
}
