// What a store on a PostgreSQL server does beyond the suite of all stores.

#include <gmock/gmock.h>
#include <kit/open/clean_up.h>
#include <kit/open/load.h>
#include <kit/open/open.h>
#include <kit/open/save.h>
#include <kit/open/verify.h>
#include <kit/text.h>
#include <stores/postgres/postgres_store.h>
#include <tests/kit/store/object_store_suite.h>
#include <tests/stores/postgres/server.h>
#include <tests/support/bytes.h>
#include <tests/support/child_process.h>
#include <tests/support/text.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace TalVcs::Kit {
namespace {

using Testing::Ascii;
using Testing::Connection;
using Testing::OpenStore;
using Testing::Sql;

using std::chrono::milliseconds;

constexpr milliseconds kLongGrace = std::chrono::hours(1);

StoredObject ObjectOf(std::string_view packed) {
  Buffer buffer;
  buffer.Append(packed.data(), packed.size());
  return {Id(buffer), buffer};
}

std::string ReadOne(IObjectStore& store, const Id& id) {
  std::string found = "nothing";
  const Status status = store.Read({&id, 1}, [&](const Id&, Result<Buffer> packed) {
    found =
        packed ? Testing::Bytes(*packed) : "<" + std::string(ToString(packed.error().code)) + ">";
  });
  return status ? found : Describe(status.error());
}

/// Stores in one repository, and two objects.
class PostgresStoreTest : public testing::Test {
 protected:
  PostgresStore Open(PostgresOptions options = {}) { return OpenStore(m_name, options); }
  /// Returns the text of a number that the server counts in the repository.
  std::string Count(const std::string& table, const std::string& where = "true") const {
    return Sql("SELECT count(*) FROM talvcs." + table + " WHERE repository = (SELECT number FROM " +
               "talvcs.repositories WHERE name = '" + m_name + "') AND " + where);
  }
  static Result<RemovedObjects> Remove(IObjectStore& store, std::vector<Id> kept,
                                       milliseconds grace) {
    return RemoveGradually(
        store, [&](std::span<const Head>) -> Result<std::vector<Id>> { return kept; }, grace);
  }

  const std::string m_name = Testing::NewRepositoryName();
  const StoredObject m_one = ObjectOf("blob 3 one");
  const StoredObject m_two = ObjectOf("blob 3 two");
  PostgresStore m_store = Open();
};

// Opening

TEST_F(PostgresStoreTest, RepositoryThatIsNotToBeMadeIsNotFound) {
  const auto result = PostgresStore::Open(Connection(), "absent", {.create = false});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, ErrorCode::NotFound);
  EXPECT_EQ(result.error().message,
            "cannot open the repository \"absent\": there is no such repository");
  EXPECT_TRUE(PostgresStore::Open(Connection(), m_name, {.create = false}).ok());
}

TEST_F(PostgresStoreTest, NameWithoutAByteOrWithTooManyIsRefused) {
  EXPECT_EQ(PostgresStore::Open(Connection(), "").error().code, ErrorCode::BadName);
  EXPECT_EQ(PostgresStore::Open(Connection(), std::string(201, 'n')).error().code,
            ErrorCode::BadName);
}

TEST_F(PostgresStoreTest, MissingServerDatabaseAndUserAreDifferentErrors) {
  const PostgresOptions options{.connectTimeout = milliseconds(50)};
  const auto nowhere = PostgresStore::Open("host=/nonexistent", m_name, options);
  EXPECT_EQ(nowhere.error().code, ErrorCode::Unavailable);
  const auto missing = PostgresStore::Open(Connection() + " dbname=nonexistent", m_name, options);
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
  const auto stranger = PostgresStore::Open(Connection("nobody_at_all"), m_name, options);
  EXPECT_EQ(stranger.error().code, ErrorCode::Denied);
}

TEST_F(PostgresStoreTest, ConnectionThatCanNotBeReadFailsAtOnce) {
  const PostgresOptions options{.connectTimeout = std::chrono::hours(1)};
  for (const char* text :
       {"postgresql:///histories?colour=red", "host=/tmp colour=red", "host='"}) {
    const auto store = PostgresStore::Open(text, m_name, options);
    EXPECT_EQ(store.error().code, ErrorCode::BadName);
    EXPECT_THAT(store.error().cause, testing::StartsWith("PostgreSQL: "));
  }
  for (const char* text :
       {"password='secret", "postgresql://ada:secret@[::1", "password=a secret",
        "psql://ada:secret@host/db?sslmode=require", "postgresql://ada:100%secret/db"}) {
    const auto store = PostgresStore::Open(text, m_name, options);
    EXPECT_EQ(store.error().code, ErrorCode::BadName);
    EXPECT_THAT(Describe(store.error()), testing::Not(testing::HasSubstr("secret")));
  }
}

TEST_F(PostgresStoreTest, TablesOfANewerVersionAreRefused) {
  Sql("CREATE DATABASE newer");
  const std::string connection = Connection() + " dbname=newer";
  ASSERT_TRUE(PostgresStore::Open(connection, m_name).ok());
  Sql("UPDATE talvcs.meta SET version = 3", connection);
  EXPECT_EQ(PostgresStore::Open(connection, m_name).error().code, ErrorCode::Unsupported);
  Sql("DELETE FROM talvcs.meta", connection);
  EXPECT_EQ(PostgresStore::Open(connection, m_name).error().code, ErrorCode::Damaged);
}

TEST_F(PostgresStoreTest, ProcessesThatMakeTheTablesAtOnceShareThem) {
  Sql("CREATE DATABASE shared");
  const std::string connection = Connection() + " dbname=shared";
  std::vector<pid_t> children;
  for (const std::string name : {"a", "b", "c", "d"}) {
    children.push_back(Testing::StartChild([&] {
      auto store = PostgresStore::Open(connection, "document");
      if (!store || !store->Write({&m_one, 1})) return 1;
      const HeadMove move{name, Id(), m_one.id};
      return store->MoveHeads({&move, 1}) ? 0 : 2;
    }));
  }
  for (const pid_t child : children) EXPECT_EQ(Testing::ExitCodeOf(child), 0);
  EXPECT_EQ(PostgresStore::Open(connection, "document").value().Heads().value().size(), 4U);
}

TEST_F(PostgresStoreTest, RepositoriesOfOneDatabaseAreApart) {
  PostgresStore other = OpenStore(Testing::NewRepositoryName());
  ASSERT_TRUE(m_store.Write({&m_one, 1}).ok());
  ASSERT_TRUE(m_store.MoveHeads({{HeadMove{"master", Id(), m_one.id}}}).ok());
  ASSERT_TRUE(m_store.SetValue("name", "value").ok());
  EXPECT_TRUE(other.Heads().value().empty());
  EXPECT_EQ(other.Missing({{m_one.id}}).value().size(), 1U);
  EXPECT_EQ(other.Value("name").value(), std::nullopt);
}

// Objects

/// Returns bytes that don't get shorter by compression.
std::string RandomBytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes;
  while (bytes.size() < size) bytes.push_back(static_cast<char>(random()));
  return bytes;
}

TEST_F(PostgresStoreTest, LargeObjectLiesInPieces) {
  const StoredObject large = ObjectOf(RandomBytes(3500000));
  ASSERT_TRUE(m_store.Write({{m_one, large, m_two}}).ok());
  EXPECT_EQ(Count("pieces"), "4");
  EXPECT_TRUE(ReadOne(m_store, large.id) == Testing::Bytes(large.packed));
  EXPECT_EQ(m_store.Sizes({{large.id}}).value().front(), 3500000U);
  PostgresStore other = Open({.compress = false});
  ASSERT_TRUE(other.Write({&large, 1}).ok());
  EXPECT_EQ(Count("pieces"), "4");
  ASSERT_TRUE(Remove(m_store, {m_one.id}, milliseconds(0)).ok());
  EXPECT_EQ(Count("pieces"), "0");
}

TEST_F(PostgresStoreTest, PlainAndCompressedObjectsAreRead) {
  const StoredObject text = ObjectOf("blob 20000 " + std::string(20000, 'x'));
  PostgresStore plain = Open({.compress = false});
  ASSERT_TRUE(plain.Write({&m_one, 1}).ok());
  ASSERT_TRUE(m_store.Write({&text, 1}).ok());
  EXPECT_EQ(ReadOne(m_store, m_one.id), "blob 3 one");
  EXPECT_TRUE(ReadOne(plain, text.id) == Testing::Bytes(text.packed));
}

TEST_F(PostgresStoreTest, LostPieceIsDamage) {
  const StoredObject large = ObjectOf(RandomBytes(2500000));
  ASSERT_TRUE(m_store.Write({&large, 1}).ok());
  Sql("DELETE FROM talvcs.pieces WHERE piece = 1");
  EXPECT_EQ(ReadOne(m_store, large.id), "<Damaged>");
}

// Contents that no store writes

class PostgresHostileTest : public PostgresStoreTest {
 protected:
  void Change(const std::string& set) const {
    Sql("UPDATE talvcs.objects SET " + set + " WHERE repository = (SELECT number FROM " +
        "talvcs.repositories WHERE name = '" + m_name + "')");
  }
};

TEST_F(PostgresHostileTest, EachWrongValueOfARowIsDamage) {
  for (const std::string change :
       {"data = NULL", "data = ''", "data = '\\x0080'", "data = '\\x00ffffffffffffffff7f'",
        "size = size + 1", "size = -1", "pieces = 1", "pieces = 9223372036854775807"}) {
    PostgresStore store = OpenStore(m_name);
    ASSERT_TRUE(store.Write({&m_one, 1}).ok());
    Change(change);
    EXPECT_EQ(ReadOne(store, m_one.id), "<Damaged>") << change;
    ASSERT_TRUE(store.RemoveUnmarked([](auto) { return std::vector<Id>(); }).ok());
  }
}

TEST_F(PostgresHostileTest, IdThatIsTooShortIsFoundByAListing) {
  ASSERT_TRUE(m_store.Write({&m_one, 1}).ok());
  Change("id = '\\x0102'");
  const Status status = m_store.List([](std::span<const Id>) { return true; });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, ErrorCode::Damaged);
  EXPECT_EQ(ReadOne(m_store, m_one.id), "<NotFound>");
}

TEST_F(PostgresHostileTest, HeadOfOddBytesIsDamage) {
  ASSERT_TRUE(m_store.Write({&m_one, 1}).ok());
  ASSERT_TRUE(m_store.MoveHeads({{HeadMove{"master", Id(), m_one.id}}}).ok());
  Sql("UPDATE talvcs.heads SET target = '\\x01'");
  const auto heads = m_store.Heads();
  ASSERT_FALSE(heads.ok());
  EXPECT_EQ(heads.error().code, ErrorCode::Damaged);
  EXPECT_EQ(heads.error().heads.front().name, "master");
  EXPECT_EQ(m_store.MoveHeads({{HeadMove{"master", m_one.id, Id()}}}).error().code,
            ErrorCode::Damaged);
}

TEST_F(PostgresHostileTest, MissingTableIsDamage) {
  Sql("CREATE DATABASE odd");
  const std::string connection = Connection() + " dbname=odd";
  PostgresStore store = PostgresStore::Open(connection, "odd").value();
  Sql("DROP TABLE talvcs.heads", connection);
  const auto heads = store.Heads();
  ASSERT_FALSE(heads.ok());
  EXPECT_EQ(heads.error().code, ErrorCode::Damaged);
  EXPECT_NE(heads.error().cause.find("42P01"), std::string::npos);
}

TEST_F(PostgresHostileTest, NothingWrongEntersARepository) {
  // A head that names nothing, one whose bytes are another object's, one that is its own parent.
  const std::string own(64, 'a');
  const StoredObject wrong = Stored(std::string(64, 'b'), Testing::Bytes(m_two.packed));
  const StoredObject looped =
      Stored(own, std::string("commit 131\0tree \nparent ", 24) + own +
                      "\nauthor A <a> 0 +0000\ncommitter A <a> 0 +0000\n\ncircle\n");
  ASSERT_TRUE(m_store.Write({{wrong, looped}}).ok());
  ASSERT_TRUE(
      m_store
          .MoveHeads({{HeadMove{"nothing", Id(), m_one.id}, HeadMove{"wrong", Id(), wrong.id},
                       HeadMove{"circle", Id(), looped.id}}})
          .ok());
  const auto report = Verify(m_store);
  ASSERT_TRUE(report.ok()) << Describe(report.error());
  EXPECT_EQ(report->branches.size(), 3U);
  for (const BranchReport& branch : report->branches) {
    EXPECT_EQ(branch.state, BranchState::Lost) << branch.name;
  }
  const auto loaded = Load(std::make_shared<PostgresStore>(Open()));
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().code, ErrorCode::Damaged);
}

// A clean-up beside others

TEST_F(PostgresStoreTest, CondemnedObjectIsReadAndCountsAsMissing) {
  ASSERT_TRUE(m_store.Write({{m_one, m_two}}).ok());
  EXPECT_EQ(Remove(m_store, {m_two.id}, kLongGrace).value().count, 0U);
  EXPECT_EQ(Count("condemned"), "1");
  PostgresStore other = Open();
  EXPECT_EQ(ReadOne(other, m_one.id), "blob 3 one");
  EXPECT_EQ(other.Missing({{m_one.id, m_two.id}}).value(), std::vector<Id>{m_one.id});
  ASSERT_TRUE(other.Write({&m_one, 1}).ok());
  EXPECT_EQ(Count("condemned"), "0");
  EXPECT_TRUE(Open().Missing({{m_one.id}}).value().empty());
}

TEST_F(PostgresStoreTest, CondemnedObjectGoesAfterTheGraceOfALaterCall) {
  ASSERT_TRUE(m_store.Write({{m_one, m_two}}).ok());
  EXPECT_EQ(Remove(m_store, {m_two.id}, kLongGrace).value().count, 0U);
  EXPECT_EQ(Remove(m_store, {m_two.id}, kLongGrace).value().count, 0U);
  Sql("UPDATE talvcs.condemned SET since = since - interval '2 hours'");
  const RemovedObjects removed = Remove(m_store, {m_two.id}, kLongGrace).value();
  EXPECT_EQ(removed.count, 1U);
  EXPECT_EQ(removed.sizeBytes, 10U);
  EXPECT_EQ(ReadOne(m_store, m_one.id), "<NotFound>");
  EXPECT_EQ(ReadOne(m_store, m_two.id), "blob 3 two");
}

TEST_F(PostgresStoreTest, SaveWhoseObjectsWereCondemnedGoesOn) {
  PostgresStore writer = Open();
  ASSERT_TRUE(writer.Write({&m_one, 1}).ok());
  ASSERT_TRUE(Remove(m_store, {}, kLongGrace).ok());
  ASSERT_TRUE(writer.Write({&m_two, 1}).ok());
  EXPECT_EQ(Count("condemned"), "2");
  ASSERT_TRUE(writer.MoveHeads({{HeadMove{"master", Id(), m_two.id}}}).ok());
  EXPECT_EQ(Count("condemned"), "0");
}

TEST_F(PostgresStoreTest, SaveWhoseObjectsAreGoneIsBusy) {
  PostgresStore writer = Open();
  ASSERT_TRUE(writer.Write({&m_one, 1}).ok());
  ASSERT_TRUE(Remove(m_store, {}, milliseconds(0)).ok());
  const Status status = writer.MoveHeads({{HeadMove{"master", Id(), m_one.id}}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, ErrorCode::Busy);
  EXPECT_TRUE(status.error().cause.empty());
  ASSERT_TRUE(writer.Write({&m_one, 1}).ok());
  EXPECT_TRUE(writer.MoveHeads({{HeadMove{"master", Id(), m_one.id}}}).ok());
  EXPECT_EQ(Count("condemned"), "0") << "the write after it has begun a new save";
}

TEST_F(PostgresStoreTest, SaveThatSkippedACondemnedObjectIsBusy) {
  ASSERT_TRUE(m_store.Write({{m_one, m_two}}).ok());
  ASSERT_TRUE(m_store.MoveHeads({}).ok());
  PostgresStore writer = Open();
  ASSERT_TRUE(writer.Missing({{m_one.id, m_two.id}}).value().empty());
  ASSERT_TRUE(Remove(m_store, {m_one.id}, kLongGrace).ok());
  EXPECT_EQ(writer.MoveHeads({{HeadMove{"master", Id(), m_two.id}}}).error().code, ErrorCode::Busy);
  EXPECT_EQ(writer.Missing({{m_one.id, m_two.id}}).value(), std::vector<Id>{m_two.id});
}

TEST_F(PostgresStoreTest, SaveThatSkippedUsedObjectsGoesOn) {
  ASSERT_TRUE(m_store.Write({{m_one, m_two}}).ok());
  ASSERT_TRUE(m_store.MoveHeads({}).ok());
  PostgresStore writer = Open();
  ASSERT_TRUE(writer.Missing({{m_one.id}}).value().empty());
  ASSERT_TRUE(Remove(m_store, {m_one.id}, kLongGrace).ok());
  EXPECT_TRUE(writer.MoveHeads({{HeadMove{"master", Id(), m_one.id}}}).ok());
}

TEST_F(PostgresStoreTest, HeadThatMovesDuringTheMarkIsMarkedAsWell) {
  ASSERT_TRUE(m_store.Write({{m_one, m_two}}).ok());
  ASSERT_TRUE(m_store.MoveHeads({{HeadMove{"a", Id(), m_one.id}}}).ok());
  PostgresStore writer = Open();
  std::vector<std::string> marked;
  const auto mark = [&](std::span<const Head> heads) -> Result<std::vector<Id>> {
    if (marked.empty()) {
      EXPECT_TRUE(writer.MoveHeads({{HeadMove{"b", Id(), m_two.id}}}).ok());
    }
    std::vector<Id> ids;
    for (const Head& head : heads) {
      marked.push_back(head.name);
      ids.push_back(head.id);
    }
    return ids;
  };
  EXPECT_EQ(RemoveGradually(m_store, mark, milliseconds(0)).value().count, 0U);
  EXPECT_EQ(marked, (std::vector<std::string>{"a", "b"}));
}

TEST_F(PostgresStoreTest, FailedMarkCondemnsNothing) {
  ASSERT_TRUE(m_store.Write({&m_one, 1}).ok());
  Error cancelled;
  cancelled.code = ErrorCode::Cancelled;
  const auto result = RemoveGradually(
      m_store, [&](auto) -> Result<std::vector<Id>> { return cancelled; }, milliseconds(0));
  EXPECT_EQ(result.error().code, ErrorCode::Cancelled);
  EXPECT_EQ(Count("condemned"), "0");
}

TEST_F(PostgresStoreTest, CleanUpKeepsWhatHistoriesReach) {
  OpenedRepository opened = Kit::Open(std::make_unique<PostgresStore>(Open())).value();
  Commit commit(&opened.GetRepository(), false);
  commit.AddBlob(&opened.GetRepository(), TAL_WIDE("folder/file"), BlobFromBytes("contents\n"));
  ASSERT_TRUE(opened->DoCommit(commit));
  ASSERT_TRUE(Save(opened).ok());
  ASSERT_TRUE(m_store.Write({{m_one, m_two}}).ok());
  const auto removed = CleanUpGradually(m_store, {.grace = milliseconds(0)});
  ASSERT_TRUE(removed.ok()) << Describe(removed.error());
  EXPECT_EQ(removed->count, 2U);
  EXPECT_EQ(Count("objects"), "4");
}

// Several programs

// So many objects are copied into the table, fewer are inserted.
constexpr int kMany = 300;

std::vector<StoredObject> ManyObjects(int first) {
  std::vector<StoredObject> objects;
  for (int number = first; number < first + kMany; ++number) {
    objects.push_back(ObjectOf("blob 6 n" + std::to_string(10000 + number)));
  }
  return objects;
}

std::vector<Id> IdsOf(const std::vector<StoredObject>& objects) {
  std::vector<Id> ids;
  for (const StoredObject& object : objects) ids.push_back(object.id);
  return ids;
}

TEST_F(PostgresStoreTest, ManyObjectsAreWrittenAlsoWhereSomeAreThere) {
  std::vector<StoredObject> objects = ManyObjects(0);
  objects.push_back(objects.front());
  const StoredObject commit = ObjectOf(
      "commit 152\ntree 437613f2000d14882113a8ceeb5e68572589edac29230c9fecd09d682612c4a3\n");
  objects.push_back(commit);
  ASSERT_TRUE(m_store.Write(objects).ok());
  EXPECT_EQ(Count("objects"), std::to_string(kMany + 1));
  ASSERT_TRUE(m_store.Write(ManyObjects(kMany / 2)).ok());
  EXPECT_EQ(Count("objects"), std::to_string(kMany + 1 + kMany / 2));
  for (const StoredObject& object : {objects.front(), commit, ManyObjects(kMany / 2).back()}) {
    EXPECT_EQ(ReadOne(m_store, object.id), Testing::Bytes(object.packed));
  }
}

TEST_F(PostgresStoreTest, ManyCommitsHaveTheirParentsAndRoots) {
  std::vector<StoredObject> commits;
  std::string parent;
  for (int number = 0; number < kMany; ++number) {
    const std::string text = "tree \n" + parent +
                             "author A <a> 0 +0000\ncommitter A <a> 0 +0000\n\n" +
                             std::to_string(number) + "\n";
    std::string packed = "commit " + std::to_string(text.size());
    packed += '\0';
    commits.push_back(ObjectOf(packed + text));
    parent = "parent " + Ascii(commits.back().id) + "\n";
  }
  ASSERT_TRUE(m_store.Write(commits).ok());
  EXPECT_EQ(Count("objects", "parent IS NOT NULL"), std::to_string(kMany - 1));
  EXPECT_EQ(Count("objects", "root IS NOT NULL"), "0");
  int found = 0;
  ASSERT_TRUE(m_store
                  .ReadHistory(commits.back().id, 1000,
                               [&](const Id&, Result<Buffer> packed) { found += packed.ok(); })
                  .ok());
  EXPECT_EQ(found, kMany);
}

TEST_F(PostgresStoreTest, ManyCondemnedObjectsAreSavedByAWrite) {
  const std::vector<StoredObject> objects = ManyObjects(0);
  ASSERT_TRUE(m_store.Write(objects).ok());
  PostgresStore cleaner = Open();
  ASSERT_TRUE(Remove(cleaner, {}, kLongGrace).ok());
  EXPECT_EQ(Count("condemned"), std::to_string(kMany));
  PostgresStore writer = Open();
  ASSERT_TRUE(writer.Write(objects).ok());
  EXPECT_EQ(Count("condemned"), "0");
  EXPECT_TRUE(m_store.Missing(IdsOf(objects)).value().empty());
}

TEST_F(PostgresStoreTest, ManyObjectsOfAnOldSaveAreCondemnedUntilItsHeadMoves) {
  ASSERT_TRUE(m_store.Write({{m_one}}).ok());
  PostgresStore cleaner = Open();
  ASSERT_TRUE(Remove(cleaner, {}, kLongGrace).ok());
  const std::vector<StoredObject> objects = ManyObjects(0);
  ASSERT_TRUE(m_store.Write(objects).ok());
  EXPECT_EQ(Count("condemned"), std::to_string(kMany + 1));
  ASSERT_TRUE(m_store.MoveHeads({{HeadMove{"master", Id(), objects.front().id}}}).ok());
  EXPECT_EQ(Count("condemned"), "0");
  EXPECT_EQ(Count("objects"), std::to_string(kMany + 1));
}

// Writes that go on while the caller does

TEST_F(PostgresStoreTest, BegunWritesAreThereForTheNextCall) {
  std::vector<Id> ids;
  for (int first = 0; first < 5 * kMany; first += kMany) {
    const std::vector<StoredObject> objects = ManyObjects(first);
    ASSERT_TRUE(m_store.BeginWrite(objects).ok());
    for (const StoredObject& object : objects) ids.push_back(object.id);
  }
  EXPECT_TRUE(m_store.Missing(ids).value().empty());
  EXPECT_TRUE(m_store.FinishWrites().ok());
  EXPECT_TRUE(m_store.MoveHeads({{HeadMove{"master", Id(), ids.back()}}}).ok());
}

TEST_F(PostgresStoreTest, FailureOfABegunWriteStaysUntilTheWritesAreFinished) {
  const HeadMove move{"master", Id(), m_two.id};
  const StoredObject bad{Id(), m_one.packed};
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(m_store.BeginWrite({bad}).ok());
    // It may be taken before the failure, but is never written.
    static_cast<void>(m_store.BeginWrite({m_two}).ok());
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(m_store.Heads().error().code, ErrorCode::BadName);
      EXPECT_EQ(m_store.Write({{m_two}}).error().code, ErrorCode::BadName);
      EXPECT_EQ(m_store.BeginWrite({m_two}).error().code, ErrorCode::BadName);
      EXPECT_EQ(m_store.MoveHeads({{move}}).error().code, ErrorCode::BadName);
    }
    if (round % 2 == 0) {
      EXPECT_EQ(m_store.FinishWrites().error().code, ErrorCode::BadName);
    } else {
      m_store.DropWrites();
    }
    EXPECT_TRUE(m_store.FinishWrites().ok());
    EXPECT_TRUE(m_store.Heads().value().empty());
    EXPECT_EQ(Count("objects"), "0");
  }
  ASSERT_TRUE(m_store.BeginWrite({m_two}).ok());
  EXPECT_TRUE(m_store.MoveHeads({{move}}).ok());
}

TEST_F(PostgresStoreTest, StoreThatEndsWaitsForTheWriteThatGoesOn) {
  {
    PostgresStore store = Open();
    ASSERT_TRUE(store.BeginWrite(ManyObjects(0)).ok());
    PostgresStore moved = std::move(store);
    EXPECT_EQ(store.BeginWrite({m_one}).error().code, ErrorCode::Unavailable);
    EXPECT_EQ(store.FinishWrites().error().code, ErrorCode::Unavailable);
    ASSERT_TRUE(moved.BeginWrite({m_one}).ok());
  }
  const std::string count = Count("objects");
  EXPECT_THAT(count, testing::AnyOf("0", std::to_string(kMany), std::to_string(kMany + 1)));
  EXPECT_EQ(Sql("SELECT count(*) FROM pg_locks WHERE relation = 'talvcs.repositories'::regclass"),
            "0");
}

// A server that crashes may lose what it has not yet on its disk, and ends all connections.
class PostgresLossTest : public PostgresStoreTest {
 protected:
  static void EndConnections() {
    Sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = "
        "'talvcs'");
  }
  /// Takes one object from the server, and ends its connections.
  void LoseOne() {
    EndConnections();
    Sql("DELETE FROM talvcs.objects WHERE id = '\\x" + ToUtf8(m_one.id.View()) +
        "' AND repository = (SELECT number FROM talvcs.repositories WHERE name = '" + m_name +
        "')");
  }
  const HeadMove m_move{"master", Id(), m_one.id};
};

TEST_F(PostgresLossTest, SaveIsBusyAndNextTimeWritten) {
  ASSERT_TRUE(m_store.Write({{m_one}}).ok());
  LoseOne();
  EXPECT_EQ(m_store.MoveHeads({{m_move}}).error().code, ErrorCode::Busy);
  EXPECT_TRUE(m_store.Heads().value().empty());
  EXPECT_EQ(m_store.Missing({{m_one.id}}).value().size(), 1U);
  ASSERT_TRUE(m_store.Write({{m_one}}).ok());
  EndConnections();
  EXPECT_TRUE(m_store.MoveHeads({{m_move}}).ok()) << "nothing was lost this time";
}

// Otherwise an object would be there without what it names, and others would skip what is below.
TEST_F(PostgresLossTest, WriteThatFollowsAnyLostObjectIsBusyAndWritesNothing) {
  const StoredObject large = ObjectOf("blob 3000000 " + RandomBytes(3000000));
  for (const std::vector<StoredObject>& next :
       {std::vector{m_two}, std::vector{large}, ManyObjects(0)}) {
    ASSERT_TRUE(m_store.Write({{m_one}}).ok());
    LoseOne();
    EXPECT_EQ(m_store.Write(next).error().code, ErrorCode::Busy);
    EXPECT_EQ(m_store.Missing(IdsOf(next)).value().size(), next.size());
    EXPECT_EQ(Count("pieces"), "0");
  }
}

TEST_F(PostgresLossTest, WriteThatFollowsALostSkippedObjectIsBusy) {
  ASSERT_TRUE(Open().Write({{m_one}}).ok());
  ASSERT_TRUE(m_store.Missing({{m_one.id}}).value().empty());
  LoseOne();
  EXPECT_EQ(m_store.Write({{m_two}}).error().code, ErrorCode::Busy);
  EXPECT_EQ(Count("objects"), "0");
}

TEST_F(PostgresLossTest, SaveThatHasLostItsConnectionAloneGoesOn) {
  ASSERT_TRUE(m_store.Write({{m_one}}).ok());
  EndConnections();
  ASSERT_TRUE(m_store.Write({{m_two}}).ok());
  EndConnections();
  ASSERT_TRUE(m_store.Write(ManyObjects(0)).ok());
  EXPECT_TRUE(m_store.MoveHeads({{m_move}}).ok());
  EXPECT_EQ(Count("objects"), std::to_string(kMany + 2));
}

TEST_F(PostgresLossTest, BegunWriteThatFollowsALostObjectIsBusyAndWritesNothing) {
  ASSERT_TRUE(m_store.Write({{m_one}}).ok());
  LoseOne();
  ASSERT_TRUE(m_store.BeginWrite(ManyObjects(0)).ok());
  EXPECT_EQ(m_store.MoveHeads({{m_move}}).error().code, ErrorCode::Busy);
  EXPECT_EQ(Count("objects"), "0");
}

TEST_F(PostgresStoreTest, LargeSaveOfTwoProcessesDoesNotDeadlock) {
  std::vector<StoredObject> objects;
  for (int number = 0; number < 3000; ++number) {
    objects.push_back(ObjectOf("object " + std::to_string(number)));
  }
  std::vector<pid_t> children;
  for (unsigned seed : {1U, 2U, 3U}) {
    children.push_back(Testing::StartChild([&, seed] {
      std::mt19937 random(seed);
      std::shuffle(objects.begin(), objects.end(), random);
      PostgresStore store = Open();
      return store.Write(objects) ? 0 : 1;
    }));
  }
  for (const pid_t child : children) EXPECT_EQ(Testing::ExitCodeOf(child), 0);
  EXPECT_EQ(Count("objects"), "3000");
}

TEST_F(PostgresStoreTest, WaitEndsWhenAnotherStoreObjectMovesAHead) {
  ASSERT_TRUE(m_store.Write({&m_one, 1}).ok());
  EXPECT_TRUE(m_store.WaitForHeads({}, milliseconds(20)).value().empty());
  std::thread other([this] {
    PostgresStore store = Open();
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(store.MoveHeads({{HeadMove{"master", Id(), m_one.id}}}).ok());
  });
  const auto start = std::chrono::steady_clock::now();
  const auto heads = m_store.WaitForHeads({}, std::chrono::seconds(30));
  const auto waited = std::chrono::steady_clock::now() - start;
  other.join();
  EXPECT_EQ(heads.value(), (std::vector<Head>{{"master", m_one.id}}));
  EXPECT_LT(waited, std::chrono::seconds(20));
}

TEST_F(PostgresLossTest, WaitForHeadsOutlivesItsConnections) {
  ASSERT_TRUE(m_store.Write({&m_one, 1}).ok());
  std::thread other([this] {
    PostgresStore store = Open();
    std::this_thread::sleep_for(milliseconds(100));
    EndConnections();
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(store.MoveHeads({{m_move}}).ok());
  });
  const auto heads = m_store.WaitForHeads({}, std::chrono::seconds(30));
  other.join();
  EXPECT_EQ(heads.value(), (std::vector<Head>{{"master", m_one.id}}));
}

}  // namespace
}  // namespace TalVcs::Kit
